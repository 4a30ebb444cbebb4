// The bundle switches read without Qt: each kind of property-list value that
// can sit under "DoUSM" and "DeviceOccupy", and the missing or damaged files.
#include <gtest/gtest.h>

#include <plist/plist.h>

#include <filesystem>
#include <functional>
#include <string>

#include "KRCommonSwitches.h"
#include "KRConsoleLog.h"
#include "KrBundleCore.h"
#include "KrPlistCore.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

using MakeValue = std::function<plist_t()>;

struct ValueCase {
  const char* what;
  MakeValue make;
  uint8_t doUSM;    // getDoUSMMode() with this value under "DoUSM"
  bool occupied;    // getMobileOccupyStatus() with it under "DeviceOccupy"
};

plist_t data(const std::string& bytes) { return plist_new_data(bytes.data(), bytes.size()); }

const ValueCase kValues[] = {
    {"integer", [] { return plist_new_uint(0x1FF); }, 0xFF, true},
    {"zero", [] { return plist_new_uint(0); }, 0, false},
    {"negative integer", [] { return plist_new_uint(static_cast<uint64_t>(int64_t{-2})); }, 0xFE, true},
    {"true", [] { return plist_new_bool(1); }, 1, true},
    {"false", [] { return plist_new_bool(0); }, 0, false},
    {"real rounded half away from zero", [] { return plist_new_real(2.5); }, 3, true},
    {"negative real", [] { return plist_new_real(-2.5); }, 0xFD, true},
    {"small real", [] { return plist_new_real(0.4); }, 0, false},
    {"real past the 64-bit range", [] { return plist_new_real(1e30); }, 0, true},
    {"decimal string", [] { return plist_new_string(" +12 "); }, 12, false},
    {"hexadecimal string", [] { return plist_new_string("0x10"); }, 0, false},
    {"string with a tail", [] { return plist_new_string("12abc"); }, 0, false},
    {"string of one sign", [] { return plist_new_string("-"); }, 0, false},
    {"decimal data", [] { return data("7"); }, 7, true},
    {"data that is no number", [] { return data("\x01\x02"); }, 0, false},
    {"array", [] {
       plist_t a = plist_new_array();
       plist_array_append_item(a, plist_new_uint(5));
       return a;
     }, 0, false},
};

class KRCommonSwitchesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = kr::test::freshDir("switches") / "Korrivan Manager Mavlorin Edition.app";
    fs::create_directories(app_ / "Contents/Resources");
    kr::bundle::setMainBundlePath(app_.string());
    kr::log::setConsoleSink(
        [](const std::string& t, void* self) { static_cast<KRCommonSwitchesTest*>(self)->lines_ += t; }, this);
  }
  void TearDown() override {
    kr::log::setConsoleSink(nullptr, nullptr);
    kr::bundle::setMainBundlePath("");
  }
  // Writes {key: value} (the value taken over) to the bundle file `relative`;
  // a null value writes an empty dictionary.
  void writeDict(const char* relative, const char* key, plist_t value) {
    kr::plist::KrPlistDoc doc(plist_new_dict());
    if (value) plist_dict_set_item(doc.root(), key, value);
    ASSERT_EQ(kr::plist::writeFileAtomic(doc.root(), (app_ / relative).string(), kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
  }
  fs::path app_;
  std::string lines_;
};

TEST_F(KRCommonSwitchesTest, EachKindOfValue) {
  for (const ValueCase& c : kValues) {
    writeDict("Contents/Resources/KRImg.plist", "DoUSM", c.make());
    writeDict("Contents/Info.plist", "DeviceOccupy", c.make());
    EXPECT_EQ(getDoUSMMode(), c.doUSM) << c.what;
    EXPECT_TRUE(getMobileDebugMode()) << c.what;
    EXPECT_EQ(getMobileOccupyStatus(), c.occupied) << c.what;
  }
  EXPECT_EQ(lines_, "");
}

TEST_F(KRCommonSwitchesTest, MissingKeysAndFiles) {
  // No files: 0 and false, and the console line for the Info.plist reads only.
  EXPECT_EQ(getDoUSMMode(), 0);
  EXPECT_EQ(lines_, "");
  EXPECT_FALSE(getMobileDebugMode());
  EXPECT_FALSE(getMobileOccupyStatus());
  size_t lines = 0;
  for (size_t at = 0; (at = lines_.find("Can not find KorrivanManager info.plist", at)) != std::string::npos; ++at)
    ++lines;
  EXPECT_EQ(lines, 2u);

  // Files without the keys.
  lines_.clear();
  writeDict("Contents/Resources/KRImg.plist", "DoUSM", nullptr);
  writeDict("Contents/Info.plist", "DeviceOccupy", nullptr);
  EXPECT_EQ(getDoUSMMode(), 0);
  EXPECT_FALSE(getMobileDebugMode());
  EXPECT_FALSE(getMobileOccupyStatus());
  EXPECT_EQ(lines_, "");

  // A list that is not a dictionary, and damaged bytes, read as unreadable.
  kr::plist::KrPlistDoc array(plist_new_array());
  plist_array_append_item(array.root(), plist_new_uint(1));
  ASSERT_EQ(kr::plist::writeFileAtomic(array.root(), (app_ / "Contents/Info.plist").string(),
                                       kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  EXPECT_FALSE(getMobileDebugMode());
  EXPECT_NE(lines_.find("Can not find KorrivanManager info.plist"), std::string::npos);
  kr::test::writeFile(app_ / "Contents/Resources/KRImg.plist", "damaged");
  EXPECT_EQ(getDoUSMMode(), 0);

  // Each call reads the file again.
  writeDict("Contents/Resources/KRImg.plist", "DoUSM", plist_new_uint(4));
  EXPECT_EQ(getDoUSMMode(), 4);
}

}  // namespace
