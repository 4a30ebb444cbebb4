// The manager's keychain functions over the recording keychain: statuses,
// console lines, the upper-casing and the update-or-create rule.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <memory>
#include <string>

#include "KRConsoleLog.h"
#include "KRKeychain.h"
#include "KrKeychainRecording.h"

using namespace kr::keychain;

namespace {

const char kPassword[] = "S3cr\xC3\xA9t-pw";

class KRKeychainFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    console_.clear();
    rec_ = std::make_shared<KrKeychainRecording>();
    setDefaultKeychain(rec_);
    kr::log::setConsoleSink([](const std::string& t, void* c) { *static_cast<std::string*>(c) += t; }, &console_);
  }
  void TearDown() override {
    kr::log::setConsoleSink(nullptr, nullptr);
    setDefaultKeychain(nullptr);
    // No secret ever reaches a console line.
    EXPECT_EQ(console_.find("S3cr"), std::string::npos) << console_;
  }
  std::string secret(size_t i) const {
    const auto items = rec_->items();
    return std::string(reinterpret_cast<const char*>(items.at(i).secret.data()), items.at(i).secret.size());
  }
  std::shared_ptr<KrKeychainRecording> rec_;
  std::string console_;
};

}  // namespace

TEST_F(KRKeychainFixture, SaveUpperCasesAndUpdatesTheSameItem) {
  ASSERT_EQ(savePassword(QString::fromUtf8(kPassword), "00:80:92:ab:cd:ef", "00:80:92:ab:cd:ef"), 0);
  ASSERT_EQ(savePassword("second", "00:80:92:AB:cd:EF", "00:80:92:aB:Cd:eF"), 0);
  const auto items = rec_->items();
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].item.label, "00:80:92:AB:CD:EF");
  EXPECT_EQ(items[0].item.account, "00:80:92:AB:CD:EF");
  EXPECT_EQ(items[0].item.description, kKRWiFiPasswordDescription);
  EXPECT_EQ(secret(0), "second");
  const std::string query = "label=00:80:92:AB:CD:EF account=00:80:92:AB:CD:EF description=" +
                            std::string(kKRWiFiPasswordDescription);
  EXPECT_EQ(rec_->calls(), (std::vector<std::string>{"search " + query, "create " + query, "search " + query,
                                                      "update rec:1 " + query}));
  EXPECT_EQ(console_, "");
}

TEST_F(KRKeychainFixture, CopyReadsTheUpperCasedItem) {
  ASSERT_EQ(savePassword(QString::fromUtf8(kPassword), "aa:bb", "aa:bb"), 0);
  QString out = "stale";
  EXPECT_EQ(copyPassword(&out, "AA:bb", "aa:BB"), 0);
  EXPECT_EQ(out, QString::fromUtf8(kPassword));
  EXPECT_EQ(copyPassword(&out, "11:22", "11:22"), kKRKeychainItemAbsent);
  EXPECT_TRUE(out.isNull());
  EXPECT_EQ(console_, "");
}

TEST_F(KRKeychainFixture, NullArgumentsGiveParamErr) {
  QString out;
  EXPECT_EQ(savePassword(QString(), "a", "a"), -50);
  EXPECT_EQ(savePassword("p", QString(), "a"), -50);
  EXPECT_EQ(savePassword("p", "a", QString()), -50);
  EXPECT_EQ(copyPassword(nullptr, "a", "a"), -50);
  EXPECT_EQ(copyPassword(&out, QString(), "a"), -50);
  EXPECT_EQ(copyPassword(&out, "a", QString()), -50);
  EXPECT_TRUE(rec_->calls().empty());
  EXPECT_EQ(savePassword("", "a", "a"), 0);  // an empty password is a password
}

TEST_F(KRKeychainFixture, FailuresGiveTheirStatusAndConsoleLine) {
  struct Row {
    const char* op;
    KcStatus status;
    bool existing;
    int saveResult;
    std::string saveLine;
  } rows[] = {
      {"create", KcStatus::Locked, false, -25308, "savePassword:SecKeychainItemCreateFromContent failed. code = [-25308].\n"},
      {"update", KcStatus::TimedOut, true, -1712, "savePassword:SecKeychainItemModifyContent failed. code = [-1712].\n"},
      // A failed search creates nothing: it cannot tell whether the item exists.
      {"search", KcStatus::NoService, false, -25291,
       "getAllKeychainName, SecKeychainSearchCreateFromAttributes failed. code = [-25291].\n"},
  };
  for (const Row& r : rows) {
    SetUp();
    if (r.existing) {
      ASSERT_EQ(savePassword("old", "m", "m"), 0);
    }
    rec_->failWith(r.op, r.status);
    EXPECT_EQ(savePassword("S3cr-new", "m", "m"), r.saveResult) << r.op;
    EXPECT_EQ(console_, r.saveLine) << r.op;
    EXPECT_EQ(rec_->items().size(), r.existing ? 1u : 0u) << r.op;
    console_.clear();
  }
}

TEST_F(KRKeychainFixture, CopyFailures) {
  ASSERT_EQ(savePassword("S3cr", "m", "m"), 0);
  rec_->failWith("read", KcStatus::Locked);
  QString out;
  EXPECT_EQ(copyPassword(&out, "m", "m"), -25308);
  EXPECT_EQ(console_, "KRPCWifiKeyChain, SecKeychainItemCopyContent failed. errCode = [-25308].\n");
  EXPECT_TRUE(out.isNull());

  SetUp();
  rec_->failWith("search", KcStatus::NoService);
  EXPECT_EQ(copyPassword(&out, "m", "m"), kKRKeychainItemAbsent);
  EXPECT_EQ(console_, "getAllKeychainName, SecKeychainSearchCreateFromAttributes failed. code = [-25291].\n");

  // Bytes that are not UTF-8 make no string.
  SetUp();
  KcAttributes a;
  a.label = a.account = "M";
  a.description = kKRWiFiPasswordDescription;
  ASSERT_EQ(rec_->create(a, KcSecret("\xC3(", 2)), KcStatus::Ok);
  EXPECT_EQ(copyPassword(&out, "m", "m"), -108);
  EXPECT_EQ(console_, "KRPCWifiKeyChain, create string failed. errCode:[-108].\n");
  EXPECT_TRUE(out.isNull());
}

TEST_F(KRKeychainFixture, FinderMatchesTheLabelAsGivenOrTheDescription) {
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(QString()), -25300);
  ASSERT_EQ(savePassword("S3cr", "00:80:92:ab:cd:ef", "00:80:92:ab:cd:ef"), 0);
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername("00:80:92:AB:CD:EF"), 0);
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername("00:80:92:ab:cd:ef"), -25300);
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(QString()), 0);
  const auto calls = rec_->calls();
  EXPECT_EQ(calls.back(), "search label=- account=- description=" + std::string(kKRWiFiPasswordDescription));
  EXPECT_EQ(calls[calls.size() - 2], "search label=00:80:92:ab:cd:ef account=- description=-");
  rec_->failWith("search", KcStatus::TimedOut);
  EXPECT_EQ(KRCommonForMavlorin::findWiFiEnableKeychainItemWithUsername(QString()), -25300);
  EXPECT_EQ(console_, "getAllKeychainName, SecKeychainSearchCreateFromAttributes failed. code = [-1712].\n");
}

TEST_F(KRKeychainFixture, GetKeychainItemListsEveryMatch) {
  KcAttributes a;
  a.label = a.account = "X";
  a.description = "d";
  ASSERT_EQ(rec_->create(a, KcSecret(std::string("1"))), KcStatus::Ok);
  ASSERT_EQ(rec_->create(a, KcSecret(std::string("2"))), KcStatus::Ok);
  const auto items = getKeychainItem({{KRKeychainAttribute::Label, "X"}, {KRKeychainAttribute::Description, "d"}});
  ASSERT_EQ(items.size(), 2);
  EXPECT_EQ(items[0].ref, "rec:1");
  EXPECT_EQ(items[1].ref, "rec:2");
  EXPECT_TRUE(getKeychainItem({{KRKeychainAttribute::Label, "x"}}).isEmpty());
}
