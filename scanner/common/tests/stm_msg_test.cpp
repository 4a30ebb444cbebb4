// Message layout of the state-manager protocol and the private test queues.
#include <gtest/gtest.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "KrTestSandbox.h"
#include "ScnTestQueues.h"
#include "stm_msg.h"

namespace {

// Fills the first words and the last parameter with values whose bytes differ, so that a swapped
// byte order or a shifted field shows up.
TEST(StmMsg, RequestPacksAsLittleEndianWordsAfterTheType) {
  tag_stm_req_msg_st req{};
  req.msg_type = 1;
  req.msg_no = 0x11223344;
  req.msg_code = STM_CODE_REQ_POW;
  req.msg_subcode = 16;
  req.parameter1 = 3;
  req.parameter8 = 0xA0B0C0D0;
  tag_stm_sysv_msg_st buf;
  stm_pack_req(&req, &buf);
  EXPECT_EQ(buf.mtype, 1);
  // Offsets of the wire form minus 4.
  const unsigned char head[] = {0x44, 0x33, 0x22, 0x11, 0x20, 0x77, 0, 0, 16, 0, 0, 0, 3, 0, 0, 0};
  EXPECT_EQ(0, memcmp(buf.mtext, head, sizeof(head)));
  const unsigned char p8[] = {0xD0, 0xC0, 0xB0, 0xA0};
  // Three words precede parameter1 at offset 12, and seven more parameters follow it: 12 + 7 * 4 =
  // 40.
  EXPECT_EQ(0, memcmp(buf.mtext + 40, p8, 4));
  EXPECT_EQ(stm_text_word(&buf, 44), 0u);  // reserved

  // mtype is a long, eight bytes on 64-bit Linux, while the wire form has four bytes for the type.
  // The wire bytes are therefore a separate form, with the text starting at offset 4.
  unsigned char wire[STM_MSG_SIZE];
  stm_wire_bytes(&buf, wire);
  EXPECT_EQ(wire[0], 1);
  EXPECT_EQ(wire[1] | wire[2] | wire[3], 0);
  EXPECT_EQ(0, memcmp(wire + 4, buf.mtext, STM_MSG_TEXT_SIZE));

  tag_stm_req_msg_st back;
  stm_unpack_req(&buf, &back);
  // Comparing the whole struct works because req was zeroed and back was not: unpacking has to set
  // every word, also those that are 0.
  EXPECT_EQ(0, memcmp(&back, &req, sizeof(req)));
}

// A response has three status words where a request has its first parameters, so parameter1 moves
// from text offset 12 to 24. Text offsets are four less than wire offsets, as the type is not part
// of the text.
TEST(StmMsg, ResponseFieldsSitAtTheirOffsets) {
  tag_stm_rsp_msg_st rsp{};
  rsp.msg_type = 1;
  rsp.msg_no = 7;
  rsp.msg_code = STM_CODE_RSP_POW;
  rsp.msg_subcode = 20;
  rsp.msg_sts = STM_STS_ERR;
  rsp.msg_err = STM_ERR_PWCTL;
  rsp.msg_errsub = STM_ERRSUB_OWN_POW;
  rsp.parameter1 = 9;
  tag_stm_sysv_msg_st buf;
  stm_pack_rsp(&rsp, &buf);
  EXPECT_EQ(stm_text_word(&buf, 0), 7u);        // wire offset 4
  EXPECT_EQ(stm_text_word(&buf, 12), 0x8000u);  // msg_sts, wire offset 16
  EXPECT_EQ(stm_text_word(&buf, 16), 0x802Bu);  // msg_err, wire offset 20
  EXPECT_EQ(stm_text_word(&buf, 20), 0x90000403u);
  EXPECT_EQ(stm_text_word(&buf, 24), 9u);  // parameter1, wire offset 28
  tag_stm_rsp_msg_st back;
  stm_unpack_rsp(&buf, &back);
  EXPECT_EQ(0, memcmp(&back, &rsp, sizeof(rsp)));
}

TEST(StmMsg, QueueKeysComeFromFtokPathsBelowTheRoot) {
  const tag_stm_queue_desc_st* q = stm_queue_desc_by_name("jobhost");
  ASSERT_NE(q, nullptr);
  // Both lookups must give the same descriptor object, not just an equal one.
  EXPECT_EQ(q, stm_queue_desc(STM_QUEUE_JOBHOST));
  EXPECT_EQ(q->ftok_id, 'p');
  EXPECT_EQ(stm_queue_desc_by_name("other"), nullptr);

  char path[128];
  ASSERT_EQ(stm_queue_path(q, path, sizeof(path)), 0);
  EXPECT_EQ(std::string(path), (kr::test::sandboxRoot() / "usr/local/scanner/bin/app/app_key").string());

  key_t key;
  // ftok() builds the key from the file's inode and device, so without the file there is no key.
  EXPECT_EQ(stm_queue_key(q, &key), -ENOENT);  // the key file must exist
  kr::test::writeFile(path, "key");
  ASSERT_EQ(stm_queue_key(q, &key), 0);
  EXPECT_EQ(key, ftok(path, 'p'));
}

TEST(ScnTestQueues, TakenKeyGetsANewFileAndTheOtherQueueSurvives) {
  // Another test's queue already holds the key of our powerstated file.
  char path[128];
  const tag_stm_queue_desc_st* q = stm_queue_desc(STM_QUEUE_POWERSTATED);
  ASSERT_EQ(stm_queue_path(q, path, sizeof(path)), 0);
  key_t taken = -1;
  int other = -1;
  // A queue outside this test may already hold the key, so up to 16 new inodes are tried until one
  // key is free.
  for (int attempt = 0; other < 0 && attempt < 16; ++attempt) {
    kr::test::writeFile(std::string(path) + ".new", "ftok");
    std::filesystem::rename(std::string(path) + ".new", path);  // a new inode each time
    ASSERT_EQ(stm_queue_key(q, &taken), 0);
    other = msgget(taken, IPC_CREAT | IPC_EXCL | 0600);
  }
  ASSERT_GE(other, 0) << "no free key on this machine";
  {
    // The constructor now meets EEXIST for the powerstated key. The holder has no sender or
    // receiver but is far younger than a minute, so it is not stale and the key file has to be
    // renewed instead.
    scn::test::ScnTestQueues queues;
    ASSERT_TRUE(queues.ok()) << queues.error();
    EXPECT_NE(queues.id(STM_QUEUE_POWERSTATED), other);
    key_t now;
    ASSERT_EQ(stm_queue_key(q, &now), 0);
    EXPECT_NE(now, taken);
    // A round trip shows that the other queues work although the first one needed a new key.
    EXPECT_TRUE(queues.sendReq(STM_QUEUE_LINKHOST, scn::test::scnReq(1, 5, 0x7720)));
    auto m = queues.receiveReq(STM_QUEUE_LINKHOST, std::chrono::milliseconds(500));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->msg_no, 5u);
  }
  struct msqid_ds ds {};
  EXPECT_EQ(msgctl(other, IPC_STAT, &ds), 0);  // not removed by the fixture
  msgctl(other, IPC_RMID, nullptr);
}

TEST(ScnTestQueues, RemovesItsQueuesAtTheEnd) {
  int ids[3];
  {
    scn::test::ScnTestQueues queues;
    ASSERT_TRUE(queues.ok()) << queues.error();
    // The identifiers are copied out because the object is gone when they are checked.
    for (int i = 0; i < 3; ++i) ids[i] = queues.id(static_cast<stm_queue_id>(i));
  }
  for (int id : ids) {
    struct msqid_ds ds {};
    EXPECT_NE(msgctl(id, IPC_STAT, &ds), 0);
  }
}

TEST(ScnTestQueues, SetUpRemovesTheQueuesOfADeadRun) {
  // Two queues listed as made by earlier runs: one whose process has died, one still alive.
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  // _exit() ends the child without running the test program's exit handlers a second time.
  if (dead == 0) _exit(0);
  // The child must be reaped before the sweep: a zombie still answers kill(pid, 0) and would count
  // as alive.
  ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
  // A queue made with IPC_PRIVATE reports that same value as its key, so the entry written below
  // passes the sweep's key comparison.
  int leftover = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  int living = msgget(IPC_PRIVATE, IPC_CREAT | 0600);
  ASSERT_GE(leftover, 0);
  ASSERT_GE(living, 0);
  const std::filesystem::path reg = scn::test::ScnTestQueues::registry();
  std::filesystem::create_directories(reg);
  std::ofstream(reg / std::to_string(leftover)) << dead << " " << IPC_PRIVATE << "\n";
  // This process is the listed maker and is running, so the sweep must leave both the queue and
  // its entry.
  std::ofstream(reg / std::to_string(living)) << getpid() << " " << IPC_PRIVATE << "\n";
  {
    scn::test::ScnTestQueues queues;
    ASSERT_TRUE(queues.ok()) << queues.error();
    // The entry is checked inside the block because the destructor deletes it.
    EXPECT_TRUE(std::filesystem::exists(reg / std::to_string(queues.id(STM_QUEUE_JOBHOST))));
  }
  struct msqid_ds ds {};
  EXPECT_NE(msgctl(leftover, IPC_STAT, &ds), 0);
  EXPECT_FALSE(std::filesystem::exists(reg / std::to_string(leftover)));
  EXPECT_EQ(msgctl(living, IPC_STAT, &ds), 0);
  // Clears up by hand in case the sweep left the queue; on a removed identifier the call merely
  // fails.
  msgctl(leftover, IPC_RMID, nullptr);
  msgctl(living, IPC_RMID, nullptr);
  std::filesystem::remove(reg / std::to_string(living));
}

}  // namespace
