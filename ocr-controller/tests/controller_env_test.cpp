// The controller's environment: paths of a bundle, the settings file, the
// hardware probe from a proc folder, the client's environment, who a peer is,
// the requester's serial and the trace switch.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QVariantMap>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KRSysLog.h"
#include "KrOCRControllerEnv.h"
#include "KrPlistQt.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "controller_test_support.h"

namespace fs = std::filesystem;
using kr::test::ScopedEnv;

namespace {

// Path of the controller program below a manager bundle. No program is put there in these tests:
// the paths are worked out from the string, plus an Info.plist where one is written.
constexpr const char* kControllerTail =
    "Contents/Resources/OCRControllerProcessForMavlorin.app/Contents/MacOS/OCRControllerProcessForMavlorin";

// Returns void because the fatal assertions of GoogleTest need it. A failure leaves only this
// helper; the calling test goes on.
void writeInfoPlist(const fs::path& bundle, const QVariantMap& keys) {
  fs::create_directories(bundle / "Contents");
  ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString((bundle / "Contents/Info.plist").string()), keys,
                                      kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
}

// Returns 0 when the program cannot be started, so callers assert a pid above 0 before using it.
// The sleep of 30 seconds bounds how long a child can outlive a test that stops early.
pid_t spawnSleep(const fs::path& program) {
  const std::string exe = program.string();
  char* argv[] = {const_cast<char*>(exe.c_str()), const_cast<char*>("30"), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ) != 0) return 0;
  return pid;
}

void endChild(pid_t pid) {
  // kill() takes 0 and negative numbers as process groups, and -1 as every process it may signal,
  // so a failed spawn must not get that far.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  // Reaping frees the pid; until then the child would stay as a zombie with an entry in /proc.
  waitpid(pid, nullptr, 0);
}

}  // namespace

TEST(OCRControllerPaths, FromABundleAtItsPlaceInTheManager) {
  ScopedEnv env;
  // Values inherited from the shell that runs the tests would replace the defaults expected below.
  env.set("KR_OCR_ENGINE_DIR", std::nullopt);
  env.set("KR_OCR_START_LIMIT_MS", std::nullopt);
  env.set("KR_OCR_FIRST_START_LIMIT_MS", std::nullopt);
  const fs::path suite = kr::test::freshDir("suite");
  const fs::path manager = suite / "Some Manager.app";
  // The executable is named differently from the bundle, so the check on managerExecutable shows
  // that the name came from CFBundleExecutable and not from "Some Manager".
  writeInfoPlist(manager, {{"CFBundleExecutable", "Manager Program"}});

  KrOCRControllerPaths p = KrOCRControllerPaths::forExecutable((manager / kControllerTail).string());
  const fs::path controller = manager / "Contents/Resources/OCRControllerProcessForMavlorin.app";
  EXPECT_EQ(p.controllerBundle, controller.string());
  EXPECT_EQ(p.clientExecutable,
            (controller / "Contents/Resources/OCRClientProcessForMavlorin.app/Contents/MacOS/"
                          "OCRClientProcessForMavlorin")
                .string());
  EXPECT_EQ(p.settingsFile, (controller / "Contents/KRControllerProcess.plist").string());
  EXPECT_EQ(p.managerExecutable, (manager / "Contents/MacOS/Manager Program").string());
  EXPECT_EQ(p.engineFolder, (manager / "Contents/Lib").string());
  EXPECT_EQ(p.startCheckLimitMs, kOCRStartCheckLimitMs);
  EXPECT_EQ(p.firstStartLimitMs, kOCRFirstStartLimitMs);

  // Without the manager's Info.plist its executable is named after the bundle.
  const fs::path bare = suite / "Bare Manager.app";
  // Contents exists here but holds no Info.plist, which leads to the fallback name.
  fs::create_directories(bare / "Contents");
  p = KrOCRControllerPaths::forExecutable((bare / kControllerTail).string());
  EXPECT_EQ(p.managerExecutable, (bare / "Contents/MacOS/Bare Manager").string());

  // The engine folder and the bounds from the environment.
  env.set("KR_OCR_ENGINE_DIR", "/opt/engines");
  env.set("KR_OCR_START_LIMIT_MS", "250");
  env.set("KR_OCR_FIRST_START_LIMIT_MS", "900");
  p = KrOCRControllerPaths::forExecutable((bare / kControllerTail).string());
  EXPECT_EQ(p.engineFolder, "/opt/engines");
  EXPECT_EQ(p.startCheckLimitMs, 250);
  EXPECT_EQ(p.firstStartLimitMs, 900);
  // None of these is a usable bound: zero, a negative number, a number with letters after it,
  // nothing, and 99999999999, which is beyond the 32-bit limit of 2147483647. Each must give the
  // default, not a partly read value such as 12.
  for (const char* bad : {"0", "-5", "12abc", "", "99999999999"}) {
    env.set("KR_OCR_START_LIMIT_MS", bad);
    EXPECT_EQ(KrOCRControllerPaths::forExecutable((bare / kControllerTail).string()).startCheckLimitMs,
              kOCRStartCheckLimitMs)
        << "\"" << bad << "\"";
  }
}

TEST(OCRControllerPaths, FromThisProcessUsesProcSelfExe) {
  const KrOCRControllerPaths p = KrOCRControllerPaths::fromExecutable();
  const fs::path self = fs::read_symlink("/proc/self/exe");
  // Three steps up from the program, as from X.app/Contents/MacOS/program to X.app. The test
  // program need not lie in a bundle for this: only the path counts.
  EXPECT_EQ(p.controllerBundle, self.parent_path().parent_path().parent_path().string());
}

TEST(OCRControllerSettings, KeysTypesAndZero) {
  const KrOCRControllerSettings defaults;
  EXPECT_EQ(defaults.maxClientNumber, 2);
  EXPECT_EQ(defaults.memCheckSize, 1);
  EXPECT_EQ(defaults.cpuCheckNumber, 1);

  struct Case {
    const char* what;
    QVariant root;  // invalid: no file
    int32_t max, mem, cpu;
  };
  // Each key is judged alone: a missing one, a zero or a value that is not an integer gives that
  // key's default (2, 1, 1) and leaves the others as read. With only cpuCheckNumber 3 the result
  // is therefore 2, 1, 3.
  const Case cases[] = {
      {"no file", QVariant(), 2, 1, 1},
      {"all three", QVariantMap{{"maxClientNumber", 4}, {"memCheckSize", 8}, {"cpuCheckNumber", 2}}, 4, 8, 2},
      {"one key", QVariantMap{{"cpuCheckNumber", 3}}, 2, 1, 3},
      {"zero keeps the default", QVariantMap{{"maxClientNumber", 0}, {"memCheckSize", 0}, {"cpuCheckNumber", 0}},
       2, 1, 1},
      {"a string", QVariantMap{{"maxClientNumber", "4"}}, 2, 1, 1},
      {"a real", QVariantMap{{"maxClientNumber", 4.0}}, 2, 1, 1},
      {"a bool", QVariantMap{{"memCheckSize", true}}, 2, 1, 1},
      {"beyond 32 bits", QVariantMap{{"maxClientNumber", qlonglong(1) << 40}}, 2, 1, 1},
      {"root is an array", QVariantList{4, 8, 2}, 2, 1, 1},
  };
  for (const Case& c : cases) {
    // A fresh folder per case keeps a case without a file from reading the settings of another
    // one.
    const fs::path file = kr::test::freshDir("settings") / "KRControllerProcess.plist";
    if (c.root.isValid()) {
      ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString(file.string()), c.root, kr::plist::PlistFormat::Xml),
                kr::plist::PlistStatus::Ok)
          << c.what;
    }
    const KrOCRControllerSettings s = KrOCRControllerSettings::read(file.string());
    EXPECT_EQ(s.maxClientNumber, c.max) << c.what;
    EXPECT_EQ(s.memCheckSize, c.mem) << c.what;
    EXPECT_EQ(s.cpuCheckNumber, c.cpu) << c.what;
  }

  // The text breaks off after the 4, so the value is there but the document is not complete. The
  // default 2 shows that nothing is taken from a file that cannot be parsed.
  const fs::path damaged = kr::test::freshDir("settings") / "KRControllerProcess.plist";
  kr::test::writeFile(damaged, "<plist><dict><key>maxClientNumber</key><integer>4");
  EXPECT_EQ(KrOCRControllerSettings::read(damaged.string()).maxClientNumber, 2);
}

TEST(OCRControllerProbe, ProcessorsAndMemoryFromAProcFolder) {
  ScopedEnv env;
  struct Case {
    const char* what;
    const char* cpuinfo;  // null: no file
    const char* meminfo;
    bool ok;
    int32_t cpus;  // -7: left as it was
    float gb;      // -7: left as it was
  };
  // Eight "processor" lines, numbered 0 to 7, give 8. The last line begins with "processors" and
  // must not be counted, nor may its 99 be read as the number.
  const char* eight =
      "processor\t: 0\nmodel name\t: X\n\nprocessor\t: 1\n\nprocessor\t: 2\n\nprocessor\t: 3\n\n"
      "processor\t: 4\n\nprocessor\t: 5\n\nprocessor\t: 6\n\nprocessor\t: 7\nprocessors : 99\n";
  // MemTotal is in kB and the result in GB: 16777216 / (1024 * 1024) = 16. The two values are
  // found independently: without a processor line the call fails, yet the memory of 2 GB is still
  // stored. A value that was not found leaves the caller's variable untouched.
  const Case cases[] = {
      {"8 processors, 16 GB", eight, "MemTotal:       16777216 kB\nMemFree: 1 kB\n", true, 8, 16.0f},
      {"one processor, 1 GB", "processor : 0\n", "MemTotal: 1048576 kB\n", true, 1, 1.0f},
      {"no MemTotal", eight, "MemFree: 5 kB\n", false, -7, -7.0f},
      {"no processor line", "model name : X\n", "MemTotal: 2097152 kB\n", false, -7, 2.0f},
      {"no cpuinfo", nullptr, "MemTotal: 2097152 kB\n", false, -7, 2.0f},
      {"neither file", nullptr, nullptr, false, -7, -7.0f},
  };
  for (const Case& c : cases) {
    const fs::path root = kr::test::freshDir("proc");
    if (c.cpuinfo) kr::test::writeFile(root / "cpuinfo", c.cpuinfo);
    if (c.meminfo) kr::test::writeFile(root / "meminfo", c.meminfo);
    env.set("KR_OCR_PROC_ROOT", root.string());
    // No real machine gives -7, so finding it afterwards proves that the probe did not write the
    // variable. It is set anew for each case, or an earlier result would hide that.
    int32_t cpus = -7;
    float gb = -7.0f;
    EXPECT_EQ(getHardWareConfig(&cpus, &gb), c.ok) << c.what;
    EXPECT_EQ(cpus, c.cpus) << c.what;
    EXPECT_FLOAT_EQ(gb, c.gb) << c.what;
  }
}

TEST(OCRControllerClientEnvironment, EngineFolderAndTheSetPlatformVariablesOnly) {
  ScopedEnv env;
  // All names that may be passed on are cleared first, so the expected list depends only on what
  // is set below and not on the machine running the test.
  for (const char* name : kClientPassThrough) env.set(name, std::nullopt);
  env.set("KR_ROOT", "/sandbox");
  env.set("XDG_RUNTIME_DIR", "/sandbox/run");
  // Set but empty is different from unset: the client must get the variable with its empty value.
  env.set("KR_TESSDATA", "");
  // This one is not among the expected variables, so it must not reach the client. The inherited
  // library paths must not either: LD_LIBRARY_PATH is replaced by the engine folder and
  // DYLD_LIBRARY_PATH is left out.
  env.set("KR_OCR_FAKE_CLIENT_SCRIPT", "never-ready");
  env.set("LD_LIBRARY_PATH", "/elsewhere");
  env.set("DYLD_LIBRARY_PATH", "/elsewhere");
  KrOCRControllerPaths paths;
  paths.engineFolder = "/m.app/Contents/Lib";
  std::vector<std::string> got = clientEnvironment(paths);
  // The order of the variables carries no meaning, so the result is sorted to match the list
  // below, which is written in sorted order.
  std::sort(got.begin(), got.end());
  const std::vector<std::string> want = {"IDR_DICT_DIR=/m.app/Contents/Lib", "KR_ROOT=/sandbox", "KR_TESSDATA=",
                                         "LD_LIBRARY_PATH=/m.app/Contents/Lib", "XDG_RUNTIME_DIR=/sandbox/run"};
  EXPECT_EQ(got, want);
}

TEST(OCRControllerPeers, TheManagerIsKnownByItsExecutableFile) {
  const fs::path dir = kr::test::freshDir("peers");
  const fs::path program = dir / "manager";
  // A private copy of sleep gives the test a running program whose file it can link to and copy
  // within its own folder.
  fs::copy_file("/bin/sleep", program);
  fs::create_hard_link(program, dir / "same file");
  fs::create_symlink(program, dir / "a link");
  fs::copy_file(program, dir / "a copy");
  const pid_t pid = spawnSleep(program);
  ASSERT_GT(pid, 0);
  // The checks below depend on which file the pid runs, so wait until its link in /proc names the
  // program.
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::read_symlink("/proc/" + std::to_string(pid) + "/exe") == program; },
                                  std::chrono::seconds(10)));
  // The file decides, not the spelling of the path: a hard link, a symbolic link and a path with
  // "." in it all lead to the same file. The copy has the same bytes but is another file, so it
  // does not match.
  EXPECT_TRUE(isManagerProcess(pid, program.string()));
  EXPECT_TRUE(isManagerProcess(pid, (dir / "same file").string()));
  EXPECT_TRUE(isManagerProcess(pid, (dir / "a link").string()));
  EXPECT_TRUE(isManagerProcess(pid, (dir / "." / "manager").string()));
  EXPECT_FALSE(isManagerProcess(pid, (dir / "a copy").string()));
  EXPECT_FALSE(isManagerProcess(pid, (dir / "missing").string()));
  EXPECT_FALSE(isManagerProcess(pid, ""));
  // A live process with another executable, and then two numbers that are no process id.
  EXPECT_FALSE(isManagerProcess(getpid(), program.string()));
  EXPECT_FALSE(isManagerProcess(0, program.string()));
  EXPECT_FALSE(isManagerProcess(-1, program.string()));
  endChild(pid);
  // The child has been reaped, so the pid that matched a moment ago has no executable any more.
  EXPECT_FALSE(isManagerProcess(pid, program.string()));
}

TEST(OCRControllerPeers, SerialTellsTheSameRunningProcess) {
  const KrProcessSerial self = KrProcessSerial::of(getpid());
  EXPECT_GT(self.startTime, 0u);
  EXPECT_TRUE(self.stillRuns());
  // A serial is the pid together with the start time of its process. Changing the time alone
  // stands for a pid that the system has given to a later process.
  KrProcessSerial reused = self;
  reused.startTime += 1;  // the same pid, another process
  EXPECT_FALSE(reused.stillRuns());

  const pid_t pid = spawnSleep("/bin/sleep");
  ASSERT_GT(pid, 0);
  const KrProcessSerial child = KrProcessSerial::of(pid);
  EXPECT_TRUE(child.stillRuns());
  // The child is killed but not reaped yet, so its pid and its stat entry remain for the zombie
  // check.
  kill(pid, SIGKILL);
  // A zombie (ended, not yet waited for) does not run.
  ASSERT_TRUE(kr::test::waitUntil(
      [&] { return kr::test::readFile("/proc/" + std::to_string(pid) + "/stat").find(" Z ") != std::string::npos; },
      std::chrono::seconds(10)));
  EXPECT_FALSE(child.stillRuns());
  // From here on the pid has no process. Its start time is then read as 0, and a serial with start
  // time 0 must not count as running, even though a second look would give 0 again.
  waitpid(pid, nullptr, 0);
  EXPECT_FALSE(child.stillRuns());
  EXPECT_EQ(KrProcessSerial::of(pid).startTime, 0u);
  EXPECT_FALSE(KrProcessSerial::of(pid).stillRuns());
}

TEST(OCRControllerLog, TraceLinesOnlyWithTheSwitchOtherLinesAlways) {
  const fs::path log = kr::test::freshDir("log") / "syslog.txt";
  kr::log::setSysLogFile(log.string());
  setLogSwitch(false);
  WriteNSLog("OCRController trace %d", 1);
  // This message brings its own line end while the trace messages have none. The log must hold
  // exactly one line end after either, which the checks below test.
  AlwaysNSLog("Function getHardWareConfig:get memsize failed\n");
  setLogSwitch(true);
  WriteNSLog("OCRController trace %d", 2);
  setLogSwitch(false);
  kr::log::setSysLogFile("");
  const std::string text = kr::test::readFile(log);
  EXPECT_EQ(text.find("OCRController trace 1"), std::string::npos) << text;
  EXPECT_NE(text.find("Function getHardWareConfig:get memsize failed\n"), std::string::npos) << text;
  EXPECT_NE(text.find("OCRController trace 2\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("failed\n\n"), std::string::npos) << "one line end per line: " << text;

  // "logOut" of a bundle's Info.plist.
  struct Case {
    QVariantMap info;
    bool on;
  };
  // Only a boolean true switches the trace on: false, a missing key and the string "YES" all leave
  // it off.
  const Case cases[] = {{{{"logOut", true}}, true}, {{{"logOut", false}}, false}, {{}, false},
                        {{{"logOut", "YES"}}, false}};
  for (const Case& c : cases) {
    const fs::path bundle = kr::test::freshDir("bundle") / "X.app";
    writeInfoPlist(bundle, c.info);
    EXPECT_EQ(readLogOutSwitch(bundle.string()), c.on);
  }
  // The bundle folder is never created, so there is no Info.plist to read, and the switch is off.
  EXPECT_FALSE(readLogOutSwitch((kr::test::freshDir("none") / "Y.app").string()));
}

TEST(OCRControllerKill, EndsTheGivenProcess) {
  const pid_t pid = spawnSleep("/bin/sleep");
  ASSERT_GT(pid, 0);
  KillProcessWithPID(pid);
  int status = 0;
  // The wait returns once the child has ended, however that happens. Had the kill done nothing,
  // sleep would end normally after its 30 seconds and WIFSIGNALED would be false.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}
