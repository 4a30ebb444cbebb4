// The pending-request table.
#include <cstring>

#include "powerstated.h"

tag_stm_msg_info_st msg_info_stz[POWERSTATED_MSG_INFO_MAX];

void powerstated_msg_info_init() { std::memset(msg_info_stz, 0, sizeof(msg_info_stz)); }

int powerstated_save_msg_info(const tag_stm_msg_info_st* info) {
  if (info == nullptr) return -1;
  for (int i = 0; i < POWERSTATED_MSG_INFO_MAX; ++i) {
    if (msg_info_stz[i].req.msg_no == 0) {
      msg_info_stz[i] = *info;
      powerstated_debug_printf(5, "powerstated_save_msg_info:saved index=%d.\n", i);
      return i;
    }
  }
  return -1;
}

tag_stm_msg_info_st* powerstated_getmsginfo_by_msgno(uint32_t msg_no) {
  // Forwarded numbers are never 0, so 0 matches no pending request (and
  // never a free, zeroed slot).
  if (msg_no == 0) return nullptr;
  for (auto& slot : msg_info_stz) {
    if (slot.sub_msg_no == msg_no) return &slot;
  }
  return nullptr;
}

tag_stm_msg_info_st* powerstated_getmsginfo_by_index(int index) {
  if (index < 0 || index >= POWERSTATED_MSG_INFO_MAX) return nullptr;
  return &msg_info_stz[index];
}

int powerstated_set_submsg_info(int index, uint32_t msg_no, uint32_t code, uint32_t subcode) {
  if (index < 0 || index >= POWERSTATED_MSG_INFO_MAX) return -1;
  msg_info_stz[index].sub_msg_no = msg_no;
  msg_info_stz[index].sub_msg_code = code;
  msg_info_stz[index].sub_msg_subcode = subcode;
  return 0;
}

int powerstated_serach_by_msgcode(uint32_t code) {
  for (const auto& slot : msg_info_stz) {
    if (slot.req.msg_code == code) return 1;
  }
  return 0;
}

uint32_t powerstated_chk_subcode_req_pow(uint32_t subcode) {
  bool ok = subcode == STM_POW_LEVEL_HIGH || (subcode >= STM_POW_LEVEL_L3_FIRST && subcode <= STM_POW_LEVEL_L3_LAST);
  return ok ? 0 : STM_STS_ERR;
}

uint32_t powerstated_chk_pahse_val(uint32_t phase) { return phase >= 1 && phase <= 3 ? 0 : STM_STS_ERR; }

uint32_t powerstated_chk_pow_dwon_type_val(uint32_t type) { return type >= 1 && type <= 2 ? 0 : STM_STS_ERR; }
