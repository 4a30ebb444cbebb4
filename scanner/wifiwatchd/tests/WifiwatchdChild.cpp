#include "WifiwatchdChild.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "ScnTestChildren.h"

namespace fs = std::filesystem;

namespace scn::test {

namespace {

constexpr const char* kTraceFile = "/var/scanner/app/log/wfm_trc.log";

// The child of ours that runs wifiwatchd with this root.
pid_t findDaemon(const fs::path& root) {
  std::error_code ec;
  const fs::path exe = fs::canonical(WIFIWATCHD_PATH, ec);
  const std::string needle = "KR_ROOT=" + root.string() + '\0';
  for (const pid_t pid : ownChildren()) {
    const fs::path proc = fs::path("/proc") / std::to_string(pid);
    std::error_code e2;
    if (fs::read_symlink(proc / "exe", e2) != exe) continue;
    const std::string environ = kr::test::readFile(proc / "environ");
    if (environ.compare(0, needle.size(), needle) != 0 && !contains(environ, std::string(1, '\0') + needle))
      continue;
    return pid;
  }
  return -1;
}

}  // namespace

WifiwatchdChild::WifiwatchdChild() : root_(kr::test::freshDir("root")) {
  // The daemon's starting process exits at once: its child comes to us.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  for (const char* dir : {"/tmp/scanner/app", "/var/scanner/app/log", "/usr/local/scanner/etc/app"})
    fs::create_directories(path(dir));
}

WifiwatchdChild::~WifiwatchdChild() {
  // A daemon that start() did not find in time is ended all the same.
  if (daemon_ <= 0) daemon_ = findDaemon(root_);
  stop(2000ms);
}

fs::path WifiwatchdChild::path(const std::string& fixed) const { return fs::path(root_.string() + fixed); }

void WifiwatchdChild::writeIni(const std::string& text) const {
  kr::test::writeFile(path("/usr/local/scanner/etc/app/wfm_setup.ini"), text);
}

bool WifiwatchdChild::start(bool expectDaemon) {
  kr::test::KrTestProcess launcher;
  auto env = layerEnv();
  env["KR_ROOT"] = root_.string();
  env["APP_DEBUG"] = std::nullopt;
  if (!launcher.start(WIFIWATCHD_PATH, {}, env)) return false;
  launcherStatus_ = launcher.wait(5000ms);
  if (!launcherStatus_) return false;
  if (!expectDaemon) return true;
  kr::test::waitUntil([&] { return (daemon_ = findDaemon(root_)) > 0; }, 2000ms);
  return daemon_ > 0;
}

bool WifiwatchdChild::signal(int sig) const { return daemon_ > 0 && !daemonStatus_ && kill(daemon_, sig) == 0; }

std::string WifiwatchdChild::writeTrace() {
  const fs::path trace = path(kTraceFile);
  std::error_code ec;
  fs::remove(trace, ec);
  if (!signal(SIGHUP)) return {};
  // The file appears by rename, so once it is there it is complete.
  if (!kr::test::waitUntil([&] { return fs::exists(trace); }, 5000ms)) return {};
  return kr::test::readFile(trace);
}

std::optional<int> WifiwatchdChild::stop(std::chrono::milliseconds timeout) {
  if (daemon_ <= 0 || daemonStatus_) return daemonStatus_;
  auto reap = [&](std::chrono::milliseconds within) {
    kr::test::waitUntil(
        [&] {
          int st = 0;
          if (waitpid(daemon_, &st, WNOHANG) != daemon_) return false;
          daemonStatus_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
          return true;
        },
        within);
    return daemonStatus_.has_value();
  };
  kill(daemon_, SIGTERM);
  if (!reap(timeout)) {
    kill(daemon_, SIGKILL);
    reap(5000ms);
  }
  return daemonStatus_;
}

std::vector<TraceLine> traceLines(const std::string& traceFile) {
  std::vector<TraceLine> out;
  for (const std::string& l : splitLines(traceFile)) {
    struct tm tm {};
    long usec = 0;
    if (l.size() < 27 || std::sscanf(l.c_str(), "%d/%d/%d %d:%d:%d.%ld", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                     &tm.tm_hour, &tm.tm_min, &tm.tm_sec, &usec) != 7)
      continue;
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    TraceLine t;
    t.time = static_cast<double>(timegm(&tm)) + static_cast<double>(usec) / 1e6;
    // The text follows the single blank after the time stamp.
    t.text = l.substr(27);
    out.push_back(t);
  }
  return out;
}

std::optional<size_t> findLine(const std::vector<TraceLine>& lines, const std::string& part, size_t from) {
  for (size_t i = from; i < lines.size(); ++i)
    if (contains(lines[i].text, part)) return i;
  return std::nullopt;
}

std::string field(const std::string& line, const std::string& key) {
  size_t p = line.find(" " + key + "=");
  if (p == std::string::npos) return {};
  p += key.size() + 2;
  size_t e = line.find(' ', p);
  return line.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

}  // namespace scn::test
