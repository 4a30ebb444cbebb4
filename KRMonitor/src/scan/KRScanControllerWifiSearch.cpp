// The network scanner's search and automatic connection: the power-on
// listener, the finder's searches, the auto-connect cycle (a one-second poll
// that matches the found list against the target and connects through
// deviceChangeForWifi, with its search timer), the mobile-held wait, the
// setup tool's first chance, the reachability handler and the existence check.
//
// The cycle's state (timers, counts, kind) is main-thread state: the timers
// fire on the main thread through runLoopTimers(), and the callers that run
// elsewhere (the framework's power-on callback, the hub's device-information
// thread) hand their work to the main thread with runLoopTimers().post.
// The scanner password travels only inside the target and the 'wiac' report;
// no console line names it.
#include <arpa/inet.h>
#include <strings.h>

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlYumboWifi.h"
#include "KRMonitorBridge.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KRScanControllerValues.h"
#include "KRWifiSearchDestination.h"
#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrPrefs.h"

namespace {

// Every search of the automatic connection: 3 sends half a second apart.
constexpr double kSearchSendInterval = 0.5;
constexpr int32_t kSearchSendCount = 3;
// Kind 0 is sent with an empty address text to refresh the PC Wi-Fi window; sendBroadCast chooses
// between the other two by the target's specifiedIP.
constexpr int32_t kSearchKindAll = 0;
constexpr int32_t kSearchKindSpecifiedIP = 1;
constexpr int32_t kSearchKindScanner = 2;

// Kinds of cycle (m_iAutoConnectWifiStatus).
constexpr int32_t kAutoConnectWifiStatusNormal = 0;
constexpr int32_t kAutoConnectWifiStatusMobile = 1;
constexpr int32_t kAutoConnectWifiStatusByWifiTool = 2;

// Poll counts of the closing steps.
constexpr int32_t kToolModeLastPoll = 5;
// Counts of the one-second poll in an ordinary cycle that starts at 0: one search goes out at poll
// 5, and poll 65 sends another and starts the repeating search timer.
constexpr int32_t kSecondSearchPoll = 5;
constexpr int32_t kThirdSearchPoll = 65;
// One past kThirdSearchPoll: a cycle started with this count has 67 at its first poll, so it
// passes over both counted searches and relies on the search timer it was given at its start.
constexpr int32_t kLaterCycleCount = 66;
constexpr int32_t kMobileFirstPoll = 1;
// At one poll a second, the wait for a scanner held by a mobile device lasts about 15 minutes.
constexpr int32_t kMobileLastPoll = 900;
// The existence check's last check (the count above this ends it).
constexpr int32_t kCheckSpecifyScannerLast = 4;

// Statuses 1 and 4 lead to a connection attempt and 3 turns an ordinary cycle into the mobile
// wait. Other values, and the -1 used when the field is absent, only take the closing steps of the
// poll.
constexpr int64_t kDeviceStatusFree = 1;
constexpr int64_t kDeviceStatusMobile = 3;
constexpr int64_t kDeviceStatusFree2 = 4;

constexpr int32_t kDefaultMobileBroadCastInterval = 5;
constexpr char kMobileBroadCastIntervalKey[] = "MobileBroadCastInterval";
constexpr char kWifiSearchDestinationKey[] = "WifiSearchDestination";

const QString kAutoResultErrorCode = QStringLiteral("Wifi_Auto_Connected_Error_Code");
const QString kAutoResultDeviceInfo = QStringLiteral("Wifi_Auto_Connected_Device_Info");
const QString kAutoResultPassWord = QStringLiteral("Wifi_Auto_Connected_PassWord");
const QString kAutoResultMode = QStringLiteral("Wifi_Auto_Connected_Mode");

const QString kInfoHardwareType = QStringLiteral("DeviceInfo_HardwareType");
const QString kInfoDeviceConnect = QStringLiteral("DeviceInfo_DeviceConnect");
const QString kInfoStatus = QStringLiteral("DeviceInfo_Status");
const QString kInfoNetworkName = QStringLiteral("DeviceInfo_NetworkKorrivanName");

// An early exit that is no error: named on the console only when LOG_MODE is 1.
void modeLog(const char* method, const char* test) {
  if (LOG_MODE == 1) kr::log::consoleWrite(std::string(method) + ": " + test + "\n");
}

bool sameMacAddress(const std::string& a, const std::string& b) {
  // The lengths are compared first, because strncasecmp over a.size() characters alone would also
  // accept a longer address that merely begins with a. Two empty texts count as equal.
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

std::string macOf(const KRDevValueMap& map) { return map.getString(kKRFoundScannerMacAddress); }

// A report of the network scanner's state that is no attach (KRWifiDeviceChangeInfo).
QVariantMap wifiStateReport(int32_t status, const std::string& name) {
  return {{kInfoHardwareType, static_cast<int>(kKRHardwareTypeEdition)},
          {kInfoDeviceConnect, false},
          {kInfoStatus, status},
          {kInfoNetworkName, QString::fromStdString(name)}};
}

std::string nameOf(const std::optional<KRAutoConnectInfo>& info) {
  return info && info->scannerInfo ? info->scannerInfo->getString(kKRFoundScannerName) : std::string();
}

// "MobileBroadCastInterval" of the main bundle's Info.plist; 5 when absent,
// 0 or negative (no usable interval).
double mobileBroadCastInterval() {
  const std::optional<int64_t> value = kr::bundle::mainBundle().infoNumber(kMobileBroadCastIntervalKey);
  return value && *value > 0 ? static_cast<double>(*value) : kDefaultMobileBroadCastInterval;
}

}  // namespace

// ----- the search destination -----------------------------------------------------------------

std::optional<KRWifiSearchDestination> KRParseWifiSearchDestination(const QString& text) {
  // The text is split at its last colon. A result of -1 (no colon) and 0 (nothing before it) are
  // both refused here.
  const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
  if (colon <= 0) return std::nullopt;
  const std::string address = text.left(colon).trimmed().toStdString();
  in_addr parsed{};
  // inet_pton with AF_INET takes only a dotted IPv4 address, so a host name is refused rather than
  // looked up.
  if (inet_pton(AF_INET, address.c_str(), &parsed) != 1) return std::nullopt;
  bool ok = false;
  const uint port = text.mid(colon + 1).trimmed().toUInt(&ok, 10);
  // ok is false for an empty or non-numeric port. The range test also makes the narrowing to
  // uint16_t below lossless: 65535 passes, while 0 and 65536 are refused.
  if (!ok || port < 1 || port > 65535) return std::nullopt;
  return KRWifiSearchDestination{address, static_cast<uint16_t>(port)};
}

void KRApplyWifiSearchDestination(KrSvcPCWIFIDeviceFinder* finder) {
  if (!finder) return;
  // Starts from the default destination and replaces it only when the stored text parses. The
  // finder is given a destination in either case, so without a stored value the default is set
  // explicitly.
  KRWifiSearchDestination destination{KRSVCPCWIFI_DEFAULT_SEARCH_ADDRESS, KRSVCPCWIFI_DEFAULT_SEARCH_PORT};
  const kr::prefs::KrPrefsDomain defaults(
      QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)));
  if (const std::optional<QVariant> stored = defaults.value(QString::fromLatin1(kWifiSearchDestinationKey))) {
    if (const std::optional<KRWifiSearchDestination> parsed = KRParseWifiSearchDestination(stored->toString()))
      destination = *parsed;
    else
      kr::log::consoleWrite(std::string(kWifiSearchDestinationKey) + " \"" + stored->toString().toStdString() +
                            "\" is not ADDRESS:PORT; searches go to the default destination\n");
  }
  finder->setSearchDestination(destination.address, destination.port);
}

// ----- the finder ----------------------------------------------------------------------------------

int KRScanController::setScannerCanConnectCallBackWithPort(uint16_t port) {
  KrSvcPCWIFIDeviceFinder* finder = m_pPCWifiDevFinder.get();
  if (!finder) return static_cast<int>(kKRScanErrMissing);
  // The notification is started only after the port and callback were accepted; otherwise the
  // finder's status goes back to the caller and nothing is started.
  const int32_t st = finder->setScannerPowerOnNotificationWithPort(port, &KRWifiDeviceCanConnectNotificationCallback);
  if (st == 0) finder->startScannerPowerOnNotification();
  return st;
}

uint32_t KRScanController::startSearchWifiScanner(int32_t kind, const std::string* ipAddress, double sendTimeInterval,
                                                  int32_t sendCount, bool clearDeviceList) {
  KrSvcPCWIFIDeviceFinder* finder = m_pPCWifiDevFinder.get();
  // A null pointer is refused, but an empty text is passed on: the searches of kind 0 use one. The
  // finder's signed status is returned with its bits unchanged as an unsigned code.
  if (!ipAddress || !finder) return kKRScanErrMissing;
  return static_cast<uint32_t>(finder->searchScanner(kind, *ipAddress, sendTimeInterval, sendCount, clearDeviceList));
}

uint32_t KRScanController::getWifiScannerList(std::vector<KRDevValueMap>* out) {
  // The list is emptied before the finder is looked at, so a caller that ignores the return value,
  // as the poll does, sees no scanners instead of old entries when there is no finder.
  if (out) out->clear();
  KrSvcPCWIFIDeviceFinder* finder = m_pPCWifiDevFinder.get();
  if (!finder) return kKRScanErrMissing;
  std::vector<KrSvcPCWIFIScannerInfo> found;
  const int32_t st = finder->getSearchScanner(&found);
  if (out)
    for (const KrSvcPCWIFIScannerInfo& info : found) out->push_back(KRFoundScannerInfoToMap(info));
  return static_cast<uint32_t>(st);
}

uint32_t KRScanController::cancelSearchWifiScanner() {
  KrSvcPCWIFIDeviceFinder* finder = m_pPCWifiDevFinder.get();
  if (!finder) return kKRScanErrMissing;
  finder->cancelSearchScanner();
  return 0;
}

uint32_t KRScanController::deleteSearchWifiScanner() {
  KrSvcPCWIFIDeviceFinder* finder = m_pPCWifiDevFinder.get();
  if (!finder) return kKRScanErrMissing;
  finder->deleteSearchScanner();
  return 0;
}

// Sends one burst of searches for a target. A specifiedIP of 1 selects the search for a specified
// address, anything else the search for a scanner; both carry the target's stored address. Without
// a scanner or an address field nothing is sent and kKRScanErrMissing is returned, a result the
// cycle's timers ignore because later polls go on regardless. The final true asks the finder to
// clear its device list.
uint32_t KRScanController::sendBroadCast(const std::optional<KRAutoConnectInfo>& info) {
  if (!info) {
    modeLog(__func__, "if (!info) = true");
    return kKRScanErrMissing;
  }
  if (!info->scannerInfo || !info->scannerInfo->contains(kKRFoundScannerIp)) {
    modeLog(__func__, "if (![info AutoConnectInfo_ScannerInfo] Ip) = true");
    return kKRScanErrMissing;
  }
  const std::string ip = info->scannerInfo->getString(kKRFoundScannerIp);
  const int32_t kind = info->specifiedIP == 1 ? kSearchKindSpecifiedIP : kSearchKindScanner;
  return startSearchWifiScanner(kind, &ip, kSearchSendInterval, kSearchSendCount, true);
}

// ----- the auto-connect cycle ------------------------------------------------------------------------

namespace {

// The steps of a cycle's start that follow the checks: count and kind,
// the finder's search deleted, the previous cycle stopped, one search, the
// poll timer and, for a later ordinary cycle, the search timer.
void beginCycle(KRScanController& sc, const KRAutoConnectInfo& target, bool first, int32_t kind) {
  sc.m_iGetWifiListCount = 0;
  sc.m_iAutoConnectWifiStatus.store(kind);
  sc.deleteSearchWifiScanner();
  // This has to come before the timers are scheduled. The ids below overwrite the members, so a
  // previous timer that was still running could no longer be ended and would go on polling for its
  // old target. It ends a running existence check too.
  sc.doStopAutoConnectWifiScanner();
  sc.sendBroadCast(target);
  KRRunLoopTimers& timers = sc.runLoopTimers();
  // The lambda takes its own copy of the target, since the caller's may be a local that is gone at
  // the first tick. The controller is held by reference and must outlive the timer or end it
  // first.
  sc.m_timerGetWifiList =
      timers.schedule(1.0, true, [&sc, target] { sc.getSpecifyIPAndMacAdressToConnect(target); });
  // With first true, or for the other kinds, the count stays 0 and no search timer starts here. An
  // ordinary first cycle then searches at its start, at poll 5 and at poll 65, where the closing
  // steps start the timer; a mobile wait gets its timer at poll 1.
  if (kind == kAutoConnectWifiStatusNormal && !first) {
    sc.m_iGetWifiListCount = kLaterCycleCount;
    sc.m_timerSendBroadCast = timers.schedule(static_cast<double>(g_WifiTimerSendBroadcastTimeInterval), true,
                                              [&sc, target] { sc.sendBroadCast(target); });
  }
}

// Replaces the cycle's search timer by one of `seconds` for `target`.
void replaceSearchTimer(KRScanController& sc, const KRAutoConnectInfo& target, double seconds) {
  // The old timer is ended before its id is overwritten, so two search timers do not run side by
  // side.
  sc.releaseAndInvaildNSTimer(&sc.m_timerSendBroadCast);
  sc.m_timerSendBroadCast = sc.runLoopTimers().schedule(seconds, true, [&sc, target] { sc.sendBroadCast(target); });
}

}  // namespace

// Decides whether a cycle starts and for whom. The tests run in order: a scanner from the setup
// tool, a missing target, the PC Wi-Fi window, then the target's auto-connect setting. A return of
// 0 does not mean that a cycle is running; only a missing target is reported as an error.
uint32_t KRScanController::doTryAutoConnectWifiScanner(const std::optional<KRAutoConnectInfo>& info, bool first,
                                                       int32_t kind) {
  KRUIControllerBase* hub = m_pUIController;
  const bool pcWifiWindow = hub && hub->getScanIntValueWithType(kKRScanIntValueWindowType) == kKRWindowTypePCWifi;
  // The setup tool's freshly configured scanner gets its chance first, whatever was asked.
  if (std::optional<KRAutoConnectInfo> tool = hub ? hub->getWifiToolScannerInfo() : std::nullopt) {
    // While the PC Wi-Fi window is open the tool's scanner is left stored with the hub, so a later
    // call can still begin its cycle. The info, first and kind of this call are not used in either
    // case.
    if (pcWifiWindow)
      modeLog(__func__, "if (windowType == kUIPCWifiWindow) = true");
    else
      beginCycle(*this, *tool, false, kAutoConnectWifiStatusByWifiTool);
    return 0;
  }
  if (!info) {
    modeLog(__func__, "if (!info) = true");
    return kKRScanErrMissing;
  }
  if (pcWifiWindow) {
    modeLog(__func__, "if (windowType == kUIPCWifiWindow) = true");
    return 0;
  }
  // Only an ordinary cycle is held back by autoConnect 0 or an absent scanner; the mobile wait
  // passes this test.
  if (kind == kAutoConnectWifiStatusNormal && (info->autoConnect == 0 || !info->scannerInfo)) {
    modeLog(__func__, "if (![AutoConnectInfo_AutoConnect intValue] || !AutoConnectInfo_ScannerInfo) = true");
    return 0;
  }
  // The early returns above leave a cycle that is already running as it is. Only this call stops
  // and replaces it, so a caller that wants the old one ended must stop it itself.
  beginCycle(*this, *info, first, kind);
  return 0;
}

// One tick of the cycle. It reads the finder's list, picks a scanner registered to this computer
// and acts on its status: a free one is connected through deviceChangeForWifi, while one held by a
// mobile device turns an ordinary cycle into the mobile wait. Ticks that neither settle the cycle
// nor switch it mostly end in closing(), which sends the counted searches and ends cycles that ran
// out of polls. The result is that of the connection attempt, or 0 when none was made.
uint32_t KRScanController::getSpecifyIPAndMacAdressToConnect(const KRAutoConnectInfo& targetRef) {
  // The target stays alive through the closing steps, which may end this timer.
  const KRAutoConnectInfo target = targetRef;
  KRUIControllerBase* hub = m_pUIController;
  // Counted before any test, so the first tick of a cycle begun at 0 sees 1, the value
  // kMobileFirstPoll waits for.
  ++m_iGetWifiListCount;
  uint32_t result = 0;

  // The closing steps, by kind.
  const auto closing = [&](uint32_t pollResult) -> uint32_t {
    // The kind is read when the closing steps run, not taken from the start of the tick. closing()
    // hands its argument back unchanged, so a caller can return it directly.
    const int32_t kind = m_iAutoConnectWifiStatus.load();
    if (kind == kAutoConnectWifiStatusByWifiTool) {
      if (m_iGetWifiListCount == kToolModeLastPoll) {
        // The tool's scanner must be forgotten before the restart below:
        // doTryAutoConnectWifiScanner prefers it over the user's and would begin the same cycle
        // again.
        if (hub) hub->setWifiToolScannerInfo(std::nullopt);
        m_iAutoConnectWifiStatus.store(kAutoConnectWifiStatusNormal);
        // beginCycle stops the timers too, but the restart may return before reaching it, for
        // example when the user's autoConnect is 0. Without this stop the finished cycle would
        // then go on polling.
        doStopAutoConnectWifiScanner();
        doTryAutoConnectWifiScanner(hub ? hub->getAutoConnectInfo() : std::nullopt, false,
                                    kAutoConnectWifiStatusNormal);
      }
    } else if (kind == kAutoConnectWifiStatusMobile) {
      if (m_iGetWifiListCount == kMobileFirstPoll) {
        // beginCycle gives a mobile wait no search timer, so the first poll starts it with the
        // interval from the bundle, 5 seconds by default.
        replaceSearchTimer(*this, target, mobileBroadCastInterval());
      } else if (m_iGetWifiListCount == kMobileLastPoll) {
        doStopAutoConnectWifiScanner();
        // Called before the restart, while the flag still describes the wait that has just run
        // out.
        wifiConnectmobileOccupyChangeIcon();
        doTryAutoConnectWifiScanner(hub ? hub->getAutoConnectInfo() : std::nullopt, false,
                                    kAutoConnectWifiStatusNormal);
      }
    } else if (kind == kAutoConnectWifiStatusNormal) {
      if (m_iGetWifiListCount == kThirdSearchPoll) {
        sendBroadCast(target);
        // From here on the timer sends the searches and the counts no longer matter. Any timer
        // that was running is replaced.
        replaceSearchTimer(*this, target, static_cast<double>(g_WifiTimerSendBroadcastTimeInterval));
      } else if (m_iGetWifiListCount == kSecondSearchPoll || pollResult != 0) {
        // Besides the search at poll 5, a failed connection sends one straight away, whatever the
        // count, so that the next polls work on a fresh list.
        sendBroadCast(target);
      }
    }
    return pollResult;
  };

  if (!target.scannerInfo) {
    modeLog(__func__, "if (!userInfo || !AutoConnectInfo_ScannerInfo || !AutoConnectInfo_ScannerPSW) = true");
    return closing(0);
  }

  std::vector<KRDevValueMap> found;
  getWifiScannerList(&found);
  const std::optional<std::vector<KRAutoConnectInfo>> enabled = hub ? hub->getEnabledScannerList() : std::nullopt;
  const int32_t kind = m_iAutoConnectWifiStatus.load();

  // The first found scanner that matches a target and is registered to this computer.
  const KRDevValueMap* chosen = nullptr;
  std::string password;
  const auto registeredHere = [](const KRDevValueMap& f) { return KRFoundScannerHostID(f) == g_uiHostID; };
  const std::string targetMac = macOf(*target.scannerInfo);
  // The target itself is tried first. The MAC address must match, the IP address too when the
  // target insists on one, and the host ID in the scanner's information must be this computer's.
  // The password then comes from the target.
  for (const KRDevValueMap& f : found) {
    if (!sameMacAddress(macOf(f), targetMac)) continue;
    if (target.specifiedIP == 1 &&
        f.getString(kKRFoundScannerIp) != target.scannerInfo->getString(kKRFoundScannerIp))
      continue;
    if (!registeredHere(f)) continue;
    chosen = &f;
    password = target.password;
    break;
  }
  // No enabled list, or an entry without a scanner, is no candidate: the
  // poll still takes its closing steps, which keep the cycle's searches going.
  if (!chosen && kind != kAutoConnectWifiStatusByWifiTool && !found.empty()) {
    // The enabled scanners are the second choice, open to ordinary cycles and the mobile wait but
    // not to the tool's cycle, which is meant for one scanner alone.
    if (!enabled) {
      modeLog(__func__, "if (!enabledScannerList) = true");
      return closing(0);
    }
    // The order of the found list decides, not that of the enabled list: with B, A found and A, B
    // enabled, B is chosen. Each match brings the password of its own entry.
    for (const KRDevValueMap& f : found) {
      for (const KRAutoConnectInfo& e : *enabled) {
        // An entry without a scanner ends the selection for this tick if it is reached before a
        // match; entries behind it are not looked at.
        if (!e.scannerInfo) {
          modeLog(__func__, "if (!enabled AutoConnectInfo_ScannerInfo || !AutoConnectInfo_ScannerPSW) = true");
          return closing(0);
        }
        if (!sameMacAddress(macOf(f), macOf(*e.scannerInfo)) || !registeredHere(f)) continue;
        chosen = &f;
        password = e.password;
        // This leaves only the loop over the enabled entries; the test after it leaves the loop
        // over the found scanners.
        break;
      }
      if (chosen) break;
    }
  }
  if (!chosen) return closing(0);

  const KRDevValueMap scanner = *chosen;
  const int64_t status = scanner.getInt(kKRFoundScannerDeviceStatus, -1);

  if (status == kDeviceStatusFree || status == kDeviceStatusFree2) {
    {
      // A default unique_lock owns nothing, so without a mutex the attempt simply runs unlocked.
      // The block ends before the report and the closing steps, which therefore do not hold it.
      // deviceChangeForWifi takes g_Lock inside this lock; code that needs both must keep that
      // order.
      std::unique_lock<std::mutex> lock;
      if (m_connectDevicelock) lock = std::unique_lock<std::mutex>(*m_connectDevicelock);
      result = deviceChangeForWifi(true, &scanner, &password);
    }
    if (result != 0) {
      // Widened to 64 bits so that an error code with its top bit set stays positive in the
      // report; as a 32-bit int, 0x80000001 would turn negative.
      const QVariantMap report{{kAutoResultErrorCode, static_cast<qlonglong>(result)},
                               {kAutoResultDeviceInfo, KRVariantMapFromDevValueMap(scanner)},
                               {kAutoResultPassWord, QString::fromStdString(password)},
                               {kAutoResultMode, kind}};
      SendNotificationQueueToMonitorToUSerInfo(kr::fourCC("wiac"), 2, &report);
      if (LOG_MODE == 1) {
        char text[160];
        std::snprintf(text, sizeof text, "%s: deviceChangeForWifi error 0x%x (scanner %s, mode %d)\n", __func__,
                      result, macOf(scanner).c_str(), kind);
        kr::log::consoleWrite(text);
      }
    }
    // A result of 0 is not proof of a connection, since deviceChangeForWifi also returns 0 for
    // several refusals, such as a previous controller whose scan is still running. The slot is
    // therefore asked separately.
    const bool slotConnected = m_DeviceCtl && m_DeviceCtl->GetDeviceConnectStatus();
    if (kind == kAutoConnectWifiStatusByWifiTool) {
      // The tool's scanner had its one attempt: on to the user's own scanner.
      if (hub) hub->setWifiToolScannerInfo(std::nullopt);
      m_iAutoConnectWifiStatus.store(kAutoConnectWifiStatusNormal);
      doStopAutoConnectWifiScanner();
      // With a scanner attached nothing more is needed. Otherwise the user's own target gets an
      // ordinary cycle, whether the attempt failed or was refused with 0.
      if (!slotConnected)
        doTryAutoConnectWifiScanner(hub ? hub->getAutoConnectInfo() : std::nullopt, false,
                                    kAutoConnectWifiStatusNormal);
      return result;
    }
    // These three errors end the cycle instead of being retried every second, as does a slot that
    // is now connected. Any other error, and a 0 that attached nothing, goes to the closing steps
    // and is tried again at the next poll.
    if (result == static_cast<uint32_t>(KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT) ||
        result == static_cast<uint32_t>(KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD) ||
        result == static_cast<uint32_t>(KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT) || (result == 0 && slotConnected)) {
      doStopAutoConnectWifiScanner();
      return result;
    }
    return closing(result);
  }

  if (kind == kAutoConnectWifiStatusByWifiTool) {
    // The tool's scanner was found but is not free, so the count is moved to its last value and
    // the closing steps give up at once. Found at poll 2, for example, it does not wait for poll
    // 5.
    m_iGetWifiListCount = kToolModeLastPoll;
    return closing(0);
  }
  // The wait just continues; once a later poll reads status 1 or 4, the branch above connects.
  if (kind == kAutoConnectWifiStatusMobile) return closing(0);

  if (kind == kAutoConnectWifiStatusNormal && status == kDeviceStatusMobile) {
    // The flag keeps the held state from being reported again. It may be set already, because the
    // event for a mobile device's hold sets it before it starts its own wait.
    if (!m_bIsMobileOccupyOfWifi.load()) {
      m_bIsMobileOccupyOfWifi.store(true);
      if (scanner.getString(kKRFoundScannerProductID) != kKRYumboWifiProductID) {
        modeLog(__func__, "if (![ProductID isEqualToString:kYumboWifiProductID]) = true");
        return 0;
      }
      if (hub) hub->deviceChangeWifi(wifiStateReport(0, scanner.getString(kKRFoundScannerName)));
    }
    doStopAutoConnectWifiScanner();
    const std::optional<KRAutoConnectInfo> user = hub ? hub->getAutoConnectInfo() : std::nullopt;
    // The wait is tied to the scanner as it was found: specifiedIP 1 makes both the search and the
    // match insist on this IP address. Without a user target the password is empty.
    KRAutoConnectInfo held;
    held.scannerInfo = scanner;
    held.password = user ? user->password : std::string();
    held.specifiedIP = 1;
    held.autoConnect = 1;
    doTryAutoConnectWifiScanner(held, false, kAutoConnectWifiStatusMobile);
    return 0;
  }
  return closing(0);
}

// Ends the search, poll and existence-check timers together, which is why a cycle and an existence
// check replace each other. The poll count, the kind and the finder's list are left alone;
// beginCycle resets them. Repeated calls do no harm.
void KRScanController::doStopAutoConnectWifiScanner() {
  releaseAndInvaildNSTimer(&m_timerSendBroadCast);
  releaseAndInvaildNSTimer(&m_timerGetWifiList);
  releaseAndInvaildNSTimer(&m_timerCheckSpecifyScanner);
}

void KRScanController::releaseAndInvaildNSTimer(KRRunLoopTimers::TimerId* timer) {
  // An id of 0 means that no timer is set. The member is tested directly instead of through
  // runLoopTimers(), which would create the service just to stop nothing.
  if (!timer || *timer == 0 || !m_runLoopTimers) return;
  if (!m_runLoopTimers->isValid(*timer)) return;
  m_runLoopTimers->invalidate(*timer);
  *timer = 0;
}

void KRScanController::classMethodStopAutoConnectWifiScanner() {
  if (KRScanController* sc = KRTheScanController()) sc->doStopAutoConnectWifiScanner();
}

void KRScanController::classMethodStartAutoConnectWifiScanner() {
  KRScanController* sc = KRTheScanController();
  if (!sc) return;
  KRUIControllerBase* hub = sc->m_pUIController;
  // Without a hub there is no target, so the call returns kKRScanErrMissing and starts nothing.
  sc->doTryAutoConnectWifiScanner(hub ? hub->getAutoConnectInfo() : std::nullopt, false,
                                  kAutoConnectWifiStatusNormal);
}

// ----- reachability ------------------------------------------------------------------------------------

void KRScanController::startReachabilityMonitor() {
  // The monitor is made once and kept by stopReachabilityMonitor for the next start. Its callback
  // uses this controller, so it must not fire after the controller is gone.
  if (!m_internetReach) m_internetReach = KRMakeNetworkReachability();
  m_internetReach->startNotifier([this](KRNetworkReachability* monitor) { updateInterfaceWithReachability(monitor); });
}

void KRScanController::stopReachabilityMonitor() {
  if (m_internetReach) m_internetReach->stopNotifier();
}

void KRScanController::updateInterfaceWithReachability(KRNetworkReachability* monitor) {
  // A notice from a monitor that is not the current one, for example one replaced in the meantime,
  // is ignored.
  if (!monitor || monitor != m_internetReach.get()) return;
  KRUIControllerBase* hub = m_pUIController;
  const KRNetworkReachability::Status status = monitor->currentReachabilityStatus();
  // Only Wi-Fi and no network at all are acted on; any other status changes nothing here.
  if (status == KRNetworkReachability::ReachableViaWiFi) {
    m_bIsNetWorkCutOff.store(false);
    // A scanner that is already connected, by USB as well, is not disturbed by a new cycle.
    if (!(m_DeviceCtl && m_DeviceCtl->GetDeviceConnectStatus()))
      doTryAutoConnectWifiScanner(hub ? hub->getAutoConnectInfo() : std::nullopt, false,
                                  kAutoConnectWifiStatusNormal);
    kr::log::consoleWrite("Network Status ReachableViaWiFi.\n");
  } else if (status == KRNetworkReachability::NotReachable) {
    // The network controller's release skips its batch-end command from now on.
    m_bIsNetWorkCutOff.store(true);
    // The cycle ends before the release, so that its polls do not try to reconnect while there is
    // no network.
    doStopAutoConnectWifiScanner();
    const std::optional<KRAutoConnectInfo> user = hub ? hub->getAutoConnectInfo() : std::nullopt;
    KRDevCtl* slot = m_DeviceCtl;
    if (slot && slot->GetDeviceConnectStatus() && isWifiController(slot)) {
      // Released by the scanner it was reserved with: the user's scanner
      // information carries no product and may name another enabled scanner,
      // and the release refuses either.
      const auto* wifi = dynamic_cast<const KRDevCtlYumboWifi*>(slot);
      // If neither source has scanner information the pointer stays null, and deviceChangeForWifi
      // answers with kKRScanErrMissing without releasing anything.
      const KRDevValueMap* scanner = wifi && wifi->m_dicDevInfo    ? &*wifi->m_dicDevInfo
                                     : user && user->scannerInfo ? &*user->scannerInfo
                                                                 : nullptr;
      deviceChangeForWifi(false, scanner, nullptr);
    } else if ((!slot || isWifiController(slot)) && isMobileOccupy()) {
      // No network scanner is attached, but one was shown as held by a mobile device. That state
      // ends here with a report of status 1, the counterpart of the 0 reported when the hold was
      // found.
      m_bIsMobileOccupyOfWifi.store(false);
      if (hub) hub->deviceChangeWifi(wifiStateReport(1, nameOf(user)));
    }
    kr::log::consoleWrite("Network Status NotReachable.\n");
  }
}

// ----- the existence check --------------------------------------------------------------------------

uint32_t KRScanController::doCheckSpecifyScannerExist(const KRAutoConnectInfo& info) {
  // Tested on the calling thread so that the caller gets the error directly. A return of 0 only
  // means that the check was queued; its answer comes later as one of the two notifications.
  if (!info.scannerInfo) {
    modeLog(__func__, "if (!info || !AutoConnectInfo_ScannerInfo) = true");
    return kKRScanErrMissing;
  }
  // Called from the hub's device-information thread: the cycle's state is the main thread's.
  runLoopTimers().post([this, info] {
    m_iCheckSpecifyScannerCount = 0;
    deleteSearchWifiScanner();
    // This also ends a running auto-connect cycle, and neither outcome of the check starts it
    // again.
    doStopAutoConnectWifiScanner();
    sendBroadCast(info);
    m_timerCheckSpecifyScanner = runLoopTimers().schedule(1.0, true, [this, info] { checkSpecifyScannerExist(info); });
  });
  return 0;
}

uint32_t KRScanController::checkSpecifyScannerExist(const KRAutoConnectInfo& target) {
  ++m_iCheckSpecifyScannerCount;
  const std::string mac = target.scannerInfo ? macOf(*target.scannerInfo) : std::string();
  std::vector<KRDevValueMap> found;
  getWifiScannerList(&found);
  // The list is looked through before the count is tested, so a scanner that appears at the very
  // last check is still reported as present.
  for (const KRDevValueMap& f : found) {
    if (!sameMacAddress(macOf(f), mac) || KRFoundScannerHostID(f) != g_uiHostID) continue;
    // Stopped before the notification goes out, so a timer that a receiver starts in response is
    // not ended by this call.
    doStopAutoConnectWifiScanner();
    KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("CheckSpecifyScannerExist_Yes"), nullptr);
    return 0;
  }
  // The fifth check without a match gives the negative answer, about five seconds after the search
  // was sent: counts 1 to 4 do not exceed the limit, 5 does.
  if (m_iCheckSpecifyScannerCount > kCheckSpecifyScannerLast) {
    doStopAutoConnectWifiScanner();
    KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("CheckSpecifyScannerExist_No"), nullptr);
  }
  return 0;
}

// ----- the end of the mobile-held state ---------------------------------------------------------------

void KRScanController::wifiConnectmobileOccupyChangeIcon() {
  KRUIControllerBase* hub = m_pUIController;
  const std::optional<KRAutoConnectInfo> user = hub ? hub->getAutoConnectInfo() : std::nullopt;
  // The held state is cleared only when the user's autoConnect is 0, as no ordinary cycle follows
  // then. Otherwise the flag stays set, and a cycle that finds the scanner still held does not
  // report it again. A user target exists only with a hub, so hub needs no test below.
  if (!user || user->autoConnect != 0) return;
  m_bIsMobileOccupyOfWifi.store(false);
  hub->deviceChangeWifi(wifiStateReport(1, nameOf(user)));
}

// ----- the power-on callback (the finder's receive thread) ------------------------------------------

namespace {

// The callback's work on the main thread. A null text is an absent argument.
void powerOnNotice(KRScanController& sc, const std::optional<std::string>& address,
                   const std::optional<std::string>& mac) {
  KRUIControllerBase* hub = sc.m_pUIController;
  if (!hub) return;
  const char* method = "KRWifiDeviceCanConnectNotificationCallback";
  if (hub->getScanIntValueWithType(kKRScanIntValueWindowType) == kKRWindowTypePCWifi) {
    // The PC Wi-Fi window lists every scanner: refresh its list.
    const std::string none;
    sc.startSearchWifiScanner(kSearchKindAll, &none, kSearchSendInterval, kSearchSendCount, false);
  }
  const std::optional<KRAutoConnectInfo> tool = hub->getWifiToolScannerInfo();
  // The setup tool's scanner takes precedence, as it does when a cycle starts.
  const std::optional<KRAutoConnectInfo> target = tool ? tool : hub->getAutoConnectInfo();
  if (!target) return;
  if (!address || !mac || !target->scannerInfo ||
      hub->getScanIntValueWithType(kKRScanIntValueWindowType) == kKRWindowTypePCWifi || target->autoConnect == 0) {
    modeLog(method, "if (!ipAddress || !macAddress || !ScannerInfo || !ScannerPSW || windowType == kUIPCWifiWindow "
                    "|| !AutoConnect) = true");
    return;
  }
  if (tool) {
    // While the tool's scanner is pending, other scanners that power on are ignored. The search
    // uses the address stored in the tool's target, not the announced one. The scanner information
    // was tested above through target, which is a copy of tool here.
    if (sameMacAddress(macOf(*tool->scannerInfo), *mac)) sc.sendBroadCast(tool);
    return;
  }
  const std::optional<std::vector<KRAutoConnectInfo>> enabled = hub->getEnabledScannerList();
  if (!enabled) return;
  // The announced MAC address is looked up among the enabled scanners, not only compared with the
  // user's target, so any of them can start a search.
  for (const KRAutoConnectInfo& e : *enabled) {
    if (!e.scannerInfo) {
      modeLog(method, "if (!enabled AutoConnectInfo_ScannerInfo) = true");
      return;
    }
    if (!sameMacAddress(macOf(*e.scannerInfo), *mac)) continue;
    // Searches at the address just announced, which may differ from the stored one. No connection
    // is made here: that is left to the poll of a running cycle, which reads the finder's list.
    sc.startSearchWifiScanner(kSearchKindSpecifiedIP, &*address, kSearchSendInterval, kSearchSendCount, true);
    return;
  }
}

}  // namespace

void KRWifiDeviceCanConnectNotificationCallback(const char* address, const char* macAddress) {
  KRScanController* sc = KRTheScanController();
  if (!sc) return;
  // The texts are copied because the work runs later on the main thread, when the caller's
  // pointers may no longer be valid. Null stays distinct from an empty text, since powerOnNotice
  // refuses an absent argument.
  std::optional<std::string> ip = address ? std::optional<std::string>(address) : std::nullopt;
  std::optional<std::string> mac = macAddress ? std::optional<std::string>(macAddress) : std::nullopt;
  sc->runLoopTimers().post([sc, ip = std::move(ip), mac = std::move(mac)] {
    // The scan controller may have gone (or been replaced) before the main thread got here.
    if (KRTheScanController() == sc) powerOnNotice(*sc, ip, mac);
  });
}

// ----- test seams --------------------------------------------------------------------------------------

void KRScanController::setPCWifiDeviceFinderForTest(std::unique_ptr<KrSvcPCWIFIDeviceFinder> finder) {
  m_pPCWifiDevFinder = std::move(finder);
}
void KRScanController::setRunLoopTimersForTest(std::unique_ptr<KRRunLoopTimers> timers) {
  // Timer ids held by the controller belong to the service that issued them, so the replacement
  // has to be made before any timer is started.
  m_runLoopTimers = std::move(timers);
}
void KRScanController::setNetworkReachabilityForTest(std::unique_ptr<KRNetworkReachability> monitor) {
  m_internetReach = std::move(monitor);
}
KRRunLoopTimers& KRScanController::runLoopTimers() {
  // Created at first use and without a lock, so the first call must be over before another thread
  // can make one; deviceChangeForWifi calls it ahead of CreateDevice for that reason.
  if (!m_runLoopTimers) m_runLoopTimers = KRMakeMainRunLoopTimers();
  return *m_runLoopTimers;
}
