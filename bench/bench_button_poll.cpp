// The idle manager's button poll: a constructed scan controller with the
// simulated scanner attached through the real arrival path, its button
// thread asking the scanner every 100 ms, for `--minutes M` (default 10).
// Prints the CPU seconds the process used per minute (getrusage: user plus
// system, every thread; the simulator is a child and is reported apart), and
// the latency from a press of the scanner's button to the 'sclk' delivered
// on the main loop (median and worst over `--presses N`, default 6, spread
// over the run). Runs in KR_ROOT, or in a temporary root it removes.
//
//   bench_button_poll [--minutes M] [--presses N]
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KRTraceRing.h"
#include "KRUIControllerBase.h"
#include "KrBenchRoot.h"
#include "KrBenchSim.h"
#include "KrBundleCore.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr char kLocation[] = "0x14e00000";

double cpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// One line to the simulator's control socket; true when it answered "ok".
bool control(const std::string& socketPath, const std::string& line) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (fd < 0) return false;
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, socketPath.c_str(), sizeof addr.sun_path - 1);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string out = line + "\n";
  ok = ok && ::write(fd, out.data(), out.size()) == static_cast<ssize_t>(out.size());
  char reply[64] = {};
  ok = ok && ::read(fd, reply, sizeof reply - 1) >= 2 && std::strncmp(reply, "ok", 2) == 0;
  ::close(fd);
  return ok;
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5)];
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 10;
  int presses = 6;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--minutes") == 0) minutes = std::max(0.1, std::atof(argv[i + 1]));
    if (std::strcmp(argv[i], "--presses") == 0) presses = std::max(1, std::atoi(argv[i + 1]));
  }

  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  const std::string root = std::getenv("KR_ROOT");
  const kr::log::ToolRing ring = kr::log::useRingForTool();
  kr::bundle::setMainBundlePath(KR_BENCH_MANAGER_APP);
  QCoreApplication app(argc, argv);
  // Console lines of the run are counted, not shown.
  static size_t consoleLines = 0;
  kr::log::setConsoleSink([](const std::string&, void*) { ++consoleLines; }, nullptr);

  const std::filesystem::path dir = std::filesystem::path(root) / "buttonbench";
  std::filesystem::create_directories(dir);
  const std::string controlSocket = (dir / "control.sock").string();
  const std::string sim = (std::filesystem::path(argv[0]).parent_path() / "kr-scanner-sim").string();
  const pid_t pid =
      kr::bench::startSimulator({sim, "--name", "buttonbench", "--no-log", "--location", kLocation, "--control",
                                 controlSocket},
                                0);
  if (pid < 0) {
    std::fprintf(stderr, "cannot start %s\n", sim.c_str());
    return 1;
  }

  bool ok = false;
  {
    KRUIControllerBase hub;
    hub.construct();
    auto sc = std::make_unique<KRScanController>(&hub);
    const int constructed = sc->construct();
    // The arrival is handled on the main loop.
    const auto attachEnd = Clock::now() + std::chrono::seconds(20);
    auto attached = [&] {
      std::lock_guard<std::mutex> lock(*g_Lock);
      return sc->m_DeviceCtl && sc->m_DeviceCtl->GetDeviceConnectStatus();
    };
    while (constructed == 0 && !attached() && Clock::now() < attachEnd) {
      app.processEvents(QEventLoop::AllEvents, 20);
      usleep(10000);
    }
    if (constructed != 0 || !attached()) {
      std::fprintf(stderr, "the simulated scanner was not attached (construct %d)\n", constructed);
    } else {
      std::vector<double> latencies;
      Clock::time_point pressedAt{};
      bool waiting = false;
      const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
          QStringLiteral("ScanClick"), nullptr, [&](const KRNotification&) {
            if (!waiting) return;
            waiting = false;
            latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - pressedAt).count());
          });

      const int runMs = static_cast<int>(minutes * 60000);
      const int pressEveryMs = runMs / (presses + 1);
      int pressesSent = 0;
      QTimer pressTimer;
      pressTimer.setInterval(pressEveryMs);
      QObject::connect(&pressTimer, &QTimer::timeout, [&] {
        if (waiting || pressesSent >= presses) return;
        pressedAt = Clock::now();
        waiting = true;
        if (control(controlSocket, "press button"))
          ++pressesSent;
        else
          waiting = false;
      });
      QTimer::singleShot(runMs, &app, [&app] { app.quit(); });

      const double cpuStart = cpuSeconds(RUSAGE_SELF);
      const auto wallStart = Clock::now();
      pressTimer.start();
      app.exec();
      const double cpu = cpuSeconds(RUSAGE_SELF) - cpuStart;
      const double wallMinutes = std::chrono::duration<double>(Clock::now() - wallStart).count() / 60;
      KRNotificationCenter::defaultCenter().removeObserver(token);

      std::printf("idle manager polling the simulated scanner for %.1f min: %.3f CPU s in all, %.4f CPU s per "
                  "minute (%.3f %% of one core)\n",
                  wallMinutes, cpu, cpu / wallMinutes, cpu / (wallMinutes * 60) * 100);
      std::printf("press to 'sclk' on the main loop, %zu of %d presses: median %.1f ms, worst %.1f ms\n",
                  latencies.size(), pressesSent, quantile(latencies, 0.5),
                  latencies.empty() ? 0.0 : *std::max_element(latencies.begin(), latencies.end()));
      ok = !latencies.empty() && latencies.size() == static_cast<size_t>(pressesSent);
    }
    sc->releaseScanObserver();
  }
  kr::bench::stopSimulator(pid);
  std::printf("simulator (child) CPU: %.3f s; console lines written (not shown): %zu\n",
              cpuSeconds(RUSAGE_CHILDREN), consoleLines);
  kr::log::setConsoleSink(nullptr, nullptr);
  kr::log::releaseRingForTool(ring);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return ok ? 0 : 1;
}
