// The device controller's life with the scripted model over the USB layer's
// fake bus: Initialize, CreateDevice, ReleaseDevice (and its wait for a scan
// thread), Start, ScanPrepare, StopScan, the destructor's wait and the model
// comment.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "KRConsoleLog.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevErrorCodes.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KRUSBFakeBus.h"
#include "KRUSBProductIDs.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"

using kr::test::KRDevCtlScriptedModel;
using kr::test::KRUSBFakeBus;

namespace {

// attach() gives this location both to the fake device and to the transport, so the transport's
// search finds the device.
constexpr uint32_t kLocation = 0x14300000;
// As an int this value is negative, so the tests either compare it as an int or cast back to
// uint32_t before comparing with an error constant.
constexpr int kFail = static_cast<int>(0xD0040004u);  // a paper jam: any model failure

std::vector<std::string> gConsole;
std::mutex gConsoleMutex;
// One call becomes one entry in gConsole. The lock is needed because scan threads started by a
// test can log while the test thread searches the list.
void consoleSink(const std::string& text, void*) {
  std::lock_guard<std::mutex> lock(gConsoleMutex);
  gConsole.push_back(text);
}
// Looks for the text inside single entries, so a text spread over two sink calls is not found. The
// list is emptied in SetUp and not between the cases of one test, so a match may stem from
// anything logged since the test began.
bool consoleHas(const std::string& needle) {
  std::lock_guard<std::mutex> lock(gConsoleMutex);
  for (const std::string& line : gConsole)
    if (line.find(needle) != std::string::npos) return true;
  return false;
}

// The calls of `model` from `names` only, in order.
std::vector<std::string> only(const KRDevCtlScriptedModel& model, const std::vector<std::string>& names) {
  // Keeps the order and the repetitions of the model's log; the order of `names` plays no part.
  // That lets a test compare the relative order of two calls and ignore what happened around them.
  std::vector<std::string> out;
  for (const std::string& n : model.callNames())
    if (std::find(names.begin(), names.end(), n) != names.end()) out.push_back(n);
  return out;
}

class DevCtl : public ::testing::Test {
 protected:
  // The log is started and the old lines are dropped before the sink goes in, so gConsole holds
  // what is logged after this point. usb_ is a member and therefore already constructed when the
  // fake bus replaces the backends.
  void SetUp() override {
    bus_ = std::make_shared<KRUSBFakeBus>();
    KRUSBSetBackendsForTesting({bus_});
    controller_.install();
    controller_.m_ucHardWareType = kKRHardwareTypeEdition;
    kr::test::KRScriptedInstallBundle(kr::test::freshDir("bundle").string());
    InitLog();
    {
      std::lock_guard<std::mutex> lock(gConsoleMutex);
      gConsole.clear();
    }
    kr::log::setConsoleSink(consoleSink, nullptr);
    // Bounds the wait for a scan thread to two seconds, so a thread that hangs delays a test
    // instead of blocking it. Tests about the bound itself set their own value.
    KRDevCtlSetWaitLimitMsForTest(2000);
  }
  // The sink goes first, so closing the log adds nothing to gConsole. Models are locals of the
  // test bodies and are already destroyed here, which means their destructors still run with the
  // fake bus and the wait limit in place.
  void TearDown() override {
    kr::log::setConsoleSink(nullptr, nullptr);
    KRDevCtlSetWaitLimitMsForTest(0);
    TerminateLog();
    KRUSBSetBackendsForTesting({});
  }

  // A scanner on the fake bus and a transport looking for it.
  std::string attach(uint16_t product = kKRProductIdYumboMV) {
    kr::test::FakeDevice d;
    d.vendor = kKRUSBVendorID;
    d.product = product;
    d.location = kLocation;
    usb_.m_ulLocationID = kLocation;
    usb_.m_usProductID = product;
    // The returned key names this device on the bus; a test passes it to detach() to pull the
    // scanner out.
    return bus_->attach(d);
  }

  // A model bound to the transport and opened.
  void open(KRDevCtlScriptedModel& model) {
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with a model
    // that is not open.
    ASSERT_EQ(model.Initialize(&usb_), 0);
    ASSERT_EQ(model.CreateDevice(), 0);
    ASSERT_TRUE(model.GetDeviceConnectStatus());
    // Drops the calls made while opening, so a test's expected list starts with its own first
    // action.
    model.clearCalls();
  }

  // The device lock is free: take it and give it back.
  bool lockIsFree() {
    // Relies on LockDevice() returning nonzero at once when the lock is taken, even if the calling
    // thread holds it. A lock that blocked or could be nested would make the checks made from
    // inside a model call hang or pass wrongly.
    if (usb_.LockDevice() != 0) return false;
    usb_.UnlockDevice();
    return true;
  }

  // Members are destroyed in reverse order, so the transport goes before the scan controller and
  // the bus that it may refer to.
  std::shared_ptr<KRUSBFakeBus> bus_;
  kr::test::KrFakeScanController controller_;
  KRUSBDriver usb_;
};

// ----- Initialize --------------------------------------------------------------------------

TEST_F(DevCtl, InitializeBindsTransportBuildsColourWorldAndMutexes) {
  KRDevCtlScriptedModel model;
  ASSERT_EQ(model.Initialize(&usb_), 0);
  EXPECT_EQ(model.GetUSBDriver(), &usb_);
  EXPECT_NE(model.GetDeviceColorWorld(), nullptr);
  ASSERT_NE(model.GetImageThreadMutex(), nullptr);
  ASSERT_NE(model.GetScanThreadMutex(), nullptr);
  EXPECT_NE(model.GetImageThreadMutex(), model.GetScanThreadMutex());
  // Both are working mutexes.
  EXPECT_EQ(pthread_mutex_trylock(model.GetImageThreadMutex()), 0);
  // The trylock above proves the mutex is initialised and free. It is given back because a locked
  // mutex must not be destroyed.
  EXPECT_EQ(pthread_mutex_unlock(model.GetImageThreadMutex()), 0);
  EXPECT_EQ(pthread_mutex_trylock(model.GetScanThreadMutex()), 0);
  EXPECT_EQ(pthread_mutex_unlock(model.GetScanThreadMutex()), 0);
}

// The cases fail Initialize at ever later steps: the model's own set-up, the colour world, then
// the two mutexes. The getters must still give null for what a failed step would have led to,
// which also fixes the order of these steps.
TEST_F(DevCtl, InitializeFailures) {
  {
    SCOPED_TRACE("the model's set-up fails: its code, nothing made");
    KRDevCtlScriptedModel model;
    model.setResult("DoInitailize", kFail);
    EXPECT_EQ(model.Initialize(&usb_), kFail);
    EXPECT_EQ(model.GetDeviceColorWorld(), nullptr);
    EXPECT_EQ(model.GetImageThreadMutex(), nullptr);
    EXPECT_TRUE(consoleHas("The DoInitailize() function returns an error"));
  }
  {
    SCOPED_TRACE("the colour profile is missing");
    KRDevCtlScriptedModel model;
    model.setProfileName("NoSuchProfile.icc");
    EXPECT_EQ(static_cast<uint32_t>(model.Initialize(&usb_)), kKRDevErrGeneral);
    EXPECT_EQ(model.GetDeviceColorWorld(), nullptr);
    EXPECT_EQ(model.GetImageThreadMutex(), nullptr);
    EXPECT_TRUE(consoleHas("The CreateCWfromDevClrProfile() function returns an error"));
  }
  // Every mutex step that fails fails the whole call and leaves no mutex
  // (the sanitizer build's leak check sees what was not freed).
  struct Case {
    // Picks the mutex to fail, 1 for the first one made and 2 for the second; `allocation` chooses
    // between failing its memory and failing its pthread_mutex_init(). With 2 the first mutex
    // already exists and has to be undone, so both getters are checked for null.
    int which;
    bool allocation;
    const char* text;
  };
  const Case cases[] = {{1, true, "The value of m_pImageThreadMutex is null"},
                        {2, true, "The value of m_pImageThreadMutex is null"},
                        {1, false, "The pthread_mutex_init() function returns an error"},
                        {2, false, "The pthread_mutex_init() function returns an error"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mutex " << c.which << (c.allocation ? " allocation" : " initialisation"));
    KRDevCtlScriptedModel model;
    KRDevCtlFailMutexForTest(c.which, c.allocation);
    EXPECT_EQ(static_cast<uint32_t>(model.Initialize(&usb_)), kKRDevErrGeneral);
    // The injected failure is set by a free function and not through the model, so it is switched
    // off before the second Initialize on the same model is expected to succeed.
    KRDevCtlFailMutexForTest(0, false);
    EXPECT_EQ(model.GetImageThreadMutex(), nullptr);
    EXPECT_EQ(model.GetScanThreadMutex(), nullptr);
    EXPECT_TRUE(consoleHas(c.text));
    // A later Initialize succeeds.
    EXPECT_EQ(model.Initialize(&usb_), 0);
    EXPECT_NE(model.GetScanThreadMutex(), nullptr);
  }
}

// ----- CreateDevice ----------------------------------------------------------------------------

TEST_F(DevCtl, CreateDeviceOfTheEditionRunsItsStepsInOrder) {
  attach();
  KRDevCtlScriptedModel model;
  KRGorsk_HARDWARE_STATUS status = {};
  status.bOccupied = false;
  status.bOccupiedByPC = true;
  model.setHardwareStatus(status);
  // The device lock is held from the first check to the end.
  std::vector<std::string> lockedDuring;
  // Runs inside each scripted call; when the lock cannot be taken there, CreateDevice holds it.
  // The recorded names must equal the whole list of steps, so giving the lock back even one step
  // early drops a name and fails the test.
  model.onCall = [&](const std::string& name) {
    if (!lockIsFree()) lockedDuring.push_back(name);
  };
  ASSERT_EQ(model.Initialize(&usb_), 0);
  model.clearCalls();
  ASSERT_EQ(model.CreateDevice(), 0);
  // The hook writes to lockedDuring, which is declared after the model and so destroyed before it.
  // Clearing the hook keeps calls made by the model's destructor from reaching a dead vector.
  model.onCall = nullptr;
  const std::vector<std::string> expected = {"DoCheckDeviceIsReserve", "DoCheckDeviceCondition", "DoCheckScanReady",
                                             "DoCreateDevice",         "DoBatch",                "GetHardwareStatus",
                                             "DoEEPRomUpdate"};
  EXPECT_EQ(model.callNames(), expected);
  EXPECT_EQ(lockedDuring, expected);
  // The batch command is the forced variant.
  ASSERT_EQ(model.callsOf("DoBatch").size(), 1u);
  // The arguments are enter and forced, so {1, 1} enters batch mode with the forced command.
  EXPECT_EQ(model.callsOf("DoBatch")[0].args, (std::vector<long>{1, 1}));
  EXPECT_FALSE(model.batchForced());
  EXPECT_TRUE(model.GetDeviceConnectStatus());
  EXPECT_TRUE(usb_.IsVailid());
  EXPECT_FALSE(model.GetOccupied());
  EXPECT_TRUE(model.GetOccupiedByPC());
  EXPECT_TRUE(lockIsFree());
}

TEST_F(DevCtl, CreateDeviceOfAnOccupiedEditionScannerSkipsTheEEPROMRepair) {
  attach();
  KRDevCtlScriptedModel model;
  KRGorsk_HARDWARE_STATUS status = {};
  status.bOccupied = true;
  model.setHardwareStatus(status);
  ASSERT_EQ(model.Initialize(&usb_), 0);
  ASSERT_EQ(model.CreateDevice(), 0);
  // An occupied scanner still opens successfully and its status still reaches the getters; the
  // EEPROM step is what falls away compared with the free scanner of the test before.
  EXPECT_EQ(model.countOf("DoEEPRomUpdate"), 0u);
  EXPECT_TRUE(model.GetOccupied());
  EXPECT_FALSE(model.GetOccupiedByPC());
}

TEST_F(DevCtl, CreateDeviceOfAnotherModelHasNoEditionSteps) {
  attach(kKRProductIdLenk);
  KRDevCtlScriptedModel model(kKRHardwareTypeOverhead);
  ASSERT_EQ(model.Initialize(&usb_), 0);
  model.clearCalls();
  ASSERT_EQ(model.CreateDevice(), 0);
  // Compared with the edition's list, the reserve check, the batch command, the hardware status
  // and the EEPROM step are absent, while the three common steps keep their order.
  EXPECT_EQ(model.callNames(), (std::vector<std::string>{"DoCheckDeviceCondition", "DoCheckScanReady", "DoCreateDevice"}));
  EXPECT_TRUE(lockIsFree());
}

TEST_F(DevCtl, CreateDeviceTwiceAndWithoutTransportOrScanner) {
  {
    SCOPED_TRACE("no transport");
    KRDevCtlScriptedModel model;
    // Initialize has not been called, so no transport is bound and CreateDevice has to stop before
    // using one.
    EXPECT_EQ(static_cast<uint32_t>(model.CreateDevice()), kKRDevErrNoTransport);
    EXPECT_TRUE(consoleHas("m_pobjKRUSBDriver is NULL"));
  }
  {
    SCOPED_TRACE("no scanner on the bus: the transport's error is kept");
    KRDevCtlScriptedModel model;
    // The transport is told what to look for but nothing is attached yet, so opening fails in the
    // transport before the model's creation hook is reached.
    usb_.m_ulLocationID = kLocation;
    usb_.m_usProductID = kKRProductIdYumboMV;
    ASSERT_EQ(model.Initialize(&usb_), 0);
    EXPECT_EQ(static_cast<uint32_t>(model.CreateDevice()), kKRDevErrOpenUSBDevice);
    EXPECT_FALSE(model.GetDeviceConnectStatus());
    EXPECT_EQ(model.GetLastUSBError(), usb_.m_ulLastError);
    EXPECT_NE(model.GetLastUSBError(), 0u);
    EXPECT_EQ(model.countOf("DoCreateDevice"), 0u);
  }
  attach();
  KRDevCtlScriptedModel model;
  open(model);
  // The refused second call must leave the first opening untouched: the transport stays valid and
  // the model sees no call.
  EXPECT_EQ(static_cast<uint32_t>(model.CreateDevice()), kKRDevErrAlreadyOpened);
  EXPECT_TRUE(model.GetDeviceConnectStatus());
  EXPECT_TRUE(usb_.IsVailid());
  EXPECT_TRUE(model.callNames().empty());
  EXPECT_TRUE(consoleHas("Device already opened"));
}

TEST_F(DevCtl, CreateDeviceFailingStepClosesAgainWithTheCheckedCode) {
  struct Case {
    const char* hook;
    const char* text;
    // The last hook expected in the log. It equals the failing one in each row, which shows that
    // later steps are skipped and that the closing after a failure does not go through
    // DoReleaseDevice.
    const char* lastCalled;
  };
  const Case cases[] = {
      {"DoCheckDeviceIsReserve", "Do Check Device Reserve Status is failed", "DoCheckDeviceIsReserve"},
      {"DoCheckDeviceCondition", "Getting firmware version failed", "DoCheckDeviceCondition"},
      {"DoCheckScanReady", "Not ready for scanning", "DoCheckScanReady"},
      {"DoCreateDevice", "The DoCreateDevice() function returns an error", "DoCreateDevice"},
      {"GetHardwareStatus", "The GetHardwareStatus() function returns an error", "GetHardwareStatus"},
  };
  attach();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hook);
    KRDevCtlScriptedModel model;
    model.setResult(c.hook, kFail);
    // The model refines the raw code.
    model.checkReturnError = [](unsigned long code) { return static_cast<int>(code) + 1; };
    ASSERT_EQ(model.Initialize(&usb_), 0);
    model.clearCalls();
    // The raw 0xD0040004 goes through the model's check and comes back as 0xD0040005, so returning
    // the unrefined code would fail here.
    EXPECT_EQ(model.CreateDevice(), kFail + 1);
    EXPECT_FALSE(model.GetDeviceConnectStatus());
    EXPECT_FALSE(usb_.IsVailid());
    EXPECT_TRUE(lockIsFree());
    EXPECT_TRUE(consoleHas(c.text));
    EXPECT_TRUE(consoleHas("Check error"));
    const std::vector<std::string> names = model.callNames();
    std::vector<std::string> hooks;
    // The error check runs after the failing hook and would otherwise be the last name in the
    // list.
    for (const std::string& n : names)
      if (n != "DoCheckReturnError") hooks.push_back(n);
    ASSERT_FALSE(hooks.empty());
    EXPECT_EQ(hooks.back(), c.lastCalled);
    // The raw code is passed as an unsigned value, so the expectation goes through uint32_t:
    // 0xD0040004 becomes 3489923076 in a 64-bit long, whereas converting the int directly would
    // give a negative number.
    EXPECT_EQ(model.callsOf("DoCheckReturnError").at(0).args.at(0), static_cast<long>(static_cast<uint32_t>(kFail)));
    // It opens again afterwards.
    model.clearResult(c.hook);
    EXPECT_EQ(model.CreateDevice(), 0);
    // The transport is shared by the cases, so it has to be closed again before the next model
    // opens it.
    EXPECT_EQ(model.ReleaseDevice(), 0);
  }
}

TEST_F(DevCtl, CreateDeviceOnAStalledPipeSavesNoDevice) {
  attach();
  KRDevCtlScriptedModel model;
  model.setResult("DoCreateDevice", kFail);
  // The model's creation hook failed on a stalled pipe.
  model.onCall = [&](const std::string& name) {
    // Sets the transport's last error in the middle of CreateDevice, just before the hook's
    // failure is handled, as a failed transfer inside the hook would.
    if (name == "DoCreateDevice") usb_.m_ulLastError = kKRUSBPipeStalled;
  };
  ASSERT_EQ(model.Initialize(&usb_), 0);
  EXPECT_EQ(model.CreateDevice(), kFail);
  // A stalled pipe is saved as "no device" and not as the stall itself; the second half shows that
  // another transport code passes through unchanged.
  EXPECT_EQ(model.GetLastUSBError(), kKRUSBReturnNoDevice);
  EXPECT_FALSE(model.GetDeviceConnectStatus());

  // Another transport error is kept as it is.
  model.onCall = [&](const std::string& name) {
    if (name == "DoCreateDevice") usb_.m_ulLastError = 0xE00002EDu;
  };
  // The same model can be opened again because the failed attempt closed the device; if it were
  // still open, this call would give the already-opened error instead.
  EXPECT_EQ(model.CreateDevice(), kFail);
  EXPECT_EQ(model.GetLastUSBError(), 0xE00002EDu);
}

// The creation records (type 0x0501) in the trace ring, newest first.
std::vector<std::vector<uint8_t>> creationRecords() {
  std::vector<std::vector<uint8_t>> out;
  uint16_t part = 0;
  // Passing null gives the newest record, and passing a record gives the next older one until null
  // ends the walk. `part` receives the number of bytes the ring reports for that record.
  for (uint8_t* r = TraceLogDataPop(nullptr, &part); r; r = TraceLogDataPop(r, &part)) {
    // A record starts with two little-endian 16-bit words, its length and its type; type bytes 01
    // 05 read as 0x0501. A record whose reported part differs from its length is skipped, so the
    // copy below covers complete records.
    const uint16_t length = static_cast<uint16_t>(r[0] | (r[1] << 8));
    if ((r[2] | (r[3] << 8)) == 0x0501 && part == length) out.emplace_back(r, r + length);
  }
  return out;
}

TEST_F(DevCtl, CreateDeviceWritesTheCreationTraceRecord) {
  attach(kKRProductIdLenk);
  KRDevCtlScriptedModel model(kKRHardwareTypeOverhead);
  model.setResult("DoCreateDevice", kFail);
  ASSERT_EQ(model.Initialize(&usb_), 0);
  // The trace switch is global and outlives the test. The checks up to its restoring are EXPECTs,
  // which do not leave the test, so the old value comes back even when one fails.
  const uint32_t saved = dwTrcOnOffFlg;
  dwTrcOnOffFlg = 0x00100000u;  // the device category alone
  EXPECT_EQ(model.CreateDevice(), kFail);
  model.clearResult("DoCreateDevice");
  EXPECT_EQ(model.CreateDevice(), 0);
  dwTrcOnOffFlg = 0;  // no category: no record
  EXPECT_EQ(model.ReleaseDevice(), 0);
  EXPECT_EQ(model.CreateDevice(), 0);
  dwTrcOnOffFlg = saved;

  const auto records = creationRecords();
  // CreateDevice runs three times, but the last run has the category switched off, so two records
  // remain.
  ASSERT_EQ(records.size(), 2u);
  // Newest first: the successful creation, then the failed one; 8 data bytes
  // each, the hook's result and a zero word.
  const uint32_t results[2] = {0, static_cast<uint32_t>(kFail)};
  for (size_t i = 0; i < 2; ++i) {
    ASSERT_EQ(records[i].size(), kKRTraceRecordHeaderSize + 8);
    // Both words start at 1, so a zero found afterwards must come from the record. memcpy is used
    // because the data may not be aligned for a 32-bit read.
    uint32_t result = 1, zero = 1;
    std::memcpy(&result, records[i].data() + kKRTraceRecordHeaderSize, 4);
    std::memcpy(&zero, records[i].data() + kKRTraceRecordHeaderSize + 4, 4);
    EXPECT_EQ(result, results[i]) << i;
    EXPECT_EQ(zero, 0u) << i;
  }
}

// ----- ReleaseDevice -----------------------------------------------------------------------------

TEST_F(DevCtl, ReleaseDeviceOfAClosedControllerFails) {
  // Initialised but not opened: the call must be refused before the model's release hook is
  // reached.
  KRDevCtlScriptedModel model;
  ASSERT_EQ(model.Initialize(&usb_), 0);
  EXPECT_EQ(static_cast<uint32_t>(model.ReleaseDevice()), kKRDevErrNotOpened);
  EXPECT_TRUE(consoleHas("Device is not open"));
  EXPECT_EQ(model.countOf("DoReleaseDevice"), 0u);
}

TEST_F(DevCtl, ReleaseDeviceLeavesBatchModeByHardwareType) {
  struct Case {
    uint8_t type;
    bool lockBusy;
    // For the edition the expected pair is a plain leave {0, 0} followed by a forced leave {0, 1}.
    // An empty list means that no batch command may be sent, either because the type has none or
    // because the lock is taken.
    std::vector<std::vector<long>> batches;  // (enter, forced) of each DoBatch
  };
  const Case cases[] = {
      {kKRHardwareTypeEdition, false, {{0, 0}, {0, 1}}},
      {kKRHardwareTypeEdition, true, {}},
      {kKRHardwareTypeNorlai, false, {{0, 0}}},
      {kKRHardwareTypeNorlai, true, {}},
      {kKRHardwareTypeOverhead, false, {}},
  };
  attach(kKRProductIdLenk);  // no edition steps at open
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << int(c.type) << (c.lockBusy ? ", lock busy" : ""));
    KRDevCtlScriptedModel model(c.type);
    open(model);
    if (c.lockBusy) {
      // This thread holds the lock itself, so a ReleaseDevice that waited for it would not return.
      // It has to skip the batch commands and still close the device.
      ASSERT_EQ(usb_.LockDevice(), 0);
    }
    EXPECT_EQ(model.ReleaseDevice(), 0);
    if (c.lockBusy) usb_.UnlockDevice();
    std::vector<std::vector<long>> batches;
    for (const auto& call : model.callsOf("DoBatch")) batches.push_back(call.args);
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(model.callNames().back(), "DoReleaseDevice");
    EXPECT_FALSE(model.GetDeviceConnectStatus());
    EXPECT_FALSE(usb_.IsVailid());
    EXPECT_TRUE(lockIsFree());
  }
}

TEST_F(DevCtl, ReleaseDeviceReturnsTheModelsFailureAfterClosing) {
  attach();
  KRDevCtlScriptedModel model;
  open(model);
  model.setResult("DoReleaseDevice", kFail);
  EXPECT_EQ(model.ReleaseDevice(), kFail);
  // The model's failure is reported but does not stop the closing; otherwise the transport would
  // stay open and block the next CreateDevice.
  EXPECT_FALSE(model.GetDeviceConnectStatus());
  EXPECT_FALSE(usb_.IsVailid());
  // The text must match the logged message letter for letter, odd spelling included; the same
  // holds for the other message texts in these tests.
  EXPECT_TRUE(consoleHas("The DoRealseDevice() function returns an error"));
}

// A scan thread that reads from the scanner until a transfer fails, as a real
// one does when the scanner has gone.
void readUntilTransportFails(KRDevCtl* ctl) {
  // The cast is valid because the tests run this body on scripted models.
  auto* model = static_cast<KRDevCtlScriptedModel*>(ctl);
  uint8_t buffer[16];
  unsigned long received = 0;
  while (ctl->GetUSBDriver()->RawReadData(buffer, sizeof buffer, &received) == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  model->DoClearDeviceDataBuf(true);  // the thread's last scanner step, recorded
  // Has to be the thread's last use of the controller, since the waiting side may release or
  // delete it as soon as the scan counts as ended.
  ctl->ScanThreadEnded();
}

TEST_F(DevCtl, ReleaseDeviceWaitsForARunningScanThread) {
  const std::string key = attach();
  KRDevCtlScriptedModel model;
  open(model);
  model.scanThreadBody = readUntilTransportFails;
  ASSERT_EQ(model.Start(), 0);
  ASSERT_TRUE(model.GetScanRunning());
  // The scanner goes away (its link fails from now on); the scan controller releases it.
  bus_->detach(key);
  // Makes the next transfer report that the device is gone, which ends the thread's read loop. It
  // comes after Start, so the thread is already under way when ReleaseDevice begins to wait.
  bus_->script({KRUSBResult::of(KRUSBStatus::NoDevice), {}});
  EXPECT_EQ(model.ReleaseDevice(), 0);
  EXPECT_FALSE(model.GetScanRunning());
  // The thread's last step must be logged before the model's release. The reverse order would mean
  // the device was released under a running thread.
  EXPECT_EQ(only(model, {"DoClearDeviceDataBuf", "DoReleaseDevice"}),
            (std::vector<std::string>{"DoClearDeviceDataBuf", "DoReleaseDevice"}));
}

TEST_F(DevCtl, ReleaseDeviceWaitIsBounded) {
  attach();
  KRDevCtlScriptedModel model;
  open(model);
  std::atomic<bool> letGo{false};
  model.scanThreadBody = [&letGo](KRDevCtl* ctl) {
    while (!letGo.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ctl->ScanThreadEnded();
  };
  KRDevCtlSetWaitLimitMsForTest(200);
  ASSERT_EQ(model.Start(), 0);
  EXPECT_EQ(model.ReleaseDevice(), 0);  // returns although the thread still runs
  EXPECT_TRUE(model.GetScanRunning());
  EXPECT_TRUE(consoleHas("The scan thread did not end before the device was released"));
  letGo.store(true);
  // letGo is captured by reference and dies before the model, so the thread must have finished
  // before this scope ends.
  EXPECT_TRUE(model.WaitForScanThreadEnd(5000));
}

// The bound of the closing wait counts time without page progress: a long
// batch whose pages still move is waited for to its end.
TEST_F(DevCtl, ReleaseDeviceWaitsPastTheBoundForAJobWhosePagesMove) {
  attach();
  KRDevCtlScriptedModel model;
  open(model);
  constexpr auto kBound = std::chrono::milliseconds(1000);
  std::atomic<bool> ended{false};
  model.scanThreadBody = [&ended, kBound](KRDevCtl* ctl) {
    // The thread runs for 3000 ms, three times the bound, and notes progress about every 20 ms.
    // The time without progress stays far below 1000 ms, while a bound on the total time would
    // give up after the first second.
    const auto until = std::chrono::steady_clock::now() + 3 * kBound;
    while (std::chrono::steady_clock::now() < until) {
      ctl->NotePageProgress();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ended.store(true);
    ctl->ScanThreadEnded();
  };
  KRDevCtlSetWaitLimitMsForTest(static_cast<uint32_t>(kBound.count()));
  ASSERT_EQ(model.Start(), 0);
  EXPECT_EQ(model.ReleaseDevice(), 0);
  EXPECT_TRUE(ended.load()) << "the device was released under a scan thread whose pages still moved";
  EXPECT_FALSE(model.GetScanRunning());
  EXPECT_FALSE(consoleHas("The scan thread did not end before the device was released"));
}

TEST_F(DevCtl, DestructorWaitsForARunningScanThread) {
  attach();
  auto model = std::make_unique<KRDevCtlScriptedModel>();
  open(*model);
  std::atomic<bool> ended{false};
  // ReleaseDevice is not called in this test, so the destructor alone has to wait. The body sleeps
  // for 100 ms and then writes to the controller's settings, well within the two-second limit from
  // SetUp.
  model->scanThreadBody = [&ended](KRDevCtl* ctl) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ctl->GetScanSettings().SCAN_FACE = 3;  // still uses the controller
    ended.store(true);
    ctl->ScanThreadEnded();
  };
  ASSERT_EQ(model->Start(), 0);
  model.reset();
  EXPECT_TRUE(ended.load());
}

// The scan controller may delete a controller as soon as it sees that no scan
// runs; the ending thread may still be inside ScanThreadEnded() then (the
// ThreadSanitizer build sees a controller freed under that call).
TEST_F(DevCtl, ControllerDeletedRightAfterItsScanThreadEnded) {
  attach();
  // The window between the end of the scan and the return of ScanThreadEnded() is tiny, so several
  // rounds give the race more chances to show.
  for (int i = 0; i < 20; ++i) {
    auto model = std::make_unique<KRDevCtlScriptedModel>();
    open(*model);
    model->scanThreadBody = [](KRDevCtl* ctl) { ctl->ScanThreadEnded(); };
    ASSERT_EQ(model->Start(), 0);
    while (model->GetScanRunning()) std::this_thread::yield();
    ASSERT_EQ(model->ReleaseDevice(), 0);
    model.reset();
  }
}

// The image step of one page sets the carrier-sheet mode while the scan thread
// reads it for the record of a later carrier sheet. The two threads are put in
// that order with relaxed flags, which order nothing for ThreadSanitizer, so its
// build sees whether the mode itself is safe to share.
TEST_F(DevCtl, CarrierSheetModeSetByTheImageStepWhileTheScanThreadReadsIt) {
  kr::test::KRScriptedInstallBundle(kr::test::freshDir("scan-bundle").string());
  // No device is opened in this test, so the connected flag is set by hand.
  controller_.m_IsDeviceConnected.store(true);
  KRDevCtlScriptedModel model;
  ASSERT_EQ(model.Initialize(&usb_), 0);  // the scan thread needs the device lock only
  std::vector<kr::test::KRScriptedSheet> sheets(3);
  for (auto& s : sheets) s.front.assign(256, 0x5A);
  sheets[1].doubleFeed = true;  // the load after sheet 2 finds the carrier sheet
  sheets[1].carrierSheet = true;
  model.setSheets(sheets);
  model.GetScanSettings().MIXEDPAPERSIZE_SUPPORT = 2;
  // Runs the controller's own scan loop instead of a scripted body, so the record is built by the
  // code under test.
  model.scanThreadBody = &KRDevCtl::ScanPapers;

  std::atomic<int> loads{0};
  std::atomic<bool> modeSet{false}, recordMade{false};
  // One deadline serves all the waits, so a step that does not come ends in a failed check and not
  // in a hang. It lies below the ten seconds allowed for the thread's end.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  auto until = [&](const std::atomic<bool>& flag) {
    while (!flag.load(std::memory_order_relaxed) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::yield();
  };
  // Scan thread: after the load that finds the carrier sheet it waits until the
  // image step of page 1 has set the mode, then builds sheet 2's record.
  model.onCall = [&](const std::string& name) {
    if (name == "DoLoadPaperEx") loads.fetch_add(1, std::memory_order_relaxed);
    // Load 3 is the one that finds sheet 2 to be a carrier sheet. From then on DoStartScan holds
    // the scan thread until the mode is set, and the following DoScanDelay marks that the record
    // has been built.
    if (name == "DoStartScan" && loads.load(std::memory_order_relaxed) >= 3) until(modeSet);
    if (name == "DoScanDelay" && loads.load(std::memory_order_relaxed) >= 3)
      recordMade.store(true, std::memory_order_relaxed);
  };
  // Transfer thread: page 1's judgement ends after that load.
  model.imageProcess = [&](KR_IMAGE_PARAMS* p, bool first) {
    if (first) {
      // Holds page 1 back until load 3, then sets the mode and waits for the record. The write and
      // the read thus fall while both threads are active, with no lock of the test between them.
      while (loads.load(std::memory_order_relaxed) < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
      model.setCarrierSheetMode(1);
      modeSet.store(true, std::memory_order_relaxed);
      until(recordMade);
    }
    // The hook takes over the page's buffers, so it frees them and clears the pointers to prevent
    // a second free. A missing back side is no problem, as free() accepts null.
    std::free(p->pFrontData);
    std::free(p->pBackData);
    p->pFrontData = p->pBackData = nullptr;
    return 0;
  };
  ASSERT_EQ(model.Start(), 0);
  ASSERT_TRUE(model.WaitForScanThreadEnd(10000));
  model.onCall = nullptr;
  // Protects the access below: index 1 is the second sheet, whose record must carry the mode 1 set
  // during page 1's image step.
  ASSERT_GE(controller_.m_arrSheetImage.count(), 2u);
  const KR_SHEET_IMG* carrier = controller_.m_arrSheetImage.at(1);
  EXPECT_TRUE(carrier->bCarrierSheet);
  EXPECT_EQ(carrier->iCarrierSheetMode, 1);
  controller_.m_arrSheetImage.clear();
}

// ----- Start -----------------------------------------------------------------------------------------

TEST_F(DevCtl, StartClearsTheJobStateAndStartsTheScanThread) {
  attach();
  KRDevCtlScriptedModel model;
  open(model);
  std::atomic<bool> release{false};
  std::atomic<bool> runningInThread{false};
  model.scanThreadBody = [&](KRDevCtl* ctl) {
    runningInThread.store(ctl->GetScanRunning());
    while (!release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ctl->ScanThreadEnded();
  };
  // Leaves a stop request, an image error and the memory flag behind as an earlier job might, so
  // the checks after Start show that they were really reset.
  model.StopScan();
  model.SetImageThreadError(kKRDevErrPaperJam);
  g_bCheckMemory.store(true);
  ASSERT_EQ(model.Start(), 0);
  EXPECT_EQ(model.callNames(), (std::vector<std::string>{"DoCheckPropList", "CreateMainScanThread"}));
  EXPECT_FALSE(model.GetStopScan());
  EXPECT_EQ(model.GetImageThreadError(), 0u);
  EXPECT_FALSE(g_bCheckMemory.load());
  // The thread is held by `release`, so the running flag cannot drop before this check.
  EXPECT_TRUE(model.GetScanRunning());
  release.store(true);
  EXPECT_TRUE(model.WaitForScanThreadEnd(5000));
  EXPECT_TRUE(runningInThread.load());
}

TEST_F(DevCtl, StartFailures) {
  attach();
  {
    SCOPED_TRACE("settings refused");
    KRDevCtlScriptedModel model;
    open(model);
    model.setResult("DoCheckPropList", kFail);
    // Raised beforehand so that its survival shows whether the refused Start touched the job
    // state.
    model.StopScan();
    EXPECT_EQ(model.Start(), kFail);
    EXPECT_FALSE(model.GetScanRunning());
    EXPECT_EQ(model.countOf("CreateMainScanThread"), 0u);
    EXPECT_TRUE(model.GetStopScan());  // nothing of the job was reset
    EXPECT_TRUE(consoleHas("The DoCheckPropList() function returns an error"));
    // Frees the shared transport for the model of the next case.
    model.ReleaseDevice();
  }
  {
    SCOPED_TRACE("no scan thread");
    KRDevCtlScriptedModel model;
    open(model);
    model.setResult("CreateMainScanThread", static_cast<int>(kKRDevErrCreateThread));
    EXPECT_EQ(static_cast<uint32_t>(model.Start()), kKRDevErrCreateThread);
    EXPECT_FALSE(model.GetScanRunning());
    EXPECT_TRUE(consoleHas("The CreateMainScanThread() returns an error"));
  }
}

TEST_F(DevCtl, StartWaitsForSleepThenForWakeUp) {
  attach();
  KRDevCtlScriptedModel model;
  open(model);
  model.SetSystemSleeping(true);
  model.SetWakeUpPending(true);
  std::atomic<bool> returned{false};
  // Start blocks while the system sleeps, so it runs in a thread of its own and the test changes
  // the flags from outside.
  std::thread starter([&] {
    EXPECT_EQ(model.Start(), 0);
    returned.store(true);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_TRUE(model.GetScanRunning());  // set before waiting
  EXPECT_EQ(model.countOf("DoCheckPropList"), 0u);
  model.SetWakeUpPending(false);  // the wake-up ends first, but sleep is still on
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(model.countOf("DoCheckPropList"), 0u);
  // Raised again before sleep ends, so that when sleep goes off the wake-up is the one thing left
  // to wait for. This shows that Start waits for sleep first and then for the wake-up.
  model.SetWakeUpPending(true);
  model.SetSystemSleeping(false);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  EXPECT_EQ(model.countOf("DoCheckPropList"), 0u);  // now waiting for the wake-up
  model.SetWakeUpPending(false);
  starter.join();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(model.countOf("DoCheckPropList"), 1u);
  // No scan thread exists to clear the running flag, so the test does it; otherwise the destructor
  // would wait for an end that does not come.
  model.ScanThreadEnded();  // no scan thread was started
}

// ----- ScanPrepare and StopScan ---------------------------------------------------------------------------

TEST_F(DevCtl, ScanPrepareRunsItsStepsAndStopsAtTheFirstFailure) {
  // Listed in the order ScanPrepare must call them; both the full run and the cut-off runs take
  // their expected calls from this table.
  const std::vector<std::pair<std::string, std::string>> steps = {
      {"DoCheckScanReady", "The DoCheckScanReady() function returns an error"},
      {"DoScanModeSetting", "The DoScanModeSetting() fucntion returns an error"},
      {"DoSetWindowInfo", "The DoSetWindowInfo() function returns an error"},
      {"DoADFCheck", "The DoADFCheck() function returns an error"},
      {"DoSendLUTTable", "Sending LUT table to device failed"},
      {"DoTryLampOn", "Can not turn on the lamp"},
      {"DoCheckQTThreadSafe", "The DoCheckQTThreadSafe() function returns an error"},
  };
  std::vector<std::string> all;
  for (const auto& s : steps) all.push_back(s.first);
  {
    KRDevCtlScriptedModel model;
    // A nonzero start value, so that the 0 read afterwards proves the reset, which must happen
    // even when a step fails.
    model.setSheetIndex(7);
    EXPECT_EQ(model.ScanPrepare(), 0);
    EXPECT_EQ(model.callNames(), all);
    EXPECT_EQ(model.sheetIndex(), 0u);
  }
  for (size_t k = 0; k < steps.size(); ++k) {
    SCOPED_TRACE(steps[k].first);
    KRDevCtlScriptedModel model;
    model.setSheetIndex(7);
    // Gives each step its own code. For k = 2 DoSetWindowInfo returns 0xD0040006, that code comes
    // back, and the log holds exactly the first three calls.
    model.setResult(steps[k].first, kFail + static_cast<int>(k));
    EXPECT_EQ(model.ScanPrepare(), kFail + static_cast<int>(k));
    EXPECT_EQ(model.callNames(), std::vector<std::string>(all.begin(), all.begin() + static_cast<long>(k) + 1));
    EXPECT_EQ(model.sheetIndex(), 0u);
    EXPECT_TRUE(consoleHas(steps[k].second));
  }
}

TEST_F(DevCtl, StopScanTwiceGivesZeroThenStopRequested) {
  KRDevCtlScriptedModel model;
  EXPECT_FALSE(model.GetStopScan());
  EXPECT_EQ(model.StopScan(), 0);
  EXPECT_TRUE(model.GetStopScan());
  // The second call reports that a stop is already requested, but the request itself stays in
  // force.
  EXPECT_EQ(static_cast<uint32_t>(model.StopScan()), kKRDevErrStopRequested);
  EXPECT_TRUE(model.GetStopScan());
  EXPECT_TRUE(consoleHas("Stop scan"));
}

TEST_F(DevCtl, ConstructorDefaults) {
  KRDevCtlScriptedModel model(kKRHardwareTypeEdition);
  EXPECT_TRUE(model.skipCarrierJudge());
  EXPECT_TRUE(model.GetLastFaceState());
  EXPECT_EQ(model.GetDevCtlConnectStatus(), kDevConnectedStatusUSB);
  EXPECT_FALSE(model.GetDeviceConnectStatus());
  EXPECT_FALSE(model.GetScanRunning());
  EXPECT_EQ(model.reservedWord(), 0);
  EXPECT_EQ(model.pageQueue(), nullptr);
  // Compared byte by byte, so a setting that gets a nonzero start value in the constructor fails
  // this test.
  const KR_SCAN_SETTINGS zero = {};
  EXPECT_EQ(std::memcmp(&model.GetScanSettings(), &zero, sizeof zero), 0);
  for (int i = 0; i < kKrSvcGammaTableCount; ++i) {
    EXPECT_EQ(model.gammaLUTs1()[i], nullptr);
    EXPECT_EQ(model.gammaLUTs2()[i], nullptr);
  }
}

TEST_F(DevCtl, DestructorReleasesGammaTablesAndQueuedRecords) {
  // What is not released shows in the sanitizer build's leak check.
  auto model = std::make_unique<KRDevCtlScriptedModel>();
  ASSERT_EQ(model->Initialize(&usb_), 0);
  const KrSvcURL table = (kr::test::managerApp() / "Contents" / "Resources" / "Bizmode.gmm").string();
  for (int array : {1, 2}) {
    GAMMA_LUT* lut = nullptr;
    ASSERT_EQ(KrSvcReadGammaLUT(&table, &lut), 0) << table;
    // The table now belongs to the model and is not freed here. Slot 0 of the first array and slot
    // 10 of the second show that both arrays are cleaned up, and not just from their first entry.
    model->setGammaLUT(array, array == 1 ? 0 : 10, lut);
  }
  // The document and business-card tables a model's set-up reads are the controller's too.
  GAMMA_LUT* doc = nullptr;
  GAMMA_LUT* biz = nullptr;
  const KrSvcURL docTable = (kr::test::managerApp() / "Contents" / "Resources" / "Docmode.gmm").string();
  ASSERT_EQ(KrSvcReadGammaLUTForDoc(&docTable, &doc), 0);
  ASSERT_EQ(KrSvcReadGammaLUT(&table, &biz), 0);
  model->setDocGammaLUT(doc);
  model->setBizGammaLUT(biz);
  // The queue and its records come from new and the page data from malloc, matching how the model
  // has to release them. The first record names a file that does not exist, which the destructor
  // must cope with.
  auto* queue = new std::deque<KR_SCAN_IMAGE*>;
  auto* record = new KR_SCAN_IMAGE;
  record->urlFront = "/nowhere/front.stemp";
  queue->push_back(record);
  // A page of the in-memory variant holds its faces' data.
  auto* inMemory = new KR_SCAN_IMAGE;
  inMemory->pFrontData = static_cast<char*>(std::malloc(64));
  inMemory->ulFrontSize = 64;
  inMemory->pBackData = static_cast<char*>(std::malloc(32));
  inMemory->ulBackSize = 32;
  queue->push_back(inMemory);
  model->m_arrScanImage = queue;
  model.reset();
}

// ----- the model comment -------------------------------------------------------------------------------------

TEST(DevCtlComment, ModelCommentByHardwareType) {
  // Several types share a comment, and values without one of their own, such as 3 and 255, get the
  // same text as 31.
  const std::pair<int, const char*> cases[] = {
      {0, " #Hodanrevix2M"}, {1, " #Hodanrevix3M"}, {2, " #HodanrevixM"}, {10, " #RellM"}, {12, " #RellM"},
      {11, " #VundM"},       {13, " #VundM"},       {14, " #DweftM"},     {15, " #DweftMi"}, {16, " #YumboMV"},
      {20, " #TavoM"},       {21, " #TavoM"},       {22, " #Norla"},      {23, " #Norlai"},  {30, " #Kiber"},
      {31, " #Lenk"},        {40, " #Lenk"},        {3, " #Lenk"},        {255, " #Lenk"},
  };
  for (const auto& [type, comment] : cases) {
    const uint8_t t = static_cast<uint8_t>(type);
    EXPECT_STREQ(GetCommentWithHardWareType(&t), comment) << type;
  }
  // Without an argument: the scan controller's hardware type.
  kr::test::KrFakeScanController controller;
  controller.install();
  controller.m_ucHardWareType = 30;
  EXPECT_STREQ(GetCommentWithHardWareType(nullptr), " #Kiber");
  controller.m_ucHardWareType = 16;
  KRDevCtlScriptedModel active;
  // With an active controller the connection counts too: the default USB connection adds nothing,
  // while Wi-Fi appends " (W)" to the same model comment.
  g_pobjActiveDeviceCtl = &active;
  EXPECT_STREQ(GetCommentWithHardWareType(nullptr), " #YumboMV");
  active.SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  EXPECT_STREQ(GetCommentWithHardWareType(nullptr), " #YumboMV (W)");
  // The global must not keep pointing at a local model. With it cleared the suffix disappears
  // again, although the hardware type is still 16.
  g_pobjActiveDeviceCtl = nullptr;
  EXPECT_STREQ(GetCommentWithHardWareType(nullptr), " #YumboMV");
}

}  // namespace
