// stmq: a peer for the state-manager queues, for tests and for poking a
// running powerstated by hand. Queues are named "powerstated", "linkhost" or
// "jobhost" and keyed from their ftok paths below the root prefix (KR_ROOT).
//
//   stmq send <queue> <type> [word ...]      48-byte text of 32-bit LE words (decimal or 0x...), rest 0
//   stmq sendhex <queue> <type> [hexbytes]   a text of 0..48 raw bytes ("0100ab...")
//   stmq recv <queue> [type] [wait-ms]       one message, printed as "type=<t> size=<n> text=<hex>"
//   stmq remove <queue> ...                  removes the queues
//
// Exit status: 0 done, 1 nothing received in time, 2 bad usage, 3 system failure.
#include <sys/ipc.h>
#include <sys/msg.h>
#include <time.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "stm_msg.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: stmq send <queue> <type> [word ...]\n"
               "       stmq sendhex <queue> <type> [hexbytes]\n"
               "       stmq recv <queue> [type] [wait-ms]\n"
               "       stmq remove <queue> ...\n"
               "queues: powerstated, linkhost, jobhost\n");
  return 2;
}

bool parseNumber(const char* s, unsigned long long max, unsigned long long* out) {
  if (s == nullptr || *s == '\0' || *s == '-') return false;
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(s, &end, 0);
  if (errno != 0 || *end != '\0' || v > max) return false;
  *out = v;
  return true;
}

// The queue's identifier, created when absent (as every party of the protocol does).
int openQueue(const char* name, bool create) {
  const tag_stm_queue_desc_st* q = stm_queue_desc_by_name(name);
  if (q == nullptr) {
    std::fprintf(stderr, "stmq: unknown queue \"%s\"\n", name);
    return -2;
  }
  key_t key;
  int rc = stm_queue_key(q, &key);
  if (rc != 0) {
    std::fprintf(stderr, "stmq: no key for %s: %s\n", name, std::strerror(-rc));
    return -3;
  }
  int id = msgget(key, create ? (IPC_CREAT | STM_QUEUE_MODE) : 0);
  if (id < 0) {
    std::fprintf(stderr, "stmq: msgget for %s: %s\n", name, std::strerror(errno));
    return -3;
  }
  return id;
}

int sendText(int id, long type, const tag_stm_sysv_msg_st& buf, size_t size) {
  tag_stm_sysv_msg_st copy = buf;
  copy.mtype = type;
  if (msgsnd(id, &copy, size, IPC_NOWAIT) != 0) {
    std::fprintf(stderr, "stmq: msgsnd: %s\n", std::strerror(errno));
    return 3;
  }
  return 0;
}

int cmdSend(int argc, char** argv, bool hex) {
  if (argc < 4) return usage();
  unsigned long long type;
  if (!parseNumber(argv[3], 0x7fffffffULL, &type) || type == 0) return usage();
  tag_stm_sysv_msg_st buf{};
  size_t size = STM_MSG_TEXT_SIZE;
  if (hex) {
    const char* h = argc > 4 ? argv[4] : "";
    size_t len = std::strlen(h);
    if (len % 2 != 0 || len / 2 > STM_MSG_TEXT_SIZE) return usage();
    for (size_t i = 0; i < len / 2; ++i) {
      char pair[3] = {h[2 * i], h[2 * i + 1], '\0'};
      char* end = nullptr;
      unsigned long b = std::strtoul(pair, &end, 16);
      if (*end != '\0' || !std::isxdigit(static_cast<unsigned char>(pair[0]))) return usage();
      buf.mtext[i] = static_cast<unsigned char>(b);
    }
    size = len / 2;
  } else {
    if (argc - 4 > static_cast<int>(STM_MSG_TEXT_SIZE / 4)) return usage();
    for (int i = 4; i < argc; ++i) {
      unsigned long long w;
      if (!parseNumber(argv[i], 0xffffffffULL, &w)) return usage();
      stm_set_text_word(&buf, static_cast<size_t>(i - 4) * 4, static_cast<uint32_t>(w));
    }
  }
  int id = openQueue(argv[2], true);
  if (id < 0) return -id;
  return sendText(id, static_cast<long>(type), buf, size);
}

int cmdRecv(int argc, char** argv) {
  if (argc < 3) return usage();
  unsigned long long type = 0;
  unsigned long long waitMs = 0;
  if (argc > 3 && !parseNumber(argv[3], 0x7fffffffULL, &type)) return usage();
  if (argc > 4 && !parseNumber(argv[4], 3600000ULL, &waitMs)) return usage();
  int id = openQueue(argv[2], true);
  if (id < 0) return -id;
  struct timespec start {};
  clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    tag_stm_sysv_msg_st buf{};
    ssize_t n = msgrcv(id, &buf, STM_MSG_TEXT_SIZE, static_cast<long>(type), IPC_NOWAIT | MSG_NOERROR);
    if (n >= 0) {
      std::string hex;
      char b[3];
      for (ssize_t i = 0; i < n; ++i) {
        std::snprintf(b, sizeof(b), "%02x", buf.mtext[i]);
        hex += b;
      }
      std::printf("type=%ld size=%zd text=%s\n", buf.mtype, n, hex.c_str());
      return 0;
    }
    if (errno != ENOMSG && errno != EINTR) {
      std::fprintf(stderr, "stmq: msgrcv: %s\n", std::strerror(errno));
      return 3;
    }
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long elapsed = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000LL;
    if (elapsed >= static_cast<long long>(waitMs)) return 1;
    struct timespec pause {0, 2 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }
}

int cmdRemove(int argc, char** argv) {
  if (argc < 3) return usage();
  int result = 0;
  for (int i = 2; i < argc; ++i) {
    int id = openQueue(argv[i], false);
    if (id == -2) return 2;
    if (id < 0) continue;  // nothing to remove
    if (msgctl(id, IPC_RMID, nullptr) != 0) {
      std::fprintf(stderr, "stmq: removing %s: %s\n", argv[i], std::strerror(errno));
      result = 3;
    }
  }
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  std::string cmd = argv[1];
  if (cmd == "send") return cmdSend(argc, argv, false);
  if (cmd == "sendhex") return cmdSend(argc, argv, true);
  if (cmd == "recv") return cmdRecv(argc, argv);
  if (cmd == "remove") return cmdRemove(argc, argv);
  return usage();
}
