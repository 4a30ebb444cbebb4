/*
 * Checks KRUSBDriver, a USB transport, over a fake bus: its lock files, how it opens a device, its
 * transfers and the codes they give. An open takes vendor and product as arguments and the
 * location from m_ulLocationID, then picks one bulk pipe for each direction. A transfer takes the
 * interface lock, runs on its pipe with a time-out chosen by the controller's hardware type, and
 * gives the lock back on failure too. Failures mostly return a general code and leave the detail
 * in m_ulLastError. The plain tests at the end cover the tables for products and error codes and
 * the location arithmetic.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>

#include "KRAppGlobals.h"
#include "KRDevErrorCodes.h"
#include "KRUSBBackendLibusb.h"
#include "KRUSBDriver.h"
#include "KRUSBDriverTestSeam.h"
#include "KRUSBFakeBus.h"
#include "KRUSBProductIDs.h"
#include "KRUSBTestSupport.h"
#include "KrFakeScanController.h"
#include "KrFolders.h"

#include <libusb-1.0/libusb.h>

namespace {

using kr::test::FakeAnswer;
using kr::test::FakeDevice;
using kr::test::fileLockFree;
using kr::test::KRUSBFakeBus;

constexpr uint32_t kLocation = 0x14200000;

// A transport over the fake bus, installed as the only backend, with the
// fake scan controller for the hardware type.
class Transport : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_shared<KRUSBFakeBus>();
    KRUSBSetBackendsForTesting({bus_});
    controller_.install();
    // Type 16 belongs to the group with the shorter transfer time-out.
    controller_.m_ucHardWareType = 16;
  }
  void TearDown() override {
    KRUSBSetBackendsForTesting({});
    // These limits are set through free functions and not on the transport, so the short values of
    // one test would otherwise still apply in the next.
    KRUSBSetTransferTimeoutsForTesting(0, 0);
    KRUSBSetInterfaceWaitLimitForTesting(0);
  }

  FakeDevice scanner(uint32_t location = kLocation) {
    FakeDevice d;
    d.vendor = kKRUSBVendorID;
    d.product = kKRProductIdYumboMV;
    d.location = location;
    return d;
  }

  int open(KRUSBDriver& t, uint32_t location = kLocation) {
    // OpenDevice has no parameter for the location; it reads this member, so it must be set before
    // the call.
    t.m_ulLocationID = location;
    return t.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV);
  }

  std::shared_ptr<KRUSBFakeBus> bus_;
  kr::test::KrFakeScanController controller_;
};

// Holds the lock file at `path` through an open file description of its own,
// as another process would.
class OutsideHolder {
 public:
  explicit OutsideHolder(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // A flock lock belongs to the open file description, so this one conflicts with the
    // transport's even inside one process. LOCK_NB makes a busy file show up as held_ being false
    // instead of blocking the test.
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~OutsideHolder() { release(); }
  bool held() const { return held_; }
  void release() {
    // Closing the only descriptor drops the lock as well. The -1 makes the destructor's second
    // call do nothing after an explicit release.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    held_ = false;
  }

 private:
  int fd_ = -1;
  bool held_ = false;
};

// The interface lock was given back: neither this process nor the file holds it.
bool interfaceFree(KRUSBDriver& t) {
  // LockLocation names the open device's location, or m_ulLocationID when closed, so this looks at
  // the file the transport itself would lock.
  return !t.m_semInterface.held() && fileLockFree(t.m_semInterface.path(t.LockLocation()));
}

std::string runtimeFolder() { return kr::folders::path(kr::folders::Folder::Runtime); }

TEST_F(Transport, LockFilesBelongToTheDeviceAtTheirLocation) {
  KRUSBDriver first, second, elsewhere;
  first.m_ulLocationID = second.m_ulLocationID = kLocation;
  elsewhere.m_ulLocationID = 0x14300000;
  ASSERT_TRUE(first.m_bDeviceSemValid && first.m_bInterfaceSemValid);
  EXPECT_EQ(first.m_semDevice.path(kLocation), runtimeFolder() + "/krusbd.devicelock.0x14200000.lock");
  EXPECT_EQ(first.m_semInterface.path(kLocation), runtimeFolder() + "/krusbd.interfacelock.0x14200000.lock");
  const int busy = static_cast<int>(kKRDevErrLockBusy);
  // Pointers to members let one sequence run over both locks, which holds them to the same rules.
  struct Lock {
    const char* what;
    int (KRUSBDriver::*take)();
    int (KRUSBDriver::*give)();
    KRUSBLockFile KRUSBDriver::*file;
  };
  for (const Lock& l : {Lock{"device", &KRUSBDriver::LockDevice, &KRUSBDriver::UnlockDevice, &KRUSBDriver::m_semDevice},
                        Lock{"interface", &KRUSBDriver::LockInterface, &KRUSBDriver::UnlockInterface,
                             &KRUSBDriver::m_semInterface}}) {
    SCOPED_TRACE(l.what);
    EXPECT_EQ((first.*l.take)(), 0);
    EXPECT_EQ((second.*l.take)(), busy);    // another transport on the same scanner
    EXPECT_EQ((elsewhere.*l.take)(), 0);    // a transport on another scanner
    EXPECT_EQ((second.*l.give)(), 0);       // giving back what one does not hold changes nothing
    EXPECT_EQ((second.*l.take)(), busy);
    EXPECT_EQ((first.*l.give)(), 0);
    EXPECT_EQ((second.*l.take)(), 0);
    EXPECT_EQ((second.*l.give)(), 0);
    EXPECT_EQ((elsewhere.*l.give)(), 0);
    struct stat st{};
    // The file is still there after the last give, and only its owner may read or write it.
    ASSERT_EQ(::stat((first.*l.file).path(kLocation).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  struct stat folder{};
  ASSERT_EQ(::stat(runtimeFolder().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
}

// If a lock file were deleted on release, one process could hold the old inode while another locks
// a new file of the same name, and both would believe they had the lock.
TEST_F(Transport, ALockIsSharedWithOtherProcessesAndNeverUnlinked) {
  std::string path;
  {
    KRUSBDriver t;
    t.m_ulLocationID = kLocation;
    path = t.m_semDevice.path(kLocation);
    ASSERT_EQ(t.LockDevice(), 0);
    EXPECT_FALSE(fileLockFree(path));  // seen through any other open file description
    EXPECT_EQ(t.UnlockDevice(), 0);
    EXPECT_TRUE(fileLockFree(path));

    OutsideHolder other(path);  // another process holds it
    ASSERT_TRUE(other.held());
    EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
    other.release();  // that holder ended
    EXPECT_EQ(t.LockDevice(), 0);
  }
  // The transport ended while holding it: the lock is free, the file stays.
  EXPECT_TRUE(std::filesystem::exists(path));
  EXPECT_TRUE(fileLockFree(path));
}

TEST_F(Transport, WhatStandsAtALockFileNameIsCheckedBeforeItIsUsed) {
  KRUSBDriver t;
  t.m_ulLocationID = kLocation;
  const std::string path = t.m_semDevice.path(kLocation);
  const int general = static_cast<int>(kKRDevErrGeneral);

  // A file of ours open to everyone is narrowed to 0600.
  {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    // The mode given to open is cut down by the umask; fchmod is not, so the file really is open
    // to everyone.
    ASSERT_EQ(::fchmod(fd, 0666), 0);
    ::close(fd);
  }
  ASSERT_EQ(t.LockDevice(), 0);
  struct stat st{};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(t.UnlockDevice(), 0);

  // Removed and made again while nobody held it: the next take uses the new file.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  {
    // This creates a new inode under the old name. A transport that went on using a descriptor of
    // the deleted file would lock that one and return 0 here instead of busy.
    OutsideHolder newer(path);
    ASSERT_TRUE(newer.held());
    EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
  }
  ASSERT_EQ(t.LockDevice(), 0);
  EXPECT_FALSE(fileLockFree(path));
  ASSERT_EQ(t.UnlockDevice(), 0);

  // A link at the name is never followed.
  ASSERT_EQ(::unlink(path.c_str()), 0);
  // The target does not exist, so following the link with a creating open would make it. Its
  // absence below shows that the link was not followed.
  const std::string target = runtimeFolder() + "/lock-target";
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  EXPECT_EQ(t.LockDevice(), general);
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(ELOOP));
  EXPECT_FALSE(std::filesystem::exists(target));
  ASSERT_EQ(::unlink(path.c_str()), 0);

  // A file of another owner (root can make one) is not used.
  if (::geteuid() != 0) GTEST_SKIP() << "making a file of another owner needs root";
  {
    // Reached only as root, since the skip returns from the test; the steps above have run for
    // every user by then.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::fchown(fd, 12345, 12345), 0);
    ::close(fd);
  }
  EXPECT_EQ(t.LockDevice(), general);
  // Root may open this file whoever owns it, so the refusal has to come from comparing the owner,
  // not from a failing open.
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(EPERM));
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 12345u);  // left as it was
}

TEST_F(Transport, LocksFollowTheOpenDeviceNotALaterArrival) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  t.m_ulLocationID = 0x14300000;  // an arrival of another scanner rewrote it
  ASSERT_EQ(t.LockDevice(), 0);
  // While the device is open its lock stays at 0x14200000, although m_ulLocationID already names
  // another scanner. Otherwise the transport would lock a scanner it is not talking to.
  EXPECT_FALSE(fileLockFree(t.m_semDevice.path(kLocation)));
  EXPECT_TRUE(fileLockFree(t.m_semDevice.path(0x14300000)));
  ASSERT_EQ(t.UnlockDevice(), 0);
  t.CloseDevice();
  // Closed, the locks are those of the device the next open looks for.
  EXPECT_EQ(t.LockLocation(), 0x14300000u);
  ASSERT_EQ(t.LockDevice(), 0);
  EXPECT_FALSE(fileLockFree(t.m_semDevice.path(0x14300000)));
  EXPECT_EQ(t.UnlockDevice(), 0);
}

TEST_F(Transport, LockCodes) {
  KRUSBDriver t;
  EXPECT_EQ(t.LockDevice(), 0);
  // The lock does not nest. A refused take is not counted either, so the single unlock below is
  // enough to free it.
  EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
  EXPECT_EQ(t.LockInterface(), 0);  // the two locks are independent
  EXPECT_EQ(t.LockInterface(), static_cast<int>(kKRDevErrLockBusy));
  EXPECT_EQ(t.UnlockInterface(), 0);
  EXPECT_EQ(t.UnlockDevice(), 0);
  // The device lock is shared by the threads of the process.
  int fromThread = -1;
  // The join ends the thread before fromThread is read.
  std::thread([&] { fromThread = t.LockDevice(); }).join();
  EXPECT_EQ(fromThread, 0);
  EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
  // Taken by the other thread and given back by this one: the holder is the transport, not the
  // thread.
  EXPECT_EQ(t.UnlockDevice(), 0);
}

TEST_F(Transport, WithoutLockFilesTheLocksSayNoSemaphoreAndTransfersStillRun) {
  KRUSBDriver t;
  t.m_bDeviceSemValid = t.m_bInterfaceSemValid = false;  // the runtime folder could not be made
  for (int rc : {t.LockDevice(), t.UnlockDevice(), t.LockInterface(), t.UnlockInterface()})
    EXPECT_EQ(rc, static_cast<int>(kKRDevErrNoSemaphore));

  bus_->attach(scanner());
  ASSERT_EQ(open(t), 0);
  // Scripted answers are used up in order, one for each transfer: the first serves the write, the
  // second the read. Its four bytes against a request for 13 make a short read, which still
  // succeeds with a count of 4.
  bus_->script({KRUSBResult::success(), {}});  // the command block
  bus_->script({KRUSBResult::success(), {0x53, 1, 2, 3}});
  uint8_t cmd[31] = {0x43};
  uint8_t status[13] = {};
  unsigned long got = 0;
  EXPECT_EQ(t.RawWriteData(cmd, sizeof cmd), 0);
  EXPECT_EQ(t.RawReadData(status, sizeof status, &got), 0);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(status[0], 0x53);
}

TEST_F(Transport, OpenMatchesVendorProductAndLocation) {
  FakeDevice other = scanner(0x14300000);
  other.product = kKRProductIdYumboMVSibling;  // right location, wrong product
  bus_->attach(other);
  const auto atLocation = scanner();
  bus_->attach(scanner(0x14100000));  // right identifiers, wrong location
  // Attached last, so the search has to get past two devices that do not match.
  bus_->attach(atLocation);

  KRUSBDriver t;
  EXPECT_EQ(open(t), 0);
  EXPECT_TRUE(t.IsVailid());
  EXPECT_EQ(t.m_usbDeviceRef.location, kLocation);
  EXPECT_EQ(t.m_usUSBReleaseNumber, 0x0200);
  EXPECT_EQ(bus_->openLinks(), 1);
  t.CloseDevice();
  EXPECT_FALSE(t.IsVailid());
  EXPECT_EQ(bus_->openLinks(), 0);
  t.CloseDevice();  // closing twice is harmless
}

TEST_F(Transport, OpenWithALocationThatMatchesNothing) {
  bus_->attach(scanner());
  KRUSBDriver t;
  // Vendor and product fit, but a device at another location is not taken in its place.
  EXPECT_EQ(open(t, 0x14900000), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t.m_ulLastError, kKRUSBErrNoDevice);
  EXPECT_FALSE(t.IsVailid());
  EXPECT_EQ(bus_->openLinks(), 0);

  KRUSBDriver none;  // nothing with these identifiers at all
  none.m_ulLocationID = kLocation;
  EXPECT_EQ(none.OpenDevice(kKRUSBVendorID, 0x7777), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(none.m_ulLastError, kKRUSBErrNoDevice);
}

TEST_F(Transport, OpenUsesTheDefaultIdentifiers) {
  bus_->attach(scanner());
  KRUSBDriver t;
  // The constructor picks the product from DEFAULT_DEVICE_TYPE, so it is set here to match the
  // attached scanner.
  t.m_usProductID = kKRProductIdYumboMV;
  t.m_ulLocationID = kLocation;
  EXPECT_EQ(t.OpenDevice(), 0);
}

TEST_F(Transport, OpeningAnOpenTransportClosesItFirst) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  ASSERT_EQ(open(t), 0);
  // A count of 2 would mean that the second open left the first link behind.
  EXPECT_EQ(bus_->openLinks(), 1);
  // A reopen that fails leaves the transport closed, not the old link open.
  EXPECT_EQ(open(t, 0x14900000), static_cast<int>(kKRDevErrGeneral));
  EXPECT_FALSE(t.IsVailid());
  EXPECT_EQ(bus_->openLinks(), 0);
}

TEST_F(Transport, AMissingBufferOrAShortWriteFails) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  // A marker value: a read that fails must leave the caller's count alone, so 99 has to be there
  // afterwards.
  unsigned long got = 99;
  EXPECT_EQ(t.RawReadData(nullptr, 13, &got), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(EINVAL));
  t.m_ulLastError = 0;
  EXPECT_EQ(t.RawWriteData(nullptr, 31), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(EINVAL));
  EXPECT_TRUE(bus_->transfers().empty());  // refused before the pipe
  EXPECT_EQ(got, 99u);

  // The device took only part of a command block: the write failed.
  bus_->acceptOnly(10);
  uint8_t block[31] = {0x43};
  EXPECT_EQ(t.RawWriteData(block, sizeof block), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(EIO));
  EXPECT_EQ(t.RawWriteData(block, sizeof block), 0);
  EXPECT_TRUE(interfaceFree(t));
}

TEST_F(Transport, EndpointChoiceAndRefusals) {
  struct Case {
    const char* what;
    std::vector<KRUSBEndpoint> endpoints;
    bool opens;
    // Positions in the endpoint list counted from 1, with 0 for none. In the last case 0x83 is
    // number 1 but not bulk, 0x02 is number 2 and 0x81 number 3, so out is 2 and in is 3; 0x04 and
    // 0x85 come later and are passed over.
    uint8_t in, out;  // pipe indexes when it opens
  };
  // In USB descriptors 3 is the interrupt transfer type. A set top bit in an endpoint address, as
  // in 0x81, marks the direction IN.
  const uint8_t bulk = kKRUSBTransferBulk, interrupt = 3;
  const Case cases[] = {
      {"one endpoint", {{0x81, bulk, 512}}, false, 0, 0},
      {"no bulk IN", {{0x81, interrupt, 8}, {0x02, bulk, 512}}, false, 0, 0},
      {"no bulk OUT", {{0x81, bulk, 512}, {0x82, bulk, 512}}, false, 0, 0},
      {"first of each", {{0x83, interrupt, 8}, {0x02, bulk, 512}, {0x81, bulk, 512}, {0x04, bulk, 64}, {0x85, bulk, 64}},
       true, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets a bus of its own, so the link and transfer counts start from zero.
    bus_ = std::make_shared<KRUSBFakeBus>();
    KRUSBSetBackendsForTesting({bus_});
    FakeDevice d = scanner();
    d.endpoints = c.endpoints;
    bus_->attach(d);
    KRUSBDriver t;
    EXPECT_EQ(open(t), c.opens ? 0 : static_cast<int>(kKRDevErrGeneral));
    EXPECT_EQ(t.IsVailid(), c.opens);
    EXPECT_EQ(t.m_inPipeRef, c.in);
    EXPECT_EQ(t.m_outPipeRef, c.out);
    EXPECT_EQ(bus_->openLinks(), c.opens ? 1 : 0);  // a refused device is closed again
    if (c.opens) {
      uint8_t b[4] = {};
      unsigned long got = 0;
      t.RawWriteData(b, 4);
      t.RawReadData(b, 4, &got);
      const auto tr = bus_->transfers();
      ASSERT_EQ(tr.size(), 2u);
      // The pipe indexes lead back to the addresses: pipe 2 is 0x02 for the write, pipe 3 is 0x81
      // for the read.
      EXPECT_EQ(tr[0].endpoint, 0x02);
      EXPECT_EQ(tr[1].endpoint, 0x81);
    }
  }
}

TEST_F(Transport, ReleaseNumberFollowsTheSpeed) {
  FakeDevice d = scanner();
  d.speed = kKRUSBSpeedFull;
  bus_->attach(d);
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  // Full speed gives 0x0101, while a device left at the fake's default speed gives 0x0200.
  EXPECT_EQ(t.m_usUSBReleaseNumber, 0x0101);
}

TEST_F(Transport, AFailingOpenStepKeepsItsCode) {
  bus_->attach(scanner());
  bus_->failOpen(KRUSBResult::of(KRUSBStatus::SystemError, EACCES));
  KRUSBDriver t;
  EXPECT_EQ(open(t), static_cast<int>(kKRDevErrGeneral));
  // The return value says only that the open failed; the system's own code survives here.
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(EACCES));
}

TEST_F(Transport, TransfersOnAClosedTransportReleaseTheInterfaceLock) {
  KRUSBDriver t;
  uint8_t b[13];
  unsigned long got = 77;
  // A closed transport has a return code of its own, apart from the general one, and this early
  // way out must still give the interface lock back.
  EXPECT_EQ(t.RawReadData(b, sizeof b, &got), static_cast<int>(kKRDevErrTransportNotOpen));
  EXPECT_EQ(got, 77u);
  EXPECT_EQ(t.RawWriteData(b, sizeof b), static_cast<int>(kKRDevErrTransportNotOpen));
  EXPECT_TRUE(interfaceFree(t));
  EXPECT_TRUE(bus_->transfers().empty());
}

TEST_F(Transport, ATransferWaitsForTheInterfaceLock) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  // The lock is held by this very transport, and a transfer started from another thread still has
  // to wait for it.
  ASSERT_EQ(t.LockInterface(), 0);  // someone else's transfer is running
  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint8_t b[31] = {0x43};
    t.RawWriteData(b, sizeof b);
    done = true;
  });
  // Gives a writer that ignored the lock time to reach the bus. If the thread starts late, the
  // checks below hold all the same.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  EXPECT_TRUE(bus_->transfers().empty());
  // Must come before the join, which would otherwise wait for a writer that is itself waiting for
  // this lock.
  EXPECT_EQ(t.UnlockInterface(), 0);
  writer.join();
  EXPECT_EQ(bus_->transfers().size(), 1u);
  EXPECT_TRUE(interfaceFree(t));
}

TEST_F(Transport, ATransferGivesUpWhenTheInterfaceLockStaysBusy) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  // The write, the read and the close below each wait for the lock in turn, so the limit is cut to
  // keep the test short.
  KRUSBSetInterfaceWaitLimitForTesting(30);
  OutsideHolder other(t.m_semInterface.path(kLocation));  // another process's transfer never ends
  ASSERT_TRUE(other.held());
  uint8_t b[31] = {0x43};
  unsigned long got = 5;
  EXPECT_EQ(t.RawWriteData(b, sizeof b), static_cast<int>(kKRDevErrGeneral));
  // ETIMEDOUT stands for the wait for the lock. A transfer that times out on the pipe gives
  // kKRUSBErrTransactionTimeout instead.
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(ETIMEDOUT));
  EXPECT_EQ(t.RawReadData(b, sizeof b, &got), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(got, 5u);
  EXPECT_TRUE(bus_->transfers().empty());
  t.CloseDevice();  // closing goes on after the wait
  EXPECT_FALSE(t.IsVailid());
  EXPECT_EQ(bus_->openLinks(), 0);
}

TEST_F(Transport, TimeOutsFollowTheHardwareType) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  uint8_t b[8] = {};
  unsigned long got = 0;
  // The step lies between 19 and 20: types 0, 16 and 19 give six transfers at 20000, types 20 and
  // 40 give four at 60000. The transport stays open throughout, so the type must be read anew for
  // each transfer.
  for (uint8_t type : {0, 16, 19, 20, 40}) {
    controller_.m_ucHardWareType = type;
    t.RawReadData(b, sizeof b, &got);
    t.RawWriteData(b, sizeof b);
  }
  // The first value replaces the time-out of the lower types and the second that of the higher
  // ones, so type 16 now gets 150 and type 40 gets 450.
  KRUSBSetTransferTimeoutsForTesting(150, 450);
  controller_.m_ucHardWareType = 16;
  t.RawReadData(b, sizeof b, &got);
  controller_.m_ucHardWareType = 40;
  t.RawReadData(b, sizeof b, &got);
  const std::vector<uint32_t> expected = {20000, 20000, 20000, 20000, 20000, 20000,
                                          60000, 60000, 60000, 60000, 150,   450};
  const auto tr = bus_->transfers();
  ASSERT_EQ(tr.size(), expected.size());
  for (size_t i = 0; i < tr.size(); ++i) EXPECT_EQ(tr[i].timeoutMs, expected[i]) << i;
}

TEST_F(Transport, FailedTransfersKeepTheMappedCode) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  // The first four results have fixed codes of their own; a SystemError hands its errno through
  // unchanged.
  const struct {
    KRUSBResult result;
    uint32_t lastError;
  } cases[] = {
      {KRUSBResult::of(KRUSBStatus::PipeStalled), kKRUSBErrPipeStalled},
      {KRUSBResult::of(KRUSBStatus::TimedOut), kKRUSBErrTransactionTimeout},
      {KRUSBResult::of(KRUSBStatus::NoDevice), kKRUSBErrNoDevice},
      {KRUSBResult::of(KRUSBStatus::NotResponding), kKRUSBErrNotResponding},
      {KRUSBResult::of(KRUSBStatus::SystemError, EOVERFLOW), static_cast<uint32_t>(EOVERFLOW)},
  };
  uint8_t b[13] = {};
  for (const auto& c : cases) {
    bus_->script({c.result, {}});
    unsigned long got = 99;
    EXPECT_EQ(t.RawReadData(b, sizeof b, &got), static_cast<int>(kKRDevErrGeneral));
    EXPECT_EQ(t.m_ulLastError, c.lastError);
    EXPECT_EQ(got, 99u);
    // The read used up the first answer, so the write needs its own. Both directions have to map a
    // result to the same code.
    bus_->script({c.result, {}});
    EXPECT_EQ(t.RawWriteData(b, sizeof b), static_cast<int>(kKRDevErrGeneral));
    EXPECT_EQ(t.m_ulLastError, c.lastError);
  }
  // Ten transfers have failed by now, and none of them may have kept the lock.
  EXPECT_TRUE(interfaceFree(t));
}

TEST_F(Transport, AStatusBlockIsPassedOnUnchanged) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  // Wrong signature and wrong length: the caller judges them, not the transport.
  const std::vector<uint8_t> odd = {0x54, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 9};
  bus_->script({KRUSBResult::success(), odd});
  // The answer has 11 bytes and the buffer 13. The filler shows that byte 11, the first one past
  // the answer, is not written.
  std::vector<uint8_t> status(13, 0xEE);
  unsigned long got = 0;
  EXPECT_EQ(t.RawReadData(status.data(), status.size(), &got), 0);
  ASSERT_EQ(got, odd.size());
  EXPECT_TRUE(std::equal(odd.begin(), odd.end(), status.begin()));
  EXPECT_EQ(status[11], 0xEE);
}

TEST(DefaultProduct, FollowsTheDefaultDeviceType) {
  // Types 0 and 30 both end at kKRProductIdKiber; the other six rows each name a different
  // constant.
  const struct {
    uint8_t type;
    uint16_t product;
  } cases[] = {{14, kKRProductIdDweftM}, {15, kKRProductIdDweftMi}, {16, kKRProductIdYumboMV},
               {22, kKRProductIdNorla},  {23, kKRProductIdNorlai},  {40, kKRProductIdLenk},
               {0, kKRProductIdKiber},   {30, kKRProductIdKiber}};
  for (const auto& c : cases) EXPECT_EQ(KRUSBDefaultProductID(c.type), c.product) << int(c.type);
  // The product is chosen while the transport is constructed, so the global has to be set before.
  // It goes back to 0 at the end, because it would otherwise reach the transports of other tests.
  DEFAULT_DEVICE_TYPE = 16;
  KRUSBDriver t;
  EXPECT_EQ(t.m_usProductID, kKRProductIdYumboMV);
  DEFAULT_DEVICE_TYPE = 0;
}

TEST(ErrorTable, BackendResultsBecomeLastErrorCodes) {
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::success()), 0u);
  // The codes are written out as numbers, so a changed constant would show up here.
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::NoDevice)), 0xE00002C0u);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::NotResponding)), 0xE00002EDu);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::PipeStalled)), 0xE000404Fu);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::TimedOut)), 0xE0004051u);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::NotSupported)), static_cast<uint32_t>(ENOTSUP));
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::SystemError, EACCES)), static_cast<uint32_t>(EACCES));

  // These go through two steps, from libusb's code to a KRUSBResult and from there to the last
  // error. LIBUSB_ERROR_IO ends at 0xE00002ED, the code of a device that does not respond, and
  // LIBUSB_ERROR_OTHER becomes EIO.
  const struct {
    int libusb;
    uint32_t code;
  } cases[] = {{LIBUSB_SUCCESS, 0},
               {LIBUSB_ERROR_NO_DEVICE, 0xE00002C0u},
               {LIBUSB_ERROR_IO, 0xE00002EDu},
               {LIBUSB_ERROR_PIPE, 0xE000404Fu},
               {LIBUSB_ERROR_TIMEOUT, 0xE0004051u},
               {LIBUSB_ERROR_ACCESS, static_cast<uint32_t>(EACCES)},
               {LIBUSB_ERROR_BUSY, static_cast<uint32_t>(EBUSY)},
               {LIBUSB_ERROR_OVERFLOW, static_cast<uint32_t>(EOVERFLOW)},
               {LIBUSB_ERROR_OTHER, static_cast<uint32_t>(EIO)}};
  for (const auto& c : cases) EXPECT_EQ(KRUSBErrorCode(KRUSBResultFromLibusb(c.libusb)), c.code) << c.libusb;
}

TEST(Location, FromBusAndPorts) {
  const uint8_t ports[] = {2, 3, 1};
  // The bus fills the top byte and each port takes one hex digit after it: bus 1 with ports 2, 3,
  // 1 gives 01, 2, 3, 1 and then zeros.
  EXPECT_EQ(KRUSBLocationFromPorts(1, ports, 3), 0x01231000u);
  // Only the first port counts here, although the array holds three.
  EXPECT_EQ(KRUSBLocationFromPorts(0x14, ports, 1), 0x14200000u);
  // With a count of 0 the port list may be null, and the bus number stands alone.
  EXPECT_EQ(KRUSBLocationFromPorts(3, nullptr, 0), 0x03000000u);
}

}  // namespace
