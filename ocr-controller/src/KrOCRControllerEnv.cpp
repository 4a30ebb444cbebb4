// Placeholder until the controller's environment is built.
#include "KrOCRControllerEnv.h"

KrOCRControllerPaths KrOCRControllerPaths::fromExecutable() { return {}; }
KrOCRControllerSettings KrOCRControllerSettings::read(const std::string&) { return {}; }
std::vector<std::string> clientEnvironment(const KrOCRControllerPaths&) { return {}; }
bool getHardWareConfig(int32_t*, float*) { return false; }
bool isManagerProcess(pid_t, const std::string&) { return false; }
KrProcessSerial KrProcessSerial::of(pid_t pid) { return {pid, 0}; }
bool KrProcessSerial::stillRuns() const { return false; }
void setLogSwitch(bool) {}
bool logSwitch() { return false; }
void WriteNSLog(const char*, ...) {}
void AlwaysNSLog(const char*, ...) {}
bool readLogOutSwitch(const std::string&) { return false; }
uint64_t getCurrentTimes() { return 0; }
void KillProcessWithPID(pid_t) {}
