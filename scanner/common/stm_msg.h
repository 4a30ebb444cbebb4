// State-manager queue protocol: message layout, codes and the three queues.
//
// A message is 52 bytes on the wire: a 32-bit type and a 48-byte text of
// 32-bit little-endian words. On Linux a System V message starts with a
// `long` type, so the wire type lives in `tag_stm_sysv_msg_st::mtype` and the
// text holds the words from offset 4 of the wire form on (offset - 4 inside
// the text). msgsnd and msgrcv are always called with STM_MSG_TEXT_SIZE.
// The pack and unpack helpers work on caller-owned buffers and never fail.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>

#ifndef KR_SCANNER_QUEUE_MODE
#define KR_SCANNER_QUEUE_MODE 0660
#endif

// Permission bits of the three queues (a build setting).
constexpr int STM_QUEUE_MODE = KR_SCANNER_QUEUE_MODE;
// "660" without its leading 0 would be read as decimal and give other bits.
static_assert((STM_QUEUE_MODE & ~0777) == 0, "KR_SCANNER_QUEUE_MODE must be octal permission bits, such as 0660");

constexpr size_t STM_MSG_TEXT_SIZE = 48;
constexpr size_t STM_MSG_SIZE = 52;

// Message types.
constexpr uint32_t STM_MSG_TYPE_REQ = 1;  // request or response
constexpr uint32_t STM_MSG_TYPE_NTC = 2;  // notice

// Message codes.
constexpr uint32_t STM_CODE_NTC_PROC_ENTRY_END_JOBHOST = 0x7710;   // jobhost -> powerstated
constexpr uint32_t STM_CODE_NTC_PROC_ENTRY_END_LINKHOST = 0x752E;  // powerstated -> linkhost
constexpr uint32_t STM_CODE_REQ_POW = 0x7720;                      // linkhost -> powerstated
constexpr uint32_t STM_CODE_RSP_POW = 0x7721;                      // powerstated -> linkhost
constexpr uint32_t STM_CODE_REQ_POW_JOBHOST = 0x7670;              // powerstated -> jobhost
constexpr uint32_t STM_CODE_RSP_POW_JOBHOST = 0x7671;              // jobhost -> powerstated
constexpr uint32_t STM_CODE_REQ_POW_DOWN = 0x7722;
constexpr uint32_t STM_CODE_RSP_POW_DOWN = 0x7723;
constexpr uint32_t STM_CODE_REQ_POW_DOWN_JOBHOST = 0x7672;
constexpr uint32_t STM_CODE_RSP_POW_DOWN_JOBHOST = 0x7673;
constexpr uint32_t STM_CODE_REQ_REC_DATE = 0x7724;
constexpr uint32_t STM_CODE_RSP_REC_DATE = 0x7725;
constexpr uint32_t STM_CODE_DEBUG_LEVEL = 0xFFF0;

// Response status and error pairs.
constexpr uint32_t STM_STS_OK = 0;
constexpr uint32_t STM_STS_ERR = 0x8000;
constexpr uint32_t STM_ERR_POW_LEVEL = 0x8022;       // power level not accepted / unknown
constexpr uint32_t STM_ERR_PARAM = 0x8026;           // phase or power-down type out of range
constexpr uint32_t STM_ERR_POW_DOWN = 0x8029;        // own power-down step failed
constexpr uint32_t STM_ERR_PWCTL = 0x802B;           // power-control driver failed
constexpr uint32_t STM_ERRSUB_PARAM = 0x90000201;    // rejected phase or type
constexpr uint32_t STM_ERRSUB_LEVEL = 0x90000202;    // rejected power level
constexpr uint32_t STM_ERRSUB_OWN_POW = 0x90000403;  // own power step failed
constexpr uint32_t STM_ERRSUB_OWN_POW_DOWN = 0x90000404;

// Power levels and phases.
constexpr uint32_t STM_POW_LEVEL_HIGH = 1;
constexpr uint32_t STM_POW_LEVEL_L3_FIRST = 16;
constexpr uint32_t STM_POW_LEVEL_L3_LAST = 20;

// Request or notice, in wire order.
struct tag_stm_req_msg_st {
  uint32_t msg_type;
  uint32_t msg_no;
  uint32_t msg_code;
  uint32_t msg_subcode;
  uint32_t parameter1;
  uint32_t parameter2;
  uint32_t parameter3;
  uint32_t parameter4;
  uint32_t parameter5;
  uint32_t parameter6;
  uint32_t parameter7;
  uint32_t parameter8;
  uint32_t reserved;
};

// Response, in wire order.
struct tag_stm_rsp_msg_st {
  uint32_t msg_type;
  uint32_t msg_no;
  uint32_t msg_code;
  uint32_t msg_subcode;
  uint32_t msg_sts;
  uint32_t msg_err;
  uint32_t msg_errsub;
  uint32_t parameter1;
  uint32_t parameter2;
  uint32_t parameter3;
  uint32_t parameter4;
  uint32_t parameter5;
  uint32_t reserved;
};

static_assert(sizeof(tag_stm_req_msg_st) == STM_MSG_SIZE);
static_assert(sizeof(tag_stm_rsp_msg_st) == STM_MSG_SIZE);

// The buffer handed to msgsnd and msgrcv.
struct tag_stm_sysv_msg_st {
  long mtype;
  unsigned char mtext[STM_MSG_TEXT_SIZE];
};

void stm_pack_req(const tag_stm_req_msg_st* msg, tag_stm_sysv_msg_st* out);
void stm_unpack_req(const tag_stm_sysv_msg_st* in, tag_stm_req_msg_st* msg);
void stm_pack_rsp(const tag_stm_rsp_msg_st* msg, tag_stm_sysv_msg_st* out);
void stm_unpack_rsp(const tag_stm_sysv_msg_st* in, tag_stm_rsp_msg_st* msg);

// The 52-byte wire form: the type as a little-endian word, then the text.
void stm_wire_bytes(const tag_stm_sysv_msg_st* in, unsigned char out[STM_MSG_SIZE]);
// Little-endian word of the text at byte offset `off` (0..44).
uint32_t stm_text_word(const tag_stm_sysv_msg_st* in, size_t off);
void stm_set_text_word(tag_stm_sysv_msg_st* out, size_t off, uint32_t value);

// The three queues of the protocol.
enum stm_queue_id { STM_QUEUE_POWERSTATED = 0, STM_QUEUE_LINKHOST = 1, STM_QUEUE_JOBHOST = 2 };

struct tag_stm_queue_desc_st {
  const char* name;       // "powerstated", "linkhost", "jobhost"
  const char* ftok_path;  // fixed path, resolved below the root prefix
  int ftok_id;
};

const tag_stm_queue_desc_st* stm_queue_desc(stm_queue_id id);
// Queue by name; null for an unknown name.
const tag_stm_queue_desc_st* stm_queue_desc_by_name(const char* name);
// The queue's ftok path below the root prefix; 0 or -ENAMETOOLONG.
int stm_queue_path(const tag_stm_queue_desc_st* q, char* out, size_t size);
// The queue's key from ftok; 0 or minus errno.
int stm_queue_key(const tag_stm_queue_desc_st* q, key_t* key);
