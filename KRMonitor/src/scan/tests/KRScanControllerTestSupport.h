// Helpers the scan controller's tests share: running the main loop until a
// condition holds, capturing console lines, observing notifications with their
// error codes, reading the hub's USB reports, a manager bundle of the test's
// own, and the simulated scanner at a location with its frame-log counts.
// (kr::test::waitUntil of KrTestProcess.h is the form without an event loop.)
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "KRDevValueMap.h"
#include "KRNotificationCenter.h"
#include "KRUSBSimSupport.h"
#include "KrRecordingUIController.h"

namespace kr::test {

// ----- the main loop ---------------------------------------------------------------------------

// Runs the main loop until `done` holds; false when `timeout` passes first.
// Generous by default: sanitizers and a loaded machine slow the polls down.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Runs the application's loop with `first` queued as its first event; a guard
// ends a loop still running after `guard` with code 99. Returns the loop's code.
int execWithGuard(const std::function<void()>& first, std::chrono::milliseconds guard = std::chrono::seconds(60));

// ----- console lines ---------------------------------------------------------------------------

// Collects the console lines written while it lives (from any thread).
class ConsoleLines {
 public:
  ConsoleLines();
  ~ConsoleLines();
  ConsoleLines(const ConsoleLines&) = delete;
  ConsoleLines& operator=(const ConsoleLines&) = delete;

  // A line equal to `line`.
  bool has(const std::string& line) const;
  // A line containing `text`.
  bool contains(const std::string& text) const;
  // Every line so far, joined (for failure messages).
  std::string text() const;
  void clear();

 private:
  static void sink(const std::string& text, void* self);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// ----- notifications ---------------------------------------------------------------------------

// A notification's name and the code under its "Error Code Keystring" (0 without one).
struct PostedCode {
  std::string name;
  uint32_t code = 0;
  bool operator==(const PostedCode& o) const { return name == o.name && code == o.code; }
};
void PrintTo(const PostedCode& p, std::ostream* os);

// Observes notification names on the default centre (delivered on the main
// loop), keeping every one seen in arrival order.
class Observed {
 public:
  explicit Observed(std::initializer_list<const char*> names);
  explicit Observed(const char* name) : Observed({name}) {}
  ~Observed();
  Observed(const Observed&) = delete;
  Observed& operator=(const Observed&) = delete;

  size_t count() const { return seen_.size(); }
  const std::vector<KRNotification>& seen() const { return seen_; }
  // The `i`th notification's name and error code.
  PostedCode posted(size_t i) const;

 private:
  std::vector<KRObserverToken> tokens_;
  std::vector<KRNotification> seen_;
};

// ----- the hub's USB reports -------------------------------------------------------------------

// The dictionaries of the hub's deviceChangeForUSB calls so far, in order.
std::vector<KRDevValueMap> usbReports(const KrRecordingUIController& hub);
// How many of those calls carried "Device Connect" `connected`.
size_t usbReportsWithConnect(const KrRecordingUIController& hub, int connected);

// ----- bundles ---------------------------------------------------------------------------------

// A manager bundle of the test's own in a fresh folder named after `stem`:
// "Manager.app" with Contents/Resources and, when `infoPlist` is not empty,
// that text as its Info.plist. Returns the bundle's path.
std::filesystem::path makeOwnBundle(const std::string& stem, const std::string& infoPlist = {});

// ----- the simulated scanner -------------------------------------------------------------------

// A location or product identifier as the simulator's options take it ("0x%08x").
std::string hexLocation(uint32_t value);

// Starts `sim` as device `name` at USB location `location`, with `more` options.
bool startSimAt(KRUSBSim& sim, const std::string& name, uint32_t location, const std::vector<std::string>& more = {});

// Frame-log lines of hardware-status commands the scanner took, from line `from` on.
inline size_t hardwareStatusCommands(const KRUSBSim& sim, size_t from = 0) {
  const std::vector<std::string> log = sim.frameLog();
  size_t n = 0;
  for (size_t i = from; i < log.size(); ++i)
    if (log[i].find(" command op=0xc2 ") != std::string::npos) ++n;
  return n;
}

}  // namespace kr::test
