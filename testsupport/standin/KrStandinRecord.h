// Reading the record file of kr_outside_standin (see KrOutsideStandin.cpp for
// the line format): each line is "<pid> <kind> <details>". Several stand-ins
// may append to one file; their lines are told apart by pid, and a pid's role
// by the name on its "start" line. Reads the file anew on every call; a line
// being written (no newline yet) is left out. No Qt.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kr::test {

struct KrStandinLine {
  pid_t pid = 0;
  std::string kind;     // start, ready, signal, event, error, exit
  std::string details;  // the rest of the line after the kind
};

class KrStandinRecord {
 public:
  explicit KrStandinRecord(std::filesystem::path file) : file_(std::move(file)) {}
  const std::filesystem::path& file() const { return file_; }

  std::vector<KrStandinLine> lines() const;
  // The lines of `pid` (all pids for 0) of `kind` (all kinds when empty), in order.
  std::vector<KrStandinLine> linesOf(pid_t pid, const std::string& kind = {}) const;
  // The pids whose "start" line has this executable file name, in start order.
  std::vector<pid_t> started(const std::string& name) const;
  // The argv of the "start" line of `pid` (empty when there is none).
  std::vector<std::string> argvOf(pid_t pid) const;
  // Details of the "event" lines of `pid` (all pids for 0) that begin with
  // "<class> <id>" when `classAndId` is given ("Krdm opwd").
  std::vector<std::string> events(pid_t pid, const std::string& classAndId = {}) const;
  // Whether `pid` has written a "ready" line (listening and registered).
  bool isReady(pid_t pid) const { return !linesOf(pid, "ready").empty(); }
  // Waits until there is a line of `pid` (0: any) of `kind` whose details
  // contain `text`; false after `timeout`.
  bool waitFor(pid_t pid, const std::string& kind, const std::string& text, std::chrono::milliseconds timeout) const;

 private:
  std::filesystem::path file_;
};

// Parses a JSON array of strings as the stand-in writes it; empty on a syntax error.
std::vector<std::string> parseJsonStringArray(const std::string& text);

}  // namespace kr::test
