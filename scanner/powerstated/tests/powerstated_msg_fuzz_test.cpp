// Damaged queue messages through powerstated's receive loop, in process: short
// sequences of valid messages made here (requests, jobhost's answers, notices),
// mutated at the byte level, sent to powerstated's queue (a last, shorter
// piece as a short message) and taken by powerstated_msg_wait_one, with the
// recording driver layers and the test's private queues.
//
// A message powerstated must refuse may stop it with a panic (an unknown code,
// an answer to no pending request): exit status 70. So the loop runs in a
// child process, which starts again after the message that stopped it. Any
// other end of a child (a signal, a sanitizer report) fails the test with the
// input at hand. Whatever powerstated sends is a whole message of a code its
// peers know. KR_FUZZ_SECONDS and KR_FUZZ_SEED steer the run (KrFuzz.h).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/msg.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "KrFuzz.h"
#include "KrTestSandbox.h"
#include "ScnTestQueues.h"
#include "powerstated.h"

namespace fz = kr::test::fuzz;
using scn::test::ScnTestQueues;

namespace {

fz::Bytes wire(const tag_stm_req_msg_st& m) {
  tag_stm_sysv_msg_st buf;
  stm_pack_req(&m, &buf);
  unsigned char out[STM_MSG_SIZE];
  stm_wire_bytes(&buf, out);
  return fz::Bytes(out, out + STM_MSG_SIZE);
}

fz::Bytes wire(const tag_stm_rsp_msg_st& m) {
  tag_stm_sysv_msg_st buf;
  stm_pack_rsp(&m, &buf);
  unsigned char out[STM_MSG_SIZE];
  stm_wire_bytes(&buf, out);
  return fz::Bytes(out, out + STM_MSG_SIZE);
}

tag_stm_req_msg_st req(uint32_t type, uint32_t no, uint32_t code, uint32_t sub, std::vector<uint32_t> p = {}) {
  tag_stm_req_msg_st m{};
  m.msg_type = type;
  m.msg_no = no;
  m.msg_code = code;
  m.msg_subcode = sub;
  p.resize(8, 0);
  m.parameter1 = p[0], m.parameter2 = p[1], m.parameter3 = p[2], m.parameter4 = p[3];
  m.parameter5 = p[4], m.parameter6 = p[5], m.parameter7 = p[6], m.parameter8 = p[7];
  return m;
}

// jobhost's answer to the first request forwarded (number 1 in a fresh state).
tag_stm_rsp_msg_st jobhostAnswer(uint32_t code, uint32_t sub, uint32_t sts = 0, uint32_t err = 0) {
  tag_stm_rsp_msg_st m{};
  m.msg_type = STM_MSG_TYPE_REQ;
  m.msg_no = 1;
  m.msg_code = code;
  m.msg_subcode = sub;
  m.msg_sts = sts;
  m.msg_err = err;
  return m;
}

fz::Bytes cat(std::initializer_list<fz::Bytes> parts) {
  fz::Bytes out;
  for (const fz::Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<fz::Bytes> seeds() {
  const uint32_t R = STM_MSG_TYPE_REQ;
  std::vector<fz::Bytes> s = {
      wire(req(STM_MSG_TYPE_NTC, 0, STM_CODE_NTC_PROC_ENTRY_END_JOBHOST, 0)),
      cat({wire(req(R, 11, STM_CODE_REQ_POW, 1, {1})), wire(jobhostAnswer(STM_CODE_RSP_POW_JOBHOST, 1))}),
      cat({wire(req(R, 12, STM_CODE_REQ_POW, 18, {3})), wire(jobhostAnswer(STM_CODE_RSP_POW_JOBHOST, 18, 0x8000, 5))}),
      cat({wire(req(R, 13, STM_CODE_REQ_POW_DOWN, 0, {2, 1})), wire(jobhostAnswer(STM_CODE_RSP_POW_DOWN_JOBHOST, 0))}),
      wire(req(R, 14, STM_CODE_REQ_POW, 99, {1})),
      wire(req(R, 15, STM_CODE_REQ_POW_DOWN, 0, {4, 3})),
      wire(req(R, 16, STM_CODE_REQ_REC_DATE, 0, {2024, 2, 29, 12, 34, 56})),
      wire(req(R, 17, STM_CODE_REQ_REC_DATE, 1)),
      cat({wire(req(R, 18, STM_CODE_DEBUG_LEVEL, 0, {3})), wire(req(R, 19, STM_CODE_REQ_REC_DATE, 0, {1969, 12, 31}))}),
  };
  // More requests than the pending table holds.
  fz::Bytes many;
  for (uint32_t i = 0; i < POWERSTATED_MSG_INFO_MAX + 1; ++i) {
    const fz::Bytes one = wire(req(R, 100 + i, STM_CODE_REQ_POW, 1, {2}));
    many.insert(many.end(), one.begin(), one.end());
  }
  s.push_back(many);
  return s;
}

const uint32_t kToLinkhost[] = {STM_CODE_RSP_POW, STM_CODE_RSP_POW_DOWN, STM_CODE_RSP_REC_DATE,
                                STM_CODE_NTC_PROC_ENTRY_END_LINKHOST};
const uint32_t kToJobhost[] = {STM_CODE_REQ_POW_JOBHOST, STM_CODE_REQ_POW_DOWN_JOBHOST};

// Takes every message powerstated sent to `q`; false when one is not a whole
// message of a code its peer knows.
template <size_t N>
bool drain(int q, const uint32_t (&codes)[N]) {
  bool ok = true;
  tag_stm_sysv_msg_st buf;
  ssize_t got;
  while ((got = msgrcv(q, &buf, STM_MSG_TEXT_SIZE, 0, IPC_NOWAIT | MSG_NOERROR)) >= 0) {
    const uint32_t code = stm_text_word(&buf, 4);
    ok = ok && got == static_cast<ssize_t>(STM_MSG_TEXT_SIZE) && (buf.mtype == 1 || buf.mtype == 2) &&
         std::find(codes, codes + N, code) != codes + N;
  }
  return ok;
}

void discard(int q) {
  tag_stm_sysv_msg_st buf;
  while (msgrcv(q, &buf, STM_MSG_TEXT_SIZE, 0, IPC_NOWAIT | MSG_NOERROR) >= 0) {
  }
}

// Mutants that mostly keep the messages whole: one message damaged (cut back
// to its size unless it is the last), a message dropped, repeated or moved;
// now and then the stream as a whole (shifted messages, a short last one).
fz::Bytes mutateMessages(const fz::Bytes& seed, const std::vector<fz::Bytes>& corpus, fz::Rng& rng,
                         const fz::Mutator& bytes) {
  std::vector<fz::Bytes> msgs;
  for (size_t at = 0; at < seed.size(); at += STM_MSG_SIZE)
    msgs.emplace_back(seed.begin() + static_cast<std::ptrdiff_t>(at),
                      seed.begin() + static_cast<std::ptrdiff_t>(std::min(seed.size(), at + STM_MSG_SIZE)));
  if (msgs.empty() || rng.oneIn(8)) return bytes.mutate(seed, corpus, rng);
  const size_t i = rng.below(msgs.size());
  switch (rng.below(6)) {
    case 0:
      if (msgs.size() > 1) msgs.erase(msgs.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    case 1:
      if (msgs.size() < 24 && msgs[i].size() == STM_MSG_SIZE) msgs.insert(msgs.begin() + static_cast<std::ptrdiff_t>(i), msgs[i]);
      break;
    case 2:
      std::swap(msgs[i], msgs[rng.below(msgs.size())]);
      break;
    default: {
      msgs[i] = bytes.mutate(msgs[i], corpus, rng);
      if (msgs[i].size() > STM_MSG_SIZE) msgs[i].resize(STM_MSG_SIZE);
    }
  }
  fz::Bytes out;
  for (size_t k = 0; k < msgs.size(); ++k) {
    // Only the last message may be short.
    fz::Bytes m = msgs[k];
    if (k + 1 < msgs.size()) m.resize(STM_MSG_SIZE, 0);
    out.insert(out.end(), m.begin(), m.end());
  }
  return out;
}

// Shared between the test and its children.
struct Progress {
  uint64_t next;      // the input a child takes next
  uint64_t handled;   // inputs that ended without a panic
  uint64_t badSends;  // inputs after which powerstated had sent something malformed
};

// A child: serves inputs from progress->next on up to `end`; the panic of an
// input ends the process with status 70.
[[noreturn]] void serve(const std::vector<fz::Bytes>& inputs, uint64_t end, Progress* progress, const ScnTestQueues& q) {
  const int devnull = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
  powerstated_set_msqid_powerstated(q.id(STM_QUEUE_POWERSTATED));
  powerstated_set_msqid_linkhost(q.id(STM_QUEUE_LINKHOST));
  powerstated_set_msqid_jobhost(q.id(STM_QUEUE_JOBHOST));
  if (powerstated_pwctl_init() != 0 || powerstated_sysctl_init() != 0) std::_Exit(3);
  for (; progress->next < end; ++progress->next) {
    const fz::Bytes& in = inputs[progress->next];
    if (progress->next % 200 == 0) setenv("KR_SCANNER_LAYER_RECORD", kr::test::freshDir("layers").c_str(), 1);
    discard(q.id(STM_QUEUE_POWERSTATED));
    powerstated_msg_info_init();
    powerstated_init_msgno();
    powerstated_set_debug_level(-1);
    for (size_t at = 0; at + 4 <= in.size(); at += STM_MSG_SIZE) {
      const size_t textBytes = std::min(in.size() - at, STM_MSG_SIZE) - 4;
      tag_stm_sysv_msg_st buf{};
      buf.mtype = static_cast<long>(in[at] | in[at + 1] << 8 | in[at + 2] << 16 | static_cast<uint32_t>(in[at + 3]) << 24);
      std::memcpy(buf.mtext, in.data() + at + 4, textBytes);
      if (buf.mtype > 0 && msgsnd(q.id(STM_QUEUE_POWERSTATED), &buf, textBytes, IPC_NOWAIT) == 0) {
        powerstated_msg_wait_one();  // the queue's way in, short messages included
      } else {
        powerstated_msg_dispatch(&buf);  // a type no queue carries: straight to the dispatcher
      }
      const bool ok = drain(q.id(STM_QUEUE_LINKHOST), kToLinkhost) & drain(q.id(STM_QUEUE_JOBHOST), kToJobhost);
      if (!ok) ++progress->badSends;
    }
    ++progress->handled;
  }
  std::exit(0);
}

}  // namespace

TEST(PowerstatedFuzz, MutatedMessagesNeverCrashTheServingLoop) {
  ScnTestQueues q;
  ASSERT_TRUE(q.ok()) << q.error();
  setenv("KR_SCANNER_LAYER_RECORD", kr::test::freshDir("layers").c_str(), 1);
  setenv("TZ", "UTC", 1);

  // The inputs, made in the parent ahead of each child: a child resumes at any of them.
  const std::vector<fz::Bytes> corpus = seeds();
  fz::Mutator m;
  m.tokens = {std::string("\x10\x77\x00\x00", 4), std::string("\x20\x77\x00\x00", 4), std::string("\x22\x77\x00\x00", 4),
              std::string("\x24\x77\x00\x00", 4), std::string("\x71\x76\x00\x00", 4), std::string("\x73\x76\x00\x00", 4),
              std::string("\xf0\xff\x00\x00", 4), std::string("\x01\x00\x00\x00", 4), std::string("\x02\x00\x00\x00", 4)};
  m.maxSize = 24 * STM_MSG_SIZE;
  fz::Rng rng(fz::fuzzSeed(0x082EFA98EC4E6C89ULL));
  std::vector<fz::Bytes> inputs = corpus;  // the seeds first
  constexpr uint64_t kSlice = 500;         // inputs a child may serve before it comes back

  auto* progress = static_cast<Progress*>(
      mmap(nullptr, sizeof(Progress), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(progress, MAP_FAILED);
  *progress = Progress{0, 0, 0};
  uint64_t panics = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(fz::fuzzSeconds(2.0));
  const uint64_t minRuns = corpus.size() + 100;
  while (progress->next < minRuns || std::chrono::steady_clock::now() < end) {
    while (inputs.size() < progress->next + kSlice)
      inputs.push_back(mutateMessages(corpus[rng.below(corpus.size())], corpus, rng, m));
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) serve(inputs, progress->next + kSlice, progress, q);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    if (WIFEXITED(status) && WEXITSTATUS(status) == POWERSTATED_PANIC_EXIT_STATUS) {
      ++panics;
      ++progress->next;  // the message that stopped it is done with
      continue;
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) continue;
    const fz::Bytes& at = inputs[progress->next];
    ADD_FAILURE() << "powerstated ended with status " << status << " at input " << progress->next << " ("
                  << at.size() << " bytes): " << fz::cArray(at);
    break;
  }
  ::testing::Test::RecordProperty("runs", std::to_string(progress->next));
  ::testing::Test::RecordProperty("panics", std::to_string(panics));
  EXPECT_EQ(progress->badSends, 0u);
  EXPECT_GT(progress->handled, 0u);  // most inputs are served to their end
  EXPECT_GT(panics, 0u);             // and refusals that must stop it do
  munmap(progress, sizeof(Progress));
}
