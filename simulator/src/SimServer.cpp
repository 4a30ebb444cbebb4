/*
 * Two listening sockets feed one poll loop in run(), which gives each accepted connection its own
 * thread and a Link in links_. A device thread reads a frame, hands it to the shared SimDevice and
 * sends the reply it gets back, while a control thread turns text lines into calls on the device
 * and the scripted answers. linksMutex_ guards the list and the closing of descriptors, and a pipe
 * lets stop() end the loop from a signal handler or from a link's own thread. start() must succeed
 * before run() can serve, and run() must return before the object is destroyed, because it joins
 * the threads.
 */
#include "SimServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string_view>

#include "SimAnswer.h"
#include "SimWire.h"

namespace krsim {
namespace {

// Generated pattern bytes: a chunk that is a whole number of pattern periods,
// plus one period of slack so that a chunk may start at any phase. Replies of
// any size are sent as vectors into this one buffer.
constexpr size_t kPatternPeriod = 251;
constexpr size_t kPatternChunk = kPatternPeriod * 4096;

// Built once, on first use, and never changed, so link threads can share it without a lock. It
// holds 251 * 4097 = 1028347 bytes; a full chunk starting at the last phase, 250, ends at 1028346
// and stays inside.
const uint8_t* patternBuffer() {
  static const std::vector<uint8_t> buf = [] {
    std::vector<uint8_t> b(kPatternChunk + kPatternPeriod);
    for (size_t i = 0; i < b.size(); ++i) b[i] = patternByte(i);
    return b;
  }();
  return buf.data();
}

constexpr size_t kLogDataIn = 4096;  // bytes of a received payload shown in the log
constexpr size_t kLogDataOut = 64;   // bytes of a reply's payload shown in the log
// The longest control line: an answer with the most scripted bytes in hex.
constexpr size_t kMaxControlLine = 2 * 64 * 1024 * 1024 + 4096;

// Only the low byte is printed, so the text is at most "0x" plus two digits and fits the array
// with its terminator.
std::string hex8(unsigned v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%02x", v & 0xff);
  return b;
}

// Binds and listens on `path` through a temporary name, then renames it into
// place. A live socket already there is left alone (EADDRINUSE); a stale one
// is replaced; anything else there is never touched (EEXIST).
int listenAt(const std::string& path, int& fdOut, ino_t& ino, std::string& error) {
  // Returns 0 or an errno. fdOut and ino are written only on success; the caller then owns the
  // descriptor.
  sockaddr_un addr{};
  // The temporary name stays in the target's folder, so the rename never crosses file systems.
  // "/run/a/x.sock" in process 42 gives "/run/a/.x.sock-42.tmp"; with no slash, rfind's npos + 1
  // wraps to 0 and the whole path is the name.
  const std::string dir = path.find('/') == std::string::npos ? "." : path.substr(0, path.rfind('/'));
  // Not a device name while it is temporary: a leading dot and no ".sock" ending.
  const std::string tmp = dir + "/." + path.substr(path.rfind('/') + 1) + "-" + std::to_string(getpid()) + ".tmp";
  // Both names are copied with strcpy below, so each needs room for its terminator too. The
  // temporary one is longer than its target's file name and can fail where the path itself would
  // fit.
  if (path.size() >= sizeof addr.sun_path || tmp.size() >= sizeof addr.sun_path) {
    error = "socket path too long: " + path;
    return ENAMETOOLONG;
  }
  struct stat st {};
  // lstat does not follow links: a symbolic link counts as something other than a socket and is
  // refused, even when it points at one.
  if (lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode)) {
      error = "not a socket, left alone: " + path;
      return EEXIST;
    }
    int probe = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    // Only a listener lets connect succeed. A socket file left by a dead process refuses it, and
    // the code goes on to replace that file through the rename.
    bool live = probe >= 0 && connect(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (probe >= 0) close(probe);
    if (live) {
      error = "another device answers on " + path;
      return EADDRINUSE;
    }
  }
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "socket: " + std::string(std::strerror(errno));
    return errno;
  }
  // A leftover from an earlier process with the same pid would make bind fail with EADDRINUSE.
  unlink(tmp.c_str());
  addr = sockaddr_un{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, tmp.c_str());
  // The mask makes the socket owner-only from the moment bind creates it (0777 & ~0177 = 0600). It
  // is process-wide, so it is put back at once, and bind's errno is saved before that.
  mode_t old = umask(0177);
  int rc = bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  int err = errno;
  umask(old);
  if (rc == 0 && chmod(tmp.c_str(), 0600) != 0) rc = -1, err = errno;
  if (rc == 0 && listen(fd, 16) != 0) rc = -1, err = errno;
  // Each step runs only if the ones before it worked, so err keeps the first failure. Renaming
  // after listen is what lets a client that finds the path connect at once.
  if (rc == 0 && rename(tmp.c_str(), path.c_str()) != 0) rc = -1, err = errno;
  if (rc == 0 && lstat(path.c_str(), &st) != 0) rc = -1, err = errno;
  if (rc != 0) {
    error = "cannot listen on " + path + ": " + std::strerror(err);
    unlink(tmp.c_str());
    close(fd);
    return err;
  }
  fdOut = fd;
  ino = st.st_ino;
  return 0;
}

// The inode noted at listen time tells our socket from one that another process has since renamed
// over the same path; that one stays. An empty path means nothing to remove.
void unlinkIfOurs(const std::string& path, ino_t ino) {
  struct stat st {};
  if (!path.empty() && lstat(path.c_str(), &st) == 0 && st.st_ino == ino && S_ISSOCK(st.st_mode))
    unlink(path.c_str());
}

}  // namespace

// A failed pipe is marked by -1 and reported by start(), since a constructor has no error result
// here. The pattern is built now so that the first large reply does not pay for it. The device
// asks connectionOpen through the callback, which takes linksMutex_, so the device must not be
// called with that mutex held.
SimServer::SimServer(SimDevice& device, SimCommands& commands, SimFrameLog& log)
    : device_(device), commands_(commands), log_(log) {
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
  patternBuffer();
  device_.setConnectionOpen([this](int conn) { return connectionOpen(conn); });
}

// The callback goes first because the device outlives this object. Link threads are not joined
// here: a Link still in links_ with a running thread would end the process through std::thread's
// destructor.
SimServer::~SimServer() {
  device_.setConnectionOpen(nullptr);
  for (int fd : {deviceFd_, controlFd_, wake_[0], wake_[1]})
    if (fd >= 0) close(fd);
}

int SimServer::start(const std::string& devicePath, const std::string& controlPath, std::string& error) {
  if (wake_[0] < 0) {
    error = "pipe: " + std::string(std::strerror(errno));
    return EMFILE;
  }
  if (int err = listenAt(controlPath, controlFd_, controlIno_, error)) return err;
  controlPath_ = controlPath;
  // devicePath_ is still empty when this fails, so the cleanup removes just the control socket
  // made a moment ago.
  if (int err = listenAt(devicePath, deviceFd_, deviceIno_, error)) {
    removeSocketFiles();
    return err;
  }
  devicePath_ = devicePath;
  return 0;
}

// Sets a flag and writes one byte, nothing more, so it may run in a signal handler and any number
// of times. The byte is never read, which keeps the pipe readable: a stop between the loop's test
// and poll() still wakes poll(). A stop before run() makes run() go straight to its teardown.
void SimServer::stop() {
  stopping_ = true;
  if (wake_[1] >= 0) {
    char c = 1;
    [[maybe_unused]] ssize_t n = write(wake_[1], &c, 1);
  }
}

// Finished links are moved out under the lock and joined outside it. Splicing moves list nodes
// without copying, as a Link with its thread and atomic needs. Runs when a connection arrives, so
// an ended link may wait in the list until then.
void SimServer::reapFinished() {
  std::list<Link> done;
  {
    std::lock_guard<std::mutex> g(linksMutex_);
    for (auto it = links_.begin(); it != links_.end();) {
      auto next = std::next(it);
      if (it->finished) done.splice(done.end(), links_, it);
      it = next;
    }
  }
  for (Link& l : done) l.thread.join();
}

void SimServer::run() {
  while (!stopping_) {
    pollfd fds[3] = {{deviceFd_, POLLIN, 0}, {controlFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    int n = poll(fds, 3, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents) break;
    reapFinished();
    for (int i = 0; i < 2; ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      int fd = accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      // The lock is held until l.thread is assigned. A thread that ends at once waits for it in
      // closeLink, so reapFinished never sees a finished link without its thread. The list keeps
      // &l valid while others come and go.
      std::lock_guard<std::mutex> g(linksMutex_);
      Link& l = links_.emplace_back();
      l.fd = fd;
      if (i == 0) {
        int conn = nextConn_++;
        l.conn = conn;
        l.thread = std::thread([this, &l, conn] { serveDevice(&l, conn); });
      } else {
        l.thread = std::thread([this, &l] { serveControl(&l); });
      }
    }
  }
  // Removal first: the socket file goes, then every link is cut.
  removeSocketFiles();
  {
    std::lock_guard<std::mutex> g(linksMutex_);
    // shutdown wakes a thread blocked in recv but leaves the descriptor to its owner, which closes
    // it in closeLink. Closing it here could let the number be reused while that thread still uses
    // it.
    for (Link& l : links_)
      if (l.fd >= 0) shutdown(l.fd, SHUT_RDWR);
  }
  std::list<Link> all;
  {
    std::lock_guard<std::mutex> g(linksMutex_);
    all.splice(all.end(), links_);
  }
  // Joined without linksMutex_, which each thread still needs in closeLink; holding it here would
  // deadlock. After this, nothing started by run() touches the device or the log.
  for (Link& l : all) l.thread.join();
  log_.line("ev c0 exit");
}

// Called from run(), from a failed start() and from the thread of a vanishing device, hence the
// mutex. Clearing the paths makes a second call do nothing.
void SimServer::removeSocketFiles() {
  std::lock_guard<std::mutex> g(filesMutex_);
  unlinkIfOurs(devicePath_, deviceIno_);
  unlinkIfOurs(controlPath_, controlIno_);
  devicePath_.clear();
  controlPath_.clear();
}

// Holding linksMutex_ during the poll keeps closeLink from closing the descriptor midway. The
// timeout is 0, so the call never waits. Control links have conn 0 and device links count from 1,
// so the two cannot be confused.
bool SimServer::connectionOpen(int conn) {
  std::lock_guard<std::mutex> g(linksMutex_);
  for (const Link& l : links_) {
    if (l.conn != conn) continue;
    if (l.fd < 0) return false;
    // A host's close shows at once as the peer's hang-up, unread bytes or not.
    pollfd p{l.fd, POLLRDHUP, 0};
    return !(poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)));
  }
  return false;
}

// The last act of each link thread. The descriptor is closed and set to -1 in one locked step, so
// run() and connectionOpen never use a number that may already belong to another file; finished
// then allows the join.
void SimServer::closeLink(Link* link) {
  std::lock_guard<std::mutex> g(linksMutex_);
  if (link->fd >= 0) close(link->fd);
  link->fd = -1;
  link->finished = true;
}

// The head always announces the full r.length, even for a vanish that sends less: with length 512
// and vanishAfter 100 the host reads a head saying 512, then 100 bytes, then the end of the
// stream.
bool SimServer::sendReply(int fd, const Reply& r) {
  uint64_t len = r.length;
  if (r.action == Reply::Action::Vanish) len = std::min(r.vanishAfter, r.length);
  FrameHead h = r.head;
  h.length = static_cast<uint32_t>(r.length);
  uint8_t head[kHeadSize];
  encodeHead(h, head);
  std::vector<iovec> iov;
  iov.push_back({head, kHeadSize});
  if (len > 0) {
    if (r.pattern) {
      // A chunk is a whole number of periods, so each vector can start at the same base. Offset
      // 1000 starts at phase 1000 % 251 = 247, and 3000000 bytes become two vectors of 1028096 and
      // one of 943808.
      const uint8_t* base = patternBuffer() + r.offset % kPatternPeriod;
      for (uint64_t left = len; left > 0;) {
        size_t n = static_cast<size_t>(std::min<uint64_t>(left, kPatternChunk));
        iov.push_back({const_cast<uint8_t*>(base), n});
        left -= n;
      }
    } else if (r.bytes) {
      iov.push_back({const_cast<uint8_t*>(r.bytes->data() + r.offset), static_cast<size_t>(len)});
    } else {
      iov.push_back({const_cast<uint8_t*>(r.small.data()), static_cast<size_t>(len)});
    }
  }
  return writeAll(fd, std::move(iov));
}

// One request is answered before the next is read. The descriptor can be copied once because only
// this thread closes it, at the end.
void SimServer::serveDevice(Link* link, int conn) {
  const std::string c = "c" + std::to_string(conn);
  log_.line("ev " + c + " connect");
  std::vector<uint8_t> payload;
  uint8_t head[kHeadSize];
  const int fd = link->fd;
  while (readExact(fd, head, kHeadSize)) {
    FrameHead req = decodeHead(head);
    // Tested before the resize, so the length a peer claims cannot make the buffer grow past
    // kMaxPayload. The payload is left unread, so the stream has lost its frame boundary and the
    // link has to end.
    if (req.length > kMaxPayload) {
      log_.line("ev " + c + " close reason=oversize len=" + std::to_string(req.length));
      break;
    }
    payload.resize(req.length);
    if (req.length > 0 && !readExact(fd, payload.data(), req.length)) break;

    std::string rx = "rx " + c + " seq=" + std::to_string(req.seq) + " " + frameTypeName(req.type) +
                     " ep=" + hex8(req.endpoint) + " len=" + std::to_string(req.length);
    if (req.type == kBulkIn && payload.size() == 4) rx += " want=" + std::to_string(getLE32(payload.data()));
    if (req.type == kBulkOut || (req.type != kBulkIn && !payload.empty())) {
      rx += " data=" + hexOf(payload.data(), std::min(payload.size(), kLogDataIn));
      if (payload.size() > kLogDataIn) rx += " trunc=1";
    }
    log_.line(rx);

    Reply r = device_.handle(conn, req, payload);
    // Nothing is sent, but the link stays open and the next request is read.
    if (r.action == Reply::Action::Withhold) continue;

    std::string tx = "tx " + c + " seq=" + std::to_string(r.head.seq) + " " + frameTypeName(r.head.type) +
                     " status=" + std::to_string(r.head.status) + " len=" + std::to_string(r.length);
    if (r.length > 0) {
      const size_t shown = static_cast<size_t>(std::min<uint64_t>(r.length, kLogDataOut));
      std::vector<uint8_t> first(shown);
      for (size_t i = 0; i < shown; ++i)
        first[i] = r.pattern ? patternByte(r.offset + i) : r.bytes ? (*r.bytes)[r.offset + i] : r.small[i];
      tx += " data=" + hexOf(first.data(), shown);
      if (r.length > shown) tx += " trunc=1";
    }
    if (r.action == Reply::Action::Vanish) tx += " sent=" + std::to_string(std::min(r.vanishAfter, r.length));
    // A vanish on a bulk OUT transfer sends nothing at all.
    if (r.action != Reply::Action::Vanish || r.partial) log_.line(tx);

    if (r.action == Reply::Action::Vanish) {
      // Logged and gone for good before the host sees the link cut: the
      // event is in the log and the socket file is no more.
      log_.line("ev " + c + " vanish");
      if (r.partial) sendReply(fd, r);
      // The sequence is fixed: log, partial reply, file removal, cut, then stop(). A host that
      // reacts to the cut by looking for the socket path finds it gone.
      removeSocketFiles();
      shutdown(fd, SHUT_RDWR);
      stop();
      break;
    }
    // The transfer's bytes take their time on the bus before the host sees
    // its completion.
    if (req.type == kBulkOut) pacer_.pace(req.length);
    else if (req.type == kBulkIn) pacer_.pace(r.length);
    if (!sendReply(fd, r)) break;
  }
  // The claim is released and the disconnect logged before the descriptor closes, while
  // connectionOpen can still find this link.
  device_.release(conn);
  log_.line("ev " + c + " disconnect");
  closeLink(link);
}

void SimServer::serveControl(Link* link) {
  const int fd = link->fd;
  std::string buf;
  std::vector<char> chunk(64 * 1024);
  size_t scanned = 0;  // bytes of `buf` known to hold no newline
  bool open = true;
  while (open) {
    ssize_t n = recv(fd, chunk.data(), chunk.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buf.append(chunk.data(), static_cast<size_t>(n));
    // Each byte is searched once, so a line of the largest size takes time in
    // proportion to its length.
    size_t begin = 0, nl;
    // begin marks the start of the current line, scanned where the search resumes. "ping\nget"
    // yields "ping", leaves "get" in the buffer with scanned = 3, and the next search starts after
    // those three bytes.
    while (open && (nl = buf.find('\n', scanned)) != std::string::npos) {
      std::string line = buf.substr(begin, nl - begin);
      begin = scanned = nl + 1;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty()) continue;
      bool stopAfter = false;
      std::string answer = control(line, stopAfter) + "\n";
      // The answer is written before stop(), so a client sending "vanish now" gets its "ok" before
      // run() cuts the link.
      if (!writeAll(fd, {{answer.data(), answer.size()}})) open = false;
      if (stopAfter) stop();
    }
    buf.erase(0, begin);
    scanned = buf.size();
    // Complete lines are already gone from the buffer, so the limit applies to one unfinished
    // line, not to many short ones that arrive together.
    if (buf.size() > kMaxControlLine) break;
  }
  closeLink(link);
}

std::string SimServer::control(const std::string& line, bool& stopAfter) {
  // A scripted answer can run to megabytes of hex: the log shows its start.
  // The scanner password never reaches the log.
  auto word = [&](size_t from, size_t& end) {
    const size_t at = std::min(line.find_first_not_of(" \t", from), line.size());
    end = std::min(line.find_first_of(" \t", at), line.size());
    return std::string_view(line).substr(at, end - at);
  };
  size_t afterFirst = 0, afterSecond = 0;
  const bool password = word(0, afterFirst) == "set" && word(afterFirst, afterSecond) == "scanner-password";
  if (password)
    log_.line("ev c0 control set scanner-password <redacted>");
  else
    log_.line("ev c0 control " + (line.size() > kLogDataIn ? line.substr(0, kLogDataIn) + " trunc=1" : line));
  // An answer line can be tens of megabytes: it is parsed in place.
  const size_t first = line.find_first_not_of(" \t");
  // When the line is one word, find_first_of gives npos and the count is huge; compare cuts it at
  // the end of the line. The whole word must match, so "answers" is not taken. The 6 below skips
  // "answer" itself.
  if (first != std::string::npos && line.compare(first, line.find_first_of(" \t", first) - first, "answer") == 0) {
    Answer a;
    std::string error;
    if (!parseAnswer(std::string_view(line).substr(first + 6), a, error)) return "error " + error;
    commands_.add(std::move(a));
    return "ok";
  }
  std::istringstream in(line);
  std::string cmd, arg;
  in >> cmd;
  if (cmd == "ping") return "ok";
  if (cmd == "forget") {
    in >> arg;
    if (arg == "all") {
      // -1 stands for all operations; it lies outside the 0 to 0xff range accepted for a single
      // code.
      commands_.forget(-1);
      return "ok";
    }
    uint64_t op = 0;
    if (!parseNumber(arg, op) || op > 0xff) return "error forget takes an operation code or all";
    commands_.forget(static_cast<int>(op));
    return "ok";
  }
  if (cmd == "withhold") {
    in >> arg;
    if (arg == "in") device_.withhold(true, false);
    else if (arg == "out") device_.withhold(false, true);
    else if (arg == "both") device_.withhold(true, true);
    else if (arg == "off") device_.withhold(false, false);
    else return "error withhold takes in, out, both or off";
    return "ok";
  }
  if (cmd == "stall") {
    in >> arg;
    // "in" and "out" pick the first bulk endpoint of that direction in list order: transfer type 2
    // in the low attribute bits, and bit 7 of the address set for IN. With 0x81 and 0x02 both
    // bulk, "in" gives 0x81 and "out" 0x02. Other words are read as an endpoint address.
    std::vector<uint8_t> eps;
    for (const Endpoint& e : device_.info().endpoints) {
      bool bulk = (e.attributes & 3) == 2, isIn = (e.address & 0x80) != 0;
      if (bulk && ((arg == "in" && isIn) || (arg == "out" && !isIn))) {
        eps.push_back(e.address);
        break;
      }
    }
    uint64_t ep = 0;
    if (eps.empty() && parseNumber(arg, ep) && ep <= 0xff) eps.push_back(static_cast<uint8_t>(ep));
    if (eps.empty() || !device_.stall(eps[0])) return "error no such endpoint: " + arg;
    return "ok";
  }
  if (cmd == "vanish") {
    in >> arg;
    if (arg == "now") {
      stopAfter = true;
      return "ok";
    }
    if (arg == "next") {
      std::string bytes;
      // Stays -1 when no byte count follows, which keeps that case apart from an explicit count of
      // 0.
      int64_t n = -1;
      if (in >> bytes) {
        uint64_t v = 0;
        if (!parseNumber(bytes, v) || v > (1ull << 40)) return "error vanish next takes a byte count";
        n = static_cast<int64_t>(v);
      }
      device_.vanishNext(n);
      return "ok";
    }
    return "error vanish takes now or next [BYTES]";
  }
  if (cmd == "reset") {
    device_.reset();
    return "ok";
  }
  // "net" is a known command only while a hook is set. The hook sees the words first, and a
  // nullopt from it passes them on to the scanner.
  if (cmd == "set" || cmd == "get" || cmd == "press" || (cmd == "net" && controlHook_)) {
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (controlHook_)
      if (auto answer = controlHook_(cmd, words)) return *answer;
    return commands_.scanner().control(cmd, words);
  }
  return "error unknown command: " + cmd;
}

}  // namespace krsim
