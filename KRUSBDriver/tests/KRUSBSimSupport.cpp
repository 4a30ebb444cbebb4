/*
 * Runs one kr-scanner-sim process for a test and reaches it by its output, its control socket and
 * its frame log. start stores the name first, and the paths of the sockets and the log are built
 * from it, so they are of use only after start. control and eeprom go through ask, which makes a
 * new connection for each command and reads one answer line. waitForLogLine reads the whole log
 * again on each try until one line fits.
 */
#include "KRUSBSimSupport.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <sstream>

#include "KrFolders.h"
#include "KrTestSandbox.h"

namespace kr::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

KRUSBSim::~KRUSBSim() { stop(); }

fs::path KRUSBSim::socket() const {
  return fs::path(kr::folders::path(kr::folders::Folder::Runtime)) / "usbsim" / (name_ + ".sock");
}

bool KRUSBSim::start(const std::string& name, const std::vector<std::string>& args) {
  name_ = name;
  std::vector<std::string> all = {"--name", name};
  all.insert(all.end(), args.begin(), args.end());
  if (!process_.start(binaryDir() / "bin" / "kr-scanner-sim", all)) {
    ADD_FAILURE() << "kr-scanner-sim did not start";
    return false;
  }
  // Also ends when the process does, so an early exit does not cost the full 10 s; that is why the
  // ready line is looked for once more below.
  const bool ready =
      waitUntil([&] { return process_.stdoutText().find("ready ") != std::string::npos || !process_.running(); }, 10s);
  if (!ready || process_.stdoutText().find("ready ") == std::string::npos) {
    ADD_FAILURE() << "kr-scanner-sim is not ready: " << process_.stderrText();
    return false;
  }
  return true;
}

void KRUSBSim::stop() {
  // Does nothing when no process is running, so a test can call stop and leave the destructor to
  // call it again.
  if (process_.pid() > 0 && process_.running()) process_.stop(SIGTERM, 5s);
}

std::string KRUSBSim::ask(const std::string& command) const {
  const fs::path path = fs::path(kr::folders::path(kr::folders::Folder::Runtime)) / "usbsim" / "control" /
                        (name_ + ".sock");
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return {};
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
  std::string reply;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string line = command + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size())) {
      const auto end = std::chrono::steady_clock::now() + 5s;
      char c;
      // Polls in steps of 100 ms so that the 5 s limit is noticed while nothing comes. A close or
      // the limit ends the loop with the part read so far.
      while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        if (::recv(fd, &c, 1, 0) != 1 || c == '\n') break;
        reply += c;
      }
    }
  }
  ::close(fd);
  return reply;
}

bool KRUSBSim::control(const std::string& command) {
  const std::string reply = ask(command);
  EXPECT_EQ(reply, "ok") << command;
  return reply == "ok";
}

std::vector<uint8_t> KRUSBSim::eeprom() const {
  const std::string reply = ask("get eeprom");
  std::vector<uint8_t> image;
  if (reply.rfind("ok ", 0) != 0) return image;
  // The digits start after the 3 characters of "ok ": "ok 01ff" gives 0x01 and 0xff. A single
  // digit left at the end is skipped.
  for (size_t i = 3; i + 1 < reply.size(); i += 2)
    image.push_back(static_cast<uint8_t>(std::stoul(reply.substr(i, 2), nullptr, 16)));
  return image;
}

std::vector<std::string> KRUSBSim::frameLog() const {
  const fs::path path =
      fs::path(kr::folders::path(kr::folders::Folder::UserLogs)) / "usbsim" / (name_ + ".frames.log");
  std::vector<std::string> lines;
  std::istringstream in(readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

bool KRUSBSim::waitForLogLine(const std::vector<std::string>& parts, std::chrono::milliseconds timeout) const {
  return waitUntil(
      [&] {
        for (const std::string& line : frameLog()) {
          bool all = true;
          // The parts must all be in the same line, in whatever order.
          for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
          if (all) return true;
        }
        return false;
      },
      timeout);
}

std::vector<uint8_t> commandBlock(const std::vector<uint8_t>& cdb) {
  std::vector<uint8_t> b(31, 0);
  b[0] = 0x43;
  // The CDB fills bytes 19 to 30, the last 12 of the 31. A shorter one leaves zeros behind it, a
  // longer one is cut.
  for (size_t i = 0; i < cdb.size() && i < 12; ++i) b[19 + i] = cdb[i];
  return b;
}

}  // namespace kr::test
