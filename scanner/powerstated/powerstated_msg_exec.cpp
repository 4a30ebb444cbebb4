// One handler per incoming message code.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "powerstated.h"
#include "tmr_logger.h"

namespace {

void sendRsp(const tag_stm_rsp_msg_st& rsp, bool toLinkhost, int* err, int* rc) {
  tag_stm_sysv_msg_st buf;
  stm_pack_rsp(&rsp, &buf);
  *rc = toLinkhost ? powerstated_msg_snd_linkhost(&buf, STM_MSG_TEXT_SIZE)
                   : powerstated_msg_snd_jobhost(&buf, STM_MSG_TEXT_SIZE);
  *err = errno;
}

// Answer of a rejected or failed request: type 1, status error, given pair.
tag_stm_rsp_msg_st errorRsp(uint32_t code, uint32_t msg_no, uint32_t subcode, uint32_t err, uint32_t errsub) {
  tag_stm_rsp_msg_st rsp{};
  rsp.msg_type = STM_MSG_TYPE_REQ;
  rsp.msg_no = msg_no;
  rsp.msg_code = code;
  rsp.msg_subcode = subcode;
  rsp.msg_sts = STM_STS_ERR;
  rsp.msg_err = err;
  rsp.msg_errsub = errsub;
  return rsp;
}

// Forwards `req` to jobhost under a new number and keeps it pending.
// `name` is the handler's name for the failure lines.
void forward(const char* name, const tag_stm_req_msg_st& req, uint32_t code, uint32_t subcode) {
  tag_stm_msg_info_st info{};
  info.req = req;
  info.sub_msg_no = powerstated_gen_msgno();
  info.sub_msg_code = code;
  info.sub_msg_subcode = subcode;

  tag_stm_req_msg_st fwd{};
  fwd.msg_type = STM_MSG_TYPE_REQ;
  fwd.msg_no = info.sub_msg_no;
  fwd.msg_code = code;
  fwd.msg_subcode = subcode;
  fwd.parameter1 = req.parameter1;
  if (code == STM_CODE_REQ_POW_DOWN_JOBHOST) fwd.parameter2 = req.parameter2;
  tag_stm_sysv_msg_st buf;
  stm_pack_req(&fwd, &buf);
  powerstated_dump_msg(3, 0, &buf, 1, 1);
  if (powerstated_msg_snd_jobhost(&buf, STM_MSG_TEXT_SIZE) < 0) {
    char text[128];
    powerstated_debug_printf(0, "%s:powerstated_msg_snd_jobhost_rtn_%d\n", name, errno);
    std::snprintf(text, sizeof(text), "%s:powerstated_msg_snd_jobhost_failed.\n", name);
    powerstated_panic_stop(text);
  }
  // The request is forwarded before it is saved.
  if (powerstated_save_msg_info(&info) < 0) {
    char text[128];
    std::snprintf(text, sizeof(text), "%s:saving_meminfo_failed.\n", name);
    powerstated_panic_stop(text);
  }
}

// Relays jobhost's answer `msg` to linkhost as `code`: finds the pending
// request by number (none: panic), runs our own step for it, which may replace
// the error pair (jobhost's msg_sts is relayed as it came), answers and frees
// the slot. `name` is the handler's name for the trace and panic lines.
template <typename OwnStep>
void relay(const char* name, const tag_stm_sysv_msg_st* msg, uint32_t code, bool keepSubcode,
           const char* sendFailPanic, OwnStep ownStep) {
  char text[128];
  if (msg == nullptr) {
    std::snprintf(text, sizeof(text), "%s:internal_error.\n", name);
    powerstated_panic_stop(text);
  }
  powerstated_debug_printf(3, "%s:logging_start.\n", name);
  powerstated_dump_msg(3, 1, msg, 1, 0);
  tag_stm_rsp_msg_st ans;
  stm_unpack_rsp(msg, &ans);
  tag_stm_msg_info_st* slot = powerstated_getmsginfo_by_msgno(ans.msg_no);
  if (slot == nullptr) {
    std::snprintf(text, sizeof(text), "%s:get_msg_info_get_err.\n", name);
    powerstated_debug_printf(0, "%s", text);
    powerstated_panic_stop(text);
  }
  if (ans.msg_sts != 0) powerstated_debug_printf(0, "%s:rsp_msg_sts_is_err!\n", name);
  uint32_t err = ans.msg_err;
  uint32_t errsub = ans.msg_errsub;
  ownStep(slot->req, &err, &errsub);
  tag_stm_rsp_msg_st rsp{};
  rsp.msg_type = STM_MSG_TYPE_REQ;
  rsp.msg_no = slot->req.msg_no;
  rsp.msg_code = code;
  rsp.msg_subcode = keepSubcode ? ans.msg_subcode : 0;
  rsp.msg_sts = ans.msg_sts;
  rsp.msg_err = err;
  rsp.msg_errsub = errsub;
  int sndErr = 0;
  int sndRc = 0;
  sendRsp(rsp, true, &sndErr, &sndRc);
  if (sndRc < 0) {
    powerstated_debug_printf(0, "%s:send_msg_failed.code=%d.\n", name, sndErr);
    powerstated_panic_stop(sendFailPanic);
  }
  std::memset(slot, 0, sizeof(*slot));
  powerstated_debug_printf(5, "%s:slot cleared.\n", name);
  powerstated_debug_printf(3, "%s:all_process_done.\n", name);
}

// Sends a rejection to linkhost; a failed send panics.
void rejectOrPanic(const tag_stm_rsp_msg_st& rsp, const char* name, const char* panicText) {
  int sndErr = 0;
  int sndRc = 0;
  sendRsp(rsp, true, &sndErr, &sndRc);
  if (sndRc < 0) {
    powerstated_debug_printf(0, "%s:send msg failed.code=%d.\n", name, sndErr);
    powerstated_panic_stop(panicText);
  }
}

}  // namespace

int powerstated_exec_msg_ntc_proc_entry_end_jobhost(const tag_stm_sysv_msg_st* msg) {
  if (msg == nullptr) powerstated_panic_stop("powerstated_exec_msg_ntc_proc_entry_end_jobhost:internal_error.\n");
  powerstated_debug_printf(3, "powerstated_exec_msg_ntc_proc_entry_end_jobhost:logging_start.\n");
  powerstated_dump_msg(3, 0, msg, 1, 0);
  tag_stm_req_msg_st ntc{};
  ntc.msg_type = STM_MSG_TYPE_NTC;
  ntc.msg_no = 0;
  ntc.msg_code = STM_CODE_NTC_PROC_ENTRY_END_LINKHOST;
  tag_stm_sysv_msg_st buf;
  stm_pack_req(&ntc, &buf);
  if (powerstated_msg_snd_linkhost(&buf, STM_MSG_TEXT_SIZE) < 0) {
    powerstated_debug_printf(0, "powerstated_exec_msg_ntc_proc_entry_end_jobhost:snd_msg_failed.code=%d.\n", errno);
    powerstated_panic_stop(
        "powerstated_exec_msg_ntc_proc_entry_end_jobhost:powerstated_msg_snd_linkhost_failed!\n");
  }
  powerstated_debug_printf(3, "powerstated_exec_msg_ntc_proc_entry_end_jobhost:all_process_done.\n");
  return 0;
}

int powerstated_exec_msg_req_pow(const tag_stm_sysv_msg_st* msg) {
  if (msg == nullptr) powerstated_panic_stop("powerstated_exec_msg_req_pow:internal_error_occurred.\n");
  powerstated_debug_printf(3, "powerstated_exec_msg_req_pow:logging_start.\n");
  powerstated_dump_msg(3, 0, msg, 1, 1);
  tag_stm_req_msg_st req;
  stm_unpack_req(msg, &req);
  if (powerstated_chk_subcode_req_pow(req.msg_subcode) != 0) {
    powerstated_debug_printf(0, "powerstated_exec_msg_req_pow:chk_subcode_error.\n");
    return powerstated_exec_msg_req_pow_err(STM_ERR_POW_LEVEL, STM_ERRSUB_LEVEL, req.msg_no, req.msg_subcode);
  }
  if (powerstated_chk_pahse_val(req.parameter1) != 0) {
    powerstated_debug_printf(0, "powerstated_exec_msg_req_pow:chk_phase_error.\n");
    return powerstated_exec_msg_req_pow_err(STM_ERR_PARAM, STM_ERRSUB_PARAM, req.msg_no, req.msg_subcode);
  }
  forward("powerstated_exec_msg_req_pow", req, STM_CODE_REQ_POW_JOBHOST, req.msg_subcode);
  powerstated_debug_printf(3, "powerstated_exec_msg_req_pow:all_process_done.\n");
  return 0;
}

int powerstated_exec_msg_rsp_pow(const tag_stm_sysv_msg_st* msg) {
  relay("powerstated_exec_msg_rsp_pow", msg, STM_CODE_RSP_POW, true,
        "powerstated_exec_msg_rsp_pow:sending_rsp_rec_exec_cmd_failed.\n",
        [](const tag_stm_req_msg_st& req, uint32_t* err, uint32_t* errsub) {
          int rc = powerstated_pow(req.msg_subcode, req.parameter1);
          if (rc == 0) return;
          powerstated_debug_printf(0, "powerstated_exec_msg_rsp_pow:powerstated_pow_failed.code=%ld\n",
                                   static_cast<long>(rc));
          *err = rc == POWERSTATED_ERR_LEVEL   ? STM_ERR_POW_LEVEL
                 : rc == POWERSTATED_ERR_RANGE ? STM_ERR_PARAM
                                               : STM_ERR_PWCTL;
          *errsub = STM_ERRSUB_OWN_POW;
        });
  return 0;
}

int powerstated_exec_msg_req_pow_down(const tag_stm_sysv_msg_st* msg) {
  if (msg == nullptr) powerstated_panic_stop("powerstated_exec_msg_req_pow_down:internal_error_occurred.\n");
  powerstated_debug_printf(3, "powerstated_exec_msg_req_pow_down:logging_start.\n");
  tag_stm_req_msg_st req;
  stm_unpack_req(msg, &req);
  if (powerstated_chk_pahse_val(req.parameter1) != 0) {
    powerstated_debug_printf(0, "powerstated_exec_msg_req_pow_down:chk_phase_error.\n");
    return powerstated_exec_msg_req_pow_down_err(STM_ERR_PARAM, STM_ERRSUB_PARAM, req.msg_no);
  }
  if (powerstated_chk_pow_dwon_type_val(req.parameter2) != 0) {
    powerstated_debug_printf(0, "powerstated_exec_msg_req_pow_down:chk_pow_dwon_type_error.\n");
    return powerstated_exec_msg_req_pow_down_err(STM_ERR_PARAM, STM_ERRSUB_PARAM, req.msg_no);
  }
  powerstated_dump_msg(3, 0, msg, 1, 1);
  forward("powerstated_exec_msg_req_pow_down", req, STM_CODE_REQ_POW_DOWN_JOBHOST, 0);
  powerstated_debug_printf(3, "powerstated_exec_msg_req_pow_down:all_process_done.\n");
  return 0;
}

int powerstated_exec_msg_rsp_pow_down(const tag_stm_sysv_msg_st* msg) {
  relay("powerstated_exec_msg_rsp_pow_down", msg, STM_CODE_RSP_POW_DOWN, false,
        "powerstated_exec_msg_rsp_pow_down:sending_rsp_pow_down_failed.\n",
        [](const tag_stm_req_msg_st& req, uint32_t* err, uint32_t* errsub) {
          if (powerstated_pow_down(req.parameter1) == 0) return;
          powerstated_debug_printf(0, "powerstated_exec_msg_rsp_pow_down:setting_pow_down_failed!\n");
          *err = STM_ERR_POW_DOWN;
          *errsub = STM_ERRSUB_OWN_POW_DOWN;
        });
  return 0;
}

int powerstated_exec_msg_req_rec_date(const tag_stm_sysv_msg_st* msg) {
  if (msg == nullptr) powerstated_panic_stop("powerstated_exec_msg_req_rec_date:internal_error_occurred.\n");
  powerstated_debug_printf(3, "powerstated_exec_msg_req_rec_date:logging_start.\n");
  powerstated_dump_msg(3, 0, msg, 1, 1);
  tag_stm_req_msg_st req;
  stm_unpack_req(msg, &req);
  tag_stm_rsp_msg_st rsp{};
  rsp.msg_type = STM_MSG_TYPE_REQ;
  rsp.msg_no = req.msg_no;
  rsp.msg_code = STM_CODE_RSP_REC_DATE;
  if (req.msg_subcode != 0) {
    log_put_mainte_data(48, 144, 0, 4, 0, 0x2C010000, 0, nullptr);  // result not examined
    rsp.parameter1 = 1;
  } else {
    int rc = powerstated_set_systime(req.parameter1, req.parameter2, req.parameter3, req.parameter4, req.parameter5,
                                     req.parameter6);
    rsp.parameter1 = rc == 0 ? 0 : 1;
  }
  int sndErr = 0;
  int sndRc = 0;
  sendRsp(rsp, true, &sndErr, &sndRc);
  if (sndRc < 0) {
    powerstated_debug_printf(0, "powerstated_exec_msg_req_rec_date:send_msg_failed.code=%d.\n", sndErr);
    powerstated_panic_stop("powerstated_exec_msg_req_rec_date:sending_rsp_rec_date_failed.\n");
  }
  powerstated_debug_printf(3, "powerstated_exec_msg_req_rec_date:all_process_done.\n");
  return 0;
}

int powerstated_exec_msg_req_pow_err(uint32_t err, uint32_t errsub, uint32_t msg_no, uint32_t subcode) {
  rejectOrPanic(errorRsp(STM_CODE_RSP_POW, msg_no, subcode, err, errsub), "powerstated_exec_msg_req_pow_err",
                "powerstated_exec_msg_rsp_pow:sending_rsp_power_failed.\n");
  return 0;
}

int powerstated_exec_msg_req_pow_down_err(uint32_t err, uint32_t errsub, uint32_t msg_no) {
  rejectOrPanic(errorRsp(STM_CODE_RSP_POW_DOWN, msg_no, 0, err, errsub), "powerstated_exec_msg_req_pow_down_err",
                "powerstated_exec_msg_req_pow_down_err:sending_rsp_exec_cmd_failed.\n");
  return 0;
}

int powerstated_exec_msg_req_rec_date_err(uint32_t err, uint32_t errsub, uint32_t msg_no) {
  rejectOrPanic(errorRsp(STM_CODE_RSP_REC_DATE, msg_no, 0, err, errsub), "powerstated_exec_msg_req_rec_date_err",
                "powerstated_exec_msg_req_rec_date_err:sending_rsp_rec_date_failed.\n");
  return 0;
}
