// The manager's whole scan job on the simulated scanner: a 50-sheet duplex
// JPEG job of the real scan controller (job start, the device layer's scan
// and transfer threads with the real page pipeline and image framework, the
// per-face output, the announcements, the finish), started by a press of the
// simulator's button and run to the end of the finish, in this process
// (KrScanJobHarness.h: the delegate's dispatcher and the partner plug-in are
// stand-ins, the hub is the base hub).
//
// The pages are what users feed: an A4 page of English text in real glyphs
// (DejaVu Sans, about 11 pt, a bold heading) on the scanner's dark
// background at 300 dpi, another one for the back; the simulator sends the
// same two pages for every sheet. The document profile is the plug-in's
// default but JPEG output: 300 dpi automatic, automatic colour, rotation and
// blank-page skip on.
//
// Prints the wall time of the whole job (the press to the end of the
// finish) and per sheet, and the resident memory before the press, after
// the 10th, 25th and 50th announcement (one per JPEG sheet) and at the peak
// (the peak reset before the press); memory is flat when it grows by less
// than 4 MiB from the 10th to the last sheet (a run's noise is below 1 MiB).
// Status 1 when the job did not finish with every sheet announced, or the
// memory grew. Runs in KR_ROOT, or in a temporary root it removes. Build
// with -DKR_SANITIZE=OFF for figures.
//
//   bench_scan_job [sheets=50]
#include <QApplication>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "KRConsoleLog.h"
#include "KRTraceRing.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"
#include "KrBundleCore.h"
#include "KrScanJobHarness.h"

namespace {

constexpr long kFlatGrowthKb = 4 * 1024;

double mib(long kb) { return kb / 1024.0; }

}  // namespace

int main(int argc, char** argv) {
  const int sheets = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;

  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kr::bundle::setMainBundlePath(KR_BENCH_MANAGER_APP);
  int rc = 1;
  {
    QApplication app(argc, argv);
    const kr::log::ToolRing ring = kr::log::useRingForTool();
    // Every data-not-enough report of the streamed pages is a console line: counted, not printed.
    static size_t consoleLines = 0;
    kr::log::setConsoleSink([](const std::string&, void*) { ++consoleLines; }, nullptr);

    kr::scanjob::KrScanJobOptions o;
    o.sheets = sheets;
    o.simName = "scanjobbench";
    o.simLog = false;
    o.simProgram = (std::filesystem::path(argv[0]).parent_path() / "kr-scanner-sim").string();
    o.idleBound = std::chrono::seconds(120);

    std::mutex mutex;
    std::map<size_t, long> rssAt;  // announcement count -> VmRSS kB
    const size_t marks[] = {10, 25, static_cast<size_t>(sheets)};
    kr::scanjob::KrScanJobCallbacks callbacks;
    callbacks.announcement = [&](const kr::scanjob::KrScanJobAnnouncement&, size_t count) {
      for (size_t m : marks)
        if (count == m) {
          std::lock_guard<std::mutex> lock(mutex);
          rssAt[count] = kr::bench::statusKb("VmRSS");
        }
    };
    callbacks.event = [&](const std::string& line) {
      if (kr::scanjob::isAlertOrDialog(line)) std::printf("  %s\n", line.c_str());
    };

    const long before = kr::bench::statusKb("VmRSS");
    const bool peakReset = kr::bench::resetPeak();
    kr::scanjob::KrScanJobHarness harness(o, callbacks);
    const kr::scanjob::KrScanJobResult r = harness.run();
    const long peak = kr::bench::statusKb("VmHWM");

    std::printf("scan job: %d duplex A4 300 dpi sheets of rendered text, JPEG output, through the simulator\n", sheets);
    if (!r.failure.empty()) std::printf("harness: %s\n", r.failure.c_str());
    std::printf("end: %s, %zu announcements, last return 0x%x, delivery error %d\n", r.end.c_str(),
                r.announcements.size(), r.lastReturn, r.errSendMavlorin);
    std::printf("wall time, press to end of finish: %.2f s (%.0f ms per sheet, %.1f sheets per minute)\n", r.seconds,
                1000.0 * r.seconds / sheets, r.seconds > 0 ? 60.0 * sheets / r.seconds : 0.0);
    std::printf("resident memory: %.1f MiB before the press", mib(before));
    for (size_t m : marks)
      if (rssAt.count(m)) std::printf(", %.1f MiB after sheet %zu", mib(rssAt[m]), m);
    std::printf(", peak %s%.1f MiB\n", peakReset ? "" : "(not reset) ", mib(peak));

    bool flat = false;
    if (rssAt.count(10) && rssAt.count(static_cast<size_t>(sheets))) {
      const long growth = rssAt[static_cast<size_t>(sheets)] - rssAt[10];
      flat = growth < kFlatGrowthKb;
      std::printf("memory from sheet 10 to sheet %d: %+.1f MiB (%s)\n", sheets, mib(growth),
                  flat ? "flat" : "GROWING");
    } else {
      std::printf("memory: too few announcements to compare\n");
    }
    std::printf("console lines written (not shown): %zu\n", consoleLines);
    const bool complete = r.ok() && r.announcements.size() == static_cast<size_t>(sheets);
    rc = complete && flat ? 0 : 1;
    kr::log::setConsoleSink(nullptr, nullptr);
    kr::log::releaseRingForTool(ring);
  }
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return rc;
}
