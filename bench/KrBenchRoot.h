// The root folder (KR_ROOT) a benchmark runs in: the caller's, or a fresh
// temporary one below TMPDIR (or /tmp).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kr::bench {

// Leaves a set KR_ROOT alone (*ownRoot empty); otherwise makes a temporary
// folder, points KR_ROOT at it and gives it in *ownRoot for the caller to
// remove at the end. False (after a message) when no folder can be made.
inline bool useBenchRoot(std::string* ownRoot) {
  ownRoot->clear();
  const char* root = std::getenv("KR_ROOT");
  if (root && *root) return true;
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/krbench-XXXXXX";
  if (!mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return false;
  }
  *ownRoot = tmpl;
  setenv("KR_ROOT", ownRoot->c_str(), 1);
  return true;
}

}  // namespace kr::bench
