// Public SDK: start-up registry, System V shared memory and the file-backed
// device-information store.
#include "app_cls_sdk_public.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app_cmn_lowbase.h"
#include "scn_layer.h"
#include "scn_root.h"

namespace {

constexpr const char* kLayer = "pubkit";

// These numbers reach callers as No through get_sdk_error, and 3 is the one callers test to retry,
// so existing values must keep their meaning.
enum : long {
  kErrParam = 1,
  kErrShmId = 2,
  kErrBusy = 3,
  kErrShm = 4,
  kErrDamaged = 5,
  kErrIo = 6,
};

// Carries one error triple from a helper to the public method, which copies it into the object.
// The line member comes from __LINE__ where the failure is set, so its value shifts when code
// above it is added or removed; a scripted failure supplies its own.
struct Failure {
  long no, detail, line;
};

// Assembles the value byte by byte, so the result does not depend on the host's byte order or on
// the alignment of p. Each byte is widened before the shift because a promoted int could overflow
// in the << 24 step. The bytes F0 0F 00 00 give 0x0FF0, which is 4080.
uint32_t getLe32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void putLe32(unsigned char* p, uint32_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Reads header and block. A missing or empty file is a store never written:
// its whole block, all zero (so a reader sees "nothing stored", not an
// unusable length). 0 or -errno; -EBADMSG for a file shorter than its header.
int readStore(uint32_t* offset, uint32_t* length, unsigned char* block /* PUBKIT_BLOCK_SIZE */) {
  // Clearing the block first defines every byte the file does not supply: a file holding the
  // header and 100 block bytes leaves the remaining 3980 bytes zero.
  std::memset(block, 0, PUBKIT_BLOCK_SIZE);
  *offset = 0;
  *length = 0;
  char path[SCN_PATH_MAX_LEN + 1];
  int rc = scn_root_path(PUBKIT_STORE_FILE, path, sizeof(path));
  if (rc != 0) return rc;
  // O_NONBLOCK keeps the open from waiting for a writer if a FIFO stands at this path; the file
  // type is checked on the open descriptor afterwards, so the check applies to the very file that
  // is read.
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno != ENOENT) return -errno;
    *length = PUBKIT_BLOCK_SIZE;
    return 0;
  }
  struct stat st {};
  int statErr = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EINVAL;
  if (statErr != 0) {
    close(fd);
    return -statErr;
  }
  unsigned char buf[PUBKIT_HEADER_SIZE + PUBKIT_BLOCK_SIZE];
  size_t got = 0;
  // read may return fewer bytes than asked, so the loop continues until the buffer is full or the
  // file ends. Bytes beyond header and block (8 + 4080 = 4088) are not read.
  while (got < sizeof(buf)) {
    ssize_t r = read(fd, buf + got, sizeof(buf) - got);
    if (r < 0 && errno == EINTR) continue;
    if (r < 0) {
      // errno is saved before close, which could overwrite it.
      int err = errno;
      close(fd);
      return -err;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
  }
  close(fd);
  if (got == 0) {  // an empty file: never written
    *length = PUBKIT_BLOCK_SIZE;
    return 0;
  }
  // Here 1 to 7 bytes were read, too few for the two header words. The distinct code lets
  // sdk_devc_info_get_app report damage while sdk_devc_info_save goes on and replaces the file.
  if (got < PUBKIT_HEADER_SIZE) return -EBADMSG;
  *offset = getLe32(buf);
  *length = getLe32(buf + 4);
  std::memcpy(block, buf + PUBKIT_HEADER_SIZE, got - PUBKIT_HEADER_SIZE);
  return 0;
}

// Builds header and block in one buffer so that a single atomic write replaces both together. A
// blockSize below the maximum gives a shorter file, which readStore fills up with zeros. The
// offset and length are stored as given, without a check against the block.
int writeStore(uint32_t offset, uint32_t length, const void* block, size_t blockSize) {
  if (blockSize > PUBKIT_BLOCK_SIZE || (block == nullptr && blockSize > 0)) return -EINVAL;
  unsigned char buf[PUBKIT_HEADER_SIZE + PUBKIT_BLOCK_SIZE];
  putLe32(buf, offset);
  putLe32(buf + 4, length);
  if (blockSize > 0) std::memcpy(buf + PUBKIT_HEADER_SIZE, block, blockSize);
  return app_cmn_write_file_atomic(PUBKIT_STORE_FILE, buf, PUBKIT_HEADER_SIZE + blockSize, 0600);
}

// Attaches segment `id` and checks that it holds at least `need` bytes.
void* attachChecked(int id, size_t need, Failure* f) {
  struct shmid_ds ds {};
  if (shmctl(id, IPC_STAT, &ds) != 0) {
    *f = {kErrShmId, -errno, __LINE__};
    return nullptr;
  }
  // The size is compared before attaching because the callers then copy `need` bytes without a
  // further check. On success the caller owns the attachment and must end it with shmdt.
  if (ds.shm_segsz < need) {
    *f = {kErrShmId, 0, __LINE__};
    return nullptr;
  }
  void* p = shmat(id, nullptr, 0);
  if (p == reinterpret_cast<void*>(-1)) {
    *f = {kErrShm, -errno, __LINE__};
    return nullptr;
  }
  return p;
}

// The start time of this process in clock ticks after boot (field 22 of
// /proc/self/stat), 0 when unknown.
unsigned long long startTicks() {
  FILE* f = std::fopen("/proc/self/stat", "re");
  if (f == nullptr) return 0;
  char buf[1024];
  size_t n = std::fread(buf, 1, sizeof(buf) - 1, f);
  std::fclose(f);
  buf[n] = '\0';
  // Searching for the last ')' also copes with a command name that contains parentheses. That
  // bracket ends field 2, and each blank after it starts the next field, so the twentieth blank
  // stands just before field 22.
  const char* p = std::strrchr(buf, ')');  // the command name may hold blanks
  if (p == nullptr) return 0;
  unsigned long long v = 0;
  int field = 2;
  for (const char* q = p + 1; *q != '\0'; ++q) {
    if (*q == ' ') {
      ++field;
      if (field == 22) {
        std::sscanf(q + 1, "%llu", &v);
        break;
      }
    }
  }
  return v;
}

// Writes the entry of process id `id` under the registry lock. The folder has to exist before the
// lock file can be created in it. The entry is passed on as a fixed path because
// app_cmn_write_file_atomic resolves it below the root prefix itself.
bool registerStart(int id, Failure* f) {
  int rc;
  std::string lockFixed = std::string(PUBKIT_REGISTRY_DIR) + "/.lock";
  std::string entryFixed = std::string(PUBKIT_REGISTRY_DIR) + "/proc_" + std::to_string(id) + ".entry";
  char lockPath[SCN_PATH_MAX_LEN + 1];
  char entryPath[SCN_PATH_MAX_LEN + 1];
  if ((rc = scn_root_path(lockFixed.c_str(), lockPath, sizeof(lockPath))) != 0 ||
      (rc = scn_root_path(entryFixed.c_str(), entryPath, sizeof(entryPath))) != 0) {
    *f = {kErrIo, rc, __LINE__};
    return false;
  }
  if ((rc = app_cmn_make_dirs(PUBKIT_REGISTRY_DIR)) != 0) {
    *f = {kErrIo, rc, __LINE__};
    return false;
  }
  int lk = open(lockPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lk < 0) {
    *f = {kErrIo, -errno, __LINE__};
    return false;
  }
  int lr;
  do {
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK, which becomes kErrBusy with Detail
    // 0; waiting and retrying is left to the caller. The lock belongs to the open file, so it
    // lasts until lk is closed after the entry is written.
    lr = flock(lk, LOCK_EX | LOCK_NB);
  } while (lr != 0 && errno == EINTR);
  if (lr != 0) {
    int err = errno;
    close(lk);
    *f = err == EWOULDBLOCK ? Failure{kErrBusy, 0, __LINE__} : Failure{kErrIo, -err, __LINE__};
    return false;
  }
  std::string text = "pid=" + std::to_string(getpid()) + "\nstart=" + std::to_string(startTicks()) + "\n";
  rc = app_cmn_write_file_atomic(entryFixed.c_str(), text.data(), text.size(), 0644);
  close(lk);  // releases the lock
  if (rc != 0) {
    *f = {kErrIo, rc, __LINE__};
    return false;
  }
  return true;
}

// A scripted failure of `function` (recording backend only).
bool scriptedFailure(const char* function, Failure* f) {
  if (!scn_layer_recording()) return false;
  long result = 1;
  long v[3] = {0, 0, 0};
  int n = 0;
  if (!scn_layer_answer_values(kLayer, function, &result, v, 3, &n) || result != 0) return false;
  *f = {v[0], v[1], v[2]};
  return true;
}

}  // namespace

app_cls_sdk_public::app_cls_sdk_public(PRCS_ID id) : id_(id) {}

// Releases no shared memory: a segment from sdk_shm_alloc outlives the object and stays attached
// until it is detached or the process ends.
app_cls_sdk_public::~app_cls_sdk_public() { no_ = detail_ = line_ = 0; }

void app_cls_sdk_public::get_sdk_error(long* No, long* Detail, long* line) const {
  if (No != nullptr) *No = no_;
  if (Detail != nullptr) *Detail = detail_;
  if (line != nullptr) *line = line_;
}

// Copies a Failure into the object's error triple. The methods use it on failure alone, so a later
// success leaves the earlier triple in place; the return value, not get_sdk_error, tells whether a
// call worked.
#define PUBKIT_FAIL(f)  \
  do {                  \
    no_ = (f).no;       \
    detail_ = (f).detail; \
    line_ = (f).line;   \
  } while (0)

bool app_cls_sdk_public::sdk_proc_entry_end() {
  Failure f{};
  bool ok;
  if (scn_layer_recording()) {
    ok = !scriptedFailure("sdk_proc_entry_end", &f);
  } else {
    ok = registerStart(static_cast<int>(id_), &f);
  }
  if (!ok) PUBKIT_FAIL(f);
  if (ok) {
    scn_layer_log(kLayer, "sdk_proc_entry_end id=%d -> 1", static_cast<int>(id_));
  } else {
    scn_layer_log(kLayer, "sdk_proc_entry_end id=%d -> 0 No=%ld Detail=%ld line=%ld", static_cast<int>(id_), f.no,
                  f.detail, f.line);
  }
  return ok;
}

bool app_cls_sdk_public::sdk_shm_alloc(int size, int* id, void** addr) {
  Failure f{};
  bool ok = false;
  int shmId = -1;
  if (!scriptedFailure("sdk_shm_alloc", &f)) {
    if (size <= 0 || id == nullptr || addr == nullptr) {
      f = {kErrParam, 0, __LINE__};
    } else if ((shmId = shmget(IPC_PRIVATE, static_cast<size_t>(size), IPC_CREAT | 0600)) < 0) {
      f = {kErrShm, -errno, __LINE__};
    } else {
      void* p = shmat(shmId, nullptr, 0);
      if (p == reinterpret_cast<void*>(-1)) {
        // errno is stored before shmctl can change it. The segment must then be removed here,
        // since the caller never receives its id and System V segments otherwise outlive the
        // process.
        f = {kErrShm, -errno, __LINE__};
        shmctl(shmId, IPC_RMID, nullptr);
        shmId = -1;
      } else {
        // Marked for removal at once (Linux still attaches it by its id):
        // the segment goes with its last detach, also when the process ends
        // without sdk_shm_free or a scripted failure skipped the release.
        shmctl(shmId, IPC_RMID, nullptr);
        *id = shmId;
        *addr = p;
        ok = true;
      }
    }
  }
  if (!ok) PUBKIT_FAIL(f);
  if (ok) {
    scn_layer_log(kLayer, "sdk_shm_alloc size=%d -> 1 id=%d", size, shmId);
  } else {
    scn_layer_log(kLayer, "sdk_shm_alloc size=%d -> 0 No=%ld Detail=%ld line=%ld", size, f.no, f.detail, f.line);
  }
  return ok;
}

bool app_cls_sdk_public::sdk_shm_free(int id, void* addr) {
  Failure f{};
  bool ok = false;
  if (!scriptedFailure("sdk_shm_free", &f)) {
    if (addr == nullptr) {
      f = {kErrParam, 0, __LINE__};
    } else {
      // Mark for removal first: the segment goes with its last detach.
      bool removed = shmctl(id, IPC_RMID, nullptr) == 0;
      // Saved now because the shmdt that follows may change errno. The detach is tried even when
      // the removal failed, and if both fail the removal error is the one reported.
      int rmErr = errno;
      bool detached = shmdt(addr) == 0;
      if (!removed) {
        f = {kErrShmId, -rmErr, __LINE__};
      } else if (!detached) {
        f = {kErrShm, -errno, __LINE__};
      } else {
        ok = true;
      }
    }
  }
  if (!ok) PUBKIT_FAIL(f);
  if (ok) {
    scn_layer_log(kLayer, "sdk_shm_free id=%d -> 1", id);
  } else {
    scn_layer_log(kLayer, "sdk_shm_free id=%d -> 0 No=%ld Detail=%ld line=%ld", id, f.no, f.detail, f.line);
  }
  return ok;
}

bool app_cls_sdk_public::sdk_devc_info_get_app(app_sdk_devc_info_get_app_in_param_st in,
                                               app_sdk_devc_info_get_app_out_param_st* out) {
  Failure f{};
  bool ok = false;
  uint32_t offset = 0, length = 0;
  if (!scriptedFailure("sdk_devc_info_get_app", &f)) {
    static_assert(PUBKIT_BLOCK_SIZE <= 4096);
    unsigned char block[PUBKIT_BLOCK_SIZE];
    // The offset is tested first so that the subtraction cannot wrap below zero, and offset + size
    // is avoided because that sum could wrap. Offset 4000 with size 80 is accepted; size 81 is
    // refused.
    if (out == nullptr || in.size == 0 || in.offset > PUBKIT_BLOCK_SIZE || in.size > PUBKIT_BLOCK_SIZE - in.offset) {
      f = {kErrParam, 0, __LINE__};
    } else if (int rc = readStore(&offset, &length, block); rc != 0) {
      f = rc == -EBADMSG ? Failure{kErrDamaged, 0, __LINE__} : Failure{kErrIo, rc, __LINE__};
    } else if (void* p = attachChecked(in.shm_id, in.size, &f); p != nullptr) {
      std::memcpy(p, block + in.offset, in.size);
      shmdt(p);
      std::memset(out, 0, sizeof(*out));
      out->data_offset = offset;
      out->data_length = length;
      ok = true;
    }
  }
  if (!ok) PUBKIT_FAIL(f);
  if (ok) {
    scn_layer_log(kLayer, "sdk_devc_info_get_app shm_id=%d offset=%u size=%u -> 1 data_offset=%u data_length=%u",
                  in.shm_id, in.offset, in.size, offset, length);
  } else {
    scn_layer_log(kLayer, "sdk_devc_info_get_app shm_id=%d offset=%u size=%u -> 0 No=%ld Detail=%ld line=%ld",
                  in.shm_id, in.offset, in.size, f.no, f.detail, f.line);
  }
  return ok;
}

// A read-modify-write of the store: the old block is loaded, `in.size` bytes are laid over it, and
// the whole block is written back. Bytes outside the saved range therefore survive, unless the
// store was damaged, in which case they become zero.
bool app_cls_sdk_public::sdk_devc_info_save(app_sdk_devc_info_save_in_param_st in,
                                            app_sdk_devc_info_save_out_param_st* out) {
  Failure f{};
  bool ok = false;
  uint32_t length = 0;
  if (!scriptedFailure("sdk_devc_info_save", &f)) {
    unsigned char block[PUBKIT_BLOCK_SIZE];
    uint32_t oldOffset = 0, oldLength = 0;
    if (out == nullptr || in.size == 0 || in.offset > PUBKIT_BLOCK_SIZE || in.size > PUBKIT_BLOCK_SIZE - in.offset) {
      f = {kErrParam, 0, __LINE__};
    } else if (int rc = readStore(&oldOffset, &oldLength, block); rc != 0 && rc != -EBADMSG) {
      f = {kErrIo, rc, __LINE__};  // a damaged store is overwritten whole below
    } else if (void* p = attachChecked(in.shm_id, in.size, &f); p != nullptr) {
      if (rc == -EBADMSG) std::memset(block, 0, sizeof(block));
      std::memcpy(block + in.offset, p, in.size);
      shmdt(p);
      // Measured from the block's start, not from in.offset. Saving "abc" at offset 10 of an
      // all-zero block gives length 0, because byte 0 is still NUL; a block without any NUL gives
      // 4080.
      length = static_cast<uint32_t>(strnlen(reinterpret_cast<const char*>(block), PUBKIT_BLOCK_SIZE));
      if (int wr = writeStore(0, length, block, PUBKIT_BLOCK_SIZE); wr != 0) {
        f = {kErrIo, wr, __LINE__};
      } else {
        std::memset(out, 0, sizeof(*out));
        ok = true;
      }
    }
  }
  if (!ok) PUBKIT_FAIL(f);
  if (ok) {
    scn_layer_log(kLayer, "sdk_devc_info_save shm_id=%d offset=%u size=%u -> 1 data_length=%u", in.shm_id, in.offset,
                  in.size, length);
  } else {
    scn_layer_log(kLayer, "sdk_devc_info_save shm_id=%d offset=%u size=%u -> 0 No=%ld Detail=%ld line=%ld", in.shm_id,
                  in.offset, in.size, f.no, f.detail, f.line);
  }
  return ok;
}

int pubkit_store_write(uint32_t data_offset, uint32_t data_length, const void* block, size_t block_size) {
  return writeStore(data_offset, data_length, block, block_size);
}

// Copies at most PUBKIT_BLOCK_SIZE bytes, so the rest of a larger caller buffer is left unchanged.
// If the store cannot be read, `block` is untouched but both header values have been set to 0.
int pubkit_store_read(uint32_t* data_offset, uint32_t* data_length, void* block, size_t block_size) {
  if (data_offset == nullptr || data_length == nullptr || (block == nullptr && block_size > 0)) return -EINVAL;
  unsigned char buf[PUBKIT_BLOCK_SIZE];
  int rc = readStore(data_offset, data_length, buf);
  if (rc != 0) return rc;
  std::memcpy(block, buf, block_size < PUBKIT_BLOCK_SIZE ? block_size : PUBKIT_BLOCK_SIZE);
  return 0;
}
