// Device backend: requests to the supplicant on its control socket.
//
// The client socket is autobound to an abstract address (no file to clean
// up) and connected to the supplicant's socket, so only its replies arrive.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "app_cls_scl_cmn.h"
#include "scl_internal.h"
#include "scn_root.h"

namespace scl {

namespace {

long nowMs() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1000L + ts.tv_nsec / 1000000L;
}

// Sends one request and reads its reply; 0 with `reply` set, else the
// error number with `detail`.
long exchange(int fd, const char* request, std::string* reply, long* detail) {
  const long deadline = nowMs() + SCL_WPA_REPLY_MS;
  // A supplicant that stopped reading fills its queue, and a plain send
  // would then block for good: the send waits within the reply time too.
  for (;;) {
    ssize_t s = send(fd, request, std::strlen(request), MSG_DONTWAIT);
    if (s >= 0) break;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      *detail = -errno;
      return kErrWpaUnreachable;
    }
    long left = deadline - nowMs();
    if (left <= 0) {
      *detail = 0;
      return kErrWpaTimeout;
    }
    struct pollfd p {fd, POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
      *detail = -errno;
      return kErrWpaUnreachable;
    }
  }
  char buf[4096];
  for (;;) {
    long left = deadline - nowMs();
    if (left <= 0) break;
    struct pollfd p {fd, POLLIN, 0};
    int pr = poll(&p, 1, static_cast<int>(left));
    if (pr < 0 && errno == EINTR) continue;
    if (pr < 0) {
      *detail = -errno;
      return kErrWpaUnreachable;
    }
    if (pr == 0) break;
    ssize_t n = recv(fd, buf, sizeof(buf) - 1, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *detail = -errno;
      return kErrWpaUnreachable;  // e.g. ECONNREFUSED: nobody bound the socket
    }
    if (n > 0 && buf[0] == '<') continue;  // an unsolicited event message
    reply->assign(buf, static_cast<size_t>(n));
    return 0;
  }
  *detail = 0;
  return kErrWpaTimeout;
}

}  // namespace

long wpaRequests(const char* const* requests, size_t count, unsigned long* wpaErr, Error* e) {
  char name[SCL_IF_NAME_MAX + 1];
  if (!configuredIfName(name, e)) return -1;
  std::string fixed = std::string(SCL_WPA_CTRL_DIR) + "/" + name;
  char path[SCN_PATH_MAX_LEN + 1];
  struct sockaddr_un peer {};
  if (int rc = scn_root_path(fixed.c_str(), path, sizeof(path)); rc != 0 || std::strlen(path) >= sizeof(peer.sun_path)) {
    e->set(kErrWpaUnreachable, rc != 0 ? rc : -ENAMETOOLONG, __LINE__);
    *wpaErr = kWpaUnreachable;
    return -1;
  }
  int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    e->set(kErrSystem, -errno, __LINE__);
    *wpaErr = kWpaUnreachable;
    return -1;
  }
  struct sockaddr_un self {};
  self.sun_family = AF_UNIX;
  peer.sun_family = AF_UNIX;
  std::memcpy(peer.sun_path, path, std::strlen(path) + 1);
  if (bind(fd, reinterpret_cast<sockaddr*>(&self), sizeof(sa_family_t)) != 0) {  // autobind
    e->set(kErrSystem, -errno, __LINE__);
    close(fd);
    *wpaErr = kWpaUnreachable;
    return -1;
  }
  if (connect(fd, reinterpret_cast<sockaddr*>(&peer), sizeof(peer)) != 0) {
    e->set(kErrWpaUnreachable, -errno, __LINE__);
    close(fd);
    *wpaErr = kWpaUnreachable;
    return -1;
  }
  long r = 0;
  for (size_t i = 0; i < count; ++i) {
    std::string reply;
    long detail = 0;
    long no = exchange(fd, requests[i], &reply, &detail);
    if (no != 0) {
      e->set(no, detail, __LINE__);
      *wpaErr = no == kErrWpaTimeout ? kWpaTimeout : kWpaUnreachable;
      r = -1;
      break;
    }
    if (reply != "OK\n" && reply != "OK") {
      e->set(kErrWpaRefused, static_cast<long>(i + 1), __LINE__);
      *wpaErr = kWpaRefused;
      r = -1;
      break;
    }
  }
  close(fd);
  return r;
}

}  // namespace scl
