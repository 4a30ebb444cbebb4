// The network scanner's attach and release (deviceChangeForWifi), the events
// of the attached scanner (KRWifiDeviceConnectCallback) and the small network
// operations of the scan controller.
//
// The refusals and the event reactions run over a recording hub, a recording
// device finder and virtual timers. Attach, release, the control connection,
// the signal intensity and the events that arrive on the wire run the real
// framework and network controller against the simulated scanner's network
// personality on loopback.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <QString>
#include <QVariantMap>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRDevCtlYumboWifi.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorBridge.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRScanControllerValues.h"
#include "KRUSBSimSupport.h"
#include "KrBundleCore.h"
#include "KrFakeRunLoopTimers.h"
#include "KrNetSimSupport.h"
#include "KrRecordingUIController.h"
#include "KrSvcPCWIFIFrmwk.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
using kr::test::KRDevCtlScriptedModel;
using kr::test::runUntil;

// The attach and release tests expect this answer for unusable input. It has to stay apart from 0,
// which deviceChangeForWifi returns both for success and for a request it declines without an
// error.
constexpr uint32_t kBadInput = 0xF0000001;
// Console lines as the sink receives them.
const std::string kScanStatusLine =
    "The device is different from the last device in scan status,so device cann't be connected\n";
// Like the line above, this is matched through ConsoleLines::has with its closing newline. The
// refusal tests give shorter fragments to contains instead, so rewording the controller's message
// means changing this constant too.
const std::string kAutoSleepLine = "deviceChangeForWifi_setAutoSleepWhenDeviceConnectForMavlorin\n";
// The default of foundScanner and the address written by setUserScanner are both this one, so the
// scanner in an event and the scanner in the user's settings are the same device even where their
// IP addresses differ.
constexpr char kMac[] = "02:4B:52:00:00:01";

// A found scanner's dictionary as the finder's list gives it.
KRDevValueMap foundScanner(const std::string& mac = kMac, const std::string& product = kKRYumboWifiProductID,
                           const std::string& ip = "127.0.0.1") {
  KRDevValueMap m;
  m.setString(kKRFoundScannerName, "Office scanner");
  m.setString(kKRFoundScannerMacAddress, mac);
  m.setString(kKRFoundScannerIp, ip);
  // Port 1 is part of the tests' method: an attach that passes the admission checks builds a
  // controller and then fails to connect, so it returns a non-zero code, while a declined attach
  // returns 0 and builds nothing.
  m.setInt(kKRFoundScannerPort, 1);
  m.setString(kKRFoundScannerProductID, product);
  m.setInt(kKRFoundScannerDeviceStatus, 4);
  m.setInt(kKRFoundScannerUseIFVersion, 3);
  return m;
}

// The whole map that a release must report. The tests compare it with ==, so an extra or missing
// key fails as well as a wrong value. An attach report has six entries, a release report these
// four.
QVariantMap releaseReport(int status, const QString& name) {
  return {{"DeviceInfo_HardwareType", 16},
          {"DeviceInfo_DeviceConnect", false},
          {"DeviceInfo_Status", status},
          {"DeviceInfo_NetworkKorrivanName", name}};
}

// A device finder that records the searches it is asked for and finds nothing.
class RecordingFinder : public KrSvcPCWIFIDeviceFinder {
 public:
  // One call of searchScanner with its arguments. The defaulted comparison compares the interval
  // exactly, which holds for the 0.5 used in the expectations because a double represents it
  // without rounding.
  struct Search {
    int32_t kind;
    std::string address;
    double interval;
    int32_t count;
    bool clear;
    bool operator==(const Search&) const = default;
  };

  int32_t searchScanner(int32_t kind, const std::string& address, double interval, int32_t count,
                        bool clear) override {
    std::lock_guard<std::mutex> lock(mutex_);
    searches_.push_back({kind, address, interval, count, clear});
    return 0;
  }
  // Answers success with an empty list, so a connection cycle that runs over this finder goes on
  // searching and finds no scanner to attach. That keeps the event tests to the searches
  // themselves.
  int32_t getSearchScanner(std::vector<KrSvcPCWIFIScannerInfo>* scanners) override {
    if (scanners) scanners->clear();
    return 0;
  }
  int32_t cancelSearchScanner() override { return 0; }
  int32_t deleteSearchScanner() override { return 0; }
  int32_t setScannerPowerOnNotificationWithPort(uint16_t, KrSvcPCWIFIPowerOnCallback) override { return 0; }
  int32_t startScannerPowerOnNotification() override { return 0; }
  int32_t stopScannerPowerOnNotification() override { return 0; }

  // Returns a copy made under the lock. A caller can walk it or keep it while further searches are
  // being recorded; the event test slices such copies from a remembered index.
  std::vector<Search> searches() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return searches_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Search> searches_;
};

void PrintTo(const RecordingFinder::Search& s, std::ostream* os) {
  *os << "{kind " << s.kind << ", '" << s.address << "', " << s.interval << " s, " << s.count << ", clear "
      << s.clear << "}";
}

// An opened controller of the edition's USB class (its release sends nothing).
class OpenedGorsk : public KRDevCtlGorsk {
 public:
  // The opened flag and the type are set directly, so no device is needed. The sleep test later
  // switches m_bDeviceOpened off and on to separate a closed controller from an opened one.
  OpenedGorsk() {
    m_bDeviceOpened.store(true);
    SetDeviceType(16);
  }
  int DoReleaseDevice() override { return 0; }
};

std::string frameworkLogPath() {
  char path[1024];
  GetKorrivanLogPath("/KrSvcPCWIFIFrmwk.log", path);
  return path;
}

// A file that cannot be opened gives an empty string and no error, which lets the log test poll
// for a line before the framework has created the file.
std::string readFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// ---------------------------------------------------------------------------
// The scan controller (not constructed: no arrival client, no threads) with
// the recording hub and virtual timers; `g_pScanController` points to it.
class WifiDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // LOG_MODE is a global that outlives the fixture, so its value is kept for TearDown. The tests
    // need it on because they identify a refusal by the console line it prints.
    savedLogMode_ = LOG_MODE;
    LOG_MODE = 1;
    hub_.construct();
    sc_ = std::make_unique<KRScanController>(&hub_);
    auto timers = std::make_unique<kr::test::KrFakeRunLoopTimers>();
    // The plain pointer is taken before the unique_ptr is moved into the controller. Ownership
    // goes to sc_, so timers_ may be used only while sc_ lives.
    timers_ = timers.get();
    sc_->setRunLoopTimersForTest(std::move(timers));
    // The fixture lends its own mutex only where no lock exists yet; a lock that is already set
    // stays in use. Either way g_Lock is not null during a test, which lockIsFree relies on.
    if (!g_Lock) g_Lock = &ownLock_;
    g_pScanController = sc_.get();
    g_pScanControllerDevice = sc_.get();
  }

  void TearDown() override {
    // A controller of the test's own in slot 1 is not the scan controller's to release.
    if (sc_->m_DeviceCtl != sc_->m_YumboWifiDevCtl) sc_->m_DeviceCtl = nullptr;
    // The controller is destroyed while g_Lock still points to a live mutex, and the lent lock is
    // withdrawn after that. ownLock_ dies with the fixture, so leaving its address in the global
    // would hand the next test a dangling pointer.
    sc_.reset();
    if (g_Lock == &ownLock_) g_Lock = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
    LOG_MODE = savedLogMode_;
    KrSvcPCWIFIFrmwk::setLogInfo("", 0, 0);
  }

  // Replaces the finder by a recording one (before anything searches).
  RecordingFinder* useRecordingFinder() {
    // Ownership passes to the scan controller and the test keeps a plain pointer to read the
    // recorded searches. That pointer is good for as long as the controller keeps this finder.
    auto finder = std::make_unique<RecordingFinder>();
    RecordingFinder* raw = finder.get();
    sc_->setPCWifiDeviceFinderForTest(std::move(finder));
    return raw;
  }

  // Probes without waiting and gives the mutex back at once, so asking leaves the state as it was.
  // The tests call it after deviceChangeForWifi to check that each way out, refusals included,
  // released the global lock.
  bool lockIsFree() {
    if (!g_Lock->try_lock()) return false;
    g_Lock->unlock();
    return true;
  }

  // The user's network scanner as the hub's settings name it.
  void setUserScanner(const std::string& ip, const std::string& password) {
    // Fills in name, hardware address, IP and password, with no port or product. The IP given here
    // is the one that a restarted connection cycle is expected to search for.
    KRAutoConnectInfo info;
    KRDevValueMap scanner;
    scanner.setString(kKRFoundScannerName, "Office scanner");
    scanner.setString(kKRFoundScannerMacAddress, kMac);
    scanner.setString(kKRFoundScannerIp, ip);
    info.scannerInfo = scanner;
    info.password = password;
    hub_.setAutoConnectInfo(info);
  }

  // Reports an event as the framework does, from a thread of its own.
  static void deliverEvent(const KRDevValueMap& scanner, int32_t type) {
    const KrSvcPCWIFIScannerInfo info = KRFoundScannerInfoFromMap(scanner);
    // The join makes delivery deterministic: when deliverEvent returns, the callback has returned
    // too. What the callback posted is still waiting in the virtual timers, so a test can look at
    // the state before and after runPosted. The scanner's data is captured by value and belongs to
    // the thread.
    std::thread([info, type] { KRWifiDeviceConnectCallback(info, type); }).join();
  }

  int32_t savedLogMode_ = 0;
  std::mutex ownLock_;
  kr::test::ConsoleLines console_;
  kr::test::KrRecordingUIController hub_;
  std::unique_ptr<KRScanController> sc_;
  kr::test::KrFakeRunLoopTimers* timers_ = nullptr;
};

}  // namespace

// ----- bad input and refusals ------------------------------------------------------------------

TEST_F(WifiDevice, BadInputIsRefusedAndChangesNothing) {
  const KRDevValueMap edition = foundScanner();
  // The product must match in full, trailing blank included: this ID differs from the edition's by
  // that one character and is refused for attach and release alike.
  const KRDevValueMap otherProduct = foundScanner(kMac, "KorrivanYumboMV");  // no closing blank
  const std::string password = "pw";
  const struct {
    const char* what;
    bool connect;
    const KRDevValueMap* scanner;
    const std::string* password;
    bool appExiting;
  } cases[] = {
      {"attach without a scanner", true, nullptr, &password, false},
      {"release without a scanner", false, nullptr, nullptr, false},
      {"attach of another product", true, &otherProduct, &password, false},
      {"release of another product", false, &otherProduct, nullptr, false},
      {"attach without a password", true, &edition, nullptr, false},
      {"attach while the application exits", true, &edition, &password, true},
  };
  // In the last two rows the scanner itself is acceptable, so the missing password or the exit
  // flag must be the reason for the refusal. The releases pass no password, as releases do
  // throughout these tests.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub_.clear();
    hub_.m_bAppExitError = c.appExiting;
    EXPECT_EQ(sc_->deviceChangeForWifi(c.connect, c.scanner, c.password), kBadInput);
    // Both slots and the active controller are still null, so the refusal comes before a
    // controller is built or put in place. A check moved behind that step would show up here.
    EXPECT_EQ(sc_->m_YumboWifiDevCtl, nullptr);
    EXPECT_EQ(sc_->m_DeviceCtl, nullptr);
    EXPECT_EQ(g_pobjActiveDeviceCtl, nullptr);
    EXPECT_TRUE(hub_.wifiReports().empty());
    EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
    EXPECT_TRUE(lockIsFree());
  }
  hub_.m_bAppExitError = false;
}

TEST_F(WifiDevice, RefusalsThatAreNoErrorsAnswerZeroAndNameTheirTest) {
  const KRDevValueMap scanner = foundScanner();
  const std::string password = "pw";
  // The two models are opposites. This one is opened but not marked as a network connection;
  // closedNetwork is marked as one but not opened. A release needs both properties, so each model
  // fails one of the tests for it.
  KRDevCtlScriptedModel usb;
  usb.m_bDeviceOpened.store(true);
  KRDevCtlScriptedModel closedNetwork;
  closedNetwork.SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  const struct {
    const char* what;
    bool connect;
    std::function<void()> setUp;
    const char* line;  // part of the console line that names the test
  } cases[] = {
      {"release with an empty slot", false, [] {}, "m_DeviceCtl == nil"},
      {"release of a USB scanner", false, [&] { sc_->m_DeviceCtl = &usb; }, "kDevConnectedStatusWIFI"},
      {"release of a closed network scanner", false, [&] { sc_->m_DeviceCtl = &closedNetwork; },
       "m_DeviceCtl == nil"},
      {"attach while a scanner is attached", true, [&] { sc_->m_DeviceCtl = &usb; }, "GetDeviceConnectStatus()) = true"},
      {"attach while the scan controller cannot add a device", true,
       [&] { hub_.setMonitorStatus(kKRMonitorStatusBusy); }, "checkCanDeviceAdd"},
      {"attach while this session is in the background", true, [&] { sc_->m_bCurrentUser = false; },
       "!m_bCurrentUser"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case starts from a state in which nothing stands in the way except the empty slot, and
    // c.setUp then changes at most one thing. The mobile hold is set again each time because the
    // attach cases clear it.
    sc_->m_DeviceCtl = nullptr;
    sc_->m_bCurrentUser = true;
    sc_->m_bIsMobileOccupyOfWifi = true;
    hub_.setMonitorStatus(kKRMonitorStatusIdle);
    console_.clear();
    c.setUp();
    EXPECT_EQ(sc_->deviceChangeForWifi(c.connect, &scanner, c.connect ? &password : nullptr), 0u);
    EXPECT_TRUE(console_.contains(c.line)) << console_.text();
    EXPECT_EQ(sc_->m_YumboWifiDevCtl, nullptr);
    EXPECT_TRUE(hub_.wifiReports().empty());
    EXPECT_TRUE(lockIsFree());
    // An attach request ends a mobile device's hold whatever it answers.
    EXPECT_EQ(sc_->m_bIsMobileOccupyOfWifi.load(), !c.connect);
  }
  // The opened USB scanner went through both a network release and a network attach. It must still
  // be open, with no release command recorded: a network request may not let go of a USB scanner.
  EXPECT_TRUE(usb.GetDeviceConnectStatus());
  EXPECT_EQ(usb.countOf("DoReleaseDevice"), 0u);
  // The models live on this function's stack, so the slot is emptied before they go out of scope.
  sc_->m_DeviceCtl = nullptr;

  // With LOG_MODE 0 the refusals are silent.
  LOG_MODE = 0;
  console_.clear();
  EXPECT_EQ(sc_->deviceChangeForWifi(false, &scanner, nullptr), 0u);
  EXPECT_EQ(console_.text(), "");
}

TEST_F(WifiDevice, AnAttachDuringAJobAdmitsOnlyTheJobsOwnClosedNetworkScanner) {
  const KRDevValueMap scanner = foundScanner();
  const std::string password = "pw";
  const struct {
    const char* what;
    // The second row is the admitted one for a job with a controller: closed, type 16, network.
    // Each row after it changes exactly one of these three (opened, USB, type 22) and is refused,
    // so dropping any one condition from the check makes a row fail.
    bool hasActive;
    bool opened;
    uint8_t type;
    int32_t connect;
    bool admitted;
  } cases[] = {
      {"no active controller", false, false, 16, kDevConnectedStatusWIFI, true},
      {"the job's closed network scanner", true, false, 16, kDevConnectedStatusWIFI, true},
      {"an opened network scanner", true, true, 16, kDevConnectedStatusWIFI, false},
      {"a closed USB scanner of the model", true, false, 16, kDevConnectedStatusUSB, false},
      {"a closed network controller of another model", true, false, 22, kDevConnectedStatusWIFI, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    KRDevCtlScriptedModel active(c.type);
    active.m_bDeviceOpened.store(c.opened);
    active.SetDevCtlConnectStatus(c.connect);
    g_pobjActiveDeviceCtl = c.hasActive ? &active : nullptr;
    sc_->m_bScanOrProcessing = true;
    console_.clear();
    const uint32_t rc = sc_->deviceChangeForWifi(true, &scanner, &password);
    // The console line is what tells a refusal during a scan from other answers of 0. For an
    // admitted attach it must be absent, even though that attach goes on to fail at port 1.
    EXPECT_EQ(console_.has(kScanStatusLine), !c.admitted) << console_.text();
    if (c.admitted) {
      // Admitted: a network controller was made (the scanner at port 1 does not answer).
      EXPECT_NE(sc_->m_YumboWifiDevCtl, nullptr);
      EXPECT_NE(rc, 0u);
    } else {
      EXPECT_EQ(rc, 0u);
      EXPECT_EQ(sc_->m_YumboWifiDevCtl, nullptr);
    }
    EXPECT_TRUE(hub_.wifiReports().empty());
    EXPECT_TRUE(lockIsFree());
    // The next case starts without a network controller.
    if (g_pobjActiveDeviceCtl == &active) g_pobjActiveDeviceCtl = nullptr;
    // The slot is cleared before the controller is deleted, so it does not point to freed memory.
    // In the refused cases m_YumboWifiDevCtl is null and the delete does nothing. The global is
    // cleared once more afterwards, since an admitted attach can have set it to the controller
    // just deleted.
    sc_->m_DeviceCtl = nullptr;
    delete sc_->m_YumboWifiDevCtl;
    sc_->m_YumboWifiDevCtl = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
  }
}

TEST_F(WifiDevice, AnAttachWaitsUntilThePreviousNetworkControllersScanThreadEnded) {
  // The job's network controller, closed by an event in the middle of the scan.
  struct Previous : KRDevCtlScriptedModel {
    // The destructor writes to a flag outside the object, so the test can still read it after the
    // scan controller has deleted the object.
    explicit Previous(bool* deleted) : KRDevCtlScriptedModel(16), deleted_(deleted) {}
    ~Previous() override { *deleted_ = true; }
    bool* deleted_;
  };
  // Without the refusal the deletion would wait for the thread: keep that wait short.
  KRDevCtlSetWaitLimitMsForTest(200);
  bool deleted = false;
  // Allocated with new because the second attach deletes it. The three pointers set below all name
  // it, which is the state of a running job whose network connection has been closed.
  auto* previous = new Previous(&deleted);
  previous->SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  previous->SetScanRunning(true);
  sc_->m_YumboWifiDevCtl = previous;
  sc_->m_DeviceCtl = previous;
  g_pobjActiveDeviceCtl = previous;
  sc_->m_bScanOrProcessing = true;
  const KRDevValueMap scanner = foundScanner();
  const std::string password = "pw";

  // Its scan thread still runs: refused without an error, nothing replaced.
  EXPECT_EQ(sc_->deviceChangeForWifi(true, &scanner, &password), 0u);
  // The refusal has to come from the check of the running scan thread. All three pointers must be
  // unchanged after it, since the thread still uses the object behind them.
  EXPECT_TRUE(console_.contains("GetScanRunning")) << console_.text();
  EXPECT_FALSE(deleted);
  EXPECT_EQ(sc_->m_YumboWifiDevCtl, previous);
  EXPECT_EQ(sc_->m_DeviceCtl, previous);
  EXPECT_EQ(g_pobjActiveDeviceCtl, previous);
  EXPECT_TRUE(lockIsFree());

  // Once it ended, the next attach replaces the controller (the scanner at port 1 does not answer).
  previous->ScanThreadEnded();
  EXPECT_NE(sc_->deviceChangeForWifi(true, &scanner, &password), 0u);
  EXPECT_TRUE(deleted);
  // The class is checked rather than the address: previous is freed by now, and a new controller
  // could be allocated at the same place.
  EXPECT_NE(dynamic_cast<KRDevCtlYumboWifi*>(sc_->m_YumboWifiDevCtl), nullptr);
  EXPECT_EQ(sc_->m_DeviceCtl, sc_->m_YumboWifiDevCtl);
  EXPECT_TRUE(lockIsFree());
  EXPECT_TRUE(hub_.wifiReports().empty());
  // The wait limit is shared by all controllers, so the usual value is put back for the tests that
  // follow.
  KRDevCtlSetWaitLimitMsForTest(kKRDevCtlWaitLimitMs);
}

TEST_F(WifiDevice, AMultiScannerStateRefusesTheAttach) {
  const KRDevValueMap scanner = foundScanner();
  const std::string password = "pw";
  for (int32_t state : {kScanTwoMultiError, kScanThreeMultiError}) {
    SCOPED_TRACE(state);
    // Both states give the same answer and both end as kScanThreeMultiError: the first is raised
    // to it, the second stays. Unlike the refusals that answer 0, this one returns a device error
    // code.
    sc_->m_bIsMultiDevError = state;
    EXPECT_EQ(sc_->deviceChangeForWifi(true, &scanner, &password), kKRDevErrAlreadyOpened);
    EXPECT_EQ(sc_->m_bIsMultiDevError, kScanThreeMultiError);
    EXPECT_EQ(sc_->m_YumboWifiDevCtl, nullptr);
    EXPECT_TRUE(hub_.wifiReports().empty());
  }
}

// ----- events ----------------------------------------------------------------------------------

TEST_F(WifiDevice, ConnectionEndingEventsSearchAgainAndRestartTheAutomaticConnection) {
  RecordingFinder* finder = useRecordingFinder();
  setUserScanner("127.0.0.1", "pw");
  const KRDevValueMap scanner = foundScanner();
  const RecordingFinder::Search windowSearch{0, "", 0.5, 3, false};
  const struct {
    int32_t type;
    // The window flag decides which search is expected. With the window open, events 2, 3, 5, 6
    // and 7 refresh its list, while event 10 does not. With it closed, no window search may appear
    // for any of the six.
    bool pcWifiWindow;
    bool windowSearched;
    double cycleDelay;  // seconds until the new cycle starts (with the window closed)
  } cases[] = {
      {2, false, false, 1.0}, {3, false, false, 0}, {5, false, false, 0},
      {6, false, false, 0},   {7, false, false, 0}, {10, false, false, 0},
      {2, true, true, 1.0},   {3, true, true, 0},   {5, true, true, 0},
      {6, true, true, 0},     {7, true, true, 0},   {10, true, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("event " + std::to_string(c.type) + (c.pcWifiWindow ? " with the PC Wi-Fi window" : ""));
    // Stops the cycle that the previous case started, so its timers cannot add searches or
    // settings queries to this case. The hub's records are cleared last, so the counts below start
    // with this event.
    sc_->doStopAutoConnectWifiScanner();
    hub_.setWindowType(c.pcWifiWindow ? kKRWindowTypePCWifi : 0);
    hub_.clear();
    // The finder's list is not cleared between cases. Remembering its length lets
    // searchesSinceEvent cut off what earlier cases recorded.
    const size_t before = finder->searches().size();

    deliverEvent(scanner, c.type);
    // Nothing runs on the framework's thread.
    EXPECT_EQ(finder->searches().size(), before);
    EXPECT_EQ(hub_.calls().size(), 0u);

    timers_->runPosted();
    auto searchesSinceEvent = [&] {
      const std::vector<RecordingFinder::Search> all = finder->searches();
      return std::vector<RecordingFinder::Search>(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    };
    std::vector<RecordingFinder::Search> searches = searchesSinceEvent();
    if (c.windowSearched) {
      ASSERT_FALSE(searches.empty());
      EXPECT_EQ(searches[0], windowSearch);
    } else {
      EXPECT_TRUE(std::find(searches.begin(), searches.end(), windowSearch) == searches.end());
    }
    if (c.cycleDelay > 0) {
      EXPECT_EQ(hub_.countOf("getAutoConnectInfo"), 0u);
      // The delay is tested from both sides. For event 2 the virtual clock goes to 0.9 s, where
      // the user's settings must not have been read, and then by 0.1 s to 1.0 s, where they must
      // have been read once. For the other events runPosted alone is enough.
      timers_->advance(c.cycleDelay - 0.1);
      EXPECT_EQ(hub_.countOf("getAutoConnectInfo"), 0u);
      timers_->advance(0.1);
    }
    // The new cycle asks for the user's scanner; with the window closed it searches for it at once.
    EXPECT_EQ(hub_.countOf("getAutoConnectInfo"), 1u);
    searches = searchesSinceEvent();
    // The cycle's search differs from the window's in its kind, its address and its clear flag, so
    // the two can be told apart in one list. With the window open the cycle still reads the
    // settings, but this search must be absent.
    const RecordingFinder::Search cycleSearch{2, "127.0.0.1", 0.5, 3, true};
    const bool cycleSearched = std::find(searches.begin(), searches.end(), cycleSearch) != searches.end();
    EXPECT_EQ(cycleSearched, !c.pcWifiWindow);
    EXPECT_EQ(sc_->m_iAutoConnectWifiStatus.load(), 0);
  }
}

TEST_F(WifiDevice, AMobileDeviceHoldWaitsForThatScannerWithTheUsersPassword) {
  RecordingFinder* finder = useRecordingFinder();
  setUserScanner("127.0.0.1", "users-pw");
  // The scanner the event names sits at another address than the user's settings say.
  const KRDevValueMap scanner = foundScanner(kMac, kKRYumboWifiProductID, "127.0.0.7");
  deliverEvent(scanner, KRSVCPCWIFI_EVENT_MOBILE_OCCUPIED);
  // The hold is not set by the callback itself but by the work it posted, and so takes effect on
  // the thread that runs the timers.
  EXPECT_FALSE(sc_->m_bIsMobileOccupyOfWifi.load());
  timers_->runPosted();
  EXPECT_TRUE(sc_->m_bIsMobileOccupyOfWifi.load());
  EXPECT_EQ(sc_->m_iAutoConnectWifiStatus.load(), 1);
  // Kind 1: only that very address is searched.
  const std::vector<RecordingFinder::Search> searches = finder->searches();
  ASSERT_FALSE(searches.empty());
  EXPECT_EQ(searches.back(), (RecordingFinder::Search{1, "127.0.0.7", 0.5, 3, true}));
}

TEST_F(WifiDevice, EventsThatNeedNothingChangeNothing) {
  RecordingFinder* finder = useRecordingFinder();
  setUserScanner("127.0.0.1", "pw");
  // The window is open so that a needless refresh of its list would be recorded. An event that did
  // nothing because the window was closed would prove less.
  hub_.setWindowType(kKRWindowTypePCWifi);
  hub_.clear();
  const KRDevValueMap scanner = foundScanner();
  for (int32_t type : {KRSVCPCWIFI_EVENT_NOTICE, 0, 11, -1, KRSVCPCWIFI_EVENT_BUTTON}) {
    SCOPED_TRACE(type);
    deliverEvent(scanner, type);
    // Two virtual seconds are longer than the one-second delay that event 2 uses, so a delayed
    // reaction would show here as well as an immediate one.
    timers_->advance(2.0);
  }
  EXPECT_TRUE(finder->searches().empty());
  EXPECT_TRUE(hub_.calls().empty());
  EXPECT_EQ(timers_->validTimerCount(), 0u);
}

TEST_F(WifiDevice, SleepPostsDevSleepOnlyAfterThePowerOffTimerWasReset) {
  // Observation begins before the first event, so a DevSleep posted too early by one of the first
  // two events is counted too.
  kr::test::Observed sleeps("DevSleep");
  OpenedGorsk gorsk;
  sc_->m_DeviceCtl = &gorsk;
  const KRDevValueMap scanner = foundScanner();
  // Not reset, then reset but closed: nothing.
  gorsk.m_bPowerOffTimerReset = false;
  deliverEvent(scanner, KRSVCPCWIFI_EVENT_SLEEP);
  timers_->runPosted();
  gorsk.m_bPowerOffTimerReset = true;
  gorsk.m_bDeviceOpened.store(false);
  deliverEvent(scanner, KRSVCPCWIFI_EVENT_SLEEP);
  timers_->runPosted();
  // Reset and opened: 'deas'.
  gorsk.m_bDeviceOpened.store(true);
  deliverEvent(scanner, KRSVCPCWIFI_EVENT_SLEEP);
  timers_->runPosted();
  ASSERT_TRUE(runUntil([&] { return sleeps.count() >= 1; }));
  // The notifications arrive in order: none came before the third.
  EXPECT_EQ(sleeps.count(), 1u);
  EXPECT_TRUE(hub_.wifiReports().empty());
  sc_->m_DeviceCtl = nullptr;
}

// ----- the small operations without a network scanner ------------------------------------------

TEST_F(WifiDevice, WithoutANetworkScannerThereIsNoIntensityAndNothingToClose) {
  EXPECT_EQ(sc_->getWifiScannerIntensity(), -1);
  sc_->closeWifiConnection();
  KRDevCtlScriptedModel usb;
  // An opened USB scanner gets the same answers as an empty slot. The zero counts below show that
  // closeWifiConnection returns before it touches the device lock, which a USB scan may be
  // holding.
  usb.m_bDeviceOpened.store(true);
  sc_->m_DeviceCtl = &usb;
  EXPECT_EQ(sc_->getWifiScannerIntensity(), -1);
  sc_->closeWifiConnection();
  EXPECT_EQ(usb.countOf("LockDevice"), 0u);
  EXPECT_EQ(usb.countOf("CloseConnection"), 0u);
  sc_->m_DeviceCtl = nullptr;
}

TEST_F(WifiDevice, ClosingGivesBackOnlyALockItTookAndGivesUpOnABusyLock) {
  const struct {
    const char* what;
    // The lock result decides two things separately. With 0 the connection is closed and the lock
    // given back. With an error such as 0xE0020001 it is closed too, but there is no lock to give
    // back. With a busy lock neither happens, because another thread may be using the connection.
    uint32_t lockResult;
    size_t closed;
    size_t unlocked;
    bool busyLine;
  } cases[] = {
      {"the lock is taken", 0, 1, 1, false},
      {"the lock fails with a device error", 0xE0020001, 1, 0, false},
      {"the lock fails with bad input", kBadInput, 1, 0, false},
      {"the lock stays busy past the bound", kKRDevErrLockBusy, 0, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto* ctl = new KRDevCtlScriptedModel(16);
    ctl->m_bDeviceOpened.store(true);
    ctl->SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
    // The scripted lock returns int, while the error codes are unsigned with the top bit set,
    // hence the cast.
    ctl->setResult("LockDeviceWifi", static_cast<int>(c.lockResult));
    sc_->m_DeviceCtl = ctl;
    sc_->m_YumboWifiDevCtl = ctl;
    // The busy case retries until this limit, so 50 ms keeps the test short while leaving room for
    // more than one attempt. The usual limit is restored before the expectations, which therefore
    // cannot skip it.
    KRDevCtlSetWaitLimitMsForTest(50);
    console_.clear();
    sc_->closeWifiConnection();
    KRDevCtlSetWaitLimitMsForTest(kKRDevCtlWaitLimitMs);
    // A busy lock is tried again until the bound; any other result ends the close at once.
    if (c.busyLine)
      EXPECT_GT(ctl->countOf("LockDeviceWifi"), 1u);
    else
      EXPECT_EQ(ctl->countOf("LockDeviceWifi"), 1u);
    EXPECT_EQ(ctl->countOf("CloseConnection"), c.closed);
    EXPECT_EQ(ctl->countOf("UnlockDeviceWifi"), c.unlocked);
    EXPECT_EQ(console_.contains("The device lock stayed busy"), c.busyLine) << console_.text();
    // This test owns the controller. Both slots are emptied before the delete, so neither the next
    // case nor TearDown finds a freed object in them.
    sc_->m_DeviceCtl = nullptr;
    sc_->m_YumboWifiDevCtl = nullptr;
    delete ctl;
  }
}

TEST_F(WifiDevice, TheFrameworkLogIsSetOnlyWhileLogModeIsOn) {
  const std::string path = frameworkLogPath();
  // Removing the file first gives the later exists check its meaning; removing a file that is not
  // there is no error.
  std::filesystem::remove(path);
  // The searches go to a port of the test's own on loopback, so they reach no scanner. One search
  // with a 0.01 s interval is enough to make the framework write a log line.
  kr::test::KrUdpPort sink;
  ASSERT_NE(sink.port(), 0);
  KrSvcPCWIFIDeviceFinder finder;
  finder.setSearchDestination("127.0.0.1", sink.port());

  LOG_MODE = 0;
  sc_->setWifiLogInfo();
  ASSERT_EQ(finder.searchScanner(0, "", 0.01, 1, true), 0);
  finder.cancelSearchScanner();
  EXPECT_FALSE(std::filesystem::exists(path));

  LOG_MODE = 1;
  // The mode is carried to the framework by this call, so it has to be repeated after LOG_MODE has
  // changed; setting the variable is not enough.
  sc_->setWifiLogInfo();
  ASSERT_EQ(finder.searchScanner(0, "", 0.01, 1, true), 0);
  finder.cancelSearchScanner();
  ASSERT_TRUE(kr::test::waitUntil([&] { return readFile(path).find("search kind 0") != std::string::npos; }, 10s))
      << readFile(path);
}

// ---------------------------------------------------------------------------
// The simulated scanner's network personality on loopback, found by the scan
// controller's own (real) finder.
class WifiDeviceOnSim : public WifiDevice {
 protected:
  // The base comes first because the search at the end uses the finder of the scan controller it
  // creates. The free port is chosen before the simulator starts, as both the simulator and the
  // search need the same number. A failed ASSERT here keeps the test body from running, but
  // TearDown still runs.
  void SetUp() override {
    WifiDevice::SetUp();
    searchPort_ = kr::test::freeUdpPort();
    ASSERT_NE(searchPort_, 0);
    ASSERT_TRUE(kr::test::startNetSim(sim_, "wifidev", 0x14100000, searchPort_));
    ASSERT_TRUE(sim_.control("set scanner-password " + password_));
    found_ = kr::test::findNetScanner(*sc_->m_pPCWifiDevFinder, searchPort_);
    ASSERT_FALSE(found_.getString(kKRFoundScannerMacAddress).empty());
  }
  void TearDown() override {
    // The network controller goes while the scanner still answers.
    sc_->releaseScanObserver();
    WifiDevice::TearDown();
    sim_.stop();
  }

  // Uses the dictionary found by the real search, so address, port and product are the simulator's
  // own. The call runs on the test's thread and returns the controller's code unchanged.
  uint32_t attach(const std::string& password) { return sc_->deviceChangeForWifi(true, &found_, &password); }
  uint32_t attach() { return attach(password_); }

  std::string net(const std::string& field) const { return kr::test::netField(sim_, field); }
  // net reads a field once and suits a state that is settled when a call returns. waitNet polls,
  // for changes the scanner makes after the call, such as dropping a reservation or noticing a
  // closed connection.
  bool waitNet(const std::string& field, const std::string& value) const {
    return kr::test::waitNetField(sim_, field, value);
  }
  // Runs what the framework's thread posted until `done` holds.
  bool waitPosted(const std::function<bool()>& done) {
    return runUntil([&] {
      timers_->runPosted();
      return done();
    });
  }

  // Gives null both for an empty slot and for a controller of another class, so a non-null result
  // shows that the network class is in the slot.
  KRDevCtlYumboWifi* attached() const { return dynamic_cast<KRDevCtlYumboWifi*>(sc_->m_DeviceCtl); }

  kr::test::KRUSBSim sim_;
  uint16_t searchPort_ = 0;
  const std::string password_ = "Pw-Secret-77";
  KRDevValueMap found_;
};

TEST_F(WifiDeviceOnSim, AttachReportsTheScannerAndOnlyItsOwnReleaseLetsItGo) {
  // A value other than the default, so that the 2 in the report's Wifi_Auto_Connected_Mode can be
  // traced to this field.
  sc_->m_iAutoConnectWifiStatus = 2;
  ASSERT_EQ(attach(), 0u);
  KRDevCtlYumboWifi* ctl = attached();
  ASSERT_NE(ctl, nullptr);
  EXPECT_EQ(static_cast<KRDevCtl*>(ctl), sc_->m_YumboWifiDevCtl);
  EXPECT_TRUE(ctl->GetDeviceConnectStatus());
  EXPECT_EQ(ctl->GetDevCtlConnectStatus(), kDevConnectedStatusWIFI);
  EXPECT_EQ(ctl->GetDeviceType(), 16);
  EXPECT_EQ(g_pobjActiveDeviceCtl, static_cast<KRDevCtl*>(ctl));
  EXPECT_EQ(sc_->hardwareType(), 16);
  EXPECT_TRUE(sc_->m_IsDeviceConnected.load());
  EXPECT_TRUE(lockIsFree());
  EXPECT_EQ(net("reserved"), "1");

  const QString name = QString::fromStdString(found_.getString(kKRFoundScannerName));
  std::vector<QVariantMap> reports = hub_.wifiReports();
  ASSERT_EQ(reports.size(), 1u);
  const QVariantMap& report = reports[0];
  EXPECT_EQ(report.value("DeviceInfo_HardwareType"), QVariant(16));
  EXPECT_EQ(report.value("DeviceInfo_DeviceConnect"), QVariant(true));
  EXPECT_EQ(report.value("DeviceInfo_Status"), QVariant(0));  // a new controller's occupancy
  EXPECT_EQ(report.value("DeviceInfo_NetworkKorrivanName").toString(), name);
  EXPECT_EQ(report.value("DeviceInfo_ScannerInfo").toMap(), KRVariantMapFromDevValueMap(found_));
  EXPECT_EQ(report.value("Wifi_Auto_Connected_Mode"), QVariant(2));
  EXPECT_EQ(report.size(), 6);
  // Reported once: the occupancy counts as seen.
  EXPECT_EQ(ctl->m_iDeviceOccupyStatus, 1);
  EXPECT_EQ(hub_.countOf("setAutoSleepWhenDeviceConnectForMavlorin"), 1u);
  EXPECT_TRUE(console_.has(kAutoSleepLine)) << console_.text();

  // Another scanner's release is bad input; the connection stays.
  const KRDevValueMap other = foundScanner("02:4B:52:00:00:99");
  // A mismatch is an error here, not a request declined with 0. The reservation on the scanner is
  // checked as well as the local state, so a release command sent before the comparison would be
  // noticed.
  EXPECT_EQ(sc_->deviceChangeForWifi(false, &other, nullptr), kBadInput);
  EXPECT_TRUE(ctl->GetDeviceConnectStatus());
  EXPECT_EQ(net("reserved"), "1");
  EXPECT_EQ(hub_.wifiReports().size(), 1u);

  // Its own release, the address written in lower case.
  KRDevValueMap own = found_;
  std::string mac = own.getString(kKRFoundScannerMacAddress);
  // The hardware address must be compared without regard to case, as the same scanner may be
  // written either way. The lambda takes unsigned char because std::tolower is undefined for
  // negative values.
  std::transform(mac.begin(), mac.end(), mac.begin(), [](unsigned char ch) { return std::tolower(ch); });
  own.setString(kKRFoundScannerMacAddress, mac);
  EXPECT_EQ(sc_->deviceChangeForWifi(false, &own, nullptr), 0u);
  EXPECT_FALSE(ctl->GetDeviceConnectStatus());
  EXPECT_EQ(sc_->m_DeviceCtl, static_cast<KRDevCtl*>(ctl));  // kept in its slot, closed
  EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
  EXPECT_TRUE(sc_->m_bIsDevicePowerOff.load());
  reports = hub_.wifiReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], releaseReport(1, name));
  EXPECT_TRUE(waitNet("reserved", "0"));
  EXPECT_EQ(hub_.countOf("setAutoSleepWhenDeviceConnectForMavlorin"), 1u);
}

TEST_F(WifiDeviceOnSim, ANewAttachReplacesTheControllerAndTakesTheBatchOver) {
  ASSERT_EQ(attach(), 0u);
  KRDevCtl* first = sc_->m_YumboWifiDevCtl;
  ASSERT_EQ(sc_->deviceChangeForWifi(false, &found_, nullptr), 0u);
  ASSERT_TRUE(waitNet("reserved", "0"));
  // Marks the closed controller as being in the middle of a batch: seven sheets done, first page
  // past. The values have to be in place before the next attach, which copies them to the new
  // controller and deletes this one, so first must not be used after it.
  first->m_ulSheetCount = 7;
  first->m_bFirstPage = false;

  ASSERT_EQ(attach(), 0u);
  KRDevCtlYumboWifi* second = attached();
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(second->GetDeviceConnectStatus());
  EXPECT_EQ(static_cast<KRDevCtl*>(second), sc_->m_YumboWifiDevCtl);
  EXPECT_EQ(g_pobjActiveDeviceCtl, static_cast<KRDevCtl*>(second));
  EXPECT_EQ(second->m_ulSheetCount.load(), 7u);
  EXPECT_FALSE(second->m_bFirstPage.load());
  EXPECT_EQ(net("reserved"), "1");
  // Attach, release, attach: one report for each, and none for the replacement itself.
  EXPECT_EQ(hub_.wifiReports().size(), 3u);
}

TEST_F(WifiDeviceOnSim, AWrongPasswordIsTheFrameworksCodeAndNothingIsReported) {
  const uint32_t rc = attach("Not-The-Password");
  // The framework's code reaches the caller unchanged, so the user interface can tell a wrong
  // password from other failures.
  EXPECT_EQ(rc, static_cast<uint32_t>(KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD));
  ASSERT_NE(sc_->m_YumboWifiDevCtl, nullptr);
  // The controller stays in its slot, closed.
  EXPECT_EQ(sc_->m_DeviceCtl, sc_->m_YumboWifiDevCtl);
  EXPECT_FALSE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
  EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
  EXPECT_TRUE(hub_.wifiReports().empty());
  EXPECT_EQ(hub_.countOf("setAutoSleepWhenDeviceConnectForMavlorin"), 0u);
  EXPECT_EQ(net("reserved"), "0");

  // The right password now: the closed controller is replaced.
  ASSERT_EQ(attach(), 0u);
  EXPECT_EQ(net("reserved"), "1");
  // No password anywhere the manager writes.
  for (const std::string& secret : {password_, std::string("Not-The-Password")}) {
    EXPECT_FALSE(console_.contains(secret));
    EXPECT_EQ(readFile(frameworkLogPath()).find(secret), std::string::npos);
  }
}

TEST_F(WifiDeviceOnSim, TheBackgroundSessionLetsTheScannerGo) {
  ASSERT_EQ(attach(), 0u);
  KRDevCtl* ctl = sc_->m_DeviceCtl;
  // A session in the background may not attach, but it must still be able to release, or the
  // scanner would stay reserved for a user who is not at the screen. The fields set here start
  // with values opposite to those expected, so each expectation shows a change made by the
  // release.
  sc_->m_bCurrentUser = false;
  sc_->m_uiConnectingDeviceLocationID = 0x14100000;
  sc_->m_bIsDevicePowerOff = false;
  hub_.setWindowType(kKRWindowTypeConsumables);
  EXPECT_EQ(sc_->deviceChangeForWifi(false, &found_, nullptr), 0u);
  EXPECT_FALSE(ctl->GetDeviceConnectStatus());
  EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
  EXPECT_EQ(sc_->m_uiConnectingDeviceLocationID, 0u);
  EXPECT_TRUE(sc_->m_bManipulateWndDeviceTurnOff.load());
  EXPECT_TRUE(sc_->m_bIsDevicePowerOff.load());
  const std::vector<QVariantMap> reports = hub_.wifiReports();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[1], releaseReport(1, QString::fromStdString(found_.getString(kKRFoundScannerName))));
  EXPECT_TRUE(waitNet("reserved", "0"));
}

TEST_F(WifiDeviceOnSim, IntensityAndClosingTheControlConnection) {
  ASSERT_EQ(attach(), 0u);
  ASSERT_TRUE(sim_.control("set net signal 57"));
  EXPECT_EQ(sc_->getWifiScannerIntensity(), 57);
  ASSERT_TRUE(waitNet("control", "1"));

  sc_->closeWifiConnection();
  EXPECT_TRUE(waitNet("control", "0"));
  // Closing the control connection is not a release: the scanner stays reserved and the controller
  // stays open, so the next intensity query can connect again without a new attach.
  EXPECT_EQ(net("reserved"), "1");
  EXPECT_TRUE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
  // The next command opens a new one.
  ASSERT_TRUE(sim_.control("set net signal 31"));
  EXPECT_EQ(sc_->getWifiScannerIntensity(), 31);

  ASSERT_EQ(sc_->deviceChangeForWifi(false, &found_, nullptr), 0u);
  // The closed controller is still in its slot at this point, so the answer depends on the
  // connection state and not on an empty slot.
  EXPECT_EQ(sc_->getWifiScannerIntensity(), -1);
}

TEST_F(WifiDeviceOnSim, ClosingWaitsForTheDeviceLockUpToTheBound) {
  ASSERT_EQ(attach(), 0u);
  KRDevCtlYumboWifi* ctl = attached();
  ASSERT_NE(ctl, nullptr);
  ASSERT_NE(sc_->getWifiScannerIntensity(), -1);  // opens the control connection
  ASSERT_TRUE(waitNet("control", "1"));

  // A scan thread holds the device lock for longer than the bound: nothing is closed.
  KRDevCtlSetWaitLimitMsForTest(200);
  // The test plays the scan thread by taking the lock itself. With the limit at 200 ms the close
  // gives up soon, and the control connection must be untouched.
  ASSERT_EQ(ctl->LockDevice(), 0);
  console_.clear();
  sc_->closeWifiConnection();
  EXPECT_EQ(net("control"), "1");
  EXPECT_TRUE(console_.contains("The device lock stayed busy")) << console_.text();
  // The close gave back no lock it did not take: the test's own is still held.
  EXPECT_EQ(static_cast<uint32_t>(ctl->LockDevice()), kKRDevErrLockBusy);

  // Held while the close starts and freed later: the close takes it, closes and gives it back.
  KRDevCtlSetWaitLimitMsForTest(kKRDevCtlWaitLimitMs);
  std::thread closer([&] { sc_->closeWifiConnection(); });
  EXPECT_EQ(ctl->UnlockDevice(), 0);
  closer.join();
  EXPECT_TRUE(waitNet("control", "0"));
  // Taking the lock at once shows that the close returned it; it is then freed again for TearDown,
  // which releases the device.
  EXPECT_EQ(ctl->LockDevice(), 0);
  EXPECT_EQ(ctl->UnlockDevice(), 0);
  EXPECT_EQ(net("reserved"), "1");
}

TEST_F(WifiDeviceOnSim, TheConnectionClosedByTheScannerIsReleasedAndRetriedAfterASecond) {
  setUserScanner("127.0.0.1", password_);
  ASSERT_EQ(attach(), 0u);
  hub_.clear();
  ASSERT_TRUE(sim_.control("net close"));
  ASSERT_TRUE(waitPosted([&] { return hub_.wifiReports().size() >= 2; }));
  EXPECT_EQ(hub_.wifiReports()[1], releaseReport(1, QString::fromStdString(found_.getString(kKRFoundScannerName))));
  EXPECT_FALSE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
  // The release is done but the settings have not been read, since the retry waits on the virtual
  // clock. Advancing by exactly one second starts it, as with event 2 in the tests over the
  // recording finder.
  EXPECT_EQ(hub_.countOf("getAutoConnectInfo"), 0u);
  timers_->advance(1.0);
  EXPECT_EQ(hub_.countOf("getAutoConnectInfo"), 1u);
}

TEST_F(WifiDeviceOnSim, AMobileDeviceTakingTheScannerReleasesItAndWaitsForIt) {
  // The wait attaches only a scanner that names this computer as registered.
  struct HostID {
    uint64_t saved = g_uiHostID;
    ~HostID() { g_uiHostID = saved; }
  } hostID;
  // The same number is registered on the scanner in the next line, there as hexadecimal text
  // without the prefix. The two must stay equal, or the wait will not attach the scanner.
  g_uiHostID = 0x0123456789ABCDEFull;
  ASSERT_TRUE(sim_.control("set netsetup hostid add 0123456789ABCDEF"));
  setUserScanner("127.0.0.1", password_);
  ASSERT_EQ(attach(), 0u);
  ASSERT_TRUE(sim_.control("net mobile hold"));
  ASSERT_TRUE(waitPosted([&] { return hub_.wifiReports().size() >= 2; }));
  EXPECT_FALSE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
  EXPECT_TRUE(sc_->m_bIsMobileOccupyOfWifi.load());
  EXPECT_FALSE(sc_->m_IsDeviceConnected.load());
  EXPECT_EQ(sc_->m_iAutoConnectWifiStatus.load(), 1);
  EXPECT_EQ(hub_.wifiReports()[1].value("DeviceInfo_DeviceConnect"), QVariant(false));

  // The mobile device lets go: the wait's poll attaches the scanner again, which
  // the scanner accepts only with the user's password.
  ASSERT_TRUE(sim_.control("net mobile release"));
  // The poll runs on virtual seconds while the scanner answers in real time, so one step may come
  // too soon. Each round lets another second pass and then looks at the reservation on the
  // scanner's side.
  ASSERT_TRUE(runUntil([&] {
    timers_->advance(1.0);
    return net("reserved") == "1";
  }));
  // The scanner shows the reservation before the attach has necessarily been worked through here,
  // so whatever is still posted is run before the local state is checked.
  timers_->runPosted();
  EXPECT_TRUE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
  EXPECT_FALSE(sc_->m_bIsMobileOccupyOfWifi.load());
  EXPECT_TRUE(sc_->m_IsDeviceConnected.load());
  // The mobile wait's own cycle did it.
  EXPECT_EQ(sc_->m_iAutoConnectWifiStatus.load(), 1);
  EXPECT_EQ(hub_.wifiReports().back().value("DeviceInfo_DeviceConnect"), QVariant(true));
  EXPECT_FALSE(console_.contains(password_));
}

TEST_F(WifiDeviceOnSim, TheButtonIsCheckedAndStartsAScanThroughScanClick) {
  kr::test::Observed clicks("ScanClick");
  ASSERT_EQ(attach(), 0u);
  // The log is emptied after the attach, so the HARDWARE_STATUS found later belongs to the
  // handling of the press and not to connecting.
  ASSERT_TRUE(sim_.control("set net log clear"));
  ASSERT_TRUE(sim_.control("press button"));
  // Uses runUntil and not waitPosted: the click has to arrive without the virtual timers being
  // run.
  ASSERT_TRUE(runUntil([&] { return clicks.count() >= 1; }));
  EXPECT_NE(sim_.ask("get net log").find("HARDWARE_STATUS"), std::string::npos);
  EXPECT_EQ(hub_.wifiReports().size(), 1u);
}

TEST_F(WifiDeviceOnSim, APressDuringAScanWaitsForTheScanWithoutHoldingUpLaterEvents) {
  kr::test::Observed clicks("ScanClick");
  kr::test::Observed sleeps("DevSleep");
  ASSERT_EQ(attach(), 0u);
  KRDevCtlYumboWifi* ctl = attached();
  // Without this the sleep event would be ignored, and the wait for DevSleep below could not show
  // that events get through.
  ctl->m_bPowerOffTimerReset = true;
  // A scan runs: its thread holds the device lock for the whole job.
  ctl->SetScanRunning(true);
  ASSERT_EQ(ctl->LockDevice(), 0);
  ASSERT_TRUE(sim_.control("press button"));
  ASSERT_TRUE(sim_.control("set sleep on"));
  // The sleep event behind the press still arrives while the scan runs.
  ASSERT_TRUE(waitPosted([&] { return sleeps.count() >= 1; }));
  EXPECT_EQ(clicks.count(), 0u);
  // The scan ends in this order, flag first and lock second, so the button check that follows
  // finds neither in its way.
  ctl->SetScanRunning(false);
  ASSERT_EQ(ctl->UnlockDevice(), 0);
  // The press stayed latched on the scanner for the button poll after the scan.
  EXPECT_EQ(ctl->CheckButtonClick(), 0);
  ASSERT_TRUE(runUntil([&] { return clicks.count() >= 1; }));
}

TEST_F(WifiDeviceOnSim, SleepOfTheNetworkScannerPostsDevSleepAfterThePowerOffTimerReset) {
  kr::test::Observed sleeps("DevSleep");
  ASSERT_EQ(attach(), 0u);
  attached()->m_bPowerOffTimerReset = true;
  ASSERT_TRUE(sim_.control("set sleep on"));
  // A sleeping scanner stays attached: the event posts a notification, and the report count of 1
  // is the attach alone.
  ASSERT_TRUE(waitPosted([&] { return sleeps.count() >= 1; }));
  // The reservation stays.
  EXPECT_TRUE(sc_->m_DeviceCtl->GetDeviceConnectStatus());
  EXPECT_EQ(hub_.wifiReports().size(), 1u);
}

TEST_F(WifiDeviceOnSim, ShutdownReleasesTheNetworkScannerWithItsJob) {
  ASSERT_EQ(attach(), 0u);
  ASSERT_TRUE(sim_.control("set net log clear"));
  sc_->releaseScanObserver();
  // Shutdown empties both slots, whereas an ordinary release keeps the closed controller in them.
  EXPECT_EQ(sc_->m_YumboWifiDevCtl, nullptr);
  EXPECT_EQ(sc_->m_DeviceCtl, nullptr);
  EXPECT_TRUE(waitNet("reserved", "0"));
  // The scanner's log was cleared after the attach, so this entry can only come from the shutdown.
  // It shows that the job was released by command and that the reservation did not merely end with
  // the connection.
  EXPECT_NE(sim_.ask("get net log").find("RELEASE:1"), std::string::npos) << sim_.ask("get net log");
}
