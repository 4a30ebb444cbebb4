/*
 * Converts state-manager messages between their structs, the System V buffer and the 52-byte wire
 * form, and finds the path and key of a queue. Packing copies a struct into 13 words, puts word 0
 * in mtype and the other 12 in the text as little-endian bytes; unpacking runs the same steps
 * backwards. Queue lookups read one constant table, and a key comes from ftok() on the path
 * resolved below the root prefix.
 */
#include "stm_msg.h"

#include <sys/ipc.h>

#include <cerrno>
#include <cstring>

#include "scn_root.h"

namespace {

constexpr size_t kWords = STM_MSG_SIZE / 4;

void putLe(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

uint32_t getLe(const unsigned char* p) {
  // Each byte is widened to unsigned before its shift; as a plain int, a top byte of 0x80 or more
  // would shift into the sign bit.
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void packWords(const uint32_t (&w)[kWords], tag_stm_sysv_msg_st* out) {
  std::memset(out, 0, sizeof(*out));
  out->mtype = static_cast<long>(w[0]);
  // Word i lands at text offset 4 * (i - 1): msg_code is word 2, so it starts at byte 4.
  for (size_t i = 1; i < kWords; ++i) putLe(out->mtext + 4 * (i - 1), w[i]);
}

void unpackWords(const tag_stm_sysv_msg_st* in, uint32_t (&w)[kWords]) {
  w[0] = static_cast<uint32_t>(in->mtype);
  for (size_t i = 1; i < kWords; ++i) w[i] = getLe(in->mtext + 4 * (i - 1));
}

// The order must match stm_queue_id, whose values index this table in stm_queue_desc().
const tag_stm_queue_desc_st kQueues[] = {
    {"powerstated", "/usr/local/scanner/bin/powerstated/powerstated", 't'},
    {"linkhost", "/usr/local/scanner/bin/linkhost/linkhost", 'c'},
    {"jobhost", "/usr/local/scanner/bin/app/app_key", 'p'},
};

}  // namespace

void stm_pack_req(const tag_stm_req_msg_st* msg, tag_stm_sysv_msg_st* out) {
  uint32_t w[kWords];
  std::memcpy(w, msg, sizeof(w));
  packWords(w, out);
}

void stm_unpack_req(const tag_stm_sysv_msg_st* in, tag_stm_req_msg_st* msg) {
  uint32_t w[kWords];
  unpackWords(in, w);
  std::memcpy(msg, w, sizeof(w));
}

void stm_pack_rsp(const tag_stm_rsp_msg_st* msg, tag_stm_sysv_msg_st* out) {
  uint32_t w[kWords];
  std::memcpy(w, msg, sizeof(w));
  packWords(w, out);
}

void stm_unpack_rsp(const tag_stm_sysv_msg_st* in, tag_stm_rsp_msg_st* msg) {
  uint32_t w[kWords];
  unpackWords(in, w);
  std::memcpy(msg, w, sizeof(w));
}

void stm_wire_bytes(const tag_stm_sysv_msg_st* in, unsigned char out[STM_MSG_SIZE]) {
  putLe(out, static_cast<uint32_t>(in->mtype));
  std::memcpy(out + 4, in->mtext, STM_MSG_TEXT_SIZE);
}

uint32_t stm_text_word(const tag_stm_sysv_msg_st* in, size_t off) {
  // The last offset that passes is 44; 45 would read past the text and gives 0, which looks the
  // same as a stored zero.
  if (off + 4 > STM_MSG_TEXT_SIZE) return 0;
  return getLe(in->mtext + off);
}

void stm_set_text_word(tag_stm_sysv_msg_st* out, size_t off, uint32_t value) {
  if (off + 4 > STM_MSG_TEXT_SIZE) return;
  putLe(out->mtext + off, value);
}

const tag_stm_queue_desc_st* stm_queue_desc(stm_queue_id id) {
  if (id < STM_QUEUE_POWERSTATED || id > STM_QUEUE_JOBHOST) return nullptr;
  return &kQueues[id];
}

const tag_stm_queue_desc_st* stm_queue_desc_by_name(const char* name) {
  if (name == nullptr) return nullptr;
  for (const auto& q : kQueues) {
    if (std::strcmp(q.name, name) == 0) return &q;
  }
  return nullptr;
}

int stm_queue_path(const tag_stm_queue_desc_st* q, char* out, size_t size) {
  if (q == nullptr) return -EINVAL;
  return scn_root_path(q->ftok_path, out, size);
}

int stm_queue_key(const tag_stm_queue_desc_st* q, key_t* key) {
  char path[SCN_PATH_MAX_LEN + 1];
  int rc = stm_queue_path(q, path, sizeof(path));
  if (rc != 0) return rc;
  // Cleared so that an older errno is not taken for the reason ftok() failed; on failure *key
  // stays unwritten.
  errno = 0;
  key_t k = ftok(path, q->ftok_id);
  if (k == static_cast<key_t>(-1)) return errno != 0 ? -errno : -EINVAL;
  *key = k;
  return 0;
}
