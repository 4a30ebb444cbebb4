// The modal alert helpers, offscreen, answered from a timer.
#include <gtest/gtest.h>

#include <functional>

#include "KRAlert.h"
#include "KRAlertTestApp.h"
#include "KRHelpPage.h"
#include "KRMsgNotify.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

using kr::test::KRAlertAnswerer;

namespace {

class KRMsgNotify : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    hub.construct();
    hub.setWindowTypeWhenWindowOpen(5);
  }
  void TearDown() override { KRSetHelpOpener({}); }
  KRUIControllerBase hub;
};

}  // namespace

TEST_F(KRMsgNotify, EveryHelperShowsItsButtonsAndHoldsWindowType20OnlyWhileUp) {
  struct Case {
    const char* name;
    QString press;
    QStringList buttons;
    std::function<int()> run;
    int expected;
  };
  const QString t = QStringLiteral("Title"), c = QStringLiteral("Context");
  const QStringList yesNo{"Yes", "No"};
  const Case cases[] = {
      {"MsgNotify", "OK", {"OK"}, [&] { MsgNotify(t, c); return 0; }, 0},
      {"YESOrNO yes", "Yes", yesNo, [&] { return MsgNotifyYESOrNO(t, c); }, 1},
      {"YESOrNO no", "No", yesNo, [&] { return MsgNotifyYESOrNO(t, c); }, 0},
      {"OKOrCancel ok", "OK", {"OK", "Cancel"}, [&] { return MsgNotifyOKOrCancel(t, c); }, 1},
      {"OKOrCancel cancel", "Cancel", {"OK", "Cancel"}, [&] { return MsgNotifyOKOrCancel(t, c); }, 0},
      {"YESOrNOWithHelp no", "No", yesNo, [&] { return int{MsgNotifyYESOrNOWithHelp(t, c, {}, 2)}; }, 1001},
      {"HasHelp", "OK", {"OK"}, [&] { return int{MsgNotifyHasHelp(t, c, {})}; }, 1000},
      {"OKOrCancelWithHelp", "Finish Scanning", {"Finish Scanning"},
       [&] { return int{MsgNotifyOKOrCancelWithHelp(t, c, {})}; }, 1000},
      {"MsgAlert", "OK", {"OK"}, [&] { MsgAlert("Title", "Context", 0); return 0; }, 0},
      {"MsgAlertWithErrCode", "OK", {"OK"},
       [&] { MsgAlertWithErrCode(t, QStringLiteral("Context"), 3); return 0; }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    KRAlertAnswerer answer({k.press});
    EXPECT_EQ(k.run(), k.expected);
    ASSERT_EQ(answer.seen().size(), 1u);
    const auto& seen = answer.seen()[0];
    EXPECT_EQ(seen.windowType, 20);
    EXPECT_EQ(seen.buttons, k.buttons);
    EXPECT_EQ(seen.text, t);
    EXPECT_EQ(seen.informativeText, c);
    EXPECT_FALSE(seen.textSelectable);
    EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
  }
}

TEST_F(KRMsgNotify, TheAlertsOfThisFamilyAreCriticalAndTheYesNoAlertTakesItsStyle) {
  KRAlertAnswerer answer({"OK", "Yes", "Yes"});
  MsgNotify("a", "b");
  MsgNotifyYESOrNOWithHelp("a", "b", {}, 1);
  MsgNotifyYESOrNOWithHelp("a", "b", {}, 0);
  ASSERT_EQ(answer.seen().size(), 3u);
  EXPECT_EQ(answer.seen()[0].icon, QMessageBox::Critical);
  EXPECT_EQ(answer.seen()[1].icon, QMessageBox::Information);
  EXPECT_EQ(answer.seen()[2].icon, QMessageBox::Warning);
}

TEST_F(KRMsgNotify, HelpOpensTheKeysPageAndTheQuestionStaysUntilAnswered) {
  QList<QUrl> opened;
  KRSetHelpOpener([&](const QUrl& u) {
    opened << u;
    return true;
  });
  KRAlertAnswerer answer({"Help", "Yes"});
  // A key without a text names its page by itself.
  EXPECT_EQ(MsgNotifyYESOrNOWithHelp("Title", "Context", QStringLiteral("scan.html"), 2), 1000);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toString(), "https://www.korrivan.com/support/mavlorin-edition/help/scan.html");
  ASSERT_EQ(answer.seen().size(), 2u);
  EXPECT_EQ(answer.seen()[0].buttons, (QStringList{"Yes", "No", "Help"}));
  EXPECT_EQ(answer.seen()[1].windowType, 20);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
}

TEST_F(KRMsgNotify, AnAlertClosedWithoutAButtonAfterHelpEndsAsTheEscapeButton) {
  KRSetHelpOpener([](const QUrl&) { return true; });
  // Round 1 asks for help; round 2 is closed by no button (as a quit of the
  // event loop would); a third round must not come up.
  KRAlertAnswerer answer({"Help", "no such button", "Yes"});
  EXPECT_EQ(MsgNotifyYESOrNOWithHelp("Title", "Context", QStringLiteral("scan.html"), 2), 1001);
  EXPECT_EQ(answer.seen().size(), 2u);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
}

TEST_F(KRMsgNotify, WithoutAHubTheAlertStillRuns) {
  g_pUIController = nullptr;
  KRAlertAnswerer answer({"Yes"});
  EXPECT_EQ(MsgNotifyYESOrNO("a", "b"), 1);
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].windowType, -1);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
}

TEST(KRMsgAlertText, TheErrorCodeLineIsTheSignExtendedLow16Bits) {
  struct Case {
    int32_t code;
    const char* expected;
  } cases[] = {
      {0x8001, "Text\nError Code: ffff8001"},
      {0x0005, "Text\nError Code: 5"},
      {0x10000, "Text"},
      {0, "Text"},
      {static_cast<int32_t>(0xABCD0000), "Text"},
      {0x12347FFF, "Text\nError Code: 7fff"},
      {-1, "Text\nError Code: ffffffff"},
  };
  for (const Case& c : cases) EXPECT_EQ(KRMsgAlertText("Text", c.code), QString::fromUtf8(c.expected)) << c.code;
}

TEST(KRMsgAlertText, MacRomanBytesBecomeTheirCharacters) {
  EXPECT_EQ(KRFromMacRoman("caf\x8E \xA5"), QString::fromUtf8("café •"));
  EXPECT_EQ(KRFromMacRoman(nullptr), QString());
  EXPECT_EQ(KRMsgAlertText(nullptr, 5), QString::fromUtf8("\nError Code: 5"));
}

TEST(KRFormatErrCodeText, OneIntegerConversionIsFilledAndAnythingElseMakesNoText) {
  struct Case {
    const char* format;
    int32_t code;
    std::optional<QString> expected;
  } cases[] = {
      {"Failed (%d).", -5, QStringLiteral("Failed (-5).")},
      {"code 0x%08X", 0x1c, QStringLiteral("code 0x0000001C")},
      {"code 0x%.8lX", 0x1c, QStringLiteral("code 0x0000001C")},
      {"code %5.3d", 7, QStringLiteral("code   007")},
      {"code %lx, 100%%", static_cast<int32_t>(0xC0000001), QStringLiteral("code c0000001, 100%")},
      {"no number", 7, QStringLiteral("no number")},
      {"", 7, QStringLiteral("")},
      {"%s", 7, std::nullopt},
      {"%n", 7, std::nullopt},
      {"%d %d", 7, std::nullopt},
      {"%@", 7, std::nullopt},
      {"trailing %", 7, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(KRFormatErrCodeText(QString::fromUtf8(c.format), c.code), c.expected) << c.format;
  EXPECT_EQ(KRFormatErrCodeText(QString(), 1), std::nullopt);
}

TEST_F(KRMsgNotify, MsgAlertWithErrCodeShowsNothingWithoutTitleFormatOrText) {
  KRAlertAnswerer answer({"OK"});
  MsgAlertWithErrCode(QString(), QStringLiteral("x %d"), 1);
  MsgAlertWithErrCode(QStringLiteral("t"), QString(), 1);
  MsgAlertWithErrCode(QStringLiteral("t"), QStringLiteral("%s"), 1);
  EXPECT_TRUE(answer.seen().empty());
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
}
