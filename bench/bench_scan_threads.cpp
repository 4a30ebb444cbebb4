// Scan and transfer threads: a job of 100 scripted sheets whose reading takes
// 20 ms each (the feed) and whose image step takes 50 ms each. Because the scan
// thread hands pages over as files and goes on feeding while the transfer
// thread processes, the job should take about max(feed, image step) x sheets,
// not their sum; and because the queue carries only small records, resident
// memory should stay flat however far the scan thread runs ahead.
// Prints the time against both figures and the resident size after pages 10,
// 50 and 100 and at the peak. Run from a build with -DKR_SANITIZE=OFF.
// Runs in KR_ROOT, or in a temporary root it removes.
//
//   bench_scan_threads [sheets=100] [feed ms=20] [image ms=50] [KiB per face=1024]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRStandaloneScanController.h"
#include "KRTempFile.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"

namespace {

using Clock = std::chrono::steady_clock;
using kr::test::KRDevCtlScriptedModel;

using kr::bench::resetPeak;
using kr::bench::statusKb;

// The job's end as the scan controller sees it: counts the last-page calls,
// keeps the error code, and answers every page-size code with (0, 0).
class BenchController final : public KRStandaloneScanController {
 public:
  int scanComplete2mavlorin(KR_FACE_COMPRESS*, bool lastPage, const KRDevValueMap*, KR_SCAN_PAGE_INFO*, int) override {
    if (lastPage) lastPages.fetch_add(1);
    return 0;
  }
  int occurScanError(unsigned long code) override {
    error.store(code);
    return 0;
  }
  int paperSizeWidth(double* w, double* h, int, uint8_t) override {
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
  }
  std::atomic<int> lastPages{0};
  std::atomic<unsigned long> error{0};
};

// The scripted model with a feed that takes time and faces made on the fly
// (so the script itself holds no page data).
class TimedModel final : public KRDevCtlScriptedModel {
 public:
  TimedModel(int feedMs, size_t faceBytes) : feedMs_(feedMs), faceBytes_(faceBytes) {}
  int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(feedMs_));
    const int rc = KRDevCtlScriptedModel::DoGetImageData(front, frontSize, back, backSize);
    if (rc != 0) return rc;
    std::free(*front);
    *front = static_cast<char*>(std::malloc(faceBytes_));
    if (!*front) return static_cast<int>(0xF0000001u);
    std::memset(*front, static_cast<int>(sheetsRead() & 0xFF), faceBytes_);
    *frontSize = faceBytes_;
    return 0;
  }

 private:
  int feedMs_;
  size_t faceBytes_;
};

}  // namespace

int main(int argc, char** argv) {
  const int sheets = argc > 1 ? std::atoi(argv[1]) : 100;
  const int feedMs = argc > 2 ? std::atoi(argv[2]) : 20;
  const int imageMs = argc > 3 ? std::atoi(argv[3]) : 50;
  const size_t faceBytes = static_cast<size_t>(argc > 4 ? std::atoi(argv[4]) : 1024) * 1024;
  if (sheets < 1 || feedMs < 0 || imageMs < 0 || faceBytes == 0) {
    std::fprintf(stderr, "usage: bench_scan_threads [sheets] [feed ms] [image ms] [KiB per face]\n");
    return 2;
  }
  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  const std::string root = std::getenv("KR_ROOT");
  kr::test::KRScriptedInstallBundle(root + "/bundle");
  // The scan and transfer threads trace into the root's ring (a running
  // manager's when there is one).
  const kr::log::ToolRing ring = kr::log::useRingForTool();

  BenchController controller;
  controller.m_IsDeviceConnected.store(true);
  controller.m_ucHardWareType = kKRHardwareTypeEdition;
  g_pScanControllerDevice = &controller;

  int rc = 0;
  {
    KRUSBDriver driver;
    TimedModel model(feedMs, faceBytes);
    if (model.Initialize(&driver) != 0) {
      std::fprintf(stderr, "the controller could not be initialised\n");
      return 1;
    }
    model.scanThreadBody = &KRDevCtl::ScanPapers;
    model.setSheets(std::vector<kr::test::KRScriptedSheet>(static_cast<size_t>(sheets)));

    std::atomic<int> processed{0};
    std::atomic<int> wrongPages{0};
    std::vector<long> rssAt(static_cast<size_t>(sheets) + 1, -1);
    model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool) {
      std::this_thread::sleep_for(std::chrono::milliseconds(imageMs));
      const int n = processed.fetch_add(1) + 1;
      if (p->ulFrontSize != faceBytes || !p->pFrontData || static_cast<uint8_t>(p->pFrontData[0]) != (n & 0xFF))
        wrongPages.fetch_add(1);
      std::free(p->pFrontData);
      std::free(p->pBackData);
      p->pFrontData = p->pBackData = nullptr;
      rssAt[static_cast<size_t>(n)] = statusKb("VmRSS");
      return 0;
    };

    const long before = statusKb("VmRSS");
    const bool peakReset = resetPeak();
    const auto start = Clock::now();
    if (model.Start() != 0 || !model.WaitForScanThreadEnd(600000)) {
      std::fprintf(stderr, "the job did not run to its end\n");
      return 1;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const long peak = statusKb("VmHWM");

    const double overlapped = std::max(feedMs, imageMs) * sheets / 1000.0;
    const double summed = (feedMs + imageMs) * sheets / 1000.0;
    std::printf("scan threads: %d sheets, feed %d ms, image step %d ms, faces of %zu KiB: %.2f s "
                "(max(feed, image) x sheets = %.2f s, feed + image = %.2f s)\n",
                sheets, feedMs, imageMs, faceBytes / 1024, seconds, overlapped, summed);
    auto at = [&](int page) { return page <= sheets ? rssAt[static_cast<size_t>(page)] / 1024.0 : -1.0; };
    std::printf("resident memory (MiB): before %.1f, after page 10 %.1f, page 50 %.1f, page %d %.1f, peak %s%.1f\n",
                before / 1024.0, at(10), at(50), sheets, at(sheets), peakReset ? "" : "(since start) ", peak / 1024.0);
    if (controller.error.load() != 0 || controller.lastPages.load() != 1 || processed.load() != sheets ||
        wrongPages.load() != 0) {
      std::printf("the job went wrong: error 0x%08lx, last-page calls %d, pages %d, wrong pages %d\n",
                  controller.error.load(), controller.lastPages.load(), processed.load(), wrongPages.load());
      rc = 1;
    }
  }
  g_pScanControllerDevice = nullptr;
  DeleteTempFolder("ScanFiles");
  kr::log::releaseRingForTool(ring);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return rc;
}
