// The alert window of scan errors 81 to 84, offscreen, over a recording scan controller.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <string>
#include <tuple>

#include "KRAlertTestApp.h"
#include "KRAlertWindowController.h"
#include "KRLocalizedString.h"
#include "KRNotificationCenter.h"
#include "KRUIControllerBase.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"

using kr::test::KRAlertAnswerer;
using kr::test::KRSeeAlertWindow;

namespace {

using Finish = std::tuple<bool, bool, bool>;  // delete, validate, launch

class KRAlertWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    hub.construct();
    hub.setWindowTypeWhenWindowOpen(6);
    scan.install();
    scan.setSaveFolder("/srv/scans/Job 1");
    added = KRNotificationCenter::defaultCenter().addObserver("AddDeviceByController", nullptr,
                                                              [this](const KRNotification&) { ++addPosts; });
  }
  void TearDown() override {
    KRNotificationCenter::defaultCenter().removeObserver(added);
    KRAlertWindowController::registerNib();
  }
  std::vector<Finish> finishes() const {
    std::vector<Finish> out;
    for (const auto& c : scan.callsOf("finishScan"))
      out.emplace_back(c.args[0].toBool(), c.args[1].toBool(), c.args[2].toBool());
    return out;
  }
  KRUIControllerBase hub;
  kr::test::KrFakeScanController scan;
  KRObserverToken added = 0;
  int addPosts = 0;
};

QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

}  // namespace

TEST_F(KRAlertWindow, EachNumberShowsItsTextAndButtonsAndItsAnswersFinishTheJob) {
  struct Row {
    int number;
    uint32_t bytes;
    QString message;  // the whole text, or for 83 and 84 what it must hold
    QStringList buttons;
    QString defaultButton;
    QString press;  // empty: the NO action of a window without a NO button
    std::optional<Finish> finish;
    bool canAddDevice;
  };
  const Row rows[] = {
      {81, 0, text("AlertWindowContext_NormalError"), {"No", "Yes"}, "Yes", "Yes", Finish{true, true, false}, false},
      {81, 0, text("AlertWindowContext_NormalError"), {"No", "Yes"}, "Yes", "No", Finish{false, true, false}, true},
      {82, 0, text("AlertWindowContext_BriskoError"), {"OK"}, "OK", "OK", Finish{true, true, false}, true},
      {82, 0, text("AlertWindowContext_BriskoError"), {"OK"}, "OK", "", std::nullopt, false},
      // One window serves every number: after 82 the NO button is back.
      {83, 3145728, "\"/srv/scans/Job 1\" (4 MB)", {"No", "Yes"}, "No", "Yes", Finish{false, true, false}, false},
      {83, 3145728, "\"/srv/scans/Job 1\" (4 MB)", {"No", "Yes"}, "No", "No", Finish{true, true, false}, false},
      {84, 1048575, "\"/srv/scans/Job 1\" (1 MB)", {"No", "Yes"}, "Yes", "Yes", Finish{false, true, false}, true},
      {84, 5u << 20, "\"/srv/scans/Job 1\" (6 MB)", {"No", "Yes"}, "Yes", "No", Finish{true, true, false}, false},
  };
  KRAlertWindowController alert;
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.number) + " pressing " + r.press.toStdString());
    scan.clear();
    scan.setResult("checkCanDeviceAdd", r.canAddDevice);
    scan.m_u32ScanFileSize = r.bytes;
    addPosts = 0;
    ASSERT_EQ(alert.openWindowWithErrorCode(r.number), 0);
    EXPECT_TRUE(alert.isWindowOpenning());
    EXPECT_EQ(alert.errorCode(), r.number);
    const auto seen = KRSeeAlertWindow("KRAlertWindow");
    ASSERT_TRUE(seen.has_value());
    ASSERT_EQ(seen->texts.size(), 1);
    if (r.number >= 83)
      EXPECT_TRUE(seen->texts[0].contains(r.message)) << seen->texts[0].toStdString();
    else
      EXPECT_EQ(seen->texts[0], r.message);
    EXPECT_EQ(seen->buttons, r.buttons);
    EXPECT_EQ(seen->defaultButton, r.defaultButton);
    // The default button is also the one that has the first focus.
    auto* focused = qobject_cast<QPushButton*>(alert.window()->focusWidget());
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->text(), r.defaultButton);
    EXPECT_EQ(seen->windowType, 6);  // opening the window leaves the window type alone
    EXPECT_TRUE(finishes().empty());

    if (r.press.isEmpty())
      alert.denyAction();
    else
      ASSERT_TRUE(kr::test::KRPressAlertWindowButton("KRAlertWindow", r.press));
    EXPECT_EQ(finishes(), r.finish ? std::vector<Finish>{*r.finish} : std::vector<Finish>{});
    EXPECT_FALSE(alert.isWindowOpenning());
    EXPECT_EQ(kr::test::KRFindVisibleWindow("KRAlertWindow"), nullptr);
    EXPECT_EQ(addPosts, r.canAddDevice ? 1 : 0);
  }
}

TEST_F(KRAlertWindow, AFailureToOpenShowsTheTitledAlertAndLeavesTheWindowUnshown) {
  struct Case {
    const char* name;
    int number;
    std::function<void()> setUp;
    int32_t status;
    const char* codeText;
  };
  const Case cases[] = {
      {"number 0", 0, [] {}, -50, "ffffffce"},
      {"unknown number", 85, [] {}, static_cast<int32_t>(0xf0000001u), "1"},
      {"negative number", -81, [] {}, static_cast<int32_t>(0xf0000001u), "1"},
      {"no message text", 81,
       [] { kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({"AlertWindowContext_NormalError"}, true)); },
       static_cast<int32_t>(0xf0000001u), "1"},
      {"no OK text", 82,
       [] { kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({"SheetWindowOkText"}, true)); },
       static_cast<int32_t>(0xf0000001u), "1"},
      {"nib does not load", 81, [] { KRRegisterWindowNib("KRAlertWindow", {}); }, -50, "ffffffce"},
      {"empty save folder", 84, [this] { scan.setSaveFolder(""); }, static_cast<int32_t>(0xf0000001u), "1"},
      // Last: the scan controller's failure stays set.
      {"no save folder", 83, [this] { scan.setResult("getSaveFolder", -50); }, static_cast<int32_t>(0xf0000001u), "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRAlertWindowController alert;  // a fresh controller loads the nib anew
    c.setUp();
    KRAlertAnswerer answer({"OK"});
    EXPECT_EQ(alert.openWindowWithErrorCode(c.number), c.status);
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, "Alert Window Failed to Open!");
    EXPECT_EQ(answer.seen()[0].informativeText, QString("System Error Occured!\nError Code: ") + c.codeText);
    EXPECT_EQ(answer.seen()[0].windowType, 20);
    EXPECT_EQ(hub.getScanIntValueWithType(11), 6);
    EXPECT_FALSE(alert.isWindowOpenning());
    EXPECT_EQ(kr::test::KRFindVisibleWindow("KRAlertWindow"), nullptr);
    EXPECT_TRUE(finishes().empty());
    // The next case starts from the shipped bundle, a loadable nib and a folder.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    KRAlertWindowController::registerNib();
    scan.clear();
    scan.setSaveFolder("/srv/scans/Job 1");
  }
}

TEST_F(KRAlertWindow, TheReturnKeyPressesTheDefaultButton) {
  KRAlertWindowController alert;
  scan.m_u32ScanFileSize = 1;
  ASSERT_EQ(alert.openWindowWithErrorCode(83), 0);  // NO is the default: it deletes the files
  alert.window()->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(alert.window()));
  QTest::keyClick(alert.window()->windowHandle(), Qt::Key_Return);
  // A button's key clicks it the way a mouse does, after its pressed look.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !finishes().empty(); }, 10000));
  EXPECT_EQ(finishes(), std::vector<Finish>{Finish(true, true, false)});
  EXPECT_FALSE(alert.isWindowOpenning());
}

TEST_F(KRAlertWindow, TheImageViewShowsTheManagersIconAtItsWidth) {
  KRAlertWindowController alert;
  ASSERT_EQ(alert.openWindowWithErrorCode(81), 0);
  QLabel* view = alert.cautionImageView();
  ASSERT_NE(view, nullptr);
  const QImage shown = view->pixmap().toImage();
  ASSERT_EQ(shown.width(), view->width());
  // The bundle's icon (Info.plist CFBundleIconFile): the scanner's blue body
  // fills the lower middle, where the caution picture is yellow and black.
  const QColor body = shown.pixelColor(shown.width() / 2, shown.height() * 3 / 4);
  EXPECT_GT(body.blue(), body.red() + 30);
  alert.closeWindow();
  EXPECT_EQ(alert.closeWindow(), 0);  // closing again does no harm
}
