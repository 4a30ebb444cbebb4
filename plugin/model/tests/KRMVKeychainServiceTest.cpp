// The plug-in's keychain item against a real Secret Service (gnome-keyring).
#include <gtest/gtest.h>

#include "KRMVCommonFuc.h"
#include "KrTestKeyring.h"

namespace {

// A scanner identity of this run (runs share the keyring).
QString freshIdentity() { return QString::fromStdString(kr::test::freshKeychainIdentity()); }

TEST(KRMVKeychainService, AddOnlyFindAndDelete) {
  const std::string reason = kr::test::ensureTestKeyring();
  ASSERT_TRUE(reason.empty()) << reason;
  const QString id = freshIdentity();
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(id), -25300);
  ASSERT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername(id, "first"), 0);
  EXPECT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername(id, "second"), -25299);
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(id), 0);
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(id.toUpper()), -25300);
  EXPECT_EQ(KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(id), 0);
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(id), -25300);
  EXPECT_EQ(KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(id), -25300);
}

}  // namespace
