// powerstated, the scanner's application state manager.
//
// One thread serves the state-manager queue protocol (stm_msg.h): it waits for
// jobhost's start notice, then takes power, power-down and date requests from
// linkhost, lets jobhost carry out its share of each power transition first,
// carries out its own share through the power-control and system-control
// drivers and answers linkhost. Functions that can fail return 0 or a negative
// code. A firmware panic (powerstated_panic) issues the panic request to the
// system-control driver and returns; the flows that raise one then stop the
// program through powerstated_panic_stop with POWERSTATED_PANIC_EXIT_STATUS.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include "stm_msg.h"

// Exit status after a panic request.
constexpr int POWERSTATED_PANIC_EXIT_STATUS = 70;
// Exit status when the root prefix makes a fixed path too long.
constexpr int POWERSTATED_ROOT_EXIT_STATUS = 2;

constexpr int POWERSTATED_MSG_INFO_MAX = 20;

// Result codes of the own steps.
constexpr int POWERSTATED_ERR_PWCTL_INIT = -4;
constexpr int POWERSTATED_ERR_L3_START = -6;
constexpr int POWERSTATED_ERR_HIGH_STOP = -7;
constexpr int POWERSTATED_ERR_RANGE = -8;  // phase or date out of range
constexpr int POWERSTATED_ERR_LEVEL = -10;
constexpr int POWERSTATED_ERR_SYSCTL_INIT = -12;
constexpr int POWERSTATED_ERR_POW_DOWN = -13;

// One pending request: the request from linkhost, whole, and the triple of
// the request forwarded to jobhost. Free while req.msg_no is 0.
struct tag_stm_msg_info_st {
  tag_stm_req_msg_st req;
  uint32_t sub_msg_no;
  uint32_t sub_msg_code;
  uint32_t sub_msg_subcode;
};

// Process-wide state (touched by the one thread only).
extern int powerstated_msqid_powerstated_gi;
extern int powerstated_msqid_linkhost_gi;
extern int powerstated_msqid_jobhost_gi;
extern uint32_t g_powerstated_msgno_u32;
extern int pwctl_drv_fd_gi;
extern int sysctl_drv_fd_gi;
extern int g_debuglevel_i;
extern tag_stm_msg_info_st msg_info_stz[POWERSTATED_MSG_INFO_MAX];

// powerstated_init
int powerstated_init();
int powerstated_pwctl_init();
int powerstated_sysctl_init();
void powerstated_info_init();
int powerstated_get_pwctl_drv_fd();
void powerstated_set_pwctl_drv_fd(int fd);
int powerstated_get_sysctl_drv_fd();
void powerstated_set_sysctl_drv_fd(int fd);

// powerstated_msg_com
int powerstated_msg_init();
int powerstated_init_msqid_powerstated();
int powerstated_init_msqid_linkhost();
int powerstated_init_msqid_jobhost();
key_t powerstated_get_powerstated_key();
key_t powerstated_get_linkhost_key();
key_t powerstated_get_jobhost_key();
int powerstated_get_msqid_powerstated();
void powerstated_set_msqid_powerstated(int id);
int powerstated_get_msqid_linkhost();
void powerstated_set_msqid_linkhost(int id);
int powerstated_get_msqid_jobhost();
void powerstated_set_msqid_jobhost(int id);
void powerstated_init_msgno();
uint32_t powerstated_gen_msgno();

// powerstated_msg_snd
int powerstated_msg_snd_jobhost(tag_stm_sysv_msg_st* msgp, size_t size);
int powerstated_msg_snd_linkhost(tag_stm_sysv_msg_st* msgp, size_t size);
int powerstated_msgsnd_core(int msqid, tag_stm_sysv_msg_st* msgp, size_t size);

// powerstated_msg_rcv
[[noreturn]] void powerstated_msg_wait();
// Waits for jobhost's start notice and answers it (the first half of the loop).
void powerstated_msg_wait_entry();
// Receives and dispatches one message of the serving loop.
void powerstated_msg_wait_one();
// Dispatches one received message of the serving loop.
void powerstated_msg_dispatch(tag_stm_sysv_msg_st* msg);

// powerstated_msg_exec
int powerstated_exec_msg_ntc_proc_entry_end_jobhost(const tag_stm_sysv_msg_st* msg);
int powerstated_exec_msg_req_pow(const tag_stm_sysv_msg_st* msg);
int powerstated_exec_msg_rsp_pow(const tag_stm_sysv_msg_st* msg);
int powerstated_exec_msg_req_pow_down(const tag_stm_sysv_msg_st* msg);
int powerstated_exec_msg_rsp_pow_down(const tag_stm_sysv_msg_st* msg);
int powerstated_exec_msg_req_rec_date(const tag_stm_sysv_msg_st* msg);
int powerstated_exec_msg_req_pow_err(uint32_t err, uint32_t errsub, uint32_t msg_no, uint32_t subcode);
int powerstated_exec_msg_req_pow_down_err(uint32_t err, uint32_t errsub, uint32_t msg_no);
int powerstated_exec_msg_req_rec_date_err(uint32_t err, uint32_t errsub, uint32_t msg_no);

// powerstated_msg_info
void powerstated_msg_info_init();
int powerstated_save_msg_info(const tag_stm_msg_info_st* info);
tag_stm_msg_info_st* powerstated_getmsginfo_by_msgno(uint32_t msg_no);
tag_stm_msg_info_st* powerstated_getmsginfo_by_index(int index);
int powerstated_set_submsg_info(int index, uint32_t msg_no, uint32_t code, uint32_t subcode);
int powerstated_serach_by_msgcode(uint32_t code);
uint32_t powerstated_chk_subcode_req_pow(uint32_t subcode);
uint32_t powerstated_chk_pahse_val(uint32_t phase);
uint32_t powerstated_chk_pow_dwon_type_val(uint32_t type);

// powerstated_pow
int powerstated_pow(uint32_t level, uint32_t phase);
int powerstated_pow_down(uint32_t phase);
int powerstated_pow_set_powlevel_high_phase1();
int powerstated_pow_set_powlevel_high_phase2();
int powerstated_pow_set_powlevel_high_phase3();
int powerstated_pow_set_powlevel_l3_phase1();
int powerstated_pow_set_powlevel_l3_phase2();
int powerstated_pow_set_powlevel_l3_phase3();
int powerstated_pow_set_powlevel_down_sysctl(uint32_t phase);

// powerstated_time
int powerstated_set_systime(long year, long month, long day, long hour, long minute, long second);

// powerstated_debug
int powerstated_get_debuglevel();
void powerstated_set_debug_level(int level);
void powerstated_debug_printf(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
// kind 0 request or notice, 1 response.
void powerstated_dump_msg(int level, int kind, const tag_stm_sysv_msg_st* msg, int header, int parameter);
void powerstated_dump_data(const void* address, size_t length);
void powerstated_panic(const char* text);
[[noreturn]] void powerstated_panic_stop(const char* text);
