// kr-scanner-sim with its network personality, run by a test: started with
// --net on free ports below the test's sandbox, driven through its control
// socket, stopped by the destructor.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "KrTestProcess.h"
#include "PcWifiFreePort.h"

namespace pcwifitest {

inline constexpr char kSimPassword[] = "pcwifi-test-pw";

class SimScanner {
 public:
  SimScanner() = default;
  ~SimScanner();
  SimScanner(const SimScanner&) = delete;
  SimScanner& operator=(const SimScanner&) = delete;

  // Starts the simulator (scanner password kSimPassword, POWER_ON to
  // `notifyPort`) and waits for its ready line; false (and a test failure)
  // when it does not come up.
  bool start(uint16_t notifyPort, const std::vector<std::string>& extra = {});
  void stop();

  uint16_t searchPort() const { return searchPort_; }
  uint16_t controlPort() const { return controlPort_; }

  // One control line; the answer line ("" when none came).
  std::string control(const std::string& line);
  // A control line that must answer "ok" (a test failure otherwise).
  void must(const std::string& line);
  // The entries of `get net log`, oldest first.
  std::vector<std::string> netLog();
  // The value of `get net` for `key` ("reserved", "host", ...).
  std::string net(const std::string& key);

 private:
  kr::test::KrTestProcess proc_;
  std::filesystem::path controlPath_;
  uint16_t searchPort_ = 0;
  uint16_t controlPort_ = 0;
};

}  // namespace pcwifitest
