// The manager program as a whole: single instance per user, quit paths, a
// crashed manager that must not block the next start, the scanner that is
// attached when it starts, the OCR controller's events it handles, the
// alerts that end a start (a missing plug-in, a running setup tool) answered
// from outside, and the settings files it is opened with.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>

#include "KRUSBSimSupport.h"
#include "KrFolders.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using kr::test::KrTestProcess;

namespace {

fs::path managerExe() {
  return kr::test::managerApp() / "Contents/MacOS/Korrivan Manager Mavlorin Edition";
}

fs::path ringFile() {
  return fs::path(kr::folders::path(kr::folders::Folder::UserLogs)) / ".krlogbuf.sharemem0001";
}

fs::path socketOf(pid_t pid) {
  return fs::path(kr::folders::path(kr::folders::Folder::Runtime)) / (std::to_string(pid) + ".sock");
}

int countInRing(const std::string& text) {
  std::string ring = kr::test::readFile(ringFile());
  int n = 0;
  for (size_t at = ring.find(text); at != std::string::npos; at = ring.find(text, at + 1)) ++n;
  return n;
}

// Starts a manager and waits until it listens for events.
void startManager(KrTestProcess& p) {
  ASSERT_TRUE(p.start(managerExe()));
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(socketOf(p.pid())) || !p.running(); }, 20s))
      << p.stderrText();
  ASSERT_TRUE(p.running()) << p.stderrText();
}

}  // namespace

TEST(KRManagerStart, SecondStartBringsTheFirstToTheFrontAndLeavesItsRingAlone) {
  KrTestProcess first;
  startManager(first);
  ASSERT_TRUE(fs::exists(ringFile()));
  EXPECT_EQ(fs::file_size(ringFile()), 1048892u);

  // A record the first manager writes before the second start.
  KrTestProcess poke;
  ASSERT_TRUE(poke.start(kr::test::binaryDir() / "bin/krprobe",
                         {"msg", "send", std::to_string(first.pid()), "misc", "actv"}));
  ASSERT_EQ(poke.wait(10s), 0) << poke.stderrText();
  ASSERT_TRUE(kr::test::waitUntil([] { return countInRing("Activate requested") == 1; }, 5s));

  KrTestProcess second;
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(second.start(managerExe()));
  EXPECT_EQ(second.wait(10s), 0) << second.stderrText();
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 2s);

  // The first was asked to come to the front, and its earlier record is still there.
  EXPECT_TRUE(kr::test::waitUntil([] { return countInRing("Activate requested") == 2; }, 5s));
  EXPECT_TRUE(first.running());

  // The standard quit event ends it cleanly: exit 0, ring file and socket removed.
  KrTestProcess quit;
  ASSERT_TRUE(quit.start(kr::test::binaryDir() / "bin/krprobe",
                         {"msg", "send", std::to_string(first.pid()), "aevt", "quit"}));
  EXPECT_EQ(quit.wait(10s), 0) << quit.stderrText();
  EXPECT_EQ(first.wait(20s), 0) << first.stderrText();
  EXPECT_FALSE(fs::exists(ringFile()));
  EXPECT_FALSE(fs::exists(socketOf(first.pid())));
}

TEST(KRManagerStart, SigtermQuitsCleanly) {
  KrTestProcess m;
  startManager(m);
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
  EXPECT_FALSE(fs::exists(ringFile()));
}

TEST(KRManagerStart, ACrashedManagerDoesNotBlockTheNextStart) {
  KrTestProcess crashed;
  startManager(crashed);
  crashed.stop(SIGKILL, 10s);

  KrTestProcess next;
  startManager(next);  // fails when the stale registration made it exit at once
  EXPECT_EQ(next.stop(SIGTERM, 20s), 0) << next.stderrText();
}

TEST(KRManagerStart, ALogsFolderThatCannotBeMadeIsReportedAndTheManagerRunsOn) {
  // A plain file where the Logs folder's parent should be.
  fs::path logs = kr::folders::path(kr::folders::Folder::UserLogs);
  kr::test::writeFile(logs.parent_path(), "not a folder");

  KrTestProcess m;
  startManager(m);
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0);
  EXPECT_NE(m.stderrText().find("Failed to create folder for shared memory. errno = 20"), std::string::npos)
      << m.stderrText();
  EXPECT_NE(m.stdoutText().find("Failed to init KRLog files in InitLog(), the error code is 20."), std::string::npos)
      << m.stdoutText();
}

// The folder `f` as a program started with KR_ROOT=`root` finds it.
fs::path folderBelow(const fs::path& root, kr::folders::Folder f) {
  const std::string saved = std::getenv("KR_ROOT");
  setenv("KR_ROOT", root.c_str(), 1);
  fs::path p = kr::folders::path(f);
  setenv("KR_ROOT", saved.c_str(), 1);
  return p;
}

TEST(KRManagerStart, ARuntimeFolderThatIsNotPrivatelyOursStopsTheStartWithTheReason) {
  struct Case {
    const char* name;
    bool needsRoot;  // giving a folder to another uid takes root
    void (*make)(const fs::path& run, const fs::path& aside);
    const char* reason;
  };
  const Case cases[] = {
      {"plain file", false, [](const fs::path& run, const fs::path&) { kr::test::writeFile(run, "not a folder"); },
       " is not a folder"},
      {"link to a folder of ours", false,
       [](const fs::path& run, const fs::path& aside) {
         fs::create_directories(run.parent_path());
         fs::create_directory_symlink(aside, run);
       },
       " is a symbolic link"},
      {"another user's folder", true,
       [](const fs::path& run, const fs::path&) {
         fs::create_directories(run);
         ASSERT_EQ(chmod(run.c_str(), 0755), 0);
         ASSERT_EQ(chown(run.c_str(), 12345, 12345), 0);
       },
       " belongs to user id 12345"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The last case: skipping it leaves the others' results standing.
    if (c.needsRoot && geteuid() != 0) GTEST_SKIP() << "needs root: only root can give a folder to another uid";
    const fs::path root = kr::test::freshDir("root");
    const fs::path aside = kr::test::freshDir("aside");
    const fs::path run = folderBelow(root, kr::folders::Folder::Runtime);
    c.make(run, aside);
    struct stat before {};
    ASSERT_EQ(lstat(run.c_str(), &before), 0);

    KrTestProcess m;
    ASSERT_TRUE(m.start(managerExe(), {}, {{"KR_ROOT", root.string()}}));
    EXPECT_EQ(m.wait(20s), 1);
    const std::string err = m.stderrText();
    EXPECT_NE(err.find("The runtime folder cannot be used: " + run.string() + c.reason), std::string::npos) << err;
    EXPECT_NE(err.find("; not starting"), std::string::npos) << err;
    // Stopped before the trace log; what was there is left as it was.
    EXPECT_FALSE(fs::exists(folderBelow(root, kr::folders::Folder::UserLogs) / ".krlogbuf.sharemem0001"));
    struct stat after {};
    ASSERT_EQ(lstat(run.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_TRUE(fs::is_empty(aside));  // nothing made through the link
  }
}

TEST(KRManagerStart, ARuntimeFolderOfOursWithGroupOrOtherRightsIsNarrowedAndTheManagerStarts) {
  const fs::path run = kr::folders::path(kr::folders::Folder::Runtime);
  fs::create_directories(run);
  ASSERT_EQ(chmod(run.c_str(), 0777), 0);
  KrTestProcess m;
  startManager(m);
  struct stat st {};
  ASSERT_EQ(lstat(run.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
}

TEST(KRManagerStart, AnEventSocketThatCannotListenStopsTheStartWithTheReason) {
  // A root so deep that "<root>/run/korrivan/<pid>.sock" no longer fits a
  // local socket address, while every file below it still works.
  const fs::path root = kr::test::freshDir(std::string(100, 'r'));
  KrTestProcess m;
  ASSERT_TRUE(m.start(managerExe(), {}, {{"KR_ROOT", root.string()}}));
  EXPECT_EQ(m.wait(20s), 1);
  const std::string err = m.stderrText();
  EXPECT_NE(err.find("Failed to listen for events: the socket path " +
                     (folderBelow(root, kr::folders::Folder::Runtime) / (std::to_string(m.pid()) + ".sock")).string() +
                     " is longer than 107 bytes; not starting"),
            std::string::npos)
      << err;
  // It cleaned up as on a normal end: no registration and no ring left behind.
  EXPECT_FALSE(fs::exists(folderBelow(root, kr::folders::Folder::Runtime) / "processes" /
                          (std::to_string(m.pid()) + ".plist")));
  EXPECT_FALSE(fs::exists(folderBelow(root, kr::folders::Folder::UserLogs) / ".krlogbuf.sharemem0001"));
}

TEST(KRManagerStart, AnUnusableProcessRegistryStopsTheStartWithAMessage) {
  // A plain file where the registry's folder should be.
  kr::test::writeFile(fs::path(kr::folders::path(kr::folders::Folder::Runtime)) / "processes", "not a folder");
  KrTestProcess m;
  ASSERT_TRUE(m.start(managerExe()));
  EXPECT_EQ(m.wait(20s), 1);
  EXPECT_NE(m.stderrText().find("Cannot check for a running manager (Not a directory); not starting"),
            std::string::npos)
      << m.stderrText();
  EXPECT_FALSE(fs::exists(ringFile()));  // stopped before the trace log
}

TEST(KRManagerStart, AScannerAttachedAtStartIsOpenedAndClosedAgainAtQuit) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("manager-sim"));
  KrTestProcess m;
  startManager(m);
  // Opened: the controller asked the scanner who it is and the button thread polls it.
  EXPECT_TRUE(sim.waitForLogLine({"command", "name=INQUIRY"}, 30s)) << m.stderrText();
  EXPECT_TRUE(sim.waitForLogLine({"command", "name=HARDWARE_STATUS"}, 30s)) << m.stderrText();
  const size_t beforeQuit = sim.frameLog().size();
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
  // The release at quit takes the scanner out of batch mode (a mode page)
  // before the link is closed.
  const std::vector<std::string> log = sim.frameLog();
  bool batchOff = false, disconnected = false;
  for (size_t i = beforeQuit; i < log.size(); ++i) {
    if (log[i].find("command op=0x15 name=MODE_SELECT") != std::string::npos) batchOff = !disconnected;
    if (log[i].find(" disconnect") != std::string::npos) disconnected = true;
  }
  EXPECT_TRUE(batchOff);
  EXPECT_TRUE(disconnected);
}

// The OCR controller's two events reach the manager's handlers; an OCR event
// the manager does not take fails at the sender as not handled.
TEST(KRManagerStart, TheOCRControllersPageResultAndClientsFailedNoticeAreHandled) {
  KrTestProcess m;
  startManager(m);
  struct Case {
    const char* id;
    const char* status;
  };
  for (const Case& c : {Case{"ocrp", "status 0\n"}, Case{"opsf", "status 0\n"}, Case{"ocap", "status -1708\n"}}) {
    SCOPED_TRACE(c.id);
    KrTestProcess ask;
    ASSERT_TRUE(ask.start(kr::test::binaryDir() / "bin/krprobe",
                          {"msg", "send", std::to_string(m.pid()), "ocec", c.id, "--ask"}));
    ask.wait(10s);
    EXPECT_EQ(ask.stdoutText().rfind(c.status, 0), 0u) << ask.stdoutText() << ask.stderrText();
  }
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
}

namespace {

using Env = std::map<std::string, std::optional<std::string>>;

// Runs krprobe to its end; its standard output.
std::string probe(const std::vector<std::string>& args, int* status) {
  return kr::test::runToEnd(kr::test::binaryDir() / "bin/krprobe", args, status, {}, std::chrono::seconds(60));
}

// The alert of `manager` answered with its default button once it is up.
std::string answerAlert(const KrTestProcess& manager, int* status) {
  return probe({"alert", "answer", std::to_string(manager.pid()), "--wait", "40"}, status);
}

// A manager of a bundle copy with the stand-in as both helpers, recording into `record`.
void startCopy(KrTestProcess& m, const kr::test::KrManagerBundleCopy& copy, const kr::test::KrStandinRecord& record,
               const std::vector<std::string>& args = {}) {
  ASSERT_TRUE(m.start(copy.executable, args, Env{{"KR_STANDIN_RECORD", record.file().string()}}));
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(socketOf(m.pid())) || !m.running(); }, 20s))
      << m.stderrText();
}

}  // namespace

TEST(KRManagerStart, WithoutThePlugInTheAlertIsShownAndTheManagerEndsWithoutItsHelpers) {
  const auto copy = kr::test::makeManagerBundleCopy({.omit = {"PlugIns/KorrivanMavlorinEdition.bundle"}, .helpers = true});
  kr::test::KrStandinRecord record(kr::test::freshDir("record") / "record.txt");
  KrTestProcess m;
  startCopy(m, copy, record);
  // The alert is in the trace log while it is up (the ring goes with the manager).
  EXPECT_TRUE(kr::test::waitUntil([] { return countInRing("Alert \"Error Occured\"") == 1; }, 20s));
  // A button the alert does not have leaves it up; then its "OK" by name.
  int status = -1;
  const std::string pid = std::to_string(m.pid());
  const std::string wrong = probe({"alert", "answer", pid, "Later", "--wait", "40"}, &status);
  EXPECT_EQ(status, 1) << wrong;
  EXPECT_NE(wrong.find("alert \"Error Occured\" \"Mavlorin bundle is not exist.\""), std::string::npos) << wrong;
  EXPECT_NE(wrong.find("button \"OK\"\nstatus -50\n"), std::string::npos) << wrong;
  EXPECT_TRUE(m.running());
  const std::string answer = probe({"alert", "answer", pid, "OK"}, &status);
  EXPECT_EQ(status, 0) << answer;
  EXPECT_NE(answer.find("press \"OK\""), std::string::npos) << answer;
  EXPECT_EQ(m.wait(20s), 0) << m.stderrText();
  EXPECT_TRUE(record.started("KRDeviceMessage").empty());
  EXPECT_TRUE(record.started("KRCheckScanMessage").empty());
}

// A Wi-Fi setup tool that is still running after the manager's ten passes
// ends the start with the alert; one that quits during the passes does not.
TEST(KRManagerStart, ARunningSetupToolEndsTheStartWithTheAlertAndOneThatQuitsInTimeDoesNot) {
  const struct {
    const char* name;
    std::optional<std::string> exitAfterMs;
    bool alert;
  } cases[] = {{"still running", std::nullopt, true}, {"quits during the passes", "2000", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto copy = kr::test::makeManagerBundleCopy({.helpers = true});
    kr::test::KrStandinRecord record(kr::test::freshDir("record") / "record.txt");
    KrTestProcess tool;
    Env toolEnv{{"KR_STANDIN_RECORD", record.file().string()}, {"KR_STANDIN_BUNDLE_ID", KR_WIFITOOL_BUNDLE_ID}};
    if (c.exitAfterMs) toolEnv["KR_STANDIN_EXIT_AFTER_MS"] = c.exitAfterMs;
    ASSERT_TRUE(tool.start(kr::test::standinProgram(), {}, toolEnv));
    ASSERT_TRUE(record.waitFor(tool.pid(), "ready", "", 20s));

    KrTestProcess m;
    startCopy(m, copy, record);
    if (c.alert) {
      EXPECT_TRUE(kr::test::waitUntil(
          [] { return countInRing("Alert \"QorKrMon\" / \"AlertWifiToolLaunched\"") == 1; }, 40s));
      int status = -1;
      const std::string answer = answerAlert(m, &status);
      EXPECT_EQ(status, 0) << answer;
      EXPECT_EQ(m.wait(20s), 0) << m.stderrText();
      EXPECT_TRUE(record.started("KRDeviceMessage").empty());
    } else {
      // The start goes on: the hub starts the helpers, and no alert came.
      EXPECT_TRUE(kr::test::waitUntil([&] { return !record.started("KRDeviceMessage").empty(); }, 30s))
          << m.stderrText();
      EXPECT_EQ(tool.wait(10s), 0);
      EXPECT_EQ(countInRing("AlertWifiToolLaunched"), 0);
      EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
    }
    tool.stop(SIGTERM, 10s);
  }
}

TEST(KRManagerStart, AZombieLogCollectorDoesNotStopTheStart) {
  // A process named "Trawlkit" that has ended and is not reaped yet: a child
  // that takes that process name and ends at once, never running as a program
  // called so, so no live "Trawlkit" can stop the managers other tests start
  // meanwhile.
  const pid_t zombie = fork();
  ASSERT_GE(zombie, 0);
  if (zombie == 0) {
    prctl(PR_SET_NAME, "Trawlkit", 0, 0, 0);
    _exit(0);
  }
  const fs::path stat = "/proc/" + std::to_string(zombie) + "/stat";
  ASSERT_TRUE(kr::test::waitUntil(
      [&] { return kr::test::readFile(stat).find("(Trawlkit) Z ") != std::string::npos; }, 20s));

  const auto copy = kr::test::makeManagerBundleCopy({.helpers = true});
  kr::test::KrStandinRecord record(kr::test::freshDir("record") / "record.txt");
  KrTestProcess m;
  startCopy(m, copy, record);
  EXPECT_TRUE(kr::test::waitUntil([&] { return !record.started("KRDeviceMessage").empty(); }, 30s))
      << m.stderrText();
  EXPECT_EQ(countInRing("AlertWifiToolLaunched"), 0);
  EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
  int st = 0;
  waitpid(zombie, &st, 0);
}

// SIGTERM and the quit event both end the manager through its shutdown,
// which stops the helper applications.
TEST(KRManagerStart, SigtermAndTheQuitEventRunTheShutdown) {
  for (const bool byEvent : {false, true}) {
    SCOPED_TRACE(byEvent ? "quit event" : "SIGTERM");
    const auto copy = kr::test::makeManagerBundleCopy({.helpers = true});
    kr::test::KrStandinRecord record(kr::test::freshDir("record") / "record.txt");
    KrTestProcess m;
    startCopy(m, copy, record);
    ASSERT_TRUE(kr::test::waitUntil([&] { return record.started("KRCheckScanMessage").size() == 1; }, 30s));
    if (byEvent) {
      int status = -1;
      const std::string reply = probe({"msg", "send", std::to_string(m.pid()), "aevt", "quit", "--ask"}, &status);
      EXPECT_EQ(reply.rfind("status 0\n", 0), 0u) << reply;
      EXPECT_EQ(m.wait(20s), 0) << m.stderrText();
    } else {
      EXPECT_EQ(m.stop(SIGTERM, 20s), 0) << m.stderrText();
    }
    for (const char* helper : {"KRDeviceMessage", "KRCheckScanMessage"}) {
      const std::vector<pid_t> pids = record.started(helper);
      ASSERT_EQ(pids.size(), 1u) << helper;
      EXPECT_EQ(record.linesOf(pids[0], "signal").size(), 1u) << helper;
    }
  }
}

TEST(KRManagerStart, ASettingsFileOfTheCommandLineIsImportedAndASecondStartHandsItsFileOver) {
  const fs::path folder =
      fs::path(kr::folders::path(kr::folders::Folder::UserApplicationSupport)) / "QOR/Korrivan/Korrivan Manager/Extension";
  const fs::path settings = kr::test::freshDir("settings") / "x.y.plist";
  kr::test::writeFile(settings, "<plist><dict/></plist>");
  KrTestProcess first;
  ASSERT_TRUE(first.start(managerExe(), {settings.string()}));
  EXPECT_TRUE(kr::test::waitUntil([&] { return fs::exists(folder / "x.y.plist"); }, 30s)) << first.stderrText();

  // The second start hands the file over and ends; the running manager imports it beside the first.
  KrTestProcess second;
  ASSERT_TRUE(second.start(managerExe(), {"-skip", settings.string()}));
  EXPECT_EQ(second.wait(20s), 0) << second.stderrText();
  EXPECT_TRUE(kr::test::waitUntil([&] { return fs::exists(folder / "x.y.plist.bak"); }, 20s)) << first.stderrText();
  EXPECT_TRUE(first.running());
  EXPECT_EQ(first.stop(SIGTERM, 20s), 0) << first.stderrText();
}
