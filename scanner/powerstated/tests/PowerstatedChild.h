// powerstated as a child process of a test, with private queues and the
// recording layers in a folder of the test's sandbox. The test plays linkhost
// and jobhost through the real queues.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KrTestProcess.h"
#include "ScnTestLayers.h"
#include "ScnTestQueues.h"

namespace scn::test {

using namespace std::chrono_literals;

// Time allowed for an answer that must come.
constexpr std::chrono::milliseconds kAnswerWait = 5000ms;

// The system-control layer's record of a panic request for `text`.
inline std::string panicRequest(const std::string& text) {
  std::string escaped;
  for (char c : text) escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
  return "request=0x80087302 arg=length=" + std::to_string(text.size()) + " text=" + escaped + " -> 0";
}

// The layers' scripts and logs come from ScnTestLayers.
class PowerstatedChild : public ScnTestLayers {
 public:
  PowerstatedChild();
  ~PowerstatedChild();

  // Starts powerstated; `env` adds to (or, with nullopt, removes from) the
  // defaults: KR_SCANNER_LAYER_RECORD (the layer folder) and TZ=UTC.
  bool start(const std::vector<std::string>& args = {},
             const std::map<std::string, std::optional<std::string>>& env = {});
  // Sends jobhost's start notice and takes the answer from linkhost.
  bool announce();

  ScnTestQueues& q() { return queues_; }
  kr::test::KrTestProcess& proc() { return proc_; }

  // linkhost sends a request.
  bool request(uint32_t no, uint32_t code, uint32_t subcode, uint32_t p1 = 0, uint32_t p2 = 0);
  // jobhost's next message (a forwarded request).
  std::optional<tag_stm_req_msg_st> forwarded() { return queues_.receiveReq(STM_QUEUE_JOBHOST, kAnswerWait); }
  // jobhost answers.
  bool jobhostAnswer(uint32_t no, uint32_t code, uint32_t subcode = 0, uint32_t sts = 0, uint32_t err = 0,
                     uint32_t errsub = 0);
  // linkhost's next message (an answer).
  std::optional<tag_stm_rsp_msg_st> answer() { return queues_.receiveRsp(STM_QUEUE_LINKHOST, kAnswerWait); }

  // Waits for the child to end; its exit status.
  std::optional<int> exitStatus(std::chrono::milliseconds timeout = kAnswerWait) { return proc_.wait(timeout); }
  std::string out() const { return proc_.stdoutText(); }

 private:
  ScnTestQueues queues_;
  kr::test::KrTestProcess proc_;
};

}  // namespace scn::test
