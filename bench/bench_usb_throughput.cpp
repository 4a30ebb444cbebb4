// USB transport throughput through the simulated scanner: 100 faces of 8 MiB,
// each one command exchange (READ command block, the face's data in bulk IN
// transfers of the device layer's largest size, 512 KiB, the status block).
// Prints MB/s against the target of 50 MB/s, then again with the simulator
// paced at USB 2.0 rate (--rate), and checks the bytes.
// Runs in KR_ROOT, or in a temporary root it removes.
//
//   bench_usb_throughput [faces=100] [MiB per face=8]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRStandaloneScanController.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrBenchRoot.h"
#include "KrBenchSim.h"

namespace {

constexpr uint32_t kLocation = 0x14100000;
constexpr size_t kMaxTransfer = 524288;
// Bulk data a USB 2.0 high-speed link carries in practice.
constexpr uint64_t kUsb2BulkRate = 40000000;

std::vector<uint8_t> commandBlock(std::initializer_list<uint8_t> cdb) {
  std::vector<uint8_t> b(31, 0);
  b[0] = 0x43;
  size_t i = 19;
  for (uint8_t c : cdb) b[i++] = c;
  return b;
}

// One run: a simulator pacing its bulk pipes at `rate` bytes per second (0:
// unlimited), `faces` READ exchanges of `faceBytes`. Prints one line; false
// when a transfer failed or a byte differed.
bool runOnce(const std::string& sim, int faces, size_t faceBytes, uint64_t rate, const char* label, double target) {
  const std::string answer = "0x28 in=pattern:" + std::to_string(faceBytes);
  const pid_t pid = kr::bench::startSimulator({sim, "--name", "bench", "--no-log", "--answer", answer}, rate);
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", sim.c_str());
    return false;
  }

  bool ok = false;
  {
    KRUSBDriver t;
    t.m_ulLocationID = kLocation;
    kr::bench::openWhenPresent([&t] { return t.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV); });
    if (!t.IsVailid()) {
      std::fprintf(stderr, "the simulated scanner did not appear\n");
    } else {
      std::vector<uint8_t> face(faceBytes);
      const std::vector<uint8_t> read10 = commandBlock({0x28, 0, 0, 0, 0, 0, 0, 0, 0, 0});
      size_t wrong = 0, total = 0;
      bool failed = false;
      const auto start = std::chrono::steady_clock::now();
      for (int f = 0; f < faces && !failed; ++f) {
        std::vector<uint8_t> block = read10;
        failed = t.RawWriteData(block.data(), block.size()) != 0;
        size_t done = 0;
        while (!failed && done < faceBytes) {
          unsigned long got = 0;
          const size_t want = std::min(kMaxTransfer, faceBytes - done);
          failed = t.RawReadData(face.data() + done, want, &got) != 0 || got == 0;
          done += got;
        }
        uint8_t status[13];
        unsigned long got = 0;
        failed = failed || t.RawReadData(status, sizeof status, &got) != 0 || got != 13 || status[0] != 0x53;
        total += done;
        for (size_t i = 0; i < done; i += 4093) wrong += face[i] != static_cast<uint8_t>(i % 251);
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      const double mbps = static_cast<double>(total) / 1e6 / seconds;
      std::printf("usb bulk reads through the simulator, %s: %d faces of %zu MiB in %.2f s: %.1f MB/s (%s %.0f MB/s)%s\n",
                  label, faces, faceBytes >> 20, seconds, mbps, rate ? "paced at" : "target >=", target,
                  failed ? ", a transfer FAILED" : "");
      if (wrong) std::printf("%zu sampled bytes differ from the pattern\n", wrong);
      ok = !failed && !wrong;
    }
  }
  kr::bench::stopSimulator(pid);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int faces = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  const size_t faceBytes = (argc > 2 ? static_cast<size_t>(std::max(1, std::atoi(argv[2]))) : 8) << 20;

  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  // The transport traces its errors into the root's ring (a running manager's when there is one).
  const kr::log::ToolRing ring = kr::log::useRingForTool();

  KRStandaloneScanController controller;
  controller.m_ucHardWareType = 16;
  g_pScanControllerDevice = &controller;

  // The simulator beside this program in the build's bin/: unlimited first
  // (the transport's own ceiling), then paced as a USB 2.0 high-speed link
  // carries bulk data (about 40 MB/s), with a quarter of the faces.
  const std::string sim = (std::filesystem::path(argv[0]).parent_path() / "kr-scanner-sim").string();
  bool ok = runOnce(sim, faces, faceBytes, 0, "unlimited", 50);
  ok = runOnce(sim, std::max(1, faces / 4), faceBytes, kUsb2BulkRate, "USB 2.0 pacing", kUsb2BulkRate / 1e6) && ok;

  kr::log::releaseRingForTool(ring);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return ok ? 0 : 1;
}
