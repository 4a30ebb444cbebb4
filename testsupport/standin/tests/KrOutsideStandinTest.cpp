// The outside-program stand-in and the private manager bundle copy that the
// manager's process tests build on.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrProcessRegistry.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrStandinRecord;
using kr::test::KrTestProcess;

namespace {

// The stand-in under the role name `name`, hard-linked into a fresh folder.
fs::path standinAs(const std::string& name) {
  // A new folder for each call lets several links with the same role name exist side by side.
  const fs::path p = kr::test::freshDir("role") / name;
  // The link has to be a hard one: the program takes its role from /proc/self/exe, which would
  // show the target's name for a symbolic link. This overload throws when the link cannot be made,
  // which fails the test.
  fs::create_hard_link(kr::test::standinProgram(), p);
  return p;
}

}  // namespace

TEST(KrOutsideStandin, RecordsItsStartEventsWithDecodedArchivesAndSigterm) {
  const KrStandinRecord rec(kr::test::freshDir("rec") / "record.txt");
  KrTestProcess p;
  ASSERT_TRUE(p.start(standinAs("KRDeviceMessage"), {"com.example.manager", "two words"},
                      {{"KR_STANDIN_RECORD", rec.file().string()}}));
  ASSERT_TRUE(rec.waitFor(p.pid(), "ready", "", 20s)) << p.stderrText();
  EXPECT_EQ(rec.started("KRDeviceMessage"), std::vector<pid_t>{p.pid()});
  const std::vector<std::string> argv = rec.argvOf(p.pid());
  // The program path comes first, then the two arguments. The one with a space shows that the
  // arguments are kept apart in the record.
  ASSERT_EQ(argv.size(), 3u);
  EXPECT_EQ(argv[1], "com.example.manager");
  EXPECT_EQ(argv[2], "two words");

  // Registered under the role's own bundle identifier.
  kr::process::KrRegistryEntry entry;
  ASSERT_EQ(kr::process::findByBundleId(KR_DEVICE_MESSAGE_BUNDLE_ID, &entry), 0);
  EXPECT_EQ(entry.pid, p.pid());

  // An archived parameter is written as its decoded top keys.
  QByteArray archived;
  // The quotes inside the text and the nested dictionary exercise the escaping and the recursion
  // of the value writer.
  ASSERT_EQ(kr::archive::archive({{"code", QString("Scanner \"A\" connected")},
                                  {"ManagerStatus", QVariantMap{{"Active", true}, {"Count", 3}}}},
                                 &archived),
            0);
  kr::messages::KrAppleEvent ev(kr::fourCC("Krdm"), kr::fourCC("opwd"));
  ev.setParam(kr::fourCC("para"), archived);
  ev.setParam(kr::fourCC("raw "), QByteArray("xyz"));
  ASSERT_EQ(kr::messages::sendEvent(p.pid(), ev), 0);
  ASSERT_TRUE(rec.waitFor(p.pid(), "event", "Krdm opwd", 10s));
  // ManagerStatus comes before code because the map sorts its keys and capitals sort before small
  // letters. The key "raw " keeps its fourth character, hence the space before its equals sign,
  // and "xyz" is no keyed archive, so just its size is written. The sender is this test process.
  EXPECT_EQ(rec.events(p.pid(), "Krdm opwd"),
            std::vector<std::string>{"Krdm opwd from=" + std::to_string(getpid()) +
                                     " para={ManagerStatus={Active=true,Count=3},code=\"Scanner \\\"A\\\" connected\"}"
                                     " raw =<data 3>"});

  EXPECT_EQ(p.stop(SIGTERM, 20s), 0);
  const auto lines = rec.linesOf(p.pid());
  // Guards the index size() - 2 below. The signal is recorded from the event loop and "exit" after
  // that loop has ended, so they are the last two lines in this order.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2].kind, "signal");
  EXPECT_EQ(lines[lines.size() - 2].details, "SIGTERM");
  EXPECT_EQ(lines.back().kind, "exit");
  EXPECT_EQ(lines.back().details, "0");
  // Unregistered on the way out.
  EXPECT_NE(kr::process::findByBundleId(KR_DEVICE_MESSAGE_BUNDLE_ID, &entry), 0);
}

TEST(KrOutsideStandin, OptionsByEnvironment) {
  // Both runs below append to this one file, so each check names the pid of its own process.
  const KrStandinRecord rec(kr::test::freshDir("rec") / "record.txt");
  const std::string file = rec.file().string();

  {  // Ends by itself with the given code; a given bundle identifier wins over the role's.
    KrTestProcess p;
    ASSERT_TRUE(p.start(standinAs("SomeOutsideTool"), {},
                        {{"KR_STANDIN_RECORD", file},
                         {"KR_STANDIN_BUNDLE_ID", "com.example.given"},
                         {"KR_STANDIN_EXIT_AFTER_MS", "0"},
                         {"KR_STANDIN_EXIT_CODE", "3"}}));
    // Even a delay of 0 fires no earlier than the event loop, which starts after "ready" is
    // written. Once the process has ended its record is complete, so the short waits that follow
    // look for lines that are already there.
    EXPECT_EQ(p.wait(20s), 3);
    EXPECT_TRUE(rec.waitFor(p.pid(), "ready", "bundle=\"com.example.given\"", 1s));
    EXPECT_TRUE(rec.waitFor(p.pid(), "exit", "3", 1s));
  }
  {  // SIGTERM ignored: recorded, still running; SIGHUP only recorded; the quit event ends it.
    KrTestProcess p;
    ASSERT_TRUE(p.start(standinAs("QorKrFirmwareUpdate"), {"DeviceType17"},
                        {{"KR_STANDIN_RECORD", file}, {"KR_STANDIN_IGNORE_SIGTERM", "1"}}));
    // This role name has no identifier of its own and none is given, so the bundle is empty and
    // the program does not register. It still listens and can be reached by pid.
    ASSERT_TRUE(rec.waitFor(p.pid(), "ready", "bundle=\"\"", 20s));
    ASSERT_EQ(kill(p.pid(), SIGTERM), 0);
    ASSERT_EQ(kill(p.pid(), SIGHUP), 0);
    ASSERT_TRUE(rec.waitFor(p.pid(), "signal", "SIGHUP", 10s));
    // Two different signals that are pending together need not be handled in the order they were
    // sent, so seeing SIGHUP does not prove that SIGTERM is already recorded.
    EXPECT_TRUE(rec.waitFor(p.pid(), "signal", "SIGTERM", 1s));
    EXPECT_TRUE(p.running());
    // Addressed by pid, since this run has no registry entry to be found by.
    ASSERT_EQ(kr::messages::sendQuit(p.pid()), 0);
    EXPECT_EQ(p.wait(20s), 0);
    EXPECT_TRUE(rec.waitFor(p.pid(), "event", "aevt quit", 1s));
  }
}

TEST(KrManagerBundleCopy, LinksTheStagedBundleExceptTheExecutableAndWhatIsReplacedOrLeftOut) {
  const fs::path ownInfo = kr::test::freshDir("info") / "Info.plist";
  kr::test::writeFile(ownInfo, "<plist/>");
  // The checks below show what the paths are relative to: `omit` and `replace` to the Contents
  // folder, `beside` to the folder that holds the app.
  const kr::test::KrManagerBundleCopy copy = kr::test::makeManagerBundleCopy(
      {.omit = {"PlugIns/KorrivanMavlorinEdition.bundle"},
       .replace = {{"Info.plist", ownInfo}},
       .beside = {{"QorKrWifiTool.app/Contents/MacOS/QorKrWifiTool", kr::test::standinProgram()}},
       .helpers = true});
  const fs::path staged = kr::test::managerApp() / "Contents";

  // The executable: a real file, the staged one's inode (or a copy).
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(copy.executable)));
  EXPECT_EQ(fs::file_size(copy.executable), fs::file_size(staged / "MacOS" / copy.executable.filename()));

  EXPECT_TRUE(fs::is_symlink(copy.contents / "version.plist"));
  EXPECT_EQ(fs::read_symlink(copy.contents / "version.plist"), staged / "version.plist");
  EXPECT_TRUE(fs::is_symlink(copy.resources() / "en.lproj"));
  EXPECT_EQ(kr::test::readFile(copy.contents / "Info.plist"), "<plist/>");
  // PlugIns has to be a real folder here, because a link to the staged one would bring the omitted
  // bundle along. It is empty because that bundle is all the staged folder holds.
  EXPECT_FALSE(fs::is_symlink(copy.contents / "PlugIns"));
  EXPECT_TRUE(fs::is_empty(copy.contents / "PlugIns"));
  for (const char* helper : {kr::test::kDeviceMessageExecutable, kr::test::kCheckScanMessageExecutable}) {
    SCOPED_TRACE(helper);
    const fs::path p = copy.contents / helper;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(p)));
    EXPECT_NE(fs::status(p).permissions() & fs::perms::owner_exec, fs::perms::none);
    EXPECT_EQ(fs::file_size(p), fs::file_size(kr::test::standinProgram()));
  }
  EXPECT_TRUE(fs::is_regular_file(copy.app.parent_path() / "QorKrWifiTool.app/Contents/MacOS/QorKrWifiTool"));
  // The staged tree itself is untouched.
  EXPECT_TRUE(fs::exists(staged / "PlugIns/KorrivanMavlorinEdition.bundle"));
  // A helper written through a linked folder would have landed in the staged tree, and this would
  // catch it.
  EXPECT_FALSE(fs::exists(staged / kr::test::kDeviceMessageExecutable));
}
