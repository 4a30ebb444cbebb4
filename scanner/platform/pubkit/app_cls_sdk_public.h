// Public SDK of the scanner: process start-up notice, shared memory and the
// device-information store.
//
// One object per use: callers construct it on their stack and destroy it
// before returning. Every operation returns true on success; after false,
// get_sdk_error() gives the error triple (No, Detail, line) of the failure
// (No 3 from sdk_proc_entry_end means busy, try again).
//
// The device-information store keeps the application block in the file
// PUBKIT_STORE_FILE below the root prefix (scn_root.h), in both backends:
// an 8-byte header (offset and length of the text in the block, uint32
// little-endian each) followed by at most PUBKIT_BLOCK_SIZE bytes of block.
// A missing or empty file is a store never written: offset 0, length
// PUBKIT_BLOCK_SIZE, block all zero.
// Shared memory is System V shared memory in both backends. A segment is
// marked for removal as soon as sdk_shm_alloc has attached it, so it goes
// with its last detach even when the process ends without sdk_shm_free.
//
// Error numbers (No) of this implementation; Detail is -errno where a system
// call failed, else 0; line names the place in the library:
//   1  a parameter is invalid (null target, size 0, range past the block)
//   2  the shared-memory identifier is unknown or its block too small
//   3  busy: another process holds the SDK's registry lock; try again
//   4  shared memory could not be created, attached, detached or removed
//   5  the store file is damaged (shorter than its header)
//   6  the store file or the registry could not be read or written
//
// sdk_proc_entry_end registers the start in the file
// "/tmp/scanner/sdk/proc_<PRCS_ID>.entry" below the root prefix (written
// atomically, lines "pid=<n>" and "start=<n>", the process's start time in
// clock ticks after boot from /proc/self/stat), under an exclusive,
// non-blocking lock on "/tmp/scanner/sdk/.lock". The recording backend logs
// the call and registers nothing.
//
// Recording backend (layer "pubkit", scn_layer.h): every call is logged with
// its arguments and result; a scripted line "<function> 0 [No Detail line]"
// makes that call fail with that triple (a line "<function> 1" lets it
// succeed as usual). Functions: sdk_proc_entry_end, sdk_shm_alloc,
// sdk_shm_free, sdk_devc_info_get_app, sdk_devc_info_save. Log lines, e.g.
// "sdk_proc_entry_end id=1 -> 0 No=3 Detail=0 line=17",
// "sdk_shm_alloc size=4080 -> 1 id=<n>", "sdk_devc_info_get_app shm_id=<n>
// offset=0 size=4080 -> 1 data_offset=0 data_length=26".
#pragma once

#include <cstddef>
#include <cstdint>

constexpr const char* PUBKIT_STORE_FILE = "/var/scanner/sdk/devc_info_app.bin";
constexpr uint32_t PUBKIT_BLOCK_SIZE = 4080;
constexpr uint32_t PUBKIT_HEADER_SIZE = 8;
constexpr const char* PUBKIT_REGISTRY_DIR = "/tmp/scanner/sdk";

struct app_sdk_devc_info_get_app_in_param_st {
  int32_t shm_id;   // shared memory that receives the block
  uint32_t offset;  // offset in the store's block
  uint32_t size;    // bytes to read
};

// Words 4 and 5 (the fifth and sixth) give the text's offset in the block
// and its length; the other words are reserved and zero.
struct app_sdk_devc_info_get_app_out_param_st {
  uint32_t reserved1[4];
  uint32_t data_offset;
  uint32_t data_length;
  uint32_t reserved2[2];
};
static_assert(offsetof(app_sdk_devc_info_get_app_out_param_st, data_offset) == 16);
static_assert(offsetof(app_sdk_devc_info_get_app_out_param_st, data_length) == 20);

struct app_sdk_devc_info_save_in_param_st {
  int32_t shm_id;   // shared memory that holds the block
  uint32_t offset;  // offset in the store's block
  uint32_t size;    // bytes to store
};

struct app_sdk_devc_info_save_out_param_st {
  uint32_t reserved[4];
};

class app_cls_sdk_public {
 public:
  enum PRCS_ID : int {};  // the calling program's process identifier for the SDK (netbringup and libctlscan: 1)

  explicit app_cls_sdk_public(PRCS_ID id);
  ~app_cls_sdk_public();
  app_cls_sdk_public(const app_cls_sdk_public&) = delete;
  app_cls_sdk_public& operator=(const app_cls_sdk_public&) = delete;

  // Registers the calling process as started.
  bool sdk_proc_entry_end();
  // Allocates `size` bytes of shared memory, attached at *addr.
  bool sdk_shm_alloc(int size, int* id, void** addr);
  // Detaches and removes a block from sdk_shm_alloc.
  bool sdk_shm_free(int id, void* addr);
  // Copies `in.size` bytes of the store's block from `in.offset` into the
  // shared memory; `out` gives the stored text's offset and length (as
  // stored: a length above the block size is reported as it stands).
  bool sdk_devc_info_get_app(app_sdk_devc_info_get_app_in_param_st in, app_sdk_devc_info_get_app_out_param_st* out);
  // Stores `in.size` bytes of the shared memory as the block from
  // `in.offset`; the stored text's offset becomes 0 and its length the
  // length of the NUL-terminated text at the block's start.
  bool sdk_devc_info_save(app_sdk_devc_info_save_in_param_st in, app_sdk_devc_info_save_out_param_st* out);

  // The error triple of the last failure (0, 0, 0 when none).
  void get_sdk_error(long* No, long* Detail, long* line) const;

 private:
  PRCS_ID id_;
  long no_ = 0, detail_ = 0, line_ = 0;
};

// For tests and the probe tool: writes the store file whole (header and
// block; `block_size` bytes, at most PUBKIT_BLOCK_SIZE) / reads it back.
// 0 on success, -errno on failure.
int pubkit_store_write(uint32_t data_offset, uint32_t data_length, const void* block, size_t block_size);
int pubkit_store_read(uint32_t* data_offset, uint32_t* data_length, void* block, size_t block_size);
