// powerstated's own steps through the driver layers, seen from a child process.
#include <gtest/gtest.h>

#include "PowerstatedChild.h"
#include "powerstated.h"

using namespace scn::test;

namespace {

// Plays linkhost and jobhost around a real powerstated process and reads the recorded driver
// calls. Starting is a method of its own and not part of SetUp, because a test that scripts driver
// answers must do so before the child starts.
class PowerstatedSteps : public ::testing::Test {
 protected:
  void start() {
    ASSERT_TRUE(ps_.start());
    ASSERT_TRUE(ps_.announce());
    // Start-up opened both drivers; from here on only the steps are recorded.
    ASSERT_EQ(ps_.layerLog("hvo_powersusp").size(), 1u);
    ASSERT_EQ(ps_.layerLog("hvo_sysctl").size(), 1u);
    // With the open calls cleared, a log of size 1 in the tests means exactly one call made by the
    // step.
    ps_.clearLayerLog("hvo_powersusp");
    ps_.clearLayerLog("hvo_sysctl");
  }

  // One request through jobhost (which succeeds); powerstated's answer.
  tag_stm_rsp_msg_st run(uint32_t code, uint32_t subcode, uint32_t p1, uint32_t p2 = 0) {
    // Static, so the number goes on rising across tests; the check at the end ties the answer to
    // this very request.
    static uint32_t no = 500;
    ++no;
    // EXPECT is used because ASSERT can only return from a void function; the early returns below
    // do its work and give a zeroed answer.
    EXPECT_TRUE(ps_.request(no, code, subcode, p1, p2));
    auto f = ps_.forwarded();
    EXPECT_TRUE(f);
    if (!f) return {};
    uint32_t rspCode = code == STM_CODE_REQ_POW ? STM_CODE_RSP_POW_JOBHOST : STM_CODE_RSP_POW_DOWN_JOBHOST;
    EXPECT_TRUE(ps_.jobhostAnswer(f->msg_no, rspCode, subcode));
    auto a = ps_.answer();
    EXPECT_TRUE(a);
    if (!a) return {};
    EXPECT_EQ(a->msg_no, no);
    return *a;
  }

  PowerstatedChild ps_;
};

// Level 1 stops suspend in phase 1 only, and the tested levels from 16 to 20 start it in phase 3
// only. In the other combinations powerstated just relays, and the driver must not be called.
TEST_F(PowerstatedSteps, PowerLevelsCallTheSuspendDriverOnlyWhereTheyMust) {
  start();
  struct Case {
    uint32_t level, phase;
    const char* call;  // null: no driver call
  } cases[] = {
      {1, 1, "lki_pwctl_suspend_stop"}, {1, 2, nullptr}, {1, 3, nullptr},
      {16, 1, nullptr},                 {18, 1, nullptr}, {20, 2, nullptr},
      {16, 3, "lki_pwctl_suspend_start"}, {17, 3, "lki_pwctl_suspend_start"}, {20, 3, "lki_pwctl_suspend_start"},
  };
  for (const Case& c : cases) {
    auto a = run(STM_CODE_REQ_POW, c.level, c.phase);
    EXPECT_EQ(a.msg_code, STM_CODE_RSP_POW);
    EXPECT_EQ(a.msg_err, 0u) << c.level << "/" << c.phase;
    auto log = ps_.layerLog("hvo_powersusp");
    if (c.call == nullptr) {
      EXPECT_TRUE(log.empty()) << c.level << "/" << c.phase << ": " << (log.empty() ? "" : log[0]);
    } else {
      ASSERT_EQ(log.size(), 1u) << c.level << "/" << c.phase;
      EXPECT_EQ(log[0].rfind(c.call, 0), 0u) << log[0];
    }
    EXPECT_TRUE(ps_.layerLog("hvo_sysctl").empty());
    // Cleared after each case, or the next one would count this call as its own.
    ps_.clearLayerLog("hvo_powersusp");
  }
}

TEST_F(PowerstatedSteps, PowerDownSendsThePhaseToTheSystemControlDriver) {
  start();
  for (uint32_t phase = 1; phase <= 3; ++phase) {
    auto a = run(STM_CODE_REQ_POW_DOWN, 0, phase, 2);
    EXPECT_EQ(a.msg_code, STM_CODE_RSP_POW_DOWN);
    EXPECT_EQ(a.msg_err, 0u);
    auto log = ps_.layerLog("hvo_sysctl");
    ASSERT_EQ(log.size(), 1u);
    // The phase is the first of eight argument bytes and the others are 0: phase 2 is logged as
    // "arg=02 00 00 ...". The second request parameter, 2 in each round, does not reach the
    // driver.
    EXPECT_TRUE(contains(log[0], "request=0x80087301 arg=0" + std::to_string(phase) + " 00 00 00 00 00 00 00 -> 0"))
        << log[0];
    ps_.clearLayerLog("hvo_sysctl");
  }
  EXPECT_TRUE(ps_.layerLog("hvo_powersusp").empty());
}

TEST_F(PowerstatedSteps, FailedOwnStepsGiveTheirErrorPairs) {
  ps_.script("hvo_sysctl", "lki_sysctl_ioctl -1 5\n");
  // Only the step calls are scripted to fail, not the opens, so start() still succeeds.
  ps_.script("hvo_powersusp", "lki_pwctl_suspend_start -1 16\n");
  start();
  auto down = run(STM_CODE_REQ_POW_DOWN, 0, 2, 1);
  EXPECT_EQ(down.msg_sts, 0u);  // jobhost's status, relayed as it came
  EXPECT_EQ(down.msg_err, STM_ERR_POW_DOWN);
  EXPECT_EQ(down.msg_errsub, STM_ERRSUB_OWN_POW_DOWN);
  // Phase 3 of level 19 is a step that starts suspend, so it meets the scripted errno 16.
  auto l3 = run(STM_CODE_REQ_POW, 19, 3);
  EXPECT_EQ(l3.msg_sts, 0u);
  EXPECT_EQ(l3.msg_err, STM_ERR_PWCTL);
  EXPECT_EQ(l3.msg_errsub, STM_ERRSUB_OWN_POW);
  std::string out = ps_.out();
  EXPECT_TRUE(contains(out, "powerstated_pow_down:failed.phase=2,errno=5\n")) << out;
  EXPECT_TRUE(contains(out, "powerstated_exec_msg_rsp_pow_down:setting_pow_down_failed!\n"));
  EXPECT_TRUE(contains(out, "powerstated_pow_set_powlevel_l3:failed.phase=3,errno=16\n")) << out;
  EXPECT_TRUE(contains(out, "powerstated_exec_msg_rsp_pow:powerstated_pow_failed.code=-6\n"));
  // A failed step is not retried and the driver is not called again for it.
  EXPECT_EQ(ps_.layerLog("hvo_sysctl").size(), 1u);
  // A failed step is only reported to linkhost; unlike a failed start-up it does not end the
  // process.
  EXPECT_TRUE(ps_.proc().running());
}

}  // namespace
