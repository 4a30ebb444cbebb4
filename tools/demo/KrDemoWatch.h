// What the demonstration watches from outside while the scan runs: the
// simulated scanner's control socket and frame log, the manager's trace log,
// its event socket (the quit event, and the answer to the error dialog of an
// unplugged scanner), and the folders the results arrive in.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kr::demo {

// One command on the simulator's control socket; its answer line ("ok ...",
// "error ..."), or nullopt when the socket cannot be reached.
std::optional<std::string> simControl(const std::string& socket, const std::string& command);

// Sheets left in the simulator's hopper ("get stack"); nullopt when it does not answer.
std::optional<int> sheetsLeft(const std::string& socket);

// The frame log's state: how many hardware-status polls it shows, and whether
// the power-off set-up the manager makes on connecting is done.
struct FrameLogState {
  int statusPolls = 0;
  bool powerOffSetupDone = false;
};
FrameLogState readFrameLog(const std::filesystem::path& log);

// The manager's trace-log lines that contain `marker`, oldest first.
std::vector<std::string> traceLines(const std::string& marker);

// The modal alert a running manager shows: its text, its buttons; pressing
// `press` when it is one of them. nullopt when no alert is up.
struct ManagerAlert {
  QString text, informative;
  QStringList buttons;
  QString pressed;
};
std::optional<ManagerAlert> managerAlert(pid_t pid, const QString& press = {});

// Asks the manager to quit (the standard quit event): true when it accepts.
bool askToQuit(pid_t pid, int* status);

// True once the manager's event socket is there.
bool managerListens(pid_t pid);

// Regular files directly in `dir`, sorted by name.
std::vector<std::filesystem::path> filesIn(const std::filesystem::path& dir);

}  // namespace kr::demo
