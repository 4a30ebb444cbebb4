/*
 * Runs the scanner simulator as a child process and steers it through a Unix control socket.
 * start() launches it with free ports, learns the real ones from its "ready" line and pings it
 * before reporting success. After that, control() opens a new connection for each command and
 * returns one line of answer, on which must(), netLog() and net() build.
 */
#include "PcWifiSimScanner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sstream>

#include "KrTestSandbox.h"

namespace pcwifitest {

using namespace std::chrono_literals;

namespace {
// The number after `key` in `line` ("net-search=54230" -> 54230), 0 when absent.
uint16_t portAfter(const std::string& line, const std::string& key) {
  const size_t at = line.find(key);
  if (at == std::string::npos) return 0;
  // The conversion stops at the first character that is not a digit, so the rest of the line does
  // no harm.
  return static_cast<uint16_t>(std::strtoul(line.c_str() + at + key.size(), nullptr, 10));
}
}  // namespace

SimScanner::~SimScanner() { stop(); }

void SimScanner::stop() {
  // The check lets a test stop the simulator by hand and the destructor call this again.
  if (proc_.running()) proc_.stop(SIGTERM, 5000ms);
}

bool SimScanner::start(uint16_t notifyPort, const std::vector<std::string>& extra) {
  const std::filesystem::path dir = kr::test::freshDir("sim");
  controlPath_ = dir / "control.sock";
  // Port 0 leaves the choice to the system, so parallel runs do not collide.
  std::vector<std::string> args = {"--socket", (dir / "device.sock").string(), "--control", controlPath_.string(),
                                   "--no-log", "--scanner-password", kSimPassword, "--net", "--net-search-port", "0",
                                   "--net-port", "0", "--net-notify-port", std::to_string(notifyPort)};
  args.insert(args.end(), extra.begin(), extra.end());
  if (!proc_.start(KR_SCANNER_SIM_PATH, args)) {
    ADD_FAILURE() << "cannot start " << KR_SCANNER_SIM_PATH;
    return false;
  }
  std::string ready;
  kr::test::waitUntil(
      [&] {
        std::istringstream out(proc_.stdoutText());
        for (std::string l; std::getline(out, l);)
          if (l.rfind("ready ", 0) == 0 && l.find(" net-control=") != std::string::npos) ready = l;
        // Also ends when the process has exited, so a failed launch does not use up the whole 10
        // s.
        return !ready.empty() || !proc_.running();
      },
      10000ms);
  searchPort_ = portAfter(ready, " net-search=");
  controlPort_ = portAfter(ready, " net-control=");
  if (searchPort_ == 0 || controlPort_ == 0 || control("ping") != "ok") {
    ADD_FAILURE() << "simulator not up: " << proc_.stdoutText() << proc_.stderrText();
    return false;
  }
  return true;
}

std::string SimScanner::control(const std::string& line) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  // The structure starts zeroed and its last byte is never written, so the path stays terminated
  // even when cut.
  std::strncpy(a.sun_path, controlPath_.c_str(), sizeof a.sun_path - 1);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    if (fd >= 0) ::close(fd);
    return "";
  }
  const std::string msg = line + "\n";
  std::string answer;
  size_t sent = 0;
  // One deadline for the whole exchange; slow partial answers do not extend it.
  const auto end = std::chrono::steady_clock::now() + 5s;
  while (answer.find('\n') == std::string::npos) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // Write readiness is asked for only while bytes are unsent; otherwise an idle writable socket
    // would make poll return at once, over and over.
    pollfd p{fd, short(POLLIN | (sent < msg.size() ? POLLOUT : 0)), 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    if ((p.revents & POLLOUT) && sent < msg.size()) {
      const ssize_t w = ::send(fd, msg.data() + sent, msg.size() - sent, MSG_NOSIGNAL);
      if (w > 0) sent += size_t(w);
    }
    // A hang-up is read as well, to collect an answer sent just before the close.
    if (p.revents & (POLLIN | POLLHUP | POLLERR)) {
      char b[4096];
      const ssize_t n = ::recv(fd, b, sizeof b, 0);
      if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      if (n <= 0) break;
      answer.append(b, size_t(n));
    }
  }
  ::close(fd);
  // Without a newline, after a timeout or an early close, the caller gets whatever part arrived,
  // perhaps nothing.
  if (auto nl = answer.find('\n'); nl != std::string::npos) answer.erase(nl);
  return answer;
}

void SimScanner::must(const std::string& line) { EXPECT_EQ(control(line).substr(0, 2), "ok") << line; }

std::vector<std::string> SimScanner::netLog() {
  std::string a = control("get net log");
  EXPECT_EQ(a.substr(0, 2), "ok") << a;
  std::vector<std::string> out;
  // Drops the leading "ok ": "ok a | b" yields "a" and "b", and a bare "ok" an empty list.
  a = a.size() > 3 ? a.substr(3) : "";
  size_t at = 0;
  while (at < a.size()) {
    size_t bar = a.find(" | ", at);
    if (bar == std::string::npos) bar = a.size();
    out.push_back(a.substr(at, bar - at));
    at = bar + 3;
  }
  return out;
}

std::string SimScanner::net(const std::string& key) {
  std::istringstream in(control("get net"));
  // Matching the key together with its "=" at the start of a word keeps "port" from matching
  // "port2=5".
  for (std::string word; in >> word;)
    if (word.rfind(key + "=", 0) == 0) return word.substr(key.size() + 1);
  return "";
}

}  // namespace pcwifitest
