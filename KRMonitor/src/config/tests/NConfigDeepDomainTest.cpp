// A preferences domain nested deeper than property lists may be: the open reads
// it as damaged and runs on with the defaults, and leaves the file as it was.
#include <gtest/gtest.h>

#include "KRConfigTestUtil.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

using kr::test::getLong;
using kr::test::NConfig;
using kr::test::storedDomain;

namespace {

// The stored domain with "Compress Rate 1" 500 and, under "Deep", `depth`
// nested arrays, as XML (100,000 levels make a file of 1.5 MB).
std::string domainWithNesting(int depth) {
  QByteArray xml;
  EXPECT_EQ(kr::plist::writePlistBytes(storedDomain({{"Compress Rate 1", 500}}), kr::plist::PlistFormat::Xml, &xml),
            kr::plist::PlistStatus::Ok);
  std::string s = xml.toStdString();
  std::string deep = "<key>Deep</key>";
  for (int i = 0; i < depth; ++i) deep += "<array>";
  for (int i = 0; i < depth; ++i) deep += "</array>";
  const size_t at = s.find("<dict>");
  EXPECT_NE(at, std::string::npos);
  return s.insert(at + 6, deep);
}

}  // namespace

TEST_F(NConfig, ADomainNestedTooDeepReadsAsDamagedAndTheDefaultsApply) {
  const std::string path = kr::prefs::KrPrefsDomain(kr::test::kTestBundleId).filePath().toStdString();
  // The domain's dictionary counts as one level: 255 arrays in it are the deepest readable nesting.
  for (int depth : {kr::plist::kMaxPlistDepth - 1, kr::plist::kMaxPlistDepth, 100000}) {
    SCOPED_TRACE(depth);
    const std::string file = domainWithNesting(depth);
    kr::test::writeFile(path, file);
    open(16);
    EXPECT_EQ(getLong(53), depth < kr::plist::kMaxPlistDepth ? 500 : 788);  // the stored value, or the default
    EXPECT_EQ(getLong(7), 5);
    EXPECT_EQ(NConfigMethods::GetConfigSettingCount(), 1);
    EXPECT_EQ(kr::test::readFile(path), file);  // reading never rewrites the domain
    NConfigMethods::CloseConfig();
  }
}
