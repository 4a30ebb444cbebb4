// The OCR progress window: a title, the page being processed out of the
// total, a progress bar, an estimate of the remaining time and a cancel
// button that asks whether to stop. The hub makes a new one at every scan
// start (initWindow), opens it at the job's finish while OCR runs, refreshes
// it after every OCR page and closes and releases it when OCR ends.
//
// The "nib" "SearchablePDFInfoWindow" is a window builder registered with
// KRRegisterWindowNib; the page-text format is the builder's text of
// m_txtOneFileInfo ("%d of %d"). While the window is open the partner
// plug-in's settings window is disabled. The window owns its 0.25-second
// timer. Main thread only; the hub is borrowed and may be null (then the
// window type is not kept and the plug-in is not reached). Copying is
// deleted by the base.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>

#include "KRMonitorWndController.h"

class KRMVBundleController;
class KRUIController;
class QTimer;

// The remaining-time estimate for F finished of T pages after `totalTimeMs`
// of summed OCR time on `processes` parallel processes: the whole seconds
// left and the string-table key of its text with that text's arguments.
struct KRRemainTimeEstimate {
  int32_t seconds = 0;
  QString key;
  QVariantList args;
};
KRRemainTimeEstimate KRSearchablePDFEstimateRemainTime(int finished, int total, int64_t totalTimeMs, int processes);
// Whether a new estimate of `seconds` keeps the text shown: it rose above the
// last estimate `lastSeconds` (11 s or more) from the fifth finished page on.
bool KRSearchablePDFHoldsRemainText(int32_t seconds, int32_t lastSeconds, int finished);
// The localized text of an estimate (its key's format filled with its arguments).
QString KRSearchablePDFRemainText(const KRRemainTimeEstimate& estimate);

class KRSearchablePDFWndController : public KRMonitorWndController {
 public:
  // initWithUIController: the nib "SearchablePDFInfoWindow".
  explicit KRSearchablePDFWndController(KRUIController* hub);
  ~KRSearchablePDFWndController() override;

  // The counts, the finished flag, the estimate, the page mode and the stop
  // answer cleared; the window marked closed.
  void initWindow();
  // Opens the window for `pages` pages without bringing the manager to the
  // front: 0 (nothing happens for 0 pages), or the load failure's code after
  // the "SearchablePDF Window Failed to Open!" alert. Sets window type 9.
  int32_t openWindowWithPageCount(int pages);
  // One OCR page done: stores the shown counts (page mode applied), the time
  // and the process count, runs the estimate and, unless the stop question
  // is up (window type 10) or the window is closed, redraws.
  void refreshWindowWithFinishedPageIndex(int finished, int totalPages, int totalTime, int maxProcessNumber);
  // The estimate and the hold-back rule (m_s32LastRemainTime, m_strRemainTimeText).
  void updateRemainTimeWithFinishedPageIndex(int finished, int totalPages, int totalTime, int maxProcessNumber);
  // KRPartnerProgressInfo of mode 1 into `info`.
  void setOCRPagesNumForSend(QVariantMap* info) const;
  void updateProgressInfo();
  void updateProgressBarValue();
  void updateRemainTime();
  void updateTitleText();
  // Page text, remaining time and bar unless the stop question is up; drawn
  // at once when every page is done.
  void refreshOCRWindow();
  void setFinishedPagesCount();
  // The 0.25-second timer (a running one is stopped first) and its end.
  void startAction();
  void stopAction();
  void timerAction();
  // -1 below 3 finished pages, else (T - F) x timer seconds / F.
  double calculateRemainTime() const;
  // Holds a finished window for the closing hold (1 s), then resets the
  // counters, stops the timer, closes the window and resets the window type.
  int32_t closeWindow() override;
  // The cancel button and the window's close box: the stop question (not
  // asked while a finished window holds before closing).
  void cancelWindow();
  bool windowShouldClose() override;
  void openAlertWindowWhenOCRWindowShouldClosed();
  void sheetClosed(int returnCode);
  void setOCRIsFinished(bool finished) { m_bOCRFinished = finished; }
  void setOCRSettingPageMode(int pageMode, int pageCountSplit, int pageSplitCount);
  void setOCRTitleWithMarkerOCR(int isDoMarkerOCR, int isDoSearchablePDF);
  int OCRAlertReturnCode() const { return m_iAlertReturnCode; }
  void resetOCRAlertReturnCode() { m_iAlertReturnCode = 0; }
  // Running processes registered with the creator code 'KROP'.
  int OCRProcessCount() const;
  // Deletes a window the hub gives up (closed or replaced). While its stop
  // question is up it is deleted from the event loop once the question is
  // answered, and the answer is dropped: nothing is left to stop.
  static void release(std::unique_ptr<KRSearchablePDFWndController> window);

  // Multi-file mode: {PDF file URLs, source file URLs} and the make-page
  // type (0: every page of every file counts, else one page per file).
  int32_t openWindow(const QVariantList& files, int makePageType);
  int32_t readConfig() override;
  void updateFileName();
  int32_t saveConfig() override { return 0; }

  // How long a finished window stays before it closes (1000 ms; tests shorten it).
  void setCloseHoldMs(int ms) { m_iCloseHoldMs = ms < 0 ? 0 : ms; }

  // What the window shows and keeps (tests and the probe).
  int fullPageCount() const { return m_iFullPageCount; }
  int finishPageCount() const { return m_iFinishPageCount; }
  int32_t lastRemainTime() const { return m_s32LastRemainTime; }
  const QString& remainTimeText() const { return m_strRemainTimeText; }
  bool isOCRFinished() const { return m_bOCRFinished; }
  float handledTime() const { return m_fHandledTime; }
  bool isTimerRunning() const { return m_animationTimer != nullptr; }
  // The bar's value in pages (1 / (4 x T) while no page is finished).
  double progressValue() const;
  QLabel* pageText() const { return m_txtOneFileInfo; }
  QLabel* remainText() const { return m_txtRemainTime; }
  QLabel* titleText() const;
  QProgressBar* progressBar() const { return m_progrebarAllPage; }
  QPushButton* cancelButton() const { return m_btnCancel; }
  const QStringList& fileNames() const { return m_arrFileName; }
  int allPageNum() const { return m_iAllPageNum; }

 protected:
  QWidget* buildWindow();
  static void registerNib();
  // The shown total and finished counts of the job's page mode.
  int shownTotal(int pages) const;
  int shownFinished(int finished) const;
  // Disables the plug-in's settings window once (false) or gives it back (true).
  void setSettingsWindowEnabled(bool enabled);
  void resetFileCounters();
  // The hub's window type (0 without a hub) and its change.
  int windowType() const;
  void setWindowType(int type);

  // outlets
  QPointer<QLabel> m_txtAllFileInfo;
  QPointer<QLabel> m_txtAllFileNum;
  QPointer<QProgressBar> m_progrebarAllPage;
  QPointer<QLabel> m_txtFileName;
  QPointer<QLabel> m_txtOneFileInfo;
  QPointer<QLabel> m_txtOneFileNum;
  QPointer<QLabel> m_txtPageInfo;
  QPointer<QLabel> m_txtPageNum;
  QPointer<QProgressBar> m_progrebarSinglePage;
  QPointer<QPushButton> m_btnCancel;
  QPointer<QLabel> m_txtRemainTime;
  QPointer<QLabel> m_txtMarkerOCRTitle;
  QPointer<QLabel> m_txtSearchablePDFTitle;

  QStringList m_arrFileName;
  QVariantList m_arrFileURL;  // the PDF files of the multi-file mode
  std::unique_ptr<QTimer> m_animationTimer;
  int32_t m_iMakePageType = 0;
  int16_t m_iAllPageNum = 0;
  QVariantList m_aFileURL;  // the source files of the multi-file mode
  float m_fHandledTime = 0;
  int32_t m_iFullPageCount = 0;
  int32_t m_iFinishPageCount = 0;
  bool m_bOCRFinished = false;
  KRUIController* m_pUIController = nullptr;
  int32_t m_s32LastRemainTime = 0;
  QString m_strRemainTimeText;
  QString m_strFileNumFormat;
  int32_t m_iOcrPageMode = 0;
  int32_t m_iPageCntSplit = 0;
  int32_t m_iPageSplitCnt = 0;
  int32_t m_iTotalTime = 0;
  int32_t m_iMaxProcessNumber = 0;
  int32_t m_iAlertReturnCode = 0;
  int32_t m_iIsDoMarkerOCR = 0;
  int32_t m_iIsDoSearchablePDF = 0;
  int16_t m_iDocPageNum = 0;
  int16_t m_iCurrentPageNum = 1;
  int32_t m_iCurrentDocNum = 1;
  int32_t m_iPageStep = 0;

 private:
  int m_iCloseHoldMs = 1000;
  bool m_bClosingHold = false;          // a finished window holds before closing
  bool m_bAskingToStop = false;         // the stop question is up
  bool m_bReleaseWhenAnswered = false;  // given up by the hub while asking
  KRMVBundleController* m_pDisabledBundle = nullptr;  // the plug-in whose settings window this one disabled
};
