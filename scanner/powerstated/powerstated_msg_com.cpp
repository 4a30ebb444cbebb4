// The three queues and the numbers of forwarded requests.
#include <sys/ipc.h>
#include <sys/msg.h>

#include <cerrno>

#include "powerstated.h"

int powerstated_msqid_powerstated_gi = -1;
int powerstated_msqid_linkhost_gi = -1;
int powerstated_msqid_jobhost_gi = -1;
uint32_t g_powerstated_msgno_u32 = 0;

namespace {

key_t keyOf(stm_queue_id id) {
  key_t key = -1;
  int rc = stm_queue_key(stm_queue_desc(id), &key);
  if (rc != 0) {
    errno = -rc;
    return static_cast<key_t>(-1);
  }
  return key;
}

// One queue: key from ftok, then msgget. 0 or minus errno.
int openQueue(key_t (*getKey)(), const char* name, int* msqid) {
  key_t key = getKey();
  if (key == static_cast<key_t>(-1)) {
    int e = errno;
    powerstated_debug_printf(0, "powerstated_init_msqid_%s:key_creation_failed.errno = %d\n", name, e);
    return -e;
  }
  int id = msgget(key, IPC_CREAT | STM_QUEUE_MODE);
  if (id < 0) {
    int e = errno;
    powerstated_debug_printf(0, "powerstated_init_msqid_%s:msqid_creation_failed.errno = %d\n", name, e);
    return -e;
  }
  *msqid = id;
  return 0;
}

}  // namespace

key_t powerstated_get_powerstated_key() { return keyOf(STM_QUEUE_POWERSTATED); }
key_t powerstated_get_linkhost_key() { return keyOf(STM_QUEUE_LINKHOST); }
key_t powerstated_get_jobhost_key() { return keyOf(STM_QUEUE_JOBHOST); }

int powerstated_get_msqid_powerstated() { return powerstated_msqid_powerstated_gi; }
void powerstated_set_msqid_powerstated(int id) { powerstated_msqid_powerstated_gi = id; }
int powerstated_get_msqid_linkhost() { return powerstated_msqid_linkhost_gi; }
void powerstated_set_msqid_linkhost(int id) { powerstated_msqid_linkhost_gi = id; }
int powerstated_get_msqid_jobhost() { return powerstated_msqid_jobhost_gi; }
void powerstated_set_msqid_jobhost(int id) { powerstated_msqid_jobhost_gi = id; }

int powerstated_init_msqid_powerstated() {
  return openQueue(powerstated_get_powerstated_key, "powerstated", &powerstated_msqid_powerstated_gi);
}

int powerstated_init_msqid_linkhost() {
  return openQueue(powerstated_get_linkhost_key, "linkhost", &powerstated_msqid_linkhost_gi);
}

int powerstated_init_msqid_jobhost() {
  return openQueue(powerstated_get_jobhost_key, "jobhost", &powerstated_msqid_jobhost_gi);
}

int powerstated_msg_init() {
  int rc = powerstated_init_msqid_powerstated();
  if (rc != 0) return rc;
  rc = powerstated_init_msqid_linkhost();
  if (rc != 0) return rc;
  rc = powerstated_init_msqid_jobhost();
  if (rc != 0) return rc;
  powerstated_init_msgno();
  return 0;
}

void powerstated_init_msgno() { g_powerstated_msgno_u32 = 0; }

uint32_t powerstated_gen_msgno() {
  ++g_powerstated_msgno_u32;  // wraps past 0xFFFFFFFF to 0, which is never used
  if (g_powerstated_msgno_u32 == 0) g_powerstated_msgno_u32 = 1;
  powerstated_debug_printf(5, "powerstated_gen_msgno:msgno=%lx.\n", static_cast<unsigned long>(g_powerstated_msgno_u32));
  return g_powerstated_msgno_u32;
}
