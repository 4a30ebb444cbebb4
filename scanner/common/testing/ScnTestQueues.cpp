/*
 * Sets up three System V message queues for a test, passes packed messages through them and
 * removes them again. Construction sweeps the registry first; then createQueue() provides the key
 * file, derives a key from it, claims the queue and lists it, leaving the identifier in ids_ for
 * the later calls. The typed send and receive methods only convert between structs and the raw
 * buffer. A System V queue outlives its process, so what a killed run leaves behind can be found
 * only through the registry or a key collision.
 */
#include "ScnTestQueues.h"

#include "KrTestSandbox.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace scn::test {

namespace {

// Signal 0 only probes: EPERM means that the process exists but belongs to someone else. The test
// for pid > 0 matters because kill() takes 0 and negative values as process groups, and a queue
// never used reports pid 0.
bool alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// A queue nobody uses any more: left over by a crashed run.
bool stale(int msqid) {
  struct msqid_ds ds {};
  // A queue whose state cannot be read counts as in use and is left alone.
  if (msgctl(msqid, IPC_STAT, &ds) != 0) return false;
  if (alive(ds.msg_lspid) || alive(ds.msg_lrpid)) return false;
  // A queue that was just made has no sender or receiver yet, so both pids are 0 and count as
  // dead. Only its age then protects it: at 10 seconds it stays, at 61 it is stale.
  return time(nullptr) - ds.msg_ctime > 60;
}

// Replaces the file at `path` by a new one, so that it gets a new inode.
bool renewFile(const fs::path& path) {
  // The new file is made while the old one still exists, so the two cannot share an inode;
  // removing the old one first could hand its inode number straight back and leave the ftok key
  // unchanged.
  fs::path fresh = path;
  fresh += ".new";
  { std::ofstream(fresh) << "ftok\n"; }
  std::error_code ec;
  fs::rename(fresh, path, ec);
  return !ec;
}

// The registry folder, made if absent; false unless it is a real folder of ours.
bool registryReady(const fs::path& dir) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  struct stat st {};
  // lstat() does not follow a link, so a link to a folder is refused here.
  return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
}

// Failures are ignored: the queue stays usable and the destructor still removes it, but a later
// sweep will not know of it.
void registerQueue(int id, key_t key) {
  fs::path dir = ScnTestQueues::registry();
  if (!registryReady(dir)) return;
  fs::path file = dir / std::to_string(id);
  int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  std::string line = std::to_string(getpid()) + " " + std::to_string(static_cast<long>(key)) + "\n";
  ssize_t w = write(fd, line.data(), line.size());
  (void)w;
  close(fd);
}

// Removes the listed queues whose makers have died.
void sweepLeftovers() {
  fs::path dir = ScnTestQueues::registry();
  if (!registryReady(dir)) return;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string name = entry.path().filename().string();
    char* end = nullptr;
    long id = std::strtol(name.c_str(), &end, 10);
    if (end == nullptr || *end != '\0' || id < 0) continue;
    long pid = 0;
    long key = 0;
    // An entry that does not hold two numbers is kept, as is that of a living maker.
    if (!(std::ifstream(entry.path()) >> pid >> key) || alive(static_cast<pid_t>(pid))) continue;
    struct msqid_ds ds {};
    // The key must still match: the identifier may have gone to a new queue.
    if (msgctl(static_cast<int>(id), IPC_STAT, &ds) == 0 && static_cast<long>(ds.msg_perm.__key) == key)
      msgctl(static_cast<int>(id), IPC_RMID, nullptr);
    // The entry goes even if no queue was removed: when file 17 says key 99 but queue 17 now has
    // key 5, that queue stays and only the file is deleted.
    fs::remove(entry.path(), ec);
  }
}

}  // namespace

// Kept in the build folder: tests touch no /tmp folder outside their sandbox,
// and every run from this build folder sweeps the queues of earlier ones.
fs::path ScnTestQueues::registry() { return kr::test::binaryDir() / "scanner-test-queues"; }

ScnTestQueues::ScnTestQueues() {
  sweepLeftovers();
  // The chain stops at the first failure, so error_ describes that queue; identifiers not reached
  // stay -1 and the destructor skips them.
  ok_ = createQueue(STM_QUEUE_POWERSTATED) && createQueue(STM_QUEUE_LINKHOST) && createQueue(STM_QUEUE_JOBHOST);
}

ScnTestQueues::~ScnTestQueues() {
  for (int& id : ids_) {
    if (id >= 0) {
      msgctl(id, IPC_RMID, nullptr);
      std::error_code ec;
      fs::remove(registry() / std::to_string(id), ec);
    }
    id = -1;
  }
}

bool ScnTestQueues::createQueue(stm_queue_id q) {
  const tag_stm_queue_desc_st* desc = stm_queue_desc(q);
  char path[256];
  if (stm_queue_path(desc, path, sizeof(path)) != 0) {
    error_ = std::string("ftok path too long for ") + desc->name;
    return false;
  }
  std::error_code ec;
  fs::create_directories(fs::path(path).parent_path(), ec);
  // An existing key file is kept at first; it is replaced only when its key turns out to be taken.
  if (!fs::exists(path) && !renewFile(path)) {
    error_ = std::string("cannot create ") + path;
    return false;
  }
  // Each round claims the key, removes a stale holder and tries the same key again, or renews the
  // file to get another key.
  for (int attempt = 0; attempt < 64; ++attempt) {
    key_t key = -1;
    if (stm_queue_key(desc, &key) != 0) {
      error_ = std::string("ftok failed for ") + path;
      return false;
    }
    // IPC_EXCL makes a taken key fail with EEXIST instead of opening the other test's queue.
    int id = msgget(key, IPC_CREAT | IPC_EXCL | STM_QUEUE_MODE);
    if (id >= 0) {
      ids_[q] = id;
      registerQueue(id, key);
      return true;
    }
    // Other errors, such as a system limit on queues, would not go away with a new key.
    if (errno != EEXIST) break;
    int other = msgget(key, 0);
    if (other >= 0 && stale(other)) {
      msgctl(other, IPC_RMID, nullptr);
      continue;
    }
    if (!renewFile(path)) break;
  }
  error_ = std::string("no free queue key for ") + desc->name + ": " + std::strerror(errno);
  return false;
}

bool ScnTestQueues::send(stm_queue_id q, const tag_stm_sysv_msg_st& buf, size_t size) {
  tag_stm_sysv_msg_st copy = buf;
  // A full queue gives false at once instead of hanging the test.
  return msgsnd(ids_[q], &copy, size, IPC_NOWAIT) == 0;
}

bool ScnTestQueues::sendReq(stm_queue_id q, const tag_stm_req_msg_st& msg) {
  tag_stm_sysv_msg_st buf;
  stm_pack_req(&msg, &buf);
  return send(q, buf);
}

bool ScnTestQueues::sendRsp(stm_queue_id q, const tag_stm_rsp_msg_st& msg) {
  tag_stm_sysv_msg_st buf;
  stm_pack_rsp(&msg, &buf);
  return send(q, buf);
}

std::optional<ScnMsg> ScnTestQueues::receive(stm_queue_id q, std::chrono::milliseconds timeout, long type) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    ScnMsg m;
    ssize_t n = msgrcv(ids_[q], &m.buf, STM_MSG_TEXT_SIZE, type, IPC_NOWAIT);
    if (n >= 0) {
      m.size = n;
      return m;
    }
    if (errno != ENOMSG && errno != EINTR) return std::nullopt;
    // The deadline is checked after an attempt, so a timeout of 0 still takes a message that is
    // already waiting.
    if (std::chrono::steady_clock::now() >= end) return std::nullopt;
    struct timespec ts {0, 2 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
}

std::optional<tag_stm_rsp_msg_st> ScnTestQueues::receiveRsp(stm_queue_id q, std::chrono::milliseconds timeout) {
  auto m = receive(q, timeout);
  if (!m) return std::nullopt;
  tag_stm_rsp_msg_st rsp;
  stm_unpack_rsp(&m->buf, &rsp);
  return rsp;
}

std::optional<tag_stm_req_msg_st> ScnTestQueues::receiveReq(stm_queue_id q, std::chrono::milliseconds timeout) {
  auto m = receive(q, timeout);
  if (!m) return std::nullopt;
  tag_stm_req_msg_st req;
  stm_unpack_req(&m->buf, &req);
  return req;
}

// Returns -1 when the queue cannot be read, which keeps a removed queue apart from an empty one.
long ScnTestQueues::pending(stm_queue_id q) const {
  struct msqid_ds ds {};
  if (msgctl(ids_[q], IPC_STAT, &ds) != 0) return -1;
  return static_cast<long>(ds.msg_qnum);
}

tag_stm_req_msg_st scnReq(uint32_t type, uint32_t no, uint32_t code, uint32_t subcode, uint32_t p1, uint32_t p2) {
  tag_stm_req_msg_st m{};
  m.msg_type = type;
  m.msg_no = no;
  m.msg_code = code;
  m.msg_subcode = subcode;
  m.parameter1 = p1;
  m.parameter2 = p2;
  return m;
}

// Unlike scnReq() it takes no type: msg_type is fixed.
tag_stm_rsp_msg_st scnRsp(uint32_t no, uint32_t code, uint32_t subcode, uint32_t sts, uint32_t err, uint32_t errsub) {
  tag_stm_rsp_msg_st m{};
  m.msg_type = STM_MSG_TYPE_REQ;
  m.msg_no = no;
  m.msg_code = code;
  m.msg_subcode = subcode;
  m.msg_sts = sts;
  m.msg_err = err;
  m.msg_errsub = errsub;
  return m;
}

}  // namespace scn::test
