/*
 * Gives a test process its own folder tree and points the environment into it, then offers path
 * and file helpers. setUpSandbox must run first, because freshDir builds on the g_root it sets.
 * Child processes that inherit the environment land in the same tree.
 */
#include "KrTestSandbox.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace fs = std::filesystem;

namespace kr::test {
namespace {
fs::path g_root;
std::atomic<int> g_counter{0};
}  // namespace

void setUpSandbox() {
  // Short root under /tmp: local-socket paths must stay below 108 bytes.
  std::string tmpl = "/tmp/krt-XXXXXX";
  // mkdtemp replaces the X characters in place, so tmpl holds the real path afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  g_root = fs::path(tmpl);
  fs::create_directories(g_root / "home");
  fs::create_directories(g_root / "tmp");
  fs::create_directories(g_root / "run");
  fs::permissions(g_root / "run", fs::perms::owner_all, fs::perm_options::replace);
  setenv("KR_ROOT", g_root.c_str(), 1);
  setenv("HOME", (g_root / "home").c_str(), 1);
  setenv("TMPDIR", (g_root / "tmp").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (g_root / "run").c_str(), 1);
  // Inherited values would take precedence over the defaults below the new HOME.
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME",
                        "XDG_CONFIG_DIRS", "XDG_DATA_DIRS"}) {
    unsetenv(v);
  }
}

void tearDownSandbox() {
  // The empty check covers a run whose set-up never happened; KR_KEEP_SANDBOX counts whatever its
  // value.
  if (g_root.empty() || std::getenv("KR_KEEP_SANDBOX")) return;
  std::error_code ec;
  fs::remove_all(g_root, ec);
}

fs::path sandboxRoot() { return g_root; }

fs::path freshDir(const std::string& stem) {
  // Stem "proc" in process 412 gives t/proc-412-0, then t/proc-412-1.
  fs::path p = g_root / "t" / (stem + "-" + std::to_string(getpid()) + "-" + std::to_string(g_counter++));
  fs::create_directories(p);
  return p;
}

fs::path stageDir() {
  if (const char* s = std::getenv("KR_STAGE_DIR")) return fs::path(s);
  return fs::path(KR_TEST_STAGE_DIR);
}

fs::path binaryDir() { return fs::path(KR_TEST_BINARY_DIR); }

fs::path managerApp() {
  return stageDir() / "Korrivan Mavlorin Edition" / "Korrivan Manager Mavlorin Edition.app";
}

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void writeFile(const fs::path& p, const std::string& content) {
  // A bare file name has no parent to create.
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace kr::test
