// Relaying jobhost's answers with their error pairs, and the numbering of
// forwarded requests, driving the handlers in this process over real queues.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "KrTestSandbox.h"
#include "PowerstatedChild.h"
#include "powerstated.h"
#include "scn_layer.h"

using namespace scn::test;

namespace {

// Runs the answer and request handlers inside the test process. The tests play linkhost and
// jobhost by hand: they put a pending request in the table, pass a packed message to a handler,
// and read what it sent from the real queues.
class PowerstatedRelay : public ::testing::Test {
 protected:
  // Queue ids, the forwarding counter and the pending table are process-wide state, so they are
  // set up again for each test; slots left by an earlier test would otherwise still be occupied.
  // The record directory goes into the environment before the two driver initialisations, which
  // already go through the layers.
  void SetUp() override {
    ASSERT_TRUE(queues_.ok()) << queues_.error();
    layerDir_ = kr::test::freshDir("layers");
    setenv("KR_SCANNER_LAYER_RECORD", layerDir_.c_str(), 1);
    scn_layer_reset_answers();
    powerstated_set_msqid_powerstated(queues_.id(STM_QUEUE_POWERSTATED));
    powerstated_set_msqid_linkhost(queues_.id(STM_QUEUE_LINKHOST));
    powerstated_set_msqid_jobhost(queues_.id(STM_QUEUE_JOBHOST));
    powerstated_init_msgno();
    powerstated_msg_info_init();
    ASSERT_EQ(powerstated_pwctl_init(), 0);
    ASSERT_EQ(powerstated_sysctl_init(), 0);
  }
  void TearDown() override { unsetenv("KR_SCANNER_LAYER_RECORD"); }

  // A pending request from linkhost as the request handler leaves it.
  void pending(uint32_t linkNo, uint32_t code, uint32_t level, uint32_t phase, uint32_t fwdNo) {
    tag_stm_msg_info_st info{};
    info.req = scnReq(STM_MSG_TYPE_REQ, linkNo, code, level, phase, 1);
    // The forwarded number is the key by which the answer handler finds this slot again. A level
    // 16 request with fwdNo 41 is stored with 41, the jobhost power code and subcode 16; a
    // power-down has subcode 0.
    info.sub_msg_no = fwdNo;
    info.sub_msg_code = code == STM_CODE_REQ_POW ? STM_CODE_REQ_POW_JOBHOST : STM_CODE_REQ_POW_DOWN_JOBHOST;
    info.sub_msg_subcode = code == STM_CODE_REQ_POW ? level : 0;
    ASSERT_GE(powerstated_save_msg_info(&info), 0);
  }

  void script(const char* layer, const std::string& lines) {
    kr::test::writeFile(layerDir_ / (std::string(layer) + ".answers"), lines);
    scn_layer_reset_answers();
  }

  ScnTestQueues queues_;
  std::filesystem::path layerDir_;
};

TEST_F(PowerstatedRelay, ErrorPairsOfThePowerAnswer) {
  // A failed own step replaces jobhost's error pair, otherwise that pair passes through, and
  // msg_sts is jobhost's in both cases. With 0x8000/5/6 from jobhost and a failing suspend stop,
  // linkhost gets 0x8000 with 0x802B/0x90000403.
  struct Case {
    const char* name;
    uint32_t level, phase;
    const char* pwctl;  // scripted driver answers
    uint32_t sts, err, errsub;
    uint32_t expErr, expErrsub;
  } cases[] = {
      {"success relays jobhost's pair", 16, 1, "", 0, 0, 0, 0, 0},
      {"jobhost's error, own step fine", 18, 2, "", 0x8000, 5, 6, 5, 6},
      {"jobhost's error, suspend stop fails", 1, 1, "lki_pwctl_suspend_stop -1 5\n", 0x8000, 5, 6, 0x802B,
       0x90000403},
      {"jobhost fine, suspend stop fails: msg_sts stays 0", 1, 1, "lki_pwctl_suspend_stop -1 5\n", 0, 0, 0,
       0x802B, 0x90000403},
      {"suspend start fails", 20, 3, "lki_pwctl_suspend_start -1 5\n", 0, 7, 8, 0x802B, 0x90000403},
      {"unknown level", 5, 1, "", 0, 0, 0, 0x8022, 0x90000403},
      {"high level, phase out of range", 1, 4, "", 0x8000, 1, 2, 0x8026, 0x90000403},
      {"level 3, phase out of range", 17, 0, "", 0, 0, 0, 0x8026, 0x90000403},
  };
  uint32_t n = 0;
  for (const Case& c : cases) {
    // Each case gets its own numbers, so a field copied from the wrong place shows. The first case
    // uses 0x101 for linkhost, 41 for jobhost and 0x31 as the subcode.
    ++n;
    script("hvo_powersusp", c.pwctl);
    pending(0x100 + n, STM_CODE_REQ_POW, c.level, c.phase, 40 + n);
    tag_stm_sysv_msg_st ans;
    tag_stm_rsp_msg_st r = scnRsp(40 + n, STM_CODE_RSP_POW_JOBHOST, 0x30 + n, c.sts, c.err, c.errsub);
    stm_pack_rsp(&r, &ans);
    // The handler returns 0 even where its own step fails; the failure is visible only in the
    // error pair sent to linkhost.
    ASSERT_EQ(powerstated_exec_msg_rsp_pow(&ans), 0) << c.name;
    auto rsp = queues_.receiveRsp(STM_QUEUE_LINKHOST, kAnswerWait);
    ASSERT_TRUE(rsp) << c.name;
    EXPECT_EQ(rsp->msg_type, 1u);
    EXPECT_EQ(rsp->msg_no, 0x100 + n) << c.name;
    EXPECT_EQ(rsp->msg_code, STM_CODE_RSP_POW);
    // The subcode is taken from jobhost's answer, not from the level of the pending request.
    EXPECT_EQ(rsp->msg_subcode, 0x30 + n) << c.name;
    EXPECT_EQ(rsp->msg_sts, c.sts) << c.name;
    EXPECT_EQ(rsp->msg_err, c.expErr) << c.name;
    EXPECT_EQ(rsp->msg_errsub, c.expErrsub) << c.name;
    // The OR is 0 only if all three fields are 0.
    EXPECT_EQ(rsp->parameter1 | rsp->parameter5 | rsp->reserved, 0u);
    EXPECT_EQ(powerstated_getmsginfo_by_msgno(40 + n), nullptr) << c.name << ": slot not released";
  }
}

// The same precedence for power-down: a failing system control call gives 0x8029/0x90000404
// whatever jobhost reported, and without one jobhost's pair is relayed.
TEST_F(PowerstatedRelay, ErrorPairsOfThePowerDownAnswer) {
  struct Case {
    const char* sysctl;
    uint32_t sts, err, errsub, expErr, expErrsub;
  } cases[] = {
      {"", 0, 0, 0, 0, 0},
      {"", 0x8000, 9, 10, 9, 10},
      {"lki_sysctl_ioctl -1 5\n", 0, 0, 0, 0x8029, 0x90000404},
      {"lki_sysctl_ioctl -1 5\n", 0x8000, 9, 10, 0x8029, 0x90000404},
  };
  uint32_t n = 0;
  for (const Case& c : cases) {
    ++n;
    script("hvo_sysctl", c.sysctl);
    // For n from 1 to 4 the phase runs 2, 3, 1, 2, so each of the three phases occurs.
    pending(0x200 + n, STM_CODE_REQ_POW_DOWN, 0, 1 + n % 3, n);
    tag_stm_sysv_msg_st ans;
    tag_stm_rsp_msg_st r = scnRsp(n, STM_CODE_RSP_POW_DOWN_JOBHOST, 0x77, c.sts, c.err, c.errsub);
    stm_pack_rsp(&r, &ans);
    ASSERT_EQ(powerstated_exec_msg_rsp_pow_down(&ans), 0);
    auto rsp = queues_.receiveRsp(STM_QUEUE_LINKHOST, kAnswerWait);
    ASSERT_TRUE(rsp);
    EXPECT_EQ(rsp->msg_no, 0x200 + n);
    EXPECT_EQ(rsp->msg_code, STM_CODE_RSP_POW_DOWN);
    // Unlike the power answer, jobhost's subcode (0x77 here) is not relayed.
    EXPECT_EQ(rsp->msg_subcode, 0u);
    EXPECT_EQ(rsp->msg_sts, c.sts) << n;
    EXPECT_EQ(rsp->msg_err, c.expErr) << n;
    EXPECT_EQ(rsp->msg_errsub, c.expErrsub) << n;
  }
}

TEST_F(PowerstatedRelay, ForwardedNumbersWrapToOneAndNeverUseZero) {
  // The counter holds the last number given out. The next request gets 0xFFFFFFFF, and the one
  // after it skips 0 and gets 1, because 0 marks a free slot.
  g_powerstated_msgno_u32 = 0xFFFFFFFE;
  tag_stm_sysv_msg_st req;
  for (uint32_t no : {11u, 12u, 13u}) {
    tag_stm_req_msg_st r = scnReq(STM_MSG_TYPE_REQ, no, STM_CODE_REQ_POW, 16, 2);
    stm_pack_req(&r, &req);
    ASSERT_EQ(powerstated_exec_msg_req_pow(&req), 0);
  }
  uint32_t expect[] = {0xFFFFFFFF, 1, 2};
  for (uint32_t e : expect) {
    auto f = queues_.receiveReq(STM_QUEUE_JOBHOST, kAnswerWait);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->msg_no, e);
  }
  // Each pending slot keeps linkhost's request whole and the forwarded triple.
  const tag_stm_msg_info_st* slot = powerstated_getmsginfo_by_msgno(1);
  ASSERT_NE(slot, nullptr);
  // Forwarded number 1 went to the second of the three requests, so its slot must hold linkhost's
  // number 12.
  EXPECT_EQ(slot->req.msg_no, 12u);
  EXPECT_EQ(slot->req.msg_code, STM_CODE_REQ_POW);
  EXPECT_EQ(slot->req.parameter1, 2u);
  EXPECT_EQ(slot->sub_msg_code, STM_CODE_REQ_POW_JOBHOST);
  EXPECT_EQ(slot->sub_msg_subcode, 16u);
  EXPECT_EQ(powerstated_getmsginfo_by_msgno(0), nullptr);  // free slots hold forwarded number 0
}

TEST_F(PowerstatedRelay, PendingTableTakesTheFirstFreeSlot) {
  // Fills the whole table, so the next save has no slot to take and returns -1.
  for (uint32_t i = 1; i <= POWERSTATED_MSG_INFO_MAX; ++i) pending(i, STM_CODE_REQ_POW, 16, 1, 100 + i);
  tag_stm_msg_info_st extra{};
  extra.req.msg_no = 99;
  EXPECT_EQ(powerstated_save_msg_info(&extra), -1);
  // Zeroing a slot makes its forwarded number 0, which frees it. It is then the only free one, so
  // the save returns its index, 7.
  std::memset(powerstated_getmsginfo_by_index(7), 0, sizeof(tag_stm_msg_info_st));
  EXPECT_EQ(powerstated_save_msg_info(&extra), 7);
  // The result says whether such a request is pending, not how many: several are, and it is still
  // 1.
  EXPECT_EQ(powerstated_serach_by_msgcode(STM_CODE_REQ_POW), 1);
  EXPECT_EQ(powerstated_serach_by_msgcode(STM_CODE_REQ_REC_DATE), 0);
  EXPECT_EQ(powerstated_set_submsg_info(20, 1, 2, 3), -1);
}

}  // namespace
