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

  // Creates or empties the file (mode 0600). 0 or errno.
  int open(const std::string& path);
  // Appends `line` and a newline.
  void line(const std::string& line);

 private:
  std::mutex mutex_;
  int fd_ = -1;
};

}  // namespace krsim
