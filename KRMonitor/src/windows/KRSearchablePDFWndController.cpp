/*
 * Runs the OCR progress window in two modes: one job counted in pages (openWindowWithPageCount,
 * then refreshWindowWithFinishedPageIndex) and a list of files (openWindow, filled by readConfig).
 * A refresh turns the raw page counts into shown counts, stores them with a new time estimate, and
 * the texts and the bar are then drawn from those fields. The Cancel button and the close button
 * only ask whether to stop; the window is closed by closeWindow. The hub's window type tells the
 * refreshes that this question is up. The page mode and title choice have to be set before
 * opening, because opening reads them.
 */
#include "KRSearchablePDFWndController.h"

#include <QEventLoop>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <mutex>
#include <optional>

#include "KRLocalizedString.h"
#include "KRMVBundleController.h"
#include "KRMonitorSend.h"
#include "KRMsgNotify.h"
#include "KRUIController.h"
#include "KrFourCC.h"
#include "KrProcessRegistry.h"
#include "KrStringFormat.h"
#include "KrSvcPDFMaker.h"

namespace {

const QString kNibName = QStringLiteral("SearchablePDFInfoWindow");
// The bar counts 1 / (4 x T) of a page per step, so that a job with no page
// finished shows the sliver of that value (one step); kept inside int.
int barStepsPerPage(int total) {
  // For 10 pages this is 40 steps a page and a range of 400. For 100000 pages the wanted 400000
  // steps would overflow the range, so the room of 21474 is used. A total of 0 still gives 1,
  // which keeps progressValue from dividing by zero.
  const int64_t steps = std::max<int64_t>(4 * int64_t{total}, 1);
  const int64_t room = std::numeric_limits<int>::max() / std::max<int64_t>(total, 1);
  return static_cast<int>(std::max<int64_t>(std::min(steps, room), 1));
}
constexpr int kTextWidth = 380;

QLabel* makeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFixedWidth(kTextWidth);
  label->setTextInteractionFlags(Qt::NoTextInteraction);
  return label;
}

QProgressBar* makeBar(QWidget* parent, const char* name) {
  auto* bar = new QProgressBar(parent);
  bar->setObjectName(QString::fromLatin1(name));
  bar->setTextVisible(false);
  bar->setFixedWidth(kTextWidth);
  // An empty range makes Qt show a busy bar until the real range is set on opening.
  bar->setRange(0, 0);
  return bar;
}

int clampedInt(int64_t v) {
  return static_cast<int>(std::clamp<int64_t>(v, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// A file URL or a path as a path.
QString localPath(const QVariant& v) {
  // A plain path such as /a/b.pdf becomes a URL without a scheme, which is not a local file, so
  // the text itself is returned.
  const QUrl url = v.toUrl();
  if (url.isLocalFile()) return url.toLocalFile();
  return v.toString();
}

// The page count of a PDF file; 0 when it cannot be read.
int pdfPageCount(const QVariant& file) {
  const QString path = localPath(file);
  if (path.isEmpty()) return 0;
  KrSvcPDFSourceRef source = nullptr;
  if (KrSvcPDFOpenDocumentWithURL(path.toStdString(), &source) != 0 || !source) return 0;
  const int pages = KrSvcPDFGetPageCount(source);
  // The count is read before the document is released, and each successful open is paired with
  // this one release.
  KrSvcPDFReleaseDocument(source);
  return std::max(pages, 0);
}

// Negative counts become 0 and counts above 32767 stay at 32767 instead of wrapping round.
int16_t toInt16(int v) { return static_cast<int16_t>(std::clamp(v, 0, static_cast<int>(INT16_MAX))); }

}  // namespace

KRSearchablePDFWndController::KRSearchablePDFWndController(KRUIController* hub)
    : KRMonitorWndController(kNibName), m_pUIController(hub) {
  // One registration serves all instances, because the builder is given the controller it works
  // for and captures none.
  static std::once_flag registered;
  std::call_once(registered, [] { registerNib(); });
}

KRSearchablePDFWndController::~KRSearchablePDFWndController() {
  // The timer's callback holds a bare pointer to this object, so it must not outlive it.
  stopAction();
  // A window released while open gives the settings window back.
  setSettingsWindowEnabled(true);
}

void KRSearchablePDFWndController::registerNib() {
  KRRegisterWindowNib(kNibName, [](KRMonitorWndController* owner) -> QWidget* {
    // The registry passes the base type; a controller of another class gets null here and its open
    // answers -50.
    auto* self = dynamic_cast<KRSearchablePDFWndController*>(owner);
    return self ? self->buildWindow() : nullptr;
  });
}

QWidget* KRSearchablePDFWndController::buildWindow() {
  // CustomizeWindowHint drops the default decorations, so the window has just a title and a close
  // button.
  auto* window = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint);
  window->setObjectName(kNibName);
  window->setWindowTitle(KRLocalizedString(QStringLiteral("QorKrMon")));

  m_txtSearchablePDFTitle =
      makeLabel(window, "m_txtSearchablePDFTitle", KRLocalizedString(QStringLiteral("SearchablePDFWindowTitle")));
  m_txtMarkerOCRTitle =
      makeLabel(window, "m_txtMarkerOCRTitle", KRLocalizedString(QStringLiteral("MarkerOCRWindowTitle")));
  for (QLabel* title : {m_txtSearchablePDFTitle.data(), m_txtMarkerOCRTitle.data()}) {
    QFont font = title->font();
    font.setBold(true);
    title->setFont(font);
  }
  m_txtFileName = makeLabel(window, "m_txtFileName", QString());
  m_txtAllFileInfo =
      makeLabel(window, "m_txtAllFileInfo", KRLocalizedString(QStringLiteral("SearchablePDFAllFilesLabel")));
  m_txtAllFileNum = makeLabel(window, "m_txtAllFileNum", QString());
  m_txtPageInfo = makeLabel(window, "m_txtPageInfo", KRLocalizedString(QStringLiteral("SearchablePDFPagesLabel")));
  m_txtPageNum = makeLabel(window, "m_txtPageNum", QString());
  m_txtOneFileNum = makeLabel(window, "m_txtOneFileNum", QString());
  // The page text's format: the page being processed, then the total.
  m_txtOneFileInfo = makeLabel(window, "m_txtOneFileInfo", QStringLiteral("%d of %d"));
  m_progrebarAllPage = makeBar(window, "m_progrebarAllPage");
  m_progrebarSinglePage = makeBar(window, "m_progrebarSinglePage");
  m_txtRemainTime = makeLabel(window, "m_txtRemainTime", QString());
  m_btnCancel = new QPushButton(KRLocalizedString(QStringLiteral("SheetWindowCancelText")), window);
  m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
  m_btnCancel->setAutoDefault(false);
  // With the window as the context object, the connection ends when the window is deleted.
  QObject::connect(m_btnCancel, &QPushButton::clicked, window, [this] { cancelWindow(); });

  // The multi-file views show only in the multi-file mode.
  for (QWidget* w : std::initializer_list<QWidget*>{m_txtMarkerOCRTitle, m_txtFileName, m_txtAllFileInfo,
                                                     m_txtAllFileNum, m_txtPageInfo, m_txtPageNum, m_txtOneFileNum,
                                                     m_progrebarSinglePage})
    w->hide();

  auto* counts = new QGridLayout;
  counts->addWidget(m_txtAllFileInfo, 0, 0);
  counts->addWidget(m_txtAllFileNum, 0, 1);
  counts->addWidget(m_txtPageInfo, 1, 0);
  counts->addWidget(m_txtPageNum, 1, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_btnCancel);
  auto* top = new QVBoxLayout(window);
  top->addWidget(m_txtSearchablePDFTitle);
  top->addWidget(m_txtMarkerOCRTitle);
  top->addWidget(m_txtFileName);
  top->addLayout(counts);
  top->addWidget(m_txtOneFileInfo);
  top->addWidget(m_progrebarAllPage);
  top->addWidget(m_txtOneFileNum);
  top->addWidget(m_progrebarSinglePage);
  top->addWidget(m_txtRemainTime);
  top->addLayout(buttons);
  // The layout keeps the window at its size hint, so it follows views being shown or hidden and
  // the user cannot resize it.
  top->setSizeConstraint(QLayout::SetFixedSize);

  // The format has to be saved now, because the first progress update replaces the label's text
  // with real numbers.
  m_strFileNumFormat = m_txtOneFileInfo->text();
  return window;
}

// ----- lifecycle ----------------------------------------------------------------------

void KRSearchablePDFWndController::initWindow() {
  m_iFinishPageCount = 0;
  m_iFullPageCount = 0;
  m_bOCRFinished = false;
  m_s32LastRemainTime = 0;
  m_strRemainTimeText.clear();
  m_iOcrPageMode = m_iPageCntSplit = m_iPageSplitCnt = 0;
  m_iAlertReturnCode = 0;
  resetFileCounters();
  m_bIsWindowOpened = false;
}

void KRSearchablePDFWndController::resetFileCounters() {
  m_iDocPageNum = 0;
  // Page and document numbers count from 1; updateFileName subtracts 1 to get the list index.
  m_iCurrentPageNum = 1;
  m_iCurrentDocNum = 1;
  m_iPageStep = 0;
}

void KRSearchablePDFWndController::setSettingsWindowEnabled(bool enabled) {
  if (enabled) {
    // The bundle that was disabled is remembered and the same one is enabled again, even if the
    // hub has another by then. Enabling without an earlier disable does nothing, and a second
    // disable is ignored, so the calls need not be balanced.
    if (m_pDisabledBundle) m_pDisabledBundle->setSettingsWndEnabled(true);
    m_pDisabledBundle = nullptr;
    return;
  }
  if (m_pDisabledBundle || !m_pUIController) return;
  m_pDisabledBundle = m_pUIController->getMavlorinBundle();
  if (m_pDisabledBundle) m_pDisabledBundle->setSettingsWndEnabled(false);
}

int KRSearchablePDFWndController::windowType() const {
  return m_pUIController ? m_pUIController->getScanIntValueWithType(kWindowType) : 0;
}

void KRSearchablePDFWndController::setWindowType(int type) {
  if (m_pUIController) m_pUIController->setWindowTypeWhenWindowOpen(type);
}

int32_t KRSearchablePDFWndController::openWindowWithPageCount(int pages) {
  // A job without pages opens no window and still counts as success.
  if (pages <= 0) return 0;
  const int32_t status = openWithoutMakeWndFront();
  if (status != 0) {
    MsgAlert("SearchablePDF Window Failed to Open!", "System Error Occured!", status);
    return status;
  }
  m_bOCRFinished = false;
  m_bIsWindowOpened = true;
  // The stored total is in shown units, pages or output files, and so is the finished count it is
  // compared with.
  m_iFullPageCount = shownTotal(pages);
  m_progrebarAllPage->setRange(0, m_iFullPageCount * barStepsPerPage(m_iFullPageCount));
  m_progrebarAllPage->setValue(0);
  // The estimate comes first, since updateRemainTime only displays the text this call leaves
  // behind.
  updateRemainTimeWithFinishedPageIndex(m_iFinishPageCount, m_iFullPageCount, m_iTotalTime, m_iMaxProcessNumber);
  updateProgressInfo();
  updateRemainTime();
  updateTitleText();
  window()->adjustSize();
  repositionWindow(nullptr);
  m_btnCancel->setEnabled(true);
  updateProgressBarValue();
  window()->show();
  setWindowType(kKRWindowTypeOCRProgress);
  // Reached only after the window has opened, so a failed open leaves the settings window usable.
  setSettingsWindowEnabled(false);
  return 0;
}

int32_t KRSearchablePDFWndController::closeWindow() {
  // Only a finished job is held on screen; one stopped early closes at once.
  if (m_bIsWindowOpened && window() && m_iFinishPageCount >= m_iFullPageCount) {
    // The completed state stays on screen for a moment; the event loop keeps
    // running, and the finished job has nothing left to stop.
    if (m_btnCancel) m_btnCancel->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{m_progrebarAllPage, m_txtOneFileInfo, m_txtRemainTime})
      if (w) w->repaint();
    if (m_iCloseHoldMs > 0) {
      // The nested loop still delivers clicks on the close button. This flag makes the stop
      // question return at once, so none appears for a job that is done.
      m_bClosingHold = true;
      QEventLoop hold;
      QTimer::singleShot(m_iCloseHoldMs, &hold, &QEventLoop::quit);
      hold.exec();
      m_bClosingHold = false;
    }
  }
  m_iAlertReturnCode = 0;
  resetFileCounters();
  m_iOcrPageMode = m_iPageCntSplit = m_iPageSplitCnt = 0;
  m_iFinishPageCount = 0;
  m_arrFileName.clear();
  stopAction();
  // Kept before the flag is cleared: the hub's window type is reset only if this window was really
  // open, so a repeated close leaves the hub alone.
  const bool wasOpen = m_bIsWindowOpened;
  m_bIsWindowOpened = false;
  m_fHandledTime = 0;
  // This close comes from the program and is not spontaneous, so the delegate does not consult
  // windowShouldClose, which would refuse it.
  if (window()) window()->close();
  if (wasOpen && m_pUIController) m_pUIController->setWindowTypeWhenWindowClose();
  setSettingsWindowEnabled(true);
  return 0;
}

// ----- page counts and the estimate ------------------------------------------------------

void KRSearchablePDFWndController::setOCRSettingPageMode(int pageMode, int pageCountSplit, int pageSplitCount) {
  // closeWindow sets all three back to 0, so they have to be given again for each job.
  m_iOcrPageMode = pageMode;
  m_iPageCntSplit = pageCountSplit;
  m_iPageSplitCnt = pageSplitCount;
}

void KRSearchablePDFWndController::setOCRTitleWithMarkerOCR(int isDoMarkerOCR, int isDoSearchablePDF) {
  m_iIsDoMarkerOCR = isDoMarkerOCR;
  m_iIsDoSearchablePDF = isDoSearchablePDF;
}

int KRSearchablePDFWndController::shownTotal(int pages) const {
  // Only mode 1 changes the unit from pages to output files. With 3 pages to a file, 10 pages give
  // 10 / 3 = 3 and a remainder, so 4 files.
  if (m_iOcrPageMode != 1) return pages;
  if (!m_iPageCntSplit) return 1;  // the whole job is one file
  if (m_iPageSplitCnt <= 1) return pages;
  return pages / m_iPageSplitCnt + (pages % m_iPageSplitCnt ? 1 : 0);
}

int KRSearchablePDFWndController::shownFinished(int finished) const {
  // Rounds up like shownTotal so that both reach the same end: with 3 pages to a file, 7 finished
  // pages show as 3, and 10 of 10 show as 4 of 4.
  if (m_iOcrPageMode != 1) return finished;
  if (!m_iPageCntSplit) return 1;
  if (m_iPageSplitCnt <= 1) return finished;
  return finished / m_iPageSplitCnt + (finished % m_iPageSplitCnt ? 1 : 0);
}

void KRSearchablePDFWndController::refreshWindowWithFinishedPageIndex(int finished, int totalPages, int totalTime,
                                                                      int maxProcessNumber) {
  // The counts and the estimate are stored even while the question is up or the window is closed.
  // Only the drawing is skipped, so the next refresh after the question shows the current state.
  m_iFinishPageCount = shownFinished(finished);
  m_iFullPageCount = shownTotal(totalPages);
  m_iTotalTime = totalTime;
  m_iMaxProcessNumber = maxProcessNumber;
  updateRemainTimeWithFinishedPageIndex(m_iFinishPageCount, m_iFullPageCount, totalTime, maxProcessNumber);
  if (windowType() == kKRWindowTypeOCRAlert || !m_bIsWindowOpened) return;
  updateProgressBarValue();
  updateProgressInfo();
  updateRemainTime();
}

void KRSearchablePDFWndController::updateRemainTimeWithFinishedPageIndex(int finished, int totalPages,
                                                                         int totalTime, int maxProcessNumber) {
  const KRRemainTimeEstimate estimate =
      KRSearchablePDFEstimateRemainTime(finished, totalPages, totalTime, maxProcessNumber);
  const bool holds = KRSearchablePDFHoldsRemainText(estimate.seconds, m_s32LastRemainTime, finished);
  // The new value is stored even when the text is held. With 5 pages finished and 20 seconds
  // before, 25 keeps the old text; a following 24 is not above 25 and is shown.
  m_s32LastRemainTime = estimate.seconds;
  if (!holds) m_strRemainTimeText = KRSearchablePDFRemainText(estimate);
}

void KRSearchablePDFWndController::setOCRPagesNumForSend(QVariantMap* info) const {
  if (!info) return;
  // These are the shown counts, so in mode 1 they may be files instead of pages. The time sent is
  // the latest remaining estimate in seconds.
  info->insert(QStringLiteral("Processed page num"), m_iFinishPageCount);
  info->insert(QStringLiteral("Total page count"), m_iFullPageCount);
  info->insert(QStringLiteral("Total time info"), m_s32LastRemainTime);
}

double KRSearchablePDFWndController::calculateRemainTime() const {
  // Below three finished pages -1 stands for no estimate. After that the time per page so far is
  // applied to the rest: 4 of 10 pages in 8 seconds leave 6 x 8 / 4 = 12 seconds.
  if (m_iFinishPageCount < 3) return -1;
  return (m_iFullPageCount - m_iFinishPageCount) * static_cast<double>(m_fHandledTime) / m_iFinishPageCount;
}

// ----- the texts and the bar --------------------------------------------------------------

void KRSearchablePDFWndController::updateProgressInfo() {
  if (!m_txtOneFileInfo) return;
  const int f = m_iFinishPageCount, t = m_iFullPageCount;
  // Names the page in work, not the last one finished: 3 finished of 10 shows 4 and 10. At the end
  // it stays at 10 and 10.
  m_txtOneFileInfo->setText(kr::bundle::formatLocalized(m_strFileNumFormat, {f < t ? f + 1 : f, t}));
}

void KRSearchablePDFWndController::updateProgressBarValue() {
  if (!m_progrebarAllPage) return;
  const int total = std::max(m_iFullPageCount, 0);
  const int steps = barStepsPerPage(total);
  const int maximum = total * steps;
  m_progrebarAllPage->setRange(0, maximum);
  // With 10 pages the range is 400: nothing finished gives 1, three pages give 120. The clamp
  // covers a finished count above the total, and a total of 0, where the maximum is 0.
  const int value = m_iFinishPageCount == 0 ? 1 : clampedInt(int64_t{m_iFinishPageCount} * steps);
  m_progrebarAllPage->setValue(std::clamp(value, 0, maximum));
}

double KRSearchablePDFWndController::progressValue() const {
  // Converts steps back to pages: 120 of 400 steps for 10 pages is 3.0, and the starting sliver is
  // 1 / 40 = 0.025.
  return m_progrebarAllPage
             ? static_cast<double>(m_progrebarAllPage->value()) / barStepsPerPage(std::max(m_iFullPageCount, 0))
             : 0;
}

void KRSearchablePDFWndController::updateRemainTime() {
  if (!m_txtRemainTime) return;
  const int f = m_iFinishPageCount, t = m_iFullPageCount;
  // Zero finished is tested first, so an empty total shows the calculating text and not the final
  // one.
  if (f == 0)
    m_txtRemainTime->setText(KRLocalizedString(QStringLiteral("SearchablePDFDisplayCalculate")));
  else if (f >= t)
    m_txtRemainTime->setText(KRLocalizedString(QStringLiteral("SearchablePDFDisplayOneSecond")));
  else
    m_txtRemainTime->setText(m_strRemainTimeText);
}

void KRSearchablePDFWndController::updateTitleText() {
  if (!m_txtMarkerOCRTitle || !m_txtSearchablePDFTitle) return;
  // The marker title needs exactly 1 and 0; with both jobs, or neither, the searchable PDF title
  // shows. titleText makes the same test and has to agree with it.
  const bool marker = m_iIsDoMarkerOCR == 1 && m_iIsDoSearchablePDF == 0;
  m_txtMarkerOCRTitle->setVisible(marker);
  m_txtSearchablePDFTitle->setVisible(!marker);
}

QLabel* KRSearchablePDFWndController::titleText() const {
  return m_iIsDoMarkerOCR == 1 && m_iIsDoSearchablePDF == 0 ? m_txtMarkerOCRTitle : m_txtSearchablePDFTitle;
}

void KRSearchablePDFWndController::refreshOCRWindow() {
  if (windowType() == kKRWindowTypeOCRAlert) return;
  setFinishedPagesCount();
  if (m_iFinishPageCount >= m_iFullPageCount) {
    // Repaints at once, so the final texts are seen even if the caller does not return to the
    // event loop soon.
    if (m_txtRemainTime) m_txtRemainTime->repaint();
    if (m_txtOneFileInfo) m_txtOneFileInfo->repaint();
  }
}

void KRSearchablePDFWndController::setFinishedPagesCount() {
  if (windowType() == kKRWindowTypeOCRAlert) return;
  updateProgressInfo();
  updateRemainTime();
  updateProgressBarValue();
}

// ----- the timer ---------------------------------------------------------------------------

void KRSearchablePDFWndController::startAction() {
  // Drops a running timer first, so a second start cannot count the time twice. The elapsed time
  // is kept; closeWindow is what clears it.
  stopAction();
  m_animationTimer = std::make_unique<QTimer>();
  m_animationTimer->setInterval(250);
  QObject::connect(m_animationTimer.get(), &QTimer::timeout, [this] { timerAction(); });
  m_animationTimer->start();
}

void KRSearchablePDFWndController::stopAction() { m_animationTimer.reset(); }

// The step in seconds must match the 250 ms interval set in startAction: four ticks make one
// second.
void KRSearchablePDFWndController::timerAction() { m_fHandledTime += 0.25f; }

// ----- the stop question -------------------------------------------------------------------

void KRSearchablePDFWndController::cancelWindow() { openAlertWindowWhenOCRWindowShouldClosed(); }

bool KRSearchablePDFWndController::windowShouldClose() {
  openAlertWindowWhenOCRWindowShouldClosed();
  // The user's close is refused whatever the answer; a confirmed stop only sends the request, and
  // the window goes when closeWindow is called.
  return false;
}

void KRSearchablePDFWndController::openAlertWindowWhenOCRWindowShouldClosed() {
  if (m_bClosingHold) return;
  const std::optional<QString> text = KRLocalizedStringIfPresent(QStringLiteral("SearchablePDFStopContents"));
  // Without the localized question nothing is asked, and neither the window type nor the job
  // changes.
  if (!text) return;
  // Set before asking, so that refreshes arriving meanwhile store their counts but leave the
  // window undrawn.
  setWindowType(kKRWindowTypeOCRAlert);
  m_bAskingToStop = true;
  const int answer = MsgNotifyOKOrCancel(QStringLiteral("Korrivan Manager"), *text);
  m_bAskingToStop = false;
  if (m_bReleaseWhenAnswered) {
    // The hub gave this window up while the question was up. Deleted from the
    // event loop: the button or the close event that asked is still running.
    if (windowType() == kKRWindowTypeOCRAlert && m_pUIController) m_pUIController->setWindowTypeWhenWindowClose();
    QTimer::singleShot(0, [self = this] { delete self; });
    return;
  }
  sheetClosed(answer);
}

void KRSearchablePDFWndController::release(std::unique_ptr<KRSearchablePDFWndController> window) {
  // A window that is not asking is destroyed on return, as the pointer still owns it. One that is
  // asking must survive, because its function is still on the stack.
  if (!window || !window->m_bAskingToStop) return;
  window->m_bReleaseWhenAnswered = true;
  (void)window.release();  // deleted once the question is answered
}

void KRSearchablePDFWndController::sheetClosed(int returnCode) {
  m_iAlertReturnCode = returnCode;
  // The progress type comes back for either answer, so drawing resumes until the work ends.
  setWindowType(kKRWindowTypeOCRProgress);
  // "CancelDoSearchablePDF": the dispatcher cancels the OCR work.
  if (returnCode == 1) SendNotificationQueueToMonitor(kr::fourCC("Stop"), 2);
}

int KRSearchablePDFWndController::OCRProcessCount() const {
  int count = 0;
  // Read afresh from the registry at each call, so the number follows processes as they come and
  // go.
  for (const kr::process::KrRegistryEntry& e : kr::process::registeredProcesses())
    if (e.creator == kr::fourCC("KROP")) ++count;
  return count;
}

// ----- the multi-file mode -------------------------------------------------------------------

int32_t KRSearchablePDFWndController::openWindow(const QVariantList& files, int makePageType) {
  m_iMakePageType = makePageType;
  // The first list holds the files whose pages are counted, the second those whose names are
  // shown. A missing entry gives an empty list, and an empty first list makes readConfig fail with
  // -50.
  m_arrFileURL = files.value(0).toList();
  m_aFileURL = files.value(1).toList();
  int32_t status = open(kNibName);
  // Runs only after a successful open, because it fills the labels and bars that loading creates.
  if (status == 0) status = readConfig();
  if (status != 0) {
    MsgAlert("SearchablePDF Window Failed to Open!", "System Error Occured!", status);
    return status;
  }
  // Changing a window flag makes Qt hide the window, so this comes before show.
  window()->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  window()->adjustSize();
  repositionWindow(nullptr);
  window()->show();
  m_btnCancel->setEnabled(true);
  m_bIsWindowOpened = true;
  setSettingsWindowEnabled(false);
  return 0;
}

int32_t KRSearchablePDFWndController::readConfig() {
  if (!window() || m_arrFileURL.isEmpty()) return -50;
  m_arrFileName.clear();
  for (const QVariant& source : m_aFileURL) {
    const QString path = localPath(source);
    // A path without a slash gives -1 + 1 = 0, so the whole text is the name.
    m_arrFileName.append(path.mid(path.lastIndexOf(QLatin1Char('/')) + 1));
  }
  const int files = static_cast<int>(m_arrFileURL.size());
  const int firstPages = pdfPageCount(m_arrFileURL.first());
  int total = files;
  // Three files with 10 pages in the first and 4 in the last give 10 x 2 + 4 = 24. A single file
  // uses its own count alone, or it would be added twice. Other page types count one page per
  // file.
  if (m_iMakePageType == 0) {
    // Every file is taken to have as many pages as the first, except the last.
    total = files == 1 ? firstPages : clampedInt(int64_t{firstPages} * (files - 1) + pdfPageCount(m_arrFileURL.last()));
  }
  m_iDocPageNum = toInt16(m_iMakePageType == 0 ? firstPages : 1);
  m_iAllPageNum = toInt16(total);
  m_progrebarAllPage->setRange(0, m_iAllPageNum);
  m_progrebarAllPage->setValue(0);
  m_progrebarSinglePage->setRange(0, 3);
  m_progrebarSinglePage->setValue(0);
  m_progrebarSinglePage->show();

  const bool several = files > 1;
  // One file needs just the page line; several files replace it with the separate file and page
  // rows.
  m_txtOneFileInfo->setVisible(!several);
  for (QLabel* l : {m_txtAllFileInfo.data(), m_txtAllFileNum.data(), m_txtPageInfo.data(), m_txtPageNum.data()})
    l->setVisible(several);
  m_txtOneFileInfo->setText(kr::bundle::formatLocalized(m_strFileNumFormat, {m_iCurrentPageNum, m_iDocPageNum}));
  m_txtAllFileNum->setText(kr::bundle::formatLocalized(m_strFileNumFormat, {m_iCurrentDocNum, files}));
  m_txtPageNum->setText(kr::bundle::formatLocalized(m_strFileNumFormat, {m_iCurrentPageNum, m_iDocPageNum}));
  m_txtRemainTime->setText(KRLocalizedString(QStringLiteral("SearchablePDFDisplayCalculate")));
  updateTitleText();
  updateFileName();
  return 0;
}

void KRSearchablePDFWndController::updateFileName() {
  if (!m_txtFileName) return;
  const int index = m_iCurrentDocNum - 1;
  // The names come from another list than the file count, so the index may lie outside it; the
  // text is then empty.
  m_txtFileName->setText(index >= 0 && index < m_arrFileName.size() ? m_arrFileName.at(index) : QString());
  m_txtFileName->setVisible(!m_arrFileName.isEmpty());
}
