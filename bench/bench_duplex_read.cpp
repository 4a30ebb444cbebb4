// The duplex image-data loop through the simulated scanner: one duplex page
// of two faces (32 MiB each by default) read by KRDevCtlReadDuplexImageData
// on a bare family controller over the real transport. The faces are what
// users scan: text pages of the page maker at 300 dpi, each face a run of
// distinct pages (a new seed each) cut at the face's size. The simulator
// streams them in 256 KiB chunks with one data-not-enough report before
// each. Prints the throughput and the loop's peak memory (resident peak
// above the level before the read) against both faces plus one transfer
// buffer, for the Gorsk and the Pask variant, unlimited and with the
// simulator paced at USB 2.0 bulk rate (--rate), and checks the bytes.
// The controller keeps the C allocator's large blocks mapped (a fixed mmap
// threshold), so the growing faces never copy and the peak stays near the
// faces themselves even after this process has freed its rendered pages.
// Runs in KR_ROOT, or in a temporary root it removes.
//
//   bench_duplex_read [MiB per face=32]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KRDevCtlDuplexRead.h"
#include "KRDevCtlHoda.h"
#include "KRConsoleLog.h"
#include "KRDevCtlPageMaker.h"
#include "KRStandaloneScanController.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"
#include "KrBenchSim.h"

namespace {

constexpr uint32_t kLocation = 0x14900000;
constexpr uint64_t kUsb2BulkRate = 40000000;

// One face: distinct A4 300 dpi text pages, one after another, cut at `size`.
std::vector<uint8_t> makeFace(size_t size, uint32_t firstSeed, int* pages) {
  std::vector<uint8_t> face;
  face.reserve(size);
  *pages = 0;
  for (uint32_t seed = firstSeed; face.size() < size; ++seed, ++*pages) {
    const std::vector<uint8_t> page = kr::test::KRDocumentPageJpeg(2480, 3508, 300, seed);
    face.insert(face.end(), page.begin(), page.begin() + static_cast<long>(std::min(page.size(), size - face.size())));
  }
  return face;
}

bool writeFile(const std::filesystem::path& p, const std::vector<uint8_t>& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(out.flush());
}

// One page through the loop; false when it failed or a byte differed.
bool readPage(KRDevCtlHoda& ctl, const char* variantName, const char* label, const std::vector<uint8_t>& front,
              const std::vector<uint8_t>& back) {
  KRHoda_WINDOW_INFO w;
  w.uiXRes = w.uiYRes = 300;
  w.ulWidth = w.ulPaperWidth = 9921;
  w.ulLength = w.ulPaperLength = 14031;
  w.ucImageComposition = 5;
  if (ctl.SetWindow(&w, &w) != 0 || ctl.PaperControl(true) != 0 || ctl.Scan(kKRHodaFaceBoth) != 0) {
    std::fprintf(stderr, "the scan did not start\n");
    return false;
  }
  KRDuplexReadVariant v =
      std::strcmp(variantName, "gorsk") == 0 ? KRDuplexReadVariant::Gorsk() : KRDuplexReadVariant::Pask();
  v.readHardwareStatus = [&ctl](bool* adf, bool* dbl) {
    KRHoda_HARDWARE_STATUS s;
    const int rc = ctl.GetHardwareStatus(&s);
    *adf = s.bADFOpen;
    *dbl = s.bDoubleFeed;
    return rc;
  };
  char* f = nullptr;
  char* b = nullptr;
  unsigned long fs = 0, bs = 0;
  const long before = kr::bench::statusKb("VmRSS");
  const bool peakReset = kr::bench::resetPeak();
  const auto start = std::chrono::steady_clock::now();
  const int rc = KRDevCtlReadDuplexImageData(ctl, v, &f, &fs, &b, &bs);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const long peak = kr::bench::statusKb("VmHWM");
  const bool same = rc == 0 && fs == front.size() && bs == back.size() && std::memcmp(f, front.data(), fs) == 0 &&
                    std::memcmp(b, back.data(), bs) == 0;
  std::free(f);
  std::free(b);
  const double total = static_cast<double>(front.size() + back.size());
  const double expectedMiB = (total + kKRDuplexReadChunk) / 1048576.0;
  std::printf("duplex page, %s variant, %s: %.1f MiB in %.2f s: %.1f MB/s; peak memory %s%.1f MiB above the %.1f MiB "
              "before (both faces plus one transfer buffer: %.1f MiB)%s\n",
              variantName, label, total / 1048576.0, seconds, total / 1e6 / seconds, peakReset ? "" : "(not reset) ",
              (peak - before) / 1024.0, before / 1024.0, expectedMiB,
              rc != 0 ? ", the read FAILED" : same ? ", bytes identical" : ", bytes DIFFER");
  if (rc != 0) std::printf("result 0x%08x\n", static_cast<unsigned>(rc));
  return same;
}

bool runOnce(const std::string& sim, const std::filesystem::path& script, uint64_t rate, const char* label,
             const std::vector<uint8_t>& front, const std::vector<uint8_t>& back) {
  const pid_t pid = kr::bench::startSimulator({sim, "--name", "duplexbench", "--no-log", "--model", "dweftm",
                                               "--location", "0x14900000", "--script", script.string()},
                                              rate);
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", sim.c_str());
    return false;
  }
  bool ok = false;
  {
    KRUSBDriver usb;
    usb.m_ulLocationID = kLocation;
    usb.m_usProductID = kKRProductIdDweftM;
    kr::bench::openWhenPresent([&usb] { return usb.OpenDevice(); });
    if (!usb.IsVailid()) {
      std::fprintf(stderr, "the simulated scanner did not appear\n");
    } else {
      KRDevCtlHoda ctl;
      ctl.m_pobjKRUSBDriver = &usb;
      ctl.m_bDeviceOpened.store(true);
      ctl.GetScanSettings().SCAN_FACE = 3;
      ok = readPage(ctl, "gorsk", label, front, back);
      ok = readPage(ctl, "pask", label, front, back) && ok;
      ctl.m_bDeviceOpened.store(false);
      ctl.m_pobjKRUSBDriver = nullptr;
      usb.CloseDevice();
    }
  }
  kr::bench::stopSimulator(pid);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t faceBytes = (argc > 1 ? static_cast<size_t>(std::max(1, std::atoi(argv[1]))) : 32) << 20;

  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  const kr::log::ToolRing ring = kr::log::useRingForTool();
  KRStandaloneScanController controller;
  controller.m_ucHardWareType = 16;
  g_pScanControllerDevice = &controller;
  // Every data-not-enough report is a console line ("Status not good"): counted, not printed.
  static size_t consoleLines = 0;
  kr::log::setConsoleSink([](const std::string&, void*) { ++consoleLines; }, nullptr);

  int frontPages = 0, backPages = 0;
  const std::vector<uint8_t> front = makeFace(faceBytes, 1, &frontPages);
  const std::vector<uint8_t> back = makeFace(faceBytes, 1000, &backPages);
  std::printf("faces: %zu MiB each, %d and %d A4 300 dpi text pages of the page maker, cut at the face's size\n",
              faceBytes >> 20, frontPages, backPages);
  const std::filesystem::path dir = std::filesystem::path(std::getenv("KR_ROOT")) / "duplexbench";
  std::filesystem::create_directories(dir);
  const std::filesystem::path script = dir / "scanner.script";
  bool ok = writeFile(dir / "front.jpg", front) && writeFile(dir / "back.jpg", back);
  {
    std::ofstream s(script);
    s << "set face front jpeg " << (dir / "front.jpg").string() << "\nset face back jpeg "
      << (dir / "back.jpg").string() << "\nset stream on chunk=256K waits=1\n";
    ok = ok && static_cast<bool>(s.flush());
  }
  const std::string sim = (std::filesystem::path(argv[0]).parent_path() / "kr-scanner-sim").string();
  ok = ok && runOnce(sim, script, 0, "unlimited", front, back);
  ok = runOnce(sim, script, kUsb2BulkRate, "USB 2.0 pacing", front, back) && ok;

  kr::log::setConsoleSink(nullptr, nullptr);
  std::printf("console lines written (not shown): %zu\n", consoleLines);
  g_pScanControllerDevice = nullptr;
  kr::log::releaseRingForTool(ring);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return ok ? 0 : 1;
}
