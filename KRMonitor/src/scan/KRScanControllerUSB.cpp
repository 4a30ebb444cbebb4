// USB arrival and removal of the scan controller: admission of a scanner,
// creation, initialisation and opening of its model's controller in the right
// device slot, refusal of a second scanner, of a scanner held by another user
// or host and of a foreign scanner during a job, release on removal, and the
// reports to the user-interface hub. Also the switch of the active device,
// the re-enumeration after a refused attach and the fatal USB error exit.
//
// Runs on the main thread. The button thread and the power callback call the
// detach path holding g_Lock, so the detach path never takes it; the attach
// path holds it from its first step until just before CreateDevice.
#include <atomic>
#include <chrono>
#include <mutex>
#include <new>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QThread>

#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlHoda.h"
#include "KRDevCtlKiber.h"
#include "KRDevCtlLenk.h"
#include "KRDevCtlNorla.h"
#include "KRDevCtlNorlai.h"
#include "KRDevCtlPask.h"
#include "KRDevCtlRell.h"
#include "KRDevCtlTavo.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevErrorCodes.h"
#include "KRIOServiceClient.h"
#include "KRLocalizedString.h"
#include "KRLog.h"
#include "KRMonitorSend.h"
#include "KRMsgNotify.h"
#include "KRScanController.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KRUSBTransport.h"
#include "NConfigMethods.h"

namespace {

// Pause before each further CreateDevice attempt of a device that another
// host or user may hold, and the number of those attempts.
constexpr auto kKRCreateDeviceRetryDelay = std::chrono::milliseconds(500);
constexpr int kKRCreateDeviceRetries = 5;

// A model's error check reports a device lost while opening with this result.
constexpr uint32_t kKRCreateDeviceLost = 0x00010009;

constexpr uint8_t kKRHardwareTypeKiber = 30;

// The model classes of the product table.
enum class KRModel { Hoda, Rell, Pask, Tavo, Norla, Norlai, Kiber, Lenk, Gorsk };

struct KRProductRow {
  uint16_t productID;
  int32_t hardwareType;
  KRModel model;
  int allocationLogNumber;  // "deviceChange: goto ERR_Control N" when the controller cannot be made
  int initializeLogNumber;  // ... when its Initialize fails
};

constexpr KRProductRow kKRProductTable[] = {
    {kKRProductIdHodanrevix2M, 0, KRModel::Hoda, 1, 2},
    {kKRProductIdHodanrevix3M, 1, KRModel::Hoda, 1, 2},
    {kKRProductIdHodanrevixM, 2, KRModel::Hoda, 1, 2},
    {kKRProductIdRellM, 10, KRModel::Rell, 3, 4},
    {kKRProductIdRellM2, 12, KRModel::Rell, 3, 4},
    {kKRProductIdVundM, 11, KRModel::Rell, 3, 4},
    {kKRProductIdVundM2, 13, KRModel::Rell, 3, 4},
    {kKRProductIdDweftM, 14, KRModel::Pask, 13, 14},
    {kKRProductIdDweftMi, 15, KRModel::Pask, 13, 14},
    {kKRProductIdPask3, 16, KRModel::Pask, 13, 14},
    {kKRProductIdTavoM, 20, KRModel::Tavo, 5, 6},
    {kKRProductIdTavoM2, 21, KRModel::Tavo, 5, 6},
    {kKRProductIdNorla, 22, KRModel::Norla, 9, 10},
    {kKRProductIdNorlai, 23, KRModel::Norlai, 11, 12},
    {kKRProductIdKiber, 30, KRModel::Kiber, 7, 8},
    {kKRProductIdLenk, 40, KRModel::Lenk, 19, 20},
    {kKRProductIdYumboMVSibling, 16, KRModel::Gorsk, 15, 16},
    {kKRProductIdYumboMV, 16, KRModel::Gorsk, 15, 16},
};

const KRProductRow* findProduct(int32_t productID) {
  for (const KRProductRow& row : kKRProductTable)
    if (row.productID == productID) return &row;
  return nullptr;
}

bool isYumboMVProduct(uint16_t productID) {
  return productID == kKRProductIdYumboMV || productID == kKRProductIdYumboMVSibling;
}

// A line of the arrival code that is written only when LOG_MODE is 1.
void modeLog(const std::string& text) {
  if (LOG_MODE == 1) kr::log::consoleWrite(text + "\n");
}

void errControlLog(int number) { modeLog("deviceChange: goto ERR_Control " + std::to_string(number)); }


bool isOpened(const KRDevCtl* ctl) { return ctl && ctl->GetDeviceConnectStatus(); }

// ----- model slots -----------------------------------------------------------------------------

template <class T>
KRDevCtl* createInto(T*& slot) {
  slot = new (std::nothrow) T();
  return slot;
}

template <class T>
void deleteFrom(T*& slot) {
  delete slot;
  slot = nullptr;
}

KRDevCtl* modelSlot(KRScanController& sc, KRModel model) {
  switch (model) {
    case KRModel::Hoda: return sc.m_HodaDevCtl;
    case KRModel::Rell: return sc.m_RellDevCtl;
    case KRModel::Pask: return sc.m_PaskDevCtl;
    case KRModel::Tavo: return sc.m_TavoDevCtl;
    case KRModel::Norla: return sc.m_NorlaDevCtl;
    case KRModel::Norlai: return sc.m_NorlaiDevCtl;
    case KRModel::Kiber: return sc.m_KiberDevCtl;
    case KRModel::Lenk: return sc.m_LenkDevCtl;
    case KRModel::Gorsk: return sc.m_GorskDevCtl;
  }
  return nullptr;
}

void deleteModelSlot(KRScanController& sc, KRModel model) {
  switch (model) {
    case KRModel::Hoda: return deleteFrom(sc.m_HodaDevCtl);
    case KRModel::Rell: return deleteFrom(sc.m_RellDevCtl);
    case KRModel::Pask: return deleteFrom(sc.m_PaskDevCtl);
    case KRModel::Tavo: return deleteFrom(sc.m_TavoDevCtl);
    case KRModel::Norla: return deleteFrom(sc.m_NorlaDevCtl);
    case KRModel::Norlai: return deleteFrom(sc.m_NorlaiDevCtl);
    case KRModel::Kiber: return deleteFrom(sc.m_KiberDevCtl);
    case KRModel::Lenk: return deleteFrom(sc.m_LenkDevCtl);
    case KRModel::Gorsk: return deleteFrom(sc.m_GorskDevCtl);
  }
}

KRDevCtl* createModelSlot(KRScanController& sc, KRModel model) {
  switch (model) {
    case KRModel::Hoda: return createInto(sc.m_HodaDevCtl);
    case KRModel::Rell: return createInto(sc.m_RellDevCtl);
    case KRModel::Pask: return createInto(sc.m_PaskDevCtl);
    case KRModel::Tavo: return createInto(sc.m_TavoDevCtl);
    case KRModel::Norla: return createInto(sc.m_NorlaDevCtl);
    case KRModel::Norlai: return createInto(sc.m_NorlaiDevCtl);
    case KRModel::Kiber: return createInto(sc.m_KiberDevCtl);
    case KRModel::Lenk: return createInto(sc.m_LenkDevCtl);
    case KRModel::Gorsk: return createInto(sc.m_GorskDevCtl);
  }
  return nullptr;
}

// g_Lock for the attach path, released early by unlock(). Without the lock
// (a scan controller that was never constructed) nothing is taken.
class KRAttachLock {
 public:
  KRAttachLock() : mutex_(g_Lock) {
    if (mutex_) mutex_->lock();
  }
  ~KRAttachLock() { unlock(); }
  KRAttachLock(const KRAttachLock&) = delete;
  KRAttachLock& operator=(const KRAttachLock&) = delete;
  void unlock() {
    if (mutex_) mutex_->unlock();
    mutex_ = nullptr;
  }

 private:
  std::mutex* mutex_;
};

// The failure-alert of a device that could not be created ("FailToCreateDevice").
void showFailToCreateDeviceAlert() {
  const QString title = KRLocalizedString(QStringLiteral("QorKrMon"));
  const QString format = KRLocalizedString(QStringLiteral("FailToCreateDevice"));
  const QString text = KRFormatErrCodeText(format, static_cast<int32_t>(kKRDevErrOpenUSBDevice)).value_or(format);
  MsgNotifyHasHelp(title, text, QStringLiteral("AlertFailToCreateDeviceURL"));
}

}  // namespace

// ----- the connect callback ----------------------------------------------------------------------

void KRDeviceConnectCallback(bool connected, void* transport) {
  if (KRScanController* sc = KRTheScanController()) sc->deviceChange(connected, transport);
}

void KRScanController::deviceChange(bool connected, void* usbObject) {
  deviceChangeUSB(connected, static_cast<KRUSBDriver*>(usbObject));
}

int32_t KRScanController::getDeviceType(int32_t productID) {
  const KRProductRow* row = findProduct(productID);
  return row ? row->hardwareType : -1;
}

bool KRScanController::checkIsMultiDevConnected(int32_t) { return isOpened(m_DeviceCtl) || isOpened(m_DeviceCtl2); }

int32_t KRScanController::checkIsTwoOrThreeDev() { return isOpened(m_DeviceCtl) && isOpened(m_DeviceCtl2) ? 2 : 1; }

// ----- arrival and removal -----------------------------------------------------------------------

namespace {

// The steps of one deviceChangeUSB call. `transport` is the transport the
// arrival client or the caller handed over.
class KRDeviceChange {
 public:
  KRDeviceChange(KRScanController& sc, KRUIControllerBase& hub, bool attach, KRUSBDriver* transport)
      : sc_(sc), hub_(hub), attach_(attach), transport_(transport) {}

  uint32_t run();

 private:
  int windowType() const { return hub_.getScanIntValueWithType(kKRScanIntValueWindowType); }
  void setMonitorStatusError() { hub_.m_MonitorStatus.store(kKRMonitorStatusError); }

  // Releases the controller of slot 1 or 2 and clears that slot's location;
  // for slot 1 also the consumables-window rule and, with `dropA3Half`, the
  // mobile model's unpaired A3 half.
  void releaseSlot(int slot, bool dropA3Half);
  int32_t reportSlot(KRDevCtl* ctl);

  uint32_t inactiveSessionRelease();
  uint32_t attach();
  uint32_t detach();
  // The device does not answer: kept out until it is unplugged.
  uint32_t failure(uint32_t code);
  uint32_t multiDevice();
  uint32_t releaseAndReport(uint32_t code);
  uint32_t ending(uint32_t result);
  uint32_t report(KRDevCtl* attached);
  // The cycle's counts and timers belong to the main thread: from the button
  // thread or the power callback the start is posted there, and runs only if
  // the scan controller and the hub are still the process's then.
  void tryAutoConnect() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || QThread::currentThread() == app->thread()) {
      sc_.doTryAutoConnectWifiScanner(hub_.getAutoConnectInfo(), false, 0);
      return;
    }
    QMetaObject::invokeMethod(
        app,
        [] {
          KRScanController* sc = KRTheScanController();
          if (sc && g_pUIController) sc->doTryAutoConnectWifiScanner(g_pUIController->getAutoConnectInfo(), false, 0);
        },
        Qt::QueuedConnection);
  }

  KRScanController& sc_;
  KRUIControllerBase& hub_;
  const bool attach_;
  KRUSBDriver* const transport_;
};

uint32_t KRDeviceChange::run() {
  const int32_t newType = KRScanController::getDeviceType(transport_->m_usProductID);

  // A scanner arriving while the PC Wi-Fi window is open waits for the next re-enumeration.
  if (attach_ && windowType() == kKRWindowTypePCWifi) {
    sc_.m_bIsNeedDoDeviceChangeByManyScanner = true;
    modeLog(
        "deviceChange: if(([m_pUIController getScanIntValueWithType:kWindowType] == kUIPCWifiWindow) && "
        "inIsDeviceConnected) = true");
    return 0;
  }
  // Asked for both directions: it brings the monitor status up to date.
  if (!sc_.checkCanDeviceAdd() && attach_) {
    sc_.m_bIsNeedDoDeviceChangeByManyScanner = true;
    modeLog("deviceChange: if (![self checkCanDeviceAdd] && inIsDeviceConnected) = true");
    return 0;
  }
  // During a job only the job's own scanner may come back.
  if (attach_ && sc_.m_bScanOrProcessing.load()) {
    KRDevCtl* active = g_pobjActiveDeviceCtl;
    if (active && (active->GetDeviceConnectStatus() || static_cast<int32_t>(active->GetDeviceType()) != newType ||
                   KRScanController::isWifiController(active))) {
      kr::log::consoleWrite(
          "The device is different from the last device in scan status,so device cann't be connected\n");
      sc_.m_bIsNeedDoDeviceChangeByManyScanner = true;
      return 0;
    }
  }
  if (attach_ && (sc_.m_bIsMultiDevError == kScanTwoMultiError || sc_.m_bIsMultiDevError == kScanThreeMultiError)) {
    sc_.m_bIsMultiDevError = kScanThreeMultiError;
    SendNotificationErrorCodeToMonitor(static_cast<int>(kKRDevErrAlreadyOpened), true);
    modeLog(
        "deviceChange: if((m_bIsMultiDevError == kScanTwoMultiError|| m_bIsMultiDevError == "
        "kScanThreeMultiError)&& inIsDeviceConnected) = true");
    return 0;
  }
  if (attach_) {
    sc_.m_bIsDevicePowerOff = false;
    sc_.m_bIsDeviceSleep = false;
    if (hub_.m_bAppExitError) {
      modeLog("deviceChange: if (m_pUIController->m_bAppExitError == true && inIsDeviceConnected ) = true");
      return kKRScanErrMissing;
    }
  }
  // The scanner that a sleep cut off has been unplugged.
  if (sc_.m_bIsNeedShowDeviceSleepingAlert && transport_->m_bDeviceRemoved)
    sc_.m_bIsNeedShowDeviceSleepingAlert = false;

  if (sc_.m_bCurrentUser.load() || hub_.m_MonitorStatus.load() == kKRMonitorStatusScanning)
    return attach_ ? attach() : detach();
  if (!attach_ && (sc_.m_IsDeviceConnected.load() || sc_.isMobileOccupy())) return inactiveSessionRelease();
  modeLog("deviceChange: if (!m_bCurrentUser && m_pUIController->m_MonitorStatus != EStatusScanning) != true");
  return 0;
}

void KRDeviceChange::releaseSlot(int slot, bool dropA3Half) {
  if (slot == 1) {
    KRDevCtl* ctl = sc_.m_DeviceCtl;
    // A network scanner in slot 1 is closed through its own release.
    if (auto* wifi = dynamic_cast<KRDevCtlYumboWifi*>(ctl))
      wifi->ReleaseDevice(true);
    else if (ctl)
      ctl->ReleaseDevice();
    sc_.m_uiConnectingDeviceLocationID = 0;
    if (!ctl) return;
    const bool kiber = ctl->GetDeviceType() == kKRHardwareTypeKiber;
    if (windowType() == kKRWindowTypeConsumables && !kiber) sc_.m_bManipulateWndDeviceTurnOff = true;
    if (dropA3Half && kiber && !ctl->GetScanRunning())
      if (auto* k = dynamic_cast<KRDevCtlKiber*>(ctl)) k->DeleteLastScannedA3SheetImageForKiberWhenStopScan();
  } else {
    if (sc_.m_DeviceCtl2) sc_.m_DeviceCtl2->ReleaseDevice();
    sc_.m_uiConnectingDeviceLocationID2 = 0;
  }
}

int32_t KRDeviceChange::reportSlot(KRDevCtl* ctl) {
  return hub_.deviceChangeForUSB(
      KRScanController::usbDeviceInfo(ctl->GetDeviceType(), false, ctl->m_iDeviceOccupyStatus));
}

uint32_t KRDeviceChange::inactiveSessionRelease() {
  const uint32_t location = transport_->m_ulLocationID;
  KRDevCtl* released = nullptr;
  if (location == sc_.m_uiConnectingDeviceLocationID) {
    released = sc_.m_DeviceCtl;
    releaseSlot(1, true);
  } else if (location == sc_.m_uiConnectingDeviceLocationID2) {
    released = sc_.m_DeviceCtl2;
    releaseSlot(2, false);
  } else {
    modeLog("deviceChange: if (pUSBDriver->m_uiLocationID == m_uiConnectingDeviceLocationID2) != true");
    return 0;
  }
  sc_.recomputeDeviceConnected();
  if (released) reportSlot(released);
  sc_.m_bIsDevicePowerOff = true;
  return 0;
}

uint32_t KRDeviceChange::attach() {
  sc_.doStopAutoConnectWifiScanner();
  KRAttachLock lock;

  // A network scanner in slot 1 gives way to the USB scanner.
  if (isOpened(sc_.m_DeviceCtl) && KRScanController::isWifiController(sc_.m_DeviceCtl)) {
    const std::optional<KRAutoConnectInfo> info = hub_.getAutoConnectInfo();
    sc_.deviceChangeForWifi(false, info && info->scannerInfo ? &*info->scannerInfo : nullptr, nullptr);
  }

  const KRProductRow* row = findProduct(transport_->m_usProductID);
  if (!row) {
    lock.unlock();
    errControlLog(21);
    return ending(kKRScanErrMissing);
  }
  if (sc_.checkIsMultiDevConnected(transport_->m_usProductID)) {
    lock.unlock();
    return multiDevice();
  }

  // The batch in progress moves over to the controller that replaces the active one.
  KRDevCtl* active = g_pobjActiveDeviceCtl;
  const uint32_t sheetCount = active ? active->m_ulSheetCount.load() : 0;
  const bool firstPage = active ? active->m_bFirstPage.load() : true;
  // A network controller released above (or earlier) no longer scans: the
  // USB scanner takes its place as the active one.
  if (active && active == sc_.m_YumboWifiDevCtl && !active->GetDeviceConnectStatus()) g_pobjActiveDeviceCtl = nullptr;

  const bool overhead = row->model == KRModel::Lenk;
  KRDevCtl*& deviceSlot = overhead ? sc_.m_DeviceCtl2 : sc_.m_DeviceCtl;
  KRUSBDriver* rowTransport = overhead ? sc_.m_usbDriver2 : sc_.m_usbDriver;
  if (!rowTransport) rowTransport = transport_;
  if (KRDevCtl* old = modelSlot(sc_, row->model)) {
    if (g_pobjActiveDeviceCtl == old) g_pobjActiveDeviceCtl = nullptr;
    if (deviceSlot == old) deviceSlot = nullptr;
    deleteModelSlot(sc_, row->model);
  }

  KRDevCtl* ctl = createModelSlot(sc_, row->model);
  if (!ctl) {
    lock.unlock();
    errControlLog(row->allocationLogNumber);
    return ending(kKRScanErrMissing);
  }
  ctl->m_ulSheetCount.store(sheetCount);
  ctl->m_bFirstPage.store(firstPage);

  // The arrival client describes the device on the transport it handed over;
  // the row's own transport (slot 2's for the overhead model) looks for it.
  if (rowTransport != transport_) {
    rowTransport->m_usProductID = transport_->m_usProductID;
    rowTransport->m_ulLocationID = transport_->m_ulLocationID;
  }
  const int init = ctl->Initialize(rowTransport);
  if (init != 0) {
    lock.unlock();
    errControlLog(row->initializeLogNumber);
    return ending(static_cast<uint32_t>(init));
  }
  deviceSlot = ctl;
  if (!g_pobjActiveDeviceCtl) {
    g_pobjActiveDeviceCtl = ctl;
    sc_.setHardwareType(static_cast<uint8_t>(row->hardwareType));
  }
  lock.unlock();

  // Opening runs outside g_Lock; it takes the transport's device lock itself.
  uint32_t rc = static_cast<uint32_t>(ctl->CreateDevice());
  uint32_t detail = ctl->GetLastUSBError();
  const bool gone = detail == kKRUSBErrNoDevice || detail == kKRUSBErrNotResponding;
  if (rc == kKRCreateDeviceLost) {
    if (detail == 0 || gone) {
      modeLog("deviceChange: goto ERR_Control 22");
      return ending(0);
    }
    return failure(rc);
  }
  if (rc == kKRDevErrOpenUSBDevice) {
    if (gone || detail == kKRUSBErrNoResources) {
      modeLog(
          "deviceChange: if (errDetail == (unsigned)kIOReturnNoDevice || errDetail == "
          "(unsigned)kIOReturnNotResponding || errDetail == (unsigned)kIOReturnNoResources) = true");
      return 0;
    }
    // Another host or user may hold the device for a moment: try a few more times.
    for (int i = 0; i < kKRCreateDeviceRetries && rc != 0; ++i) {
      std::this_thread::sleep_for(kKRCreateDeviceRetryDelay);
      rc = static_cast<uint32_t>(ctl->CreateDevice());
    }
    if (rc != 0) {
      sc_.m_arrLcocationIDOtherUsedError.add(transport_->m_ulLocationID);
      setMonitorStatusError();
      return releaseAndReport(kKRDevErrUsedByOtherHost);
    }
  } else if (rc == kKRDevErrAlreadyOpened) {
    return multiDevice();
  } else if (rc != 0) {
    if (gone) {
      modeLog(
          "deviceChange: if (errDetail == (unsigned)kIOReturnNoDevice || errDetail == "
          "(unsigned)kIOReturnNotResponding) = true");
      return 0;
    }
    return failure(rc);
  }

  // A scanner held by another user is still attached: this one is not used either.
  if (!sc_.m_arrLcocationIDOtherUsedError.empty()) {
    if (ctl->GetDeviceConnectStatus()) ctl->ReleaseDevice();
    setMonitorStatusError();
    return releaseAndReport(kKRDevErrUsedByOtherHost);
  }

  ctl->SetDeviceType(static_cast<uint8_t>(row->hardwareType));
  ctl->SetDevCtlConnectStatus(kDevConnectedStatusUSB);
  sc_.m_bIsMobileOccupyOfWifi = false;
  sc_.recomputeDeviceConnected();
  if (overhead)
    sc_.m_uiConnectingDeviceLocationID2 = transport_->m_ulLocationID;
  else
    sc_.m_uiConnectingDeviceLocationID = transport_->m_ulLocationID;
  return report(ctl);
}

uint32_t KRDeviceChange::failure(uint32_t code) {
  sc_.m_arrLcocationIDError.add(transport_->m_ulLocationID);
  setMonitorStatusError();
  SendNotificationErrorCodeToMonitor(static_cast<int>(kKRDevErrOpenArrivingDevice), true);
  return ending(code);
}

uint32_t KRDeviceChange::multiDevice() {
  setMonitorStatusError();
  if (sc_.m_bIsMultiDevError == 0) sc_.m_bIsMultiDevError = sc_.checkIsTwoOrThreeDev();
  return releaseAndReport(kKRDevErrAlreadyOpened);
}

uint32_t KRDeviceChange::releaseAndReport(uint32_t code) {
  if (KRDevCtl* ctl = sc_.m_DeviceCtl; isOpened(ctl)) {
    releaseSlot(1, false);
    sc_.recomputeDeviceConnected();
    reportSlot(ctl);
  }
  if (KRDevCtl* ctl = sc_.m_DeviceCtl2; isOpened(ctl)) {
    releaseSlot(2, false);
    sc_.recomputeDeviceConnected();
    reportSlot(ctl);
  }
  sc_.m_bIsDevicePowerOff = true;
  if (code == kKRDevErrAlreadyOpened) {
    SendNotificationErrorCodeToMonitor(static_cast<int>(code), true);
  } else {
    sc_.m_bDevOtherUsedErrOccur = true;
    const bool edition = KRScanController::getDeviceType(transport_->m_usProductID) == kKRHardwareTypeEdition;
    SendNotificationErrorCodeToMonitor(
        static_cast<int>(edition ? kKRDevErrUsedByOtherHostType16 : kKRDevErrUsedByOtherHost), true);
  }
  return ending(code);
}

uint32_t KRDeviceChange::ending(uint32_t result) {
  if (!isOpened(sc_.m_DeviceCtl)) tryAutoConnect();
  sc_.recomputeDeviceConnected();
  NConfigMethods::ChangeConfigWithDevice(sc_.hardwareType());
  return result;
}

uint32_t KRDeviceChange::detach() {
  const uint32_t location = transport_->m_ulLocationID;
  if (location == sc_.m_uiConnectingDeviceLocationID)
    releaseSlot(1, true);
  else if (location == sc_.m_uiConnectingDeviceLocationID2)
    releaseSlot(2, false);
  sc_.recomputeDeviceConnected();
  sc_.m_bIsDevicePowerOff = true;
  return report(nullptr);
}

uint32_t KRDeviceChange::report(KRDevCtl* attached) {
  const uint16_t product = transport_->m_usProductID;
  const int32_t type = KRScanController::getDeviceType(product);
  NConfigMethods::ChangeConfigWithDevice(static_cast<unsigned char>(type));
  // A scanner held by a mobile device is attached but not usable.
  const bool connected = attach_ && !(isYumboMVProduct(product) && sc_.isMobileOccupy());
  int32_t result = 0;
  if (KRDevCtl* slot1 = sc_.m_DeviceCtl) {
    result = hub_.deviceChangeForUSB(KRScanController::usbDeviceInfo(type, connected, slot1->m_iDeviceOccupyStatus));
    slot1->m_iDeviceOccupyStatus = 1;
  } else {
    result = hub_.deviceChangeForUSB(KRScanController::usbDeviceInfo(type, connected, 1));
  }
  if (!attach_) {
    if (!isOpened(sc_.m_DeviceCtl)) tryAutoConnect();
  } else if (attached) {
    const uint8_t t = attached->GetDeviceType();
    if (t == kKRHardwareTypeEdition || t == kKRHardwareTypeNorlai) hub_.setAutoSleepWhenDeviceConnectForMavlorin();
  }
  return static_cast<uint32_t>(result);
}

}  // namespace

uint32_t KRScanController::deviceChangeUSB(bool inIsDeviceConnected, KRUSBDriver* pUSBDriver) {
  if (!pUSBDriver || !m_pUIController) return kKRScanErrMissing;
  return KRDeviceChange(*this, *m_pUIController, inIsDeviceConnected, pUSBDriver).run();
}

// ----- switching the active device ---------------------------------------------------------------

uint32_t KRScanController::changeActiveDevice(int32_t hardwareType) {
  uint32_t result = kKRChangeActiveNoDevice;
  const bool slot1Type = (hardwareType >= 0 && hardwareType <= 2) || (hardwareType >= 10 && hardwareType <= 16) ||
                         (hardwareType >= 20 && hardwareType <= 23) || hardwareType == 30;
  if (hardwareType == kKRHardwareTypeOverhead) {
    KRDevCtl* ctl = m_DeviceCtl2;
    if (!ctl || ctl->GetDeviceType() != kKRHardwareTypeOverhead) return kKRChangeActiveNoDevice;
    if (ctl->GetDeviceConnectStatus()) {
      g_pobjActiveDeviceCtl = ctl;
      setHardwareType(ctl->GetDeviceType());
      result = 0;
    }
  } else if (slot1Type) {
    KRDevCtl* ctl = m_DeviceCtl;
    if (!ctl || static_cast<int32_t>(ctl->GetDeviceType()) != hardwareType) return kKRChangeActiveNoDevice;
    if (ctl->GetDeviceConnectStatus()) {
      if (isMobileOccupy()) {
        result = kKRChangeActiveMobileOccupied;
      } else {
        g_pobjActiveDeviceCtl = ctl;
        setHardwareType(ctl->GetDeviceType());
        result = 0;
      }
    }
  }
  if (m_pUIController)
    NConfigMethods::ChangeConfigWithDevice(
        static_cast<unsigned char>(m_pUIController->getScanIntValueWithType(kKRScanIntValueDeviceType)));
  return result;
}

// ----- re-enumeration and the fatal USB error ----------------------------------------------------

void KRScanController::needAddDeviceByController() {
  if (m_bIsNeedShowDeviceSleepingAlert) {
    m_bIsNeedShowDeviceSleepingAlert = false;
    m_bAbsoluteErr = true;
    if (m_pUIController) {
      m_pUIController->m_MonitorStatus.store(kKRMonitorStatusError);
      m_pUIController->setFrontProcess();
    }
    showFailToCreateDeviceAlert();
    m_bAbsoluteErr = false;
    m_bIsNeedDoDeviceChangeByManyScanner = true;
  }
  if (m_bIsDeviceSleep || m_bIsNeedDoDeviceChangeByManyScanner || m_bIsNeedDoDeviceChangeBySwitchHandler) {
    m_bIsDevicePowerOff = false;
    m_bIsDeviceSleep = false;
    m_bIsNeedDoDeviceChangeByManyScanner = false;
    m_bIsNeedDoDeviceChangeBySwitchHandler = false;
    m_bIsMultiDevError = 0;
    if (m_ioServiceClient) m_ioServiceClient->AddDeviceForController();
  }
}

void KRScanController::terminateAppWhenUSBDriverError() {
  if (!m_IsDeviceConnected.load()) return;
  if (m_pUIController) {
    m_pUIController->m_bAppExitError = true;
    m_pUIController->m_MonitorStatus.store(kKRMonitorStatusError);
  }
  m_bAbsoluteErr = true;
  if (m_pUIController) m_pUIController->setFrontProcess();
  showFailToCreateDeviceAlert();
  terminateApp();
}
