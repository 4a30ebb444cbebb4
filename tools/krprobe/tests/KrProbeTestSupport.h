// What the krprobe tests share: the fixed local time their --at options name,
// a runner of the probe binary (KR_PROBE_BIN, defined per test target) that
// keeps its exit status and both outputs, a reader of its "key value" lines,
// and hex text to bytes and back. When a check of a test fails, the standard
// error of every probe run of that test so far goes to the test's output
// (once each), so that a failure can be diagnosed from a CI log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "KrTestProcess.h"

namespace krprobetest {

// Environment overrides for a run; a value of std::nullopt removes a variable.
using Env = std::map<std::string, std::optional<std::string>>;

// The fixed time, as --at takes it and as the local time it names.
inline constexpr const char* kAt = "2024-03-05T09:07:02";

inline time_t atTime() {
  struct tm t {};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 7;
  t.tm_sec = 2;
  t.tm_isdst = -1;
  return mktime(&t);
}

// What the reader gives for a key no line starts with.
inline constexpr const char* kMissing = "<missing>";

struct ProbeRun {
  int status = -1;  // -1: it did not start or did not end in time
  std::string out, err;

  // The rest of the first line of standard output that starts with `key` and
  // a space; kMissing when none does.
  std::string operator[](const std::string& key) const {
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, key.size() + 1, key + " ") == 0) return line.substr(key.size() + 1);
    return kMissing;
  }

  // The numbers of that line, separated by white space.
  std::vector<double> numbers(const std::string& key) const {
    std::istringstream in((*this)[key]);
    std::vector<double> v;
    for (double d; in >> d;) v.push_back(d);
    return v;
  }
};

// The probe runs of the running test; on a failed check it prints the ones
// not printed yet: their arguments, exit status and standard error.
class ProbeRunLog : public ::testing::EmptyTestEventListener {
 public:
  void record(const std::vector<std::string>& args, const ProbeRun& r) {
    std::string line = "krprobe";
    for (const std::string& a : args) line += " " + a;
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.push_back({line, r.status, r.err});
  }
  void OnTestStart(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    runs_.clear();
    printed_ = 0;
  }
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (!result.failed()) return;
    std::lock_guard<std::mutex> lock(mutex_);
    for (; printed_ < runs_.size(); ++printed_) {
      const Run& run = runs_[printed_];
      std::cout << "[ probe    ] " << run.command << "\n[ probe    ] exit status " << run.status
                << (run.err.empty() ? ", nothing on standard error\n" : ", standard error:\n" + run.err);
      if (!run.err.empty() && run.err.back() != '\n') std::cout << '\n';
    }
    std::cout.flush();
  }

  // The one log, appended to the test program's listeners before its tests run.
  static ProbeRunLog& instance() {
    static ProbeRunLog* log = [] {
      auto* l = new ProbeRunLog;
      ::testing::UnitTest::GetInstance()->listeners().Append(l);  // owned by the listeners from here on
      return l;
    }();
    return *log;
  }

 private:
  struct Run {
    std::string command;
    int status;
    std::string err;
  };
  std::mutex mutex_;
  std::vector<Run> runs_;
  size_t printed_ = 0;
};

inline const bool kProbeRunLogInstalled = (ProbeRunLog::instance(), true);

// `head` followed by `tail`: a group's words before a case's arguments.
inline std::vector<std::string> joined(std::vector<std::string> head, const std::vector<std::string>& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

// Runs krprobe with `args` and the test's environment plus `env` until it ends
// or `timeout` passes (then it is killed and the status is -1).
inline ProbeRun probe(const std::vector<std::string>& args, const Env& env = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  kr::test::KrTestProcess p;
  ProbeRun r;
  if (!p.start(KR_PROBE_BIN, args, env)) {
    ADD_FAILURE() << "krprobe did not start";
    return r;
  }
  r.status = p.wait(timeout).value_or(-1);
  r.out = p.stdoutText();
  r.err = p.stderrText();
  ProbeRunLog::instance().record(args, r);
  return r;
}

// The same run rooted at `root` (KR_ROOT), with `extra` variables besides.
inline ProbeRun probe(const std::vector<std::string>& args, const std::filesystem::path& root, Env extra = {},
                      std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
  extra["KR_ROOT"] = root.string();
  return probe(args, extra, timeout);
}

// Lower-case hex of `size` bytes, as the probe prints records and takes them.
inline std::string hexOf(const void* data, size_t size) {
  std::string hex;
  char b[3];
  for (size_t i = 0; i < size; ++i) {
    std::snprintf(b, sizeof b, "%02x", static_cast<const uint8_t*>(data)[i]);
    hex += b;
  }
  return hex;
}

// The bytes of a hex text; a digit pair that is not hex ends them.
inline std::vector<uint8_t> fromHex(const std::string& hex) {
  const auto nibble = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    const int hi = nibble(hex[i]), lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) break;
    out.push_back(static_cast<uint8_t>((hi << 4) | lo));
  }
  return out;
}

// The lines of `text` that start with `head`, in order.
inline std::vector<std::string> linesStartingWith(const std::string& text, const std::string& head) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);)
    if (l.rfind(head, 0) == 0) out.push_back(l);
  return out;
}

}  // namespace krprobetest
