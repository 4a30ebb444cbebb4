/*
 * Works out where the controller is installed, what its settings and the environment allow, what
 * hardware it has and who a peer process is. The paths come first: one executable path yields the
 * bundle folders, and from these follow the settings file, the client's environment and the
 * manager executable that peers are compared with. Failed reads end in defaults, empty strings,
 * false or a start time of 0, so callers test values. The trace functions share one writer and one
 * atomic switch, the only mutable state kept here.
 */
#include "KrOCRControllerEnv.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QVariant>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "KRSysLog.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrProcInfo.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kClientInBundle =
    "OCRControllerProcessForMavlorin.app/Contents/Resources/OCRClientProcessForMavlorin.app/Contents/MacOS/"
    "OCRClientProcessForMavlorin";
constexpr const char* kSettingsFileName = "KRControllerProcess.plist";

// Off until setLogSwitch is called, so WriteNSLog lines before that are dropped while AlwaysNSLog
// lines still appear. Atomic because the switch may be read and set from different threads.
std::atomic<bool> g_logSwitch{false};

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  // A variable that is set but empty counts as unset.
  return v && *v ? std::string(v) : fallback;
}

// A positive decimal number from the environment, else `fallback`.
int positiveEnvMs(const char* name, int fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  errno = 0;
  const long n = std::strtol(v, &end, 10);
  // The whole string must be a number: "1500" gives 1500, while "1500ms", "0", "-5" and
  // "99999999999" give the fallback. errno is cleared beforehand because strtol sets it on
  // overflow but does not reset it on success.
  if (errno != 0 || *end != '\0' || n <= 0 || n > INT_MAX) return fallback;
  return static_cast<int>(n);
}

std::string readSelfExe() {
  std::error_code ec;
  fs::path p = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : p.string();
}

// A settings value that counts: an integer that fits 32 bits and is not 0.
void readSetting(const QVariantMap& map, const char* key, int32_t* out) {
  const QVariant v = map.value(QString::fromLatin1(key));
  // The type is tested instead of converted, so a string or real that looks like a number is
  // refused. A missing key gives an invalid QVariant and fails here too; `out` then keeps the
  // caller's default.
  if (v.typeId() != QMetaType::LongLong) return;
  const qlonglong n = v.toLongLong();
  if (n == 0 || n < INT32_MIN || n > INT32_MAX) return;
  *out = static_cast<int32_t>(n);
}

bool readWholeFile(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  // Reads to the end of the stream instead of asking for a size first, because files under /proc
  // report a size of 0. An empty file still returns true, with empty text.
  ss << in.rdbuf();
  *out = ss.str();
  return true;
}

// "MemTotal:  16303548 kB" -> kB, or -1.
long long memTotalKB(const std::string& meminfo) {
  std::istringstream in(meminfo);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("MemTotal:", 0) != 0) continue;
    char* end = nullptr;
    errno = 0;
    // 9 is the length of "MemTotal:". strtoll skips the blanks and stops before " kB", so the
    // header's example line gives 16303548; if `end` has not moved there were no digits.
    const long long kb = std::strtoll(line.c_str() + 9, &end, 10);
    if (errno != 0 || end == line.c_str() + 9 || kb <= 0) return -1;
    return kb;
  }
  return -1;
}

// Lines "processor<blanks>: N" of cpuinfo.
int32_t processorLines(const std::string& cpuinfo) {
  std::istringstream in(cpuinfo);
  std::string line;
  int32_t n = 0;
  while (std::getline(in, line)) {
    if (line.rfind("processor", 0) != 0) continue;
    // After the 9 letters of "processor" only blanks may come before the colon: "processor\t: 0"
    // counts, "processor name : x" does not.
    const size_t rest = line.find_first_not_of(" \t", 9);
    if (rest != std::string::npos && line[rest] == ':') ++n;
  }
  return n;
}

void writeLine(const char* fmt, va_list ap) {
  char buf[2048];
  const int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
  if (n < 0) return;
  // vsnprintf returns the length the full text would have had, so a longer message is cut to the
  // 2047 characters that fit. Line ends are then stripped, since some callers pass "\n" and others
  // do not.
  std::string line(buf, static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  kr::log::writeSysLogLine(line);
}

}  // namespace

KrOCRControllerPaths KrOCRControllerPaths::fromExecutable() { return forExecutable(readSelfExe()); }

KrOCRControllerPaths KrOCRControllerPaths::forExecutable(const std::string& executablePath) {
  KrOCRControllerPaths p;
  const fs::path exe(executablePath);
  // The walk works on the text of the path alone. For
  // /opt/M.app/Contents/Resources/X.app/Contents/MacOS/X the bundle is
  // /opt/M.app/Contents/Resources/X.app and the manager bundle is /opt/M.app.
  const fs::path bundle = exe.parent_path().parent_path().parent_path();  // X.app <- Contents <- MacOS
  const fs::path resources = bundle.parent_path();                        // the manager's Contents/Resources
  const fs::path managerBundle = resources.parent_path().parent_path();
  p.controllerBundle = bundle.string();
  p.clientExecutable = (resources / kClientInBundle).string();
  p.settingsFile = (bundle / "Contents" / kSettingsFileName).string();

  std::string managerName = managerBundle.filename().string();
  // "M.app" becomes "M"; a folder named just ".app" keeps its name, so the result is not empty.
  if (managerName.size() > 4 && managerName.compare(managerName.size() - 4, 4, ".app") == 0)
    managerName.resize(managerName.size() - 4);
  kr::bundle::KrBundle manager(managerBundle.string());
  if (std::optional<std::string> name = manager.infoString("CFBundleExecutable"); name && !name->empty())
    managerName = *name;
  p.managerExecutable = (managerBundle / "Contents" / "MacOS" / managerName).string();
  p.engineFolder = envOr("KR_OCR_ENGINE_DIR", (managerBundle / "Contents" / "Lib").string());
  p.startCheckLimitMs = positiveEnvMs("KR_OCR_START_LIMIT_MS", kOCRStartCheckLimitMs);
  p.firstStartLimitMs = positiveEnvMs("KR_OCR_FIRST_START_LIMIT_MS", kOCRFirstStartLimitMs);
  return p;
}

KrOCRControllerSettings KrOCRControllerSettings::read(const std::string& path) {
  KrOCRControllerSettings s;
  QVariantMap map;
  // Returning here hands back the in-class defaults 2, 1 and 1. Past this point each key stands
  // alone: a bad value for one does not affect the others.
  if (kr::plist::readPlistDictionary(QString::fromStdString(path), &map) != kr::plist::PlistStatus::Ok) return s;
  readSetting(map, "maxClientNumber", &s.maxClientNumber);
  readSetting(map, "memCheckSize", &s.memCheckSize);
  readSetting(map, "cpuCheckNumber", &s.cpuCheckNumber);
  return s;
}

std::vector<std::string> clientEnvironment(const KrOCRControllerPaths& paths) {
  std::vector<std::string> env;
  env.push_back("LD_LIBRARY_PATH=" + paths.engineFolder);
  env.push_back("IDR_DICT_DIR=" + paths.engineFolder);
  for (const char* name : kClientPassThrough) {
    // Unlike envOr, a variable that is set but empty is passed on, as "NAME=".
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  }
  return env;
}

bool getHardWareConfig(int32_t* cpuCount, float* memoryGB) {
  const std::string root = envOr("KR_OCR_PROC_ROOT", "/proc");
  std::string meminfo, cpuinfo;
  const bool haveMem = readWholeFile(root + "/meminfo", &meminfo);
  const bool haveCpu = readWholeFile(root + "/cpuinfo", &cpuinfo);
  if (!haveMem && !haveCpu) {
    AlwaysNSLog("Function getHardWareConfig:create arrHardWareInfo failed\n");
    return false;
  }
  const long long kb = haveMem ? memTotalKB(meminfo) : -1;
  if (kb <= 0) {
    AlwaysNSLog("Function getHardWareConfig:get memsize failed\n");
    return false;
  }
  // Stored before the processors are counted, so a caller can get false and still have a valid
  // memory size; awakeFromNib relies on this. 16303548 kB gives about 15.55.
  if (memoryGB) *memoryGB = static_cast<float>(static_cast<double>(kb) / (1024.0 * 1024.0));
  const int32_t cpus = haveCpu ? processorLines(cpuinfo) : 0;
  if (cpus <= 0) {
    AlwaysNSLog("Function getHardWareConfig:get cpunumber failed\n");
    return false;
  }
  if (cpuCount) *cpuCount = cpus;
  return true;
}

bool isManagerProcess(pid_t pid, const std::string& managerExecutable) {
  if (pid <= 0 || managerExecutable.empty()) return false;
  kr::process::KrProcInfo info;
  if (kr::process::readProcInfo(pid, &info) != 0 || info.isZombie()) return false;
  // lexically_normal removes "." and ".." from the text without touching the disk, so this cheap
  // comparison comes before the two stat calls.
  if (!info.executable.empty() && fs::path(info.executable).lexically_normal() ==
                                      fs::path(managerExecutable).lexically_normal())
    return true;
  // The same file under another name (a hard link, a bind mount): stat of
  // /proc/<pid>/exe follows the link to the running image.
  struct stat running {}, manager {};
  const std::string exeLink = "/proc/" + std::to_string(pid) + "/exe";
  if (stat(exeLink.c_str(), &running) != 0 || stat(managerExecutable.c_str(), &manager) != 0) return false;
  // Device and inode together identify a file whatever its name.
  return S_ISREG(manager.st_mode) && running.st_dev == manager.st_dev && running.st_ino == manager.st_ino;
}

KrProcessSerial KrProcessSerial::of(pid_t pid) {
  KrProcessSerial s;
  s.pid = pid;
  kr::process::KrProcInfo info;
  if (pid > 0 && kr::process::readProcInfo(pid, &info) == 0) s.startTime = info.startTime;
  return s;
}

bool KrProcessSerial::stillRuns() const {
  // A start time of 0 means that of() could not read the process, so it can never count as
  // running.
  if (pid <= 0 || startTime == 0) return false;
  kr::process::KrProcInfo info;
  // A process recorded with start time 5000 and later found under the same pid with 9000 is
  // another process. One that belongs to another user counts as gone as well.
  return kr::process::readProcInfo(pid, &info) == 0 && info.uid == getuid() && !info.isZombie() &&
         info.startTime == startTime;
}

void setLogSwitch(bool on) { g_logSwitch.store(on); }
bool logSwitch() { return g_logSwitch.load(); }

void WriteNSLog(const char* fmt, ...) {
  // Tested before any formatting, so a switched-off trace costs little more than the evaluation of
  // its arguments.
  if (!g_logSwitch.load()) return;
  va_list ap;
  va_start(ap, fmt);
  writeLine(fmt, ap);
  va_end(ap);
}

void AlwaysNSLog(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  writeLine(fmt, ap);
  va_end(ap);
}

bool readLogOutSwitch(const std::string& bundle) {
  kr::bundle::KrBundle b(bundle);
  std::optional<int64_t> v = b.infoNumber("logOut");
  // A bundle without a "logOut" number reads as off.
  return v && *v != 0;
}

void KillProcessWithPID(pid_t pid) {
  if (pid > 0) kill(pid, SIGKILL);
}
