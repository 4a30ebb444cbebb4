// The three state-manager queues of one test, private to its sandbox root.
//
// The constructor creates the ftok files below the sandbox root (KR_ROOT) and
// creates each queue exclusively. A key that is already taken is either a
// queue left over by an earlier, crashed run (no living sender or receiver,
// older than a minute), which is removed, or another test's queue, in which
// case the ftok file is replaced by a new one (a new inode, so a new key).
// The destructor removes the three queues, also after a failed test.
// Every queue made here is listed in registry(), a folder of the build tree,
// with the process that made it; a set-up first removes the listed queues of
// processes that have died (a run that crashed or was killed before its
// destructors ran).
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "stm_msg.h"

namespace scn::test {

struct ScnMsg {
  tag_stm_sysv_msg_st buf{};
  ssize_t size = 0;  // text bytes received
};

class ScnTestQueues {
 public:
  ScnTestQueues();
  ~ScnTestQueues();
  ScnTestQueues(const ScnTestQueues&) = delete;
  ScnTestQueues& operator=(const ScnTestQueues&) = delete;

  // True when all three queues exist; otherwise error() says why.
  bool ok() const { return ok_; }
  const std::string& error() const { return error_; }
  int id(stm_queue_id q) const { return ids_[q]; }

  // Sends `size` text bytes of `buf` without blocking.
  bool send(stm_queue_id q, const tag_stm_sysv_msg_st& buf, size_t size = STM_MSG_TEXT_SIZE);
  bool sendReq(stm_queue_id q, const tag_stm_req_msg_st& msg);
  bool sendRsp(stm_queue_id q, const tag_stm_rsp_msg_st& msg);
  // Receives one message of `type` (0: any), waiting up to `timeout`.
  std::optional<ScnMsg> receive(stm_queue_id q, std::chrono::milliseconds timeout, long type = 0);
  std::optional<tag_stm_rsp_msg_st> receiveRsp(stm_queue_id q, std::chrono::milliseconds timeout);
  std::optional<tag_stm_req_msg_st> receiveReq(stm_queue_id q, std::chrono::milliseconds timeout);
  // Messages waiting in the queue.
  long pending(stm_queue_id q) const;

  // The folder of this user's test queues: one file per queue, named by its
  // identifier and holding "<pid> <key>".
  static std::filesystem::path registry();

 private:
  bool createQueue(stm_queue_id q);

  int ids_[3] = {-1, -1, -1};
  bool ok_ = false;
  std::string error_;
};

// A request or notice with the given words (the others 0).
tag_stm_req_msg_st scnReq(uint32_t type, uint32_t no, uint32_t code, uint32_t subcode = 0, uint32_t p1 = 0,
                          uint32_t p2 = 0);
// A response with the given words (the others 0).
tag_stm_rsp_msg_st scnRsp(uint32_t no, uint32_t code, uint32_t subcode, uint32_t sts, uint32_t err, uint32_t errsub);

}  // namespace scn::test
