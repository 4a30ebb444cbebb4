// The scan controller's life: first-stage set-up (constructor), second stage
// (construct), the shutdown release (releaseScanObserver), the teardown
// (destructor), the three global locks and the plain accessors.
#include "KRScanController.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdio>
#include <functional>
#include <utility>

#include "KRAppGlobals.h"
#include "KRCommonOCRState.h"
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
#include "KRExtAppConfigController.h"
#include "KRIOServiceClient.h"
#include "KRLog.h"
#include "KRNotificationCenter.h"
#include "KROCRProcess.h"
#include "KRScanControllerCSV.h"
#include "KRUSBDriver.h"
#include "KRWifiSearchDestination.h"
#include "KrSvcImgFrmwk.h"
#include "NConfigMethods.h"

std::mutex* g_Lock = nullptr;
std::mutex* g_imgArrayLock = nullptr;
std::mutex* g_OCRResultLock = nullptr;

namespace {

// The arrival client's link to the main loop: its reports come from the
// backends' threads and are handled on the application's thread. Without an
// application (or after it is gone) a report is dropped: nothing could run it.
KRIOServiceHooks mainLoopHooks() {
  KRIOServiceHooks hooks;
  hooks.postToMain = [](std::function<void()> task) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !task) return;
    QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
  };
  hooks.postNotification = [](const char* name) {
    if (name) KRNotificationCenter::defaultCenter().postNotificationName(QString::fromUtf8(name), nullptr);
  };
  return hooks;
}

// Frees an image and its description handle the image framework handed out.
void disposeImage(KRIMG*& image, ImageDescription**& description, bool unlock) {
  if (image) KrSvcDisposeKRIMG(image);
  image = nullptr;
  if (description) {
    if (unlock) KrSvcHUnlock(description);
    KrSvcDisposeHandle(description);
  }
  description = nullptr;
}

void disposeFace(KR_FACE_COMPRESS& face) { disposeImage(face.theKRIMG, face.hDesc, true); }

}  // namespace

// ---------------------------------------------------------------------------
// init. There is no base initialisation that could fail: the object is
// complete once the constructor returns, and nothing below throws.
KRScanController::KRScanController(KRUIControllerBase* hub) : m_pUIController(hub) {
  // No controller in any slot and no registration until construct().
  g_pobjActiveDeviceCtl = nullptr;
  g_pScanController = nullptr;
  g_pScanControllerDevice = nullptr;
  m_IsDeviceConnected.store(false);
  m_bCurrentUser.store(true);

  m_usbDriver = new KRUSBDriver();
  m_usbDriver2 = new KRUSBDriver();
  m_ioServiceClient = std::make_unique<KRIOServiceClient>(&KRDeviceConnectCallback, mainLoopHooks());

  setHardwareType(DEFAULT_DEVICE_TYPE);

  // Each face record holds no image; only the front one is the front.
  m_faceCompress = {};
  m_faceCompress.bFront = true;
  m_backCompress = {};
  m_backCompress.bFront = false;

  m_bFinishSearchablePDF = true;

  KRScanControllerInitCSVString(this);
  m_pPCWifiDevFinder = std::make_unique<KrSvcPCWIFIDeviceFinder>();
  KRApplyWifiSearchDestination(m_pPCWifiDevFinder.get());
  m_connectDevicelock = std::make_unique<std::mutex>();
  m_stMavlorinScannerInfo = {};
  // An empty holder: it answers 4097 until the job engine opens a settings file.
  m_ctrlExtAppConfig = std::make_unique<KRExtAppConfigController>();

  g_StructOCRParam = {};
}

// ---------------------------------------------------------------------------
// construct. The three locks are made before the arrival client reports the
// scanners attached now (its Initialize runs the attach, which takes g_Lock)
// and before any thread starts. A second call after a successful one does
// nothing and returns 0; after a failed one it tries again.
int KRScanController::construct() {
  if (m_bIsUSBInit) return 0;

  unsigned char deviceType = 0;
  if (const int st = NConfigMethods::GetDeviceType(&deviceType); st != 0) {
    // The status is a 32-bit code: written unsigned (0xC0000001 as 3221225473).
    char text[96];
    std::snprintf(text, sizeof text, "Get Device Type error(error code=%ld)",
                  static_cast<long>(static_cast<uint32_t>(st)));
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st), text);
    return st;
  }
  setHardwareType(deviceType);

  // The timer service belongs to this (the main) thread before any framework
  // callback can post to it through g_pScanController.
  runLoopTimers();
  g_pScanController = this;
  g_pScanControllerDevice = this;

  if (!g_Lock) g_Lock = new std::mutex();
  if (!g_imgArrayLock) g_imgArrayLock = new std::mutex();
  if (!g_OCRResultLock) g_OCRResultLock = new std::mutex();

  // The session observers (this login session becoming active or inactive)
  // come with the power thread's source (switchHandler).
  startReachabilityMonitor();

  if (const int st = m_ioServiceClient->Initialize(); st != 0)
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(st), "KRIOServiceClient Initialize error");
  m_bIsUSBInit = true;

  startSystemPowerThread();
  CreateButtonDetectorThread();
  m_ocrProcess = createOCRProcess();
  return 0;
}

// ---------------------------------------------------------------------------
void KRScanController::stopButtonThread() {
  m_bButtonDetectorThreadActive.store(false);
  if (!m_bButtonThreadStarted) return;
  // The button thread never tears the object down itself; a join from it
  // would wait forever.
  if (pthread_equal(pthread_self(), m_threadButtonDetector)) return;
  pthread_join(m_threadButtonDetector, nullptr);
  m_bButtonThreadStarted = false;
  m_threadButtonDetector = pthread_t{};
}

void KRScanController::releaseModelControllers(bool kiberBeforeNorla) {
  auto release = [this](auto*& slot) {
    if (!slot) return;
    KRDevCtl* ctl = slot;
    // A controller whose scanner was closed already (removed, dropped) has
    // nothing to release: ReleaseDevice would only report that.
    if (ctl == m_YumboWifiDevCtl)
      releaseWifiController(ctl, true);
    else if (ctl->GetDeviceConnectStatus())
      ctl->ReleaseDevice();
    if (g_pobjActiveDeviceCtl == ctl) g_pobjActiveDeviceCtl = nullptr;
    // The device slots only point into the model slots: never leave them dangling.
    if (m_DeviceCtl == ctl) m_DeviceCtl = nullptr;
    if (m_DeviceCtl2 == ctl) m_DeviceCtl2 = nullptr;
    delete slot;
    slot = nullptr;
  };
  release(m_HodaDevCtl);
  release(m_RellDevCtl);
  release(m_TavoDevCtl);
  release(m_PaskDevCtl);
  release(m_GorskDevCtl);
  release(m_YumboWifiDevCtl);
  if (kiberBeforeNorla) {
    release(m_KiberDevCtl);
    release(m_NorlaDevCtl);
    release(m_NorlaiDevCtl);
  } else {
    release(m_NorlaDevCtl);
    release(m_NorlaiDevCtl);
    release(m_KiberDevCtl);
  }
  release(m_LenkDevCtl);
}

void KRScanController::releaseScanObserver() {
  // The power thread reads the controllers that go below.
  stopSystemPowerThread();
  stopButtonThread();
  releaseModelControllers(true);
  m_DeviceCtl = nullptr;
  m_DeviceCtl2 = nullptr;
  m_IsDeviceConnected.store(false);
  m_bIsDevicePowerOff.store(true);
  m_uiConnectingDeviceLocationID = 0;
  m_uiConnectingDeviceLocationID2 = 0;
  m_bIsMobileOccupyOfWifi.store(false);
  if (m_pdfContext) PDF_End();
  m_pdfContext = nullptr;
  m_strCSVFile.reset();
}

// ---------------------------------------------------------------------------
// dealloc. Every step tolerates what releaseScanObserver already released.
KRScanController::~KRScanController() {
  // A searchable-PDF thread uses the file lists, the page lock and entries and
  // the OCR client: it ends before any of them goes.
  KRStopSearchablePDFThread(*this, kKRSearchableStopLimitMs);
  m_ArrayFilesURL.clear();
  m_arrBizTempFile.clear();
  stopSystemPowerThread();
  // The button thread uses g_Lock: it has ended before the locks go.
  stopButtonThread();

  // The locks are this controller's once its construct made them.
  if (m_bIsUSBInit) {
    delete g_Lock;
    g_Lock = nullptr;
    delete g_imgArrayLock;
    g_imgArrayLock = nullptr;
  }
  m_connectDevicelock.reset();
  if (m_bIsUSBInit) {
    delete g_OCRResultLock;
    g_OCRResultLock = nullptr;
  }

  releaseModelControllers(false);
  m_DeviceCtl = nullptr;
  m_DeviceCtl2 = nullptr;

  // The arrival client writes into the first transport: it goes first.
  m_ioServiceClient.reset();
  delete m_usbDriver;
  m_usbDriver = nullptr;
  delete m_usbDriver2;
  m_usbDriver2 = nullptr;

  if (m_pdfContext) PDF_End();
  m_pdfContext = nullptr;
  // The finder's receive thread reads g_pScanController: it is joined first.
  m_pPCWifiDevFinder.reset();
  if (g_pScanController == this) g_pScanController = nullptr;
  if (g_pScanControllerDevice == this) g_pScanControllerDevice = nullptr;
  m_bExtAppScan = false;
  m_siExtAppOrder = 0;
  m_sCropReport = 1;

  m_aFileURL.clear();
  m_arrSheetImage.clear();
  releaseThumbNailImg();

  disposeFace(m_backCompress);
  disposeFace(m_faceCompress);
  disposeImage(m_pImgPreviousFace, m_hPreviousFace, false);

  m_strAppBundleID.clear();
  m_strMutableComment.clear();
  m_dicPDFCreator.clear();
  m_arrSheetImgResultFilesPath.clear();
  m_arrLcocationIDError.clear();
  m_arrLcocationIDOtherUsedError.clear();
  // Frees the OCR page entries and the OCR client object.
  releaseOCRProcess();
  m_strCSVFile.reset();
  m_arrAllDifferentSetting.clear();

  doStopAutoConnectWifiScanner();
  stopReachabilityMonitor();
  m_arrSavedFiles.clear();
}

// ---------------------------------------------------------------------------
// Accessors.
void KRScanController::flushScanPapeNumber() {
  if (m_bCombineDFCKFileErr) return;
  if (KRDevCtl* active = g_pobjActiveDeviceCtl)
    m_ulScannedPaperCount.fetch_add(static_cast<int32_t>(active->m_ulSheetCount.load()));
}

void KRScanController::releaseDFCKFaceImages() {
  disposeFace(m_faceCompress);
  disposeFace(m_backCompress);
}

bool KRScanController::isKiberHalfSheetPending() const {
  return m_KiberDevCtl && m_KiberDevCtl->m_lA3HalfSheetIndex.load() >= 0;
}

void KRScanController::occourDFCKErr() {
  m_bScanCanceled.store(true);
  if (KRDevCtl* active = g_pobjActiveDeviceCtl)
    m_ulScannedPaperCount.fetch_add(static_cast<int32_t>(active->m_ulSheetCount.load()));
}

uint32_t KRScanController::getLastScanType() const {
  const uint8_t type = hardwareType();
  if ((type >= 30 && type <= 149) || type == 170) return 2;
  return m_lastScanType != 0 ? m_lastScanType : m_iScanMode;
}

bool KRScanController::isTimerScan() const {
  const uint8_t type = hardwareType();
  return m_bIsTimerScan && type >= 40 && type <= 149;
}

int32_t KRScanController::getScanSettingValueForExtApp(int32_t which) const {
  switch (which) {
    case 9:
      return m_ScanSettingsForExtApp.iScanSide;
    case 10:
      return m_ScanSettingsForExtApp.iResolution;
    case 11:
      return m_ScanSettingsForExtApp.iColorMode;
    case 12:
      return m_ScanSettingsForExtApp.iPageSizeCode;
    default:
      return 0;
  }
}

KRUSBDriver* KRScanController::slotControllerTransport(int slot) {
  KRDevCtl* ctl = slot == 1 ? m_DeviceCtl : slot == 2 ? m_DeviceCtl2 : nullptr;
  return ctl ? ctl->GetUSBDriver() : nullptr;
}

void KRScanController::recomputeDeviceConnected() {
  const bool slot1 = m_DeviceCtl && m_DeviceCtl->GetDeviceConnectStatus() && !isMobileOccupy();
  const bool slot2 = m_DeviceCtl2 && m_DeviceCtl2->GetDeviceConnectStatus();
  m_IsDeviceConnected.store(slot1 || slot2);
}

KRDevValueMap KRScanController::usbDeviceInfo(int32_t hardwareType, bool connected, int32_t occupyStatus) {
  KRDevValueMap info;
  info.setInt(kKRUSBDeviceInfoHardwareType, hardwareType);
  info.setInt(kKRUSBDeviceInfoDeviceConnect, connected ? 1 : 0);
  info.setInt(kKRUSBDeviceInfoOccupyStatus, occupyStatus);
  return info;
}

bool KRScanController::isWifiController(const KRDevCtl* ctl) {
  return ctl && ctl->GetDevCtlConnectStatus() == kDevConnectedStatusWIFI;
}

KRScanController* KRTheScanController() { return dynamic_cast<KRScanController*>(g_pScanController); }
