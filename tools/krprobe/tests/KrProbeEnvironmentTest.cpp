// krprobe's own start: below KR_ROOT its environment is confined to the root
// as the programs' is, so the libraries its groups use (Qt among them) make
// nothing where HOME, TMPDIR or the XDG variables of the caller point.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

TEST(KrProbeEnvironment, AQtGroupMakesNothingOutsideTheRoot) {
  const fs::path root = kr::test::freshDir("root");
  const fs::path outside = kr::test::freshDir("outside");
  // An alert answered at once: it runs a QApplication, which makes Qt's
  // runtime folder where XDG_RUNTIME_DIR points.
  const krprobetest::ProbeRun r = krprobetest::probe({"alert", "msg", "notify", "--press", "OK"}, root,
                                                     {{"HOME", (outside / "home").string()},
                                                      {"TMPDIR", (outside / "tmp").string()},
                                                      {"XDG_RUNTIME_DIR", (outside / "run").string()},
                                                      {"XDG_CACHE_HOME", (outside / "cache").string()},
                                                      {"XDG_CONFIG_HOME", (outside / "config").string()}});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(fs::is_empty(outside));
  struct stat st {};
  ASSERT_EQ(lstat((root / "run").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}
