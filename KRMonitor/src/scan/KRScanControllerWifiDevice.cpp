// The network scanner's attach and release (deviceChangeForWifi), the events
// the PC Wi-Fi framework reports for the attached scanner, and the small
// network operations: closing the control connection, the signal intensity
// and the framework's log settings.
//
// deviceChangeForWifi runs on the main thread. The attach holds g_Lock while
// it replaces the network controller, binds the transport and fills slot 1;
// CreateDevice runs after the lock is released. The release never takes
// g_Lock: the USB attach calls it holding that lock. The event callback runs
// on the framework's event thread and only hands its reaction to the main
// thread (the button check excepted, which scanClick hands over itself).
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <strings.h>
#include <thread>

#include <QString>
#include <QVariantMap>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlHoda.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanController.h"
#include "KRScanControllerValues.h"
#include "NConfigMethods.h"

namespace {

constexpr uint8_t kKRHardwareTypeEditionWifi = 16;
constexpr uint8_t kKRHardwareTypeKiberModel = 30;
// CreateDevice's keep-alive interval of the reservation, seconds.
constexpr double kKRWifiKeepAliveSeconds = 30.0;
// The pause before a new automatic connection after the connection ended.
constexpr double kKRWifiReconnectDelaySeconds = 1.0;
// The search the PC Wi-Fi window's list is refreshed with after an event.
constexpr double kKRWifiWindowSearchInterval = 0.5;
constexpr int32_t kKRWifiWindowSearchCount = 3;

// Keys of the report to the hub (KRWifiDeviceChangeInfo).
const QString kInfoHardwareType = QStringLiteral("DeviceInfo_HardwareType");
const QString kInfoDeviceConnect = QStringLiteral("DeviceInfo_DeviceConnect");
const QString kInfoStatus = QStringLiteral("DeviceInfo_Status");
const QString kInfoNetworkName = QStringLiteral("DeviceInfo_NetworkKorrivanName");
const QString kInfoScannerInfo = QStringLiteral("DeviceInfo_ScannerInfo");
const QString kInfoAutoConnectedMode = QStringLiteral("Wifi_Auto_Connected_Mode");

constexpr char kScanStatusRefusal[] =
    "The device is different from the last device in scan status,so device cann't be connected";
constexpr char kAutoSleepLine[] = "deviceChangeForWifi_setAutoSleepWhenDeviceConnectForMavlorin";

// A refusal that is no error: named on the console only when LOG_MODE is 1.
void modeLog(const char* test) {
  if (LOG_MODE == 1) kr::log::consoleWrite(std::string("deviceChangeForWifi: ") + test + "\n");
}

bool isOpened(const KRDevCtl* ctl) { return ctl && ctl->GetDeviceConnectStatus(); }

bool isOpenedNetworkController(const KRDevCtl* ctl) {
  return isOpened(ctl) && KRScanController::isWifiController(ctl);
}

bool sameMacAddress(const std::string& a, const std::string& b) {
  return a.size() == b.size() && strncasecmp(a.c_str(), b.c_str(), a.size()) == 0;
}

// The network controller's own release (batch end, reservation, both locks);
// a stand-in of another class is closed as any controller.
void releaseNetworkController(KRDevCtl* ctl) {
  if (auto* wifi = dynamic_cast<KRDevCtlYumboWifi*>(ctl))
    wifi->ReleaseDevice(true);
  else
    ctl->ReleaseDevice();
}

// g_Lock for the attach, released early by unlock(); nothing is taken
// without the lock (a scan controller that was never constructed).
class KRWifiAttachLock {
 public:
  KRWifiAttachLock() : mutex_(g_Lock) {
    if (mutex_) mutex_->lock();
  }
  ~KRWifiAttachLock() { unlock(); }
  KRWifiAttachLock(const KRWifiAttachLock&) = delete;
  KRWifiAttachLock& operator=(const KRWifiAttachLock&) = delete;
  void unlock() {
    if (mutex_) mutex_->unlock();
    mutex_ = nullptr;
  }

 private:
  std::mutex* mutex_;
};

QVariantMap releaseReport(int32_t occupyStatus, const std::string& name) {
  return {{kInfoHardwareType, static_cast<int>(kKRHardwareTypeEditionWifi)},
          {kInfoDeviceConnect, false},
          {kInfoStatus, occupyStatus},
          {kInfoNetworkName, QString::fromStdString(name)}};
}

// The consumables window learns that its scanner went away (the mobile
// model keeps its own handling).
void noteConsumablesWindow(KRScanController& sc, KRUIControllerBase& hub, const KRDevCtl* released) {
  if (hub.getScanIntValueWithType(kKRScanIntValueWindowType) == kKRWindowTypeConsumables &&
      released->GetDeviceType() != kKRHardwareTypeKiberModel)
    sc.m_bManipulateWndDeviceTurnOff = true;
}

}  // namespace

// ----- attach and release -----------------------------------------------------------------------

uint32_t KRScanController::deviceChangeForWifi(bool connect, const KRDevValueMap* scanner,
                                               const std::string* password) {
  const std::string name = scanner ? scanner->getString(kKRFoundScannerName) : std::string();
  // A release names the scanner by its MAC address; the user's stored scanner
  // information it comes with carries no product field, so only a product
  // field that is there and names another model refuses it.
  const bool productChecked = connect || (scanner && scanner->contains(kKRFoundScannerProductID));
  if (!scanner || (productChecked && scanner->getString(kKRFoundScannerProductID) != kKRYumboWifiProductID)) {
    modeLog("if (!wifiObject || ![ProductID isEqualToString:kYumboWifiProductID]) = true");
    return kKRScanErrMissing;
  }
  KRUIControllerBase* hub = m_pUIController;
  if (!hub) return kKRScanErrMissing;

  if (!connect) {
    KRDevCtl* slot = m_DeviceCtl;
    if (!isOpened(slot)) {
      modeLog("if (m_DeviceCtl == nil || !m_DeviceCtl->GetDeviceConnectStatus()) = true");
      return 0;
    }
    if (!isWifiController(slot)) {
      modeLog("if (m_DeviceCtl->m_iDevCtlConnectStatus != kDevConnectedStatusWIFI) = true");
      return 0;
    }
    const auto* wifi = dynamic_cast<const KRDevCtlYumboWifi*>(slot);
    const std::string attachedMac =
        wifi && wifi->m_dicDevInfo ? wifi->m_dicDevInfo->getString(kKRFoundScannerMacAddress) : std::string();
    if (!sameMacAddress(attachedMac, scanner->getString(kKRFoundScannerMacAddress))) {
      modeLog("if (![MacAddress caseInsensitiveCompare:m_dicDevInfo MacAddress]) = true");
      return kKRScanErrMissing;
    }
  } else {
    m_bIsMobileOccupyOfWifi = false;
    if (isOpened(m_DeviceCtl)) {
      modeLog("if (m_DeviceCtl != nil && m_DeviceCtl->GetDeviceConnectStatus()) = true");
      return 0;
    }
    if (!password) {
      modeLog("if (password == nil) = true");
      return kKRScanErrMissing;
    }
  }

  // Asked for both directions: it brings the monitor status up to date.
  if (!checkCanDeviceAdd() && connect) {
    modeLog("if (![self checkCanDeviceAdd] && bConnect) = true");
    return 0;
  }

  if (connect && m_bScanOrProcessing.load()) {
    // Only a closed network controller of the job's model may come back.
    KRDevCtl* active = g_pobjActiveDeviceCtl;
    if (active && !(!active->GetDeviceConnectStatus() && active->GetDeviceType() == kKRHardwareTypeEditionWifi &&
                    active->GetDevCtlConnectStatus() != kDevConnectedStatusUSB)) {
      kr::log::consoleWrite(std::string(kScanStatusRefusal) + "\n");
      return 0;
    }
  }

  if (connect && (m_bIsMultiDevError == kScanTwoMultiError || m_bIsMultiDevError == kScanThreeMultiError)) {
    m_bIsMultiDevError = kScanThreeMultiError;
    modeLog("if (m_bIsMultiDevError == kScanTwoMultiError || m_bIsMultiDevError == kScanThreeMultiError) = true");
    return kKRDevErrAlreadyOpened;
  }

  if (connect) {
    m_bIsDevicePowerOff = false;
    m_bIsDeviceSleep = false;
    if (hub->m_bAppExitError) {
      modeLog("if (m_pUIController->m_bAppExitError == true && bConnect) = true");
      return kKRScanErrMissing;
    }
  }

  const bool scanning = hub->m_MonitorStatus.load() == kKRMonitorStatusScanning;
  if (!connect && !m_bCurrentUser.load() && !scanning && m_IsDeviceConnected.load() &&
      isOpenedNetworkController(m_DeviceCtl)) {
    // This session is in the background: the scanner is let go for the session in front.
    KRDevCtl* ctl = m_DeviceCtl;
    releaseNetworkController(ctl);
    recomputeDeviceConnected();
    m_uiConnectingDeviceLocationID = 0;
    noteConsumablesWindow(*this, *hub, ctl);
    hub->deviceChangeWifi(releaseReport(ctl->m_iDeviceOccupyStatus, name));
    m_bIsDevicePowerOff = true;
    return 0;
  }
  if (!m_bCurrentUser.load() && !scanning) {
    modeLog("if (!m_bCurrentUser && m_pUIController->m_MonitorStatus != EStatusScanning) = true");
    return 0;
  }

  if (!connect) {
    KRDevCtl* ctl = m_DeviceCtl;
    releaseNetworkController(ctl);
    noteConsumablesWindow(*this, *hub, ctl);
    recomputeDeviceConnected();
    m_bIsDevicePowerOff = true;
  } else {
    KRWifiAttachLock lock;
    KRDevCtl* active = g_pobjActiveDeviceCtl;
    const uint32_t sheetCount = active ? active->m_ulSheetCount.load() : 0;
    const bool firstPage = active ? active->m_bFirstPage.load() : true;

    if (KRDevCtl* previous = m_YumboWifiDevCtl) {
      // Its scan thread still drains the job's pages: deleting it would wait
      // for that thread here, under g_Lock. The cycle's next poll tries again.
      if (previous->GetScanRunning()) {
        modeLog("if (m_YumboWifiDevCtl->GetScanRunning()) = true");
        return 0;
      }
      if (g_pobjActiveDeviceCtl == previous) g_pobjActiveDeviceCtl = nullptr;
      if (m_DeviceCtl == previous) m_DeviceCtl = nullptr;
      // Normally closed already; an open one gives its reservation back first.
      if (previous->GetDeviceConnectStatus()) releaseNetworkController(previous);
      delete previous;
      m_YumboWifiDevCtl = nullptr;
    }

    auto* ctl = new KRDevCtlYumboWifi();
    m_YumboWifiDevCtl = ctl;
    ctl->m_ulSheetCount.store(sheetCount);
    ctl->m_bFirstPage.store(firstPage);
    if (ctl->Initialize(m_usbDriver) != 0) {
      lock.unlock();
      recomputeDeviceConnected();
      NConfigMethods::ChangeConfigWithDevice(hardwareType());
      modeLog("if (m_YumboWifiDevCtl->Initialize(m_usbDriver) != 0) = true");
      return 0;
    }
    m_DeviceCtl = ctl;
    if (!g_pobjActiveDeviceCtl) {
      g_pobjActiveDeviceCtl = ctl;
      setHardwareType(kKRHardwareTypeEditionWifi);
    }
    lock.unlock();

    // The timer service exists on the main thread before the first event can
    // arrive on the framework's thread.
    runLoopTimers();
    const int rc = ctl->CreateDevice(*scanner, password, kKRWifiKeepAliveSeconds, &KRWifiDeviceConnectCallback);
    if (rc != 0) {
      recomputeDeviceConnected();
      NConfigMethods::ChangeConfigWithDevice(hardwareType());
      return static_cast<uint32_t>(rc);
    }
    ctl->SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
    m_IsDeviceConnected = true;
  }

  NConfigMethods::ChangeConfigWithDevice(kKRHardwareTypeEditionWifi);
  if (KRDevCtl* slot = m_DeviceCtl) {
    QVariantMap report = releaseReport(slot->m_iDeviceOccupyStatus, name);
    if (connect) {
      report.insert(kInfoDeviceConnect, true);
      report.insert(kInfoScannerInfo, KRVariantMapFromDevValueMap(*scanner));
      report.insert(kInfoAutoConnectedMode, m_iAutoConnectWifiStatus.load());
    }
    hub->deviceChangeWifi(report);
    slot->m_iDeviceOccupyStatus = 1;
  }
  if (connect && m_YumboWifiDevCtl && m_YumboWifiDevCtl->GetDeviceType() == kKRHardwareTypeEditionWifi) {
    kr::log::consoleWrite(std::string(kAutoSleepLine) + "\n");
    hub->setAutoSleepWhenDeviceConnectForMavlorin();
  }
  return 0;
}

// ----- events of the attached scanner -----------------------------------------------------------

namespace {

// Release and reconnect (main thread): events 2, 3, 5, 6, 7 and 10, and the
// mobile device's hold (4), which waits for the scanner with a kind-1 cycle.
void reactToConnectionEnd(KRScanController& sc, const KrSvcPCWIFIScannerInfo& scanner, int32_t type) {
  KRUIControllerBase* hub = sc.m_pUIController;
  if (!hub) return;
  const KRDevValueMap info = KRFoundScannerInfoToMap(scanner);
  std::optional<KRAutoConnectInfo> mobileTarget;
  if (type == KRSVCPCWIFI_EVENT_MOBILE_OCCUPIED) {
    sc.m_bIsMobileOccupyOfWifi = true;
    KRAutoConnectInfo target;
    target.scannerInfo = info;
    if (const std::optional<KRAutoConnectInfo> user = hub->getAutoConnectInfo()) target.password = user->password;
    target.specifiedIP = 1;
    target.autoConnect = 1;
    mobileTarget = std::move(target);
  }
  sc.deviceChangeForWifi(false, &info, nullptr);
  // The PC Wi-Fi window's list learns at once; a scanner that left the network is not searched for.
  if (type != KRSVCPCWIFI_EVENT_LEFT_NETWORK &&
      hub->getScanIntValueWithType(kKRScanIntValueWindowType) == kKRWindowTypePCWifi) {
    const std::string noAddress;
    sc.startSearchWifiScanner(0, &noAddress, kKRWifiWindowSearchInterval, kKRWifiWindowSearchCount, false);
  }
  if (mobileTarget) {
    sc.doTryAutoConnectWifiScanner(mobileTarget, false, 1);
  } else if (type == KRSVCPCWIFI_EVENT_CONNECTION_ENDED) {
    sc.runLoopTimers().schedule(kKRWifiReconnectDelaySeconds, false, [] {
      if (KRScanController* current = KRTheScanController(); current && current->m_pUIController)
        current->doTryAutoConnectWifiScanner(current->m_pUIController->getAutoConnectInfo(), false, 0);
    });
  } else {
    sc.doTryAutoConnectWifiScanner(hub->getAutoConnectInfo(), false, 0);
  }
}

// The scanner went to sleep (main thread): 'deas' once its power-off timer was reset.
void reactToSleep(KRScanController& sc) {
  auto* hoda = dynamic_cast<KRDevCtlHoda*>(sc.m_DeviceCtl);
  if (isOpened(hoda) && hoda->m_bPowerOffTimerReset) SendNotificationQueueToMonitor(kr::devctl::kMonitorDevSleep, 2);
}

}  // namespace

void KRWifiDeviceConnectCallback(const KrSvcPCWIFIScannerInfo& scanner, int32_t type) {
  KRScanController* sc = KRTheScanController();
  if (!sc) return;
  switch (type) {
    case KRSVCPCWIFI_EVENT_BUTTON:
      // The check runs here; a press reaches the main thread through scanClick.
      // A running scan holds the device lock for the whole job: the press stays
      // latched on the scanner and the button poll reads it once the scan ends,
      // so this thread (and every later event) does not wait for the job.
      if (auto* wifi = dynamic_cast<KRDevCtlYumboWifi*>(sc->m_DeviceCtl); isOpened(wifi) && !wifi->GetScanRunning())
        wifi->CheckButtonClick();
      return;
    case KRSVCPCWIFI_EVENT_CONNECTION_ENDED:
    case KRSVCPCWIFI_EVENT_KEEPALIVE_TIMEOUT:
    case KRSVCPCWIFI_EVENT_MOBILE_OCCUPIED:
    case KRSVCPCWIFI_EVENT_POWER_OFF:
    case KRSVCPCWIFI_EVENT_USB_CLAIMED:
    case KRSVCPCWIFI_EVENT_PROTOCOL_ERROR:
    case KRSVCPCWIFI_EVENT_LEFT_NETWORK:
      sc->runLoopTimers().post([scanner, type] {
        if (KRScanController* current = KRTheScanController()) reactToConnectionEnd(*current, scanner, type);
      });
      return;
    case KRSVCPCWIFI_EVENT_SLEEP:
      sc->runLoopTimers().post([] {
        if (KRScanController* current = KRTheScanController()) reactToSleep(*current);
      });
      return;
    default:
      return;
  }
}

// ----- the small network operations -------------------------------------------------------------

void KRScanController::closeWifiConnection() {
  KRDevCtl* ctl = m_DeviceCtl;
  if (!isOpenedNetworkController(ctl) || !m_YumboWifiDevCtl) return;
  KRDevCtlYumboWifiOps* ops = ctl->YumboWifiOps();
  if (!ops) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(KRDevCtlWaitLimitMs());
  while (ctl->GetDeviceConnectStatus()) {
    const int lock = ops->LockDevice();
    if (static_cast<uint32_t>(lock) != kKRDevErrLockBusy) {
      ops->CloseConnection();
      // Only a lock that was taken is given back.
      if (lock == 0) ops->UnlockDevice();
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      ConsoleLogPrint(__LINE__, __FILE__, __func__, kKRDevErrLockBusy, "The device lock stayed busy");
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kKRDevCtlLockRetryMs));
  }
}

int32_t KRScanController::getWifiScannerIntensity() {
  auto* wifi = dynamic_cast<KRDevCtlYumboWifi*>(m_DeviceCtl);
  if (!isOpenedNetworkController(wifi)) return -1;
  int intensity = -1;
  if (wifi->GetWifiDevIntensity(&intensity) != 0) return -1;
  return intensity;
}

void KRScanController::setWifiLogInfo() {
  if (LOG_MODE == 0) return;
  char path[1024];
  GetKorrivanLogPath("/KrSvcPCWIFIFrmwk.log", path);
  KrSvcPCWIFIFrmwk::setLogInfo(path, 2, 2048);
}

// Closes the scanner (the network controller through its own release, which
// closes both connections) and, when asked, the control connection of a
// controller that its release left open.
void KRScanController::releaseWifiController(KRDevCtl* controller, bool closeConnection) {
  if (!controller || !controller->GetDeviceConnectStatus()) return;
  releaseNetworkController(controller);
  if (closeConnection && controller->GetDeviceConnectStatus())
    if (KRDevCtlYumboWifiOps* ops = controller->YumboWifiOps()) ops->CloseConnection();
}
