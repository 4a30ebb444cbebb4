// The hub's device change and the partner's device information: the USB and
// network change handlers, the reconciliation of a dialog or a running job
// with a change ('dvcg'), the device information lists and their per-device
// readers, the first connection of a model, and the scanner-information
// refresh that runs on threads of its own.
//
// Every dictionary handed to the plug-in's updateDeviceInfo is also written to
// the trace log (traceDeviceInfoSend, the password redacted). Nothing is sent
// while the plug-in is not loaded.
//
// The refresh threads and the main thread share m_dictForBundle,
// m_bDeviceChange and the change counter; all are read and written under one
// lock of this file. Every change handler bumps the counter: a refresh whose
// reading began before a later change neither sends nor keeps it, and a
// removal or a network disconnection drops a kept dictionary, so that an older
// reading never overwrites what the change told the plug-in.
#include "KRUIController.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <variant>

#include "KRAboutWndController.h"
#include "KRConsoleLog.h"
#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRDevCtl.h"
#include "KRKeychain.h"
#include "KRLocalizedString.h"
#include "KRLogHelpers.h"
#include "KRMVBundleController.h"
#include "KRMainControllerIface.h"
#include "KRMonitorSend.h"
#include "KRPlugInSendTrace.h"
#include "KRScanControllerIface.h"
#include "KRScanControllerValues.h"
#include "KrByteOrder.h"
#include "KrFourCC.h"
#include "NConfigMethods.h"

namespace {

// Keys of KRPartnerDeviceInfo.
const QString kScannerNameProduct = QStringLiteral("Scanner name");
const QString kFirmwareVersion = QStringLiteral("Firmware version");
const QString kConnectionType = QStringLiteral("Connection type");
const QString kTotalPageCount = QStringLiteral("Total Page Count");
const QString kRollerSetCount = QStringLiteral("Roller set count");
const QString kConnectedType = QStringLiteral("Connected Type");
const QString kGetScannerInfoSucceed = QStringLiteral("Get Scanner info succeed");
const QString kPortID = QStringLiteral("PortID");
const QString kShouldUpdateFirmware = QStringLiteral("Should update firmware version");
const QString kScannerName = QStringLiteral("Scanner Name");
const QString kScannerIP = QStringLiteral("Scanner IP");
const QString kWifiSSID = QStringLiteral("Wi-Fi ssid");
const QString kScannerPassword = QStringLiteral("Scanner Password");
const QString kWifiSecurity = QStringLiteral("Wi-Fi Security");
const QString kComputerMac = QStringLiteral("Computer Mac Address");
const QString kScannerMac = QStringLiteral("Scanner Mac Address");
const QString kScannerWifiEnabled = QStringLiteral("Scanner wifi enabled");
const QString kScannerInfoDictionary = QStringLiteral("Scanner info dictionary");

// Keys of KRWifiDeviceChangeInfo and of its scanner information.
const QString kWifiHardwareType = QStringLiteral("DeviceInfo_HardwareType");
const QString kWifiDeviceConnect = QStringLiteral("DeviceInfo_DeviceConnect");
const QString kWifiStatus = QStringLiteral("DeviceInfo_Status");
const QString kWifiNetworkName = QStringLiteral("DeviceInfo_NetworkKorrivanName");
const QString kWifiScannerInfo = QStringLiteral("DeviceInfo_ScannerInfo");
const QString kWifiAutoConnectedMode = QStringLiteral("Wifi_Auto_Connected_Mode");
const QString kInfoName = QStringLiteral("Name");
const QString kInfoMacAddress = QStringLiteral("MacAddress");
const QString kInfoIp = QStringLiteral("Ip");
const QString kInfoPassWordExist = QStringLiteral("PassWordExist");

// The refresh request's key.
const QString kEnableWifiScanningButton = QStringLiteral("Enable WIFI Scanning Button");

// The USB change's optional scanner keys, empty when the change has none.
const QString* const kUSBScannerKeys[] = {&kScannerName, &kScannerIP,   &kWifiSSID, &kScannerPassword,
                                          &kWifiSecurity, &kComputerMac, &kScannerMac};

// The product text of an attached scanner and the vendor of every controller.
constexpr char kProductName[] = "Korrivan Mavlorin Edition";
constexpr char kVendorName[] = "TARVANE";

// The Wi-Fi setup tool handed the connection over.
constexpr int kAutoConnectedByWifiTool = 2;
// Configuration kind 49 "First Connect": 0 until a model was connected once.
constexpr unsigned long kKindFirstConnect = 49;
// Window type of the overhead continue-scan window while the crop tool works.
constexpr int32_t kWindowTypeContinueWithCrop = 15;
// Scan error numbers and the detail code of a network disconnection.
constexpr int kScanErrConnectionLost = 35;
constexpr int kScanErrDisconnected = 54;
constexpr uint32_t kScanErrSleep = 128;
constexpr uint32_t kDetailNetworkLost = 0x10004;
// The hardware type of the mobile model, whose controller the continue
// dialog may take over.
constexpr int kMobileHardwareType = 30;
constexpr uint32_t kMonitorCodeDevChange = kr::fourCC("dvcg");
constexpr uint32_t kMonitorCodeOcurError = kr::fourCC("soer");

void logLine(const char* function, int line, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

// Guards m_dictForBundle, m_bDeviceChange and gDeviceChanges (one hub per process).
std::mutex gBundleStateLock;
// The number of device changes handled so far.
uint64_t gDeviceChanges = 0;

// A change handler's first step: later sends of readings taken before it are
// dropped, and a disconnection drops the dictionary kept for the search's end.
void noteDeviceChange(bool connected, QVariantMap& kept) {
  std::lock_guard<std::mutex> lock(gBundleStateLock);
  ++gDeviceChanges;
  if (!connected) kept.clear();
}

// Refresh threads that have finished their work and wait to be joined.
std::mutex gFinishedLock;
std::set<std::thread::id> gFinishedRefreshes;

// The device dictionary to the plug-in, and to the trace log.
void sendDeviceInfo(KRMVBundleController* plugIn, const QVariantMap& info, bool connected) {
  if (!plugIn) return;
  plugIn->updateDeviceInfo(info, connected);
  traceDeviceInfoSend(info, connected);
}

// A text field of the scanner's record, read no further than the field.
template <size_t N>
QString recordText(const char (&field)[N]) {
  return QString::fromUtf8(field, static_cast<qsizetype>(strnlen(field, N)));
}

// The device controller at `index` of the list, or null.
KRDevCtl* deviceAt(const std::vector<KRDevCtl*>* list, int index) {
  if (!list || index < 0 || static_cast<size_t>(index) >= list->size()) return nullptr;
  return (*list)[static_cast<size_t>(index)];
}

// One property of the controller; false when it cannot be read.
bool readProperty(KRDevCtl* ctl, uint16_t id, KR_PROPVALUE* value) {
  std::memset(value, 0, sizeof *value);
  return ctl && ctl->ReadProps(id, value) == 0;
}

QString usbConnectionText(uint16_t release) {
  switch (release) {
    case 0x200: return QStringLiteral("USB 2.0");
    case 0x300: return QStringLiteral("USB 3.0");
    default: return QStringLiteral("USB 1.1");
  }
}

void postMonitorCode(uint32_t code) { SendNotificationQueueToMonitor(code, 2); }

}  // namespace

// ----- the two change handlers -------------------------------------------------------------

int32_t KRUIController::deviceChangeForUSB(const KRDevValueMap& info) {
  // A missing dictionary changes nothing.
  if (info.empty()) return static_cast<int32_t>(kKRShellGeneralFailure);
  m_bDeviceWifiDisconnect = false;
  QVariantMap device = KRVariantMapFromDevValueMap(info);

  const bool connected = info.getInt(kKRUSBDeviceInfoDeviceConnect) == 1;
  noteDeviceChange(connected, m_dictForBundle);

  const int hardwareType = static_cast<int>(info.getInt(kKRUSBDeviceInfoHardwareType, -1));
  const uint32_t result = deviceChange(hardwareType);
  device.remove(QString::fromLatin1(kKRUSBDeviceInfoHardwareType));
  createDeviceInfoListWhenDeviceChange();

  m_iOccupyStatus = static_cast<int32_t>(info.getInt(kKRUSBDeviceInfoOccupyStatus));
  device.remove(QString::fromLatin1(kKRUSBDeviceInfoOccupyStatus));
  device.remove(QString::fromLatin1(kKRUSBDeviceInfoDeviceConnect));
  for (const QString* key : kUSBScannerKeys)
    if (!device.contains(*key)) device.insert(*key, QString());

  setLastConnectDeviceTypeWhenDeviceChange(hardwareType, connected);
  if (connected) m_iLastConnectedDeviceType = hardwareType;
  KRScanControllerIface* sc = g_pScanController;
  if (!connected) {
    m_iDisconnectDeviceType = hardwareType;
    if (m_mavlorinBundle) m_mavlorinBundle->deviceIsFoundInNet(false);
  }

  if (const std::optional<QVariantMap> part = getConnectedScannerInfo(createCurrentDeviceList()))
    device.insert(*part);
  device.insert(kConnectedType, getScannnerConnectStatusUSBorWIFI());
  device.insert(kGetScannerInfoSucceed, true);
  device.insert(kPortID, m_nPortNO);
  device.insert(kShouldUpdateFirmware, ((sc && sc->isUpdateFirmVersion()) ? 1 : 0) | (scannerIsBootStatus() ? 2 : 0));

  {
    std::lock_guard<std::mutex> lock(gBundleStateLock);
    m_bDeviceChange = true;
  }
  sendDeviceInfo(m_mavlorinBundle, device, connected);
  return static_cast<int32_t>(result);
}

uint32_t KRUIController::deviceChangeWifi(const QVariantMap& info) {
  if (info.isEmpty()) return kKRShellGeneralFailure;
  const int hardwareType = info.value(kWifiHardwareType).toInt();
  const bool connected = info.value(kWifiDeviceConnect).toBool();
  const int32_t status = info.value(kWifiStatus).toInt();
  const int mode = info.value(kWifiAutoConnectedMode).toInt();
  const QVariant scannerInfoValue = info.value(kWifiScannerInfo);
  const QVariantMap scannerInfo =
      scannerInfoValue.metaType().id() == QMetaType::QVariantMap ? scannerInfoValue.toMap() : QVariantMap();

  QVariantMap device;
  device.insert(kScannerNameProduct, info.value(kWifiNetworkName).toString());
  if (connected) {
    // A connection names the scanner and its address, or nothing changes.
    if (scannerInfo.isEmpty() || !scannerInfo.contains(kInfoIp)) return kKRShellGeneralFailure;
    device.insert(kScannerInfoDictionary, scannerInfo);
    device.insert(kScannerIP, scannerInfo.value(kInfoIp).toString());
    // A connection handed over by the Wi-Fi setup tool: the tool puts the
    // scanner's password into its keychain item itself (no secret travels
    // through the wizard list), so nothing is read from the wizard list here.
    // The delegate's deleteWizardPlistKey removes the wizard keys (its side of
    // the wizard list comes with the launch-time connection).
    if (mode == kAutoConnectedByWifiTool && g_pMainController) g_pMainController->deleteWizardPlistKey();
  } else {
    m_bDeviceWifiDisconnect = true;
  }
  noteDeviceChange(connected, m_dictForBundle);

  const uint32_t result = deviceChange(hardwareType);
  createDeviceInfoListWhenDeviceChange();
  m_iOccupyStatus = status;
  setLastConnectDeviceTypeWhenDeviceChange(hardwareType, connected);
  if (!connected) m_iDisconnectDeviceType = hardwareType;

  device.insert(kConnectedType, getScannnerConnectStatusUSBorWIFI());
  if (const std::optional<QVariantMap> part = getConnectedScannerInfo(createCurrentDeviceList()))
    device.insert(*part);
  device.insert(kGetScannerInfoSucceed, true);
  device.insert(kPortID, m_nPortNO);
  for (const QString* key : {&kWifiSSID, &kScannerPassword, &kWifiSecurity, &kScannerName})
    device.insert(*key, QString());
  device.insert(kScannerMac, scannerInfo.value(kInfoMacAddress).toString());
  device.insert(kScannerWifiEnabled, 0);

  sendDeviceInfo(m_mavlorinBundle, device, connected);
  return result;
}

uint32_t KRUIController::deviceChange(int) {
  if (m_bAppExitError) return kKRShellGeneralFailure;
  const KRScanControllerIface* sc = g_pScanController;
  const bool connected = sc && sc->isAnyDeviceConnecting();
  ResetResolutions();
  if (connected && m_pAboutWindow && m_pAboutWindow->isWindowOpenning())
    m_pAboutWindow->setDeviceType(static_cast<uint8_t>(getCurrentDeviceType()));
  postMonitorCode(kMonitorCodeDevChange);
  return 0;
}

// ----- reconciling the dialogs with a change ('dvcg') ----------------------------------------

void KRUIController::doDeviceChange() {
  KRScanControllerIface* sc = g_pScanController;
  const bool continueOpen = isContinueScanWindowOpenning();
  bool connected = false;
  if (m_bIsScanning || isErrorWindowOpenning()) {
    connected = isCurrentDeviceConnecting(getCurrentDeviceType()) || isMobileOccupy();
  } else if (continueOpen) {
    const bool scanWindowWaits = m_iScanWindowStatus == 1 || m_iScanWindowStatus == 2;
    connected = !createCurrentDeviceList().empty() && !isMobileOccupy() &&
                (!scanWindowWaits || isCurrentDeviceConnecting(kMobileHardwareType));
  } else {
    connected = sc && sc->m_IsDeviceConnected.load();
  }
  if (!g_pobjActiveDeviceCtl) {
    logLine(__func__, __LINE__, "g_pobjActiveDeviceCtl == NULL");
    return;
  }

  if (!connected && sc) {
    updateMonitorStatus();
    const uint32_t status = m_MonitorStatus.load();
    if (status == EStatusError && isContinueScanWindowOpenning() && getBIsMultiDevError() == 0 &&
        m_iWindowType.load() != kWindowTypeContinueWithCrop) {
      if (sc->m_bDeviceNotConnectBySleep.load()) {
        closeContinueScanWindow();
        sc->m_lastKRReturn = kScanErrSleep;
        postMonitorCode(kMonitorCodeOcurError);
      } else if (!isMobileOccupy()) {
        closeContinueScanWindow();
        uint32_t code = kScanErrDisconnected;
        if (m_bDeviceWifiDisconnect) {
          m_bDeviceWifiDisconnect = false;
          code = kDetailNetworkLost;
        }
        sc->m_lastKRReturn = code;
        postMonitorCode(kMonitorCodeOcurError);
      }
    } else if (status == EStatusScanning) {
      if (sc->m_bIsDeviceSleep.load()) {
        openErrorWindowWhenSleepOrPowerOff();
      } else {
        m_bIsScanning = false;
        sc->m_bScanCanceled = true;
        m_MonitorStatus = EStatusError;
        sc->flushScanPapeNumber();
        if (getBIsMultiDevError() == 0 && !isMobileOccupy()) {
          if (m_bDeviceWifiDisconnect) {
            m_bDeviceWifiDisconnect = false;
            openErrorWindow(kScanErrConnectionLost, kDetailNetworkLost, false);
          } else {
            openErrorWindow(kScanErrDisconnected, 0, false);
          }
        }
      }
    }
  } else if (connected && continueOpen && sc && !isCurrentDeviceConnecting(getCurrentDeviceType())) {
    // The dialog goes on with whichever scanner is there now.
    if (sc->m_DeviceCtl && sc->m_DeviceCtl->GetDeviceConnectStatus())
      setActiveDevice(0);
    else if (sc->m_DeviceCtl2 && sc->m_DeviceCtl2->GetDeviceConnectStatus())
      setActiveDevice(1);
  }
  updateDockMenu();
  updateDockIcon();
}

// ----- the device-list part and the boot firmware ----------------------------------------------

std::optional<QVariantMap> KRUIController::getConnectedScannerInfo(const std::vector<KRDevCtl*>& list) const {
  if (list.empty()) return std::nullopt;
  QVariantMap part;
  part.insert(kScannerNameProduct, QString::fromLatin1(kProductName));
  part.insert(kFirmwareVersion, createFirmwareVerFromDevices(&list, 0));
  if (list.front() && list.front()->GetDevCtlConnectStatus() == kDevConnectedStatusWIFI) {
    if (const std::optional<QString> text = KRLocalizedStringIfPresent(QStringLiteral("NetworkType")))
      part.insert(kConnectionType, *text);
  } else {
    part.insert(kConnectionType, usbConnectionText(getUSBTypeFromDevices(&list, 0)));
  }
  part.insert(kTotalPageCount, static_cast<int>(getScanNumberFromDevices(&list, 0)));
  uint32_t rollerCount = 0;
  KRScanControllerIface* sc = g_pScanController;
  if (!sc || sc->getManipulateCount2(&rollerCount) != 0) rollerCount = 0;
  part.insert(kRollerSetCount, static_cast<qlonglong>(rollerCount));
  return part;
}

bool KRUIController::scannerIsBootStatus() {
  const std::vector<KRDevCtl*> list = createCurrentDeviceList();
  if (list.empty()) return false;
  return createFirmwareVerFromDevices(&list, 0).startsWith(QLatin1String("00"));
}

// ----- the scanner-information refresh -----------------------------------------------------------

void KRUIController::updateWifiInfoWhenReceiveNotificationWithUserInfo(const std::optional<QVariantMap>& userInfo) {
  startRefreshThread([this, userInfo] { updateDeviceInfoThread(userInfo); });
}

void KRUIController::updateDeviceInfoThread(const std::optional<QVariantMap>& request) {
  uint64_t changesAtStart = 0;
  {
    std::lock_guard<std::mutex> lock(gBundleStateLock);
    changesAtStart = gDeviceChanges;
  }
  KRScanControllerIface* sc = g_pScanController;
  const bool buttonFlag = request && request->value(kEnableWifiScanningButton).toBool();

  tag_mavlorin_scannerinfo_st record;
  std::memset(&record, 0, sizeof record);
  const bool read = sc && sc->getMavlorinScannerInfo(&record, buttonFlag) == 0;
  const tag_scanner_wifiinfo_st& wifi = record.scannerWifiInfo;

  QVariantMap device;
  const QString scannerName = read ? recordText(wifi.scan_name_cz) : QString();
  bool succeed = !scannerName.isEmpty();
  const struct {
    const QString& key;
    QString text;
  } texts[] = {
      {kScannerName, scannerName},
      {kWifiSSID, read ? recordText(wifi.ap_essid_cz) : QString()},
      {kWifiSecurity, read ? recordText(wifi.ap_auth_cz) : QString()},
      {kScannerIP, read ? recordText(wifi.addr_cz) : QString()},
      {kComputerMac, read ? recordText(record.szPCMacAddr) : QString()},
      {kScannerMac, read ? recordText(wifi.own_mac_addr_cz) : QString()},
  };
  for (const auto& t : texts) {
    if (t.text.isEmpty()) succeed = false;
    device.insert(t.key, t.text);
  }
  // The scanner may have no password: an empty one is no failure.
  device.insert(kScannerPassword, read ? recordText(record.scannerConnectInfo.dec) : QString());
  device.insert(kScannerWifiEnabled, read && record.bWifiSwithOn);
  const int connectedType = getScannnerConnectStatusUSBorWIFI();
  device.insert(kConnectedType, connectedType);
  if (const std::optional<QVariantMap> part = getConnectedScannerInfo(createCurrentDeviceList()))
    device.insert(*part);
  device.insert(kGetScannerInfoSucceed, succeed);
  device.insert(kPortID, m_nPortNO);
  device.insert(kShouldUpdateFirmware, ((sc && sc->isUpdateFirmVersion()) ? 1 : 0) | (scannerIsBootStatus() ? 2 : 0));

  // The scanner's Wi-Fi password item, by its MAC address (none without one).
  const QString mac = device.value(kScannerMac).toString();
  const bool hasKeychainItem = !mac.isEmpty() && KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(mac) == 0;
  bool deviceChangePending = false;
  {
    std::lock_guard<std::mutex> lock(gBundleStateLock);
    deviceChangePending = m_bDeviceChange;
  }

  KRMVBundleController* plugIn = m_mavlorinBundle;
  if (sc && connectedType == kDevConnectedStatusUSB && (buttonFlag || (deviceChangePending && hasKeychainItem))) {
    // Whether the scanner is also on the network is asked first; the
    // dictionary goes to the plug-in once that search has ended.
    KRAutoConnectInfo target = convertUSBConnectingScannerWifiInfoWithDeviceInfo(device);
    // The search names the scanner it looks for.
    if (target.scannerInfo) target.scannerInfo->setString(kInfoName.toStdString(), scannerName.toStdString());
    // The copy is kept before the search starts: a search that ends at once
    // finds it already there.
    {
      std::lock_guard<std::mutex> lock(gBundleStateLock);
      if (gDeviceChanges != changesAtStart) return;
      m_dictForBundle = device;
    }
    if (sc->doCheckSpecifyScannerExist(target) != 0) {
      // No search runs: the copy is taken back and sent now, unless a change
      // has dropped it or made it stale meanwhile.
      std::lock_guard<std::mutex> lock(gBundleStateLock);
      if (m_dictForBundle != device) return;
      m_dictForBundle.clear();
      if (gDeviceChanges != changesAtStart) return;
      if (plugIn) plugIn->deviceIsFoundInNet(false);
      sendDeviceInfo(plugIn, device, true);
    }
    return;
  }
  std::lock_guard<std::mutex> lock(gBundleStateLock);
  if (gDeviceChanges == changesAtStart) sendDeviceInfo(plugIn, device, connectedType != 0);
}

void KRUIController::updateMavlorinBundle() {
  QVariantMap kept;
  {
    std::lock_guard<std::mutex> lock(gBundleStateLock);
    kept.swap(m_dictForBundle);
    m_bDeviceChange = false;
  }
  // A second end of the same search finds nothing kept: the plug-in keeps
  // what it was told last rather than an empty dictionary.
  if (!kept.isEmpty()) sendDeviceInfo(m_mavlorinBundle, kept, true);
}

void KRUIController::waitForDeviceInfoRefresh() {
  for (;;) {
    std::vector<std::thread> threads;
    {
      std::lock_guard<std::mutex> lock(m_refreshThreadsLock);
      threads.swap(m_refreshThreads);
    }
    if (threads.empty()) return;
    for (std::thread& t : threads) {
      const std::thread::id id = t.get_id();
      if (t.joinable()) t.join();
      std::lock_guard<std::mutex> finished(gFinishedLock);
      gFinishedRefreshes.erase(id);
    }
  }
}

bool KRUIController::startRefreshThread(std::function<void()> work) {
  std::lock_guard<std::mutex> lock(m_refreshThreadsLock);
  if (m_bRefreshClosed) return false;
  // Refreshes that have ended are joined here, so that ended threads do not pile up.
  {
    std::lock_guard<std::mutex> finished(gFinishedLock);
    for (auto it = m_refreshThreads.begin(); it != m_refreshThreads.end();) {
      if (gFinishedRefreshes.erase(it->get_id()) != 0) {
        it->join();
        it = m_refreshThreads.erase(it);
      } else {
        ++it;
      }
    }
  }
  try {
    m_refreshThreads.emplace_back([work = std::move(work)] {
      work();
      std::lock_guard<std::mutex> finished(gFinishedLock);
      gFinishedRefreshes.insert(std::this_thread::get_id());
    });
  } catch (const std::system_error&) {
    logLine(__func__, __LINE__, "The refresh thread cannot be started");
    return false;
  }
  return true;
}

void KRUIController::stopDeviceInfoRefresh() {
  {
    std::lock_guard<std::mutex> lock(m_refreshThreadsLock);
    m_bRefreshClosed = true;
  }
  waitForDeviceInfoRefresh();
}

// ----- the device information lists ----------------------------------------------------------

void KRUIController::createDeviceInfoListWhenDeviceChange() {
  const std::vector<KRDevCtl*> list = createCurrentDeviceList();
  std::vector<QVariantMap> infos;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    infos.push_back(QVariantMap{
        {QStringLiteral("USB Type"), static_cast<int>(getUSBTypeFromDevices(&list, i))},
        {QStringLiteral("Hardware Type"), getScannerTypeFromDevices(&list, i)},
        {QStringLiteral("Power Type"), getPowerTypeFromDevices(&list, i)},
    });
  }
  m_arrDeviceInfoList = std::move(infos);
}

QVariantList KRUIController::createDeviceInfoListForAboutWindow() const {
  const std::vector<KRDevCtl*> list = createCurrentDeviceList();
  QVariantList infos;
  for (int i = 0; i < static_cast<int>(list.size()); ++i) {
    infos.append(QVariantMap{
        {QStringLiteral("Firmware Type"), createFirmwareVerFromDevices(&list, i)},
        {QStringLiteral("Vendor Name"), createVendorNameFromDevices(&list, i)},
        {QStringLiteral("USB Type"), static_cast<int>(getUSBTypeFromDevices(&list, i))},
        {QStringLiteral("Hardware Type"), getScannerTypeFromDevices(&list, i)},
        {QStringLiteral("Power Type"), getPowerTypeFromDevices(&list, i)},
        {QStringLiteral("Page Count"), static_cast<uint>(getScanNumberFromDevices(&list, i))},
    });
  }
  return infos;
}

// ----- the first connection of a model ---------------------------------------------------------

void KRUIController::ResetResolutions() {
  const auto active = static_cast<unsigned char>(getCurrentDeviceType());
  const bool openedHere = gPropertyList == nullptr;
  if (openedHere && NConfigMethods::OpenConfig(active) != 0) {
    logLine(__func__, __LINE__, "NConfigMethods::OpenConfig failed");
    return;
  }
  long firstConnect = -1;
  NConfigMethods::GetConfig(kKindFirstConnect, &firstConnect);
  if (firstConnect == 0) {
    NConfigMethods::SetConfig(kKindFirstConnect, static_cast<long>(active));
    NConfigMethods::SaveConfig(kKindFirstConnect);
    const int type = getScanIntValueWithType(kDeviceType);
    const bool scanToFolder = (type >= 14 && type <= 19) || (type >= 30 && type <= 39) || type >= 40;
    const long index = scanToFolder ? 2 : 3;
    m_iPickPane = static_cast<int32_t>(index);
    NConfigMethods::SetPickPaneMode(1, index);
    NConfigMethods::ResetResolutions(active);
  }
  if (openedHere) NConfigMethods::CloseConfig();
}

// ----- the per-device readers ---------------------------------------------------------------------

uint32_t KRUIController::getScanNumberFromDevices(const std::vector<KRDevCtl*>* list, int index) {
  KR_PROPVALUE value;
  return readProperty(deviceAt(list, index), kKRPropConsumeCount1, &value) ? kr::getLE32(value.data) : 0;
}

int KRUIController::getScannerTypeFromDevices(const std::vector<KRDevCtl*>* list, int index) const {
  if (!list) return getCurrentDeviceType();
  const KRDevCtl* ctl = deviceAt(list, index);
  return ctl ? ctl->GetDeviceType() : -1;
}

uint16_t KRUIController::getUSBTypeFromDevices(const std::vector<KRDevCtl*>* list, int index) {
  KR_PROPVALUE value;
  return readProperty(deviceAt(list, index), kKRPropUSBReleaseNumber, &value) ? kr::getLE16(value.data) : 0;
}

int KRUIController::getPowerTypeFromDevices(const std::vector<KRDevCtl*>* list, int index) {
  KRDevCtl* ctl = deviceAt(list, index);
  if (!ctl) return -1;
  const int type = ctl->GetDeviceType();
  if (type == kKRHardwareTypeEdition || (type >= 20 && type <= 23)) {
    KR_PROPVALUE value;
    return readProperty(ctl, kKRPropUSBPower, &value) ? value.data[0] : -1;
  }
  return type == kMobileHardwareType ? 1 : 0;
}

QString KRUIController::createVendorNameFromDevices(const std::vector<KRDevCtl*>* list, int index) {
  return deviceAt(list, index) ? QString::fromLatin1(kVendorName) : QString();
}

QString KRUIController::createFirmwareVerFromDevices(const std::vector<KRDevCtl*>* list, int index) {
  KR_PROPVALUE value;
  if (!readProperty(deviceAt(list, index), kKRPropFirmwareRevision, &value)) return QString();
  // Five bytes of Mac Roman text, not necessarily terminated.
  const char* text = reinterpret_cast<const char*>(value.data);
  std::string utf8;
  if (!kr::log::fromMacRoman(std::string(text, strnlen(text, 5)), utf8)) return QString();
  return QString::fromStdString(utf8);
}
