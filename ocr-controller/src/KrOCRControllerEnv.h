// What the OCR controller process knows of its place and its computer: the
// paths it works with, its settings file, the hardware probe, its trace log,
// the clock, and who a peer is.
//
// Paths (KrOCRControllerPaths::fromExecutable): the controller's bundle is
// the ".app" folder three levels above its executable (.../X.app/Contents/
// MacOS/x); the folder that holds it is the manager's Contents/Resources; the
// client executable is <that folder>/OCRControllerProcessForMavlorin.app/
// Contents/Resources/OCRClientProcessForMavlorin.app/Contents/MacOS/
// OCRClientProcessForMavlorin; the manager's executable is <manager>/
// Contents/MacOS/<CFBundleExecutable of the manager's Info.plist, else the
// manager bundle's name without ".app">; the engine folder is
// KR_OCR_ENGINE_DIR when set, else the manager's Contents/Lib; the settings
// file is <controller bundle>/Contents/KRControllerProcess.plist. Tests may
// build their own paths, or take them from any executable path (forExecutable).
//
// The client's environment (clientEnvironment) is exactly: LD_LIBRARY_PATH
// and IDR_DICT_DIR, both the engine folder, plus each variable of
// kClientPassThrough that is set in the controller's own environment.
//
// Nothing here throws; every function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// The bound of the client's start check (DESIGN.md: an unbounded wait ends
// after 120 s); KR_OCR_START_LIMIT_MS shortens it for tests.
inline constexpr int kOCRStartCheckLimitMs = 120000;
// How long a controller that has never had a server waits for its first start
// event before it quits (a requester that launched it and went away);
// KR_OCR_FIRST_START_LIMIT_MS shortens it for tests.
inline constexpr int kOCRFirstStartLimitMs = 120000;

// The platform variables a client keeps from the controller's environment,
// each only when set: the sandbox root and what the folder layer, the system
// log and the language-data lookup read.
inline constexpr const char* kClientPassThrough[] = {
    "KR_ROOT",         "HOME",          "TMPDIR",          "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME",
    "XDG_DATA_HOME",   "XDG_STATE_HOME", "XDG_CACHE_HOME", "KR_TESSDATA",     "KR_SYSLOG_FILE"};

struct KrOCRControllerPaths {
  std::string controllerBundle;   // ".../OCRControllerProcessForMavlorin.app"
  std::string clientExecutable;
  std::string managerExecutable;  // the program whose events count as the manager's
  std::string engineFolder;
  std::string settingsFile;
  int startCheckLimitMs = kOCRStartCheckLimitMs;
  int firstStartLimitMs = kOCRFirstStartLimitMs;

  // From this process's executable (/proc/self/exe) and the environment.
  static KrOCRControllerPaths fromExecutable();
  // The same rules for the controller executable at `executablePath`.
  static KrOCRControllerPaths forExecutable(const std::string& executablePath);
};

// "KRControllerProcess.plist": missing file, a root that is no dictionary,
// missing or wrong-typed keys (anything but an integer that fits 32 bits) and
// 0 keep the defaults.
struct KrOCRControllerSettings {
  int32_t maxClientNumber = 2;
  int32_t memCheckSize = 1;
  int32_t cpuCheckNumber = 1;
  static KrOCRControllerSettings read(const std::string& path);
};

// The client's whole environment, as "NAME=value" strings.
std::vector<std::string> clientEnvironment(const KrOCRControllerPaths& paths);

// The hardware probe: processors and physical memory in GB from /proc
// (cpuinfo, meminfo; KR_OCR_PROC_ROOT names a folder holding the two files
// instead, for tests). False, with what could be read stored, when a value
// is missing.
bool getHardWareConfig(int32_t* cpuCount, float* memoryGB);

// True when `pid` runs the manager's program: its executable (/proc/<pid>/exe)
// is the file `managerExecutable` (the same path, or the same file).
bool isManagerProcess(pid_t pid, const std::string& managerExecutable);

// The requester's identity as the server watches it: its pid and the start
// time /proc shows for it, so a reused pid is not taken for it.
struct KrProcessSerial {
  pid_t pid = 0;
  uint64_t startTime = 0;
  static KrProcessSerial of(pid_t pid);  // startTime 0 when it cannot be read
  bool stillRuns() const;                // same process, running, not a zombie
};

// Trace lines through the system log when the bundle's Info.plist "logOut" is
// true (setLogSwitch), printf-style; NSLog-style lines always.
void setLogSwitch(bool on);
bool logSwitch();
void WriteNSLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void AlwaysNSLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The Info.plist "logOut" of the controller bundle.
bool readLogOutSwitch(const std::string& bundle);

// Microseconds of the monotonic clock (the logging core's getCurrentTimes,
// KRConsoleLog.h, which this process links).
uint64_t getCurrentTimes();
// SIGKILL to `pid` (the hang-up watch's kill); nothing for a pid of 0 or less,
// which kill(2) would take for a process group.
void KillProcessWithPID(pid_t pid);
