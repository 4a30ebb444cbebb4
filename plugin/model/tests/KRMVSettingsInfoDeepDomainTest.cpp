// The settings model on a preferences domain nested deeper than property lists
// may be (100,000 levels, a file of 1.5 MB): the domain reads as damaged, the
// model starts with the defaults and saves them in its place.
#include <gtest/gtest.h>

#include "KRMVSettingsInfo.h"
#include "KRMVTestBundles.h"

using namespace krmv::test;

namespace {

class KRMVSettingsInfoDeepDomain : public ::testing::Test {
 protected:
  void SetUp() override {
    useManagerBundle();
    krmv::setWirelessAddressSource([] { return QStringLiteral("aa:bb:cc:dd:ee:02"); });
    ASSERT_EQ(globalDomain().replace({{"AppleLanguages", QVariantList{"en-US"}}}), kr::prefs::PrefsStatus::Ok);
    ASSERT_EQ(kr::launch::writeLoginItems({}), 0);
  }
  void TearDown() override { krmv::setWirelessAddressSource({}); }
};

// A domain whose "ScanMode" is 3 and whose "Deep" holds `depth` nested arrays.
std::string deepDomain(int depth) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>ScanMode</key><integer>3</integer><key>Deep</key>";
  for (int i = 0; i < depth; ++i) s += "<array>";
  for (int i = 0; i < depth; ++i) s += "</array>";
  return s + "</dict></plist>\n";
}

}  // namespace

TEST_F(KRMVSettingsInfoDeepDomain, ATooDeepDomainGivesTheDefaultsAndIsReplaced) {
  // The domain's dictionary counts as one level: 255 arrays in it are the deepest readable nesting.
  for (int depth : {kr::plist::kMaxPlistDepth - 1, 100000}) {
    SCOPED_TRACE(depth);
    const bool tooDeep = depth >= kr::plist::kMaxPlistDepth;
    kr::test::writeFile(managerDomain().filePath().toStdString(), deepDomain(depth));
    auto model = KRMVSettingsInfo::create();
    ASSERT_TRUE(model);
    EXPECT_EQ(model->scanMode(), tooDeep ? 0 : 3);
    EXPECT_TRUE(model->savedOnInit());
    // The saved domain reads again: a damaged one was replaced, a readable one kept its keys.
    QVariantMap d;
    ASSERT_EQ(managerDomain().read(&d), kr::prefs::PrefsStatus::Ok);
    EXPECT_EQ(d.contains("Deep"), !tooDeep);
    EXPECT_EQ(d.value("ScanMode"), tooDeep ? 0 : 3);
    EXPECT_TRUE(d.value("Common").toMap().contains("Save Folder"));
  }
}
