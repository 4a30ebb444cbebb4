// Shared fixture of the logging-core tests: a fresh log in the sandbox, the
// staged manager bundle as main bundle, system log and console captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "KRLog.h"
#include "KrClock.h"
#include "KrFolders.h"

namespace krlogtest {

uint32_t le32(const uint8_t* p);
uint16_t le16(const uint8_t* p);

// Every record walked from the newest, joined across the wrap point, stopping
// on null or before the lengths would exceed the ring's capacity.
std::vector<std::vector<uint8_t>> walkAll(const uint8_t* base);

// Writes the support-tool property list with `body` inside its <dict>.
void writeSupportToolPlist(const std::string& dictBody);

class KRLogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string sysLogText() const;
  std::vector<std::string> sysLogLines() const;
  std::string consoleText() const { return console_; }
  uint8_t* ring() const { return kr::log::ringBuffer(); }

  kr::clock::KrFakeClock clock_{1766340000, 5000123};
  std::string sysLogPath_;
  std::string console_;
  bool initLog_ = true;
  std::string savedRoot_;
};

}  // namespace krlogtest
