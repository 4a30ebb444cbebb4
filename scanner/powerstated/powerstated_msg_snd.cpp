// Sending to linkhost and jobhost.
#include <sys/msg.h>

#include <cerrno>

#include "powerstated.h"

int powerstated_msgsnd_core(int msqid, tag_stm_sysv_msg_st* msgp, size_t size) {
  powerstated_debug_printf(5, "powerstated_msgsnd_core:msqid=%d,msgp=%p,size=%lx.\n", msqid,
                           static_cast<void*>(msgp), static_cast<unsigned long>(size));
  int rc;
  do {
    rc = msgsnd(msqid, msgp, size, 0);
  } while (rc < 0 && errno == EINTR);
  return rc;
}

int powerstated_msg_snd_jobhost(tag_stm_sysv_msg_st* msgp, size_t size) {
  return powerstated_msgsnd_core(powerstated_get_msqid_jobhost(), msgp, size);
}

int powerstated_msg_snd_linkhost(tag_stm_sysv_msg_st* msgp, size_t size) {
  return powerstated_msgsnd_core(powerstated_get_msqid_linkhost(), msgp, size);
}
