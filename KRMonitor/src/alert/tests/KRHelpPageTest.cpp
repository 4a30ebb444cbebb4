// The help page opener and the help link of the bundle.
#include <gtest/gtest.h>

#include "KRHelpPage.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"

namespace {

// A bundle whose English table holds `table` (the body of a dictionary).
std::string makeBundle(const std::string& table) {
  // Every call builds its bundle at the same path, so a test holds one bundle at a time and must
  // set the main bundle path again after each new table.
  const auto app = kr::test::freshDir("help") / "Help.app";
  kr::test::writeFile(app / "Contents/Info.plist",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict></dict></plist>");
  // The table goes into the XML as it stands, so callers pass complete key and string elements.
  kr::test::writeFile(app / "Contents/Resources/en.lproj/Localizable.strings",
                      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>" + table + "</dict></plist>");
  return app.string();
}

// Replaces the real opener with one that records each URL and returns `answer`, so no browser is
// started and a test can play a refusal by setting `answer` to false.
class KRHelpPage : public ::testing::Test {
 protected:
  void SetUp() override {
    KRSetHelpOpener([this](const QUrl& u) {
      opened << u.toString();
      return answer;
    });
  }
  // The opener holds a pointer to this fixture, so it is removed before the fixture goes away.
  void TearDown() override { KRSetHelpOpener({}); }
  QStringList opened;
  bool answer = true;
};

}  // namespace

// The rows put the slash on the base, on the page or on neither, and each expects exactly one
// between them. An empty page adds no slash and opens the base itself.
TEST_F(KRHelpPage, ThePageIsAppendedToTheBaseWithOneSlash) {
  struct Case {
    const char* base;
    const char* page;
    const char* url;
  } cases[] = {
      {"https://help.example.org/manager", "a.html", "https://help.example.org/manager/a.html"},
      {"https://help.example.org/manager/", "a.html", "https://help.example.org/manager/a.html"},
      {"https://help.example.org/manager", "/a.html", "https://help.example.org/manager/a.html"},
      {"https://help.example.org/manager", "", "https://help.example.org/manager"},
      {"file:///usr/share/doc/manager", "index.html", "file:///usr/share/doc/manager/index.html"},
  };
  for (const Case& c : cases) {
    kr::bundle::setMainBundlePath(
        makeBundle(std::string("<key>HELP_LINK</key><string>") + c.base + "</string>"));
    // The list grows with each opened page, so it is cleared to compare one row at a time.
    opened.clear();
    EXPECT_EQ(LocateHelpPage(QString::fromUtf8(c.page)), 0) << c.page;
    EXPECT_EQ(opened, QStringList{QString::fromUtf8(c.url)});
  }
}

TEST_F(KRHelpPage, TheShippedLinkLeadsToTheProductsHelp) {
  // Uses the link in the manager bundle's own table, so a change to that link must be made here as
  // well.
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  EXPECT_EQ(LocateHelpPage("a.html"), 0);
  EXPECT_EQ(opened, QStringList{"https://www.korrivan.com/support/mavlorin-edition/help/a.html"});
}

TEST_F(KRHelpPage, FailuresGiveTheirStatusesAndOpenNothing) {
  kr::bundle::setMainBundlePath(makeBundle("<key>Other</key><string>x</string>"));
  EXPECT_EQ(LocateHelpPage("a.html"), -43);  // no base
  kr::bundle::setMainBundlePath(makeBundle("<key>HELP_LINK</key><string></string>"));
  EXPECT_EQ(LocateHelpPage("a.html"), -43);  // empty base
  kr::bundle::setMainBundlePath(makeBundle("<key>HELP_LINK</key><string>https://h.example/x</string>"));
  // A null page is a failure, unlike the empty but non-null page in the test above, which opens
  // the base.
  EXPECT_EQ(LocateHelpPage(QString()), -43);           // no page: no combined text
  EXPECT_EQ(LocateHelpPage("page with space"), -43);  // no URL
  EXPECT_TRUE(opened.isEmpty());
  kr::bundle::setMainBundlePath(makeBundle("<key>HELP_LINK</key><string>no scheme at all</string>"));
  EXPECT_EQ(LocateHelpPage("a"), -43);
  EXPECT_TRUE(opened.isEmpty());

  kr::bundle::setMainBundlePath(makeBundle("<key>HELP_LINK</key><string>https://h.example/x</string>"));
  // Here the URL is good but the opener refuses it. The status is -38 and the URL is still
  // recorded, as the opener was called; the -43 cases stop before that.
  answer = false;
  EXPECT_EQ(LocateHelpPage("a.html"), -38);
  EXPECT_EQ(opened, QStringList{"https://h.example/x/a.html"});
}

TEST(KRRegistHelpBook, NeedsTheMainBundle) {
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  EXPECT_EQ(RegistHelpBook(), 0);
  // An empty path and a path to a bundle that does not exist give the same status.
  kr::bundle::setMainBundlePath("");
  EXPECT_EQ(RegistHelpBook(), -50);
  kr::bundle::setMainBundlePath((kr::test::sandboxRoot() / "Gone.app").string());
  EXPECT_EQ(RegistHelpBook(), -50);
}
