// The scanner program trace ring and its trace file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "KrTestSandbox.h"
#include "app_cmn_memtrc.h"

namespace fs = std::filesystem;

namespace {

class MemTrc : public ::testing::Test {
 protected:
  void SetUp() override {
    logDir_ = kr::test::sandboxRoot() / "var/scanner/app/log";
    fs::create_directories(logDir_);
  }
  void TearDown() override { app_cmn_free_trc(); }

  // The texts of the written file's lines, each line checked for the time stamp.
  std::vector<std::string> texts(const fs::path& file) {
    // "yyyy/mm/dd hh:mm:ss.uuuuuu " before each text.
    static const std::string shape = "dddd/dd/dd dd:dd:dd.dddddd ";
    std::vector<std::string> out;
    std::istringstream in(kr::test::readFile(file));
    std::string l;
    while (std::getline(in, l)) {
      bool ok = l.size() >= shape.size();
      for (size_t i = 0; ok && i < shape.size(); ++i)
        ok = shape[i] == 'd' ? (l[i] >= '0' && l[i] <= '9') : l[i] == shape[i];
      EXPECT_TRUE(ok) << l;
      out.push_back(ok ? l.substr(shape.size()) : l);
    }
    return out;
  }

  fs::path logDir_;
};

TEST_F(MemTrc, SetUpPathsLevelAndRefusal) {
  setenv("APP_DEBUG", "2", 1);
  ASSERT_EQ(app_cmn_init_trc(100, "scl_init.log"), 0);
  EXPECT_EQ(std::string(app_cmn_file_path_gcz), (logDir_ / "scl_init.log").string());
  EXPECT_EQ(std::string(app_cmn_temp_file_path_gcz), (logDir_ / "scl_init.log.tmp").string());
  EXPECT_EQ(app_cmn_max_size_gi, 100);
  EXPECT_EQ(app_cmn_counter_gi, 0);
  EXPECT_EQ(app_cmn_level_gn, 2);

  for (const char* bad : {"4", "-1", "x", "2x"}) {
    setenv("APP_DEBUG", bad, 1);
    ASSERT_EQ(app_cmn_init_trc(10, "wfm_trc.log"), 0);
    EXPECT_EQ(app_cmn_level_gn, 0) << bad;
  }
  unsetenv("APP_DEBUG");

  // A root prefix that pushes the temporary path past 127 characters.
  std::string saved = std::getenv("KR_ROOT");
  std::string root = "/" + std::string(127 - std::string("/var/scanner/app/log/wfm_trc.log.tmp").size(), 'r');
  setenv("KR_ROOT", root.c_str(), 1);
  EXPECT_EQ(app_cmn_init_trc(10, "wfm_trc.log"), -ENAMETOOLONG);
  EXPECT_STREQ(app_cmn_temp_file_path_gcz, "");
  setenv("KR_ROOT", saved.c_str(), 1);
}

TEST_F(MemTrc, WrappedRingWritesEntryOrderNewestFirst) {
  ASSERT_EQ(app_cmn_init_trc(5, "scl_init.log"), 0);
  for (int i = 1; i <= 7; ++i) app_cmn_put_trc("[INFO]%d line %d", 100 + i, i);
  EXPECT_EQ(app_cmn_counter_gi, 2);
  app_cmn_write_trc();
  std::vector<std::string> expect = {"[INFO]106 line 6", "[INFO]107 line 7", "[INFO]103 line 3", "[INFO]104 line 4",
                                     "[INFO]105 line 5"};
  EXPECT_EQ(texts(logDir_ / "scl_init.log"), expect);
  EXPECT_FALSE(fs::exists(logDir_ / "scl_init.log.tmp"));
  // Writing empties the ring.
  EXPECT_EQ(app_cmn_counter_gi, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(app_cmn_trc_gpst[i].text[0], '\0');
}

TEST_F(MemTrc, LongFormatsAndTextsAreCut) {
  ASSERT_EQ(app_cmn_init_trc(10, "t.log"), 0);
  // 85 characters: stored as its first 78, unformatted.
  std::string f85 = "[ERR]%d " + std::string(77, 'a');
  ASSERT_EQ(f85.size(), 85u);
  EXPECT_EQ(app_cmn_put_trc(f85.c_str(), 5), 78);  // NOLINT: literal on purpose
  EXPECT_EQ(std::string(app_cmn_trc_gpst[0].text), f85.substr(0, 78));

  // Exactly 79 characters: formatted, but without its last character.
  std::string f79 = "[INFO]%d " + std::string(69, 'b') + "Z";
  ASSERT_EQ(f79.size(), 79u);
  app_cmn_put_trc(f79.c_str(), 7);
  EXPECT_EQ(std::string(app_cmn_trc_gpst[1].text), "[INFO]7 " + std::string(69, 'b'));

  // A formatted text beyond 78 characters keeps 78; the formatting's length is returned.
  std::string arg(100, 'c');
  EXPECT_EQ(app_cmn_put_trc("[WARN]%d %s", 1, arg.c_str()), 108);
  EXPECT_EQ(std::string(app_cmn_trc_gpst[2].text), ("[WARN]1 " + arg).substr(0, 78));
}

TEST_F(MemTrc, EmptyRingReplacesTheLogByAnEmptyFile) {
  kr::test::writeFile(logDir_ / "t.log", "old contents\n");
  ASSERT_EQ(app_cmn_init_trc(10, "t.log"), 0);
  app_cmn_write_trc();
  ASSERT_TRUE(fs::exists(logDir_ / "t.log"));
  EXPECT_EQ(fs::file_size(logDir_ / "t.log"), 0u);
}

TEST_F(MemTrc, EmptyTextEndsTheFile) {
  ASSERT_EQ(app_cmn_init_trc(10, "t.log"), 0);
  app_cmn_put_trc("first");
  app_cmn_put_trc("%s", "");
  app_cmn_put_trc("third");
  app_cmn_write_trc();
  EXPECT_EQ(texts(logDir_ / "t.log"), std::vector<std::string>{"first"});
}

TEST_F(MemTrc, TraceFileIs0644AndTheTemporaryLinkIsNotFollowed) {
  mode_t old = umask(0);
  ASSERT_EQ(app_cmn_init_trc(10, "t.log"), 0);
  app_cmn_put_trc("one");
  app_cmn_write_trc();
  struct stat st {};
  ASSERT_EQ(stat((logDir_ / "t.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  umask(old);

  // The temporary name is a link planted by someone else: the file it points
  // to stays untouched, the old log is already gone and the ring keeps its lines.
  fs::path victim = kr::test::sandboxRoot() / "victim";
  kr::test::writeFile(victim, "precious\n");
  fs::create_symlink(victim, logDir_ / "t.log.tmp");
  app_cmn_put_trc("kept");
  app_cmn_write_trc();
  EXPECT_EQ(kr::test::readFile(victim), "precious\n");
  EXPECT_FALSE(fs::exists(logDir_ / "t.log"));
  EXPECT_EQ(app_cmn_counter_gi, 1);

  fs::remove(logDir_ / "t.log.tmp");
  app_cmn_write_trc();
  EXPECT_EQ(texts(logDir_ / "t.log"), std::vector<std::string>{"kept"});
}

TEST_F(MemTrc, TemporaryFileThatCannotBeMadeKeepsTheRing) {
  kr::test::writeFile(logDir_ / "t.log", "old\n");
  ASSERT_EQ(app_cmn_init_trc(10, "t.log"), 0);
  fs::create_directory(logDir_ / "t.log.tmp");  // cannot be opened for writing
  app_cmn_put_trc("a");
  app_cmn_put_trc("b");
  app_cmn_write_trc();
  EXPECT_FALSE(fs::exists(logDir_ / "t.log"));
  EXPECT_EQ(app_cmn_counter_gi, 2);
  EXPECT_STREQ(app_cmn_trc_gpst[1].text, "b");
}

}  // namespace
