// krprobe config against a fixture domain: the getters, the setters with their
// page-size conversion, the layout version, the profiles and the hub fields.
#include <gtest/gtest.h>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

// Returns the text the program printed and puts its exit status in *status. What one call leaves
// for the next is the content of the fixture file.
std::string probe(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(KR_PROBE_BIN, args, status);
}

// "Device Type" 16, no "Plist Version" (so version 0), two profiles, the
// second current; a quick-launch dictionary of its own.
const char kFixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>Device Type</key><integer>16</integer>
  <key>Resolutions</key><integer>3</integer>
  <key>Compress Rate 1</key><integer>600</integer>
  <key>Setting Index</key><integer>2</integer>
  <key>Pickpane Settings</key><dict><key>Resolutions</key><integer>2</integer></dict>
  <key>Scanning Settings</key><array>
    <dict><key>Setting Name</key><string>Mail</string></dict>
    <dict><key>Setting Name</key><string>Archive</string><key>Resolutions</key><integer>4</integer></dict>
  </array>
</dict></plist>
)";

// The domain file is written anew before each test, so a value set by one test cannot reach
// another.
class NConfigProbe : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture = (kr::test::freshDir("probe") / "domain.plist").string();
    kr::test::writeFile(fixture, kFixture);
  }
  std::string fixture;
};

}  // namespace

TEST_F(NConfigProbe, GetSetVersionAndProfilesOfAFixtureDomain) {
  int status = -1;
  // Profile 2 is current, so kind 7 gives Archive's 4 and not the top level's 3, and 39 gives its
  // name. Kind 53 is held at the top level and gives 600.
  EXPECT_EQ(probe({"config", "--domain", fixture, "get", "7", "53", "39"}, &status),
            "open 0x00000000 set ordinary\n7 \"Resolutions\" = 4\n53 \"Compress Rate 1\" = 600\n"
            "39 \"Setting Name\" = \"Archive\"\n");
  EXPECT_EQ(status, 0);
  // The staged manager's language is 0: popup position 2 is stored as code 9.
  const std::string set = probe({"config", "--domain", fixture, "set", "26", "2", "4", "Head"}, &status);
  // The 2 printed here is the popup position again: the getter turns the stored code back, so the
  // conversion is covered in both directions.
  EXPECT_EQ(set, "open 0x00000000 set ordinary\n26 \"Page Size Code\" = 2\n4 \"File name head\" = \"Head\"\n");
  EXPECT_EQ(probe({"config", "--domain", fixture, "version"}, &status), "open 0x00000000 set ordinary\nversion 0\n");
  const std::string profiles = probe({"config", "--domain", fixture, "profiles"}, &status);
  // The count includes profile 0, the top-level settings, so two stored profiles make 3.
  EXPECT_NE(profiles.find("count 3\ncurrent 2\n"), std::string::npos) << profiles;
  EXPECT_NE(profiles.find("2 \"Archive\"\n"), std::string::npos) << profiles;
  EXPECT_EQ(status, 0);
}

TEST_F(NConfigProbe, TheHubFieldsAndTheDeviceTypeAreSetExplicitly) {
  int status = -1;
  // Index 1 selects the fixture's own quick-launch dictionary, which holds 2. Index 3 in the next
  // call selects a predefined setting, which holds 1.
  EXPECT_EQ(probe({"config", "--domain", fixture, "--pickpane", "1", "1", "get", "7"}, &status),
            "open 0x00000000 set ordinary\n7 \"Resolutions\" = 2\n");
  EXPECT_EQ(probe({"config", "--domain", fixture, "--pickpane", "1", "3", "get", "7"}, &status),
            "open 0x00000000 set ordinary\n7 \"Resolutions\" = 1\n");
  // Registration by an extension application makes the current profile read as 0 although the
  // fixture stores 2.
  EXPECT_EQ(probe({"config", "--domain", fixture, "--register", "get", "45"}, &status),
            "open 0x00000000 set ordinary\n45 \"Setting Index\" = 0\n");
  const std::string raw = probe({"config", "--domain", fixture, "--device", "40", "raw"}, &status);
  // rfind with position 0 can match only at the start, so this is a prefix test: device type 40
  // must open the overhead set.
  EXPECT_EQ(raw.rfind("open 0x00000000 set overhead\n{\n", 0), 0u) << raw;
  EXPECT_NE(raw.find("\"Korrivan PPPreSettings\" = (\n"), std::string::npos);
  EXPECT_EQ(status, 0);
  // Kind 43 has no value to print, so the output ends after the opening line and the exit status
  // becomes 2.
  EXPECT_EQ(probe({"config", "--domain", fixture, "get", "43"}, &status), "open 0x00000000 set ordinary\n");
  EXPECT_EQ(status, 2);
}
