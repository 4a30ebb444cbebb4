// The OCR progress window and the hub's calls into it, offscreen, over the
// recording scan controller and a private string table.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "KRAlertTestApp.h"
#include "KRSearchablePDFTestSupport.h"
#include "KRSearchablePDFWndController.h"
#include "KrFakeScanController.h"
#include "KrFourCC.h"
#include "KrProcessRegistry.h"
#include "KrStringFormat.h"
#include "KrTestPdf.h"
#include "KrTestScreenshot.h"

namespace {

using kr::test::OCRTestHub;
using kr::test::KRWindowTestPlugIn;

// Looks the key up in the table that the private bundle is written from, so expected and displayed
// texts share one source. An unknown key gives an empty string.
QString text(const char* key) { return kr::test::ocrTestTexts().value(QString::fromLatin1(key)).toString(); }
// Fills in the numbers with formatLocalized; 40 for "SearchablePDFDisplayBySec" gives "40 s left".
QString text(const char* key, const QVariantList& args) { return kr::bundle::formatLocalized(text(key), args); }

class KRSearchablePDFWindow : public ::testing::Test {
 protected:
  // The string table and the scan controller are put in place before a test asks the hub for a
  // window.
  void SetUp() override {
    kr::test::useOCRTestBundle();
    scan.install();
    hub.m_mavlorinBundle = &plugIn;
  }
  // The plug-in belongs to the fixture and the hub just holds its address, which is cleared before
  // the members are destroyed.
  void TearDown() override { hub.m_mavlorinBundle = nullptr; }

  // A new window of the hub, as at a scan start, that closes at once.
  KRSearchablePDFWndController* startJob() {
    // Can return null, so tests check the result with ASSERT_NE. The pointer belongs to the hub
    // and must not be used after the hub has closed or replaced the window.
    hub.initOCRWindow();
    KRSearchablePDFWndController* w = hub.searchablePDFWindow();
    // Closing normally keeps the finished window up for a moment; with 0 the tests do not wait for
    // that.
    if (w) w->setCloseHoldMs(0);
    return w;
  }
  // The default total of 999 matches no job here on purpose: a window that took its total from
  // "TotalPage" would show it at once.
  static QVariantMap progress(int finished, qlonglong time, int processes, int total = 999) {
    return {{"FinishedPage", finished}, {"TotalPage", total}, {"TotalTime", time}, {"MaxProcessNumber", processes}};
  }

  // Members are destroyed in reverse order, so the hub goes first, then the scan controller and
  // the plug-in last. Keep this order when adding members.
  KRWindowTestPlugIn plugIn;  // outlives the hub and its windows
  kr::test::KrFakeScanController scan;
  OCRTestHub hub;
};

// Gives the tests the window's nib registration back.
struct NibAccess : KRSearchablePDFWndController {
  using KRSearchablePDFWndController::registerNib;
};

// A PDF of `pages` empty pages.
void writePdf(const QString& path, int pages) {
  const std::string body = kr::test::blankPdf(pages);
  QFile f(path);
  // In a helper an ASSERT leaves the helper and not the test, so a test goes on even if the PDF
  // was not written.
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // The size is passed explicitly, so a zero byte in the PDF would not cut the write short.
  f.write(body.data(), static_cast<qint64>(body.size()));
}

}  // namespace

// ----- the estimate ---------------------------------------------------------------------

TEST(KRSearchablePDFRemainTime, EstimateTable) {
  // (3, 4, 3 x R, 1) leaves exactly R milliseconds: one page of R left.
  const auto exactly = [](int64_t r) { return KRSearchablePDFEstimateRemainTime(3, 4, 3 * r, 1); };
  // The time left is the summed time divided by finished pages and by processes, times the pages
  // left: 3000 / 3 x 7 is 7000 ms, and 8000 / 4 / 2 x 20 is 20000 ms. With 10 of 3 pages finished
  // it is 3000 / 10 x -7, or -2100 ms, which becomes -2.
  const struct {
    const char* what;
    KRRemainTimeEstimate got;
    // The exact time cut to whole seconds, while the arguments carry the rounded numbers of the
    // text: 7 s is shown as 10.
    int32_t seconds;
    // Below 5 s the text is the fixed "about five". Up to 54 s the seconds go to the nearest ten,
    // so 5 gives 10 and 54 gives 50. From 55 s minutes are shown, 90 s as 2, and from 3595 s
    // hours, with minutes when there are some.
    const char* key;
    QVariantList args;
  } cases[] = {
      {"more pages finished than the job has", KRSearchablePDFEstimateRemainTime(10, 3, 3000, 1), -2,
       "SearchablePDFDisplayByAboutFiveSec", {5}},
      {"7 s", KRSearchablePDFEstimateRemainTime(3, 10, 3000, 1), 7, "SearchablePDFDisplayBySec", {10}},
      {"4 s", KRSearchablePDFEstimateRemainTime(3, 7, 3000, 1), 4, "SearchablePDFDisplayByAboutFiveSec", {5}},
      {"57 s", exactly(57000), 57, "SearchablePDFDisplayByMin", {1}},
      {"90 s: 30 s round up", exactly(90000), 90, "SearchablePDFDisplayByMin", {2}},
      {"1 h: rest 5 s", exactly(3600000), 3600, "SearchablePDFDisplayByHour", {1}},
      {"1 h 30", exactly(5400000), 5400, "SearchablePDFDisplayByHourAndMin", {1, 30}},
      {"first page", KRSearchablePDFEstimateRemainTime(1, 10, 5000, 1), 45, "SearchablePDFDisplayCalculate", {}},
      {"second page", KRSearchablePDFEstimateRemainTime(2, 10, 5000, 1), 20, "SearchablePDFDisplayCalculate", {}},
      {"no page", KRSearchablePDFEstimateRemainTime(0, 10, 5000, 1), 0, "SearchablePDFDisplayCalculate", {}},
      {"4,999 ms", exactly(4999), 4, "SearchablePDFDisplayByAboutFiveSec", {5}},
      {"5,000 ms", exactly(5000), 5, "SearchablePDFDisplayBySec", {10}},
      {"54,999 ms", exactly(54999), 54, "SearchablePDFDisplayBySec", {50}},
      {"55,000 ms", exactly(55000), 55, "SearchablePDFDisplayByMin", {1}},
      {"3,594,999 ms", exactly(3594999), 3594, "SearchablePDFDisplayByMin", {60}},
      {"3,595,000 ms", exactly(3595000), 3595, "SearchablePDFDisplayByHour", {1}},
      {"no process", KRSearchablePDFEstimateRemainTime(3, 10, 3000, 0), 0, "SearchablePDFDisplayByAboutFiveSec", {5}},
      {"two processes halve the page time", KRSearchablePDFEstimateRemainTime(4, 24, 8000, 2), 20,
       "SearchablePDFDisplayBySec", {20}},
      {"a time beyond 32 bits stays in range", KRSearchablePDFEstimateRemainTime(3, 4, int64_t{1} << 50, 1),
       std::numeric_limits<int32_t>::max() / 1000, "SearchablePDFDisplayByHourAndMin", {596, 31}},
  };
  // In the last row, 2 to the power of 50 divided by 3 does not fit in 32 bits. The result is
  // limited to 2147483647 ms, which is 2147483 s, or 596 h and 31 min.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Seconds are worked out even where the text still says "Calculating": one page in 5000 ms
    // with nine to go gives 45. That text stays until three pages are finished. With no page or no
    // process the result is 0, so neither may be used as a divisor.
    EXPECT_EQ(c.got.seconds, c.seconds);
    EXPECT_EQ(c.got.key, QString::fromLatin1(c.key));
    EXPECT_EQ(c.got.args, c.args);
  }
}

TEST(KRSearchablePDFRemainTime, HoldBackRule) {
  // The old text is kept when three things hold together: the new time is longer than the last, at
  // least 5 pages are finished, and the last time was above 10 s. The rows 4 against 5 pages and
  // 10 against 11 s pin down the limits, and an equal time does not count as a rise.
  const struct {
    int32_t seconds, last;
    int finished;
    bool holds;
  } cases[] = {
      {45, 40, 5, true},  {45, 40, 9, true},  {45, 40, 4, false}, {12, 8, 6, false},
      {45, 11, 5, true},  {45, 10, 5, false}, {40, 40, 5, false}, {30, 40, 5, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(KRSearchablePDFHoldsRemainText(c.seconds, c.last, c.finished), c.holds)
        << c.seconds << " after " << c.last << " at page " << c.finished;
}

TEST_F(KRSearchablePDFWindow, TheEstimateTextIsHeldBackOnlyWhenItRisesLate) {
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  // 10 pages, one process: at page 5 the summed time is the time left; at
  // page 4 it is 1.5 times that; at page 6 two thirds of it.
  w->updateRemainTimeWithFinishedPageIndex(5, 10, 40000, 1);
  // 40000 / 5 x 5 leaves 40 s. The next call, with 45000, is a rise at page 5 from a time above 10
  // s, so its text is held back.
  EXPECT_EQ(w->lastRemainTime(), 40);
  EXPECT_EQ(w->remainTimeText(), text("SearchablePDFDisplayBySec", {40}));
  w->updateRemainTimeWithFinishedPageIndex(5, 10, 45000, 1);
  // The stored time moves on to 45 although the text stays at 40, so the next estimate is compared
  // with 45 and not with what the user sees.
  EXPECT_EQ(w->lastRemainTime(), 45);
  EXPECT_EQ(w->remainTimeText(), text("SearchablePDFDisplayBySec", {40}));  // kept
  w->updateRemainTimeWithFinishedPageIndex(5, 10, 30000, 1);
  EXPECT_EQ(w->remainTimeText(), text("SearchablePDFDisplayBySec", {30}));  // a fall is shown

  w->initWindow();
  // 26667 / 4 x 6 is just over 40000 ms and 30000 / 4 x 6 is 45000 ms. This is the same rise from
  // 40 to 45 as above, but at page 4 the text follows it, rounded to 50.
  w->updateRemainTimeWithFinishedPageIndex(4, 10, 26667, 1);
  w->updateRemainTimeWithFinishedPageIndex(4, 10, 30000, 1);
  EXPECT_EQ(w->lastRemainTime(), 45);
  EXPECT_EQ(w->remainTimeText(), text("SearchablePDFDisplayBySec", {50}));  // before page 5: shown

  w->initWindow();
  w->updateRemainTimeWithFinishedPageIndex(6, 10, 12000, 1);
  // 12000 / 6 x 4 is 8000 ms. The time then doubles to 16 s late in the job, and the text still
  // changes because the last time was not above 10 s.
  EXPECT_EQ(w->lastRemainTime(), 8);
  w->updateRemainTimeWithFinishedPageIndex(6, 10, 24000, 1);
  EXPECT_EQ(w->lastRemainTime(), 16);
  EXPECT_EQ(w->remainTimeText(), text("SearchablePDFDisplayBySec", {20}));  // from under 11 s: shown
}

// ----- page counts, opening and refreshing --------------------------------------------------

TEST_F(KRSearchablePDFWindow, PageModeTotals) {
  // With mode 1 and splitting on, the window counts files and not pages: 7 pages at 3 per file
  // make 3 files. Without splitting the whole job is a single file, and mode 0 counts pages.
  const struct {
    int mode, split, perFile, pages;
    int total;
    // The shown count is the file being worked on, rounded up: at 3 per file, 3 pages are still
    // file 1, 4 pages are file 2 and the 7th page is file 3.
    std::vector<std::pair<int, int>> finished;  // pages done -> shown
  } cases[] = {
      {0, 1, 3, 7, 7, {{4, 4}, {7, 7}}},
      {1, 0, 3, 7, 1, {{1, 1}, {4, 1}, {7, 1}}},       // one file
      {1, 1, 1, 7, 7, {{4, 4}}},                       // a file per page
      {1, 1, 3, 7, 3, {{1, 1}, {3, 1}, {4, 2}, {6, 2}, {7, 3}}},
      {1, 1, 0, 7, 7, {{4, 4}}},                       // no file size: pages
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " split " << c.split << " per file " << c.perFile);
    KRSearchablePDFWndController* w = startJob();
    ASSERT_NE(w, nullptr);
    // The page count and the page mode are set before the window opens, because the total is
    // checked right after opening, before any progress arrives.
    scan.m_u32PDFPageCnt = static_cast<uint32_t>(c.pages);
    hub.setOCRSettingPageMode(c.mode, c.split, c.perFile);
    hub.openSearchablePDFWindow();
    EXPECT_EQ(w->fullPageCount(), c.total);
    for (const auto& [done, shown] : c.finished) {
      hub.refreshSearchablePDFWindow(progress(done, 1000, 1));
      EXPECT_EQ(w->finishPageCount(), shown) << done << " pages";
      // The total stays as it was at opening, although the progress claims 999 pages.
      EXPECT_EQ(w->fullPageCount(), c.total);
    }
    hub.closeSearchablePDFWindow();
  }
}

TEST_F(KRSearchablePDFWindow, AJobWithoutPDFPagesOpensNoWindow) {
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  scan.m_u32PDFPageCnt = 0;
  hub.openSearchablePDFWindow();
  // A job without pages is not an error: no window type is set, the plug-in is not told anything
  // and no command goes to the monitor, unlike a window that fails to load.
  EXPECT_FALSE(w->isWindowOpenning());
  EXPECT_EQ(w->window(), nullptr);  // not even loaded
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 0);
  EXPECT_TRUE(plugIn.settingsEnabled().empty());
  EXPECT_TRUE(scan.callsOf(QStringLiteral("sendCommondToMonitor")).empty());
  EXPECT_EQ(w->openWindowWithPageCount(0), 0);
}

TEST_F(KRSearchablePDFWindow, OpeningRefreshingAndClosingAJob) {
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  scan.m_u32PDFPageCnt = 10;
  scan.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = 1;
  // The timer belongs to the start of the OCR work and has to run before there is a window.
  hub.startOCRTimerAction();
  EXPECT_TRUE(w->isTimerRunning());
  hub.openSearchablePDFWindow();

  ASSERT_TRUE(w->isWindowOpenning());
  ASSERT_NE(w->window(), nullptr);
  EXPECT_TRUE(w->window()->isVisible());
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeOCRProgress);
  // The plug-in's settings are switched off when the window opens and on again when it closes, so
  // the list of calls must read false, then true at the end.
  EXPECT_EQ(plugIn.settingsEnabled(), std::vector<bool>{false});
  EXPECT_EQ(w->titleText()->text(), text("SearchablePDFWindowTitle"));
  EXPECT_TRUE(w->titleText()->isVisible());
  // The text names the page in progress, one more than the finished pages: 1 with none finished, 4
  // after three. It stops at the total, so ten finished pages do not show 11.
  EXPECT_EQ(w->pageText()->text(), QStringLiteral("1 of 10"));
  EXPECT_EQ(w->remainText()->text(), text("SearchablePDFDisplayCalculate"));
  EXPECT_DOUBLE_EQ(w->progressValue(), 1.0 / 40);  // a sliver: 1 / (4 x T)
  EXPECT_TRUE(w->cancelButton()->isEnabled());
  EXPECT_TRUE(scan.callsOf(QStringLiteral("sendCommondToMonitor")).empty());

  // A progress without "FinishedPage" changes nothing and reaches nobody.
  hub.refreshSearchablePDFWindow({{"TotalPage", 10}, {"TotalTime", 3000}});
  hub.refreshSearchablePDFWindow({});
  EXPECT_TRUE(plugIn.progress().empty());
  EXPECT_EQ(w->pageText()->text(), QStringLiteral("1 of 10"));

  // Three of the job's ten pages ("TotalPage" is not the total).
  hub.refreshSearchablePDFWindow(progress(3, 3000, 1, 4));
  EXPECT_EQ(w->pageText()->text(), QStringLiteral("4 of 10"));
  // 3000 / 3 x 7 leaves 7 s. The window rounds this to 10, while the plug-in gets the plain 7
  // below.
  EXPECT_EQ(w->remainText()->text(), text("SearchablePDFDisplayBySec", {10}));
  EXPECT_EQ(w->progressValue(), 3.0);
  ASSERT_EQ(plugIn.progress().size(), 1u);
  EXPECT_EQ(plugIn.progress()[0].mode, 1);
  // The plug-in gets the job's own total of 10 and not the 4 from the progress that was passed in.
  EXPECT_EQ(plugIn.progress()[0].info,
            (QVariantMap{{"Processed page num", 3}, {"Total page count", 10}, {"Total time info", 7}}));
  EXPECT_FALSE(kr::test::saveScreenshot(w->window(), QStringLiteral("ocr-progress-window")).isEmpty());

  // While the stop question is up the window keeps its texts; the plug-in still hears.
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeOCRAlert);
  hub.refreshSearchablePDFWindow(progress(5, 5000, 1));
  EXPECT_EQ(w->pageText()->text(), QStringLiteral("4 of 10"));
  // The finished count moves on behind the frozen text, so no progress is lost while the question
  // is up.
  EXPECT_EQ(w->finishPageCount(), 5);
  EXPECT_EQ(plugIn.progress().size(), 2u);
  hub.refreshOCRWindow();
  EXPECT_EQ(w->pageText()->text(), QStringLiteral("4 of 10"));
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeOCRProgress);
  // With the window type back at progress, a refresh alone brings the text up to the 5 pages
  // stored earlier; no new progress has to arrive.
  hub.refreshOCRWindow();
  EXPECT_EQ(w->pageText()->text(), QStringLiteral("6 of 10"));

  // Every page done.
  hub.refreshSearchablePDFWindow(progress(10, 10000, 1));
  EXPECT_EQ(w->pageText()->text(), QStringLiteral("10 of 10"));
  // With no page left the text is the "Finishing" one, not the "about five" that an estimate of 0
  // s gives elsewhere.
  EXPECT_EQ(w->remainText()->text(), text("SearchablePDFDisplayOneSecond"));
  EXPECT_EQ(w->progressValue(), 10.0);

  // The finished window holds while the event loop runs, then goes; while
  // it holds there is nothing left to stop.
  w->setCloseHoldMs(100);
  // The flags start at the opposite of what is expected, so the test also fails if the timer's
  // function never runs.
  bool ranDuringHold = false, cancelEnabledDuringHold = true, closeBoxClosedDuringHold = true;
  kr::test::PostedNames posted;
  kr::test::KRAlertAnswerer answer({QStringLiteral("OK"), QStringLiteral("OK")});  // one for each way of asking
  // A zero timer fires as soon as an event loop runs, which here is the one inside the 100 ms hold
  // of the close below.
  QTimer::singleShot(0, [&] {
    ranDuringHold = true;
    cancelEnabledDuringHold = w->cancelButton()->isEnabled();
    closeBoxClosedDuringHold = w->windowShouldClose();
    // Called directly, because a click on a disabled button would do nothing and prove nothing.
    w->cancelWindow();
  });
  // A QPointer turns null when its widget is deleted, so it can still be tested after the close,
  // when w may no longer be used.
  QPointer<QWidget> window = w->window();
  hub.closeSearchablePDFWindow();
  // Lets pending notifications arrive first; otherwise the check that no stop was posted could
  // pass too early.
  kr::test::pumpNotifications();
  EXPECT_TRUE(ranDuringHold);
  EXPECT_FALSE(cancelEnabledDuringHold);
  EXPECT_FALSE(closeBoxClosedDuringHold);
  EXPECT_TRUE(answer.seen().empty());
  EXPECT_FALSE(posted.names.contains(QStringLiteral("CancelDoSearchablePDF")));
  EXPECT_EQ(hub.searchablePDFWindow(), nullptr);
  EXPECT_TRUE(window.isNull());  // released with its controller
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 0);
  EXPECT_EQ(plugIn.settingsEnabled(), (std::vector<bool>{false, true}));

  // Without a window every call does nothing.
  hub.refreshSearchablePDFWindow(progress(1, 10, 1));
  hub.openSearchablePDFWindow();
  hub.closeSearchablePDFWindow();
  EXPECT_EQ(hub.OCRAlertReturnCode(), 0);
  // The three entries are the progress with 3, 5 and 10 pages. The refresh after the close must
  // not reach the plug-in.
  EXPECT_EQ(plugIn.progress().size(), 3u);
}

TEST_F(KRSearchablePDFWindow, TheMarkerOCRTitleShowsOnlyWithoutSearchablePDF) {
  // The marker title needs marker OCR on and searchable PDF off. With both on, or with both off,
  // the searchable PDF title is shown.
  const struct {
    int marker, searchable;
    const char* title;
  } cases[] = {{1, 0, "MarkerOCRWindowTitle"}, {1, 1, "SearchablePDFWindowTitle"},
               {0, 1, "SearchablePDFWindowTitle"}, {0, 0, "SearchablePDFWindowTitle"}};
  for (const auto& c : cases) {
    KRSearchablePDFWndController* w = startJob();
    ASSERT_NE(w, nullptr);
    scan.m_u32PDFPageCnt = 2;
    // Both settings are in place before the window opens, since the title is checked straight
    // after opening.
    scan.m_ScanningSettingForKRCrop.iIsDoMarkerOCR = c.marker;
    scan.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = c.searchable;
    hub.openSearchablePDFWindow();
    EXPECT_EQ(w->titleText()->text(), text(c.title)) << c.marker << c.searchable;
    EXPECT_TRUE(w->titleText()->isVisible());
    hub.closeSearchablePDFWindow();
  }
}

TEST_F(KRSearchablePDFWindow, AWindowThatCannotLoadReportsAndEndsTheJob) {
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  KRRegisterWindowNib(QStringLiteral("SearchablePDFInfoWindow"), {});  // the nib is gone
  scan.m_u32PDFPageCnt = 3;
  kr::test::KRAlertAnswerer answer({QStringLiteral("OK")});
  hub.openSearchablePDFWindow();
  ASSERT_EQ(answer.seen().size(), 1u);
  // This text is not in the private table, so the alert must not depend on the bundle's strings.
  EXPECT_EQ(answer.seen()[0].text, QStringLiteral("SearchablePDF Window Failed to Open!"));
  EXPECT_TRUE(answer.seen()[0].informativeText.startsWith(QStringLiteral("System Error Occured!")));
  const auto sent = scan.callsOf(QStringLiteral("sendCommondToMonitor"));
  // The failure is reported to the monitor with exactly one command, whose first argument is the
  // code 'ThEr'. The window type stays 0, as no window came up.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].args.value(0).toUInt(), kr::fourCC("ThEr"));
  EXPECT_FALSE(w->isWindowOpenning());
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 0);
  hub.closeSearchablePDFWindow();
  NibAccess::registerNib();  // windows register the nib once per process
}

// ----- the stop question ------------------------------------------------------------------------

TEST_F(KRSearchablePDFWindow, TheStopQuestionPostsStopOnlyOnOK) {
  // Pressing Cancel leaves the return code at 0 and posts nothing; OK sets it to 1 and posts
  // "CancelDoSearchablePDF" once.
  const struct {
    const char* press;
    int answer;
    int stops;
  } cases[] = {{"Cancel", 0, 0}, {"OK", 1, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.press);
    KRSearchablePDFWndController* w = startJob();
    ASSERT_NE(w, nullptr);
    scan.m_u32PDFPageCnt = 4;
    hub.openSearchablePDFWindow();
    kr::test::PostedNames posted;
    kr::test::KRAlertAnswerer answer({QString::fromLatin1(c.press)});
    // The click returns after the question has been answered, so the answerer must exist before
    // it.
    w->cancelButton()->click();
    kr::test::pumpNotifications();
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, QStringLiteral("Korrivan Manager"));
    EXPECT_EQ(answer.seen()[0].informativeText, text("SearchablePDFStopContents"));
    EXPECT_EQ(answer.seen()[0].buttons.size(), 2);
    EXPECT_EQ(hub.OCRAlertReturnCode(), c.answer);
    EXPECT_EQ(posted.names.count(QStringLiteral("CancelDoSearchablePDF")), c.stops);
    // The window type goes back to progress after either answer. OK does not close the window
    // itself: it stays visible until the hub closes it.
    EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeOCRProgress);
    EXPECT_TRUE(w->isWindowOpenning());
    EXPECT_TRUE(w->window()->isVisible());
    // The code keeps the last answer until it is reset, so it would otherwise still read 1 after
    // an OK.
    hub.resetOCRAlertReturnCode();
    EXPECT_EQ(hub.OCRAlertReturnCode(), 0);
    hub.closeSearchablePDFWindow();
  }
}

TEST_F(KRSearchablePDFWindow, AWindowGivenUpWhileItAsksGoesOnceAnsweredAndStopsNothing) {
  const struct {
    const char* what;
    bool replace;  // a new job's window, else the end of the OCR work
  } cases[] = {{"closed", false}, {"replaced", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRSearchablePDFWndController* w = startJob();
    ASSERT_NE(w, nullptr);
    scan.m_u32PDFPageCnt = 4;
    hub.openSearchablePDFWindow();
    // Watches the widget without owning it, as w must not be touched once the hub has given the
    // window up.
    QPointer<QWidget> window = w->window();
    kr::test::PostedNames posted;
    // While the question is up the hub lets the window go, then OK is pressed.
    bool gaveUp = false;
    QTimer poll;
    // The click further down does not return while the question is up, so the hub's calls are made
    // from a timer that fires in the question's own event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
      // Until the question appears there is no active message box, and the timer simply tries
      // again after 10 ms.
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || gaveUp) return;
      // Set before the hub is called, so that a further timeout during those calls does not give
      // the window up twice.
      gaveUp = true;
      if (c.replace)
        hub.initOCRWindow();
      else
        hub.closeSearchablePDFWindow();
      // OK is pressed after the window was given up. The press must neither post a stop nor set
      // the return code, since it would otherwise act on a job the window no longer belongs to.
      for (QAbstractButton* b : box->buttons())
        if (b->text() == text("SheetWindowOkText")) b->click();
    });
    poll.start(10);
    w->cancelButton()->click();
    poll.stop();
    kr::test::pumpNotifications();
    ASSERT_TRUE(gaveUp);
    EXPECT_TRUE(window.isNull());  // deleted with its controller
    EXPECT_FALSE(posted.names.contains(QStringLiteral("CancelDoSearchablePDF")));
    EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 0);
    EXPECT_EQ(hub.OCRAlertReturnCode(), 0);
    // After a replacement the hub holds the new job's window, and after a close none.
    EXPECT_EQ(hub.searchablePDFWindow() != nullptr, c.replace);
    hub.closeSearchablePDFWindow();
  }
}

TEST_F(KRSearchablePDFWindow, TheCloseBoxAsksTheSameQuestionAndKeepsTheWindow) {
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  scan.m_u32PDFPageCnt = 4;
  hub.openSearchablePDFWindow();
  kr::test::KRAlertAnswerer answer({QStringLiteral("Cancel")});
  // The answer is always to refuse the close, so the window can go only through the hub. Here the
  // refusal follows a Cancel.
  EXPECT_FALSE(w->windowShouldClose());
  EXPECT_EQ(answer.seen().size(), 1u);
  EXPECT_TRUE(w->window()->isVisible());
  hub.closeSearchablePDFWindow();
}

TEST_F(KRSearchablePDFWindow, WithoutTheStopTextTheCancelButtonAsksNothing) {
  // Replaces the bundle from SetUp with one that lacks the question's text, before the window is
  // made.
  kr::test::useOCRTestBundle({QStringLiteral("SearchablePDFStopContents")});
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  scan.m_u32PDFPageCnt = 4;
  hub.openSearchablePDFWindow();
  kr::test::PostedNames posted;
  // No answerer is installed here, so a question would wait for a press that never comes and the
  // test would hang.
  w->cancelButton()->click();
  kr::test::pumpNotifications();
  EXPECT_EQ(hub.OCRAlertReturnCode(), 0);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeOCRProgress);
  EXPECT_TRUE(posted.names.isEmpty());
  hub.closeSearchablePDFWindow();
}

// ----- the timer, the finished flag, the process count and the multi-file mode --------------------

TEST_F(KRSearchablePDFWindow, TimerSecondsFinishedFlagAndEstimateFromTheTimer) {
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  for (int i = 0; i < 8; ++i) w->timerAction();
  // Eight calls make 2 seconds, so one timer action counts a quarter of a second.
  EXPECT_FLOAT_EQ(w->handledTime(), 2.0f);
  scan.m_u32PDFPageCnt = 10;
  hub.openSearchablePDFWindow();
  hub.refreshSearchablePDFWindow(progress(2, 2000, 1));
  // With two finished pages there is no estimate yet, which is reported as -1.
  EXPECT_EQ(w->calculateRemainTime(), -1);
  hub.refreshSearchablePDFWindow(progress(4, 4000, 1));
  // Six pages left at 2.0 s for four finished ones gives 3 s. This estimate uses the timer's
  // seconds; the 4000 ms of the progress would give 6 s.
  EXPECT_DOUBLE_EQ(w->calculateRemainTime(), 6 * 2.0 / 4);

  // The finished flag follows only while the stop question is up.
  hub.setOCRProcessFinished(true);
  EXPECT_FALSE(w->isOCRFinished());
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeOCRAlert);
  hub.setOCRProcessFinished(true);
  EXPECT_TRUE(w->isOCRFinished());
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeOCRProgress);

  w->startAction();
  EXPECT_TRUE(w->isTimerRunning());
  // Closing stops the timer and clears the seconds and the finished pages, so nothing carries over
  // into a later job.
  w->closeWindow();
  EXPECT_FALSE(w->isTimerRunning());
  EXPECT_EQ(w->handledTime(), 0.0f);
  EXPECT_EQ(w->finishPageCount(), 0);
  EXPECT_FALSE(w->isWindowOpenning());
}

TEST_F(KRSearchablePDFWindow, OCRProcessCountCountsRegisteredOCRProcesses) {
  KRSearchablePDFWndController* w = startJob();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->OCRProcessCount(), 0);
  ASSERT_EQ(kr::process::registerProcess(kr::fourCC("KROP"), "org.example.ocrclient"), 0);
  // The "KROP" process is counted, while the same process registered as "KROC" below is not.
  EXPECT_EQ(w->OCRProcessCount(), 1);
  ASSERT_EQ(kr::process::registerProcess(kr::fourCC("KROC"), "org.example.other"), 0);  // replaces the entry
  EXPECT_EQ(w->OCRProcessCount(), 0);
  // Takes the test's own entry out again, so that it is not found by tests that run later in this
  // process.
  kr::process::unregisterProcess();
}

TEST_F(KRSearchablePDFWindow, MultiFileModeCountsThePagesOfTheFirstAndTheLastFile) {
  const QString dir = QString::fromStdString(kr::test::freshDir("pdfs").string());
  writePdf(dir + "/a.pdf", 4);
  writePdf(dir + "/b.pdf", 2);
  const QVariantList pdfs{QUrl::fromLocalFile(dir + "/a.pdf"), QUrl::fromLocalFile(dir + "/b.pdf"),
                          QUrl::fromLocalFile(dir + "/b.pdf")};
  const QVariantList sources{QUrl::fromLocalFile(dir + "/one.jpg"), QUrl::fromLocalFile(dir + "/two.jpg"),
                             QUrl::fromLocalFile(dir + "/three.jpg")};
  const struct {
    QVariantList pdfs;
    // With type 0 the last file counts its own pages and the files before it count as many as the
    // first: 4 + 4 + 2 is 10, although the middle file has 2 pages. With type 1 a file counts as
    // one, which gives 3.
    int makePageType;
    int pages;
    bool several;
  } cases[] = {{pdfs, 0, 4 + 4 + 2, true}, {pdfs, 1, 3, true}, {{pdfs[0]}, 0, 4, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.pdfs.size() << " files, type " << c.makePageType);
    KRSearchablePDFWndController* w = startJob();
    ASSERT_NE(w, nullptr);
    // The outer list is a pair whose order matters: the PDFs, whose pages are counted, then the
    // source files, whose names are shown.
    hub.openSearchablePDFWindow(QVariantList{c.pdfs, sources}, c.makePageType);
    ASSERT_TRUE(w->isWindowOpenning());
    EXPECT_EQ(w->allPageNum(), c.pages);
    EXPECT_EQ(w->progressBar()->maximum(), c.pages);
    // The names come from the sources and not from the PDFs, so there are three even in the case
    // with one PDF.
    EXPECT_EQ(w->fileNames(), (QStringList{"one.jpg", "two.jpg", "three.jpg"}));
    // The page text is hidden when there are several files and shown for a single one.
    EXPECT_EQ(w->pageText()->isVisible(), !c.several);
    // The plug-in's list grows over all rounds, so just its last entry belongs to the call before.
    EXPECT_EQ(plugIn.settingsEnabled().back(), false);
    hub.closeSearchablePDFWindow();
    EXPECT_EQ(plugIn.settingsEnabled().back(), true);
  }
}
