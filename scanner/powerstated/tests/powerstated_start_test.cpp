// powerstated start-up: debug options, the start notice, start-up failures.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/msg.h>
#include <sys/time.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "KrTestSandbox.h"
#include "PowerstatedChild.h"
#include "powerstated.h"

namespace fs = std::filesystem;
using namespace scn::test;

namespace {

// Debug output needs both the word "debug" and a level; the word alone, or another word with a
// number, leaves it off.
TEST(PowerstatedStart, DebugOptions) {
  struct Case {
    std::vector<std::string> args;
    bool debugLines;
    const char* levelLine;
    // Whether the "init end" and "msg wait start" traces appear: they do at level 5 and do not at
    // level 0.
    bool level3;
  } cases[] = {
      {{"debug", "5"}, true, "powerstated_main:debug_level=5.\n", true},
      {{"debug", "0"}, true, "powerstated_main:debug_level=0.\n", false},
      {{}, false, nullptr, false},
      {{"debug"}, false, nullptr, false},
      {{"other", "5"}, false, nullptr, false},
  };
  for (const Case& c : cases) {
    PowerstatedChild ps;
    ASSERT_TRUE(ps.start(c.args));
    // The answered start notice shows that start-up is over, so traces missing from the output
    // below were really not printed and are not just late.
    ASSERT_TRUE(ps.announce());
    ps.proc().stop(SIGTERM, 2000ms);
    std::string out = ps.out();
    std::string name = c.args.empty() ? "(none)" : c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    EXPECT_EQ(contains(out, "powerstated_main:debug mode on.\n"), c.debugLines) << name << "\n" << out;
    if (c.levelLine != nullptr) {
      // Searching backwards from position 0 can match only at the very start, so these two lines
      // must be the first output.
      EXPECT_EQ(out.rfind(std::string("powerstated_main:debug mode on.\n") + c.levelLine, 0), 0u) << name;
    } else {
      EXPECT_FALSE(contains(out, "debug_level=")) << name;
    }
    EXPECT_EQ(contains(out, "powerstated_main:init end.\n"), c.level3) << name;
    EXPECT_EQ(contains(out, "powerstated_main:msg wait start.\n"), c.level3) << name;
  }
}

TEST(PowerstatedStart, StartNoticeIsExactAndComesBeforeAnyRequest) {
  PowerstatedChild ps;
  ASSERT_TRUE(ps.start({"debug", "3"}));
  // Only once powerstated is in its loop does a request left waiting show anything.
  ASSERT_TRUE(kr::test::waitUntil([&] { return contains(ps.out(), "powerstated_main:msg wait start.\n"); },
                                  kAnswerWait));
  // linkhost is early: its request waits in the queue until jobhost has started.
  ASSERT_TRUE(ps.request(41, STM_CODE_REQ_POW, 16, 1));
  // Nothing signals that a message is being left alone, so the test gives powerstated time to take
  // it wrongly. The request must then still be in powerstated's queue, with nothing sent to either
  // peer.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(ps.q().pending(STM_QUEUE_POWERSTATED), 1);
  EXPECT_EQ(ps.q().pending(STM_QUEUE_JOBHOST), 0);
  EXPECT_EQ(ps.q().pending(STM_QUEUE_LINKHOST), 0);

  // The notice enters the queue behind the waiting request and must still be handled first.
  ASSERT_TRUE(ps.q().sendReq(STM_QUEUE_POWERSTATED, scnReq(STM_MSG_TYPE_NTC, 0, STM_CODE_NTC_PROC_ENTRY_END_JOBHOST)));
  auto notice = ps.q().receive(STM_QUEUE_LINKHOST, kAnswerWait);
  ASSERT_TRUE(notice);
  // The size counts the message text only; System V queues do not include mtype in it.
  EXPECT_EQ(notice->size, 48);
  unsigned char wire[STM_MSG_SIZE];
  stm_wire_bytes(&notice->buf, wire);
  // Elements not listed are zero, so the comparison also requires the rest of the notice to be
  // zero.
  unsigned char expect[STM_MSG_SIZE] = {2, 0, 0, 0, 0, 0, 0, 0, 0x2E, 0x75, 0, 0};
  EXPECT_EQ(0, memcmp(wire, expect, sizeof(expect)));

  // The early request was kept, not dropped: it is forwarded once the start notice is out, and as
  // the first one of this process it gets number 1.
  auto fwd = ps.forwarded();
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->msg_code, STM_CODE_REQ_POW_JOBHOST);
  EXPECT_EQ(fwd->msg_no, 1u);

  // A later start notice is answered the same way.
  ASSERT_TRUE(ps.announce());
}

TEST(PowerstatedStart, FirstNoticeMustBeTheStartNotice) {
  PowerstatedChild ps;
  ASSERT_TRUE(ps.start());
  // Has the notice type but the code of a power request, so it is taken by the start-up wait and
  // then rejected.
  ASSERT_TRUE(ps.q().sendReq(STM_QUEUE_POWERSTATED, scnReq(STM_MSG_TYPE_NTC, 0, STM_CODE_REQ_POW, 16, 1)));
  EXPECT_EQ(ps.exitStatus(), POWERSTATED_PANIC_EXIT_STATUS);
  EXPECT_TRUE(contains(ps.out(), "powerstated_msg_wait:msgrcv_init_failed!\n")) << ps.out();
  auto sysctl = ps.layerLog("hvo_sysctl");
  ASSERT_FALSE(sysctl.empty());
  // The panic is the last thing sent to the system control driver, and it carries the same text as
  // the console line.
  EXPECT_TRUE(contains(sysctl.back(), panicRequest("powerstated_msg_wait:msgrcv_init_failed!\n"))) << sysctl.back();
  EXPECT_EQ(ps.q().pending(STM_QUEUE_LINKHOST), 0);
}

TEST(PowerstatedStart, InitFailuresPanic) {
  // Each start-up step has its own negative result. The cases check that the result names the
  // failing step and that each failure ends in the same panic and exit status.
  struct Case {
    const char* name;
    const char* layer;  // scripted answer, or null
    const char* answer;
    // The key comes from ftok, which needs an existing file; without it the child reports errno 2
    // (ENOENT).
    bool removeFtokFile;
    // Without the record variable the layers open device nodes below the test root, where none
    // exist.
    bool deviceBackend;
    const char* line;
    const char* result;
  } cases[] = {
      {"ftok file missing", nullptr, nullptr, true, false,
       "powerstated_init_msqid_powerstated:key_creation_failed.errno = 2\n", "init result = -2.\n"},
      {"pwctl driver", "hvo_powersusp", "lki_pwctl_suspend_open -1 19\n", false, false,
       "powerstated_pwctl_init:pwctl_drv_opne_failed.errno=19\n", "init result = -4.\n"},
      {"sysctl driver", "hvo_sysctl", "lki_sysctl_open -1 6\n", false, false,
       "powerstated_sysctl_init:sysctl_drv_opne_failed.errno=6\n", "init result = -12.\n"},
      {"build host without drivers", nullptr, nullptr, false, true,
       "powerstated_pwctl_init:pwctl_drv_opne_failed.errno=2\n", "init result = -4.\n"},
  };
  for (const Case& c : cases) {
    PowerstatedChild ps;
    ASSERT_TRUE(ps.q().ok());
    // Answers have to be in place before the child starts, because the calls they steer happen
    // during start-up.
    if (c.layer != nullptr) ps.script(c.layer, c.answer);
    char path[128];
    stm_queue_path(stm_queue_desc(STM_QUEUE_POWERSTATED), path, sizeof(path));
    // Removed only after the fixture has created its queues with this path, so just the child's
    // key creation fails.
    if (c.removeFtokFile) fs::remove(path);
    std::map<std::string, std::optional<std::string>> env;
    if (c.deviceBackend) env["KR_SCANNER_LAYER_RECORD"] = std::nullopt;
    ASSERT_TRUE(ps.start({}, env));
    EXPECT_EQ(ps.exitStatus(), POWERSTATED_PANIC_EXIT_STATUS) << c.name;
    std::string out = ps.out();
    EXPECT_TRUE(contains(out, c.line)) << c.name << "\n" << out;
    EXPECT_TRUE(contains(out, std::string("powerstated_main:") + c.result)) << c.name << "\n" << out;
    EXPECT_TRUE(contains(out, "powerstated_main:init_failed.")) << c.name;
    EXPECT_TRUE(contains(out, "powerstated_panic!!")) << c.name;
    if (c.deviceBackend) {
      // Start-up stopped at the power driver (result -4), so this failed open belongs to the
      // panic, which itself goes through the system control driver.
      EXPECT_TRUE(contains(out, "lki_sysctl_open failed.errno=2\n")) << out;
    }
    if (c.removeFtokFile) std::ofstream(path) << "ftok\n";  // let the fixture remove its queues cleanly
  }
}

TEST(PowerstatedStart, DeviceBackendsWithNodesThatAreNoDriversTouchNothingOfTheHost) {
  // Nodes below the root that are plain files: the drivers open, refuse every
  // request, and the clock of the machine running the test is never set.
  const fs::path dev = kr::test::sandboxRoot() / "dev";
  kr::test::writeFile(dev / "hvo_pwctl", "");
  kr::test::writeFile(dev / "hvo_sysctl", "");
  // Declared before the child object and therefore destroyed after it, so the nodes outlive the
  // child object. It also runs when an ASSERT leaves the test early.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dev};
  PowerstatedChild ps;
  ASSERT_TRUE(ps.start({}, {{"KR_SCANNER_LAYER_RECORD", std::nullopt}}));
  ASSERT_TRUE(ps.announce());

  // Asks for 1 June 1990, a date that would be easy to notice if it ever reached the clock.
  tag_stm_req_msg_st date = scnReq(STM_MSG_TYPE_REQ, 3, STM_CODE_REQ_REC_DATE, 0, 1990, 6);
  date.parameter3 = 1;
  ASSERT_TRUE(ps.q().sendReq(STM_QUEUE_POWERSTATED, date));
  auto a = ps.answer();
  ASSERT_TRUE(a);
  // The answer reports the failed setting with 1 in parameter1.
  EXPECT_EQ(a->parameter1, 1u);

  ASSERT_TRUE(ps.request(4, STM_CODE_REQ_POW, 1, 1));
  auto f = ps.forwarded();
  ASSERT_TRUE(f);
  ASSERT_TRUE(ps.jobhostAnswer(f->msg_no, STM_CODE_RSP_POW_JOBHOST));
  a = ps.answer();
  ASSERT_TRUE(a);
  // Level 1 in phase 1 calls the suspend driver. An ioctl on a plain file fails with ENOTTY, the
  // errno 25 expected in the output below, although jobhost reported success.
  EXPECT_EQ(a->msg_err, STM_ERR_PWCTL);
  EXPECT_EQ(a->msg_errsub, STM_ERRSUB_OWN_POW);
  ps.proc().stop(SIGTERM, 2000ms);

  struct timeval now {};
  gettimeofday(&now, nullptr);
  // June 1990 is about 644 million seconds after the epoch, far below this limit.
  EXPECT_GT(now.tv_sec, 1600000000);  // not 1990
  std::string out = ps.out();
  EXPECT_TRUE(contains(out, "powerstated_set_systime:setimeofday failed.code=1\n")) << out;
  EXPECT_TRUE(contains(out, "powerstated_pow_set_powlevel_high:failed.phase=1,errno=25\n")) << out;
}

TEST(PowerstatedStart, QueuesItCreatesHaveTheBuildMode) {
  PowerstatedChild ps;
  ASSERT_TRUE(ps.q().ok());
  // powerstated's own queue is missing: it creates it, with the build's mode.
  ASSERT_EQ(msgctl(ps.q().id(STM_QUEUE_POWERSTATED), IPC_RMID, nullptr), 0);
  // The key depends on the ftok path and not on the queue, so it still leads to the queue that
  // powerstated is about to create.
  key_t key;
  ASSERT_EQ(stm_queue_key(stm_queue_desc(STM_QUEUE_POWERSTATED), &key), 0);
  ASSERT_TRUE(ps.start());
  int id = -1;
  // Without IPC_CREAT msgget only finds queues, so success means that powerstated has created this
  // one.
  ASSERT_TRUE(kr::test::waitUntil([&] { return (id = msgget(key, 0)) >= 0; }, kAnswerWait));
  struct msqid_ds ds {};
  ASSERT_EQ(msgctl(id, IPC_STAT, &ds), 0);
  EXPECT_EQ(ds.msg_perm.mode & 0777, static_cast<unsigned>(STM_QUEUE_MODE));
  ps.proc().stop(SIGKILL, 2000ms);
  // A System V queue outlives the process that made it, so it has to be removed explicitly.
  msgctl(id, IPC_RMID, nullptr);
}

TEST(PowerstatedStart, RootPrefixTooLongIsRefused) {
  PowerstatedChild ps;
  // The prefix has 91 characters and the program path 46, together 137, which is over the limit of
  // 127.
  std::string root = "/" + std::string(90, 'r');
  ASSERT_TRUE(ps.start({}, {{"KR_ROOT", root}}));
  EXPECT_EQ(ps.exitStatus(), POWERSTATED_ROOT_EXIT_STATUS);
  std::string err = ps.proc().stderrText();
  EXPECT_TRUE(contains(err, "powerstated: root prefix \"" + root + "\"")) << err;
  EXPECT_TRUE(contains(err, "\"/usr/local/scanner/bin/powerstated/powerstated\" longer than 127 characters")) << err;
  // The refusal comes before the power driver is opened.
  EXPECT_TRUE(ps.layerLog("hvo_powersusp").empty());
}

}  // namespace
