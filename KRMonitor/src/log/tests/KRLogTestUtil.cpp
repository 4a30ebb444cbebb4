/*
 * Gives each logging test its own root, clock, bundle, system log and console, and takes them down
 * again afterwards. SetUp points process-wide settings of the logging core at members of the
 * fixture, so TearDown must clear them before those members are destroyed. Helpers read records
 * and log lines back, and a table of entries that must be refused drives one shared check, which
 * compares the entry's state before and after a write.
 */
#include "KRLogTestUtil.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "KrBundleCore.h"
#include "KrByteOrder.h"
#include "KrTestSandbox.h"

namespace krlogtest {

uint32_t le32(const uint8_t* p) { return kr::getLE32(p); }
uint16_t le16(const uint8_t* p) { return kr::getLE16(p); }

std::vector<std::vector<uint8_t>> walkAll(const uint8_t* base) {
  std::vector<std::vector<uint8_t>> out;
  kr::log::forEachRecord(base, [&](const uint8_t* r, uint16_t, uint16_t) { out.push_back(kr::log::copyRecord(base, r)); });
  return out;
}

void writeSupportToolPlist(const std::string& dictBody) {
  kr::test::writeFile(kr::log::supportToolPlistPath(),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n" + dictBody +
                          "</dict>\n</plist>\n");
}

const std::vector<RefusedEntry>& refusedEntries() {
  // The reasons start with a blank because the check joins them directly to the path.
  static const std::vector<RefusedEntry> entries = {
      {"link to a file of ours", false,
       [](const std::string& path) {
         // The target lies in a folder of its own, so a write through the link would show up as
         // changed content there.
         const std::filesystem::path target = kr::test::freshDir("aside") / "file";
         kr::test::writeFile(target, "kept\n");
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         std::filesystem::create_symlink(target, path);
       },
       " is a symbolic link"},
      {"FIFO", false,
       [](const std::string& path) {
         std::filesystem::create_directories(std::filesystem::path(path).parent_path());
         ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
       },
       " is not a regular file"},
      {"another user's 0666 file", true,
       [](const std::string& path) {
         kr::test::writeFile(path, "their lines\n");
         // Mode 0666 lets anyone write, so the owner is the ground left for refusing.
         ASSERT_EQ(chmod(path.c_str(), 0666), 0);
         ASSERT_EQ(chown(path.c_str(), 12345, 12345), 0);
       },
       " belongs to user id 12345"},
  };
  return entries;
}

std::string entryState(const std::string& path) {
  struct stat st {};
  // lstat describes a link itself; stat would describe its target and hide that the link had been
  // replaced.
  if (lstat(path.c_str(), &st) != 0) return "missing";
  std::string s = "mode " + std::to_string(st.st_mode) + " uid " + std::to_string(st.st_uid) + " size " +
                  std::to_string(st.st_size);
  // Content is read only from a regular file, since opening a FIFO that has no writer would block.
  if (S_ISREG(st.st_mode)) s += " content " + kr::test::readFile(path);
  if (S_ISLNK(st.st_mode)) {
    const std::filesystem::path target = std::filesystem::read_symlink(path);
    s += " target " + target.string() + " holding " + kr::test::readFile(target);
  }
  return s;
}

namespace {
void captureConsole(const std::string& text, void* ctx) { *static_cast<std::string*>(ctx) += text; }
}  // namespace

void KRLogFixture::SetUp() {
  // Each test gets its own root below the sandbox, so tests sharing one
  // process (the test binary run by hand) see no folders of earlier tests.
  savedRoot_ = kr::folders::root();
  setenv("KR_ROOT", kr::test::freshDir("root").c_str(), 1);
  kr::clock::install(&clock_);
  // These are process-wide, so a value changed by an earlier test would carry over.
  dwTrcOnOffFlg = kKRTraceSwitchDefault;
  uiEvtLogMax = 2048;
  strTrcOutTo = 1;
  LANG_ID = 11;
  kr::log::resetEventState();
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  sysLogPath_ = (kr::test::freshDir("syslog") / "syslog.txt").string();
  kr::log::setSysLogFile(sysLogPath_);
  kr::log::setConsoleSink(&captureConsole, &console_);
  if (initLog_) {
    InitLog();
    // A fatal failure here keeps the test body from running; TearDown still runs.
    ASSERT_NE(ring(), nullptr);
  }
}

void KRLogFixture::TearDown() {
  // The log is closed while clock, root and console are still the test's own. A test that opened
  // no ring, or has released it, skips this.
  if (ring()) TerminateLog();
  kr::log::setConsoleSink(nullptr, nullptr);
  kr::log::setSysLogFile("");
  kr::clock::install(nullptr);
  setenv("KR_ROOT", savedRoot_.c_str(), 1);
}

void KRLogFixture::expectRefusedEntriesKept(const std::string& path, const std::string& caller,
                                            const std::string& what, const std::function<void()>& write) {
  for (const RefusedEntry& e : refusedEntries()) {
    SCOPED_TRACE(e.name);
    if (e.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a file to another uid";
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // Emptied so that the words of an earlier entry cannot satisfy the checks below.
    console_.clear();
    e.make(path);
    const std::string before = entryState(path);
    write();
    EXPECT_EQ(entryState(path), before);
    EXPECT_NE(console_.find(caller), std::string::npos) << console_;
    EXPECT_NE(console_.find(what + " not written: " + path + e.reason), std::string::npos) << console_;
  }
}

std::string KRLogFixture::sysLogText() const { return kr::test::readFile(sysLogPath_); }

std::vector<std::string> KRLogFixture::sysLogLines() const {
  std::vector<std::string> lines;
  std::string all = sysLogText();
  size_t start = 0;
  while (start < all.size()) {
    size_t nl = all.find('\n', start);
    // A last line without a newline is kept: start then becomes size + 1 and the loop ends.
    if (nl == std::string::npos) nl = all.size();
    lines.push_back(all.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

}  // namespace krlogtest
