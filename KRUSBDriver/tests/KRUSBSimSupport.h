// The USB tests' side of the simulated scanner: runs kr-scanner-sim inside
// the test's sandbox (KrTestProcess), talks to its control socket and reads
// its frame log.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KrTestProcess.h"

namespace kr::test {

class KRUSBSim {
 public:
  KRUSBSim() = default;
  ~KRUSBSim();
  KRUSBSim(const KRUSBSim&) = delete;
  KRUSBSim& operator=(const KRUSBSim&) = delete;

  // Starts the simulator as device `name` with extra options and waits for its
  // "ready" line; false (and a test failure) when it does not come.
  bool start(const std::string& name, const std::vector<std::string>& args = {});
  // Ends it with SIGTERM (its socket file goes away) and waits for the exit.
  void stop();
  bool running() { return process_.running(); }
  // Sends one control command; true when it answered "ok".
  bool control(const std::string& command);
  // Sends one control command; its whole answer line ("ok ..." or "error ...",
  // "" when none came).
  std::string ask(const std::string& command) const;
  // The EEPROM image as "get eeprom" reports it (empty when it was refused).
  std::vector<uint8_t> eeprom() const;
  // The frame log's lines so far.
  std::vector<std::string> frameLog() const;
  // Waits until a frame-log line contains every one of `parts`.
  bool waitForLogLine(const std::vector<std::string>& parts, std::chrono::milliseconds timeout) const;

  const std::string& name() const { return name_; }
  std::filesystem::path socket() const;
  // What the simulator wrote so far (its ready line among it).
  std::string stdoutText() const { return process_.stdoutText(); }
  std::string stderrText() const { return process_.stderrText(); }

 private:
  std::string name_;
  KrTestProcess process_;
};

// A 31-byte USB command block around a CDB of 6, 10 or 12 bytes.
std::vector<uint8_t> commandBlock(const std::vector<uint8_t>& cdb);

}  // namespace kr::test
