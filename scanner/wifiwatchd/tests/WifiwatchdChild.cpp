#include "WifiwatchdChild.h"

#include <dirent.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace scn::test {

namespace {

constexpr const char* kTraceFile = "/var/scanner/app/log/wfm_trc.log";

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// The process in /proc that runs wifiwatchd as our child with this root.
pid_t findDaemon(const fs::path& root) {
  std::error_code ec;
  const fs::path exe = fs::canonical(WIFIWATCHD_PATH, ec);
  const std::string rootVar = "KR_ROOT=" + root.string();
  for (const auto& entry : fs::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code e2;
    if (fs::read_symlink(entry.path() / "exe", e2) != exe) continue;
    std::string stat = kr::test::readFile(entry.path() / "stat");
    size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    char state = 0;
    int ppid = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) != 2 || ppid != getpid()) continue;
    std::string environ = kr::test::readFile(entry.path() / "environ");
    std::string needle = rootVar + '\0';
    if (environ.compare(0, needle.size(), needle) != 0 && !contains(environ, std::string(1, '\0') + needle))
      continue;
    return static_cast<pid_t>(std::stoi(name));
  }
  return -1;
}

}  // namespace

WifiwatchdChild::WifiwatchdChild() : root_(kr::test::freshDir("root")), layers_(kr::test::freshDir("layers")) {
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

void WifiwatchdChild::script(const std::string& layer, const std::string& lines) const {
  std::ofstream(layers_ / (layer + ".answers"), std::ios::app) << lines;
}

bool WifiwatchdChild::start(bool expectDaemon) {
  kr::test::KrTestProcess launcher;
  if (!launcher.start(WIFIWATCHD_PATH, {},
                      {{"KR_ROOT", root_.string()},
                       {"KR_SCANNER_LAYER_RECORD", layers_.string()},
                       {"TZ", std::string("UTC")},
                       {"APP_DEBUG", std::nullopt}}))
    return false;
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

std::vector<std::string> WifiwatchdChild::layerLog(const std::string& layer) const {
  return splitLines(kr::test::readFile(layers_ / (layer + ".log")));
}

std::vector<std::string> WifiwatchdChild::calls(const std::string& layer, const std::string& function) const {
  std::vector<std::string> out;
  for (const std::string& l : layerLog(layer))
    if (l.compare(0, function.size() + 1, function + " ") == 0) out.push_back(l);
  return out;
}

std::vector<ctllog_event> WifiwatchdChild::events() const {
  std::vector<ctllog_event> out;
  for (const std::string& l : layerLog("ctllog")) {
    ctllog_event e;
    if (ctllog_parse_line(l, &e)) out.push_back(e);
  }
  return out;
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
