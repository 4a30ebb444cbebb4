// Fixed paths below the root prefix.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "scn_root.h"

namespace {

// Each test changes KR_ROOT for the whole process, so the fixture puts it back afterwards. A
// variable that was unset comes back as an empty string, which PrefixForms shows to give the same
// paths.
class ScnRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* r = std::getenv("KR_ROOT");
    saved_ = r != nullptr ? r : "";
  }
  void TearDown() override { setenv("KR_ROOT", saved_.c_str(), 1); }
  std::string saved_;
};

// Unset, empty and "/" all mean no prefix, and trailing slashes are dropped, so the joined path
// never gets a double slash.
TEST_F(ScnRoot, PrefixForms) {
  struct Case {
    const char* root;  // null: unset
    const char* expect;
  } cases[] = {
      {nullptr, "/tmp/scanner/app/x"},
      {"", "/tmp/scanner/app/x"},
      {"/", "/tmp/scanner/app/x"},
      {"/sb", "/sb/tmp/scanner/app/x"},
      {"/sb//", "/sb/tmp/scanner/app/x"},
  };
  for (const Case& c : cases) {
    if (c.root == nullptr) {
      unsetenv("KR_ROOT");
    } else {
      setenv("KR_ROOT", c.root, 1);
    }
    char out[128];
    EXPECT_EQ(scn_root_path("/tmp/scanner/app/x", out, sizeof(out)), 0);
    EXPECT_STREQ(out, c.expect) << (c.root ? c.root : "(unset)");
  }
}

TEST_F(ScnRoot, LongestPathIs127AndLongerIsRefusedNotCut) {
  const std::string fixed = "/var/scanner/app/log/wfm_trc.log";
  // The fixed path has 32 characters, so the prefix is a slash and 94 letters: 95 + 32 = 127,
  // which with the terminator just fills out[128].
  std::string prefix = "/" + std::string(127 - fixed.size() - 1, 'r');
  setenv("KR_ROOT", prefix.c_str(), 1);
  char out[128];
  ASSERT_EQ(scn_root_path(fixed.c_str(), out, sizeof(out)), 0);
  EXPECT_EQ(std::string(out).size(), 127u);

  // One more letter makes 128 characters. The refusal must also empty the buffer, so that no
  // caller goes on with a shortened path.
  setenv("KR_ROOT", (prefix + "r").c_str(), 1);
  EXPECT_EQ(scn_root_path(fixed.c_str(), out, sizeof(out)), -ENAMETOOLONG);
  EXPECT_STREQ(out, "");

  // A smaller buffer refuses too.
  setenv("KR_ROOT", "/sb", 1);
  char small[10];
  // "/sb" and the fixed path need 35 characters and a terminator, against 10 bytes.
  EXPECT_EQ(scn_root_path(fixed.c_str(), small, sizeof(small)), -ENAMETOOLONG);
  EXPECT_EQ(scn_root_path("relative", out, sizeof(out)), -EINVAL);
}

TEST_F(ScnRoot, CheckNamesTheProgramAndThePath) {
  const char* paths[] = {"/tmp/scanner/app/a", "/usr/local/scanner/etc/app/wfm_setup.ini", nullptr};
  setenv("KR_ROOT", "/sb", 1);
  EXPECT_TRUE(scn_root_check("prog", paths));
  // With this prefix of 101 characters the first path comes to 119 and fits, while the second
  // comes to 141, so the message must name the second. The null entry ends the list.
  std::string prefix = "/" + std::string(100, 'q');
  setenv("KR_ROOT", prefix.c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(scn_root_check("prog", paths));
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("prog:"), std::string::npos) << err;
  EXPECT_NE(err.find("\"/usr/local/scanner/etc/app/wfm_setup.ini\""), std::string::npos) << err;
  EXPECT_NE(err.find("127"), std::string::npos) << err;
}

}  // namespace
