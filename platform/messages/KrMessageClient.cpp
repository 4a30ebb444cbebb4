#include "KrMessageClient.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "KrFolders.h"
#include "KrMessageFrame.h"
#include "KrMessageLocal.h"
#include "KrProcessRegistry.h"

namespace kr::messages {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> g_defaultTimeoutMs{kDefaultTimeoutMs};
std::atomic<int32_t> g_nextReturnId{1};

// This thread's connections, one per receiving pid. Receivers come and go, so
// before each send the cache closes connections whose peer has hung up, and it
// keeps at most kMaxCachedConnections, dropping the one used longest ago.
struct ThreadConnections {
  struct Entry {
    int fd;
    uint64_t lastUse;
  };
  std::map<pid_t, Entry> fds;
  uint64_t clock = 0;

  ~ThreadConnections() { closeAll(); }
  void closeAll() {
    for (auto& [pid, e] : fds) close(e.fd);
    fds.clear();
  }
  void drop(pid_t pid) {
    auto it = fds.find(pid);
    if (it == fds.end()) return;
    close(it->second.fd);
    fds.erase(it);
  }
  // The cached fd for `pid`, or -1.
  int find(pid_t pid) {
    auto it = fds.find(pid);
    if (it == fds.end()) return -1;
    it->second.lastUse = ++clock;
    return it->second.fd;
  }
  void add(pid_t pid, int fd) {
    while (fds.size() >= static_cast<size_t>(kMaxCachedConnections)) {
      auto oldest = fds.begin();
      for (auto it = fds.begin(); it != fds.end(); ++it) {
        if (it->second.lastUse < oldest->second.lastUse) oldest = it;
      }
      close(oldest->second.fd);
      fds.erase(oldest);
    }
    fds[pid] = Entry{fd, ++clock};
  }
  // Closes the connections whose peer has gone: hang-up, error, or end of
  // stream. Unread bytes (a late reply) keep a connection.
  void pruneDead() {
    if (fds.empty()) return;
    std::vector<pollfd> polls;
    polls.reserve(fds.size());
    for (const auto& [pid, e] : fds) polls.push_back(pollfd{e.fd, POLLIN, 0});
    if (poll(polls.data(), static_cast<nfds_t>(polls.size()), 0) <= 0) return;
    size_t i = 0;
    for (auto it = fds.begin(); it != fds.end(); ++i) {
      const short r = polls[i].revents;
      bool dead = (r & (POLLHUP | POLLERR | POLLNVAL)) != 0;
      if (!dead && (r & POLLIN)) {
        char c;
        dead = recv(it->second.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
      }
      if (dead) {
        close(it->second.fd);
        it = fds.erase(it);
      } else {
        ++it;
      }
    }
  }
};
thread_local ThreadConnections t_connections;

// Whether the peer of a connection has gone: hang-up, error, or end of stream.
bool peerGone(int fd) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return false;
  if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
  char c;
  return (p.revents & POLLIN) && recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

// The connections that carry events (no reply) to each receiver, shared by
// every thread of this process and written under each one's lock: a receiver
// reads a process's events in the order they were sent, whichever threads
// sent them (a page added on one thread and the job's end sent on another
// must arrive in that order). At most kMaxCachedConnections are kept, the one
// used longest ago closed first; those whose peer has gone are closed before
// each send.
class EventConnections {
 public:
  struct Connection {
    std::mutex mutex;  // held while a frame is written on fd
    int fd = -1;
  };

  std::shared_ptr<Connection> get(pid_t pid) {
    std::lock_guard<std::mutex> lock(mutex_);
    pruneDead();
    auto it = map_.find(pid);
    if (it == map_.end()) {
      while (map_.size() >= static_cast<size_t>(kMaxCachedConnections)) evictOldest();
      it = map_.emplace(pid, Entry{std::make_shared<Connection>(), 0}).first;
    }
    it->second.lastUse = ++clock_;
    return it->second.connection;
  }

  void closeAll() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto& [pid, e] : map_) closeConnection(*e.connection);
    map_.clear();
  }

  // Bytes of the events sent to `pid` that it has not read yet (0 without a connection).
  int unread(pid_t pid) {
    std::shared_ptr<Connection> c;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      auto it = map_.find(pid);
      if (it == map_.end()) return 0;
      c = it->second.connection;
    }
    std::lock_guard<std::mutex> lock(c->mutex);
    int n = 0;
    if (c->fd < 0 || ioctl(c->fd, SIOCOUTQ, &n) != 0) return 0;
    return n;
  }

 private:
  struct Entry {
    std::shared_ptr<Connection> connection;
    uint64_t lastUse;
  };
  static void closeConnection(Connection& c) {
    std::lock_guard<std::mutex> lock(c.mutex);
    if (c.fd >= 0) close(c.fd);
    c.fd = -1;
  }
  void evictOldest() {
    auto oldest = map_.begin();
    for (auto it = map_.begin(); it != map_.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    closeConnection(*oldest->second.connection);
    map_.erase(oldest);
  }
  // Connections being written just now are left for the next look.
  void pruneDead() {
    for (auto it = map_.begin(); it != map_.end();) {
      Connection& c = *it->second.connection;
      std::unique_lock<std::mutex> lock(c.mutex, std::try_to_lock);
      if (lock.owns_lock() && c.fd >= 0 && peerGone(c.fd)) {
        close(c.fd);
        c.fd = -1;
        lock.unlock();
        it = map_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::mutex mutex_;
  std::map<pid_t, Entry> map_;
  uint64_t clock_ = 0;
};
EventConnections g_eventConnections;

int remainingMs(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(left);
}

int connectTo(pid_t pid, Clock::time_point deadline, int* out) {
  const std::string path = socketPathFor(pid);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return kMsgBadParameter;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  for (;;) {
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return kMsgBadParameter;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      // Only a process of this user may receive: a socket another user
      // listens on at our path is not the process asked for.
      if (checkPeer(fd, getuid(), nullptr) != kMsgOk) {
        close(fd);
        return kMsgNoSuchProcess;
      }
      *out = fd;
      return kMsgOk;
    }
    const int e = errno;
    close(fd);
    // A full backlog: the receiver is alive but slow to accept.
    if (e == EAGAIN || e == EINTR) {
      if (remainingMs(deadline) == 0) return kMsgTimeout;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      continue;
    }
    return kMsgNoSuchProcess;  // no socket, or nobody listening on it
  }
}

int writeAll(int fd, const QByteArray& bytes, Clock::time_point deadline) {
  qsizetype done = 0;
  while (done < bytes.size()) {
    ssize_t n = send(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done), MSG_NOSIGNAL);
    if (n > 0) {
      done += n;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd p{fd, POLLOUT, 0};
      const int wait = remainingMs(deadline);
      if (wait == 0 || poll(&p, 1, wait) == 0) return kMsgTimeout;
      continue;
    }
    return kMsgConnectionInvalid;
  }
  return kMsgOk;
}

// Writes a frame on this thread's connection to `pid`, opening it (again once
// when the cached one has broken).
int writeFrame(pid_t pid, const QByteArray& bytes, Clock::time_point deadline, int* fdOut) {
  t_connections.pruneDead();
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = t_connections.find(pid);
    const bool cached = fd >= 0;
    if (!cached) {
      int rc = connectTo(pid, deadline, &fd);
      if (rc != kMsgOk) return rc;
      t_connections.add(pid, fd);
    }
    int rc = writeAll(fd, bytes, deadline);
    if (rc == kMsgOk) {
      *fdOut = fd;
      return kMsgOk;
    }
    t_connections.drop(pid);
    if (rc != kMsgConnectionInvalid || !cached) return rc;
  }
  return kMsgConnectionInvalid;
}

// Writes an event's frame on the shared connection to `pid`, opening it
// (again once when the open one has broken).
int writeEventFrame(pid_t pid, const QByteArray& bytes, Clock::time_point deadline) {
  const std::shared_ptr<EventConnections::Connection> c = g_eventConnections.get(pid);
  std::lock_guard<std::mutex> lock(c->mutex);
  for (int attempt = 0; attempt < 2; ++attempt) {
    const bool open = c->fd >= 0;
    if (!open) {
      int fd = -1;
      if (const int rc = connectTo(pid, deadline, &fd); rc != kMsgOk) return rc;
      c->fd = fd;
    }
    const int rc = writeAll(c->fd, bytes, deadline);
    if (rc == kMsgOk) return kMsgOk;
    close(c->fd);
    c->fd = -1;
    if (rc != kMsgConnectionInvalid || !open) return rc;
  }
  return kMsgConnectionInvalid;
}

int readReply(int fd, int32_t returnId, Clock::time_point deadline, KrFrame* reply) {
  KrFrameReader reader;
  char buf[65536];
  for (;;) {
    KrFrame f;
    switch (reader.next(&f)) {
      case KrFrameReader::Frame:
        if (f.kind == FrameKind::Reply && f.event.returnId == returnId) {
          *reply = std::move(f);
          return kMsgOk;
        }
        continue;  // a late reply to an earlier question
      case KrFrameReader::Garbage: return kMsgConnectionInvalid;
      case KrFrameReader::NeedMore: break;
    }
    pollfd p{fd, POLLIN, 0};
    const int wait = remainingMs(deadline);
    if (wait == 0) return kMsgTimeout;
    int pr = poll(&p, 1, wait);
    if (pr < 0 && errno == EINTR) continue;
    if (pr == 0) return kMsgTimeout;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return kMsgConnectionInvalid;
    reader.append(buf, n);
  }
}

int32_t newReturnId() {
  int32_t id = g_nextReturnId.fetch_add(1);
  if (id <= 0) {  // wrapped: start again at 1
    g_nextReturnId.store(2);
    id = 1;
  }
  return id;
}

}  // namespace

void setDefaultTimeoutMs(int ms) { g_defaultTimeoutMs.store(ms > 0 ? ms : kDefaultTimeoutMs); }
int defaultTimeoutMs() { return g_defaultTimeoutMs.load(); }

std::string socketPathFor(pid_t pid) {
  return folders::path(folders::Folder::Runtime) + "/" + std::to_string(pid) + ".sock";
}

int sendEvent(pid_t pid, const KrAppleEvent& event) {
  if (pid <= 0) return kMsgBadParameter;
  KrFrame frame{FrameKind::Event, 0, event};
  if (frame.event.returnId == kAutoGenerateReturnId) frame.event.returnId = newReturnId();
  if (pid == getpid()) {
    int status = 0;
    if (detail::dispatchLocally(frame, nullptr, &status)) return status;
  }
  QByteArray bytes;
  int rc = encodeFrame(frame, &bytes);
  if (rc != kMsgOk) return rc;
  return writeEventFrame(pid, bytes, Clock::now() + std::chrono::milliseconds(defaultTimeoutMs()));
}

int sendEvent(pid_t pid, uint32_t eventClass, uint32_t eventId, const QVariantMap& params) {
  return sendEvent(pid, KrAppleEvent(eventClass, eventId, params));
}

int sendQuestion(pid_t pid, const KrAppleEvent& question, KrAppleEvent* reply, int timeoutMs) {
  if (pid <= 0) return kMsgBadParameter;
  if (timeoutMs < 0) timeoutMs = defaultTimeoutMs();
  KrFrame frame{FrameKind::Question, 0, question};
  if (frame.event.returnId == kAutoGenerateReturnId) frame.event.returnId = newReturnId();
  KrAppleEvent scratch;
  if (!reply) reply = &scratch;
  if (pid == getpid()) {
    int status = 0;
    if (detail::dispatchLocally(frame, reply, &status)) return status;
  }
  QByteArray bytes;
  int rc = encodeFrame(frame, &bytes);
  if (rc != kMsgOk) return rc;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // The events sent before the question are read first: the question goes
  // out once the receiver has taken them from their connection.
  while (g_eventConnections.unread(pid) > 0) {
    if (remainingMs(deadline) == 0) return kMsgTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  int fd = -1;
  rc = writeFrame(pid, bytes, deadline, &fd);
  if (rc != kMsgOk) return rc;
  KrFrame answer;
  rc = readReply(fd, frame.event.returnId, deadline, &answer);
  if (rc != kMsgOk) {
    // The connection's state is unknown now (a reply may still come): start afresh next time.
    t_connections.drop(pid);
    return rc;
  }
  *reply = std::move(answer.event);
  reply->senderPid = pid;
  return answer.status;
}

int sendEventToBundle(const std::string& bundleId, const KrAppleEvent& event) {
  if (bundleId.empty()) return kMsgBadParameter;
  process::KrRegistryEntry e;
  if (process::findByBundleId(bundleId, &e) != 0) return kMsgNoSuchProcess;
  return sendEvent(e.pid, event);
}

int sendQuit(pid_t pid) { return sendEvent(pid, kCoreEventClass, kQuitEventId); }
int sendActivate(pid_t pid) { return sendEvent(pid, kMiscEventClass, kActivateEventId); }

void closeThreadConnections() {
  t_connections.closeAll();
  g_eventConnections.closeAll();
}

}  // namespace kr::messages
