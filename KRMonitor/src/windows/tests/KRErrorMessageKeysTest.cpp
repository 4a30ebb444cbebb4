// The error dialog's key scheme and the texts composed from it, over a
// private string table whose texts are formats the test controls.
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <string>

#include "KRAlertTestApp.h"
#include "KRAppLocale.h"
#include "KRErrorMessageKeys.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace {

// The literal is above the int32_t range, so the cast is spelled out. Read as a signed status, the
// same bits are -268435455.
constexpr int32_t kFailure = static_cast<int32_t>(0xf0000001u);

// A bundle holding only Localizable.strings with `table`.
void useTable(const QVariantMap& table) {
  const std::filesystem::path app = kr::test::freshDir("bundle") / "Manager.app";
  const std::filesystem::path lproj = app / "Contents/Resources/en.lproj";
  std::filesystem::create_directories(lproj);
  ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString((lproj / "Localizable.strings").string()), table,
                                      kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  // Switched last, so the path is not moved to a bundle whose table is still unwritten.
  kr::bundle::setMainBundlePath(app.string());
}

// The defaults make a plain case: hardware type 16, no detail and one page. The page count matters
// because a count of 0 can change the finishing button, so tests of that button set it themselves.
KRErrorTextInput input(int32_t n, uint8_t h = 16, uint32_t u = 0) {
  KRErrorTextInput in;
  in.number = n;
  in.hardwareType = h;
  in.detail = u;
  in.pageCount = 1;
  return in;
}

}  // namespace

// A negative number is written by its two's complement bits, so -51 becomes ffffffcd and keeps the
// width of eight digits without a sign.
TEST(KRErrorMessageKeys, KeyIsEightLowerCaseHexDigitsOfTheThirtyTwoBitValue) {
  EXPECT_EQ(KRErrorMessageKey(42), "0000002a");
  EXPECT_EQ(KRErrorMessageKey(0x119), "00000119");
  EXPECT_EQ(KRErrorMessageKey(-51), "ffffffcd");
  EXPECT_EQ(KRErrorMessageKey(0x12ab), "000012ab");
}

// Message keys add a variant times 0x100 to the number, and title keys add 0 or a variant times
// 0x1000. For 2 on hardware type 25 the title is 0x1002 and the message 0x202. The sum wraps at 32
// bits: -51 is 0xffffffcd, and adding 0x100 leaves 0x000000cd.
TEST(KRErrorMessageKeys, TitleMessageHelpAndContinueFollowTheNumberHardwareAndDetail) {
  struct Row {
    const char* name;
    KRErrorTextInput in;
    // A list, because a title with a detail code is joined from two texts, a head and a tail with
    // the code between them. Other titles have one key.
    QStringList title;
    QString message;
    bool continueOffered;
  };
  // Takes its input by value, so each row changes a copy of its own and the helpers can be nested
  // around input().
  auto longPage = [](KRErrorTextInput in) {
    in.longPage = true;
    return in;
  };
  auto valueType1 = [](KRErrorTextInput in, int v) {
    in.valueType1 = v;
    return in;
  };
  // The hardware type picks the variant per number, so one type does not mean one variant. Type 30
  // gives 4 the message 0x404, a short page of 1 the message 0x401 and a long page of 1 the
  // message 0x601. Number 54 borrows the texts of 25, which is 0x19. Number 35 is chosen by its
  // detail: 0x10004 gives variant 2, 0x10005 variant 1 and 0x20002 variant 3.
  const Row rows[] = {
      {"42 on 16", input(42, 16), {"0000002a"}, "0000012a", true},
      {"2 on 19", input(2, 19), {"00000002"}, "00000102", true},
      {"2 on 25", input(2, 25), {"00001002"}, "00000202", true},
      {"2 on 162", input(2, 162), {"00001002"}, "00000202", true},
      {"2 on 35", input(2, 35), {"00002002"}, "00000302", true},
      {"8 on 20", input(8, 20), {"00001008"}, "00000208", true},
      {"21 on 40", input(21, 40), {"00002015"}, "00000315", true},
      // 5 varies its message only.
      {"5 on 25", input(5, 25), {"00000005"}, "00000205", true},
      {"4 on 0", input(4, 0), {"00000004"}, "00000104", true},
      {"4 on 13", input(4, 13), {"00000004"}, "00000104", true},
      {"4 on 14", input(4, 14), {"00000004"}, "00000204", true},
      {"4 on 20", input(4, 20), {"00000004"}, "00000504", true},
      {"4 on 22", input(4, 22), {"00000004"}, "00000304", true},
      {"4 on 30", input(4, 30), {"00000004"}, "00000404", true},
      {"4 on 40", input(4, 40), {"00000004"}, "00000604", true},
      {"4 on 162", input(4, 162), {"00000004"}, "00000504", true},
      {"4 on 170", input(4, 170), {"00000004"}, "00000604", true},
      {"1 short on 30", input(1, 30), {"00000001"}, "00000401", true},
      {"1 short on 21", input(1, 21), {"00000001"}, "00000501", true},
      {"1 long on 19", longPage(input(1, 19)), {"00000001"}, "00000101", true},
      {"1 long on 25", longPage(input(1, 25)), {"00000001"}, "00000501", true},
      {"1 long on 162", longPage(input(1, 162)), {"00000001"}, "00000501", true},
      {"1 long on 30", longPage(input(1, 30)), {"00000001"}, "00000601", true},
      {"35 with 0x10001", input(35, 16, 0x10001), {"00000023"}, "00000223", false},
      {"35 with 0x10004", input(35, 16, 0x10004), {"00000023"}, "00000223", false},
      {"35 with 0x10005", input(35, 16, 0x10005), {"00000023"}, "00000123", false},
      {"35 with 0x20002", input(35, 16, 0x20002), {"00000023"}, "00000323", false},
      {"35 with 0x30004", input(35, 16, 0x30004), {"00000023"}, "00000123", false},
      {"35 with 0x30007", input(35, 16, 0x30007), {"00000023"}, "00000323", false},
      {"35 without detail", input(35, 16), {"00000023"}, "00000123", false},
      {"54", input(54), {"00000019"}, "00000119", true},
      {"152", input(152), {"00000098"}, "00000198", false},
      {"34 with detail", input(34, 16, 0x12ab), {"UNKNOWERRHEAD", "UNKNOWERRTAIL"}, "00000122", false},
      {"34 without detail", input(34), {"00000022"}, "00000122", false},
      {"32 with detail", input(32, 16, 7), {"TIMEOUTHEAD", "TIMEOUTTAIL"}, "00000120", false},
      {"4161", input(4161), {"00001041"}, "00001141", false},
      {"4162", input(4162), {"00001042"}, "00001142", false},
      // Value type 1 counts as a signed byte: 286 reads as 30, 170 as -86.
      {"41 on value type 30", valueType1(input(41), 30), {"00000029"}, "00000229", true},
      {"41 on value type 286", valueType1(input(41), 286), {"00000029"}, "00000229", true},
      {"41 on value type 40", valueType1(input(41), 40), {"00000029"}, "00000129", true},
      {"41 on value type 170", valueType1(input(41), 170), {"00000029"}, "00000229", true},
      {"-51", input(-51), {"ffffffcd"}, "000000cd", false},
      {"-1", input(-1), {"ffffffff"}, "000000ff", false},
      {"98", input(98), {"00000062"}, "00000162", true},
      {"101", input(101), {"00000065"}, "00000165", true},
      {"22", input(22), {"00000016"}, "00000116", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const KRErrorTextKeys keys = KRErrorMessageKeysFor(r.in);
    // Compares the whole list, so the number of title keys and their order count too.
    EXPECT_EQ(keys.titleKeys, r.title);
    EXPECT_EQ(keys.messageKey, r.message);
    // The help key hangs on the message key and not on the number, so a variant brings its own
    // help page: 2 on 25 looks up 00000202_ErrorHelpURL.
    EXPECT_EQ(keys.helpKey, r.message + "_ErrorHelpURL");
    EXPECT_EQ(keys.continueOffered, r.continueOffered);
  }
}

TEST(KRErrorMessageKeys, ContinueIsOfferedForExactlyTheListedNumbers) {
  const QList<int> offered = {1, 2, 4, 5, 8, 17, 21, 39, 41, 42, 49, 50, 51, 54, 86, 87, 98, 101};
  // Runs over negative numbers and the gaps between the listed ones, so a number that wrongly
  // gains the button fails as well as one that loses it. Hardware type and detail stay at their
  // defaults.
  for (int n = -60; n < 200; ++n) EXPECT_EQ(KRErrorMessageKeysFor(input(n)).continueOffered, offered.contains(n)) << n;
}

TEST(KRErrorMessageKeys, FinishingButtonByNumberContinueAndPageCount) {
  struct Row {
    int32_t number;
    uint32_t pages;
    const char* button;
  };
  // With no page scanned and no continue on offer, the button closes: 22 with 0 pages. One page or
  // more, or an offer to continue, makes it finish: 22 with 3 pages, 42 with 0. Numbers 36, 39, 40
  // and 48 take the sheet window's text, and 36 does so even with 0 pages and no continue.
  const Row rows[] = {
      {22, 0, "ErrWndCloseButtonTitle"},    {22, 3, "MultiFeedFinishScan"},       {42, 0, "MultiFeedFinishScan"},
      {36, 0, "SheetWindowFinishScanText"}, {39, 0, "SheetWindowFinishScanText"}, {40, 5, "SheetWindowFinishScanText"},
      {48, 0, "SheetWindowFinishScanText"}, {-51, 0, "ErrWndCloseButtonTitle"},
  };
  for (const Row& r : rows) {
    KRErrorTextInput in = input(r.number);
    in.pageCount = r.pages;
    EXPECT_EQ(KRErrorMessageKeysFor(in).buttonKey, r.button) << r.number << " with " << r.pages << " pages";
  }
}

class KRErrorTexts : public ::testing::Test {
 protected:
  void SetUp() override {
    g_strLocaleID = QStringLiteral("de_DE");  // decimal ",", grouping "."
    // A key left out of this table comes back as its own text, which is why some rows below expect
    // a bare key such as 00000122. The placeholder inside 1%@000 and 863%@6 stands where the
    // locale's separator belongs.
    useTable({
        {"UNKNOWERRHEAD", "Unknown error ("},
        {"UNKNOWERRTAIL", ") occurred."},
        {"00000023", "Network error 0x%08x."},
        {"00000223", "Reconnect the network."},
        {"00000019", "%@ was disconnected."},
        {"00000119", "Reconnect the scanner."},
        {"00001041", "Delivery failed (%d)."},
        {"00001042", "Delivery failed: 100%% of nothing."},
        {"00000028", "Too many pages: 1%@000."},
        {"00000128", "Scan fewer than 1%@000 pages."},
        {"00000004", "Longer than 863%@6 mm."},
        {"00000404", "Pages longer than 863%@6 mm cannot be scanned."},
        {"00000504", "Feed shorter pages (%@)."},
        {"00000064", "Paper too wide."},
        {"00000164", "Use paper up to %@ mm."},
        {"00000165", "Use paper from %@ to %@ mm."},
        {"ffffffcd", "Internal error."},
        {"000000cd", "Internal error %d."},
        {"00000037", "%@ is in use."},
        {"00000137", "%@ is used by another computer; %@ will be free later."},
        {"00000062", "Connect %@."},
        {"MultiDeviceNameFormat", "%@ and %@"},
        {"MultiFeedFinishScan", "Finish"},
        {"ErrWndCloseButtonTitle", "Close"},
    });
  }
  // The locale is a global that outlives the fixture, so it is emptied for the tests that follow.
  void TearDown() override { g_strLocaleID = QString(); }

  struct Composed {
    int32_t status = -1;
    QString title, message, button, helpKey;
  };
  // An entry missing from the map reads as an empty string, so a failed composition looks like
  // blank texts. Check the status before the texts.
  static Composed compose(const KRErrorTextInput& in) {
    Composed c;
    QVariantMap texts;
    c.status = KRComposeErrorTexts(in, &texts, &c.helpKey);
    c.title = texts.value("alertTitle").toString();
    c.message = texts.value("alertMessage").toString();
    c.button = texts.value("alertButtonTitle").toString();
    return c;
  }
};

TEST_F(KRErrorTexts, TitlesAndMessagesTakeTheirArguments) {
  struct Row {
    const char* name;
    KRErrorTextInput in;
    QString title, message;
  };
  // Applies a change to a copy and returns it, so a row can set one extra field in place.
  auto with = [](KRErrorTextInput in, auto&& change) {
    change(in);
    return in;
  };
  // Numbers are traced through the German locale: a size of 50.8 comes out as 50,8. The format
  // %08x pads 0x10004 to 00010004. In the 98 rows value type 1 decides which other value type is
  // named: at 39 it is value type 3, at 40 value type 2.
  const Row rows[] = {
      {"34 joins head, code and tail", input(34, 16, 0x12ab), "Unknown error (0x000012ab) occurred.", "00000122"},
      {"35 formats the detail", input(35, 16, 0x10004), "Network error 0x00010004.", "Reconnect the network."},
      {"54 names the scanner that went", with(input(54), [](auto& in) { in.disconnectDeviceType = 16; }),
       "Yumbo was disconnected.", "Reconnect the scanner."},
      {"4161 is formatted with itself", input(4161), "Delivery failed (4161).", "00001141"},
      {"4162 is not", input(4162), "Delivery failed: 100% of nothing.", "00001142"},
      {"40 takes the grouping separator", input(40), "Too many pages: 1.000.", "Scan fewer than 1.000 pages."},
      {"4 on 30 takes the decimal separator", input(4, 30), "Longer than 863,6 mm.",
       "Pages longer than 863,6 mm cannot be scanned."},
      {"4 on 162 takes none", input(4, 162), "Longer than 863%@6 mm.", "Feed shorter pages (%@)."},
      {"100 gives the size once", input(100, 16), "Paper too wide.", "Use paper up to 50,8 mm."},
      {"101 gives it twice", input(101, 16), "00000065", "Use paper from 50,8 to 50,8 mm."},
      {"-51 formats the message with the number", input(-51), "Internal error.", "Internal error -51."},
      {"55 names the combined pair twice", with(input(55), [](auto& in) { in.valueType0 = 170; }),
       "Kiber and Lenk is in use.", "Kiber and Lenk is used by another computer; Kiber and Lenk will be free later."},
      {"98 names value type 3 up to 39",
       with(input(98), [](auto& in) { in.valueType1 = 39, in.valueType2 = 40, in.valueType3 = 30; }), "Connect Kiber.",
       "00000162"},
      {"98 names value type 2 from 40",
       with(input(98), [](auto& in) { in.valueType1 = 40, in.valueType2 = 40, in.valueType3 = 30; }), "Connect Lenk.",
       "00000162"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const Composed c = compose(r.in);
    // Fatal, since the texts compared next are not filled in after a failure.
    ASSERT_EQ(c.status, 0);
    EXPECT_EQ(c.title, r.title);
    EXPECT_EQ(c.message, r.message);
    EXPECT_EQ(c.helpKey, KRErrorMessageKeysFor(r.in).helpKey);
  }
}

// Number 22 does not offer to continue, so the page count alone moves its button from closing to
// finishing.
TEST_F(KRErrorTexts, ButtonIsTheTextOfItsKey) {
  KRErrorTextInput in = input(22);
  in.pageCount = 0;
  EXPECT_EQ(compose(in).button, "Close");
  in.pageCount = 2;
  EXPECT_EQ(compose(in).button, "Finish");
}

TEST_F(KRErrorTexts, SizeErrorsOfAModelWithoutANameFailAfterTheAlert) {
  // Both numbers put a size into their message, and hardware type 99 has none to give.
  for (int32_t n : {100, 101}) {
    SCOPED_TRACE(n);
    // Must stand before the call, because the alert is raised and answered inside it.
    kr::test::KRAlertAnswerer answerer({"OK"});
    QVariantMap texts;
    // A marker value: finding it afterwards shows that a failure leaves the caller's help key
    // unwritten, just as the map stays empty.
    QString help = "kept";
    EXPECT_EQ(KRComposeErrorTexts(input(n, 99), &texts, &help), kFailure);
    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, "Form Openning Failed!");
    EXPECT_EQ(answerer.seen()[0].informativeText, "System Error Occured!");
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_EQ(help, "kept");
  }
}
