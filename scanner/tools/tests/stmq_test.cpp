// stmq against real queues below the sandbox root.
#include <gtest/gtest.h>

#include <chrono>

#include "KrTestProcess.h"
#include "ScnTestQueues.h"

using namespace std::chrono_literals;
using scn::test::ScnTestQueues;

namespace {

struct StmqRun {
  int status;
  std::string out, err;
};

// Runs the tool to its end and collects its output. A run that gives no status within 10 seconds
// yields -1, which is none of the tool's own codes 0 to 3.
StmqRun stmq(const std::vector<std::string>& args) {
  kr::test::KrTestProcess p;
  EXPECT_TRUE(p.start(STMQ_PATH, args));
  auto st = p.wait(10000ms);
  return {st.value_or(-1), p.stdoutText(), p.stderrText()};
}

TEST(Stmq, SendsWordsAndRawBytesAndPrintsWhatItReceives) {
  ScnTestQueues q;
  ASSERT_TRUE(q.ok()) << q.error();
  StmqRun r = stmq({"send", "powerstated", "2", "0", "0x7710"});
  ASSERT_EQ(r.status, 0) << r.err;
  auto m = q.receive(STM_QUEUE_POWERSTATED, 1000ms);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->buf.mtype, 2);
  // Two words were given, but "send" always sends the full 48 bytes with the rest zero.
  EXPECT_EQ(m->size, 48);
  EXPECT_EQ(stm_text_word(&m->buf, 4), 0x7710u);

  ASSERT_EQ(stmq({"sendhex", "jobhost", "1", "0500000024770000"}).status, 0);
  m = q.receive(STM_QUEUE_JOBHOST, 1000ms);
  ASSERT_TRUE(m);
  // "sendhex" does not pad: 16 digits make a text of 8 bytes. The first four, 05 00 00 00, read as
  // the little-endian word 5.
  EXPECT_EQ(m->size, 8);
  EXPECT_EQ(stm_text_word(&m->buf, 0), 5u);

  tag_stm_rsp_msg_st rsp = scn::test::scnRsp(0x11223344, 0x7721, 16, 0x8000, 0x8022, 0x90000202);
  ASSERT_TRUE(q.sendRsp(STM_QUEUE_LINKHOST, rsp));
  // Type 0 takes the first message of any type. Words print in wire order, so 0x11223344 appears
  // as 44332211.
  r = stmq({"recv", "linkhost", "0", "1000"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "type=1 size=48 text=44332211217700001000000000800000228000000202009000000000000000000000000000000000"
            "0000000000000000\n");
}

TEST(Stmq, ReportsNothingReceivedBadUsageAndRemovesQueues) {
  ScnTestQueues q;
  ASSERT_TRUE(q.ok()) << q.error();
  // The queue is empty, so the tool gives up after 50 ms with status 1.
  EXPECT_EQ(stmq({"recv", "jobhost", "0", "50"}).status, 1);
  EXPECT_EQ(stmq({"send", "nosuch", "1"}).status, 2);
  EXPECT_EQ(stmq({"send", "linkhost", "0"}).status, 2);  // type 0 cannot be sent
  // 98 digits are 49 bytes, one more than a text can hold.
  EXPECT_EQ(stmq({"sendhex", "linkhost", "1", std::string(98, 'a')}).status, 2);
  EXPECT_EQ(stmq({}).status, 2);
  EXPECT_EQ(stmq({"remove", "linkhost"}).status, 0);
  EXPECT_LT(q.pending(STM_QUEUE_LINKHOST), 0);  // gone
  EXPECT_GE(q.pending(STM_QUEUE_JOBHOST), 0);
}

}  // namespace
