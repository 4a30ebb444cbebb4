/*
 * Gives each test a root directory of its own through KR_ROOT, runs netbringup below it and turns
 * what the run left behind into values a test can compare. The constructor prepares the root and a
 * succeeding wmiconfig. A test then stores a configuration and scripts answers before run(),
 * because netbringup reads them while it runs. run() collects both exit statuses, and trace(),
 * events() and wmiconfigRuns() are meaningful only after it. tagged() and values() reduce trace
 * lines and event records to the parts that tests compare.
 */
#include "NetbringupRun.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "ScnTestChildren.h"
#include "app_cls_sdk_public.h"

namespace fs = std::filesystem;

namespace nb::test {

namespace {

// Ends and reaps the children of this process that are still running (a
// forked netbringup child that did not end in time); again while some are
// left, since the stand-in of a killed child becomes this process's child.
void killOwnChildren() {
  // Bounded to ten rounds so that a child which keeps reappearing cannot hang the test run.
  for (int round = 0; round < 10; ++round) {
    const std::vector<pid_t> children = scn::test::ownChildren();
    if (children.empty()) return;
    for (const pid_t pid : children) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
  }
}

}  // namespace

// The old KR_ROOT is copied into a string before setenv replaces it, so the destructor can put it
// back for the next test.
NetbringupRun::NetbringupRun()
    : oldRoot_(std::getenv("KR_ROOT")), root_(kr::test::freshDir("root")) {
  setenv("KR_ROOT", root_.c_str(), 1);
  for (const char* d : {"tmp/scanner/app", "var/scanner/app/log", "var/scanner/sdk", "usr/sbin"})
    fs::create_directories(root_ / d);
  wmiconfig(0);
  // Orphans of netbringup (its forked child) become this process's children.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

NetbringupRun::~NetbringupRun() { setenv("KR_ROOT", oldRoot_.c_str(), 1); }

void NetbringupRun::storeConfig(const std::string& text) {
  // A failing ASSERT_EQ leaves only this helper; the calling test goes on and is still marked as
  // failed.
  ASSERT_EQ(0, pubkit_store_write(0, static_cast<uint32_t>(text.size()), text.data(), text.size()));
}

void NetbringupRun::wmiconfig(int exitStatus, bool present) const {
  fs::path p = root_ / "usr/sbin/wmiconfig";
  if (!present) {
    fs::remove(p);
    return;
  }
  // Brackets around each argument keep the boundaries visible: one argument "a b" is logged as [a
  // b], two as [a][b]. The log is appended to, so a second run adds a line.
  kr::test::writeFile(p, "#!/bin/sh\n{ printf '[%s]' \"$0\"; for a in \"$@\"; do printf '[%s]' \"$a\"; done; echo; } >> '" +
                             (root_ / "wmiconfig.runs").string() + "'\nexit " + std::to_string(exitStatus) + "\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void NetbringupRun::holdingWmiconfig() const {
  fs::path p = root_ / "usr/sbin/wmiconfig";
  // The loop gives up after 400 sleeps of 0.05 s, which keeps a missing parent.ended from holding
  // the child forever.
  kr::test::writeFile(p, "#!/bin/sh\necho held >> '" + (root_ / "wmiconfig.runs").string() + "'\ni=0\nwhile [ ! -e '" +
                             (root_ / "parent.ended").string() +
                             "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done\nexit 0\n");
  fs::permissions(p, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

RunResult NetbringupRun::run(const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  RunResult r;
  // One deadline covers both processes: time the parent uses is no longer available to the child.
  auto end = std::chrono::steady_clock::now() + timeout;
  kr::test::KrTestProcess proc;
  if (!proc.start(NETBRINGUP_PATH, args, layerEnv())) {
    ADD_FAILURE() << "netbringup could not be started";
    return r;
  }
  auto started = std::chrono::steady_clock::now();
  r.parent = proc.wait(timeout);
  r.parentTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  err_ = proc.stderrText();
  if (!r.parent) {
    ADD_FAILURE() << "netbringup did not end in time";
    proc.stop(SIGKILL, 2000ms);
    killOwnChildren();
    return r;
  }
  // Written only after the parent has been reaped; this file releases the script of
  // holdingWmiconfig().
  kr::test::writeFile(root_ / "parent.ended", "");
  // The forked child, if any, is ours now.
  for (bool first = true;; first = false) {
    int status = 0;
    pid_t pid = waitpid(-1, &status, WNOHANG);
    if (pid > 0) {
      // A child ended by a signal is reported as in a shell: SIGKILL (9) gives 137, which cannot
      // be mistaken for exit status 0 or 1.
      r.child = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (pid < 0) break;  // no child left: netbringup did not fork
    // Only the first poll counts, since it comes right after the parent's end; later polls merely
    // wait.
    if (first) r.childRanOn = true;
    if (std::chrono::steady_clock::now() >= end) {
      ADD_FAILURE() << "the child of netbringup did not end in time";
      killOwnChildren();
      break;
    }
    struct timespec ts {0, 10 * 1000 * 1000};
    nanosleep(&ts, nullptr);
  }
  return r;
}

std::vector<std::string> NetbringupRun::trace() const {
  static const std::string shape = "dddd/dd/dd dd:dd:dd.dddddd ";
  std::vector<std::string> out;
  for (const std::string& l : scn::test::splitLines(kr::test::readFile(root_ / "var/scanner/app/log/scl_init.log"))) {
    // The stamp is 27 characters long. A line that does not fit the shape fails the test but is
    // kept whole, so positions in the result still match the file.
    bool ok = l.size() >= shape.size();
    for (size_t i = 0; ok && i < shape.size(); ++i)
      ok = shape[i] == 'd' ? (l[i] >= '0' && l[i] <= '9') : l[i] == shape[i];
    EXPECT_TRUE(ok) << l;
    out.push_back(ok ? l.substr(shape.size()) : l);
  }
  return out;
}

std::vector<ctllog_event> NetbringupRun::events(bool library) const {
  std::vector<ctllog_event> out;
  for (const ctllog_event& e : ScnTestLayers::events()) {
    bool ours = library ? (e.source1 == 0x98 && e.source2 == 0x41 && e.source3 == 0xA1)
                        : (e.source1 == 0x99 && e.source2 == 0x50 && e.source3 == 0xB0);
    if (ours) out.push_back(e);
  }
  return out;
}

std::vector<std::string> NetbringupRun::wmiconfigRuns() const {
  return scn::test::splitLines(kr::test::readFile(root_ / "wmiconfig.runs"));
}

std::vector<std::string> tagged(const std::vector<std::string>& trace, const std::string& tag, const std::string& rest) {
  std::vector<std::string> out;
  for (const std::string& t : trace) {
    if (t.rfind(tag, 0) != 0) continue;
    size_t i = tag.size();
    size_t digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
    // The rest must match to the end of the line: "[INFO]" with "load_config end" finds "[INFO]12
    // load_config end", but not a line with more text behind it. The place number is skipped, so
    // tests need not know it.
    if (digits > 0 && t.compare(i, std::string::npos, " " + rest) == 0) out.push_back(t);
  }
  return out;
}

std::vector<uint32_t> values(const ctllog_event& e) {
  // An event without a record gives an empty list, which differs from a record of three zeros.
  if (!e.has_record) return {};
  return {e.record.value1, e.record.value2, e.record.value3};
}

}  // namespace nb::test
