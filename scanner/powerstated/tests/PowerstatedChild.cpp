/*
 * Launches powerstated with the layer environment and plays its two peers over the queues. start()
 * comes first, then announce(), which takes the reply to the start notice off linkhost's queue so
 * that a later answer() does not meet it.
 */
#include "PowerstatedChild.h"

#include <signal.h>

namespace scn::test {

PowerstatedChild::PowerstatedChild() = default;

PowerstatedChild::~PowerstatedChild() {
  // A test that leaves early must not leave a powerstated behind, so a child still running is
  // killed.
  if (proc_.running()) proc_.stop(SIGKILL, 2000ms);
}

bool PowerstatedChild::start(const std::vector<std::string>& args,
                             const std::map<std::string, std::optional<std::string>>& env) {
  if (!queues_.ok()) return false;
  std::map<std::string, std::optional<std::string>> all = layerEnv();
  // The caller's entries go in last and so win: {"TZ", "JST-9"} replaces the default UTC.
  for (const auto& [k, v] : env) all[k] = v;
  return proc_.start(POWERSTATED_PATH, args, all);
}

bool PowerstatedChild::announce() {
  if (!queues_.sendReq(STM_QUEUE_POWERSTATED, scnReq(STM_MSG_TYPE_NTC, 0, STM_CODE_NTC_PROC_ENTRY_END_JOBHOST)))
    return false;
  auto m = queues_.receiveReq(STM_QUEUE_LINKHOST, kAnswerWait);
  return m && m->msg_code == STM_CODE_NTC_PROC_ENTRY_END_LINKHOST;
}

bool PowerstatedChild::request(uint32_t no, uint32_t code, uint32_t subcode, uint32_t p1, uint32_t p2) {
  return queues_.sendReq(STM_QUEUE_POWERSTATED, scnReq(STM_MSG_TYPE_REQ, no, code, subcode, p1, p2));
}

bool PowerstatedChild::jobhostAnswer(uint32_t no, uint32_t code, uint32_t subcode, uint32_t sts, uint32_t err,
                                     uint32_t errsub) {
  return queues_.sendRsp(STM_QUEUE_POWERSTATED, scnRsp(no, code, subcode, sts, err, errsub));
}

}  // namespace scn::test
