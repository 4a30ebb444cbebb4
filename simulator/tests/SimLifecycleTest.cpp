// The simulator as a process: its socket files and their rights, start-up
// refusals, the end on a signal, and command-line errors.
#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "KrTestSandbox.h"
#include "SimTestSupport.h"

using namespace simtest;

namespace {

// Gives the permission bits of the path itself, since lstat does not follow a symbolic link. A
// missing file yields 0xffff, which no masked mode can equal because 07777 ends at 0x0fff, so the
// comparison fails.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0xffff;
}

}  // namespace

TEST(SimLifecycle, SocketsAndLogArePrivateAndASignalRemovesTheDevice) {
  SimProcess sim;
  ASSERT_TRUE(sim.start());
  EXPECT_EQ(modeOf(SimProcess::socketPath()), 0600u);
  EXPECT_EQ(modeOf(SimProcess::controlPath()), 0600u);
  // The directory is checked as well, because its rights decide who can reach the files inside it.
  EXPECT_EQ(modeOf(SimProcess::socketPath().parent_path()), 0700u);
  EXPECT_EQ(modeOf(SimProcess::logPath()), 0600u);
  EXPECT_NE(sim.process().stdoutText().find("ready " + SimProcess::socketPath().string()), std::string::npos);

  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  // One completed exchange shows that the connection is being served before the signal arrives, so
  // the closing seen below concerns a live client.
  ASSERT_TRUE(link.request(DESCRIBE, 0));
  // Status 0 means that the simulator handled SIGTERM and ended by itself instead of being killed
  // by it.
  EXPECT_EQ(sim.process().stop(SIGTERM, 5000ms), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(SimProcess::socketPath()));
  EXPECT_FALSE(fs::exists(SimProcess::controlPath()));
  EXPECT_FALSE(link.receive(2s));
  EXPECT_TRUE(link.peerClosed());
}

TEST(SimLifecycle, ALiveDeviceIsNotReplacedButAStaleSocketIs) {
  SimProcess first;
  ASSERT_TRUE(first.start());
  LinkClient link;
  ASSERT_TRUE(link.connect(SimProcess::socketPath()));
  ASSERT_TRUE(link.request(DESCRIBE, 0));
  int status = 0;
  // Started without arguments, this second simulator wants the same default socket as the first
  // and must give up with status 1.
  kr::test::runToEnd(simulatorProgram(), {}, &status, {}, 10s);
  EXPECT_EQ(status, 1);
  // The old connection must still be served. This is also request 2, which the log is searched for
  // below.
  EXPECT_TRUE(link.request(DESCRIBE, 0));
  // The refused start leaves the running simulator's frame log as it was.
  const auto lines = first.logLines();
  // Compares the whole line, so request 1 must still be in the log unchanged after the refused
  // start.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "rx c1 seq=1 DESCRIBE ep=0x00 len=0"), lines.end());
  EXPECT_TRUE(first.waitForLog("rx c1 seq=2 DESCRIBE"));

  // A simulator killed outright leaves its socket files behind.
  first.process().stop(SIGKILL, 5000ms);
  ASSERT_TRUE(fs::exists(SimProcess::socketPath()));
  SimProcess second;
  // Another product number than the default, so that the reply below can be told from one of the
  // first simulator.
  ASSERT_TRUE(second.start({"--product", "0x4321"}));
  LinkClient again;
  ASSERT_TRUE(again.connect(SimProcess::socketPath()));
  auto d = again.request(DESCRIBE, 0);
  ASSERT_TRUE(d);
  // The product number is sent low byte first, so 0x4321 has 0x21 at this place.
  EXPECT_EQ(d->payload.at(2), 0x21);
  // The new simulator's log begins empty: nothing of the killed one's is left.
  const auto fresh = second.logLines();
  ASSERT_FALSE(fresh.empty());
  // Searching backwards from position 0 can only match at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(fresh.front().rfind("ev c0 start vendor=", 0), 0u) << fresh.front();
  // Exactly one: the request made through `again`. The two sent to the killed simulator would
  // raise the count if its log had been kept.
  EXPECT_EQ(std::count_if(fresh.begin(), fresh.end(),
                          [](const std::string& l) { return l.find("DESCRIBE") != std::string::npos; }),
            1);
}

TEST(SimLifecycle, AFileThatIsNoSocketIsLeftAlone) {
  // A plain file stands where the socket should go. Deleting it as if it were a stale socket would
  // destroy the user's data.
  const fs::path place = kr::test::freshDir("places") / "dev.sock";
  kr::test::writeFile(place, "keep me");
  int status = 0;
  kr::test::runToEnd(simulatorProgram(), {"--socket", place.string()}, &status, {}, 10s);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(kr::test::readFile(place), "keep me");
  // The control socket made before the refusal is gone again.
  EXPECT_FALSE(fs::exists(SimProcess::controlPath()));
}

TEST(SimLifecycle, PlacesCanBeGivenOnTheCommandLine) {
  const fs::path dir = kr::test::freshDir("places");
  // The process is started directly, because SimProcess works with the default places and this
  // test must show that those stay unused.
  kr::test::KrTestProcess proc;
  ASSERT_TRUE(proc.start(simulatorProgram(), {"--socket", (dir / "d.sock").string(), "--control",
                                              (dir / "c.sock").string(), "--log", (dir / "f.log").string()}));
  // Waits for the socket file to appear, because the connection below can only be made once it
  // exists.
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(dir / "d.sock"); }, 10000ms));
  LinkClient link;
  ASSERT_TRUE(link.connect(dir / "d.sock"));
  ASSERT_TRUE(link.request(DESCRIBE, 0));
  EXPECT_TRUE(fs::exists(dir / "c.sock"));
  EXPECT_NE(kr::test::readFile(dir / "f.log").find("rx c1 seq=1 DESCRIBE ep=0x00 len=0"), std::string::npos);
  EXPECT_FALSE(fs::exists(SimProcess::socketPath()));
  // SIGINT must end the simulator as cleanly as SIGTERM does in the test above: status 0 and the
  // socket removed.
  EXPECT_EQ(proc.stop(SIGINT, 5000ms), std::optional<int>(0));
  EXPECT_FALSE(fs::exists(dir / "d.sock"));
}

TEST(SimLifecycle, NameSelectsTheSocketFile) {
  SimProcess sim;
  ASSERT_TRUE(sim.start({}, "second"));
  EXPECT_TRUE(fs::exists(SimProcess::socketPath("second")));
  EXPECT_FALSE(fs::exists(SimProcess::socketPath()));
  EXPECT_TRUE(sim.waitForLog("ev c0 start"));
}

TEST(SimLifecycle, BadCommandLinesAreRefusedWithTheirReason) {
  const fs::path dir = kr::test::freshDir("scripts");
  // The fault is on the second line of each script, after one that is accepted, so the expected
  // "FILE:2:" proves that lines are counted.
  kr::test::writeFile(dir / "bad.txt", "answer 0x00\nanswer 0x12 in=pattern:x\n");
  kr::test::writeFile(dir / "unknown.txt", "# fine\nbutton press\n");
  kr::test::writeFile(dir / "badset.txt", "set stream on\nset stream sometimes\n");
  // Several values lie just past a limit: 0x10000 needs 17 bits, `hex:abc` ends in half a byte,
  // and 0x80 has endpoint number 0. Others contradict themselves, such as data both in and out, or
  // a `cdb=` that starts with another operation code.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--vendor", "0x10000"}, "bad identifier"},
      {{"--location", "-1"}, "bad location"},
      {{"--speed", "warp"}, "bad speed"},
      {{"--endpoints", "0x81:bulk:0"}, "bad max packet size"},
      {{"--endpoints", "0x81,0x81"}, "endpoint given twice"},
      {{"--endpoints", "0x80"}, "bad endpoint address"},
      {{"--endpoints", "0x81:fast"}, "bad endpoint type"},
      {{"--answer", "0x00 in=hex:abc"}, "bad value: in=hex:abc"},
      {{"--answer", "0x00 fault=melt"}, "bad value: fault=melt"},
      {{"--answer", "0x00 fault=stall@data"}, "without a data phase"},
      {{"--answer", "0x00 in=hex:01 out=1"}, "bad value: out=1"},
      {{"--answer", "0x1d cdb=1e"}, "bad value: cdb=1e"},
      {{"--answer", "zz"}, "operation code"},
      {{"--script", (dir / "bad.txt").string()}, "bad.txt:2: bad value: in=pattern:x"},
      {{"--script", (dir / "unknown.txt").string()}, "unknown.txt:2: unknown line: button"},
      {{"--script", (dir / "badset.txt").string()}, "badset.txt:2: set stream takes off, or on"},
      {{"--script", (dir / "missing.txt").string()}, "cannot read script"},
      {{"--name", "../x"}, "bad name"},
      {{"--rate", "fast"}, "bad rate"},
      {{"--frobnicate", "1"}, "unknown option"},
      {{"--vendor"}, "missing value"},
  };
  for (const auto& [args, reason] : cases) {
    kr::test::KrTestProcess proc;
    ASSERT_TRUE(proc.start(simulatorProgram(), args));
    // Status 2 stands for a bad command line, while a refused place ends with 1 in the tests
    // above.
    EXPECT_EQ(proc.wait(10000ms), std::optional<int>(2)) << args[0];
    EXPECT_NE(proc.stderrText().find(reason), std::string::npos) << proc.stderrText();
  }
  // After all the refused starts no device file may have been left behind.
  EXPECT_FALSE(fs::exists(SimProcess::socketPath()));
}
