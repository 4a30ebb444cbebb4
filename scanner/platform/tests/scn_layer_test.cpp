// The scanner layers: device backends on a build host and the recording backend.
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
#include "ctllog.h"
#include "ctlpanic.h"
#include "hvo_powersusp.h"
#include "hvo_sysctl.h"
#include "scn_clock.h"
#include "scn_layer.h"
#include "tmr_logger.h"

namespace fs = std::filesystem;

namespace {

// Exercises the scanner's device layers twice over: once through the device backend, with its
// paths below the sandbox root, and once through the recording backend. Setting
// KR_SCANNER_LAYER_RECORD to a folder selects recording; each layer then appends a line per call
// to its .log file there and takes scripted results from its .answers file. The two fixtures hold
// that switch, so a test picks its backend by its fixture. Answers are matched by call name and
// position, which is why the count is reset before each recording test.
std::vector<std::string> lines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(kr::test::readFile(p));
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

class DeviceBackend : public ::testing::Test {
 protected:
  // The variable belongs to the whole process, so a value inherited from the caller's environment
  // would send these tests to the recording backend.
  void SetUp() override { unsetenv("KR_SCANNER_LAYER_RECORD"); }
};

TEST_F(DeviceBackend, DriversAbsentOnABuildHostReportTheOpenFailure) {
  errno = 0;
  EXPECT_EQ(lki_pwctl_suspend_open(), -1);
  EXPECT_EQ(errno, ENOENT);
  errno = 0;
  EXPECT_EQ(lki_sysctl_open(), -1);
  EXPECT_EQ(errno, ENOENT);

  // A node below the root that is no driver: opened, but every request is refused.
  kr::test::writeFile(kr::test::sandboxRoot() / "dev/hvo_sysctl", "");
  int fd = lki_sysctl_open();
  ASSERT_GE(fd, 0);
  unsigned char arg[8] = {1};
  // The node is a regular file, and the kernel refuses a request it does not know on such a file
  // with ENOTTY, which shows that the driver's own error reaches the caller.
  EXPECT_EQ(lki_sysctl_ioctl(fd, LKI_SYSCTL_REQ_POW_DOWN, arg), -1);
  EXPECT_EQ(errno, ENOTTY);
  close(fd);
}

TEST_F(DeviceBackend, MaintenanceLogNeedsItsFolderAndPanicStillReports) {
  // The log folder does not exist yet and the call does not create it. The refused entry leaves
  // nothing behind either: the file read below holds just the two later calls.
  EXPECT_EQ(log_put_mainte_data(48, 144, 0, 4, 0, 0x2C010000, 0, nullptr), -1);
  fs::path dir = kr::test::sandboxRoot() / "var/scanner/app/log";
  fs::create_directories(dir);
  EXPECT_EQ(log_put_mainte_data(48, 144, 0, 4, 0, 0x2C000000, 2, "00000001 00000002"), 0);
  struct timeval tv {1234, 0};
  EXPECT_EQ(logctl_set_timestamp(&tv), 0);
  std::vector<std::string> l = lines(dir / "mainte_data.log");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_NE(l[0].find("log_put_mainte_data 48 144 0 4 0 0x2c000000 2 \"00000001 00000002\""), std::string::npos);
  EXPECT_NE(l[1].find("logctl_set_timestamp 1234 0"), std::string::npos);

  // No driver: the panic is still on standard error and the call returns.
  testing::internal::CaptureStderr();
  scl_panic("netbringup", "fork error");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "scl_panic: netbringup: fork error\n");
}

TEST_F(DeviceBackend, ClockBelowARootPrefixIsReadButNeverSet) {
  struct timeval before {};
  ASSERT_EQ(scn_clock_gettimeofday(&before), 0);
  struct timeval target {86400, 0};  // 1970-01-02: a set clock would show it
  errno = 0;
  EXPECT_EQ(scn_clock_settimeofday(&target), -1);
  EXPECT_EQ(errno, EPERM);
  struct timeval after {};
  ASSERT_EQ(scn_clock_gettimeofday(&after), 0);
  // Greater or equal, because both readings may fall within the same second. Had the target been
  // applied, the second reading would be near 86400 and far below the first.
  EXPECT_GE(after.tv_sec, before.tv_sec);
}

class Recording : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = kr::test::freshDir("layers");
    setenv("KR_SCANNER_LAYER_RECORD", dir_.c_str(), 1);
    // Clears the positions reached in the answer scripts, so that calls made by an earlier test do
    // not use up lines of this one.
    scn_layer_reset_answers();
  }
  void TearDown() override { unsetenv("KR_SCANNER_LAYER_RECORD"); }
  fs::path dir_;
};

TEST_F(Recording, ScriptedAnswersGoToTheirCallsInOrder) {
  // Each line is a call name, its result and, here, the errno of a failure. Positions are counted
  // per name: the stop line between the two start lines does not delay the second start, which
  // gets -1 with errno 5.
  kr::test::writeFile(dir_ / "hvo_powersusp.answers",
                      "lki_pwctl_suspend_start 0\n"
                      "lki_pwctl_suspend_stop -1 16\n"
                      "lki_pwctl_suspend_start -1 5\n");
  int fd = lki_pwctl_suspend_open();
  ASSERT_GE(fd, 0);
  EXPECT_EQ(lki_pwctl_suspend_start(fd), 0);
  errno = 0;
  EXPECT_EQ(lki_pwctl_suspend_start(fd), -1);
  EXPECT_EQ(errno, 5);
  EXPECT_EQ(lki_pwctl_suspend_start(fd), 0);  // past the script: success
  EXPECT_EQ(lki_pwctl_suspend_stop(fd), -1);
  EXPECT_EQ(errno, 16);
  close(fd);
  std::vector<std::string> l = lines(dir_ / "hvo_powersusp.log");
  // One open, three starts and one stop. The start that ran past the script is recorded like the
  // scripted ones.
  ASSERT_EQ(l.size(), 5u);
  EXPECT_EQ(l[0].rfind("lki_pwctl_suspend_open -> ", 0), 0u);
  EXPECT_NE(l[2].find("lki_pwctl_suspend_start fd="), std::string::npos);
  EXPECT_NE(l[2].find("-> -1"), std::string::npos);
  EXPECT_NE(l[4].find("lki_pwctl_suspend_stop"), std::string::npos);

  // Each layer has its own script file, so this one for hvo_sysctl does not touch the positions in
  // hvo_powersusp.
  kr::test::writeFile(dir_ / "hvo_sysctl.answers", "lki_sysctl_open -1 19\n");
  errno = 0;
  EXPECT_EQ(lki_sysctl_open(), -1);
  EXPECT_EQ(errno, 19);
}

TEST_F(Recording, SysctlRequestsAreRecordedWithTheirArguments) {
  int fd = lki_sysctl_open();
  ASSERT_GE(fd, 0);
  unsigned char down[8] = {3, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(lki_sysctl_ioctl(fd, LKI_SYSCTL_REQ_POW_DOWN, down), 0);
  const char* text = "x:failed!\n";
  // The length 10 counts the characters of the text including its newline. The record writes that
  // newline as a backslash and an n, so one request stays one line of the log.
  tag_sysctl_panic_arg_st panic{10, text};
  EXPECT_EQ(lki_sysctl_ioctl(fd, LKI_SYSCTL_REQ_PANIC, &panic), 0);
  close(fd);
  std::vector<std::string> l = lines(dir_ / "hvo_sysctl.log");
  ASSERT_EQ(l.size(), 3u);
  EXPECT_NE(l[1].find("request=0x80087301 arg=03 00 00 00 00 00 00 00 -> 0"), std::string::npos) << l[1];
  EXPECT_NE(l[2].find("request=0x80087302 arg=length=10 text=x:failed!\\n -> 0"), std::string::npos) << l[2];
}

TEST_F(Recording, EventsReadBackAsRecorded) {
  tag_exlog_fmt1_st rec{};
  // The record field is 32 bits wide, so the all-ones unsigned long comes back as 0xffffffff. The
  // returned pointer is the record itself, seen as bytes, and can go straight to put_logif_log.
  char* data = create_expand_data(static_cast<unsigned long>(-1), 3, 0x12345, 4711, &rec);
  EXPECT_EQ(data, reinterpret_cast<char*>(&rec));
  EXPECT_EQ(rec.value1, 0xffffffffu);
  EXPECT_EQ(rec.place, 4711u);
  put_logif_log(0x2900, 0x10, 1, 0x99, 0x50, 0xB0, data, CTLLOG_RECORD_LENGTH);
  put_logif_log(0x294B, 0x30, 4, 0x96, 0x20, 0x81, nullptr, CTLLOG_NO_DATA);

  std::vector<std::string> l = lines(dir_ / "ctllog.log");
  ASSERT_EQ(l.size(), 2u);
  ctllog_event e;
  ASSERT_TRUE(ctllog_parse_line(l[0], &e)) << l[0];
  EXPECT_EQ(e.event, 0x2900u);
  EXPECT_EQ(e.kind, 0x10u);
  EXPECT_EQ(e.klass, 1u);
  EXPECT_EQ(e.source1, 0x99u);
  EXPECT_EQ(e.source2, 0x50u);
  EXPECT_EQ(e.source3, 0xB0u);
  EXPECT_EQ(e.length, 16);
  ASSERT_TRUE(e.has_record);
  EXPECT_EQ(e.record.value1, 0xffffffffu);
  EXPECT_EQ(e.record.value2, 3u);
  EXPECT_EQ(e.record.value3, 0x12345u);
  EXPECT_EQ(e.record.place, 4711u);
  // Parses into the same event as before, so has_record must be cleared by the parser; a flag left
  // from the first line would fail the check below. A length of -1 marks an event without data.
  ASSERT_TRUE(ctllog_parse_line(l[1], &e)) << l[1];
  EXPECT_EQ(e.event, 0x294Bu);
  EXPECT_EQ(e.klass, 4u);
  EXPECT_FALSE(e.has_record);
  EXPECT_EQ(e.length, -1);
}

TEST_F(Recording, PanicClockAndLoggerTouchNothingReal) {
  const fs::path mainteLog = kr::test::sandboxRoot() / "var/scanner/app/log/mainte_data.log";
  // An earlier test may have written this log in the shared sandbox, so its content is compared
  // before and after instead of expecting no file.
  const std::string mainteBefore = kr::test::readFile(mainteLog);
  testing::internal::CaptureStderr();
  scl_panic("wifiwatchd", "failed to fork");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "scl_panic: wifiwatchd: failed to fork\n");
  EXPECT_EQ(lines(dir_ / "ctlpanic.log"),
            std::vector<std::string>{"scl_panic process=\"wifiwatchd\" message=\"failed to fork\""});
  EXPECT_FALSE(fs::exists(dir_ / "hvo_sysctl.log"));  // no driver request while recording

  struct timeval before {};
  ASSERT_EQ(scn_clock_gettimeofday(&before), 0);
  struct timeval target {86400, 0};  // 1970-01-02: the real clock would notice
  EXPECT_EQ(scn_clock_settimeofday(&target), 0);
  struct timeval after {};
  ASSERT_EQ(scn_clock_gettimeofday(&after), 0);
  EXPECT_GE(after.tv_sec, before.tv_sec);
  EXPECT_EQ(lines(dir_ / "clock.log"), std::vector<std::string>{"settimeofday 86400 0 -> 0"});

  // The call above was counted although no script existed then. The first line here stands for it,
  // and the next call takes the second line: -1 with errno 1.
  kr::test::writeFile(dir_ / "clock.answers", "settimeofday 0\nsettimeofday -1 1\n");
  errno = 0;
  EXPECT_EQ(scn_clock_settimeofday(&target), -1);
  EXPECT_EQ(errno, 1);

  kr::test::writeFile(dir_ / "tmr_logger.answers", "log_put_mainte_data 0\nlog_put_mainte_data -5\n");
  EXPECT_EQ(log_put_mainte_data(48, 144, 0, 4, 0, 0x2C010000, 0, nullptr), 0);
  EXPECT_EQ(log_put_mainte_data(48, 144, 0, 4, 0, 0x2C010000, 0, nullptr), -5);
  std::vector<std::string> l = lines(dir_ / "tmr_logger.log");
  ASSERT_EQ(l.size(), 2u);
  EXPECT_EQ(l[0], "log_put_mainte_data 48 144 0 4 0 0x2c010000 0 (null) -> 0");
  EXPECT_EQ(kr::test::readFile(mainteLog), mainteBefore);  // the device backend's log is untouched
}

}  // namespace

TEST_F(Recording, AnswersWithValuesCarryTheirFurtherIntegers) {
  kr::test::writeFile(dir_ / "probe.answers",
                      "lvl 0 2 -55\n"
                      "other 7\n"
                      "lvl -3\n");
  long result = 99, values[3] = {11, 12, 13};
  int count = -1;
  // The first number is the result and the rest are values: "lvl 0 2 -55" gives result 0, count 2
  // and the values 2 and -55. The line for "other" is passed over.
  ASSERT_TRUE(scn_layer_answer_values("probe", "lvl", &result, values, 3, &count));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(values[0], 2);
  EXPECT_EQ(values[1], -55);
  EXPECT_EQ(values[2], 13);  // not given: left as it was
  ASSERT_TRUE(scn_layer_answer_values("probe", "lvl", &result, values, 1, &count));
  EXPECT_EQ(result, -3);
  EXPECT_EQ(count, 0);
  // False tells the caller that no answer is left, so it can use its own default; the count is
  // zero in that case too.
  EXPECT_FALSE(scn_layer_answer_values("probe", "lvl", &result, values, 3, &count));  // past the script
  EXPECT_EQ(count, 0);
}
