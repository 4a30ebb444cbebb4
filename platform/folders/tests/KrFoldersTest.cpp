/*
 * Tests folder lookup, creation and macOS path mapping below the sandbox root. The lookup tests
 * only compare strings, while the ensure() tests change modes, links and owners on disk and read
 * the result back with stat() or lstat(). EnvGuard puts the variable it is given back when a test
 * ends, because the environment is shared by the whole process.
 */
#include "KrFolders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "KrTestSandbox.h"

using kr::folders::Folder;

namespace {

// Restores an environment variable when the scope ends.
class EnvGuard {
 public:
  // `had_` tells an unset variable from one set to "", which the destructor must restore
  // differently. The value is copied because a later setenv() may invalidate what getenv()
  // returned. The name is kept as a pointer, so it must outlive the guard.
  explicit EnvGuard(const char* name) : name_(name) {
    if (const char* v = std::getenv(name)) { had_ = true; old_ = v; }
  }
  ~EnvGuard() { had_ ? setenv(name_, old_.c_str(), 1) : unsetenv(name_); }
 private:
  const char* name_;
  bool had_ = false;
  std::string old_;
};

}  // namespace

TEST(KrFolders, EveryFolderLiesBelowTheSandboxRoot) {
  const std::string root = kr::test::sandboxRoot().string();
  EnvGuard g("XDG_CONFIG_HOME");
  setenv("XDG_CONFIG_HOME", "/etc/elsewhere", 1);  // ignored under KR_ROOT
  for (Folder f : {Folder::Home, Folder::UserPreferences, Folder::UserLogs, Folder::UserCaches,
                   Folder::UserApplicationSupport, Folder::LocalApplicationSupport,
                   Folder::TemporaryItems, Folder::PrivateTmp, Folder::Applications, Folder::Runtime}) {
    std::string p = kr::folders::path(f);
    // rfind() at position 0 is a prefix test, and the slash after the root keeps a sibling folder
    // whose name merely starts the same from passing.
    EXPECT_EQ(p.rfind(root + "/", 0), 0u) << p;
  }
  EXPECT_EQ(kr::folders::path(Folder::Home), root + "/home");
  EXPECT_EQ(kr::folders::path(Folder::UserPreferences), root + "/home/.config/korrivan/Preferences");
  EXPECT_EQ(kr::folders::path(Folder::PrivateTmp), root + "/tmp");
}

TEST(KrFolders, WithoutRootTheXdgFoldersAreUsed) {
  EnvGuard r("KR_ROOT"), c("XDG_CONFIG_HOME"), s("XDG_STATE_HOME"), h("HOME");
  unsetenv("KR_ROOT");
  setenv("HOME", "/home/someone", 1);
  setenv("XDG_CONFIG_HOME", "/cfg", 1);
  // A relative value is dropped, so the logs fall back to the default below HOME, while the
  // absolute "/cfg" is used as given.
  setenv("XDG_STATE_HOME", "relative/ignored", 1);
  EXPECT_EQ(kr::folders::path(Folder::UserPreferences), "/cfg/korrivan/Preferences");
  EXPECT_EQ(kr::folders::path(Folder::UserLogs), "/home/someone/.local/state/korrivan/Logs");
  EXPECT_EQ(kr::folders::path(Folder::PrivateTmp), "/tmp");
  EXPECT_EQ(kr::folders::path(Folder::Applications), KR_INSTALL_PREFIX);
}

TEST(KrFolders, MacPathsMapOntoTheirFolders) {
  const std::string root = kr::test::sandboxRoot().string();
  // The second case spells home out in full instead of using "~". The last two match no prefix and
  // must come back unchanged.
  struct Case { std::string mac, linux; } cases[] = {
      {"~/Library/Preferences/a.plist", kr::folders::path(Folder::UserPreferences) + "/a.plist"},
      {root + "/home/Library/Logs/KorrivanMavl", kr::folders::path(Folder::UserLogs) + "/KorrivanMavl"},
      {"/Library/Application Support/QOR/x.plist",
       kr::folders::path(Folder::LocalApplicationSupport) + "/QOR/x.plist"},
      {"/private/tmp/pcwifioccupy_MV.filelock", root + "/tmp/pcwifioccupy_MV.filelock"},
      {"/Applications/Foo.app", kr::folders::path(Folder::Applications) + "/Foo.app"},
      {"/Libraryx/other", "/Libraryx/other"},
      {"/usr/bin/true", "/usr/bin/true"},
  };
  for (const Case& c : cases) EXPECT_EQ(kr::folders::mapMacPath(c.mac), c.linux) << c.mac;
}

TEST(KrFolders, EnsureCreatesPrivateFoldersAndReportsFailure) {
  std::string p;
  ASSERT_EQ(kr::folders::ensure(Folder::Runtime, &p), 0);
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  auto file = kr::test::freshDir("ensure") / "plain";
  kr::test::writeFile(file, "x");
  // A plain file stands where a parent folder is needed: stat() on the full path fails, then the
  // walk down the parents meets "plain" and returns ENOTDIR.
  EXPECT_EQ(kr::folders::makeDirs((file / "below").string()), ENOTDIR);
}

TEST(KrFolders, ConfiningTheEnvironmentKeepsLibrariesBelowTheRoot) {
  EnvGuard a("XDG_RUNTIME_DIR"), b("XDG_CACHE_HOME"), c("TMPDIR");
  // One variable starts unset and one points outside the root, so both creating and overwriting
  // are covered.
  unsetenv("XDG_RUNTIME_DIR");
  setenv("XDG_CACHE_HOME", "/var/cache/elsewhere", 1);
  kr::folders::confineEnvironmentToRoot();
  const std::string root = kr::test::sandboxRoot().string();
  EXPECT_EQ(std::string(std::getenv("XDG_RUNTIME_DIR")), root + "/run");
  EXPECT_EQ(std::string(std::getenv("XDG_CACHE_HOME")), root + "/home/.cache");
  EXPECT_EQ(std::string(std::getenv("TMPDIR")), root + "/tmp");
  // The folders the lookup gives are unchanged by it.
  EXPECT_EQ(kr::folders::path(Folder::UserCaches), root + "/home/.cache/korrivan");
}

TEST(KrFolders, PrivateFoldersMustBeRealFoldersOfThisUser) {
  // Too open: the rights are taken back.
  std::string run = kr::folders::path(Folder::Runtime);
  ASSERT_EQ(kr::folders::makeDirs(run), 0);
  // chmod() is not subject to the umask, so the folder really has mode 0777 before ensure()
  // narrows it.
  chmod(run.c_str(), 0777);
  ASSERT_EQ(kr::folders::ensure(Folder::Runtime), 0);
  struct stat st {};
  ASSERT_EQ(lstat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // A link in its place is refused, even to a folder of ours.
  std::string tmp = kr::folders::path(Folder::TemporaryItems);
  std::string base = tmp.substr(0, tmp.rfind('/'));  // ".../korrivan-<uid>"
  auto target = kr::test::freshDir("elsewhere");
  ASSERT_EQ(symlink(target.c_str(), base.c_str()), 0);
  // makeDirs() follows the link and accepts the folder behind it. checkPrivateFolder() then opens
  // the base with O_NOFOLLOW and gives EPERM, before TemporaryItems would be created.
  EXPECT_EQ(kr::folders::ensure(Folder::TemporaryItems), EPERM);
  EXPECT_TRUE(std::filesystem::is_empty(target));  // nothing made through the link
}

TEST(KrFolders, APrivateFolderOfAnotherUserIsRefusedAndLeftAsItIs) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a folder to another uid";
  std::string run = kr::folders::path(Folder::Runtime);
  ASSERT_EQ(kr::folders::makeDirs(run), 0);
  // 0755 carries group and other bits, so narrowing ahead of the owner test would show below as
  // 0700.
  ASSERT_EQ(chmod(run.c_str(), 0755), 0);
  ASSERT_EQ(chown(run.c_str(), 12345, 12345), 0);
  EXPECT_EQ(kr::folders::ensure(Folder::Runtime), EPERM);
  struct stat st {};
  ASSERT_EQ(lstat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);
  EXPECT_EQ(st.st_mode & 0777, 0755u);  // not narrowed: it is not ours
}

TEST(KrFolders, MacPathsThatClimbOutAreRefused) {
  for (const char* p : {"~/Library/Preferences/../../../../etc/x", "/tmp/../etc/passwd", "..", "/Applications/a/.."})
    EXPECT_EQ(kr::folders::mapMacPath(p), "") << p;
  // Dots inside a longer name do not make a ".." component, so this path is still mapped.
  EXPECT_NE(kr::folders::mapMacPath("/tmp/a..b/..c"), "");
}
