// The network controller's connection side with a recording framework: the
// object, opening and closing, the lock files (also against other
// processes), the device lock, the scanner-status mapping and error
// resolution, the identity check, the hardware status and the button, the
// sense data, the counters, the power-off time and the signal intensity.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevCtlYumboWifiTestSupport.h"
#include "KRDevErrorCodes.h"
#include "KRUSBDriver.h"
#include "KRUSBLockFile.h"
#include "KrClock.h"
#include "KrFolders.h"
#include "KRTraceRing.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using namespace yumbotest;

// The codes are compared as int here because LockDevice and CreateDevice return int; elsewhere in
// the cases the result is cast to uint32_t and compared with the unsigned constant instead.
constexpr int kBusy = static_cast<int>(kKRDevErrLockBusy);
constexpr int kLocked = static_cast<int>(kKRDevErrWifiScannerLocked);

std::string sharedLockPath() { return kr::folders::mapMacPath(kKRWifiLockFilePath); }
// The runtime folder is created on the way, so the path can be used before a controller has opened
// anything, as when a LockHolder creates the file itself. A folder that can't be made is recorded
// as a test failure, but a path still comes back.
std::string userLockPath() {
  std::string folder;
  EXPECT_EQ(kr::folders::ensure(kr::folders::Folder::Runtime, &folder), 0);
  return folder + "/" + KRUSBLockFile::fileName(kKRWifiUserLockStem, 0);
}

// Whether another open file description could take the lock at `path` now
// (a missing file counts as free).
bool flockFree(const std::string& path) {
  // With O_NOFOLLOW a symbolic link at the path fails to open with an error other than ENOENT and
  // so counts as not free.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT;
  // A flock belongs to the open file description, not to the process. This fresh descriptor
  // therefore collides even with a lock that a controller of this same process holds. Closing it
  // below gives back the lock the probe may have taken.
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}
// True means both files are free; false means at least one of them is held or could not be opened.
bool lockFilesFree() { return flockFree(sharedLockPath()) && flockFree(userLockPath()); }

void noEvent(const KrSvcPCWIFIScannerInfo&, int32_t) {}

class YumboWifi : public ::testing::Test {
 protected:
  void SetUp() override {
    InitLog();  // the trace lines go to a ring of the sandbox
    sc.install();
    // The shared lock file is never removed, so one case's file would outlive
    // it when the cases share a process.
    std::error_code ec;
    // The error_code form keeps a missing file, the usual state in a fresh process, from throwing.
    fs::remove(sharedLockPath(), ec);
    // The top bit is set, so the identifier turns negative in the recorded int64_t arguments;
    // comparisons have to cast it the same way.
    g_uiHostID = 0xA1B2C3D4E5F60718ull;
    auto fw = std::make_unique<RecordingFrmwk>();
    frmwk = fw.get();
    // Opening checks the scanner's identity through this reply, so without it a plain open() in a
    // case would not get through.
    frmwk->always("inquiry", {0, 0, inquiryReply()});
    frmwk->always("requestSense", {0, 0, senseReply(0)});
    ctl = std::make_unique<KRDevCtlYumboWifi>(std::move(fw));
    // Differs from the 0x1000 that a successful opening writes, so a case can tell whether the
    // value was touched.
    usb.m_usUSBReleaseNumber = 0x0200;
    ctl->m_pobjKRUSBDriver = &usb;
  }
  void TearDown() override {
    // A case that ends while open would otherwise leave the lock files held for the next one.
    if (ctl && ctl->GetDeviceConnectStatus()) ctl->ReleaseDevice(false);
    // The controller goes while the log is still up, ahead of TerminateLog.
    ctl.reset();
    TerminateLog();
  }

  int open(double keepAlive = 30.0) { return ctl->CreateDevice(foundScanner(), &password, keepAlive, noEvent); }
  // A second controller of this process with its own stand-in.
  std::unique_ptr<KRDevCtlYumboWifi> another(RecordingFrmwk** out = nullptr) {
    // Unlike the fixture's own controller, this one gets no USB driver and no standing sense
    // reply; a case that needs them has to set them.
    auto fw = std::make_unique<RecordingFrmwk>();
    fw->always("inquiry", {0, 0, inquiryReply()});
    if (out) *out = fw.get();
    return std::make_unique<KRDevCtlYumboWifi>(std::move(fw));
  }

  std::string password = "s3cret-Pw";
  WifiScanController sc;
  KRUSBDriver usb;
  // Borrowed from the controller, so it is valid only as long as that controller lives. Replacing
  // ctl means replacing this pointer too.
  RecordingFrmwk* frmwk = nullptr;
  // Declared last and therefore destroyed first, ahead of the scan controller and the USB driver
  // it works with.
  std::unique_ptr<KRDevCtlYumboWifi> ctl;
};

// ----- the object ------------------------------------------------------------------------------

TEST(YumboWifiObject, TheFrameworkObjectComesFromTheScanControllersFinder) {
  {
    // The first block depends on no scan controller being installed; one left over from another
    // case would change its results.
    ASSERT_EQ(g_pScanControllerDevice, nullptr);
    KRDevCtlYumboWifi none;
    EXPECT_EQ(none.framework(), nullptr);
    EXPECT_EQ(none.GetDeviceType(), kKRHardwareTypeEdition);
    EXPECT_EQ(none.GetDevCtlConnectStatus(), kDevConnectedStatusWIFI);
    const std::string pw = "x";
    // Without a framework object, opening fails with the general error before the missing callback
    // matters.
    EXPECT_EQ(static_cast<uint32_t>(none.CreateDevice(foundScanner(), &pw, 30, nullptr)), kKRDevErrGeneral);
    EXPECT_FALSE(none.GetDeviceConnectStatus());
  }
  WifiScanController sc;
  sc.install();
  {
    // The scan controller is installed but has no finder yet. The log settings are asked for all
    // the same, so that step does not depend on a framework being found.
    KRDevCtlYumboWifi noFinder;
    EXPECT_EQ(noFinder.framework(), nullptr);
    EXPECT_EQ(sc.callsOf("setWifiLogInfo").size(), 1u);
  }
  KrSvcPCWIFIDeviceFinder finder;
  // Has to be set before the next controller is built, because the constructor is where the
  // framework object is fetched.
  sc.finder = &finder;
  {
    KRDevCtlYumboWifi real;
    EXPECT_NE(real.framework(), nullptr);
    EXPECT_EQ(sc.callsOf("setWifiLogInfo").size(), 2u);
  }
  // A stand-in needs no log settings.
  KRDevCtlYumboWifi standIn(std::make_unique<RecordingFrmwk>());
  // The count runs on across the case: 1 after the controller without a finder, 2 after the real
  // one, and still 2 here.
  EXPECT_EQ(sc.callsOf("setWifiLogInfo").size(), 2u);
}

TEST(YumboWifiObject, EachControllerHasItsOwnBinaryDeviceLock) {
  KRDevCtlYumboWifi a(std::make_unique<RecordingFrmwk>());
  KRDevCtlYumboWifi b(std::make_unique<RecordingFrmwk>());
  ASSERT_EQ(a.LockDevice(), 0);
  // The lock is not recursive: the holder asking again is refused like anyone else.
  EXPECT_EQ(a.LockDevice(), kBusy);
  EXPECT_EQ(b.LockDevice(), 0) << "another controller's lock is another semaphore";
  EXPECT_EQ(a.UnlockDevice(), 0);
  // Releasing a free lock leaves it free, never with room for two holders.
  EXPECT_EQ(a.UnlockDevice(), 0);
  EXPECT_EQ(a.LockDevice(), 0);
  // Catches a counting semaphore. Two releases in a row would have left it at two, and this second
  // request would then succeed.
  EXPECT_EQ(a.LockDevice(), kBusy);
  EXPECT_EQ(a.UnlockDevice(), 0);
  EXPECT_EQ(b.UnlockDevice(), 0);
}

// ----- opening and closing ----------------------------------------------------------------------

TEST_F(YumboWifi, OpeningReservesChecksTheIdentityAndHoldsTheLockFilesUntilReleased) {
  ASSERT_EQ(open(), 0);
  // The order matters: the scanner is reserved first and its identity read afterwards, so a
  // refusal at the identity check has a reservation to undo.
  EXPECT_EQ(frmwk->names(), (std::vector<std::string>{"reserveScanner", "inquiry"}));
  const Call reserve = frmwk->callsOf("reserveScanner").at(0);
  EXPECT_EQ(reserve.args, (std::vector<int64_t>{30, 1, static_cast<int64_t>(g_uiHostID)}));
  EXPECT_TRUE(frmwk->reservedWith(password));
  EXPECT_EQ(frmwk->reservedScanner(), KRFoundScannerInfoFromMap(foundScanner()));
  EXPECT_TRUE(ctl->GetDeviceConnectStatus());
  ASSERT_TRUE(ctl->m_dicDevInfo.has_value());
  // The map the scanner was found with is kept whole, not just the fields used for connecting.
  EXPECT_EQ(*ctl->m_dicDevInfo, foundScanner());
  EXPECT_STREQ(ctl->GetScanSettings().FIRMWARE_REVISION, "0G05");
  EXPECT_EQ(usb.m_usUSBReleaseNumber, 0x1000) << "property reads report 0x1000 for a network scanner";
  EXPECT_FALSE(lockFilesFree());
  // A successful probe takes the lock itself, hence the release on the next line.
  EXPECT_EQ(ctl->LockDevice(), 0) << "the device lock is free again after opening";
  ctl->UnlockDevice();

  // The second opening is turned down before it reaches the framework: the reservation count stays
  // at 1.
  EXPECT_EQ(static_cast<uint32_t>(open()), kKRDevErrAlreadyOpened);
  EXPECT_EQ(frmwk->count("reserveScanner"), 1u);

  // Drops the calls recorded so far, so that the list below holds those of the release alone.
  frmwk->clear();
  EXPECT_EQ(ctl->ReleaseDevice(true), 0);
  EXPECT_EQ(frmwk->names(), std::vector<std::string>{"releaseScanner"}) << "batch mode was never entered";
  // The flag given to ReleaseDevice is passed on as a number, 1 for true and 0 for false.
  EXPECT_EQ(frmwk->callsOf("releaseScanner").at(0).args, std::vector<int64_t>{1});
  EXPECT_FALSE(ctl->GetDeviceConnectStatus());
  EXPECT_TRUE(lockFilesFree());
  EXPECT_TRUE(fs::exists(sharedLockPath())) << "the shared lock file is never removed";
  EXPECT_EQ(static_cast<uint32_t>(ctl->ReleaseDevice(true)), kKRDevErrNotOpened);

  // Closed, the controller opens again.
  EXPECT_EQ(open(), 0);
}

TEST_F(YumboWifi, TheKeepAliveSecondsGoOutAsWholeSecondsCutToEightBits) {
  // The fraction is cut, not rounded, so 30.9 gives 30 and 0.4 gives 0. What is left keeps its low
  // eight bits: 286 is 256 + 30 and goes out as 30.
  const std::pair<double, int64_t> cases[] = {{30.0, 30}, {30.9, 30}, {286.0, 30}, {0.4, 0}};
  for (const auto& [seconds, sent] : cases) {
    frmwk->clear();
    ASSERT_EQ(open(seconds), 0) << seconds;
    EXPECT_EQ(frmwk->callsOf("reserveScanner").at(0).args.at(0), sent) << seconds;
    // Each round has to close again, since an open controller refuses a second opening.
    ASSERT_EQ(ctl->ReleaseDevice(false), 0);
  }
}

TEST_F(YumboWifi, AnOldInterfaceOrAMissingPasswordIsRefusedBeforeAnyLock) {
  // A scanner map without the version key has to be refused just like one with too low a version.
  KRDevValueMap noVersion = foundScanner();
  noVersion.remove(kKRFoundScannerUseIFVersion);
  struct Case {
    const char* name;
    KRDevValueMap scanner;
    bool withPassword;
    uint32_t result;
  };
  // SetUp removed the file. Its absence after each refusal below then proves that the refusal came
  // before the locking step.
  ASSERT_FALSE(fs::exists(sharedLockPath()));
  const Case cases[] = {{"InterfaceVersion2", foundScanner(2), true, 0x30006},
                        {"InterfaceVersion0", foundScanner(0), true, 0x30006},
                        {"NoInterfaceVersion", noVersion, true, 0x30006},
                        {"NoPassword", foundScanner(), false, kKRDevErrGeneral}};
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(ctl->CreateDevice(c.scanner, c.withPassword ? &password : nullptr, 30, noEvent)),
              c.result)
        << c.name;
    EXPECT_TRUE(frmwk->calls().empty()) << c.name;
    EXPECT_FALSE(ctl->GetDeviceConnectStatus()) << c.name;
    EXPECT_FALSE(fs::exists(sharedLockPath())) << c.name << ": the lock file was touched";
  }
  // The refusals leave nothing behind: the same controller opens normally afterwards.
  EXPECT_EQ(open(), 0) << "an interface version of 3 is taken";
}

TEST_F(YumboWifi, AReservationRefusedByTheScannerReturnsItsCodeUnchangedAndFreesTheLocks) {
  std::string console;
  // The sink appends to the local string through the raw pointer, so it must be taken out again
  // before that string goes out of scope.
  kr::log::setConsoleSink([](const std::string& text, void* to) { *static_cast<std::string*>(to) += text + "\n"; },
                          &console);
  for (int32_t code : {KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT, KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD,
                       KRSVCPCWIFI_ERR_SCANNER_RESERVED, KRSVCPCWIFI_ERR_CONNECT_FAILED}) {
    // The answer is used up by the one opening that follows, which is why the last open() of the
    // case succeeds.
    frmwk->next("reserveScanner", {code});
    EXPECT_EQ(open(), code);
    EXPECT_FALSE(ctl->GetDeviceConnectStatus());
    EXPECT_TRUE(lockFilesFree()) << std::hex << code;
    EXPECT_EQ(ctl->LockDevice(), 0) << "the device lock is given back";
    ctl->UnlockDevice();
  }
  kr::log::setConsoleSink(nullptr, nullptr);
  // Finding the expected line first shows that the capture works; the absence of the password on
  // the next line would mean nothing on an empty string.
  EXPECT_NE(console.find("connectScanner failed"), std::string::npos);
  EXPECT_EQ(console.find(password), std::string::npos) << "the password reached a console line";
  // The ring is read from its file while the log is still running; as with the console, a line
  // known to be there is looked for first.
  const std::string ring = kr::test::readFile(fs::path(kr::folders::path(kr::folders::Folder::UserLogs)) /
                                              ".krlogbuf.sharemem0001");
  EXPECT_NE(ring.find("CreateDevice"), std::string::npos) << "the opening was traced";
  EXPECT_EQ(ring.find(password), std::string::npos) << "the password reached the trace";
  // No reservation was ever granted, so there is none to give back.
  EXPECT_EQ(frmwk->count("releaseScanner"), 0u);
  EXPECT_EQ(open(), 0);
}

TEST_F(YumboWifi, AScannerThatIsNotTheEditionsIsRefusedAndItsReservationClosed) {
  struct Case {
    const char* name;
    Answer inquiry;
    uint32_t result;
  };
  // The first two replies carry readable identities that fail on vendor and on model. The last two
  // fail to give an identity at all: status 2 is resolved through the sense reply set in the loop,
  // which yields the paper jam, while a lost connection comes back under its own code.
  const Case cases[] = {
      {"ForeignVendor", {0, 0, inquiryReply("TARVAN  ")}, kKRDevErrVendorIdentity},
      {"StandardModel", {0, 0, inquiryReply("TARVANE ", "Korrivan Yumbo  ")}, kKRDevErrProductIdentity},
      // A check condition resolved through the sense data.
      {"InquiryCheckCondition", {KRSVCPCWIFI_ERR_SCANNER_STATUS, 2}, kKRDevErrPaperJam},
      {"InquiryLost", {KRSVCPCWIFI_ERR_CONNECTION_LOST}, KRSVCPCWIFI_ERR_CONNECTION_LOST},
  };
  for (const Case& c : cases) {
    frmwk->clear();
    frmwk->next("inquiry", c.inquiry);
    frmwk->always("requestSense", {0, 0, senseReply(3, 0x80, 0x01)});
    EXPECT_EQ(static_cast<uint32_t>(open()), c.result) << c.name;
    // The scanner was already reserved when its identity was read, so every refusal here must
    // release it exactly once or it would stay reserved.
    EXPECT_EQ(frmwk->callsOf("releaseScanner").size(), 1u) << c.name;
    EXPECT_EQ(frmwk->callsOf("releaseScanner").at(0).args, std::vector<int64_t>{1}) << c.name;
    EXPECT_FALSE(ctl->GetDeviceConnectStatus()) << c.name;
    EXPECT_TRUE(lockFilesFree()) << c.name;
    EXPECT_EQ(ctl->LockDevice(), 0) << c.name << ": the device lock is given back";
    ctl->UnlockDevice();
    // The release number still has its starting value, so a refused opening does not mark the
    // device as a network scanner.
    EXPECT_EQ(usb.m_usUSBReleaseNumber, 0x0200) << c.name;
  }
}

TEST_F(YumboWifi, ReleaseLeavesBatchModeUnlessTheNetworkIsCutOffOrAScanHoldsTheLock) {
  struct Case {
    const char* name;
    bool cutOff;
    bool scanHoldsLock;
    size_t endJobs;
  };
  // Batch mode is entered in all three rows. Only the undisturbed one may send endJob; the others
  // must leave it out and still release the scanner.
  for (const Case& c : {Case{"Normal", false, false, 1}, Case{"NetworkCutOff", true, false, 0},
                        Case{"ScanHoldsTheLock", false, true, 0}}) {
    ASSERT_EQ(open(), 0) << c.name;
    // Without this no endJob would be due at all, and the zero counts below would prove nothing.
    ASSERT_EQ(ctl->DoBatch(true), 0) << c.name;
    sc.m_bIsNetWorkCutOff.store(c.cutOff);
    if (c.scanHoldsLock) {
      // Stands for the scan thread; the lock is deliberately still held when the release begins.
      ASSERT_EQ(ctl->LockDevice(), 0);
    }
    frmwk->clear();
    EXPECT_EQ(ctl->ReleaseDevice(false), 0) << c.name;
    EXPECT_EQ(frmwk->count("endJob"), c.endJobs) << c.name;
    ASSERT_EQ(frmwk->count("releaseScanner"), 1u) << c.name;
    EXPECT_EQ(frmwk->callsOf("releaseScanner").at(0).args, std::vector<int64_t>{0}) << c.name;
    EXPECT_FALSE(ctl->GetDeviceConnectStatus()) << c.name;
    EXPECT_TRUE(lockFilesFree()) << c.name;
    // The holder's lock stays the holder's.
    EXPECT_EQ(ctl->LockDevice(), c.scanHoldsLock ? kBusy : 0) << c.name;
    // Frees the lock in each row, whether it was taken by the probe just above or before the
    // release.
    ctl->UnlockDevice();
    sc.m_bIsNetWorkCutOff.store(false);
    ctl = another(&frmwk);  // a fresh controller per case, as every attach makes one
  }
}

TEST_F(YumboWifi, ReleasingReportsTheFrameworksFailureAndStillFreesEverything) {
  ASSERT_EQ(open(), 0);
  // The failure must not stop the closing: the code comes back unchanged, yet the controller
  // counts as closed and both files are free.
  frmwk->next("releaseScanner", {KRSVCPCWIFI_ERR_NOT_CONNECTED});
  EXPECT_EQ(ctl->ReleaseDevice(true), KRSVCPCWIFI_ERR_NOT_CONNECTED);
  EXPECT_FALSE(ctl->GetDeviceConnectStatus());
  EXPECT_TRUE(lockFilesFree());
}

TEST_F(YumboWifi, DestroyingTheControllerWaitsForAScanThreadThatIsStillMovingPages) {
  // A framework stand-in that tells when it is destroyed.
  struct WatchedFrmwk : RecordingFrmwk {
    explicit WatchedFrmwk(std::atomic<bool>* gone) : gone_(gone) {}
    // The flag is written from the destructor, so it has to outlive the framework; the controller
    // is therefore destroyed inside the case, not in TearDown.
    ~WatchedFrmwk() override { gone_->store(true); }
    std::atomic<bool>* gone_;
  };
  std::atomic<bool> frameworkGone{false};
  auto fw = std::make_unique<WatchedFrmwk>(&frameworkGone);
  fw->always("inquiry", {0, 0, inquiryReply()});
  ctl = std::make_unique<KRDevCtlYumboWifi>(std::move(fw));
  ctl->m_pobjKRUSBDriver = &usb;
  // The job runs longer than the wait bound but notes a page well within it
  // each time: the controller and its framework must outlive it.
  KRDevCtlSetWaitLimitMsForTest(300);
  ASSERT_EQ(open(), 0);
  // Set before the thread starts, so the destructor knows of the job even if the thread has not
  // run yet.
  ctl->SetScanRunning(true);
  std::atomic<bool> ended{false};
  // Starts out true so that a thread that never reaches its check fails the case.
  std::atomic<bool> frameworkGoneBeforeEnd{true};
  // The thread needs a pointer of its own, because ctl.reset() empties the unique_ptr while the
  // job is still using the object.
  KRDevCtlYumboWifi* const job = ctl.get();
  std::thread scan([&, job] {
    // 40 pages of 20 ms make at least 800 ms, well over the 300 ms bound, while the gap between
    // two notes is meant to stay far below it. A wait that measured the whole job instead of the
    // time since the last page would give up too early.
    for (int page = 0; page < 40; ++page) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      job->NotePageProgress();
    }
    // The job's last uses of the controller: its framework and the device lock.
    frameworkGoneBeforeEnd.store(frameworkGone.load());
    job->LockDevice();
    job->UnlockDevice();
    // Must come before ScanThreadEnded, which lets the waiting destructor go on; after that call
    // the thread may not touch the controller.
    ended.store(true);
    job->ScanThreadEnded();
  });
  // Blocks until the job reports its end.
  ctl.reset();
  // Read before the join, since after it the flag would be true in any case.
  const bool endedFirst = ended.load();
  scan.join();
  // The bound is set by a free function and not per controller, so the short value must not reach
  // later cases.
  KRDevCtlSetWaitLimitMsForTest(0);
  EXPECT_FALSE(frameworkGoneBeforeEnd.load()) << "the framework went away under a scan thread still moving pages";
  EXPECT_TRUE(endedFirst) << "the controller went away before the scan thread ended";
  EXPECT_TRUE(frameworkGone.load());
}

TEST_F(YumboWifi, OperationsOfAControllerThatIsNotOpenSendNothing) {
  KRGorsk_HARDWARE_STATUS hw;
  KRHoda_SENSE sense;
  KRHoda_HARDWARE_INFO info;
  unsigned long c1 = 0, c2 = 0, c3 = 0;
  unsigned char v = 0, s = 0;
  int intensity = 0;
  char *front = nullptr, *back = nullptr;
  unsigned long fs1 = 0, bs1 = 0;
  KRHoda_WINDOW_INFO window;
  KR_IMAGEDATA_INFO imageInfo{};
  unsigned short length = 0;
  // The operations get real storage for their results, so a refusal comes from the closed state
  // and not from a missing argument.
  const std::vector<std::pair<const char*, std::function<int()>>> ops = {
      {"GetHardwareStatus", [&] { return ctl->GetHardwareStatus(&hw); }},
      {"RequestSense", [&] { return ctl->RequestSense(&sense); }},
      {"GetHardwareInfo", [&] { return ctl->GetHardwareInfo(&info); }},
      {"DoGetCount", [&] { return ctl->DoGetCount(&c1, &c2, &c3); }},
      {"DoClearCount", [&] { return ctl->DoClearCount(1); }},
      {"DoGetDevicePowerOffTime", [&] { return ctl->DoGetDevicePowerOffTime(&v, &s); }},
      {"DoSetDevicePowerOffTime", [&] { return ctl->DoSetDevicePowerOffTime(1, 2); }},
      {"GetWifiDevIntensity", [&] { return ctl->GetWifiDevIntensity(&intensity); }},
      {"DoStartScan", [&] { return ctl->DoStartScan(); }},
      {"DoGetImageData", [&] { return ctl->DoGetImageData(&front, &fs1, &back, &bs1); }},
      {"SetWindow", [&] { return ctl->SetWindow(&window, &window); }},
      {"DoSetPreReadMode", [&] { return ctl->DoSetPreReadMode(); }},
      {"GetImageDataInfo", [&] { return ctl->GetImageDataInfo(0, &imageInfo); }},
      {"GetPaperLength", [&] { return ctl->GetPaperLength(0, &length); }},
      {"CancelReadImageData", [&] { return ctl->CancelReadImageData(); }},
      {"DoBatch", [&] { return ctl->DoBatch(true); }},
      {"ReleaseDevice", [&] { return ctl->ReleaseDevice(true); }},
  };
  for (const auto& [name, op] : ops) EXPECT_EQ(static_cast<uint32_t>(op()), kKRDevErrNotOpened) << name;
  ctl->CloseConnection();
  EXPECT_TRUE(frmwk->calls().empty());
  // The refused DoBatch(true) above must not have switched the mode on.
  EXPECT_FALSE(ctl->GetBatchMode());
}

// ----- lock files against other processes ----------------------------------------------------------

// A child process that holds an exclusive flock on `path` until it is killed.
class LockHolder {
 public:
  // The child reports over a pipe whether it got the lock, and the parent blocks on that byte.
  // When the constructor returns, the lock is either held or known not to be, with no need for a
  // sleep.
  explicit LockHolder(const std::string& path, mode_t mode) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only system calls here: the parent has threads.
      ::close(ready[0]);
      // The mode matters just when the child is the one creating the file, and the umask still
      // applies to it.
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT, mode);
      const char ok = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      // The child must never return from here, or it would go on running the parent's test code.
      // The loop is needed because pause returns after a handled signal.
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = '0';
    // Closing the parent's write end first lets a child that died early show up as end of file, so
    // read gives 0 and held_ stays false.
    held_ = pid_ > 0 && ::read(ready[0], &ok, 1) == 1 && ok == '1';
    ::close(ready[0]);
  }
  ~LockHolder() { die(); }
  bool held() const { return held_; }
  // SIGKILL leaves the child no chance to tidy up, so the kernel alone drops the lock as it closes
  // the descriptors. The wait makes sure that has happened before the caller tries the lock again,
  // and the reset pid makes a second call do nothing.
  void die() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  // Values of 0 or below mean no child. die() has to check for them, because kill with -1 would
  // signal every process it is allowed to reach.
  pid_t pid_ = -1;
  bool held_ = false;
};

TEST_F(YumboWifi, AnotherProcessHoldingALockFileBlocksOpeningUntilItDies) {
  struct Case {
    const char* name;
    std::string path;
    mode_t mode;
  };
  // Another user's manager meets this one at the shared file, another
  // manager of this user at the per-user lock first.
  for (const Case& c : {Case{"SharedFile", sharedLockPath(), 0666}, Case{"UserLock", userLockPath(), 0600}}) {
    // The holder creates the lock file itself, so its folder must exist before any controller has
    // made it.
    kr::folders::ensure(kr::folders::Folder::PrivateTmp);
    LockHolder holder(c.path, c.mode);
    ASSERT_TRUE(holder.held()) << c.name;
    frmwk->clear();
    EXPECT_EQ(open(), kLocked) << c.name;
    EXPECT_EQ(frmwk->count("reserveScanner"), 0u) << c.name;
    EXPECT_FALSE(ctl->GetDeviceConnectStatus()) << c.name;
    EXPECT_EQ(ctl->LockDevice(), 0) << c.name;
    ctl->UnlockDevice();
    holder.die();
    // The file the dead process left is still there; only the lock on it counts, so a stale file
    // does not block opening.
    ASSERT_EQ(open(), 0) << c.name << ": a holder that died frees the lock";
    ASSERT_EQ(ctl->ReleaseDevice(false), 0);
  }
}

TEST_F(YumboWifi, TwoControllersOfOneProcessExcludeEachOther) {
  ASSERT_EQ(open(), 0);
  RecordingFrmwk* second = nullptr;
  auto other = another(&second);
  // Record locks of the fcntl kind belong to the process and would let the second controller in,
  // so the exclusion has to work between file descriptions.
  EXPECT_EQ(other->CreateDevice(foundScanner(), &password, 30, noEvent), kLocked);
  EXPECT_EQ(second->count("reserveScanner"), 0u);
  ASSERT_EQ(ctl->ReleaseDevice(false), 0);
  EXPECT_EQ(other->CreateDevice(foundScanner(), &password, 30, noEvent), 0);
  // TearDown releases just the fixture's controller, so this one is closed by hand.
  EXPECT_EQ(other->ReleaseDevice(false), 0);
}

TEST_F(YumboWifi, TheSharedLockFileIsARegularFileEveryUserCanOpen) {
  // Under this mask a file created with 0666 would come out as 0644. The 0666 expected below
  // therefore requires the mode to be set independently of the mask.
  const mode_t old = ::umask(022);
  ASSERT_EQ(open(), 0);
  ::umask(old);
  struct stat st{};
  // lstat looks at the entry itself, so a symbolic link would not pass for the regular file it
  // points to.
  ASSERT_EQ(::lstat(sharedLockPath().c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 07777, 0666u);
  struct stat user{};
  ASSERT_EQ(::lstat(userLockPath().c_str(), &user), 0);
  EXPECT_EQ(user.st_mode & 07777, 0600u) << "the per-user lock is this user's own";
  ASSERT_EQ(ctl->ReleaseDevice(false), 0);

  // A file another manager made keeps its mode.
  ASSERT_EQ(::chmod(sharedLockPath().c_str(), 0644), 0);
  ASSERT_EQ(open(), 0);
  ASSERT_EQ(::lstat(sharedLockPath().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(YumboWifi, SomethingOtherThanARegularFileAtTheLockPathIsRefused) {
  // The target does not exist. An opening that followed the link and created the file would make
  // it appear here, which is checked in the loop.
  const fs::path target = kr::test::freshDir("lock-target") / "planted";
  const std::string path = sharedLockPath();
  kr::folders::ensure(kr::folders::Folder::PrivateTmp);
  const std::vector<std::pair<const char*, std::function<bool()>>> plants = {
      {"Symlink", [&] { return ::symlink(target.c_str(), path.c_str()) == 0; }},
      {"Fifo", [&] { return ::mkfifo(path.c_str(), 0666) == 0; }},
      {"Directory", [&] { return ::mkdir(path.c_str(), 0777) == 0; }},
  };
  for (const auto& [name, plant] : plants) {
    // If planting failed the path would be empty and the refusal below would not be tested.
    ASSERT_TRUE(plant()) << name;
    EXPECT_EQ(open(), kLocked) << name;
    EXPECT_FALSE(ctl->GetDeviceConnectStatus()) << name;
    EXPECT_FALSE(fs::exists(target)) << name << ": the link was followed";
    EXPECT_EQ(frmwk->count("reserveScanner"), 0u) << name;
    // Removes the link, pipe or empty directory itself, which clears the path for the next plant
    // and for the final opening.
    fs::remove(path);
  }
  EXPECT_EQ(open(), 0);
}

// ----- status mapping and error resolution -------------------------------------------------------

TEST_F(YumboWifi, AFailedCallRecordsTheScannersStatusForTheErrorCheck) {
  ASSERT_EQ(open(), 0);
  struct Case {
    int32_t result;
    int32_t status;
    uint8_t lastStatus;
    uint32_t resolved;  // DoCheckReturnError of the result
  };
  // A status of -1 is recorded as 24, the values 2 and 8 are kept, and 5 becomes 0, as does a
  // failure that is no scanner status. The recorded value then steers the resolution: 24 gives the
  // reservation conflict, 2 leads to the sense data, and the rest end in a general code.
  const Case cases[] = {
      {KRSVCPCWIFI_ERR_SCANNER_STATUS, -1, 24, kKRDevErrReservationConflict},
      {KRSVCPCWIFI_ERR_SCANNER_STATUS, 2, 2, kKRDevErrNoPaper},  // from the sense data
      {KRSVCPCWIFI_ERR_SCANNER_STATUS, 8, 8, 0x20002},
      {KRSVCPCWIFI_ERR_SCANNER_STATUS, 5, 0, 0x20002},
      {KRSVCPCWIFI_ERR_TIMEOUT, 0, 0, 0x10003},
  };
  for (const Case& c : cases) {
    // A value no row expects, so that a row expecting 0 cannot pass on a status nobody wrote.
    ctl->m_ucLastStatus = 0x77;
    frmwk->next("getHardwareStatus", {c.result, c.status});
    KRGorsk_HARDWARE_STATUS hw;
    EXPECT_EQ(ctl->GetHardwareStatus(&hw), c.result);
    EXPECT_EQ(ctl->m_ucLastStatus, c.lastStatus) << c.status;
    // Set for every row, though it decides the outcome in the one with status 2; the others must
    // resolve without being swayed by it.
    frmwk->always("requestSense", {0, 0, senseReply(3, 0x80, 0x03)});
    EXPECT_EQ(static_cast<uint32_t>(ctl->DoCheckReturnError(static_cast<uint32_t>(c.result))), c.resolved) << c.status;
  }
  // The all-ones value must give 24 here as well, although it arrives as an unsigned long and not
  // as a 32-bit -1.
  ctl->SetAndConvertScannerStatus(static_cast<unsigned long>(-1));
  EXPECT_EQ(ctl->m_ucLastStatus, 24);
  // A call that succeeds leaves the status as it was.
  ctl->m_ucLastStatus = 8;
  KRGorsk_HARDWARE_STATUS hw;
  EXPECT_EQ(ctl->GetHardwareStatus(&hw), 0);
  EXPECT_EQ(ctl->m_ucLastStatus, 8);
  EXPECT_EQ(ctl->DoCheckReturnError(0), 0);
}

TEST_F(YumboWifi, SenseDataAndHardwareStatusAreDecodedFromTheUSBModelsPositions) {
  ASSERT_EQ(open(), 0);
  // 0x63 is the two flag bits 0x40 and 0x20 over the key 3, so a decoder that did not mask the
  // byte would report 0x63 as the key.
  Bytes sense = senseReply(0x63, 0x2C, 0x02);  // EOM, ILI, key 3
  const uint32_t information = 0x11223344;
  // Copied in the machine's own byte order, which is how the decoder is expected to read it.
  std::memcpy(sense.data() + 8, &information, 4);
  frmwk->next("requestSense", {0, 0, sense});
  KRHoda_SENSE s;
  ASSERT_EQ(ctl->RequestSense(&s), 0);
  EXPECT_EQ(s.bEOM, 1);
  EXPECT_EQ(s.bILI, 1);
  EXPECT_EQ(s.ucSenseKey, 3);
  EXPECT_EQ(s.ulInformation, information);
  EXPECT_EQ(s.ucASC, 0x2C);
  EXPECT_EQ(s.ucASCQ, 0x02);
  frmwk->next("requestSense", {KRSVCPCWIFI_ERR_CONNECTION_LOST});
  EXPECT_EQ(ctl->RequestSense(&s), KRSVCPCWIFI_ERR_CONNECTION_LOST);
  EXPECT_EQ(s.ucSenseKey, 3) << "a failed read leaves the record alone";

  // Nine bits in bytes 3, 4, 6 and 16 stand for the nine flags checked below, and byte 7 is the
  // double-feed code, handed over as a number.
  Bytes all(32, 0);
  all[3] = 0xA0;
  all[4] = 0xA1;
  all[6] = 0x91;
  all[7] = 0x55;
  all[16] = 0x40;
  struct Case {
    Bytes bytes;
    bool set;
  };
  // The all-zero row shows that the flags follow the reply in both directions and are not merely
  // set.
  for (const Case& c : {Case{all, true}, Case{Bytes(32, 0), false}}) {
    frmwk->next("getHardwareStatus", {0, 0, c.bytes});
    KRGorsk_HARDWARE_STATUS hw;
    // Preset to true so that a decoder writing this field would show up in the all-zero row.
    hw.bOccupiedByPC = true;
    ASSERT_EQ(ctl->GetHardwareStatus(&hw), 0);
    EXPECT_EQ(hw.bByte3Bit7, c.set);
    EXPECT_EQ(hw.bADFOpen, c.set);
    EXPECT_EQ(hw.bByte4Bit7, c.set);
    EXPECT_EQ(hw.bLongPageRequest, c.set);
    EXPECT_EQ(hw.bScanButton, c.set);
    EXPECT_EQ(hw.bPaperEnd, c.set);
    EXPECT_EQ(hw.bDoubleFeed, c.set);
    EXPECT_EQ(hw.lDoubleFeedCode, c.set ? 0x55 : 0);
    EXPECT_EQ(hw.bOccupied, c.set);
    EXPECT_EQ(hw.bSleep, c.set);
    EXPECT_TRUE(hw.bOccupiedByPC) << "not decoded on the network";
  }
  for (const Call& c : frmwk->callsOf("getHardwareStatus"))
    EXPECT_EQ(c.args, std::vector<int64_t>{1}) << "the normal time-out outside the button check";
}

TEST_F(YumboWifi, ThePaperPathCheckFailsOnlyOnPaperPathConditions) {
  ASSERT_EQ(open(), 0);
  struct Case {
    const char* name;
    Answer status;
    Bytes sense;
    uint32_t result;
  };
  // An empty status means the hardware status read succeeds and the sense data decide. Key 3
  // conditions fail the check, while no sense and an invalid command pass. In the last row the
  // sense data tell of a jam, but the failed status read takes precedence and its code is
  // returned.
  const Case cases[] = {
      {"Jam", {}, senseReply(3, 0x80, 0x01), kKRDevErrPaperJam},
      {"CoverOpen", {}, senseReply(3, 0x80, 0x02), kKRDevErrCoverOpen},
      {"NotEnoughData", {}, senseReply(3, 0x80, 0x13), kKRDevErrSenseNotEnoughData},
      {"NoSense", {}, senseReply(0), 0},
      {"InvalidCommand", {}, senseReply(5, 0x20), 0},
      {"StatusLost", {KRSVCPCWIFI_ERR_CONNECTION_LOST}, senseReply(3, 0x80, 0x01), KRSVCPCWIFI_ERR_CONNECTION_LOST},
  };
  for (const Case& c : cases) {
    frmwk->next("getHardwareStatus", c.status);
    frmwk->always("requestSense", {0, 0, c.sense});
    EXPECT_EQ(static_cast<uint32_t>(ctl->DoADFCheck()), c.result) << c.name;
  }
}

// ----- button ---------------------------------------------------------------------------------------------

TEST_F(YumboWifi, ButtonPollsReadTheStatusAtMostOncePerSecondAndAPressStartsAScan) {
  ASSERT_EQ(open(), 0);
  kr::clock::KrFakeClock clock(0, 5'000'000);
  // The clock is a local object, so it has to be uninstalled before the case ends.
  kr::clock::install(&clock);
  std::vector<int> lockDuringRead;
  // The hook runs in the middle of the framework call. A refused lock request at that moment
  // proves that the controller holds the lock during the read.
  frmwk->onCall = [&](const std::string& name) {
    if (name != "getHardwareStatus") return;
    const int rc = ctl->LockDevice();
    lockDuringRead.push_back(rc);
    // Unlocking after a refusal would release the controller's own hold, so it is done just when
    // the probe got the lock.
    if (rc == 0) ctl->UnlockDevice();
  };
  bool pressed = false;
  // Moves the clock on, polls once and returns the total number of reads so far, not those of this
  // poll.
  auto poll = [&](uint64_t advanceMs) {
    clock.advanceMicros(advanceMs * 1000);
    EXPECT_EQ(ctl->DoButtonDectect(&pressed), 0);
    return frmwk->count("getHardwareStatus");
  };
  // The interval counts from the last read, not the last poll. The 900 ms poll reads nothing, and
  // 101 ms later the sum is 1001, which is over the limit. The next 1000 ms is not enough, and 1
  // ms more brings the fourth poll's wait to 1001 and the third read.
  EXPECT_EQ(poll(0), 1u);
  EXPECT_EQ(poll(900), 1u) << "900 ms after the last read";
  EXPECT_EQ(poll(101), 2u);
  EXPECT_EQ(poll(1000), 2u) << "exactly 1000 ms is not more than 1000 ms";
  EXPECT_EQ(poll(1), 3u);
  EXPECT_EQ(poll(1500), 4u);
  EXPECT_TRUE(sc.callsOf("scanClick").empty());

  Bytes press(32, 0);
  press[4] = 0x21;  // button and long-page request
  frmwk->next("getHardwareStatus", {0, 0, press});
  EXPECT_EQ(poll(1001), 5u);
  kr::clock::install(nullptr);
  ASSERT_EQ(sc.callsOf("scanClick").size(), 1u);
  // The cast to the base class comes before the conversion to a number, since a base pointer need
  // not have the same address as the object's own type.
  EXPECT_EQ(sc.callsOf("scanClick")[0].args.value(0).toULongLong(),
            static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(static_cast<KRDevCtl*>(ctl.get()))));
  EXPECT_TRUE(ctl->m_bLongPageScan.load());
  EXPECT_FALSE(pressed) << "the pressed flag is never set on the network";
  // The button check passes 0 where an ordinary status read passes 1.
  for (const Call& c : frmwk->callsOf("getHardwareStatus")) EXPECT_EQ(c.args, std::vector<int64_t>{0});
  EXPECT_EQ(lockDuringRead, std::vector<int>(5, kBusy)) << "every read ran under the device lock";
  EXPECT_EQ(ctl->LockDevice(), 0);
  ctl->UnlockDevice();

  // A failed read is returned by the check itself.
  frmwk->next("getHardwareStatus", {KRSVCPCWIFI_ERR_TIMEOUT});
  EXPECT_EQ(ctl->CheckButtonClick(), KRSVCPCWIFI_ERR_TIMEOUT);
  // Still the one click from before: a failed read must not count as a press.
  EXPECT_EQ(sc.callsOf("scanClick").size(), 1u);
}

// ----- counters, power-off time, intensity ------------------------------------------------------------------

TEST_F(YumboWifi, CountersEndWithClosingTheControlConnection) {
  ASSERT_EQ(open(), 0);
  Bytes counters(12, 0);
  // Three different values show counters that are swapped, and 0x01020304 also shows reversed
  // bytes.
  const uint32_t values[3] = {123456, 7, 0x01020304};
  std::memcpy(counters.data(), values, sizeof values);
  frmwk->next("getConsumablesInfo", {0, 0, counters});
  // Clearing removes the recorded calls but not the answer queued on the line above, which the
  // next read still gets.
  frmwk->clear();
  unsigned long c1 = 0, c2 = 0, c3 = 0;
  ASSERT_EQ(ctl->DoGetCount(&c1, &c2, &c3), 0);
  EXPECT_EQ(c1, 123456ul);
  EXPECT_EQ(c2, 7ul);
  EXPECT_EQ(c3, 0x01020304ul);
  EXPECT_EQ(frmwk->names(), (std::vector<std::string>{"getConsumablesInfo", "closeScannerCtrlConnection"}));

  frmwk->clear();
  frmwk->next("getConsumablesInfo", {KRSVCPCWIFI_ERR_SCANNER_STATUS, 8});
  // A marker that must survive, since a failed read may not write the outputs.
  c1 = 99;
  EXPECT_EQ(ctl->DoGetCount(&c1, &c2, &c3), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(c1, 99ul);
  EXPECT_EQ(ctl->m_ucLastStatus, 8);
  EXPECT_EQ(frmwk->names(), (std::vector<std::string>{"getConsumablesInfo", "closeScannerCtrlConnection"}));

  // The connection has to be closed after a failed reset just as after a successful one.
  for (int32_t result : {0, KRSVCPCWIFI_ERR_CONNECTION_LOST}) {
    frmwk->clear();
    frmwk->next("resetConsumablesInfo", {result});
    EXPECT_EQ(ctl->DoClearCount(2), result);
    EXPECT_EQ(frmwk->names(), (std::vector<std::string>{"resetConsumablesInfo", "closeScannerCtrlConnection"}));
  }
}

TEST_F(YumboWifi, PowerOffTimeAndSignalIntensity) {
  ASSERT_EQ(open(), 0);
  // Both bytes reach the caller exactly as received, without any decoding of the first one's high
  // bit.
  frmwk->next("getPowerInfo", {0, 0, {0x8F, 0x02}});
  unsigned char value = 0, second = 0;
  ASSERT_EQ(ctl->DoGetDevicePowerOffTime(&value, &second), 0);
  EXPECT_EQ(value, 0x8F);
  EXPECT_EQ(second, 0x02);
  frmwk->next("getPowerInfo", {KRSVCPCWIFI_ERR_SCANNER_STATUS, 2});
  EXPECT_EQ(ctl->DoGetDevicePowerOffTime(&value, &second), KRSVCPCWIFI_ERR_SCANNER_STATUS);
  EXPECT_EQ(value, 0x8F);
  EXPECT_EQ(ctl->m_ucLastStatus, 2);

  ASSERT_EQ(ctl->DoSetDevicePowerOffTime(0x84, 0x01), 0);
  EXPECT_EQ(frmwk->callsOf("setPowerInfo").at(0).bytes, (Bytes{0x84, 0x01}));

  const int32_t signal = 73;
  Bytes bytes(4);
  std::memcpy(bytes.data(), &signal, 4);
  frmwk->next("getWifiStatus", {0, 0, bytes});
  int lockDuringRead = -1;
  // The same probe as in the button case: a refusal during the read shows that the lock is held.
  frmwk->onCall = [&](const std::string& name) {
    if (name != "getWifiStatus") return;
    lockDuringRead = ctl->LockDevice();
    if (lockDuringRead == 0) ctl->UnlockDevice();
  };
  int intensity = 0;
  EXPECT_EQ(ctl->GetWifiDevIntensity(&intensity), 0);
  EXPECT_EQ(intensity, 73);
  EXPECT_EQ(lockDuringRead, kBusy);
  // The read must also give the lock back, or the next operation would find it busy.
  EXPECT_EQ(ctl->LockDevice(), 0);
  ctl->UnlockDevice();
  frmwk->next("getWifiStatus", {KRSVCPCWIFI_ERR_TIMEOUT});
  EXPECT_EQ(ctl->GetWifiDevIntensity(&intensity), KRSVCPCWIFI_ERR_TIMEOUT);
}

TEST_F(YumboWifi, TheSignalIntensityAnswersBusyAtOnceWhileAScanHoldsTheLock) {
  ASSERT_EQ(open(), 0);
  frmwk->clear();
  ASSERT_EQ(ctl->LockDevice(), 0);  // the scan thread's hold for its whole job
  // Together with the held lock this is the state of a running job, in which the intensity read
  // has to give up instead of waiting.
  ctl->SetScanRunning(true);
  // Should the read wait for the lock after all, the job ends after a while
  // and frees it, so that the wait shows as a read instead of a hang.
  std::mutex m;
  std::condition_variable cv;
  bool returned = false;
  std::thread jobEnd([&] {
    std::unique_lock<std::mutex> lock(m);
    // wait_for returns false only when ten seconds pass without the read coming back, and just
    // then is the lock freed from here.
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return returned; })) ctl->UnlockDevice();
  });
  int intensity = 55;
  const int rc = ctl->GetWifiDevIntensity(&intensity);
  {
    std::lock_guard<std::mutex> lock(m);
    // Set under the mutex, so the helper cannot miss it between its check and its sleep.
    returned = true;
  }
  cv.notify_all();
  // Once joined, the helper can no longer release the lock, so the release at the end of the case
  // is the only one.
  jobEnd.join();
  EXPECT_EQ(rc, kBusy);
  EXPECT_EQ(intensity, 55);
  EXPECT_EQ(frmwk->count("getWifiStatus"), 0u) << "the read waited for the scan's lock";
  // Left set, the flag would make the controller's destructor wait for a job that does not exist.
  ctl->SetScanRunning(false);
  ctl->UnlockDevice();
}

}  // namespace
