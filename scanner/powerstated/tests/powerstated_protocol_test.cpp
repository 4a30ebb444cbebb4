// The queue protocol through a powerstated child: rejections, forwarding,
// numbering, the pending limit and malformed messages.
#include <gtest/gtest.h>

#include <sys/msg.h>

#include <cstring>

#include "PowerstatedChild.h"
#include "powerstated.h"

using namespace scn::test;

namespace {

class PowerstatedProtocol : public ::testing::Test {
 protected:
  // Every test gets a child of its own, so forwarded numbers start at 1, the pending table is
  // empty, and linkhost's queue holds nothing once announce() has taken the reply.
  void SetUp() override {
    ASSERT_TRUE(ps_.start());
    ASSERT_TRUE(ps_.announce());
  }
  PowerstatedChild ps_;
};

TEST_F(PowerstatedProtocol, BadParametersAreRejectedAndNothingIsForwarded) {
  // Request fields on the first line, expected answer on the second. The rows sit at the edges:
  // power sub-codes 0, 2, 15 and 21 are refused while 1, 16 and 20 get as far as the parameter
  // check, which refuses 0, 4 and 0xFFFFFFFF. Power-down refuses 0 and 4 as first parameter, 0 and
  // 3 as second, and answers with sub-code 0 even when asked with 7.
  struct Case {
    uint32_t code, subcode, p1, p2;
    uint32_t rspCode, rspSubcode, err, errsub;
  } cases[] = {
      {STM_CODE_REQ_POW, 0, 1, 0, STM_CODE_RSP_POW, 0, STM_ERR_POW_LEVEL, STM_ERRSUB_LEVEL},
      {STM_CODE_REQ_POW, 2, 1, 0, STM_CODE_RSP_POW, 2, STM_ERR_POW_LEVEL, STM_ERRSUB_LEVEL},
      {STM_CODE_REQ_POW, 15, 1, 0, STM_CODE_RSP_POW, 15, STM_ERR_POW_LEVEL, STM_ERRSUB_LEVEL},
      {STM_CODE_REQ_POW, 21, 1, 0, STM_CODE_RSP_POW, 21, STM_ERR_POW_LEVEL, STM_ERRSUB_LEVEL},
      {STM_CODE_REQ_POW, 2, 9, 0, STM_CODE_RSP_POW, 2, STM_ERR_POW_LEVEL, STM_ERRSUB_LEVEL},  // level first
      {STM_CODE_REQ_POW, 16, 0, 0, STM_CODE_RSP_POW, 16, STM_ERR_PARAM, STM_ERRSUB_PARAM},
      {STM_CODE_REQ_POW, 20, 4, 0, STM_CODE_RSP_POW, 20, STM_ERR_PARAM, STM_ERRSUB_PARAM},
      {STM_CODE_REQ_POW, 1, 0xFFFFFFFF, 0, STM_CODE_RSP_POW, 1, STM_ERR_PARAM, STM_ERRSUB_PARAM},
      {STM_CODE_REQ_POW_DOWN, 7, 0, 1, STM_CODE_RSP_POW_DOWN, 0, STM_ERR_PARAM, STM_ERRSUB_PARAM},
      {STM_CODE_REQ_POW_DOWN, 7, 4, 1, STM_CODE_RSP_POW_DOWN, 0, STM_ERR_PARAM, STM_ERRSUB_PARAM},
      {STM_CODE_REQ_POW_DOWN, 0, 2, 0, STM_CODE_RSP_POW_DOWN, 0, STM_ERR_PARAM, STM_ERRSUB_PARAM},
      {STM_CODE_REQ_POW_DOWN, 0, 2, 3, STM_CODE_RSP_POW_DOWN, 0, STM_ERR_PARAM, STM_ERRSUB_PARAM},
  };
  uint32_t no = 100;
  for (const Case& c : cases) {
    // A new number for each case, from 101 on, ties every answer to its own request.
    ++no;
    ASSERT_TRUE(ps_.request(no, c.code, c.subcode, c.p1, c.p2));
    auto rsp = ps_.answer();
    ASSERT_TRUE(rsp) << std::hex << c.code << " " << c.subcode;
    EXPECT_EQ(rsp->msg_type, 1u);
    EXPECT_EQ(rsp->msg_no, no);
    EXPECT_EQ(rsp->msg_code, c.rspCode);
    EXPECT_EQ(rsp->msg_subcode, c.rspSubcode);
    EXPECT_EQ(rsp->msg_sts, STM_STS_ERR);
    EXPECT_EQ(rsp->msg_err, c.err) << std::hex << c.code << " " << c.subcode << " " << c.p1;
    EXPECT_EQ(rsp->msg_errsub, c.errsub);
    // OR-ing the words checks them all at once: the result is 0 only if each of them is 0.
    EXPECT_EQ(rsp->parameter1 | rsp->parameter2 | rsp->parameter3 | rsp->parameter4 | rsp->parameter5, 0u);
  }
  // Nothing went to jobhost and no number was used: the next request is the first forwarded.
  EXPECT_EQ(ps_.q().pending(STM_QUEUE_JOBHOST), 0);
  // linkhost's number 7 is not passed on. jobhost sees powerstated's own count, which must still
  // be at 1 after twelve refusals.
  ASSERT_TRUE(ps_.request(7, STM_CODE_REQ_POW, 16, 2));
  auto fwd = ps_.forwarded();
  ASSERT_TRUE(fwd);
  EXPECT_EQ(fwd->msg_no, 1u);
  EXPECT_TRUE(ps_.layerLog("hvo_powersusp").size() == 1u);  // the open only
}

TEST_F(PowerstatedProtocol, ForwardsWithConsecutiveNumbersAndRelaysInJobhostsOrder) {
  ASSERT_TRUE(ps_.request(0x100, STM_CODE_REQ_POW, 16, 1));
  ASSERT_TRUE(ps_.request(0x200, STM_CODE_REQ_POW, 1, 2));
  // Sub-code 9 is sent on purpose: a power-down is forwarded with sub-code 0, whatever linkhost
  // put there, while both parameters go through unchanged.
  ASSERT_TRUE(ps_.request(0x300, STM_CODE_REQ_POW_DOWN, 9, 3, 2));
  auto f1 = ps_.forwarded();
  auto f2 = ps_.forwarded();
  auto f3 = ps_.forwarded();
  ASSERT_TRUE(f1 && f2 && f3);
  EXPECT_EQ(f1->msg_type, 1u);
  EXPECT_EQ(f1->msg_no, 1u);
  EXPECT_EQ(f1->msg_code, STM_CODE_REQ_POW_JOBHOST);
  EXPECT_EQ(f1->msg_subcode, 16u);
  EXPECT_EQ(f1->parameter1, 1u);
  EXPECT_EQ(f2->msg_no, 2u);
  EXPECT_EQ(f2->msg_subcode, 1u);
  EXPECT_EQ(f2->parameter1, 2u);
  EXPECT_EQ(f3->msg_no, 3u);
  EXPECT_EQ(f3->msg_code, STM_CODE_REQ_POW_DOWN_JOBHOST);
  EXPECT_EQ(f3->msg_subcode, 0u);
  EXPECT_EQ(f3->parameter1, 3u);
  EXPECT_EQ(f3->parameter2, 2u);
  EXPECT_EQ(f1->parameter2 | f1->parameter3 | f1->parameter8 | f3->parameter3 | f3->reserved, 0u);

  // jobhost answers in its own order; linkhost's numbers come back in that order.
  ASSERT_TRUE(ps_.jobhostAnswer(3, STM_CODE_RSP_POW_DOWN_JOBHOST, 0x44));
  ASSERT_TRUE(ps_.jobhostAnswer(2, STM_CODE_RSP_POW_JOBHOST, 0x55));
  ASSERT_TRUE(ps_.jobhostAnswer(1, STM_CODE_RSP_POW_JOBHOST, 0x66));
  auto a3 = ps_.answer();
  auto a2 = ps_.answer();
  auto a1 = ps_.answer();
  ASSERT_TRUE(a1 && a2 && a3);
  EXPECT_EQ(a3->msg_no, 0x300u);
  EXPECT_EQ(a3->msg_code, STM_CODE_RSP_POW_DOWN);
  EXPECT_EQ(a3->msg_subcode, 0u);
  EXPECT_EQ(a2->msg_no, 0x200u);
  EXPECT_EQ(a2->msg_code, STM_CODE_RSP_POW);
  EXPECT_EQ(a2->msg_subcode, 0x55u);  // jobhost's sub-code, relayed
  EXPECT_EQ(a1->msg_no, 0x100u);
  EXPECT_EQ(a1->msg_subcode, 0x66u);
  for (const auto* a : {&*a1, &*a2, &*a3}) {
    EXPECT_EQ(a->msg_sts, 0u);
    EXPECT_EQ(a->msg_err, 0u);
    EXPECT_EQ(a->msg_errsub, 0u);
  }
  // The slots are free again: an answer for an answered number is unmatched.
  ASSERT_TRUE(ps_.jobhostAnswer(1, STM_CODE_RSP_POW_JOBHOST));
  EXPECT_EQ(ps_.exitStatus(), POWERSTATED_PANIC_EXIT_STATUS);
  EXPECT_TRUE(contains(ps_.out(), "powerstated_exec_msg_rsp_pow:get_msg_info_get_err.\n"));
}

TEST_F(PowerstatedProtocol, TwentyFirstPendingRequestIsForwardedThenPanics) {
  // The arithmetic keeps every request valid while varying it: sub-codes run through 16 to 20 and
  // the parameter through 1 to 3, so i = 1 sends 17 with 2 and i = 20 sends 16 with 3. Nobody
  // answers, so all twenty stay pending.
  for (uint32_t i = 1; i <= 20; ++i) ASSERT_TRUE(ps_.request(1000 + i, STM_CODE_REQ_POW, 16 + i % 5, 1 + i % 3));
  for (uint32_t i = 1; i <= 20; ++i) {
    auto f = ps_.forwarded();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->msg_no, i);
  }
  // No answer and a running child show that twenty requests fit; the limit is crossed only by the
  // next one.
  EXPECT_EQ(ps_.q().pending(STM_QUEUE_LINKHOST), 0);
  EXPECT_TRUE(ps_.proc().running());

  ASSERT_TRUE(ps_.request(1021, STM_CODE_REQ_POW_DOWN, 0, 1, 1));
  // The request goes out to jobhost before it is saved, so number 21 arrives although the table is
  // full and the child then panics.
  auto f21 = ps_.forwarded();
  ASSERT_TRUE(f21);
  EXPECT_EQ(f21->msg_no, 21u);
  EXPECT_EQ(f21->msg_code, STM_CODE_REQ_POW_DOWN_JOBHOST);
  EXPECT_EQ(ps_.exitStatus(), POWERSTATED_PANIC_EXIT_STATUS);
  const std::string text = "powerstated_exec_msg_req_pow_down:saving_meminfo_failed.\n";
  EXPECT_TRUE(contains(ps_.out(), text + "lki_sysctl_open ok\nlki_sysctl_ioctl ok\npowerstated_panic!!")) << ps_.out();
  auto sysctl = ps_.layerLog("hvo_sysctl");
  ASSERT_FALSE(sysctl.empty());
  // The panic must also reach the system-control layer with the same text. panicRequest() counts
  // the line break as one character but writes it as two, so this text is recorded with length=57.
  EXPECT_TRUE(contains(sysctl.back(), panicRequest(text))) << sysctl.back();
}

TEST_F(PowerstatedProtocol, PowerRequestBeyondTheTableRaisesItsOwnPanicLine) {
  // The table is filled with power-downs and overrun by a power request: both kinds share the
  // twenty places, but each has its own panic line.
  for (uint32_t i = 1; i <= 20; ++i) ASSERT_TRUE(ps_.request(i, STM_CODE_REQ_POW_DOWN, 0, 2, 1));
  ASSERT_TRUE(ps_.request(21, STM_CODE_REQ_POW, 18, 2));
  EXPECT_EQ(ps_.exitStatus(), POWERSTATED_PANIC_EXIT_STATUS);
  EXPECT_TRUE(contains(ps_.out(), "powerstated_exec_msg_req_pow:saving_meminfo_failed.\n")) << ps_.out();
  // Nothing was taken from jobhost's queue, so all 21 forwarded messages are still there after the
  // child has ended.
  EXPECT_EQ(ps_.q().pending(STM_QUEUE_JOBHOST), 21);  // forwarded before it was saved
}

TEST_F(PowerstatedProtocol, DebugLevelMessageTakesEffectFromTheNextMessage) {
  // Sub-code 2 is refused at once, so an answer comes without jobhost's part. Waiting for it makes
  // sure the request has been handled before the output is read.
  ASSERT_TRUE(ps_.request(1, STM_CODE_REQ_POW, 2, 1));
  ASSERT_TRUE(ps_.answer());
  EXPECT_FALSE(contains(ps_.out(), "powerstated_exec_msg_req_pow:logging_start.\n"));
  EXPECT_TRUE(contains(ps_.out(), "powerstated_exec_msg_req_pow:chk_subcode_error.\n"));  // level 0 lines always

  // The queue keeps its order, so the level changes before request 3 is read. The debug message
  // gets no answer, which is why the single answer() below belongs to request 3.
  ASSERT_TRUE(ps_.request(2, STM_CODE_DEBUG_LEVEL, 0, 3));
  ASSERT_TRUE(ps_.request(3, STM_CODE_REQ_POW, 2, 1));
  ASSERT_TRUE(ps_.answer());
  std::string out = ps_.out();
  EXPECT_TRUE(contains(out, "powerstated_msg_wait:normal loop:debug level changed to 3.\n")) << out;
  EXPECT_TRUE(contains(out, "powerstated_exec_msg_req_pow:logging_start.\nmsg_type is 1.\nmsg_no is 3.\n"
                            "msg_code is 7720.\nmsg_subcode is 2.\nparameter1 is 1.\n"))
      << out;
  EXPECT_FALSE(contains(out, "powerstated_msgsnd_core:"));  // level 5 stays off
  EXPECT_EQ(ps_.q().pending(STM_QUEUE_LINKHOST), 0);        // nothing answers the debug message
}

// Malformed and unexpected messages: each gets the panic of its kind, never a crash.
TEST(PowerstatedBadInput, UnknownOrUnmatchedMessagesPanic) {
  struct Case {
    const char* name;
    uint32_t type, no, code;
    // This size decides what the child sees of the text: 8 bytes carry just number and code, 0
    // bytes leave the code reading as 0, and 60 are more than the 48 it receives, so that msgrcv
    // itself fails.
    size_t size;  // text bytes sent
    const char* line;
    const char* panic;
  } cases[] = {
      {"unknown code", 1, 5, 0x1234, 48, "powerstated_msg_wait:normal loop:rcvd_msg_code_is 0x1234.\n",
       "powerstated_msg_wait:undefined_message rcvd!\n"},
      {"unknown code, short", 2, 5, 0x7FFF, 8, "powerstated_msg_wait:normal loop:rcvd_msg_code_is 0x7fff.\n",
       "powerstated_msg_wait:undefined_message rcvd!\n"},
      {"empty text", 1, 0, 0, 0, "powerstated_msg_wait:normal loop:rcvd_msg_code_is 0.\n",
       "powerstated_msg_wait:undefined_message rcvd!\n"},
      {"unmatched power answer", 1, 77, STM_CODE_RSP_POW_JOBHOST, 48, "",
       "powerstated_exec_msg_rsp_pow:get_msg_info_get_err.\n"},
      {"power answer numbered 0", 1, 0, STM_CODE_RSP_POW_JOBHOST, 48, "",
       "powerstated_exec_msg_rsp_pow:get_msg_info_get_err.\n"},
      {"unmatched power-down answer", 1, 2, STM_CODE_RSP_POW_DOWN_JOBHOST, 48, "",
       "powerstated_exec_msg_rsp_pow_down:get_msg_info_get_err.\n"},
      {"text longer than 48 bytes", 1, 5, STM_CODE_REQ_POW, 60, "", "powerstated_msg_wait:msgrcv_normal_failed!\n"},
  };
  for (const Case& c : cases) {
    // A panic ends the process, so each case needs a new child.
    PowerstatedChild ps;
    ASSERT_TRUE(ps.start());
    ASSERT_TRUE(ps.announce());
    // One forwarded request is pending (number 1), so only a wrong number is unmatched.
    ASSERT_TRUE(ps.request(9, STM_CODE_REQ_POW, 16, 1));
    ASSERT_TRUE(ps.forwarded());
    // The normal message struct has no room for 60 bytes of text, so the oversized case needs a
    // larger buffer. System V queues want the type first, as a long.
    struct {
      long mtype;
      unsigned char text[64];
    } raw{};
    raw.mtype = c.type;
    tag_stm_sysv_msg_st words{};
    // The same four words are prepared for every case, whatever its size, and the bytes beyond
    // them stay zero.
    stm_set_text_word(&words, 0, c.no);
    stm_set_text_word(&words, 4, c.code);
    stm_set_text_word(&words, 8, 16);
    stm_set_text_word(&words, 12, 1);
    memcpy(raw.text, words.mtext, sizeof(words.mtext));
    // Sent with msgsnd directly because the oversized text does not fit the struct that the queue
    // helper takes. IPC_NOWAIT makes a full queue fail the test instead of blocking it.
    ASSERT_EQ(msgsnd(ps.q().id(STM_QUEUE_POWERSTATED), &raw, c.size, IPC_NOWAIT), 0) << c.name;
    EXPECT_EQ(ps.exitStatus(), POWERSTATED_PANIC_EXIT_STATUS) << c.name;
    std::string out = ps.out();
    EXPECT_TRUE(contains(out, c.line)) << c.name << "\n" << out;
    // The layer's line right after the panic text shows that the panic went on to the
    // system-control driver, and that the process did not just exit with the expected status.
    EXPECT_TRUE(contains(out, std::string(c.panic) + "lki_sysctl_open ok\n")) << c.name << "\n" << out;
    EXPECT_EQ(ps.q().pending(STM_QUEUE_LINKHOST), 0) << c.name;
  }
}

TEST_F(PowerstatedProtocol, ShortMessageIsReadIntoAZeroedBuffer) {
  // A full date request first, so that stale words would be visible.
  ASSERT_TRUE(ps_.q().sendReq(STM_QUEUE_POWERSTATED, [] {
    tag_stm_req_msg_st r = scnReq(1, 5, STM_CODE_REQ_REC_DATE, 0, 2021);
    r.parameter2 = 3;
    r.parameter3 = 4;
    return r;
  }()));
  auto first = ps_.answer();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->parameter1, 0u);  // valid date, clock set

  // Eight text bytes: the number and the code; every other word must read 0,
  // so the year is 0 and the date out of range.
  tag_stm_sysv_msg_st shortMsg{};
  shortMsg.mtype = 1;
  stm_set_text_word(&shortMsg, 0, 6);
  stm_set_text_word(&shortMsg, 4, STM_CODE_REQ_REC_DATE);
  // Only 8 bytes go out. If the receive buffer kept words from the first request, this one would
  // read as 4 March 2021 again, answer 0 and set the clock a second time.
  ASSERT_TRUE(ps_.q().send(STM_QUEUE_POWERSTATED, shortMsg, 8));
  auto second = ps_.answer();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->msg_no, 6u);
  EXPECT_EQ(second->msg_code, STM_CODE_RSP_REC_DATE);
  EXPECT_EQ(second->parameter1, 1u);
  EXPECT_EQ(ps_.layerLog("clock").size(), 1u);  // only the first request set the clock
}

}  // namespace
