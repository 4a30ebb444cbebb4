// The layers of the network programs: SDK store and shared memory, EEPROM,
// configuration values, system control, process and INI helpers, Wi-Fi
// status. Each test runs below its own root folder inside the sandbox.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "KrTestSandbox.h"
#include "app_cls_fls_eeprom.h"
#include "app_cls_fsl_cmn.h"
#include "app_cls_scl_cmn.h"
#include "app_cls_sdk_public.h"
#include "app_cls_wfs_status.h"
#include "app_cmn_lowbase.h"
#include "scn_layer.h"

namespace fs = std::filesystem;

namespace {

// Tests the layers under the network programs, from INI parsing and process start through the SDK
// store to supplicant control and ARP probing. Fixed paths such as /tmp/scanner/app are resolved
// below KR_ROOT, so a test prepares files there, calls a layer and then checks results, files and
// error triples. A derived fixture also switches on the recording backend and reads its logs and
// answer scripts. Where a peer is needed, the tests supply it themselves: a shell script, a forked
// child, a thread on a Unix socket or a sender of ARP packets. Environment variables and answer
// positions are process-wide, so the fixtures set them up anew for each test.
std::vector<std::string> lines(const fs::path& p) {
  std::vector<std::string> out;
  std::istringstream in(kr::test::readFile(p));
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A fresh root per test; the layers resolve every fixed path below it.
class NetLayer : public ::testing::Test {
 protected:
  // Clears the switches before the test, then points KR_ROOT at an empty folder. The answer
  // positions are reset last, so each script starts at its first line.
  void SetUp() override {
    unsetenv("KR_SCANNER_LAYER_RECORD");
    unsetenv("KR_SCANNER_WIFI_DEV_WAIT_MS");
    root_ = kr::test::freshDir("root");
    setenv("KR_ROOT", root_.c_str(), 1);
    scn_layer_reset_answers();
  }
  void TearDown() override {
    // Later tests in the same process read this variable too, so it goes back to the common
    // sandbox root instead of staying on this test's folder.
    setenv("KR_ROOT", kr::test::sandboxRoot().c_str(), 1);
    unsetenv("KR_SCANNER_LAYER_RECORD");
    unsetenv("KR_SCANNER_WIFI_DEV_WAIT_MS");
  }
  // Replaces the whole file: a key set by an earlier call and not repeated falls back to its
  // default.
  void config(const std::string& text) { kr::test::writeFile(root_ / "tmp/scanner/app/sys_config.conf", text); }
  fs::path root_;
};

// The same with the recording backend selected.
class NetLayerRecording : public NetLayer {
 protected:
  void SetUp() override {
    // The base must run first. It unsets the recording variable, so calling it after the setenv
    // below would leave the device backend selected.
    NetLayer::SetUp();
    rec_ = kr::test::freshDir("rec");
    setenv("KR_SCANNER_LAYER_RECORD", rec_.c_str(), 1);
  }
  std::vector<std::string> log(const char* layer) { return lines(rec_ / (std::string(layer) + ".log")); }
  // Writes the script but leaves the positions alone. Calls already made under a name still count,
  // so a test that scripts a name it has used before resets the answers as well.
  void answers(const char* layer, const std::string& text) {
    kr::test::writeFile(rec_ / (std::string(layer) + ".answers"), text);
  }
  fs::path rec_;
};

// ---------------------------------------------------------------- lowbase

TEST_F(NetLayer, ProfileValuesFollowTheFileOrTheDefault) {
  const char* ini = "/usr/local/scanner/etc/app/test.ini";
  kr::test::writeFile(root_ / "usr/local/scanner/etc/app/test.ini",
                      "; comment\n"
                      "[WifiMonitorTime]\n"
                      "  FLGM_EXEC_GAP_SEC =  7 \r\n"
                      "HEX=0x1F\n"
                      "NEG=-60\n"
                      "BAD=12abc\n"
                      "EMPTY=\n"
                      "HUGE=99999999999999999999\n"
                      "WRAP=18446744073709551620\n"
                      "HEXWRAP=0x10000000000000007\n"
                      "MAX=9223372036854775807\n"
                      "MIN=-9223372036854775808\n"
                      "OVER=9223372036854775808\n"
                      "# FLGM_STOP_GAP_SEC=9\n"
                      "NAME = wlan1 \n"
                      "[Other]\n"
                      "WFM_SEND_GAP_SEC=30\n"
                      "[WifiMonitorTimeX]\n"
                      "WFM_DELAY_SEC=1\n");
  // The default passed in is 5, so a wanted 5 means that the entry was refused or not found. WRAP
  // is 2^64 + 4, and arithmetic that wrapped would return 4; MAX and MIN are the last values that
  // fit, and OVER is one past MAX. Trailing text and an empty value are refused as well, and
  // section names must match whole and in case.
  struct Case {
    const char* section;
    const char* key;
    long want;
  } cases[] = {
      {"WifiMonitorTime", "FLGM_EXEC_GAP_SEC", 7},  {"WifiMonitorTime", "HEX", 31},
      {"WifiMonitorTime", "NEG", -60},              {"WifiMonitorTime", "BAD", 5},
      {"WifiMonitorTime", "EMPTY", 5},              {"WifiMonitorTime", "HUGE", 5},
      {"WifiMonitorTime", "FLGM_STOP_GAP_SEC", 5},  {"WifiMonitorTime", "WFM_SEND_GAP_SEC", 5},
      {"Other", "WFM_SEND_GAP_SEC", 30},            {"WifiMonitorTime", "WFM_DELAY_SEC", 5},
      {"wifimonitortime", "FLGM_EXEC_GAP_SEC", 5},
      {"WifiMonitorTime", "WRAP", 5},               {"WifiMonitorTime", "HEXWRAP", 5},
      {"WifiMonitorTime", "MAX", LONG_MAX},         {"WifiMonitorTime", "MIN", LONG_MIN},
      {"WifiMonitorTime", "OVER", 5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app_cmn_get_private_profile_int(c.section, c.key, 5, ini), c.want) << c.section << "/" << c.key;
  }
  // Six bytes hold "wlan1" and its terminator exactly. With a size of 4 the text is cut to "wla"
  // and still terminated, and the return value counts the characters copied, without the
  // terminator.
  char out[6];
  EXPECT_EQ(app_cmn_get_private_profile_string("WifiMonitorTime", "NAME", "x", out, sizeof(out), ini), 5u);
  EXPECT_STREQ(out, "wlan1");
  EXPECT_EQ(app_cmn_get_private_profile_string("WifiMonitorTime", "NAME", "x", out, 4, ini), 3u);
  EXPECT_STREQ(out, "wla");
  EXPECT_EQ(app_cmn_get_private_profile_string("WifiMonitorTime", "NONE", "dflt", out, sizeof(out), ini), 4u);
  EXPECT_STREQ(out, "dflt");

  // Missing, a folder in the file's place, a damaged file: the default.
  EXPECT_EQ(app_cmn_get_private_profile_int("WifiMonitorTime", "FLGM_EXEC_GAP_SEC", 5, "/nope.ini"), 5);
  fs::create_directories(root_ / "dir.ini");
  EXPECT_EQ(app_cmn_get_private_profile_int("WifiMonitorTime", "FLGM_EXEC_GAP_SEC", 5, "/dir.ini"), 5);
  // The explicit length of 26 is needed because the text begins with a zero byte, where a plain C
  // string would end. The section header also lacks its closing bracket.
  kr::test::writeFile(root_ / "bad.ini", std::string("\0\xff[WifiMonitorTime\n=7\n\x01=\x02\n", 26));
  EXPECT_EQ(app_cmn_get_private_profile_int("WifiMonitorTime", "FLGM_EXEC_GAP_SEC", 5, "/bad.ini"), 5);
}

// A stand-in program below the root that records its arguments, one a line.
void standIn(const fs::path& root, const std::string& fixed, const std::string& tail) {
  // Drops the leading slash: joining an absolute path with the / operator would discard the root
  // and write to the real location.
  fs::path p = root / fixed.substr(1);
  // The redirection creates the args file even when there are no arguments, so its presence tells
  // whether the program ran. The tail decides how the program ends.
  kr::test::writeFile(p, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" + (root / "args").string() +
                             "\"\n" + tail + "\n");
  fs::permissions(p, fs::perms::owner_all);
}

TEST_F(NetLayer, CreateProcessRunsTheProgramBelowTheRootWithoutAShell) {
  standIn(root_, "/usr/sbin/wmiconfig", "exit 3");
  // One argument with a semicolon, a space and a command substitution. A shell would split it and
  // create a file named x; passed on directly, it arrives as a single unchanged argument.
  char a0[] = "/usr/sbin/wmiconfig", a1[] = "-i", a2[] = "wl;an0 $(touch x)", a3[] = "--power";
  char* argv[] = {a0, a1, a2, a3, nullptr};
  long status = -1;
  ASSERT_EQ(app_cmn_create_process(argv, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status, 3);
  // The script prints its arguments from the first one on, so the program name is not in the list.
  EXPECT_EQ(lines(root_ / "args"), (std::vector<std::string>{"-i", "wl;an0 $(touch x)", "--power"}));
  EXPECT_FALSE(fs::exists(fs::current_path() / "x"));

  standIn(root_, "/usr/sbin/killed", "kill -9 $$");
  char k0[] = "/usr/sbin/killed";
  char* kargv[] = {k0, nullptr};
  ASSERT_EQ(app_cmn_create_process(kargv, nullptr, nullptr, &status), 0);
  // The call itself succeeds, since the program was started. Death by a signal is reported in the
  // status as 128 plus the signal number, here 137.
  EXPECT_EQ(status, 128 + 9);

  // Cannot be run: missing, relative, reserved arguments given.
  char m0[] = "/usr/sbin/missing", r0[] = "usr/sbin/wmiconfig";
  char* margv[] = {m0, nullptr};
  char* rargv[] = {r0, nullptr};
  errno = 0;
  // A program that cannot be started is a failure of the call, unlike one that starts and exits
  // with an error, which returns 0 and reports through the status.
  EXPECT_EQ(app_cmn_create_process(margv, nullptr, nullptr, &status), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(app_cmn_create_process(rargv, nullptr, nullptr, &status), -1);
  EXPECT_EQ(errno, EINVAL);
  int dummy = 0;
  // The same argv ran before, so the non-null third argument alone causes the refusal.
  EXPECT_EQ(app_cmn_create_process(argv, nullptr, &dummy, &status), -1);
  EXPECT_EQ(errno, EINVAL);
}

TEST_F(NetLayerRecording, CreateProcessIsLoggedAndRunsUnlessScripted) {
  standIn(root_, "/usr/sbin/wmiconfig", "exit 0");
  // The first number is the result of the call and the second the exit status handed back. One
  // line covers one call, so the second call below really runs the program.
  answers("lowbase", "app_cmn_create_process 0 1\n");
  char a0[] = "/usr/sbin/wmiconfig", a1[] = "-i", a2[] = "wlan0", a3[] = "--power", a4[] = "maxperf";
  char* argv[] = {a0, a1, a2, a3, a4, nullptr};
  long status = -1;
  EXPECT_EQ(app_cmn_create_process(argv, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status, 1);
  EXPECT_FALSE(fs::exists(root_ / "args"));  // scripted: nothing ran
  EXPECT_EQ(app_cmn_create_process(argv, nullptr, nullptr, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_TRUE(fs::exists(root_ / "args"));
  // The record shows the program under its resolved path below the root, followed by the
  // arguments, joined by commas.
  const std::string args = root_.string() + "/usr/sbin/wmiconfig,-i,wlan0,--power,maxperf";
  EXPECT_EQ(log("lowbase"), (std::vector<std::string>{"app_cmn_create_process argv=" + args + " -> 0 status=1",
                                                      "app_cmn_create_process argv=" + args + " -> 0 status=0"}));
}

// ---------------------------------------------------------------- pubkit

TEST_F(NetLayer, StoreRoundTripsThroughSharedMemory) {
  app_cls_sdk_public sdk(app_cls_sdk_public::PRCS_ID(1));
  int id = -1;
  void* addr = nullptr;
  ASSERT_TRUE(sdk.sdk_shm_alloc(PUBKIT_BLOCK_SIZE, &id, &addr));

  // Nothing stored yet: the whole block, all zero (a reader sees no
  // configuration text rather than an unusable length).
  std::memset(addr, 'x', PUBKIT_BLOCK_SIZE);
  app_sdk_devc_info_get_app_out_param_st out{};
  ASSERT_TRUE(sdk.sdk_devc_info_get_app({id, 0, PUBKIT_BLOCK_SIZE}, &out));
  EXPECT_EQ(out.data_offset, 0u);
  EXPECT_EQ(out.data_length, PUBKIT_BLOCK_SIZE);
  EXPECT_EQ(std::string(static_cast<char*>(addr), PUBKIT_BLOCK_SIZE), std::string(PUBKIT_BLOCK_SIZE, '\0'));

  std::string text = "[system]\nWifiIfName=wlan0\n";
  std::memset(addr, 0, PUBKIT_BLOCK_SIZE);
  std::memcpy(addr, text.data(), text.size());
  app_sdk_devc_info_save_out_param_st saved{};
  // The whole block is offered, but the length stored is that of the text before its first zero
  // byte: 9 + 17 = 26 characters, which appears as 0x1a in the file header below.
  ASSERT_TRUE(sdk.sdk_devc_info_save({id, 0, PUBKIT_BLOCK_SIZE}, &saved));

  // Starts from values that are neither expected result, so a read that left them alone would be
  // noticed.
  uint32_t off = 9, len = 9;
  std::vector<char> block(PUBKIT_BLOCK_SIZE);
  ASSERT_EQ(pubkit_store_read(&off, &len, block.data(), block.size()), 0);
  EXPECT_EQ(off, 0u);
  EXPECT_EQ(len, text.size());
  EXPECT_EQ(std::string(block.data()), text);
  std::string raw = kr::test::readFile(root_ / "var/scanner/sdk/devc_info_app.bin");
  ASSERT_EQ(raw.size(), PUBKIT_HEADER_SIZE + PUBKIT_BLOCK_SIZE);
  EXPECT_EQ(raw.substr(0, 8), std::string("\0\0\0\0\x1a\0\0\0", 8));  // little-endian offset, length

  // The stored length is reported as it stands, even past the block.
  std::vector<char> full(PUBKIT_BLOCK_SIZE, 'a');
  // The length 4081 is one more than the 4080 bytes of the block. A reader must therefore check
  // the reported length against its own buffer before using it.
  ASSERT_EQ(pubkit_store_write(16, 4081, full.data(), full.size()), 0);
  std::memset(addr, 0, PUBKIT_BLOCK_SIZE);
  ASSERT_TRUE(sdk.sdk_devc_info_get_app({id, 0, PUBKIT_BLOCK_SIZE}, &out));
  EXPECT_EQ(out.data_offset, 16u);
  EXPECT_EQ(out.data_length, 4081u);
  // The last byte of the block was copied, so the odd length does not shorten or stop the
  // transfer.
  EXPECT_EQ(static_cast<char*>(addr)[PUBKIT_BLOCK_SIZE - 1], 'a');

  EXPECT_TRUE(sdk.sdk_shm_free(id, addr));
  struct shmid_ds ds {};
  // The status query fails because the identifier no longer exists; a release that merely detached
  // the segment would leave it readable here.
  EXPECT_NE(shmctl(id, IPC_STAT, &ds), 0);  // removed
}

TEST_F(NetLayer, StoreFailuresReportTheirTriple) {
  app_cls_sdk_public sdk(app_cls_sdk_public::PRCS_ID(1));
  long no = 0, detail = 0, line = 0;
  int id = -1;
  void* addr = nullptr;
  EXPECT_FALSE(sdk.sdk_shm_alloc(0, &id, &addr));
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 1);
  EXPECT_GT(line, 0);

  // The segment has 16 bytes. A request for 4080 at offset 0 is too large and gives number 2,
  // while offset 16 is already past the last byte and gives number 1, although its size is too
  // large as well.
  ASSERT_TRUE(sdk.sdk_shm_alloc(16, &id, &addr));
  app_sdk_devc_info_get_app_out_param_st out{};
  EXPECT_FALSE(sdk.sdk_devc_info_get_app({id, 0, PUBKIT_BLOCK_SIZE}, &out));  // block too small
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 2);
  EXPECT_FALSE(sdk.sdk_devc_info_get_app({id, 16, PUBKIT_BLOCK_SIZE}, &out));  // past the block
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 1);

  fs::create_directories(root_ / "var/scanner/sdk/devc_info_app.bin");  // a folder in the store's place
  // Plants a stale error. A missing store counts as empty and succeeds, so a layer that trusted
  // this leftover ENOENT would mistake the folder for an absent file; the detail must be the error
  // of this call.
  errno = ENOENT;
  EXPECT_FALSE(sdk.sdk_devc_info_get_app({id, 0, 16}, &out));
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 6);
  EXPECT_EQ(detail, -EINVAL);
  fs::remove(root_ / "var/scanner/sdk/devc_info_app.bin");

  // Three bytes are less than the header, so the store is reported as damaged with number 5 and
  // not treated as empty.
  kr::test::writeFile(root_ / "var/scanner/sdk/devc_info_app.bin", "abc");
  EXPECT_FALSE(sdk.sdk_devc_info_get_app({id, 0, 16}, &out));
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 5);
  EXPECT_TRUE(sdk.sdk_shm_free(id, addr));
  // The identifier was removed by the first release, so a second one is refused and reported.
  EXPECT_FALSE(sdk.sdk_shm_free(id, addr));
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 2);
}

// A segment never released (a process that ends early, a scripted failure
// of the release) goes with its last detach instead of staying behind.
TEST_F(NetLayer, SharedMemoryIsNotLeftBehindWithoutARelease) {
  int pipeFd[2];
  ASSERT_EQ(pipe(pipeFd), 0);
  // The child stands for a process that ends early: it allocates, sends the identifier through the
  // pipe and exits without a release.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    app_cls_sdk_public sdk(app_cls_sdk_public::PRCS_ID(1));
    int id = -1;
    void* addr = nullptr;
    bool ok = sdk.sdk_shm_alloc(PUBKIT_BLOCK_SIZE, &id, &addr);
    ssize_t w = write(pipeFd[1], &id, sizeof(id));
    // Leaves with _exit so that the child does not run the exit handlers and stream flushes of the
    // copied test program.
    _exit(ok && w == sizeof(id) ? 0 : 1);
  }
  // The parent gives up its write end, so the read below sees end of file instead of waiting
  // forever if the child ends before writing.
  close(pipeFd[1]);
  int id = -1;
  ASSERT_EQ(read(pipeFd[0], &id, sizeof(id)), static_cast<ssize_t>(sizeof(id)));
  close(pipeFd[0]);
  int ws = 0;
  // The child's attachment ends with the child itself, so the segment is checked after the child
  // has been collected.
  ASSERT_EQ(waitpid(pid, &ws, 0), pid);
  ASSERT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
  struct shmid_ds ds {};
  EXPECT_NE(shmctl(id, IPC_STAT, &ds), 0) << "segment " << id << " left behind";

  // While attached, the segment still serves the store by its id.
  app_cls_sdk_public sdk(app_cls_sdk_public::PRCS_ID(1));
  void* addr = nullptr;
  // Removal on the last detach must not break normal use: the store call is given the identifier
  // and not the address, and has to reach the segment while it is still attached here.
  ASSERT_TRUE(sdk.sdk_shm_alloc(PUBKIT_BLOCK_SIZE, &id, &addr));
  app_sdk_devc_info_get_app_out_param_st out{};
  EXPECT_TRUE(sdk.sdk_devc_info_get_app({id, 0, PUBKIT_BLOCK_SIZE}, &out));
  EXPECT_TRUE(sdk.sdk_shm_free(id, addr));
  EXPECT_NE(shmctl(id, IPC_STAT, &ds), 0);
}

TEST_F(NetLayer, ProcessEntryIsRegisteredAndBusyWhileTheRegistryIsLocked) {
  app_cls_sdk_public sdk(app_cls_sdk_public::PRCS_ID(1));
  ASSERT_TRUE(sdk.sdk_proc_entry_end());
  std::string entry = kr::test::readFile(root_ / "tmp/scanner/sdk/proc_1.entry");
  EXPECT_TRUE(has(entry, "pid=" + std::to_string(getpid()) + "\n")) << entry;
  EXPECT_TRUE(has(entry, "start=")) << entry;

  // Another process holds the lock (an open file description of its own).
  int lk = open((root_ / "tmp/scanner/sdk/.lock").c_str(), O_RDWR);
  ASSERT_GE(lk, 0);
  ASSERT_EQ(flock(lk, LOCK_EX), 0);
  // Returns with number 3 instead of waiting for the lock. A call that waited would hang the test,
  // because the lock is released further down on the same thread.
  EXPECT_FALSE(sdk.sdk_proc_entry_end());
  long no = 0, detail = 0, line = 0;
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 3);
  // This is the one descriptor for that description, so closing it also drops the lock and the
  // next registration succeeds.
  close(lk);
  EXPECT_TRUE(sdk.sdk_proc_entry_end());
}

TEST_F(NetLayerRecording, SdkCallsAreLoggedAndScriptedFailuresCarryTheirTriple) {
  answers("pubkit",
          "sdk_proc_entry_end 0 3 0 17\n"
          "sdk_proc_entry_end 1\n"
          "sdk_devc_info_get_app 0 14 -5 99\n");
  app_cls_sdk_public sdk(app_cls_sdk_public::PRCS_ID(1));
  long no = 0, detail = 0, line = 0;
  EXPECT_FALSE(sdk.sdk_proc_entry_end());
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 3);
  EXPECT_EQ(line, 17);
  EXPECT_TRUE(sdk.sdk_proc_entry_end());
  EXPECT_FALSE(fs::exists(root_ / "tmp/scanner/sdk"));  // the recording backend registers nothing

  int id = -1;
  void* addr = nullptr;
  ASSERT_TRUE(sdk.sdk_shm_alloc(PUBKIT_BLOCK_SIZE, &id, &addr));
  app_sdk_devc_info_get_app_out_param_st out{};
  EXPECT_FALSE(sdk.sdk_devc_info_get_app({id, 0, PUBKIT_BLOCK_SIZE}, &out));
  sdk.get_sdk_error(&no, &detail, &line);
  EXPECT_EQ(no, 14);
  EXPECT_EQ(detail, -5);
  EXPECT_TRUE(sdk.sdk_devc_info_get_app({id, 0, PUBKIT_BLOCK_SIZE}, &out));  // past the script: the store
  EXPECT_TRUE(sdk.sdk_shm_free(id, addr));

  std::vector<std::string> l = log("pubkit");
  // Two registrations, one allocation, two reads and one release. Fetching the error triple adds
  // no line, so the indices below follow the calls one by one.
  ASSERT_EQ(l.size(), 6u);
  EXPECT_EQ(l[0], "sdk_proc_entry_end id=1 -> 0 No=3 Detail=0 line=17");
  EXPECT_EQ(l[1], "sdk_proc_entry_end id=1 -> 1");
  EXPECT_EQ(l[2], "sdk_shm_alloc size=4080 -> 1 id=" + std::to_string(id));
  EXPECT_TRUE(has(l[3], "sdk_devc_info_get_app shm_id=" + std::to_string(id) + " offset=0 size=4080 -> 0 No=14"));
  EXPECT_TRUE(has(l[4], "-> 1 data_offset=0 data_length=4080"));
  EXPECT_EQ(l[5], "sdk_shm_free id=" + std::to_string(id) + " -> 1");
}

// ---------------------------------------------------------------- flxbase, flxeeprom, wisend

TEST_F(NetLayer, ConfigurationValuesAndTheirDefaults) {
  app_cls_fsl_cmn conf;
  // Seven bytes take a name of six characters plus the terminator: "wlan12" fits exactly and
  // "wlan123" does not.
  char name[7] = {};
  long s = 0, i = 0, w = 0;
  EXPECT_EQ(conf.get_conf_wifi_if_name(name, sizeof(name)), 0);
  EXPECT_STREQ(name, "wlan0");
  conf.get_conf_level_threshold(&s, &i, &w);
  EXPECT_EQ(s, -60);
  EXPECT_EQ(i, -70);
  EXPECT_EQ(w, -80);

  config("[system]\nWifiIfName=wlan12\nSigLvlStrong=-55\nSigLvlWeak=-85\n");
  std::memset(name, 0, sizeof(name));
  EXPECT_EQ(conf.get_conf_wifi_if_name(name, sizeof(name)), 0);
  EXPECT_STREQ(name, "wlan12");
  // A null pointer skips that threshold, so a caller can ask for some of the three.
  conf.get_conf_level_threshold(&s, nullptr, &w);
  EXPECT_EQ(s, -55);
  EXPECT_EQ(w, -85);

  // Too long for the buffer: refused, the buffer untouched.
  config("[system]\nWifiIfName=wlan123\n");
  std::memset(name, 0, sizeof(name));
  EXPECT_EQ(conf.get_conf_wifi_if_name(name, sizeof(name)), -1);
  EXPECT_EQ(name[0], 0);
  EXPECT_EQ(conf.get_conf_wifi_if_name(nullptr, 7), -1);
}

TEST_F(NetLayer, EepromHostNameIsAppliedAndAbsentEepromIsNothingToApply) {
  app_cls_fls_eeprom eeprom;
  EXPECT_EQ(eeprom.set_eeprom_info(), 0);  // no export at all

  const fs::path node = root_ / "proc/sys/kernel/hostname";
  kr::test::writeFile(node, "old-name\n");
  kr::test::writeFile(root_ / "var/scanner/eeprom/settings.ini", "[eeprom]\nHostName=scn-00A1\n");
  EXPECT_EQ(eeprom.set_eeprom_info(), 0);
  // The node is overwritten as a whole and without a newline: nothing of the longer "old-name"
  // line is left.
  EXPECT_EQ(kr::test::readFile(node), "scn-00A1");

  long no = 0, detail = 0, line = 0;
  kr::test::writeFile(root_ / "var/scanner/eeprom/settings.ini", "[eeprom]\nHostName=bad/name\n");
  // The slash makes the name invalid. It is refused before the node is opened for writing, so the
  // host name set earlier stays.
  EXPECT_NE(eeprom.set_eeprom_info(), 0);
  eeprom.get_fsleeprom_error(&no, &detail, &line);
  EXPECT_EQ(no, 1);
  EXPECT_EQ(kr::test::readFile(node), "scn-00A1");

  fs::remove(node);
  kr::test::writeFile(root_ / "var/scanner/eeprom/settings.ini", "[eeprom]\nHostName=scn\n");
  // The node is expected to exist and is not created when absent, hence the ENOENT in the detail.
  EXPECT_NE(eeprom.set_eeprom_info(), 0);
  eeprom.get_fsleeprom_error(&no, &detail, &line);
  EXPECT_EQ(no, 2);
  EXPECT_EQ(detail, -ENOENT);
}

TEST_F(NetLayer, StatusIsPublishedInTheStatusFile) {
  app_cls_wfs_status st;
  const fs::path file = root_ / "tmp/scanner/app/wfs_status";
  EXPECT_EQ(st.send_wpa_status(app_cls_wfs_status::WPA_STATUS_CONNECTED), 0);
  // The file holds the numeric status and a newline: 3 for connected, 2 for weak, 1 for no link
  // and 0 for a hardware error.
  EXPECT_EQ(kr::test::readFile(file), "3\n");
  EXPECT_EQ(st.send_wpa_status(app_cls_wfs_status::WPA_STATUS_WEAK), 0);
  EXPECT_EQ(kr::test::readFile(file), "2\n");
  // The value 7 is no status of the enumeration. It is refused before the file is replaced, so
  // readers keep seeing the last valid status.
  EXPECT_NE(st.send_wpa_status(static_cast<app_cls_wfs_status::WPA_STATUS>(7)), 0);
  EXPECT_EQ(kr::test::readFile(file), "2\n");
  app_cls_scl_cmn cmn;
  // Another class publishes to the same file, so a hardware error replaces whatever status the
  // sender wrote last.
  EXPECT_EQ(cmn.exec_wifi_status_hard_error(), 0);
  EXPECT_EQ(kr::test::readFile(file), "0\n");
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(file.parent_path())) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);  // no temporary file left behind
}

TEST_F(NetLayer, FailedAtomicWriteLeavesNoTemporaryFile) {
  // The entry inside lets the last check show that a failed replacement leaves the folder's
  // content alone as well.
  fs::create_directories(root_ / "tmp/scanner/app/wfs_status/inside");  // a folder in the file's place
  app_cls_wfs_status st;
  EXPECT_NE(st.send_wpa_status(app_cls_wfs_status::WPA_STATUS_CONNECTED), 0);
  auto it = fs::directory_iterator(root_ / "tmp/scanner/app");
  EXPECT_EQ(std::distance(fs::begin(it), fs::end(it)), 1);  // only the folder: no temporary file
  EXPECT_TRUE(fs::exists(root_ / "tmp/scanner/app/wfs_status/inside"));
}

TEST_F(NetLayerRecording, StatusEepromAndConfigurationRecords) {
  answers("wisend", "send_wpa_status 0\nsend_wpa_status -1\n");
  answers("flxeeprom", "set_eeprom_info 5 7 -2 40\n");
  app_cls_wfs_status st;
  EXPECT_EQ(st.send_wpa_status(app_cls_wfs_status::WPA_STATUS_CONNECTED), 0);
  EXPECT_EQ(st.send_wpa_status(app_cls_wfs_status::WPA_STATUS_NO_LINK), -1);
  // While recording, even a status answered with 0 stays in the log and is not published to the
  // file.
  EXPECT_FALSE(fs::exists(root_ / "tmp/scanner/app/wfs_status"));
  EXPECT_EQ(log("wisend"), (std::vector<std::string>{"send_wpa_status status=3 -> 0", "send_wpa_status status=1 -> -1"}));

  app_cls_fls_eeprom eeprom;
  long no = 0, detail = 0, line = 0;
  EXPECT_EQ(eeprom.set_eeprom_info(), 5);
  eeprom.get_fsleeprom_error(&no, &detail, &line);
  EXPECT_EQ(no, 7);
  EXPECT_EQ(detail, -2);
  EXPECT_EQ(line, 40);
  EXPECT_EQ(eeprom.set_eeprom_info(), 0);
  EXPECT_EQ(log("flxeeprom"), (std::vector<std::string>{"set_eeprom_info -> 5 No=7 Detail=-2 line=40",
                                                        "set_eeprom_info -> 0"}));

  app_cls_fsl_cmn conf;
  char name[7] = {};
  EXPECT_EQ(conf.get_conf_wifi_if_name(name, 7), 0);
  // With no place to store them the thresholds are still worked out, and the record shows the
  // values in force.
  conf.get_conf_level_threshold(nullptr, nullptr, nullptr);
  EXPECT_EQ(log("flxbase"), (std::vector<std::string>{"get_conf_wifi_if_name size=7 -> 0 name=wlan0",
                                                      "get_conf_level_threshold -> 0 strong=-60 inside=-70 weak=-80"}));
}

// ---------------------------------------------------------------- ctlbase, recording

TEST_F(NetLayerRecording, SystemControlDefaultsAndScriptedAnswers) {
  app_cls_scl_cmn cmn;
  char ifname[] = "wlan0";
  unsigned long wpa = 99;
  long level = -1, dbm = -1;
  EXPECT_EQ(cmn.wait_crt_wifi_dev(ifname), 0);
  EXPECT_EQ(cmn.exec_wifi_status_hard_error(), 0);
  // Success sets the error code to 0 and does not leave it alone, which the starting value of 99
  // makes visible.
  EXPECT_EQ(cmn.set_system_wlan_deploy_ex(&wpa, true), 0);
  EXPECT_EQ(wpa, 0u);
  EXPECT_EQ(cmn.set_system_reset_ex(true), 0);
  EXPECT_EQ(cmn.exec_system_wlan_if_down(), 0);
  EXPECT_EQ(cmn.exec_system_wlan_nw_down(), 0);
  // Without a script the recording backend reports a good signal: level 3 at -50, whatever
  // thresholds are given.
  EXPECT_EQ(cmn.get_system_sig_lvl_disp(-60, -70, -80, &level, &dbm), 0);
  EXPECT_EQ(level, 3);
  EXPECT_EQ(dbm, -50);
  EXPECT_FALSE(cmn.chk_ipaddress_overlap());
  EXPECT_FALSE(fs::exists(root_ / "tmp/scanner/app/wfs_status"));
  EXPECT_EQ(log("ctlbase"),
            (std::vector<std::string>{"wait_crt_wifi_dev name=wlan0 -> 0", "exec_wifi_status_hard_error -> 0",
                                      "set_system_wlan_deploy_ex first=1 -> 0 wpa_err=0",
                                      "set_system_reset_ex flag=1 -> 0", "exec_system_wlan_if_down -> 0",
                                      "exec_system_wlan_nw_down -> 0",
                                      "get_system_sig_lvl_disp strong=-60 inside=-70 weak=-80 -> 0 level=3 dbm=-50",
                                      "chk_ipaddress_overlap -> 0"}));

  // The shape depends on the call. For set_system_wlan_deploy_ex the numbers are result, wpa_err
  // and then the triple; for get_system_sig_lvl_disp they are result, level and dBm; the other
  // failing lines give the result and, where present, the triple.
  answers("ctlbase",
          "wait_crt_wifi_dev -1\n"
          "exec_wifi_status_hard_error -1 9 0 12\n"
          "set_system_wlan_deploy_ex -1 3 6 1 77\n"
          "set_system_reset_ex -2 4 -111 8\n"
          "exec_system_wlan_if_down -1 3 -19 5\n"
          "exec_system_wlan_nw_down -1 5 0 6\n"
          "get_system_sig_lvl_disp 0 2 -65\n"
          "get_system_sig_lvl_disp -3\n"
          "chk_ipaddress_overlap 1\n");
  // Starts a new log, so that the indices checked below count from the first scripted call.
  fs::remove(rec_ / "ctlbase.log");
  // The calls above have moved the positions for these names. Without the reset the single-line
  // scripts would count as used up and the defaults would come back.
  scn_layer_reset_answers();
  long no = 0, detail = 0, line = 0;
  EXPECT_EQ(cmn.wait_crt_wifi_dev(ifname), -1);
  EXPECT_EQ(cmn.exec_wifi_status_hard_error(), -1);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 9);
  EXPECT_EQ(line, 12);
  EXPECT_EQ(cmn.set_system_wlan_deploy_ex(&wpa, false), -1);
  EXPECT_EQ(wpa, 3u);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 6);
  EXPECT_EQ(detail, 1);
  EXPECT_EQ(line, 77);
  EXPECT_EQ(cmn.set_system_reset_ex(true), -2);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(detail, -111);
  EXPECT_EQ(cmn.exec_system_wlan_if_down(), -1);
  EXPECT_EQ(cmn.exec_system_wlan_nw_down(), -1);
  EXPECT_EQ(cmn.get_system_sig_lvl_disp(-60, -70, -80, &level, &dbm), 0);
  EXPECT_EQ(level, 2);
  EXPECT_EQ(dbm, -65);
  EXPECT_EQ(cmn.get_system_sig_lvl_disp(-60, -70, -80, &level, &dbm), -3);
  EXPECT_TRUE(cmn.chk_ipaddress_overlap());
  std::vector<std::string> l = log("ctlbase");
  ASSERT_EQ(l.size(), 9u);
  EXPECT_EQ(l[0], "wait_crt_wifi_dev name=wlan0 -> -1");
  EXPECT_EQ(l[2], "set_system_wlan_deploy_ex first=0 -> -1 wpa_err=3 No=6 Detail=1 line=77");
  EXPECT_EQ(l[6], "get_system_sig_lvl_disp strong=-60 inside=-70 weak=-80 -> 0 level=2 dbm=-65");
  // The script line "-3" gives no values, so the record shows zeros for level and dBm.
  EXPECT_EQ(l[7], "get_system_sig_lvl_disp strong=-60 inside=-70 weak=-80 -> -3 level=0 dbm=0");
  EXPECT_EQ(l[8], "chk_ipaddress_overlap -> 1");
}

// ---------------------------------------------------------------- ctlbase, device

TEST(NetLayerNames, InterfaceNamesAreCheckedNotCut) {
  // Six characters is the longest name accepted. "." and ".." are refused because a name becomes
  // part of a path, while "..a" is an ordinary file name and passes. Slash, colon, white space and
  // control characters are refused wherever they stand.
  struct Case {
    const char* name;
    bool ok;
  } cases[] = {{"wlan0", true}, {"wlan12", true}, {"w", true},       {"wlan123", false}, {"", false},
               {".", false},    {"..", false},    {"a/b", false},    {"a:1", false},     {"a b", false},
               {"a\tb", false}, {"wl\x7f", false}, {"..a", true}};
  for (const Case& c : cases) EXPECT_EQ(scl_valid_if_name(c.name), c.ok) << c.name;
  EXPECT_FALSE(scl_valid_if_name(nullptr));
}

TEST_F(NetLayer, WirelessDeviceIsAwaitedInSysfs) {
  app_cls_scl_cmn cmn;
  long no = 0, detail = 0, line = 0;
  char bad[] = "../x";
  EXPECT_NE(cmn.wait_crt_wifi_dev(bad), 0);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 1);

  char name[] = "wlan0";
  // Creates the device folder while the main thread is already waiting, so the call has to look
  // again after a first miss.
  std::thread later([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    fs::create_directories(root_ / "sys/class/net/wlan0");
  });
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(cmn.wait_crt_wifi_dev(name), 0);
  later.join();
  // The bound is below the 250 ms sleep because the thread starts before the clock is read, so
  // part of the sleep may already be over.
  EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(200));

  // Shortens the wait for a device that never appears; running out of time gives number 2, apart
  // from number 1 for an invalid name.
  setenv("KR_SCANNER_WIFI_DEV_WAIT_MS", "300", 1);
  char other[] = "wlan1";
  EXPECT_NE(cmn.wait_crt_wifi_dev(other), 0);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 2);
}

TEST_F(NetLayer, SignalLevelComesFromTheWirelessStatistics) {
  app_cls_scl_cmn cmn;
  long level = -1, dbm = 0, no = 0, detail = 0, line = 0;
  EXPECT_EQ(cmn.get_system_sig_lvl_disp(-60, -70, -80, &level, &dbm), -1);  // no statistics file
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 7);
  EXPECT_EQ(detail, -ENOENT);

  const std::string head =
      "Inter-| sta-|   Quality        |   Discarded packets               | Missed | WE\n"
      " face | tus | link level noise |  nwid  crypt   frag  retry   misc | beacon | 22\n";
  // The thresholds are -60, -70 and -80, and each belongs to the better level: -60 gives 3, -61
  // and -70 give 2, -80 gives 1 and -81 gives 0. A positive reading is an unsigned byte, so 200
  // means 200 - 256 = -56 and level 3. Without a usable line the result is -3 and both outputs
  // keep what they held.
  struct Case {
    const char* line;
    long result, level, dbm;
  } cases[] = {
      {" wlan0: 0000   70.  -60.  -256        0      0      0      0      0        0\n", 0, 3, -60},
      {" wlan0: 0000   54.  -61.  -256        0      0      0      0      0        0\n", 0, 2, -61},
      {" wlan0: 0000   40   -70   -256        0      0      0      0      0        0\n", 0, 2, -70},
      {" wlan0: 0000   30.  -80.  -256        0      0      0      0      0        0\n", 0, 1, -80},
      {" wlan0: 0000   10.  -81.  -256        0      0      0      0      0        0\n", 0, 0, -81},
      {" wlan0: 0000   54.  200.  0           0      0      0      0      0        0\n", 0, 3, -56},
      {" wlan0: 0000    0.    0.  0           0      0      0      0      0        0\n", -3, -1, 0},
      {" wlan01: 0000  70.  -50.  -256        0      0      0      0      0        0\n", -3, -1, 0},
      {"", -3, -1, 0},
  };
  for (const Case& c : cases) {
    kr::test::writeFile(root_ / "proc/net/wireless", head + c.line);
    // Set again for each case, so that the -3 rows show untouched outputs and not values left from
    // the row before.
    level = -1;
    dbm = 0;
    EXPECT_EQ(cmn.get_system_sig_lvl_disp(-60, -70, -80, &level, &dbm), c.result) << c.line;
    EXPECT_EQ(level, c.level) << c.line;
    EXPECT_EQ(dbm, c.dbm) << c.line;
  }
  config("[system]\nWifiIfName=wlan01\n");
  // The same line that was passed over for wlan0 is found once wlan01 is configured: the interface
  // name is compared whole and not as a prefix.
  kr::test::writeFile(root_ / "proc/net/wireless", head + cases[7].line);
  EXPECT_EQ(cmn.get_system_sig_lvl_disp(-60, -70, -80, &level, &dbm), 0);
  EXPECT_EQ(dbm, -50);
}

// Plays the supplicant on its control socket below the root: records each
// request and answers from a list ("" = stay silent).
class FakeSupplicant {
 public:
  // With `event_first`, an unsolicited event message precedes every reply.
  FakeSupplicant(const fs::path& root, std::vector<std::string> replies, bool event_first = false)
      : replies_(std::move(replies)), eventFirst_(event_first) {
    fs::path dir = root / "var/run/wpa_supplicant";
    fs::create_directories(dir);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    path_ = (dir / "wlan0").string();
    const std::string& p = path_;
    EXPECT_LT(p.size(), sizeof(a.sun_path));
    std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    // Started last, after the socket is bound, so the thread never polls an unset descriptor and a
    // client can find the socket as soon as the constructor returns.
    thread_ = std::thread([this] { serve(); });
  }
  ~FakeSupplicant() {
    // The order matters: stop, wait for the thread, then close, so that the descriptor is not
    // closed under a running poll. The socket file outlives the close and must be unlinked, or the
    // next bind to this name would fail.
    stop_ = true;
    thread_.join();
    close(fd_);
    unlink(path_.c_str());
  }
  std::vector<std::string> requests() {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The list grows on the serving thread, so the copy is made under the same lock.
    std::lock_guard<std::mutex> g(m_);
    return requests_;
  }

 private:
  void serve() {
    size_t i = 0;
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms limit lets the loop look at the stop flag even when no request arrives; it also
      // bounds how long the destructor waits.
      if (poll(&p, 1, 50) <= 0) continue;
      char buf[256];
      sockaddr_un from{};
      socklen_t fl = sizeof(from);
      ssize_t n = recvfrom(fd_, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &fl);
      if (n < 0) continue;
      {
        // The request is recorded before any answer goes out, so a client that has its reply will
        // find the request in the list.
        std::lock_guard<std::mutex> g(m_);
        requests_.emplace_back(buf, static_cast<size_t>(n));
      }
      // Requests beyond the list are answered with OK, so a test needs to list replies just up to
      // the last one that matters. An empty string in the list sends nothing at all.
      std::string reply = i < replies_.size() ? replies_[i] : "OK\n";
      ++i;
      if (eventFirst_) {
        const char event[] = "<3>CTRL-EVENT-SCAN-RESULTS ";
        // Leaves out the terminating zero, as a datagram carries its own length.
        sendto(fd_, event, sizeof(event) - 1, 0, reinterpret_cast<sockaddr*>(&from), fl);
      }
      if (!reply.empty()) sendto(fd_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr*>(&from), fl);
    }
  }
  std::vector<std::string> replies_;
  bool eventFirst_;
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex m_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

TEST_F(NetLayer, SupplicantRequestsOfEachOperation) {
  app_cls_scl_cmn cmn;
  unsigned long wpa = 99;
  {
    FakeSupplicant sup(root_, {});
    EXPECT_EQ(cmn.set_system_wlan_deploy_ex(&wpa, true), 0);
    EXPECT_EQ(wpa, 0u);
    EXPECT_EQ(cmn.set_system_wlan_deploy_ex(&wpa, false), 0);
    EXPECT_EQ(cmn.set_system_reset_ex(true), 0);
    EXPECT_EQ(cmn.set_system_reset_ex(false), 0);
    EXPECT_EQ(cmn.exec_system_wlan_nw_down(), 0);
    // The eight requests in call order: two for each deploy, where the flag chooses between
    // RECONFIGURE first and REASSOCIATE last, two for the reset that saves, one for the reset that
    // does not and one for the disconnect.
    EXPECT_EQ(sup.requests(),
              (std::vector<std::string>{"RECONFIGURE", "ENABLE_NETWORK all", "ENABLE_NETWORK all", "REASSOCIATE",
                                        "REMOVE_NETWORK all", "SAVE_CONFIG", "REMOVE_NETWORK all", "DISCONNECT"}));
  }
  long no = 0, detail = 0, line = 0;
  {
    // The first request passes and the second is refused. The detail 2 tells which request of the
    // sequence failed, and the error code 3 stands for a refusal.
    FakeSupplicant sup(root_, {"OK\n", "FAIL\n"});
    EXPECT_NE(cmn.set_system_wlan_deploy_ex(&wpa, true), 0);
    EXPECT_EQ(wpa, 3u);
    cmn.get_sclcmn_error(&no, &detail, &line);
    EXPECT_EQ(no, 6);
    EXPECT_EQ(detail, 2);  // the second request was refused
  }
  fs::remove(root_ / "var/run/wpa_supplicant/wlan0");  // nobody listens
  // With no socket to connect to, the code is 1 and the number 4, so a caller can tell an absent
  // supplicant from one that refuses.
  EXPECT_NE(cmn.set_system_wlan_deploy_ex(&wpa, true), 0);
  EXPECT_EQ(wpa, 1u);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 4);
  EXPECT_EQ(detail, -ENOENT);
  {
    FakeSupplicant sup(root_, {""});
    EXPECT_NE(cmn.exec_system_wlan_nw_down(), 0);  // waits out the reply time
    cmn.get_sclcmn_error(&no, &detail, &line);
    EXPECT_EQ(no, 5);
  }
  config("[system]\nWifiIfName=../x\n");  // refused before it reaches a path
  // The interface name is also the name of the control socket, so an invalid one ends the call
  // with number 1 before any connection is tried.
  EXPECT_NE(cmn.set_system_reset_ex(true), 0);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 1);
}

TEST_F(NetLayer, SupplicantEventMessagesAreNotTakenForReplies) {
  app_cls_scl_cmn cmn;
  long no = 0, detail = 0, line = 0;
  {
    // Every reply is preceded by an event. If the event were taken for the reply to the first
    // request, the call would fail or its second request would go out of step.
    FakeSupplicant sup(root_, {}, true);
    EXPECT_EQ(cmn.set_system_reset_ex(true), 0);
    EXPECT_EQ(sup.requests(), (std::vector<std::string>{"REMOVE_NETWORK all", "SAVE_CONFIG"}));
  }
  {
    // A client that merely skipped the event and assumed success would return 0 here; it has to go
    // on reading until the real reply.
    FakeSupplicant sup(root_, {"FAIL\n"}, true);  // the event first, then the refusal
    EXPECT_NE(cmn.exec_system_wlan_nw_down(), 0);
    cmn.get_sclcmn_error(&no, &detail, &line);
    EXPECT_EQ(no, 6);
  }
}

// A supplicant that stopped reading: its queue is full, and the request
// must end within the reply time instead of blocking in its send.
TEST_F(NetLayer, SupplicantThatStoppedReadingTimesOut) {
  fs::path dir = root_ / "var/run/wpa_supplicant";
  fs::create_directories(dir);
  int srv = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(srv, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  const std::string path = (dir / "wlan0").string();
  ASSERT_LT(path.size(), sizeof(a.sun_path));
  std::memcpy(a.sun_path, path.c_str(), path.size() + 1);
  ASSERT_EQ(bind(srv, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
  // Fill its queue from as many senders as it takes.
  std::vector<int> fillers;
  bool full = false;
  // One sender may be stopped by its own buffer limit before the queue is full. The loop therefore
  // adds senders until a new one cannot deliver a single message.
  for (int i = 0; i < 256 && !full; ++i) {
    int f = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(f, 0);
    fillers.push_back(f);
    ASSERT_EQ(connect(f, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    int sent = 0;
    while (send(f, "PING", 4, MSG_DONTWAIT) == 4) ++sent;
    full = sent == 0;
  }
  ASSERT_TRUE(full);

  app_cls_scl_cmn cmn;
  // The request runs on its own thread so that a send that blocks cannot hang the test. The flag
  // is atomic because both threads use it, while the result is read after the join.
  std::atomic<bool> done{false};
  long r = 0;
  std::thread caller([&] {
    r = cmn.exec_system_wlan_nw_down();
    done = true;
  });
  auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(SCL_WPA_REPLY_MS + 2000);
  while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Taken before the queue is drained: draining releases a blocked send, after which the flag
  // would be set in any case and prove nothing.
  bool inTime = done;
  char buf[64];
  while (!done) {  // a blocked send: drain the queue so that the thread ends
    while (recv(srv, buf, sizeof(buf), MSG_DONTWAIT) > 0) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  caller.join();
  EXPECT_TRUE(inTime);
  EXPECT_NE(r, 0);
  long no = 0, detail = 0, line = 0;
  cmn.get_sclcmn_error(&no, &detail, &line);
  // The same number as for a supplicant that reads but stays silent: to the caller both are a
  // reply that did not come in time.
  EXPECT_EQ(no, 5);
  for (int f : fillers) close(f);
  close(srv);
}

TEST_F(NetLayer, InterfaceDownAndOverlapCheckOnAMissingInterface) {
  // A name no interface has: every request fails with the triple set, and
  // the overlap check reports no conflict.
  config("[system]\nWifiIfName=zzq9\n");
  app_cls_scl_cmn cmn;
  long no = 0, detail = 0, line = 0;
  EXPECT_NE(cmn.exec_system_wlan_if_down(), 0);
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 3);
  EXPECT_EQ(detail, -ENODEV);
  // Cleared so that the values checked next must come from the overlap check and not from the
  // failed call before it.
  no = detail = 0;
  // False covers both no conflict and a check that could not be made; the error triple tells the
  // two apart.
  EXPECT_FALSE(cmn.chk_ipaddress_overlap());
  cmn.get_sclcmn_error(&no, &detail, &line);
  EXPECT_EQ(no, 3);
  EXPECT_EQ(detail, -ENODEV);
}

TEST(NetLayerArp, ProbeLayoutAndConflictJudgement) {
  const unsigned char mac[6] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55};
  uint32_t ip = 0;
  inet_pton(AF_INET, "192.168.1.20", &ip);
  unsigned char probe[SCL_ARP_PACKET_SIZE];
  ASSERT_EQ(scl_arp_build_probe(probe, mac, ip), 28u);
  // An ARP request for IPv4 over Ethernet: the sender's hardware address is at byte 8, its IP
  // address at 14 is left zero, and the address asked about is at 24. The zero sender address
  // keeps other hosts from learning an address that is not yet confirmed.
  const unsigned char want[28] = {0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01, 0x02, 0x11,
                                  0x22, 0x33, 0x44, 0x55, 0,    0,    0,    0,    0,    0,
                                  0,    0,    0,    0,    192,  168,  1,    20};
  EXPECT_EQ(std::memcmp(probe, want, 28), 0);
  EXPECT_FALSE(scl_arp_is_conflict(probe, 28, mac, ip));  // our own probe, seen going out

  // A reply from another host that holds the address.
  unsigned char reply[28];
  std::memcpy(reply, want, 28);
  // The operation is the two bytes at 6 and 7 in network order; 2 makes this a reply.
  reply[7] = 2;
  const unsigned char other[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  std::memcpy(reply + 8, other, 6);
  std::memcpy(reply + 14, &ip, 4);
  std::memcpy(reply + 18, mac, 6);
  EXPECT_TRUE(scl_arp_is_conflict(reply, 28, mac, ip));
  // One byte short of a full packet, so it is refused before its fields can count.
  EXPECT_FALSE(scl_arp_is_conflict(reply, 27, mac, ip));
  // Passing the sender's own hardware address as ours turns the same packet into our own traffic,
  // which is no conflict.
  EXPECT_FALSE(scl_arp_is_conflict(reply, 28, other, ip));  // from ourselves
  uint32_t elsewhere = 0;
  inet_pton(AF_INET, "192.168.1.21", &elsewhere);
  EXPECT_FALSE(scl_arp_is_conflict(reply, 28, mac, elsewhere));
  reply[3] = 0x06;  // not IPv4
  EXPECT_FALSE(scl_arp_is_conflict(reply, 28, mac, ip));
  // The protocol is put back first, so that the next refusal can come from the operation alone.
  reply[3] = 0x00;
  reply[7] = 9;  // no ARP operation
  EXPECT_FALSE(scl_arp_is_conflict(reply, 28, mac, ip));
}

// The whole probe on the loopback interface, which never answers ARP (so
// nothing real is disturbed): silence is no conflict within the bounded
// wait; a reply for the address from another hardware address is one.
TEST_F(NetLayer, OverlapProbeOnLoopback) {
  // Packet sockets need a privilege that a build host may not grant, so the test is skipped there
  // and not failed.
  int inj = socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (inj < 0) GTEST_SKIP() << "no packet socket: " << std::strerror(errno);
  config("[system]\nWifiIfName=lo\n");
  app_cls_scl_cmn cmn;
  auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(cmn.chk_ipaddress_overlap());
  auto took = std::chrono::steady_clock::now() - t0;
  // Silence must use the full listening time, or a late answer would be missed; the 50 ms allow
  // for timer rounding. The upper bound shows that the wait ends by itself.
  EXPECT_GE(took, std::chrono::milliseconds(SCL_ARP_WAIT_MS - 50));
  EXPECT_LT(took, std::chrono::milliseconds(SCL_ARP_WAIT_MS + 1000));

  // This kind of socket sends the ARP packet without a link header, and the kernel builds that
  // header from the protocol, interface and hardware address given here.
  sockaddr_ll to{};
  to.sll_family = AF_PACKET;
  to.sll_protocol = htons(ETH_P_ARP);
  to.sll_ifindex = static_cast<int>(if_nametoindex("lo"));
  to.sll_halen = 6;
  std::memset(to.sll_addr, 0xff, 6);
  ASSERT_GT(to.sll_ifindex, 0);
  uint32_t ip = 0;
  inet_pton(AF_INET, "127.0.0.1", &ip);
  const unsigned char other[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  unsigned char reply[SCL_ARP_PACKET_SIZE];
  // Builds a request from the foreign hardware address and then turns it into a reply by changing
  // the operation and filling in the sender's IP address.
  scl_arp_build_probe(reply, other, ip);
  reply[7] = 2;                        // a reply
  std::memcpy(reply + 14, &ip, 4);     // from the address being probed
  std::atomic<bool> done{false};
  // Repeats the reply every 50 ms because the moment at which the check starts to listen is not
  // known; a single packet could pass before that.
  std::thread answerer([&] {
    while (!done) {
      sendto(inj, reply, sizeof(reply), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to));
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  EXPECT_TRUE(cmn.chk_ipaddress_overlap());
  done = true;
  // Joined before the socket is closed, since the thread still sends on it.
  answerer.join();
  close(inj);
}

}  // namespace
