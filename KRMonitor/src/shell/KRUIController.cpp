// The user-interface hub: its lifecycle, the value and flag queries, the
// device types and names, the window type and the forwards to the scan
// controller. The status methods and openers are in KRUIControllerWindows.cpp,
// the creation hooks of the windows later parts build in KRUIControllerSeams.cpp.
#include "KRUIController.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>

#include "KRAboutWndController.h"
#include "KRAlertWindowController.h"
#include "KRAppGlobals.h"
#include "KRCheckScanMessageController.h"
#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRConsoleLog.h"
#include "KRCropMessageWndController.h"
#include "KRDevChangeMessageController.h"
#include "KRDevCtl.h"
#include "KRErrorMessageWndControllerForMavlorin.h"
#include "KRExtAppDiscovery.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRLogHelpers.h"
#include "KRMainConfig.h"
#include "KRMVBundleController.h"
#include "KRMainWindow.h"
#include "KRNotificationCenter.h"
#include "KRScanControllerIface.h"
#include "KRSearchablePDFWndController.h"
#include "NConfigMethods.h"

namespace {

// Key of the stored last connected device type. The reader and both writers below share it, and a
// read of -1 counts as "nothing stored yet".
constexpr int kKindLastConnectedDevices = 78;
// The base is a threshold, not an offset: a pair is built with + 100, so 14 + 40 gives 154, 22 +
// 40 gives 162 and 30 + 40 gives 170.
constexpr int kCombinedTypeBase = 150;  // combined device types start here (first + second + 100)

void logLine(const char* function, int line, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

// 170 is here because it is the pair 30 + 40, whose first device is the mobile model.
bool isMobileModelType(int type) { return (type >= 30 && type <= 39) || type == 170; }

// The error_code overload keeps a failed look-up, such as a folder that may not be read, from
// throwing; it counts as "no file".
bool fileExists(const std::filesystem::path& path) {
  if (path.empty()) return false;
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

}  // namespace

KRUIController::KRUIController() {
  m_bNeedOpenMultiFeedWindow = true;
  // The pointer stays null until construct() has its windows, so KRTheUIController() gives null in
  // between.
  g_pUIController = nullptr;
}

// Windows first (they may still call back into the hub while closing), then
// the process's pointer to the hub.
KRUIController::~KRUIController() {
  // The refresh threads work on the hub's own members, so they are joined before anything below is
  // torn down.
  stopDeviceInfoRefresh();
  releasePickPane();
  releaseCropTool();
  timerScanStopTimer();
  // updateDockMenu() tests this function before calling it; emptied here, a late menu refresh does
  // nothing instead of reaching into its owner.
  m_dockMenuRefresh = nullptr;
  // The observer's lambda holds `this`, so it must be gone before the hub is.
  unRegisterNotification();
  delete m_pCheckScanMessageController;  // the bridges end their helpers
  delete m_pDevChangeMessageController;
  m_pErrMsgWnd.reset();
  m_pSearchablePDFWnd.reset();
  m_pContinueScanMsgWnd.reset();
  m_pAboutWindow.reset();
  m_pAlertWnd.reset();
  m_pCropMsgWnd.reset();
  if (m_pTransWindow) m_pTransWindow->close();
  m_pTransWindow.reset();
  // The application's standard icon comes back with the hub's end.
  m_trayIcon.reset();
  // The cast is null without an application object or with one that has no widgets, and the icon
  // is then left alone.
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::setWindowIcon(QIcon());
  // A hub whose construct() stopped at a missing window never published itself, so it must not
  // clear a pointer that is not its own.
  if (g_pUIController == this) g_pUIController = nullptr;
}

// The cast gives null both for a null pointer and for an object that is only the base, so callers
// need a single null test.
KRUIController* KRTheUIController() { return dynamic_cast<KRUIController*>(g_pUIController); }

// ----- lifecycle -------------------------------------------------------------------------

void KRUIController::construct() {
  RegistHelpBook();
  m_arrDocumentFiles = QVariantList();
  // The helper bridges have no failure of their own that stops start-up.
  createHelperBridges();

  // The else-if chain stops at the first hook that answers false: later windows are not created
  // and one line is logged. The hooks are virtual, which is why they run here and not in the
  // constructor, where a derived class's versions would not be called yet.
  bool allWindows = false;
  if (!createContinueScanWindow())
    logLine(__func__, __LINE__, "init continue scan window error");
  else if (!createCropMessageWindow())
    logLine(__func__, __LINE__, "init crop message window error");
  else if (!createAboutWindow())
    logLine(__func__, __LINE__, "init about window error");
  else if (!createAlertWindow())
    logLine(__func__, __LINE__, "init alert window error");
  else
    allWindows = true;

  // When a window is missing, the hub stays unpublished and neither the quick-launch mode nor the
  // application list is loaded, but the default last connected device is still recorded at the
  // end.
  if (allWindows) {
    g_pUIController = this;
    // GetPickPaneMode writes through unsigned char and long pointers, which do not match the
    // members' types, hence the locals. They start with the members' values, so whatever the call
    // leaves unwritten stays as it was.
    unsigned char pickPane = m_bPickPane;
    long index = m_iPickPane;
    NConfigMethods::GetPickPaneMode(&pickPane, &index);
    m_bPickPane = pickPane;
    m_iPickPane = static_cast<int32_t>(index);
    AddExtAppList();
  }
  // The transparent helper window belongs to the 10.8 system only; the
  // system version here is always the newest (GetMacOSVersion), so none is made.
  setLastConnectDeviceTypeWhenDeviceChange();
}

bool KRUIController::createCropMessageWindow() {
  m_pCropMsgWnd = std::make_unique<KRCropMessageWndController>(this);
  return m_pCropMsgWnd != nullptr;
}

bool KRUIController::createAlertWindow() {
  m_pAlertWnd = std::make_unique<KRAlertWindowController>();
  return m_pAlertWnd != nullptr;
}

void KRUIController::registerNotification() {
  // A non-zero token means an observer is registered; a second one would handle each preview twice
  // and the first token would be lost.
  if (m_previewObserver) return;
  m_previewObserver = KRNotificationCenter::defaultCenter().addObserver(
      QStringLiteral("ScanPreview"), nullptr, [this](const KRNotification& n) {
        if (n.userInfo) getPreviewImages(*n.userInfo);
      });
}

void KRUIController::unRegisterNotification() {
  if (!m_previewObserver) return;
  KRNotificationCenter::defaultCenter().removeObserver(m_previewObserver);
  // Back to 0, so that a later registerNotification() registers again and a second removal does
  // nothing.
  m_previewObserver = 0;
}

void KRUIController::getPreviewImages(const QVariantMap& preview) {
  (void)preview.value(QStringLiteral("ScanPreviewHandle"));
  (void)preview.value(QStringLiteral("ScanPreviewHandleSize"));
}

// ----- value and flag queries ---------------------------------------------------------------

int KRUIController::getScanIntValueWithType(int type) const {
  // The global is read once into a local, so the null test and the use see the same pointer.
  const KRScanControllerIface* sc = g_pScanController;
  // The device list is built only for the types that read it: the window
  // type is polled from the device threads.
  const auto listType = [this] {
    const std::vector<KRDevCtl*> list = createCurrentDeviceList();
    return getDeviceTypeForDeviceList(&list);
  };
  switch (type) {
    case kDeviceType: return listType();
    case kCurrentDeviceType: return getCurrentDeviceType();
    // With types 14 and 40 connected the list type is 154, which splits into 14 here and 40 for
    // the second type. A single 22 gives 22 and -1.
    case kFirstDeviceType: return getDevice1TypeForDeviceType(listType());
    case kSecondDeviceType: return getDevice2TypeForDeviceType(listType());
    case kDeviceCount: return static_cast<int>(createCurrentDeviceList().size());
    case kLastConnectedDeviceType: return getLastConnectDeviceType();
    case kScanFinishFlag: return sc ? sc->m_iScanFinishFlag.load() : 0;
    case kPageCount: return sc ? static_cast<int>(sc->m_u32PageCnt) : 0;
    case kPDFSimilarSize: return sc ? static_cast<int>(sc->m_ulPDFSimilarSize.load()) : 0;
    case kScannedPaperCount: return sc ? static_cast<int>(sc->scannedPaperCount()) : 0;
    case kScanCount: return getScanCount();
    case kWindowType: return m_iWindowType.load();
    case kDockIconType: return getDockIconType();
    default: return -1;
  }
}

bool KRUIController::getBoolValueWithType(int type) const {
  const KRScanControllerIface* sc = g_pScanController;
  switch (type) {
    case 0: return sc && sc->m_IsDeviceConnected.load();
    case 1: return sc && sc->m_bLongPageSizeScan;
    // This flag is the hub's own, so it is answered without a scan controller too.
    case 2: return m_bIsScanning;
    default: return false;
  }
}

// The pointers still belong to the scan controller; the caller gets just the list. Index 0 is the
// first connected device, which is slot 2's when slot 1 has none.
std::vector<KRDevCtl*> KRUIController::createCurrentDeviceList() const {
  std::vector<KRDevCtl*> list;
  const KRScanControllerIface* sc = g_pScanController;
  if (!sc) return list;
  for (KRDevCtl* ctl : {sc->m_DeviceCtl, sc->m_DeviceCtl2})
    if (ctl && ctl->GetDeviceConnectStatus()) list.push_back(ctl);
  return list;
}

// Entries are used without a null test, which createCurrentDeviceList() guarantees for its lists.
// An empty list opens the main configuration, so this call is not always a plain memory read.
int KRUIController::getDeviceTypeForDeviceList(const std::vector<KRDevCtl*>* list) const {
  if (!list) return getCurrentDeviceType();
  switch (list->size()) {
    case 0: return getLastConnectDeviceType();
    case 1: return (*list)[0]->GetDeviceType();
    case 2: return getMultiDeviceTypeWithDevice1((*list)[0]->GetDeviceType(), (*list)[1]->GetDeviceType());
    default: return getCurrentDeviceType();
  }
}

int KRUIController::getLastConnectDeviceType() const {
  KRMainConfig config;
  // Without a scan controller the active type is 0, and the configuration is opened for that.
  if (config.openConfig(getCurrentDeviceType()) != 0) {
    logLine(__func__, __LINE__, "[pMainConfig openConfig:[self getScanIntValueWithType:kCurrentDeviceType]] != KR_OK");
    return -1;
  }
  const int stored = config.readIntValueForKey(kKindLastConnectedDevices);
  config.closeConfig();
  // The fallback keeps the "nothing stored" -1 from reaching callers as a device type; the -1 they
  // can get from here means that the configuration did not open.
  return stored == -1 ? getCurrentDeviceType() : stored;
}

void KRUIController::setLastConnectDeviceTypeWhenDeviceChange() {
  KRMainConfig config;
  // Opened for the default type, while the reader above and the overload below open for the active
  // type.
  if (config.openConfig(DEFAULT_DEVICE_TYPE) != 0) {
    logLine(__func__, __LINE__, "[pMainConfig openConfig:DEFAULT_DEVICE_TYPE] != KR_OK");
    return;
  }
  // A stored type is never overwritten here, so the default is written just while no device has
  // been recorded.
  if (config.readIntValueForKey(kKindLastConnectedDevices) == -1)
    config.saveConfigValue(DEFAULT_DEVICE_TYPE, kKindLastConnectedDevices);
  config.closeConfig();
}

void KRUIController::setLastConnectDeviceTypeWhenDeviceChange(int type, bool isConnect) {
  // Worked out before the configuration is opened, because with no device left this call opens and
  // closes the same configuration itself. `type` is ignored on a disconnect: when 40 leaves the
  // pair 22 and 40, the remaining list gives 22 and that is stored.
  const int value = isConnect ? type : getScanIntValueWithType(kDeviceType);
  KRMainConfig config;
  if (config.openConfig(getCurrentDeviceType()) != 0) {
    logLine(__func__, __LINE__, "[pMainConfig openConfig:[self getScanIntValueWithType:kCurrentDeviceType]] != KR_OK");
    return;
  }
  config.saveConfigValue(value, kKindLastConnectedDevices);
  config.closeConfig();
}

// Undoes getMultiDeviceTypeWithDevice1 for the three known pairs, for example 162 - 100 - 40 = 22.
// Any other number, single or combined, comes back unchanged.
int KRUIController::getDevice1TypeForDeviceType(int deviceType) {
  switch (deviceType) {
    case 154: return 14;
    case 162: return 22;
    case 170: return 30;
    default: return deviceType;
  }
}

int KRUIController::getDevice2TypeForDeviceType(int deviceType) {
  // -1 says that there is no second device; createDeviceName has no name for it, which
  // creatDeviceNameByNameFormat relies on to fail.
  return deviceType == 154 || deviceType == 162 || deviceType == 170 ? 40 : -1;
}

// The sum is the same in either order, so it does not tell which slot holds which device. A new
// pair also needs its case in both split methods above.
int KRUIController::getMultiDeviceTypeWithDevice1(int device1, int device2) { return device1 + device2 + 100; }

// Several types share a name, so a name cannot be turned back into a type. The default is a null
// string, not just an empty one, because callers test isNull().
QString KRUIController::createDeviceName(int hardwareType) {
  switch (hardwareType) {
    case 0:
    case 1:
    case 2: return QStringLiteral("HodanrevixM");
    case 10:
    case 12: return QStringLiteral("RellM");
    case 11:
    case 13: return QStringLiteral("VundM");
    case 14: return QStringLiteral("DweftM");
    case 16: return QStringLiteral("Yumbo");
    case 20: return QStringLiteral("Tavo");
    case 21: return QStringLiteral("TavoM");
    case 22: return QStringLiteral("Norla");
    case 23: return QStringLiteral("Norlai");
    case 30: return QStringLiteral("Kiber");
    case 40: return QStringLiteral("Lenk");
    default: return QString();
  }
}

QString KRUIController::creatDeviceNameByNameFormat(int type) {
  QString name;
  if (type < kCombinedTypeBase) {
    // Types 0 to 149 pass the mask unchanged; the failure value -1 becomes 255, which has no name,
    // and so ends in the log line below.
    name = createDeviceName(type & 0xFF);
  } else {
    const std::optional<QString> format = KRLocalizedStringIfPresent(QStringLiteral("MultiDeviceNameFormat"));
    const QString first = createDeviceName(getDevice1TypeForDeviceType(type));
    const QString second = createDeviceName(getDevice2TypeForDeviceType(type));
    // Type 154 fills the template with "DweftM" and "Lenk", in that order. A combined number
    // without a split, such as 155, finds no name for either half, so the result stays null.
    if (format && !format->isEmpty() && !first.isNull() && !second.isNull())
      name = QString::fromStdString(kr::log::fillTemplate(format->toStdString(), {first.toStdString(), second.toStdString()}));
  }
  if (name.isNull()) logLine(__func__, __LINE__, "getDeviceName device name failed");
  return name;
}

bool KRUIController::isCurrentDeviceConnecting(int hardwareType) const {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc) return false;
  const auto holds = [hardwareType](const KRDevCtl* ctl) {
    return ctl && ctl->GetDeviceConnectStatus() && ctl->GetDeviceType() == hardwareType;
  };
  // The occupy state holds back slot 1 alone. Each slot is compared with its own controller's
  // type, so asking for a pair's number does not match two single devices.
  return (holds(sc->m_DeviceCtl) && !sc->isMobileOccupy()) || holds(sc->m_DeviceCtl2);
}

int KRUIController::setActiveDevice(int slot) {
  KRScanControllerIface* sc = g_pScanController;
  if (!sc || (slot != 0 && slot != 1)) return 0;
  // The scan controller is told the device's type, not the slot. An empty slot changes nothing,
  // and the result is 0 in that case as well.
  if (KRDevCtl* ctl = slot == 0 ? sc->m_DeviceCtl : sc->m_DeviceCtl2) sc->changeActiveDevice(ctl->GetDeviceType());
  return 0;
}

int KRUIController::getScanCount() const {
  const KRScanControllerIface* sc = g_pScanController;
  if (!sc) return 0;
  int count = 0;
  for (const KR_SHEET_IMG* sheet : sc->m_arrSheetImage.snapshot()) {
    // Two sheets with both faces on disk and one multi-feed sheet count as 4. The files are looked
    // up at every call, so a page deleted meanwhile drops out of the count.
    if (!sheet || sheet->siDFCKStatus == kKRSheetDoubleFeed) continue;
    if (fileExists(sheet->urlPageFront)) ++count;
    if (fileExists(sheet->urlPageBack)) ++count;
  }
  return count;
}

int KRUIController::getDockIconType() const {
  KRScanControllerIface* sc = g_pScanController;
  // The network test comes first, so 7 wins even while the scanner is occupied.
  if (sc && sc->m_DeviceCtl && sc->m_DeviceCtl->GetDevCtlConnectStatus() == kDevConnectedStatusWIFI) return 7;
  if (sc && sc->isMobileOccupy()) return 0;
  int sum = 0;
  // This list is a stored copy, not the live controllers: after a device change,
  // createDeviceInfoListWhenDeviceChange() must have refilled it for the sum to be right.
  for (const QVariantMap& entry : m_arrDeviceInfoList) {
    const int type = entry.value(QStringLiteral("Hardware Type")).toInt();
    const int power = entry.value(QStringLiteral("Power Type")).toInt();
    // Type 22 with power type 1 adds 3 and type 40 with power type 0 adds 1, which makes icon type
    // 4. A missing key reads as 0, so an entry without "Power Type" adds 1.
    sum += !isMobileModelType(type) && power != 0 ? 3 : 1;
  }
  return sum;
}

// ----- windows -------------------------------------------------------------------------------

KRMonitorWndController* KRUIController::getWindowController(int windowType) const {
  // The pointers stay owned by the hub and are null until the window is made. The error dialog is
  // replaced for a new error, so fetch the pointer again instead of keeping it.
  switch (windowType) {
    case kKRWindowTypeErrorWindow:
    case kKRWindowTypeCautionWindow: return m_pErrMsgWnd.get();
    case kKRWindowTypeCropMessage: return m_pCropMsgWnd.get();
    case kKRWindowTypeAbout: return m_pAboutWindow.get();
    case kKRWindowTypeOCRProgress:
    case kKRWindowTypeOCRAlert: return m_pSearchablePDFWnd.get();
    case kKRWindowTypeAlertWindow: return m_pAlertWnd.get();
    case kKRWindowTypeScanWindow:
    case kKRWindowTypeContinueScan: return m_pContinueScanMsgWnd.get();
    default: return nullptr;
  }
}

void KRUIController::setKorrivanWindow(int windowType, bool enable) {
  KRMonitorWndController* controller = getWindowController(windowType);
  if (!controller || !controller->isWindowOpenning()) return;
  controller->setEnable(enable);
  if (QWidget* window = controller->window()) {
    // Visibility must be read before the flag changes, since afterwards the window is hidden
    // either way.
    const bool visible = window->isVisible();
    window->setWindowFlag(Qt::WindowCloseButtonHint, enable);
    // Changing a top-level window's flags hides it: show it again as it was.
    if (visible) window->show();
  }
}

void KRUIController::setWindowTypeWhenWindowClose() { KRUIControllerBase::setWindowTypeWhenWindowOpen(kKRWindowTypeNone); }

void KRUIController::openManipulateWindow() {
  uint32_t idle = EStatusIdle;
  // Test and change are one atomic step, so a status set by another thread in between, such as
  // scanning, is not overwritten. When the status is not idle the exchange fails quietly, and only
  // the local `idle` changes.
  m_MonitorStatus.compare_exchange_strong(idle, EStatusManipulateWindow);
}

void KRUIController::openPCWifiWindow() {
  uint32_t idle = EStatusIdle;
  m_MonitorStatus.compare_exchange_strong(idle, EStatusPCWifiWindow);
}

// ----- accessors and forwards ------------------------------------------------------------------

int KRUIController::getCurrentDeviceType() const {
  const KRScanControllerIface* sc = g_pScanController;
  // 0 is also a hardware type with a name, so callers cannot tell "no scan controller" from that
  // type by the result.
  return sc ? sc->hardwareType() : 0;
}

bool KRUIController::isKiberA3Half() const {
  const KRScanControllerIface* sc = g_pScanController;
  if (!sc || !isMobileModelType(sc->hardwareType())) return false;
  // Loaded once, so that both comparisons see the same value even if the flag changes meanwhile.
  const int32_t flag = sc->m_iScanFinishFlag.load();
  return flag == 1 || flag == 2;
}

void KRUIController::addDeviceByController() {
  KRScanControllerIface* sc = g_pScanController;
  if (sc && sc->checkCanDeviceAdd())
    KRNotificationCenter::defaultCenter().postNotificationName(QStringLiteral("AddDeviceByController"), nullptr);
}

void KRUIController::enqueueAddDeviceByController() {
  KRNotification notification;
  notification.name = QStringLiteral("AddDeviceByController");
  // Unlike addDeviceByController(), this does not ask checkCanDeviceAdd() before the notification
  // goes out.
  KRNotificationQueue::defaultQueue().enqueueNotification(
      notification, KRPostASAP, KRNotificationCoalescingOnName | KRNotificationCoalescingOnSender);
}

void KRUIController::setMavlorinSettingsWndEnabled(bool enabled) {
  if (m_mavlorinBundle) m_mavlorinBundle->setSettingsWndEnabled(enabled);
}

KRSheetImageList* KRUIController::getSheetImageArray() const {
  KRScanControllerIface* sc = g_pScanController;
  // Points into the scan controller, so it must not be kept beyond that object's life.
  return sc ? &sc->m_arrSheetImage : nullptr;
}

void KRUIController::setScanControllerContinueScanWindow(int value) {
  if (KRScanControllerIface* sc = g_pScanController) sc->m_iContinueScanWndOpenning = value;
}

void KRUIController::setIsNeedDoDeviceChangeByManyScanner(bool need) {
  if (KRScanControllerIface* sc = g_pScanController) sc->m_bIsNeedDoDeviceChangeByManyScanner = need;
}

int KRUIController::notificationTypeForOCR() const {
  const KRScanControllerIface* sc = g_pScanController;
  return sc ? sc->m_iNotificationForOCR.load() : 0;
}

int KRUIController::getFaceOrBackOccurError() const {
  const KRScanControllerIface* sc = g_pScanController;
  return sc ? sc->m_iFaceOrBackErr.load() : 0;
}

int KRUIController::getBIsMultiDevError() const {
  const KRScanControllerIface* sc = g_pScanController;
  return sc ? sc->m_bIsMultiDevError : 0;
}

bool KRUIController::isMobileOccupy() const {
  KRScanControllerIface* sc = g_pScanController;
  return sc && sc->isMobileOccupy();
}

bool KRUIController::isWIFIOccupy() const {
  KRScanControllerIface* sc = g_pScanController;
  return sc && sc->isWIFIOccupy();
}

bool KRUIController::isTimerScan() const {
  const KRScanControllerIface* sc = g_pScanController;
  return sc && sc->isTimerScan();
}

void KRUIController::setTimerScanStopFlag(int flag) {
  if (KRScanControllerIface* sc = g_pScanController) sc->m_iTimerScanStopFlag = flag;
}

void KRUIController::getDetectDocTypeInfoValue() {
  KRSheetImageList* sheets = getSheetImageArray();
  if (!sheets) {
    kr::log::consoleWrite("m_arrSheetImage is null\n");
    return;
  }
  // The first sheet with a page file gives its detected kind; the record
  // keeps one kind for both faces.
  for (const KR_SHEET_IMG* sheet : sheets->snapshot()) {
    // Only the recorded paths are tested, not whether the files exist, and multi-feed sheets are
    // not skipped, so this can pick a sheet that getScanCount() leaves out.
    if (!sheet || (sheet->urlPageFront.empty() && sheet->urlPageBack.empty())) continue;
    // When no sheet qualifies this line is not reached, and the field keeps its earlier value.
    m_iDetectDocTypeInfo = static_cast<int32_t>(sheet->ullDocumentKind);
    return;
  }
}
