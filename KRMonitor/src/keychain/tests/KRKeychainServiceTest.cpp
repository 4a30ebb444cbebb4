// The manager's keychain functions against a real gnome-keyring, and krprobe's
// keychain group where no secret service answers.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>

#include "KRConsoleLog.h"
#include "KRKeychain.h"
#include "KrTestKeyring.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

using namespace std::chrono_literals;

namespace {

// A MAC address text of this test run (tests of one run share the keyring).
QString freshIdentity() { return QString::fromStdString(kr::test::freshKeychainIdentity()); }

class KRKeychainService : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string reason = kr::test::ensureTestKeyring();
    ASSERT_TRUE(reason.empty()) << reason;
  }
};

}  // namespace

TEST_F(KRKeychainService, TwoSavesInDifferentCaseLeaveOneUpperCasedItem) {
  const QString id = freshIdentity();
  ASSERT_EQ(savePassword("first-pw", id, id), 0);
  ASSERT_EQ(savePassword("second-pw", id.toUpper(), id), 0);
  const auto items = getKeychainItem({{KRKeychainAttribute::Account, id.toUpper().toUtf8()}});
  ASSERT_EQ(items.size(), 1);
  EXPECT_EQ(QString::fromStdString(items[0].label), id.toUpper());
  EXPECT_EQ(items[0].description, kKRWiFiPasswordDescription);
  QString pw;
  EXPECT_EQ(copyPassword(&pw, id, id.toUpper()), 0);
  EXPECT_EQ(pw, "second-pw");
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(id.toUpper()), 0);
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(id), -25300);  // label as given
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(QString()), 0);
  for (const auto& i : items) kr::keychain::defaultKeychain()->remove(i);
}

TEST_F(KRKeychainService, CopyForAnUnknownScannerIsAbsent) {
  const QString id = freshIdentity();
  QString pw = "x";
  EXPECT_EQ(copyPassword(&pw, id, id), kKRKeychainItemAbsent);
  EXPECT_TRUE(pw.isNull());
}

// krprobe with a session bus address that leads nowhere: the documented statuses
// and console lines, promptly, and no secret on any output.
TEST(KRKeychainNoService, ProbeReportsNoSecretServiceWithoutHanging) {
  const std::string nowhere = "unix:path=" + (kr::test::sandboxRoot() / "nowhere-bus").string();
  struct Row {
    std::vector<std::string> args;
    std::string out;
    std::string line;
  } rows[] = {
      {{"keychain", "save", "00:80:92:ab:cd:ef"}, "savePassword: -25291\n",
       "getAllKeychainName, SecKeychainSearchCreateFromAttributes failed. code = [-25291].\n"},
      {{"keychain", "copy", "00:80:92:ab:cd:ef"}, "copyPassword: -19\n",
       "getAllKeychainName, SecKeychainSearchCreateFromAttributes failed. code = [-25291].\n"},
      {{"keychain", "find"}, "findWiFiEnableKeychainItemWithUsername: -25300\n",
       "getAllKeychainName, SecKeychainSearchCreateFromAttributes failed. code = [-25291].\n"},
  };
  for (const Row& r : rows) {
    kr::test::KrTestProcess p;
    // The password comes on standard input, as the probe takes it.
    std::string command = "printf 'S3cr-probe\\n' | exec \"$0\"";
    for (size_t i = 0; i < r.args.size(); ++i) command += " \"$" + std::to_string(i + 1) + "\"";
    std::vector<std::string> shArgs = {"-c", command, KR_PROBE_BIN};
    shArgs.insert(shArgs.end(), r.args.begin(), r.args.end());
    ASSERT_TRUE(p.start("/bin/sh", shArgs, {{"DBUS_SESSION_BUS_ADDRESS", nowhere}}));
    const auto rc = p.wait(20s);
    ASSERT_TRUE(rc.has_value()) << r.args[1] << " hangs";
    EXPECT_EQ(*rc, 1) << r.args[1];
    EXPECT_EQ(p.stdoutText(), r.out);
    const std::string err = p.stderrText();
    ASSERT_GE(err.size(), r.line.size()) << err;
    EXPECT_EQ(err.substr(err.size() - r.line.size()), r.line) << err;
    EXPECT_EQ(err.find("S3cr"), std::string::npos);
  }
}
