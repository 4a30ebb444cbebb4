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
// supply; `--reset 2|3` clears that counter first. `props` builds a job's
// device properties from the partner settings as a job start does and prints
// them with the job settings record made from them; `papersize` prints the
// millimetre size of a page-size code. The manager's bundle supplies the
// start-up switches, the device profiles and the preferences domain.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KRDevCtl.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"
#include "KRStartupGlobals.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrBundleQt.h"
#include "KrProbe.h"
#include "NConfigMethods.h"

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
    "                                           and prints \"reset N rc=0x..\"\n"
    "  scan props [--multifeed-window]          build a job's device properties from the partner settings\n"
    "                                           (the multi-feed window to be opened: as the option says)\n"
    "                                           and print \"prop ID VALUE\" for each of the 23 (the save\n"
    "                                           folder quoted), then the job settings record made from\n"
    "                                           them as \"FIELD=VALUE\" lines; \"makePropertyArray rc=0x..\"\n"
    "                                           (or \"no partner profiles\") and status 1 when it fails\n"
    "  scan papersize CODE [DEVICE_TYPE]        \"width=W height=H\" in millimetres of a page-size code for\n"
    "                                           a device type (default: the configured one), or\n"
    "                                           \"error 0x..\" and status 1\n";

// The hub as far as the scan controller's USB reports go: prints each one.
class PrintingHub final : public KRUIControllerBase {
 public:
  explicit PrintingHub(std::function<void(const std::string&)> print) : print_(std::move(print)) {}
  int32_t deviceChangeForUSB(const KRDevValueMap& info) override {
    const bool connected = info.getInt(kKRUSBDeviceInfoDeviceConnect) == 1;
    char line[96];
    std::snprintf(line, sizeof line, "%s type=%lld occupy=%lld", connected ? "attached" : "released",
                  static_cast<long long>(info.getInt(kKRUSBDeviceInfoHardwareType)),
                  static_cast<long long>(info.getInt(kKRUSBDeviceInfoOccupyStatus)));
    print_(line);
    return KRUIControllerBase::deviceChangeForUSB(info);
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

// The device type the manager would open the configuration with.
unsigned char configuredDeviceType() {
  unsigned char type = kKRHardwareTypeEdition;
  if (NConfigMethods::GetDeviceType(&type) != 0) type = kKRHardwareTypeEdition;
  return type;
}

// Width of each property's value in the array (the save folder is a text).
int propertyWidth(uint16_t id) {
  switch (id) {
    case kKRPropScanResX: case kKRPropScanResY: case kKRPropResoMode: case kKRPropPagesPerFile:
    case kKRPropPagesSizeCode: case kKRPropMixedPaperSizeSupport:
      return 16;
    default:
      return 8;
  }
}

void printJobSettings(const KRScanningSettingForKRCrop& s) {
  const std::pair<const char*, int32_t> fields[] = {
      {"iCMCompressQTbl", s.iCMCompressQTbl}, {"iCardMode", s.iCardMode},
      {"iColorMode", s.iColorMode},           {"iCompressQTbl", s.iCompressQTbl},
      {"iFileFormat", s.iFileFormat},         {"iMojikukiri", s.iMojikukiri},
      {"iMonoLevel", s.iMonoLevel},           {"iPageSizeCode", s.iPageSizeCode},
      {"iResolution", s.iResolution},         {"iScanMode", s.iScanMode},
      {"iCheckMultiFeed", s.iCheckMultiFeed},
  };
  for (const auto& [name, value] : fields) std::printf("%s=%d\n", name, value);
  std::printf("charSavePath=\"%.*s\"\n", static_cast<int>(strnlen(s.charSavePath, sizeof s.charSavePath)),
              s.charSavePath);
  const std::pair<const char*, int32_t> more[] = {
      {"iScanType", s.iScanType},           {"iFileFormatInDocument", s.iFileFormatInDocument},
      {"iKatamukihosei", s.iKatamukihosei},
  };
  for (const auto& [name, value] : more) std::printf("%s=%d\n", name, value);
  std::printf("dPageSizeHeight=%g\ndPageSizeWidth=%g\n", s.dPageSizeHeight, s.dPageSizeWidth);
  const std::pair<const char*, int32_t> rest[] = {
      {"iIsDoMukihosei", s.iIsDoMukihosei},     {"iIsDoMarkerOCR", s.iIsDoMarkerOCR},
      {"iIsDoSearchablePDF", s.iIsDoSearchablePDF}, {"iOCRLanguageID", s.iOCRLanguageID},
      {"iResourceID", s.iResourceID},           {"bIsEnglishVersion", s.bIsEnglishVersion ? 1 : 0},
      {"iOCRMode", s.iOCRMode},                 {"iSearchablePDFMode", s.iSearchablePDFMode},
      {"iPageSplitCnt", s.iPageSplitCnt},       {"iPageCntSplit", s.iPageCntSplit},
      {"iContinueScan", s.iContinueScan},       {"iContinue4Kiber", s.iContinue4Kiber},
  };
  for (const auto& [name, value] : rest) std::printf("%s=%d\n", name, value);
}

// `props`: the job start's property build and job settings, without a scanner.
int runProps(bool multiFeedWindow) {
  useManagerBundle();
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  KRConstructStartupGlobals(kr::bundle::mainBundleQt());
  int rc = 0;
  {
    KRUIControllerBase hub;
    hub.construct();
    hub.setNeedOpenMultiFeedWindow(multiFeedWindow);
    KRScanController scan(&hub);
    const unsigned char type = configuredDeviceType();
    scan.setHardwareType(type);
    // The job reads its settings kinds from the open configuration.
    if (const int open = NConfigMethods::OpenConfig(type); open != 0)
      std::fprintf(stderr, "configuration not opened (0x%08x): built-in values used\n", static_cast<unsigned>(open));
    if (!createMavlorinSetting(&scan.m_arrAllDifferentSetting)) {
      std::printf("no partner profiles\n");
      rc = 1;
    } else {
      std::vector<KR_PROP> props(512);
      uint8_t count = 0;
      const uint32_t built = scan.makePropertyArray(props.data(), 0, &count);
      if (built != 0) {
        std::printf("makePropertyArray rc=0x%08x\n", built);
        rc = 1;
      } else {
        for (uint8_t i = 0; i < count; ++i) {
          const KR_PROP& p = props[i];
          if (p.id == kKRPropSaveFolder) {
            const char* text = reinterpret_cast<const char*>(p.value.data);
            std::printf("prop %u \"%.*s\"\n", p.id, static_cast<int>(strnlen(text, sizeof p.value.data)), text);
          } else if (propertyWidth(p.id) == 16) {
            std::printf("prop %u %u\n", p.id, static_cast<unsigned>(p.value.data[0] | (p.value.data[1] << 8)));
          } else {
            std::printf("prop %u %u\n", p.id, static_cast<unsigned>(p.value.data[0]));
          }
        }
        scan.setScanningSettingsForKRCrop(props.data(), count);
        scan.getOCRLanguageIDAndSetOCRInfoForCrop();
        printJobSettings(scan.m_ScanningSettingForKRCrop);
      }
    }
    NConfigMethods::CloseConfig();
    g_pUIController = nullptr;
  }
  std::fflush(stdout);
  KRReleaseStartupGlobals();
  return rc;
}

// `papersize`: the millimetre size of a page-size code (custom sizes from the configuration).
int runPaperSize(int32_t code, std::optional<unsigned char> deviceType) {
  useManagerBundle();
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  KRConstructStartupGlobals(kr::bundle::mainBundleQt());
  int rc = 0;
  {
    KRUIControllerBase hub;
    KRScanController scan(&hub);
    const unsigned char type = deviceType ? *deviceType : configuredDeviceType();
    if (const int open = NConfigMethods::OpenConfig(type); open != 0)
      std::fprintf(stderr, "configuration not opened (0x%08x): no custom size\n", static_cast<unsigned>(open));
    double width = 0, height = 0;
    const int result = scan.paperSizeWidth(&width, &height, code, type);
    if (result != 0) {
      std::printf("error 0x%08x\n", static_cast<unsigned>(result));
      rc = 1;
    } else {
      std::printf("width=%g height=%g\n", width, height);
    }
    NConfigMethods::CloseConfig();
  }
  std::fflush(stdout);
  KRReleaseStartupGlobals();
  return rc;
}

int run(const krprobe::Args& a) {
  if (!a.empty() && a[0] == "props") {
    bool window = false;
    for (size_t i = 1; i < a.size(); ++i) {
      if (a[i] != "--multifeed-window") return krprobe::usageError("scan", "bad option " + a[i]);
      window = true;
    }
    return runProps(window);
  }
  if (!a.empty() && a[0] == "papersize") {
    int32_t code = 0;
    uint64_t type = 0;
    if (a.size() < 2 || a.size() > 3 || !krprobe::parseInt32(a[1], &code))
      return krprobe::usageError("scan", "papersize takes CODE [DEVICE_TYPE]");
    if (a.size() == 3 && !krprobe::parseUnsigned(a[2], 255, &type))
      return krprobe::usageError("scan", "DEVICE_TYPE is 0 to 255");
    return runPaperSize(code, a.size() == 3 ? std::optional<unsigned char>(static_cast<unsigned char>(type))
                                            : std::nullopt);
  }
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
