// Shared fixture of the logging-core tests: a fresh log in the sandbox, the
// staged manager bundle as main bundle, system log and console captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

// Entries at a log file's path that no log may write to or through, with the
// words that end the refusal's reason. The one that takes root to make (a
// file given to another uid) is last, so that a test skipping it has run the
// others.
struct RefusedEntry {
  const char* name;
  bool needsRoot;
  void (*make)(const std::string& path);
  const char* reason;
};
const std::vector<RefusedEntry>& refusedEntries();
// Kind, owner, mode, size and content (or link target and the target's
// content) of the entry at `path`, for comparing before and after.
std::string entryState(const std::string& path);

class KRLogFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // For each of refusedEntries() made at `path`: runs `write`, then checks
  // that the entry is as it was and that the console names `caller` and says
  // "<what> not written: <path><reason>". Skips the test at the entry that
  // needs root when not run as root (it is the last).
  void expectRefusedEntriesKept(const std::string& path, const std::string& caller, const std::string& what,
                                const std::function<void()>& write);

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
