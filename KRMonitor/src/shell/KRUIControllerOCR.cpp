// The hub's side of the OCR progress window, the OCR engine set-up for the
// partner language and the scan status codes.
#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <new>
#include <optional>

#include "KRCommonLanguage.h"
#include "KRCommonOCR.h"
#include "KRConsoleLog.h"
#include "KRMVBundleController.h"
#include "KROCRProcess.h"
#include "KRPartnerProfiles.h"
#include "KRScanControllerIface.h"
#include "KRSearchablePDFWndController.h"
#include "KRTraceRing.h"
#include "KRUIController.h"
#include "KrFourCC.h"
#include "KrPrefsInteger.h"
#include "KrSvcOCRFrmwk.h"

namespace {

constexpr uint32_t kEngineNotInstalled = 151;

void logLine(const char* function, int line, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

// The OCR language number: "PDFLagOcr" of the partner common settings, else
// the system language (English when the system names none).
int chosenOCRLanguage() {
  QVariantMap common;
  createMavlorinCommonSetting(&common);
  const std::optional<int32_t> chosen =
      kr::prefs::readInteger(common.value(QStringLiteral("PDFLagOcr")), kr::prefs::IntegerMode::LowWordOrText);
  return chosen ? *chosen : GetCurSysLanguage().value_or(1);
}

int clampToInt(qlonglong v) {
  return static_cast<int>(std::clamp<qlonglong>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

int jobPDFPageCount() {
  if (!g_pScanController) return 0;
  return static_cast<int>(std::min<uint32_t>(g_pScanController->m_u32PDFPageCnt, std::numeric_limits<int>::max()));
}

}  // namespace

// ----- the OCR progress window ------------------------------------------------------------

void KRUIController::initOCRWindow() {
  KRSearchablePDFWndController::release(std::move(m_pSearchablePDFWnd));
  m_pSearchablePDFWnd.reset(new (std::nothrow) KRSearchablePDFWndController(this));
  if (!m_pSearchablePDFWnd) {
    logLine(__func__, __LINE__, "init searchablePDF window error");
    return;
  }
  m_pSearchablePDFWnd->initWindow();
}

void KRUIController::setOCRSettingPageMode(int pageMode, int pageCountSplit, int pageSplitCount) {
  if (m_pSearchablePDFWnd) m_pSearchablePDFWnd->setOCRSettingPageMode(pageMode, pageCountSplit, pageSplitCount);
}

void KRUIController::startOCRTimerAction() {
  if (m_pSearchablePDFWnd) m_pSearchablePDFWnd->startAction();
}

void KRUIController::openSearchablePDFWindow() {
  if (!m_pSearchablePDFWnd) return;
  if (g_pScanController) {
    const KRScanningSettingForKRCrop& s = g_pScanController->m_ScanningSettingForKRCrop;
    m_pSearchablePDFWnd->setOCRTitleWithMarkerOCR(s.iIsDoMarkerOCR, s.iIsDoSearchablePDF);
  }
  if (m_pSearchablePDFWnd->openWindowWithPageCount(jobPDFPageCount()) == 0) return;
  logLine(__func__, __LINE__, "open searchable pdf window failed");
  // The job ends through the thread-error path.
  if (g_pScanController) g_pScanController->sendCommondToMonitor(kr::fourCC("ThEr"));
}

void KRUIController::openSearchablePDFWindow(const QVariantList& files, int makePageType) {
  if (m_pSearchablePDFWnd) m_pSearchablePDFWnd->openWindow(files, makePageType);
}

void KRUIController::refreshSearchablePDFWindow(const QVariantMap& ocrProgressInfo) {
  if (!m_pSearchablePDFWnd || !ocrProgressInfo.contains(QStringLiteral("FinishedPage"))) return;
  // The job's PDF page count is the total, whatever "TotalPage" says.
  const int finished = clampToInt(ocrProgressInfo.value(QStringLiteral("FinishedPage")).toLongLong());
  const int clients = clampToInt(ocrProgressInfo.value(QStringLiteral("MaxProcessNumber")).toLongLong());
  m_pSearchablePDFWnd->refreshWindowWithFinishedPageIndex(
      finished, jobPDFPageCount(), clampToInt(ocrProgressInfo.value(QStringLiteral("TotalTime")).toLongLong()),
      clients);
  // The progress shown goes to the trace log as well (found afterwards).
  if (dwTrcOnOffFlg & 0x80000601) {
    char text[96];
    std::snprintf(text, sizeof text, "OCR window page %d of %d clients %d", finished, jobPDFPageCount(), clients);
    WriteLog(0, __func__, 0, 0, text);
  }
  QVariantMap partnerProgress;  // KRPartnerProgressInfo, mode 1
  m_pSearchablePDFWnd->setOCRPagesNumForSend(&partnerProgress);
  if (m_pSearchablePDFWnd->isWindowOpenning() && m_mavlorinBundle) m_mavlorinBundle->refreshInfo(partnerProgress, 1);
}

void KRUIController::closeSearchablePDFWindow() {
  // Taken out of the hub first: the closing hold runs the event loop, and
  // nothing reached through the hub meanwhile may release the window under it.
  std::unique_ptr<KRSearchablePDFWndController> window = std::move(m_pSearchablePDFWnd);
  if (window && window->isWindowOpenning()) window->closeWindow();
  KRSearchablePDFWndController::release(std::move(window));
}

void KRUIController::refreshOCRWindow() {
  if (m_pSearchablePDFWnd) m_pSearchablePDFWnd->refreshOCRWindow();
}

int KRUIController::OCRAlertReturnCode() const {
  return m_pSearchablePDFWnd ? m_pSearchablePDFWnd->OCRAlertReturnCode() : 0;
}

void KRUIController::resetOCRAlertReturnCode() {
  if (m_pSearchablePDFWnd) m_pSearchablePDFWnd->resetOCRAlertReturnCode();
}

void KRUIController::setOCRProcessFinished(bool finished) {
  if (m_pSearchablePDFWnd && m_pSearchablePDFWnd->isWindowOpenning() && m_iWindowType == kKRWindowTypeOCRAlert)
    m_pSearchablePDFWnd->setOCRIsFinished(finished);
}

// ----- the OCR engine -----------------------------------------------------------------------

uint32_t KRUIController::initOCREngin() {
  const int id = OCRLanguageIDForLanguage(chosenOCRLanguage());
  if (id == m_iLastOCRLanguage) return 0;
  KRFreeEngine();
  const int result = initEngine(0, 1, id);
  m_iLastOCRLanguage = result == 0 ? id : 0;
  return static_cast<uint32_t>(result);
}

uint32_t KRUIController::checkOCREngineForLanguage(int language, int32_t engineMask) {
  // Japanese, the two Chinese and Korean read with an analysis engine (bit 1
  // or 4); every other language, negative numbers included, with bit 2.
  const bool analysis = language == 0 || language == 6 || language == 7 || language == 8;
  const bool present = analysis ? (engineMask & 0x1) || (engineMask & 0x4) : (engineMask & 0x2) != 0;
  return present ? 0 : kEngineNotInstalled;
}

uint32_t KRUIController::checkOCREngineExistWithExtAppConfig(KRExtAppConfigIface*) {
  const int32_t mask = g_StructOCRParam.bIsLoadLibrary ? KrSvcGetEngineIDInUse() : 0;
  return checkOCREngineForLanguage(chosenOCRLanguage(), mask);
}

// ----- the scan status codes ----------------------------------------------------------------

void KRUIController::doUpdateScanStatus(uint32_t code) {
  // 1. Once per job, after the chosen application was launched, the manager comes back to the front.
  if (m_bAppLaunched && !m_bAppFrontSet) {
    setFrontProcess();
    m_bAppFrontSet = true;
  }
  // 2. While scanning only the page codes go further; 'udss' and 'ussc' show the page count.
  if (m_bIsScanning) {
    const bool showsPages = code == kr::fourCC("udss") || code == kr::fourCC("ussc");
    if (showsPages && m_mavlorinBundle) {
      const QVariantMap scanningProgress{{QStringLiteral("Scanning page num"), getScanIntValueWithType(kPageCount)}};
      m_mavlorinBundle->refreshInfo(scanningProgress, 0);
    }
    if (code != kr::fourCC("ussc") && code != kr::fourCC("krih")) {
      updateDockIcon();
      return;
    }
  }
  // 3. The chosen viewer is started early, outside quick-launch mode and extension-application jobs.
  const bool extAppScan = g_pScanController && g_pScanController->m_bExtAppScan;
  if (!m_bAppLaunched && !extAppScan && !m_bPickPane) launchAcrobat();
  // 4. The Dock icon shows the new state.
  updateDockIcon();
}

// The quick-launch menu and its viewer launch are built later.
