// krprobe usb against the real simulated scanner, and beside a transport of
// this process that holds its locks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

#include "KRUSBDriver.h"
#include "KRUSBSimSupport.h"
#include "KRUSBTestSupport.h"
#include "KrTestProcess.h"
#include "KRDevErrorCodes.h"
#include "KrFolders.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
using kr::test::fileLockFree;

std::filesystem::path probe() { return kr::test::binaryDir() / "bin" / "krprobe"; }

constexpr uint32_t kLocation = 0x14100000;

// Gives 0 for a path that cannot be read, so two missing files would compare as equal; check for 0
// before comparing.
ino_t inodeOf(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(UsbProbe, LockShowsTheLockFilesAndTheBusyCodes) {
  int status = -1;
  const std::string out = kr::test::runToEnd(probe(), {"usb", "lock", "--location", "0x14100000"}, &status);
  EXPECT_EQ(status, 0);
  const std::string runtime = kr::folders::path(kr::folders::Folder::Runtime);
  // The location is part of the file name, so scanners at different locations do not share a lock.
  EXPECT_NE(out.find("device lock " + runtime + "/krusbd.devicelock.0x14100000.lock valid=1"), std::string::npos)
      << out;
  EXPECT_NE(out.find("interface lock " + runtime + "/krusbd.interfacelock.0x14100000.lock valid=1"),
            std::string::npos)
      << out;
  // The locks do not nest: a second call on the transport that already holds one gets the same
  // busy code as a stranger.
  EXPECT_NE(out.find("LockDevice 0x00000000, again 0xe0020002, LockInterface 0x00000000, again 0xe0020002"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("another transport: LockDevice 0xe0020002, LockInterface 0xe0020002"), std::string::npos) << out;
  EXPECT_NE(out.find("UnlockDevice 0x00000000, UnlockInterface 0x00000000"), std::string::npos) << out;
}

TEST(UsbProbe, ProbeRunsBesideATransportLeaveItsLocksHeld) {
  KRUSBDriver holder;
  holder.m_ulLocationID = kLocation;
  ASSERT_EQ(holder.LockDevice(), 0);
  ASSERT_EQ(holder.LockInterface(), 0);
  const std::vector<std::string> paths = {holder.m_semDevice.path(kLocation), holder.m_semInterface.path(kLocation)};
  // Taken before the probe runs. A lock belongs to the file, not to its path: were the file
  // removed and made anew, the holder would keep a lock on the old one while others could lock the
  // new one.
  const ino_t deviceInode = inodeOf(paths[0]), interfaceInode = inodeOf(paths[1]);
  ASSERT_NE(deviceInode, 0u);

  // A run to its end: it sees the locks taken, and its own release frees nothing.
  int status = -1;
  const std::string out = kr::test::runToEnd(probe(), {"usb", "lock", "--location", "0x14100000"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("LockDevice 0xe0020002, again 0xe0020002, LockInterface 0xe0020002, again 0xe0020002"),
            std::string::npos)
      << out;
  // A run ended from outside in the middle.
  kr::test::KrTestProcess ended;
  ASSERT_TRUE(ended.start(probe(), {"usb", "lock", "--location", "0x14100000", "--hold", "60"}));
  // Waiting for this word makes the signal land while the probe is holding, not while it is still
  // starting.
  ASSERT_TRUE(kr::test::waitUntil([&] { return ended.stdoutText().find("holding") != std::string::npos; }, 10s));
  // An end by signal is reported as 128 plus its number, here 128 + 15 = 143.
  EXPECT_EQ(ended.stop(SIGTERM, 10s), 128 + SIGTERM);

  for (const std::string& p : paths) EXPECT_FALSE(fileLockFree(p)) << p;  // still held
  EXPECT_EQ(inodeOf(paths[0]), deviceInode);  // the very files, neither removed nor replaced
  EXPECT_EQ(inodeOf(paths[1]), interfaceInode);
  EXPECT_EQ(holder.UnlockDevice(), 0);
  EXPECT_EQ(holder.UnlockInterface(), 0);
  // The same check turns true once the holder lets go, which shows that the one above can tell a
  // held lock from a free one.
  for (const std::string& p : paths) EXPECT_TRUE(fileLockFree(p)) << p;
}

TEST(UsbProbe, AProbeThatDiesFreesTheLocksItHeld) {
  kr::test::KrTestProcess holder;
  ASSERT_TRUE(holder.start(probe(), {"usb", "lock", "--location", "0x14100000", "--hold", "60"}));
  ASSERT_TRUE(kr::test::waitUntil([&] { return holder.stdoutText().find("holding") != std::string::npos; }, 10s));
  EXPECT_NE(holder.stdoutText().find("LockDevice 0x00000000, again 0xe0020002, LockInterface 0x00000000"),
            std::string::npos)
      << holder.stdoutText();
  KRUSBDriver t;
  t.m_ulLocationID = kLocation;
  // These refusals also matter for the end of the test: a busy answer must leave t able to try
  // again and succeed.
  EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
  EXPECT_EQ(t.LockInterface(), static_cast<int>(kKRDevErrLockBusy));
  // SIGKILL cannot be caught, so no code of the probe gets to unlock; the locks have to fall with
  // the process itself.
  EXPECT_EQ(holder.stop(SIGKILL, 10s), 128 + SIGKILL);
  EXPECT_EQ(t.LockDevice(), 0);
  EXPECT_EQ(t.LockInterface(), 0);
}

TEST(UsbProbe, WriteThenReadACommandThroughTheSimulator) {
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("probe"));
  int status = -1;
  // One byte "43" and thirty times "00" make the 31 bytes of a command block, 62 hex digits.
  std::string block = "43";
  for (int i = 1; i < 31; ++i) block += "00";  // TEST UNIT READY
  std::string out = kr::test::runToEnd(probe(), {"usb", "write", block}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("write: rc=0x00000000"), std::string::npos) << out;
  // The read is a process of its own: the status block of the command written by the first run has
  // to wait in the simulator until this one fetches it.
  out = kr::test::runToEnd(probe(), {"usb", "read", "--length", "13"}, &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("received 13: 53 00 00 00 00 00 00 00 00 00 00 00 00"), std::string::npos) << out;
  // The simulator runs at its default location, so nothing answers at this one and the probe exits
  // with 1.
  out = kr::test::runToEnd(probe(), {"usb", "open", "--location", "0x14900000"}, &status);
  EXPECT_EQ(status, 1);
  EXPECT_NE(out.find("open: rc=0xf0000001 lastError=0xe00002c0"), std::string::npos) << out;
}

TEST(UsbProbe, WatchReportsArrivalAndRemoval) {
  kr::test::KrTestProcess watcher;
  // With a count of 2 the arrival and the removal end the run, well before its 20 seconds are
  // over.
  ASSERT_TRUE(watcher.start(probe(), {"usb", "watch", "--seconds", "20", "--count", "2"}));
  // The simulator starts only after this line is out, so that it comes as an arrival and is not
  // already there when the watch begins.
  ASSERT_TRUE(kr::test::waitUntil([&] { return watcher.stdoutText().find("watching:") != std::string::npos; }, 10s));
  kr::test::KRUSBSim sim;
  ASSERT_TRUE(sim.start("watched"));
  // This text is also found inside "disconnected location=", so the wait has to come before the
  // simulator is stopped.
  ASSERT_TRUE(
      kr::test::waitUntil([&] { return watcher.stdoutText().find("connected location=") != std::string::npos; }, 10s));
  sim.stop();
  EXPECT_EQ(watcher.wait(10s), 0);
  const std::string out = watcher.stdoutText();
  EXPECT_NE(out.find("connected location=0x14100000 product=0x"), std::string::npos) << out;
  EXPECT_NE(out.find("disconnected location=0x14100000"), std::string::npos) << out;
}

}  // namespace
