#include <fcntl.h>
#include <gtest/gtest.h>
#include <semaphore.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "KRAppGlobals.h"
#include "KRDevErrorCodes.h"
#include "KRUSBBackendLibusb.h"
#include "KRUSBDriver.h"
#include "KRUSBDriverTestSeam.h"
#include "KRUSBFakeBus.h"
#include "KRUSBProductIDs.h"
#include "KrFakeScanController.h"

#include <libusb-1.0/libusb.h>

namespace {

using kr::test::FakeAnswer;
using kr::test::FakeDevice;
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
    controller_.m_ucHardWareType = 16;
  }
  void TearDown() override {
    KRUSBSetBackendsForTesting({});
    KRUSBSetTransferTimeoutsForTesting(0, 0);
  }

  FakeDevice scanner(uint32_t location = kLocation) {
    FakeDevice d;
    d.vendor = kKRUSBVendorID;
    d.product = kKRProductIdYumboMV;
    d.location = location;
    return d;
  }

  int open(KRUSBDriver& t, uint32_t location = kLocation) {
    t.m_ulLocationID = location;
    return t.OpenDevice(kKRUSBVendorID, kKRProductIdYumboMV);
  }

  std::shared_ptr<KRUSBFakeBus> bus_;
  kr::test::KrFakeScanController controller_;
};

int semValue(const char* name) {
  sem_t* s = sem_open(name, 0);
  if (s == SEM_FAILED) return -1;
  int v = -1;
  sem_getvalue(s, &v);
  sem_close(s);
  return v;
}

int semValue(sem_t* s) {
  int v = -1;
  if (s) sem_getvalue(s, &v);
  return v;
}

std::string expectedName(const char* stem, uint32_t id) {
  char buf[kKRUSBSemNameSize];
  EXPECT_TRUE(KRUSBSemaphoreName(buf, stem, id));
  return buf;
}

TEST_F(Transport, TwoTransportsNumberTheirLocksFromTheSharedCounter) {
  g_uiLockID = 0;  // as at the start of the manager
  KRUSBDriver first;
  KRUSBDriver second;
  EXPECT_STREQ(first.m_szDeviceSemName, expectedName("/krusbd.devicelock", 0).c_str());
  EXPECT_STREQ(first.m_szInterfaceSemName, expectedName("/krusbd.interfacelock", 1).c_str());
  EXPECT_STREQ(second.m_szDeviceSemName, expectedName("/krusbd.devicelock", 2).c_str());
  EXPECT_STREQ(second.m_szInterfaceSemName, expectedName("/krusbd.interfacelock", 3).c_str());
  EXPECT_EQ(g_uiLockID, 4u);
  EXPECT_TRUE(first.m_bDeviceSemValid && first.m_bInterfaceSemValid);
  EXPECT_TRUE(second.m_bDeviceSemValid && second.m_bInterfaceSemValid);
  EXPECT_EQ(semValue(first.m_semDevice), 1);
  EXPECT_EQ(semValue(second.m_semInterface), 1);
}

TEST(SemaphoreNames, CarryTheUserIdAndFitTheMembers) {
  char name[kKRUSBSemNameSize];
  const std::string root = getenv("KR_ROOT");
  ASSERT_TRUE(KRUSBSemaphoreName(name, "/krusbd.interfacelock", 3));
  const std::string sandboxed = name;
  setenv("KR_ROOT", (root + "/other").c_str(), 1);
  ASSERT_TRUE(KRUSBSemaphoreName(name, "/krusbd.interfacelock", 3));
  EXPECT_NE(std::string(name), sandboxed);  // each root has names of its own
  unsetenv("KR_ROOT");
  ASSERT_TRUE(KRUSBSemaphoreName(name, "/krusbd.interfacelock", 3));
  setenv("KR_ROOT", root.c_str(), 1);
  std::string uid36;
  for (unsigned long u = getuid();; u /= 36) {
    const unsigned d = static_cast<unsigned>(u % 36);
    uid36.insert(uid36.begin(), static_cast<char>(d < 10 ? '0' + d : 'a' + (d - 10)));
    if (u < 36) break;
  }
  if (uid36.size() <= 4) {
    EXPECT_EQ(std::string(name), "/krusbd.interfacelock3." + uid36);
  }
  EXPECT_LE(KRUSBUserToken().size(), 4u);
  // The longest stem with a three-digit number still fits the members.
  EXPECT_TRUE(KRUSBSemaphoreName(name, "/krusbd.interfacelock", 999));
  // A name that cannot fit is refused rather than cut into another transport's name.
  EXPECT_FALSE(KRUSBSemaphoreName(name, "/krusbd.interfacelock.longer", 4000000000u));
  EXPECT_STREQ(name, "");
}

TEST_F(Transport, SemaphoresAre0600AndAStaleOneIsReplaced) {
  const uint32_t next = g_uiLockID;
  const std::string deviceName = expectedName("/krusbd.devicelock", next);
  // A semaphore of the same name left behind, held (value 0) and open to everyone.
  const mode_t old = umask(0);
  sem_t* stale = sem_open(deviceName.c_str(), O_CREAT, 0666, 0);
  umask(old);
  ASSERT_NE(stale, SEM_FAILED);
  {
    KRUSBDriver t;
    ASSERT_STREQ(t.m_szDeviceSemName, deviceName.c_str());
    EXPECT_EQ(t.LockDevice(), 0);  // the stale one, still held, was replaced
    EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
    EXPECT_EQ(t.UnlockDevice(), 0);
    int staleValue = -1;
    sem_getvalue(stale, &staleValue);
    EXPECT_EQ(staleValue, 0);
    struct stat st{};
    ASSERT_EQ(stat(("/dev/shm/sem." + deviceName.substr(1)).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
  }
  sem_close(stale);
  // The destructor unlinked both names.
  EXPECT_EQ(semValue(deviceName.c_str()), -1);
}

TEST_F(Transport, LockCodes) {
  KRUSBDriver t;
  EXPECT_EQ(t.LockDevice(), 0);
  EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
  EXPECT_EQ(t.LockInterface(), 0);  // the two locks are independent
  EXPECT_EQ(t.LockInterface(), static_cast<int>(kKRDevErrLockBusy));
  EXPECT_EQ(t.UnlockInterface(), 0);
  EXPECT_EQ(t.UnlockDevice(), 0);
  // The device lock is shared by the threads of the process.
  int fromThread = -1;
  std::thread([&] { fromThread = t.LockDevice(); }).join();
  EXPECT_EQ(fromThread, 0);
  EXPECT_EQ(t.LockDevice(), static_cast<int>(kKRDevErrLockBusy));
  EXPECT_EQ(t.UnlockDevice(), 0);
}

TEST_F(Transport, WithoutSemaphoresTheLocksSayNoSemaphoreAndTransfersStillRun) {
  KRUSBDriver t;
  sem_close(t.m_semDevice);
  sem_close(t.m_semInterface);
  t.m_semDevice = t.m_semInterface = nullptr;
  t.m_bDeviceSemValid = t.m_bInterfaceSemValid = false;
  for (int rc : {t.LockDevice(), t.UnlockDevice(), t.LockInterface(), t.UnlockInterface()})
    EXPECT_EQ(rc, static_cast<int>(kKRDevErrNoSemaphore));

  bus_->attach(scanner());
  ASSERT_EQ(open(t), 0);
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
  t.m_usProductID = kKRProductIdYumboMV;
  t.m_ulLocationID = kLocation;
  EXPECT_EQ(t.OpenDevice(), 0);
}

TEST_F(Transport, OpeningAnOpenTransportClosesItFirst) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  ASSERT_EQ(open(t), 0);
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
  EXPECT_EQ(semValue(t.m_semInterface), 1);
}

TEST_F(Transport, EndpointChoiceAndRefusals) {
  struct Case {
    const char* what;
    std::vector<KRUSBEndpoint> endpoints;
    bool opens;
    uint8_t in, out;  // pipe indexes when it opens
  };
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
  EXPECT_EQ(t.m_usUSBReleaseNumber, 0x0101);
}

TEST_F(Transport, AFailingOpenStepKeepsItsCode) {
  bus_->attach(scanner());
  bus_->failOpen(KRUSBResult::of(KRUSBStatus::SystemError, EACCES));
  KRUSBDriver t;
  EXPECT_EQ(open(t), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(t.m_ulLastError, static_cast<uint32_t>(EACCES));
}

TEST_F(Transport, TransfersOnAClosedTransportReleaseTheInterfaceLock) {
  KRUSBDriver t;
  uint8_t b[13];
  unsigned long got = 77;
  EXPECT_EQ(t.RawReadData(b, sizeof b, &got), static_cast<int>(kKRDevErrTransportNotOpen));
  EXPECT_EQ(got, 77u);
  EXPECT_EQ(t.RawWriteData(b, sizeof b), static_cast<int>(kKRDevErrTransportNotOpen));
  EXPECT_EQ(semValue(t.m_semInterface), 1);
  EXPECT_TRUE(bus_->transfers().empty());
}

TEST_F(Transport, ATransferWaitsForTheInterfaceLock) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  ASSERT_EQ(t.LockInterface(), 0);  // someone else's transfer is running
  std::atomic<bool> done{false};
  std::thread writer([&] {
    uint8_t b[31] = {0x43};
    t.RawWriteData(b, sizeof b);
    done = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(done);
  EXPECT_TRUE(bus_->transfers().empty());
  EXPECT_EQ(t.UnlockInterface(), 0);
  writer.join();
  EXPECT_EQ(bus_->transfers().size(), 1u);
  EXPECT_EQ(semValue(t.m_semInterface), 1);
}

TEST_F(Transport, TimeOutsFollowTheHardwareType) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  uint8_t b[8] = {};
  unsigned long got = 0;
  for (uint8_t type : {0, 16, 19, 20, 40}) {
    controller_.m_ucHardWareType = type;
    t.RawReadData(b, sizeof b, &got);
    t.RawWriteData(b, sizeof b);
  }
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
    bus_->script({c.result, {}});
    EXPECT_EQ(t.RawWriteData(b, sizeof b), static_cast<int>(kKRDevErrGeneral));
    EXPECT_EQ(t.m_ulLastError, c.lastError);
  }
  EXPECT_EQ(semValue(t.m_semInterface), 1);
}

TEST_F(Transport, AStatusBlockIsPassedOnUnchanged) {
  bus_->attach(scanner());
  KRUSBDriver t;
  ASSERT_EQ(open(t), 0);
  // Wrong signature and wrong length: the caller judges them, not the transport.
  const std::vector<uint8_t> odd = {0x54, 1, 2, 3, 4, 5, 6, 7, 8, 0x02, 9};
  bus_->script({KRUSBResult::success(), odd});
  std::vector<uint8_t> status(13, 0xEE);
  unsigned long got = 0;
  EXPECT_EQ(t.RawReadData(status.data(), status.size(), &got), 0);
  ASSERT_EQ(got, odd.size());
  EXPECT_TRUE(std::equal(odd.begin(), odd.end(), status.begin()));
  EXPECT_EQ(status[11], 0xEE);
}

TEST(DefaultProduct, FollowsTheDefaultDeviceType) {
  const struct {
    uint8_t type;
    uint16_t product;
  } cases[] = {{14, kKRProductIdDweftM}, {15, kKRProductIdDweftMi}, {16, kKRProductIdYumboMV},
               {22, kKRProductIdNorla},  {23, kKRProductIdNorlai},  {40, kKRProductIdLenk},
               {0, kKRProductIdKiber},   {30, kKRProductIdKiber}};
  for (const auto& c : cases) EXPECT_EQ(KRUSBDefaultProductID(c.type), c.product) << int(c.type);
  DEFAULT_DEVICE_TYPE = 16;
  KRUSBDriver t;
  EXPECT_EQ(t.m_usProductID, kKRProductIdYumboMV);
  DEFAULT_DEVICE_TYPE = 0;
}

TEST(ErrorTable, BackendResultsBecomeLastErrorCodes) {
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::success()), 0u);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::NoDevice)), 0xE00002C0u);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::NotResponding)), 0xE00002EDu);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::PipeStalled)), 0xE000404Fu);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::TimedOut)), 0xE0004051u);
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::NotSupported)), static_cast<uint32_t>(ENOTSUP));
  EXPECT_EQ(KRUSBErrorCode(KRUSBResult::of(KRUSBStatus::SystemError, EACCES)), static_cast<uint32_t>(EACCES));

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
  EXPECT_EQ(KRUSBLocationFromPorts(1, ports, 3), 0x01231000u);
  EXPECT_EQ(KRUSBLocationFromPorts(0x14, ports, 1), 0x14200000u);
  EXPECT_EQ(KRUSBLocationFromPorts(3, nullptr, 0), 0x03000000u);
}

}  // namespace
