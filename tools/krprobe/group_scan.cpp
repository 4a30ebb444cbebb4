// krprobe scan: the manager's scan controller on its own, from the command
// line. `watch` builds the scan controller with a printing hub, constructs it
// as the manager does (configured device type, locks, USB arrival client,
// button thread) and prints what a user would see happen: scanners attached
// and released, each scan-button press, and the refusals and drops the
// manager reports (several scanners, a scanner that stopped answering, a
// scanner in use elsewhere). `device` waits for a scanner in slot 1 and
// prints the checks the manager's windows ask of it: how it is connected,
// whether another user or computer holds it, whether the firmware updater
// carries newer firmware, the three consumable counters and the power
// supply; `--reset 2|3` clears that counter first. The manager's bundle
// supplies the start-up switches, the device profiles and the preferences domain.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "KRDevCtl.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KRStartupGlobals.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrBundleQt.h"
#include "KrProbe.h"

namespace {

const char kUsage[] =
    "  scan watch [--seconds N] [--events N]    run the scan controller as the manager does and print\n"
    "                                           \"attached type=T occupy=S\", \"released type=T occupy=S\",\n"
    "                                           \"sclk\" per button press and \"<notice> 0x<code>\" for\n"
    "                                           MultiDeviceConnect, DeviceTimeOut and DeviceIsUsed; ends\n"
    "                                           after N s (default 10) or N printed events\n"
    "  scan device [--seconds N] [--reset 2|3]  wait up to N s (default 10) for a scanner in slot 1, then\n"
    "                                           print \"connect=C mobile=M wifi-occupy=W firmware-update=F\",\n"
    "                                           \"count1=.. count2=.. count3=..\" (each read's result with\n"
    "                                           it) and \"power=P\"; --reset clears counter 2 or 3 first\n"
    "                                           and prints \"reset N rc=0x..\"\n";

// The hub as far as the scan controller's USB reports go: prints each one.
class PrintingHub final : public KRUIController {
 public:
  explicit PrintingHub(std::function<void(const std::string&)> print) : print_(std::move(print)) {}
  int32_t deviceChangeForUSB(const KRDevValueMap& info) override {
    const bool connected = info.getInt(kKRUSBDeviceInfoDeviceConnect) == 1;
    char line[96];
    std::snprintf(line, sizeof line, "%s type=%lld occupy=%lld", connected ? "attached" : "released",
                  static_cast<long long>(info.getInt(kKRUSBDeviceInfoHardwareType)),
                  static_cast<long long>(info.getInt(kKRUSBDeviceInfoOccupyStatus)));
    print_(line);
    return KRUIController::deviceChangeForUSB(info);
  }

 private:
  std::function<void(const std::string&)> print_;
};

void useManagerBundle() {
  if (!kr::bundle::mainBundle().path().empty()) return;
  const char* app = std::getenv("KR_MANAGER_APP");
  kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_SCAN_MANAGER_APP);
}

// Prints the device checks of slot 1's scanner (main thread, once it is there).
void printDeviceChecks(KRScanController& scan, uint64_t reset) {
  if (reset == 2 || reset == 3) {
    const int rc = reset == 2 ? scan.resetManipulateCount2() : scan.resetManipulateCount3();
    std::printf("reset %llu rc=0x%08x\n", static_cast<unsigned long long>(reset), static_cast<unsigned>(rc));
  }
  std::printf("connect=%d mobile=%d wifi-occupy=%d firmware-update=%d\n", scan.getScannnerConnectStatusUSBorWIFI(),
              scan.isMobileOccupy() ? 1 : 0, scan.isWIFIOccupy() ? 1 : 0, scan.isUpdateFirmVersion() ? 1 : 0);
  uint32_t counts[3] = {};
  const uint32_t rc1 = scan.getManipulateCount1(&counts[0]);
  const uint32_t rc2 = scan.getManipulateCount2(&counts[1]);
  const uint32_t rc3 = scan.getManipulateCount3(&counts[2]);
  std::printf("count1=%u rc=0x%08x count2=%u rc=0x%08x count3=%u rc=0x%08x\n", counts[0], rc1, counts[1], rc2,
              counts[2], rc3);
  scan.getDevicePower();
  std::printf("power=%u\n", static_cast<unsigned>(scan.m_ucPowerVal));
  std::fflush(stdout);
}

// `watch` (deviceChecks false) or `device` (true, with the counter to reset).
int runScanController(uint64_t seconds, uint64_t events, bool deviceChecks, uint64_t reset) {
  useManagerBundle();
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);

  // The manager's start-up switches: default device type, log mode, error limit.
  KRConstructStartupGlobals(kr::bundle::mainBundleQt());

  // The hub's reports come from the main thread and the button thread.
  std::mutex printMutex;
  std::atomic<uint64_t> printed{0};
  auto print = [&](const std::string& line) {
    {
      std::lock_guard<std::mutex> lock(printMutex);
      std::printf("%s\n", line.c_str());
      std::fflush(stdout);
    }
    if (events != 0 && printed.fetch_add(1) + 1 >= events) QCoreApplication::quit();
  };

  int rc = 0;
  {
    PrintingHub hub(print);
    hub.construct();
    KRScanController scan(&hub);

    KRNotificationCenter& centre = KRNotificationCenter::defaultCenter();
    std::vector<KRObserverToken> tokens;
    auto observe = [&](const char* name, KRNotificationCenter::Handler handler) {
      tokens.push_back(centre.addObserver(QString::fromLatin1(name), nullptr, std::move(handler)));
    };
    observe("ScanClick", [&](const KRNotification&) { print("sclk"); });
    for (const char* notice : {"MultiDeviceConnect", "DeviceTimeOut", "DeviceIsUsed"}) {
      observe(notice, [&print, notice](const KRNotification& n) {
        const uint32_t code =
            n.userInfo ? static_cast<uint32_t>(n.userInfo->value(kKRErrorCodeKeystring).toInt()) : 0;
        char line[96];
        std::snprintf(line, sizeof line, "%s 0x%08x", notice, code);
        print(line);
      });
    }
    // The manager's route for a scanner to be added again.
    observe("AddDeviceByController", [&scan](const KRNotification&) {
      if (scan.checkCanDeviceAdd()) scan.needAddDeviceByController();
    });

    // The reports of the scanners attached now arrive during construct.
    rc = scan.construct();
    if (rc != 0) {
      std::printf("construct: rc=0x%08x\n", static_cast<unsigned>(rc));
    } else if (deviceChecks) {
      const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
      auto attached = [&scan] { return scan.m_DeviceCtl && scan.m_DeviceCtl->GetDeviceConnectStatus(); };
      while (!attached() && std::chrono::steady_clock::now() < end)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      if (attached()) {
        printDeviceChecks(scan, reset);
      } else {
        std::printf("no scanner\n");
        rc = 1;
      }
    } else {
      std::printf("watching\n");
      std::fflush(stdout);
      if (events == 0 || printed.load() < events) {
        QTimer::singleShot(std::chrono::seconds(seconds), &app, [] { QCoreApplication::quit(); });
        app.exec();
      }
    }
    scan.releaseScanObserver();
    for (KRObserverToken t : tokens) centre.removeObserver(t);
  }
  KRReleaseStartupGlobals();
  return rc == 0 ? 0 : 1;
}

int run(const krprobe::Args& a) {
  const bool device = !a.empty() && a[0] == "device";
  if (a.empty() || (a[0] != "watch" && !device)) return krprobe::usageError("scan", "unknown or missing subcommand");
  uint64_t seconds = 10, events = 0, reset = 0;
  for (size_t i = 1; i < a.size(); ++i) {
    uint64_t* target = a[i] == "--seconds"            ? &seconds
                       : !device && a[i] == "--events" ? &events
                       : device && a[i] == "--reset"   ? &reset
                                                       : nullptr;
    if (!target || i + 1 >= a.size() || !krprobe::parseUnsigned(a[i + 1], 86400, target))
      return krprobe::usageError("scan", "bad option " + a[i]);
    ++i;
  }
  if (device && reset != 0 && reset != 2 && reset != 3) return krprobe::usageError("scan", "--reset takes 2 or 3");
  return runScanController(seconds, events, device, reset);
}

const krprobe::KrProbeGroup kGroup("scan", kUsage, &run);

}  // namespace
