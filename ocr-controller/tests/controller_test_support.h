// Helpers of the controller's tests: environment variables set for one test,
// and the lines a fake client recorded for one of its processes.
#pragma once

#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "KrOCRFakeClient.h"

namespace kr::test {

// Sets or removes environment variables and restores them when it goes.
class ScopedEnv {
 public:
  ScopedEnv() = default;
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;
  void set(const std::string& name, const std::optional<std::string>& value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name.c_str());
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

// The recorded lines of process `pid`, without the "<pid> " in front.
inline std::vector<std::string> recordOf(const std::filesystem::path& record, pid_t pid) {
  std::vector<std::string> out;
  const std::string prefix = std::to_string(pid) + " ";
  for (const std::string& line : readOCRFakeClientRecord(record)) {
    if (line.rfind(prefix, 0) == 0) out.push_back(line.substr(prefix.size()));
  }
  return out;
}

// The recorded lines of every process that begin with `what`.
inline std::vector<std::string> recordLines(const std::filesystem::path& record, const std::string& what) {
  std::vector<std::string> out;
  for (const std::string& line : readOCRFakeClientRecord(record)) {
    const size_t sp = line.find(' ');
    if (sp != std::string::npos && line.compare(sp + 1, what.size(), what) == 0) out.push_back(line);
  }
  return out;
}

}  // namespace kr::test
