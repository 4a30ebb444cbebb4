// The frame log: one text line per frame received, per reply and per event,
// each written with one write() as it happens, so a test can read the file
// at any time (line format in simulator/README.md). Thread-safe; a log that
// could not be opened, or none asked for, drops every line.
#pragma once

#include <mutex>
#include <string>

namespace krsim {

class SimFrameLog {
 public:
  SimFrameLog() = default;
  ~SimFrameLog();
  SimFrameLog(const SimFrameLog&) = delete;
  SimFrameLog& operator=(const SimFrameLog&) = delete;

  // Opens the file for appending, creating it (mode 0600) when missing; its
  // lines stay until clear(), so a simulator that is refused at start leaves
  // the log of the one that runs alone. 0 or errno.
  int open(const std::string& path);
  // Empties the file. 0 or errno (0 when no log is open).
  int clear();
  // Appends `line` and a newline.
  void line(const std::string& line);

 private:
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace krsim
