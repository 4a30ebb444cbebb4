// The Dock icon update of the real user-interface hub with the staged Dock
// pictures (512 x 512 ICNS files): a stand-in scan controller reports one
// scanner and a job with 123 pages, and updateDockIcon runs `calls` times with
// the page-count badge and `calls` times without it (no job). Prints the mean
// and the 99th percentile per call in milliseconds, then what each step costs
// on its own: reading the picture, drawing the badge, handing the image to
// the window icon. The target is a few milliseconds per call: the update runs
// after every dispatched command. Offscreen unless QT_QPA_PLATFORM says
// otherwise (a desktop with a tray adds the tray icon's update). Runs in
// KR_ROOT, or in a temporary root it removes.
//
//   bench_dock_icon [calls=500]
#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <numeric>
#include <string>
#include <vector>

#include "KRIconPictures.h"
#include "KRUIController.h"
#include "KrBenchCore.h"
#include "KrBenchRoot.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Figures {
  double mean = 0;
  double p99 = 0;
};

// Mean and 99th percentile of `calls` runs of `body`, in milliseconds, after
// a few unmeasured ones.
Figures timeCalls(int calls, const std::function<void()>& body) {
  for (int i = 0; i < 10; ++i) body();
  std::vector<double> ms;
  ms.reserve(static_cast<size_t>(calls));
  for (int i = 0; i < calls; ++i) {
    const auto start = Clock::now();
    body();
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(ms.begin(), ms.end());
  Figures f;
  f.mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  f.p99 = ms[std::min(ms.size() - 1, static_cast<size_t>(0.99 * static_cast<double>(ms.size())))];
  return f;
}

void print(const char* what, const Figures& f) { std::printf("%-34s mean %7.3f ms   p99 %7.3f ms\n", what, f.mean, f.p99); }

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::max(1, std::atoi(argv[1])) : 500;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  const int core = kr::bench::bindToIdlestCore();

  int status = 0;
  {
    QApplication app(argc, argv);
    kr::bundle::setMainBundlePath(KR_BENCH_MANAGER_APP);

    kr::test::KrFakeScanController scan;
    scan.install();
    scan.setHardwareType(16);
    scan.m_IsDeviceConnected = true;
    scan.m_u32PageCnt = 123;
    KRUIController hub;
    hub.m_arrDeviceInfoList = {QVariantMap{{"Hardware Type", 16}, {"Power Type", 0}}};

    const QImage plain = hub.copyIconImage();
    if (plain.size() != QSize(512, 512)) {
      std::fprintf(stderr, "bench_dock_icon: no 512 x 512 picture in %s (got %d x %d)\n",
                   qPrintable(KRPicturesFolder()), plain.width(), plain.height());
      status = 1;
    } else {
      std::printf("bench_dock_icon: %d calls per case, picture %s (512 x 512), core %d, platform %s\n", calls,
                  qPrintable(hub.dockIconPictureName(hub.getDockIconType())), core,
                  qPrintable(QGuiApplication::platformName()));
      // The stand-in records every call: forget them now and then.
      int n = 0;
      const auto update = [&] {
        hub.updateDockIcon();
        if (++n % 100 == 0) scan.clear();
      };

      hub.m_bIsScanning = true;
      const Figures badge = timeCalls(calls, update);
      const bool badgeDrawn = hub.dockIconImage() != plain;
      hub.m_bIsScanning = false;
      const Figures noBadge = timeCalls(calls, update);
      const bool plainShown = hub.dockIconImage() == plain;
      if (!badgeDrawn || !plainShown) {
        std::fprintf(stderr, "bench_dock_icon: the badge was %s\n", badgeDrawn ? "not removed" : "not drawn");
        status = 1;
      }
      print("updateDockIcon, badge \"123\"", badge);
      print("updateDockIcon, no badge", noBadge);

      // The steps of one update on their own.
      print("  reading the picture", timeCalls(calls, [&] { (void)hub.copyIconImage(); }));
      print("  drawing the badge", timeCalls(calls, [&] {
              QImage copy = plain;
              KRUIController::drawDockBadge(&copy, QStringLiteral("123"));
            }));
      print("  setting the window icon", timeCalls(calls, [&] {
              QImage copy = plain;
              copy.detach();
              QGuiApplication::setWindowIcon(QIcon(QPixmap::fromImage(copy)));
            }));
    }
  }
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return status;
}
