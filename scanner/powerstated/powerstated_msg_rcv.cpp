// The receive loop: the start notice first, then every message in order.
#include <sys/msg.h>

#include <cerrno>
#include <cstring>

#include "powerstated.h"

namespace {

// Receives one message of `type` (0: any) into the zeroed buffer. A message
// shorter than the text leaves the rest of the text 0.
ssize_t receive(tag_stm_sysv_msg_st* buf, long type) {
  std::memset(buf, 0, sizeof(*buf));
  ssize_t n;
  do {
    n = msgrcv(powerstated_get_msqid_powerstated(), buf, STM_MSG_TEXT_SIZE, type, 0);
  } while (n < 0 && errno == EINTR);
  return n;
}

unsigned long codeOf(const tag_stm_sysv_msg_st* msg) { return stm_text_word(msg, 4); }

}  // namespace

void powerstated_msg_wait_entry() {
  tag_stm_sysv_msg_st buf;
  if (receive(&buf, STM_MSG_TYPE_NTC) < 0) powerstated_panic_stop("powerstated_msg_wait:msgrcv_init_failed!\n");
  unsigned long code = codeOf(&buf);
  powerstated_debug_printf(5, "powerstated_msg_wait:rcvd_msg_code_is %#lx.\n", code);
  if (code != STM_CODE_NTC_PROC_ENTRY_END_JOBHOST) powerstated_panic_stop("powerstated_msg_wait:msgrcv_init_failed!\n");
  long rc = powerstated_exec_msg_ntc_proc_entry_end_jobhost(&buf);
  if (rc != 0) {
    powerstated_debug_printf(0, "powerstated_msg_wait:init loop:rcvd_msg_code_is %#lx,msg_exec_result_is%ld.\n", code,
                             rc);
    powerstated_panic_stop("powerstated_msg_wait:msg_exec_failed!\n");
  }
}

void powerstated_msg_dispatch(tag_stm_sysv_msg_st* msg) {
  unsigned long code = codeOf(msg);
  powerstated_debug_printf(5, "powerstated_msg_wait:rcvd_msg_code_is %#lx.\n", code);
  int rc = 0;
  switch (code) {
    case STM_CODE_REQ_POW:
      rc = powerstated_exec_msg_req_pow(msg);
      break;
    case STM_CODE_REQ_POW_DOWN:
      rc = powerstated_exec_msg_req_pow_down(msg);
      break;
    case STM_CODE_REQ_REC_DATE:
      rc = powerstated_exec_msg_req_rec_date(msg);
      break;
    case STM_CODE_RSP_POW_JOBHOST:
      rc = powerstated_exec_msg_rsp_pow(msg);
      break;
    case STM_CODE_RSP_POW_DOWN_JOBHOST:
      rc = powerstated_exec_msg_rsp_pow_down(msg);
      break;
    case STM_CODE_NTC_PROC_ENTRY_END_JOBHOST:
      rc = powerstated_exec_msg_ntc_proc_entry_end_jobhost(msg);
      break;
    case STM_CODE_DEBUG_LEVEL: {
      tag_stm_req_msg_st req;
      stm_unpack_req(msg, &req);
      powerstated_set_debug_level(static_cast<int>(req.parameter1));
      powerstated_debug_printf(0, "powerstated_msg_wait:normal loop:debug level changed to %d.\n",
                               powerstated_get_debuglevel());
      break;
    }
    default:
      powerstated_debug_printf(0, "powerstated_msg_wait:normal loop:rcvd_msg_code_is %#lx.\n", code);
      powerstated_panic_stop("powerstated_msg_wait:undefined_message rcvd!\n");
  }
  if (rc != 0) {
    powerstated_debug_printf(0, "powerstated_msg_wait:normal loop:rcvd_msg_code_is %#lx.\n", code);
    powerstated_panic_stop("powerstated_msg_wait:msg_exec_failed!\n");
  }
}

void powerstated_msg_wait_one() {
  tag_stm_sysv_msg_st buf;
  if (receive(&buf, 0) < 0) powerstated_panic_stop("powerstated_msg_wait:msgrcv_normal_failed!\n");
  powerstated_msg_dispatch(&buf);
}

void powerstated_msg_wait() {
  powerstated_msg_wait_entry();
  for (;;) powerstated_msg_wait_one();
}
