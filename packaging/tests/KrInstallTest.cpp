// `cmake --install` of this build into a DESTDIR below the sandbox: the tree
// it makes (the staged suite as built, the desktop entry, the icon, the udev
// rule), that a second install gives the same tree, the installed manager
// started where it lies (its plug-in, frameworks, login item and OCR
// processes found from it, nothing written into the tree while it runs), and
// the installs that must stop before they write anything.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KrMessageClient.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrTestProcess;

namespace {

constexpr const char* kPrefix = "/usr/local";
constexpr const char* kSuite = "Korrivan Mavlorin Edition";
constexpr const char* kManager = "Korrivan Manager Mavlorin Edition";

std::string managerRel() { return std::string(kManager) + ".app/Contents/MacOS/" + kManager; }

// A program's standard output and error together, and its exit status.
std::string runMerged(const std::vector<std::string>& command, int* status,
                      const std::map<std::string, std::optional<std::string>>& env = {},
                      std::chrono::milliseconds timeout = 300s) {
  std::vector<std::string> args = {"-c", "exec \"$0\" \"$@\" 2>&1"};
  args.insert(args.end(), command.begin(), command.end());
  return kr::test::runToEnd("/bin/sh", args, status, env, timeout);
}

// Runs a program as root without root's capabilities: the same user (so it
// reads the build wherever the checkout lies, below a 0700 folder too), held
// to the permission bits of what it touches as any other user is.
const std::vector<std::string> kWithoutCapabilities = {"/usr/bin/setpriv", "--inh-caps=-all", "--bounding-set=-all"};

// `cmake --install` of the build with `prefix`, into `destdir`; without
// root's capabilities when `unprivileged` (for root).
std::string install(const fs::path& destdir, const std::string& prefix, int* status, bool unprivileged = false) {
  std::vector<std::string> command;
  if (unprivileged) command = kWithoutCapabilities;
  command.insert(command.end(), {KR_TEST_CMAKE, "--install", kr::test::binaryDir().string(), "--prefix", prefix});
  return runMerged(command, status, {{"DESTDIR", destdir.string()}});
}

// Everything of a tree that an install or a run could change: each entry's
// type and permissions, a file's size, time and bytes, a link's target.
// Folders' own times are left out (a fresh install makes fresh folders).
std::map<std::string, std::string> snapshot(const fs::path& top) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(top); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path p = it->path();
    struct stat st {};
    if (lstat(p.c_str(), &st) != 0) continue;
    std::ostringstream line;
    line << std::oct << (st.st_mode & 07777) << std::dec << ' ' << st.st_uid << ' ';
    if (S_ISLNK(st.st_mode)) {
      line << "link " << fs::read_symlink(p).string();
    } else if (S_ISDIR(st.st_mode)) {
      line << "dir";
    } else {
      line << "file " << st.st_size << ' ' << st.st_mtim.tv_sec << '.' << st.st_mtim.tv_nsec << ' '
           << std::hash<std::string>{}(kr::test::readFile(p));
    }
    out[p.lexically_relative(top).string()] = line.str();
  }
  return out;
}

// The entries of `a` and `b` that differ, one line each (empty when equal).
std::string differences(const std::map<std::string, std::string>& a, const std::map<std::string, std::string>& b) {
  std::string out;
  for (const auto& [path, what] : a) {
    auto it = b.find(path);
    if (it == b.end()) {
      out += "gone: " + path + "\n";
    } else if (it->second != what) {
      out += "changed: " + path + " (" + what + " -> " + it->second + ")\n";
    }
  }
  for (const auto& [path, what] : b)
    if (!a.count(path)) out += "new: " + path + "\n";
  return out;
}

// The value of `key` in a desktop entry's text.
std::string entryValue(const std::string& text, const std::string& key) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  return {};
}

// The memory map of a process: the files it has loaded.
std::string mappedFiles(pid_t pid) { return kr::test::readFile("/proc/" + std::to_string(pid) + "/maps"); }

// One install for the tests of a process (CTest runs each test in a process of its own).
class InstallTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    destdir_ = new fs::path(kr::test::freshDir("destdir"));
    int status = -1;
    output_ = new std::string(install(*destdir_, kPrefix, &status));
    status_ = status;
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(*destdir_, ec);
    delete destdir_;
    delete output_;
  }
  void SetUp() override { ASSERT_EQ(status_, 0) << *output_; }

  static fs::path root() { return *destdir_ / fs::path(kPrefix).relative_path(); }
  static fs::path suite() { return root() / kSuite; }
  static fs::path entryFile() { return root() / "share/applications" / (std::string(KR_TEST_BUNDLE_ID) + ".desktop"); }

  static fs::path* destdir_;
  static std::string* output_;
  static int status_;
};
fs::path* InstallTree::destdir_ = nullptr;
std::string* InstallTree::output_ = nullptr;
int InstallTree::status_ = -1;

}  // namespace

TEST_F(InstallTree, HoldsTheStagedSuiteTheDesktopEntryTheIconAndTheRule) {
  // The suite is the staged one, file for file and byte for byte; what the
  // build made executable 0755, everything else 0644, whatever its umask was.
  const fs::path staged = kr::test::stageDir() / kSuite;
  std::vector<std::string> stagedFiles, installedFiles;
  for (const auto& e : fs::recursive_directory_iterator(staged))
    if (!e.is_directory()) stagedFiles.push_back(e.path().lexically_relative(staged).string());
  for (const auto& e : fs::recursive_directory_iterator(suite())) {
    const std::string rel = e.path().lexically_relative(suite()).string();
    const auto perms = e.symlink_status().permissions();
    if (e.is_symlink()) {
      installedFiles.push_back(rel);
      EXPECT_EQ(fs::read_symlink(e.path()), fs::read_symlink(staged / rel)) << rel;
      continue;
    }
    if (e.is_directory()) {
      EXPECT_EQ(perms, fs::perms(0755)) << rel;
      continue;
    }
    installedFiles.push_back(rel);
    EXPECT_TRUE(kr::test::readFile(e.path()) == kr::test::readFile(staged / rel)) << rel;
    const bool executable = (fs::status(staged / rel).permissions() & fs::perms::owner_exec) != fs::perms::none;
    EXPECT_EQ(perms, fs::perms(executable ? 0755 : 0644)) << rel;
  }
  std::sort(stagedFiles.begin(), stagedFiles.end());
  std::sort(installedFiles.begin(), installedFiles.end());
  EXPECT_EQ(installedFiles, stagedFiles);
  for (const char* part : {"PlugIns/KorrivanMavlorinEdition.bundle/Contents/MacOS/KorrivanMavlorinEdition.so",
                           "Frameworks/libKrSvcOCRFrmwk.so", "Frameworks/libKRScrambler.so.1", "Lib/libReadEngine.so",
                           "Resources/OCRControllerProcessForMavlorin.app/Contents/MacOS/OCRControllerProcessForMavlorin",
                           "Resources/Pictures/icon.png", "Info.plist"})
    EXPECT_TRUE(fs::exists(suite() / (std::string(kManager) + ".app/Contents") / part)) << part;
  // No work folder is left beside it.
  for (const auto& e : fs::directory_iterator(root()))
    EXPECT_NE(e.path().filename().string().rfind(".kr-install-", 0), 0u) << e.path();

  // The desktop entry: valid, naming the program where the prefix puts it.
  const std::string entry = kr::test::readFile(entryFile());
  ASSERT_FALSE(entry.empty()) << entryFile();
  int status = -1;
  const std::string validation = runMerged({"desktop-file-validate", entryFile().string()}, &status);
  EXPECT_EQ(status, 0) << validation;
  EXPECT_EQ(validation, "");
  EXPECT_EQ(entryValue(entry, "Type"), "Application");
  EXPECT_EQ(entryValue(entry, "Name"), kManager);
  EXPECT_EQ(entryValue(entry, "Exec"), "\"" + std::string(kPrefix) + "/" + kSuite + "/" + managerRel() + "\"");
  EXPECT_EQ(entryValue(entry, "Icon"), KR_TEST_BUNDLE_ID);
  EXPECT_NE(entryValue(entry, "Categories").find("Scanning;"), std::string::npos) << entry;
  EXPECT_EQ(entryValue(entry, "X-Korrivan-Creator"), KR_TEST_CREATOR);
  EXPECT_EQ(fs::status(entryFile()).permissions(), fs::perms(0644));

  // The icon is the bundle's picture, in the theme folder of its size.
  const fs::path icon = root() / "share/icons/hicolor/128x128/apps" / (std::string(KR_TEST_BUNDLE_ID) + ".png");
  EXPECT_TRUE(kr::test::readFile(icon) ==
              kr::test::readFile(suite() / (std::string(kManager) + ".app/Contents/Resources/Pictures/icon.png")))
      << icon;

  // The udev rule: the maker's vendor identifier, the seat's access tag, no
  // mode that opens the device to everyone.
  const std::string rule = kr::test::readFile(root() / "lib/udev/rules.d/70-korrivan-scanners.rules");
  ASSERT_FALSE(rule.empty());
  std::string vendor = KR_TEST_USB_VENDOR_ID;
  vendor = vendor.substr(2);
  for (char& c : vendor) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::vector<std::string> rules;
  std::istringstream in(rule);
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') rules.push_back(line);
  ASSERT_EQ(rules.size(), 1u) << rule;
  EXPECT_NE(rules[0].find("SUBSYSTEM==\"usb\""), std::string::npos) << rules[0];
  EXPECT_NE(rules[0].find("ATTR{idVendor}==\"" + vendor + "\""), std::string::npos) << rules[0];
  EXPECT_NE(rules[0].find("TAG+=\"uaccess\""), std::string::npos) << rules[0];
  EXPECT_EQ(rules[0].find("MODE"), std::string::npos) << rules[0];
  EXPECT_EQ(rules[0].find("GROUP"), std::string::npos) << rules[0];
}

TEST_F(InstallTree, ASecondInstallGivesTheSameTree) {
  const auto before = snapshot(*destdir_);
  // The work folder of an install that was interrupted is cleared away too.
  kr::test::writeFile(root() / ".kr-install-left/Korrivan Mavlorin Edition/Info.plist", "x");
  int status = -1;
  const std::string again = install(*destdir_, kPrefix, &status);
  ASSERT_EQ(status, 0) << again;
  EXPECT_EQ(differences(before, snapshot(*destdir_)), "");
}

TEST_F(InstallTree, TheInstalledManagerRunsWhereItLiesAndWritesNothingIntoTheTree) {
  const auto before = snapshot(*destdir_);
  const fs::path app = suite() / (std::string(kManager) + ".app");
  const fs::path exe = suite() / managerRel();

  // Started from the tree (offscreen, in the sandbox root), it comes up with
  // the installed plug-in and frameworks, and its login item names it.
  KrTestProcess m;
  ASSERT_TRUE(m.start(exe));
  const fs::path socket = kr::messages::socketPathFor(m.pid());
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(socket) || !m.running(); }, 30s)) << m.stderrText();
  ASSERT_TRUE(m.running()) << m.stderrText();
  const fs::path contents = app / "Contents";
  ASSERT_TRUE(kr::test::waitUntil(
      [&] {
        return mappedFiles(m.pid()).find((contents / "PlugIns/KorrivanMavlorinEdition.bundle").string()) !=
               std::string::npos;
      },
      30s))
      << mappedFiles(m.pid());
  const std::string maps = mappedFiles(m.pid());
  for (const char* lib : {"Frameworks/libKrSvcOCRFrmwk.so", "Frameworks/libKRScrambler.so.1"})
    EXPECT_NE(maps.find((contents / lib).string()), std::string::npos) << lib;
  EXPECT_EQ(maps.find(kr::test::stageDir().string()), std::string::npos) << "a staged file is mapped";
  std::string loginItem;
  EXPECT_TRUE(kr::test::waitUntil(
      [&] {
        std::error_code ec;  // the folder comes with the first login item
        for (fs::directory_iterator it(kr::test::sandboxRoot() / "home/.config/autostart", ec), end; !ec && it != end;
             it.increment(ec))
          if (it->path().extension() == ".desktop") loginItem = kr::test::readFile(it->path());
        return !loginItem.empty();
      },
      30s));
  EXPECT_EQ(entryValue(loginItem, "X-Korrivan-LoginItem-Path"), app.string()) << loginItem;
  EXPECT_EQ(entryValue(loginItem, "Exec"), "\"" + exe.string() + "\"") << loginItem;

  // The quit event ends it.
  int status = -1;
  const std::string quit =
      runMerged({(kr::test::binaryDir() / "bin/krprobe").string(), "msg", "send", std::to_string(m.pid()), "aevt", "quit"},
                &status, {}, 30s);
  EXPECT_EQ(status, 0) << quit;
  EXPECT_EQ(m.wait(30s), 0) << m.stderrText();

  // A searchable scan job of the manager where it lies: its OCR controller,
  // clients, framework and engines are the installed ones.
  const std::string job = runMerged({KR_TEST_SEARCHABLE_TEST, "--gtest_filter=ManagerSearchable.AThreePageJob*"},
                                    &status, {{"KR_STAGE_DIR", root().string()}, {"KR_TEST_BUNDLE_IN_PLACE", "1"}}, 600s);
  EXPECT_EQ(status, 0) << job;
  EXPECT_NE(job.find("[  PASSED  ] 1 test"), std::string::npos) << job;

  EXPECT_EQ(differences(before, snapshot(*destdir_)), "");
}

// Installs that cannot complete stop with the installer's error before they
// write any part of the program: a prefix folder that cannot be written, one
// of the other destination folders that cannot be written while the prefix
// can (as root: the install runs without root's capabilities, so the folders'
// permission bits refuse it as they refuse any user), and a prefix the
// desktop entry could not name.
TEST(InstallRefused, APrefixThatCannotBeWrittenOrNamedLeavesNothingBehind) {
  const bool root = geteuid() == 0;
  if (root) {
    if (!fs::exists(kWithoutCapabilities[0])) GTEST_SKIP() << "no setpriv to drop root's capabilities";
    std::vector<std::string> probe = kWithoutCapabilities;
    probe.push_back("/bin/true");
    int status = -1;
    const std::string out = runMerged(probe, &status, {}, 30s);
    if (status != 0) GTEST_SKIP() << "setpriv cannot drop root's capabilities here: " << out;
  }
  struct Case {
    const char* what;
    std::string prefix;
    const char* writable;  // below DESTDIR: made and left writable for the installing user
    const char* locked;    // below DESTDIR: made and left unwritable for it
    const char* error;     // '@' stands for DESTDIR
  } cases[] = {
      {"the prefix itself", kPrefix, nullptr, "usr/local", "cannot write into @/usr/local: touch"},
      {"the desktop entry's folder", kPrefix, "usr/local", "usr/local/share", "cannot write into @/usr/local/share: touch"},
      {"the udev rule's folder, the last one tried", kPrefix, "usr/local", "usr/local/lib",
       "cannot write into @/usr/local/lib: touch"},
      {"a prefix with a quote", "/opt/a\"b", nullptr, nullptr, "cannot carry"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path destdir = kr::test::freshDir("refused");
    chmod(destdir.c_str(), 0755);
    std::vector<fs::path> made;
    for (const char* rel : {c.locked, c.writable}) {
      if (!rel) continue;
      fs::create_directories(destdir / rel);
      for (fs::path p = destdir / rel; p != destdir; p = p.parent_path()) {
        chmod(p.c_str(), 0755);
        made.push_back(p);
      }
    }
    if (c.locked) chmod((destdir / c.locked).c_str(), 0555);
    int status = -1;
    const std::string out = install(destdir, c.prefix, &status, root && c.locked);
    EXPECT_NE(status, 0) << out;
    // (CMake wraps its messages: the words are looked for with the wrapping undone.)
    std::string words;
    for (char ch : out) {
      const bool space = std::isspace(static_cast<unsigned char>(ch)) != 0;
      if (!space) words += ch;
      else if (!words.empty() && words.back() != ' ') words += ' ';
    }
    std::string error = c.error;
    if (const size_t at = error.find('@'); at != std::string::npos) error.replace(at, 1, destdir.string());
    EXPECT_NE(words.find(error), std::string::npos) << out;
    // Nothing but the folders the case made itself.
    for (const auto& e : fs::recursive_directory_iterator(destdir, fs::directory_options::skip_permission_denied))
      if (std::find(made.begin(), made.end(), e.path()) == made.end()) ADD_FAILURE() << "left behind: " << e.path();
    if (c.locked) chmod((destdir / c.locked).c_str(), 0755);
  }
}
