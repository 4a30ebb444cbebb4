// The network scanner's search and automatic connection on virtual time: a
// recording device finder (its found list set by each test), the recording
// hub and the fake timer service. The connection itself is the scan
// controller's real deviceChangeForWifi; the tests reach its outcomes without
// a network: a found scanner of another product is refused with 0xF0000001,
// an opened controller in slot 1 makes an attach answer 0, and a released
// network controller runs on a stand-in framework; one case runs the real
// finder and attach against the simulated scanner on loopback. Also the search
// destination setting.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlYumboWifi.h"
#include "KRNetworkReachability.h"
#include "KRNotificationCenter.h"
#include "KRRunLoopTimers.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRWifiSearchDestination.h"
#include "KrBundleCore.h"
#include "KrFakeRunLoopTimers.h"
#include "KrFolders.h"
#include "KrPrefs.h"
#include "KrRecordingFinder.h"
#include "KrRecordingUIController.h"
#include "KrSvcPCWIFIFrmwk.h"
#include "KrTestNetSim.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;
using kr::test::KrFakeRunLoopTimers;
using kr::test::runUntil;

// The identifier SetUp gives this host, and the default of found(). The loopback test registers
// the same sixteen hex digits with the simulator as text, so the two must be changed together.
constexpr uint64_t kHost = 0x0123456789ABCDEFull;
// A registration that differs from kHost. A found scanner carrying it must be passed over even
// when its MAC address and IP address match the target.
constexpr uint64_t kOtherHost = 0x1111222233334444ull;
// One value for two outcomes: an operation that lacks its finder or its input, and an attach
// refused for another product. Tests of the attach therefore also look for the notification, which
// tells the two apart.
constexpr uint32_t kMissing = 0xF0000001u;
constexpr char kUserMac[] = "00:80:17:AA:BB:01";
constexpr char kUserIp[] = "127.0.0.21";
constexpr char kUserPassword[] = "user-pass-7";
// Default product of found(). Its refusal makes an attach attempt visible without a network: a
// tried scanner leaves an error notification, an untried one leaves none.
constexpr char kOtherProduct[] = "OtherProduct    ";
constexpr char kWiac[] = "WifiAutoConnectedNotification";

// The recording finder (KrRecordingFinder.h): its found list set by each test.
using RecordingFinder = kr::test::KrRecordingFinder;

// ----- a framework stand-in for a network controller that is released -------------------------------

class RecordingFrmwk final : public KrSvcPCWIFIFrmwk {
 public:
  // Answers success so that the release runs to its end; the length of the list shows how often
  // the scanner was let go.
  int32_t releaseScanner(bool flag) override {
    releases.push_back(flag);
    return 0;
  }
  // Counted because the reachability test must show that this is not called, even though the
  // controller is in batch mode.
  int32_t endJob(int32_t* status) override {
    if (status) *status = 0;
    ++endJobs;
    return 0;
  }
  std::vector<bool> releases;
  int endJobs = 0;
};

// Observes the existence check's two answers on the default centre while it lives.
class Answers {
 public:
  // Both names share one handler, so the handler has to read the notification's name to tell Yes
  // from No.
  explicit Answers(std::function<void(const KRNotification&)> seen) {
    for (const char* name : {"CheckSpecifyScannerExist_Yes", "CheckSpecifyScannerExist_No"})
      tokens_.push_back(KRNotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), nullptr, seen));
  }
  // The handler used in this file captures a test's locals by reference, so the registrations must
  // end no later than those locals do. Declare an Answers object after the variables its handler
  // writes to.
  ~Answers() {
    for (KRObserverToken t : tokens_) KRNotificationCenter::defaultCenter().removeObserver(t);
  }
  // A copy would hold the same tokens and remove the registrations a second time.
  Answers(const Answers&) = delete;
  Answers& operator=(const Answers&) = delete;

 private:
  std::vector<KRObserverToken> tokens_;
};

// A reachability monitor whose status the test sets.
class FakeReachability final : public KRNetworkReachability {
 public:
  Status currentReachabilityStatus() const override { return status; }
  // Accepts the callback but never calls it. A status change is delivered only when a test calls
  // updateInterfaceWithReachability itself.
  bool startNotifier(std::function<void(KRNetworkReachability*)>) override { return true; }
  void stopNotifier() override {}
  Status status = ReachableViaWiFi;
};

// Sets only what identifies a wanted scanner: no host identifier, product or status, which come
// from the found record. The default name differs from that of found(), so a test can tell which
// side a reported name was taken from.
KRDevValueMap scannerInfo(const std::string& mac, const std::string& ip, const std::string& name = "Desk scanner") {
  KRDevValueMap m;
  m.setString(kKRFoundScannerName, name);
  m.setString(kKRFoundScannerMacAddress, mac);
  m.setString(kKRFoundScannerIp, ip);
  return m;
}

// specifiedIP 1 ties the target to its IP address; with 0 the MAC address alone decides.
// autoConnect 0 makes an ordinary cycle refuse to start.
KRAutoConnectInfo target(const std::string& mac, const std::string& ip, int specifiedIP = 0,
                         const std::string& password = kUserPassword, int autoConnect = 1) {
  KRAutoConnectInfo t;
  t.scannerInfo = scannerInfo(mac, ip);
  t.password = password;
  t.specifiedIP = specifiedIP;
  t.autoConnect = autoConnect;
  return t;
}

KRAutoConnectInfo userTarget() { return target(kUserMac, kUserIp); }

// The defaults describe a free scanner registered to this host whose attach is refused because of
// its product. In these tests status 1 and 4 mean free, 2 busy and 3 held by a mobile device.
KrSvcPCWIFIScannerInfo found(const std::string& mac, const std::string& ip, uint64_t host = kHost,
                             int32_t status = 1, const std::string& product = kOtherProduct,
                             const std::string& name = "Found scanner") {
  return kr::test::foundScannerRecord(mac, ip, host, status, product, name);
}

// Sets up a scan controller with fake time, a recording finder and a recording hub, and registers
// it in the globals. A test sets the found list, starts a cycle or calls the poll directly,
// advances the clock and reads the recorded searches, reports and notifications.
class WifiSearch : public ::testing::Test {
 protected:
  // The globals are saved before they are overwritten. The timers are handed over before the
  // finder is made, because the finder takes the fake clock to stamp its searches.
  void SetUp() override {
    savedHost_ = g_uiHostID;
    savedInterval_ = g_WifiTimerSendBroadcastTimeInterval;
    savedLogMode_ = LOG_MODE;
    // The staged manager bundle: the network controller's set-up reads its resources.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    g_uiHostID = kHost;
    g_WifiTimerSendBroadcastTimeInterval = 180;
    LOG_MODE = 0;
    auto timers = std::make_unique<KrFakeRunLoopTimers>();
    // The raw pointer is taken before the move, since the unique_ptr is empty afterwards.
    timers_ = timers.get();
    sc_.setRunLoopTimersForTest(std::move(timers));
    auto finder = std::make_unique<RecordingFinder>(timers_);
    finder_ = finder.get();
    sc_.setPCWifiDeviceFinderForTest(std::move(finder));
    // The hub's target is what class methods, notices and the return from a tool or mobile wait
    // use; they are given no target by the caller.
    hub_.setAutoConnectInfo(userTarget());
    // The power-on callback takes only an address and a MAC address, so it finds its controller
    // through this registration.
    g_pScanController = &sc_;
    g_pScanControllerDevice = &sc_;
  }
  // Stops the cycle first, while the controller, its timers and the hub still exist. The slot is
  // emptied because it points to a controller that the scan controller does not own: model_ or a
  // local of the test.
  void TearDown() override {
    sc_.doStopAutoConnectWifiScanner();
    sc_.m_DeviceCtl = nullptr;
    g_pScanController = nullptr;
    g_pScanControllerDevice = nullptr;
    g_uiHostID = savedHost_;
    g_WifiTimerSendBroadcastTimeInterval = savedInterval_;
    LOG_MODE = savedLogMode_;
    // The mobile test switches to bundles of its own, and the path is global to the process.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // Slot 1 holds an opened controller (an attach then answers 0).
  void openedControllerInSlot1() {
    // The slot only borrows model_. A test that needs an unattached controller afterwards has to
    // set the slot back to null, as the tool mode loop does for each case.
    model_.SetDeviceType(kKRHardwareTypeEdition);
    model_.m_bDeviceOpened.store(true);
    sc_.m_DeviceCtl = &model_;
  }
  // Replaces the whole list under the finder's own lock. The list stays until the next call, so a
  // loop over cases must set it again, also when it is to be empty.
  void setFound(std::vector<KrSvcPCWIFIScannerInfo> list) {
    std::lock_guard<std::mutex> lock(finder_->m_);
    finder_->found = std::move(list);
  }
  // Delivers queued notifications and then counts. It serves the checks that nothing was sent,
  // where runUntil would have no event to wait for; the second round takes up what the first one
  // queued. The count covers the whole test, so callers compare it with an earlier value.
  size_t wiacAfterEvents() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    return wiac_.count();
  }
  // Addresses in the order the searches were made, since the last clear of the list.
  std::vector<std::string> searchIps() const {
    std::vector<std::string> ips;
    for (const RecordingFinder::Search& s : finder_->searches) ips.push_back(s.ip);
    return ips;
  }

  uint64_t savedHost_ = 0;
  int32_t savedInterval_ = 0;
  int32_t savedLogMode_ = 0;
  kr::test::KrRecordingUIController hub_;
  kr::test::KRDevCtlScriptedModel model_;
  // Observes from the set-up of the test on and is never reset, hence the "before" values in the
  // loops.
  kr::test::Observed wiac_{kWiac};
  // Declared after hub_ and model_, so it is built after them and destroyed before them; it holds
  // a pointer to the first and may hold one to the second.
  KRScanController sc_{&hub_};
  KrFakeRunLoopTimers* timers_ = nullptr;
  // Not an owner: the scan controller was given the finder. A test that hands in another finder
  // must not use this pointer afterwards.
  RecordingFinder* finder_ = nullptr;
};

// ----- the finder's operations -------------------------------------------------------------------

TEST_F(WifiSearch, ReceptionPortRegistersTheCallbackAndStartsOnlyOnSuccess) {
  EXPECT_EQ(sc_.setScannerCanConnectCallBackWithPort(54221), 0);
  EXPECT_EQ(finder_->ports, std::vector<uint16_t>{54221});
  EXPECT_EQ(finder_->callback, &KRWifiDeviceCanConnectNotificationCallback);
  EXPECT_EQ(finder_->starts, 1);

  // The bind now fails. The error comes back unchanged and the start count stays at 1, which shows
  // that listening is started after the bind and depends on it.
  finder_->bindResult = KRSVCPCWIFI_ERR_SOCKET;
  EXPECT_EQ(sc_.setScannerCanConnectCallBackWithPort(54222), KRSVCPCWIFI_ERR_SOCKET);
  EXPECT_EQ(finder_->starts, 1) << "a port that cannot be bound is not listened on";
}

// First the finder is there and the input is lacking, then the input is good and the finder is
// gone. Both give the same result, so the two halves are kept apart to show that each condition is
// checked by itself.
TEST_F(WifiSearch, EverySearchOperationFailsWithoutFinderOrInput) {
  const std::string none;
  EXPECT_EQ(sc_.startSearchWifiScanner(0, nullptr, 0.5, 3, false), kMissing);
  EXPECT_EQ(sc_.sendBroadCast(std::nullopt), kMissing);
  KRAutoConnectInfo noIp = userTarget();
  // Scanner information is present but has no IP address: a search for one target has nowhere to
  // go.
  noIp.scannerInfo->remove(kKRFoundScannerIp);
  EXPECT_EQ(sc_.sendBroadCast(noIp), kMissing);
  // A default target has no scanner information at all, which must be noticed before any key is
  // read from it.
  KRAutoConnectInfo noInfo;
  EXPECT_EQ(sc_.sendBroadCast(noInfo), kMissing);
  EXPECT_EQ(sc_.doCheckSpecifyScannerExist(noInfo), kMissing);
  EXPECT_TRUE(finder_->searches.empty());

  sc_.setPCWifiDeviceFinderForTest(nullptr);
  // Filled with two entries beforehand, so that the empty list below shows the call clears it even
  // when it fails.
  std::vector<KRDevValueMap> list(2);
  // The method returns a signed int, so the same 32 bits have to be compared as a negative number.
  EXPECT_EQ(sc_.setScannerCanConnectCallBackWithPort(54220), static_cast<int>(kMissing));
  // The address pointer is valid here, unlike in the first half, so the failure can only come from
  // the absent finder.
  EXPECT_EQ(sc_.startSearchWifiScanner(0, &none, 0.5, 3, false), kMissing);
  EXPECT_EQ(sc_.getWifiScannerList(&list), kMissing);
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(sc_.cancelSearchWifiScanner(), kMissing);
  EXPECT_EQ(sc_.deleteSearchWifiScanner(), kMissing);
  EXPECT_EQ(sc_.sendBroadCast(userTarget()), kMissing);
}

TEST_F(WifiSearch, FoundListCarriesTheRecordsAsDictionaries) {
  // Status, product and name all differ from the defaults of found(), so a value that was not
  // carried over would show.
  setFound({found(kUserMac, kUserIp, kHost, 4, kKRYumboWifiProductID, "Front desk")});
  std::vector<KRDevValueMap> list;
  ASSERT_EQ(sc_.getWifiScannerList(&list), 0u);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].getString(kKRFoundScannerName), "Front desk");
  EXPECT_EQ(list[0].getString(kKRFoundScannerMacAddress), kUserMac);
  EXPECT_EQ(KRFoundScannerHostID(list[0]), kHost);
  EXPECT_EQ(list[0].getInt(kKRFoundScannerDeviceStatus), 4);
  EXPECT_EQ(list[0].getString(kKRFoundScannerProductID), kKRYumboWifiProductID);
}

TEST_F(WifiSearch, OneSearchForATargetIsKindOneOnlyForASpecifiedAddress) {
  // The value 2 is there to show that the test is for exactly 1 and not for any non-zero value: 0
  // and 2 both give a search of kind 2.
  for (int specified : {0, 1, 2}) {
    SCOPED_TRACE(specified);
    finder_->searches.clear();
    ASSERT_EQ(sc_.sendBroadCast(target(kUserMac, kUserIp, specified)), 0u);
    ASSERT_EQ(finder_->searches.size(), 1u);
    const RecordingFinder::Search& s = finder_->searches[0];
    EXPECT_EQ(s.kind, specified == 1 ? 1 : 2);
    EXPECT_EQ(s.ip, kUserIp);
    EXPECT_DOUBLE_EQ(s.interval, 0.5);
    EXPECT_EQ(s.count, 3);
    EXPECT_TRUE(s.clear);
  }
}

// ----- starting, timing and stopping a cycle ---------------------------------------------------------

TEST_F(WifiSearch, SearchTimingOfFirstAndLaterCycles) {
  // Found scanners that are no candidate: another scanner, the user's own
  // registered to another host; with no enabled list (the hub's default) or
  // one whose entry has no scanner.
  const std::vector<KrSvcPCWIFIScannerInfo> none;
  const std::vector<KrSvcPCWIFIScannerInfo> another = {found("00:80:17:AA:BB:09", "127.0.0.29")};
  const std::vector<KrSvcPCWIFIScannerInfo> elsewhere = {found(kUserMac, kUserIp, kOtherHost)};
  const std::vector<KRAutoConnectInfo> entryWithoutScanner = {KRAutoConnectInfo{}};
  struct Case {
    bool first;
    int32_t interval;
    std::vector<KrSvcPCWIFIScannerInfo> found;
    std::optional<std::vector<KRAutoConnectInfo>> enabled;
    std::vector<double> searches;
  };
  // A first cycle searches at 0, after 5 seconds, after 60 more and then at every interval: with
  // 180 that is 0, 5, 65, 65 + 180 = 245 and 425; the next, 605, lies beyond the 430 seconds run.
  // A later cycle leaves out the two early steps: 0, 180, 360. Found scanners that are no
  // candidate must not shift these times.
  const Case cases[] = {
      {true, 180, none, std::nullopt, {0, 5, 65, 245, 425}},
      {true, 100, none, std::nullopt, {0, 5, 65, 165, 265, 365}},
      {false, 180, none, std::nullopt, {0, 180, 360}},
      {false, 100, none, std::nullopt, {0, 100, 200, 300, 400}},
      {true, 180, another, std::nullopt, {0, 5, 65, 245, 425}},
      {true, 180, elsewhere, std::nullopt, {0, 5, 65, 245, 425}},
      {true, 180, another, entryWithoutScanner, {0, 5, 65, 245, 425}},
      {false, 180, another, std::nullopt, {0, 180, 360}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "first " << c.first << " interval " << c.interval << " found "
                                    << c.found.size() << " enabled list " << c.enabled.has_value());
    sc_.doStopAutoConnectWifiScanner();
    finder_->searches.clear();
    setFound(c.found);
    hub_.setEnabledScannerList(c.enabled);
    g_WifiTimerSendBroadcastTimeInterval = c.interval;
    // The fake clock runs on from case to case, so search times are compared relative to the start
    // of the cycle.
    const double start = timers_->now();
    // Deleting the old search before the new one is counted as a difference, because the counter
    // is not reset between cases.
    const int deletes = finder_->deletes;
    ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), c.first, 0), 0u);
    EXPECT_EQ(finder_->deletes, deletes + 1) << "the finder's search is deleted first";
    timers_->advance(430);
    std::vector<double> at;
    for (double t : finder_->searchTimes()) at.push_back(t - start);
    EXPECT_EQ(at, c.searches);
    for (const std::string& ip : searchIps()) EXPECT_EQ(ip, kUserIp);
    EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 0);

    // Stopped: nothing fires any more.
    sc_.doStopAutoConnectWifiScanner();
    // The 1000 seconds that follow are several times the longest interval, so a timer left over
    // from the cycle would add a search.
    const size_t made = finder_->searches.size();
    timers_->advance(1000);
    EXPECT_EQ(finder_->searches.size(), made);
    EXPECT_EQ(timers_->validTimerCount(), 0u);
  }
}

// Each refused start must leave both the timers and the searches as they were: the refusal has to
// come before the running cycle is stopped.
TEST_F(WifiSearch, RefusedStartsLeaveARunningCycleAlone) {
  ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), false, 0), 0u);
  const size_t running = timers_->validTimerCount();
  // An ordinary cycle keeps two timers, one for its searches and one for its poll. Other tests use
  // this number to recognise a running ordinary cycle.
  ASSERT_EQ(running, 2u);

  KRAutoConnectInfo noAuto = userTarget();
  noAuto.autoConnect = 0;
  KRAutoConnectInfo noInfo = userTarget();
  noInfo.scannerInfo.reset();
  struct Case {
    const char* what;
    std::optional<KRAutoConnectInfo> info;
    int32_t kind;
    int32_t window;
    uint32_t result;
  };
  // Only a lacking target is an error. The other refusals answer 0, the same as a start, so a
  // caller cannot tell from the result whether a cycle is running.
  const Case cases[] = {
      {"no info", std::nullopt, 0, 0, kMissing},
      {"PC Wi-Fi window", userTarget(), 0, kKRWindowTypePCWifi, 0},
      {"AutoConnect 0", noAuto, 0, 0, 0},
      {"no scanner info", noInfo, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hub_.setWindowType(c.window);
    // Counted anew in each case, since the cycle's own first search is already in the list.
    const size_t searches = finder_->searches.size();
    EXPECT_EQ(sc_.doTryAutoConnectWifiScanner(c.info, true, c.kind), c.result);
    EXPECT_EQ(finder_->searches.size(), searches);
    EXPECT_EQ(timers_->validTimerCount(), running);
  }
  hub_.setWindowType(0);

  // Only an ordinary cycle needs AutoConnect: a mobile wait starts.
  noAuto.specifiedIP = 1;
  // The same target was refused above as kind 0. As kind 1 it starts and replaces the ordinary
  // cycle, which is why the timer count goes from 2 down to 1.
  EXPECT_EQ(sc_.doTryAutoConnectWifiScanner(noAuto, false, 1), 0u);
  EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 1);
  EXPECT_EQ(timers_->validTimerCount(), 1u) << "a mobile wait starts with its poll only";
}

// The methods take no argument, so the target comes from the hub. Searches at 0 and 180 identify a
// later cycle: a first one would also have searched at 5 and 65 within these 200 seconds.
TEST_F(WifiSearch, ClassMethodsStartALaterCycleForTheUserAndStopIt) {
  KRScanController::classMethodStartAutoConnectWifiScanner();
  timers_->advance(200);
  EXPECT_EQ(finder_->searchTimes(), (std::vector<double>{0, 180}));
  EXPECT_EQ(searchIps(), (std::vector<std::string>{kUserIp, kUserIp}));
  KRScanController::classMethodStopAutoConnectWifiScanner();
  EXPECT_EQ(timers_->validTimerCount(), 0u);
}

// ----- the poll: which scanner is connected --------------------------------------------------------------

TEST_F(WifiSearch, OnlyAScannerRegisteredHereAtTheRightAddressIsConnected) {
  const char* enabledMac = "00:80:17:AA:BB:02";
  struct Case {
    const char* what;
    int32_t kind;
    int specifiedIP;
    std::vector<KrSvcPCWIFIScannerInfo> found;
    bool enabledList;
    bool tried;
    std::string mac;       // the scanner tried
    std::string password;  // with this password
  };
  const std::string lowerMac = "00:80:17:aa:bb:01";
  const Case cases[] = {
      {"the user's scanner", 0, 0, {found(kUserMac, "127.0.0.99")}, true, true, kUserMac, kUserPassword},
      {"MAC in other case", 0, 0, {found(lowerMac, kUserIp)}, true, true, lowerMac, kUserPassword},
      {"another host", 0, 0, {found(kUserMac, kUserIp, kOtherHost)}, true, false, "", ""},
      {"no host registered", 0, 0, {found(kUserMac, kUserIp, UINT64_MAX)}, true, false, "", ""},
      {"specified address elsewhere", 0, 1, {found(kUserMac, "127.0.0.99")}, true, false, "", ""},
      {"specified address", 0, 1, {found(kUserMac, kUserIp)}, true, true, kUserMac, kUserPassword},
      {"the walk goes on past another host",
       0,
       0,
       {found(kUserMac, kUserIp, kOtherHost, 1, kOtherProduct, "first"), found(kUserMac, kUserIp)},
       true,
       true,
       kUserMac,
       kUserPassword},
      {"an enabled scanner", 0, 0, {found(enabledMac, "127.0.0.30")}, true, true, enabledMac, "enabled-pass"},
      {"an enabled scanner of another host", 0, 0, {found(enabledMac, "127.0.0.30", kOtherHost)}, true, false, "",
       ""},
      {"an enabled scanner in a mobile wait", 1, 0, {found(enabledMac, "127.0.0.30")}, true, true, enabledMac,
       "enabled-pass"},
      {"no second pass in tool mode", 2, 0, {found(enabledMac, "127.0.0.30")}, true, false, "", ""},
      {"no enabled list", 0, 0, {found(enabledMac, "127.0.0.30")}, false, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.enabledList)
      hub_.setEnabledScannerList(std::vector<KRAutoConnectInfo>{target(enabledMac, "127.0.0.30", 0, "enabled-pass")});
    else
      hub_.setEnabledScannerList(std::nullopt);
    setFound(c.found);
    // Set by hand because no cycle was started; the poll reads the kind from here to decide on the
    // second pass and puts it in the notification.
    sc_.m_iAutoConnectWifiStatus.store(c.kind);
    sc_.m_iGetWifiListCount = 100;
    // Delivers what the previous case left queued, so that a late notification is not counted for
    // this one.
    const size_t before = wiacAfterEvents();

    const uint32_t result = sc_.getSpecifyIPAndMacAdressToConnect(target(kUserMac, kUserIp, c.specifiedIP));
    // No candidate is no error: the poll answers 0 and the cycle would simply go on.
    if (!c.tried) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(wiacAfterEvents(), before);
      continue;
    }
    // The attach refuses another product: that refusal is reported.
    EXPECT_EQ(result, kMissing);
    // The refusal reaches observers through the event loop, so the test waits for it. The long
    // limit only matters when it does not come.
    ASSERT_TRUE(runUntil([&] { return wiac_.count() > before; }, 10s));
    // An absent dictionary becomes an empty one, so the checks below fail with readable values.
    const QVariantMap info = wiac_.seen().back().userInfo.value_or(QVariantMap());
    EXPECT_EQ(info.value("Wifi_Auto_Connected_Error_Code").toLongLong(), static_cast<qlonglong>(kMissing));
    // The MAC address keeps the spelling of the found record, not that of the target: the
    // lower-case case expects lower case here.
    EXPECT_EQ(info.value("Wifi_Auto_Connected_Device_Info").toMap().value("MacAddress").toString().toStdString(),
              c.mac);
    EXPECT_EQ(info.value("Wifi_Auto_Connected_Device_Info").toMap().value("Name").toString(), "Found scanner");
    // The password belongs to the entry that matched: the target's own in the first pass,
    // "enabled-pass" when an entry of the enabled list did.
    EXPECT_EQ(info.value("Wifi_Auto_Connected_PassWord").toString().toStdString(), c.password);
    EXPECT_EQ(info.value("Wifi_Auto_Connected_Mode").toInt(), c.kind);
  }
}

// Starts a later cycle on purpose: a first one would search at 5 seconds anyway, and the extra
// search after the failure would be harder to tell from it.
TEST_F(WifiSearch, AConnectionEndsTheCycleAndAFailureSearchesAgain) {
  ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), false, 0), 0u);
  setFound({found(kUserMac, kUserIp)});

  // Another product: refused, reported, searched for again at once.
  timers_->advance(1);
  // The poll at second 1 finds the scanner and fails. The new search carries the same second, so
  // it does not wait for the interval of 180.
  EXPECT_EQ(finder_->searchTimes(), (std::vector<double>{0, 1}));
  ASSERT_TRUE(runUntil([&] { return wiac_.count() == 1; }, 10s));
  // The search timer and the poll are both running again, so the failure did not end the cycle.
  EXPECT_EQ(timers_->validTimerCount(), 2u);

  // With a controller attached the attach of the edition's scanner answers 0: the cycle ends.
  setFound({found(kUserMac, kUserIp, kHost, 1, kKRYumboWifiProductID)});
  openedControllerInSlot1();
  // The poll at second 2 gets 0 from the attach and takes down both timers.
  timers_->advance(1);
  EXPECT_EQ(timers_->validTimerCount(), 0u);
  // Longer than two intervals of 180 seconds, so a cycle still alive would have searched again.
  timers_->advance(400);
  EXPECT_EQ(finder_->searchTimes(), (std::vector<double>{0, 1}));
  // Still the one refusal from before: the attach that answered 0 sent no notification of this
  // kind.
  EXPECT_EQ(wiacAfterEvents(), 1u);
}

TEST_F(WifiSearch, AScannerThatIsNotFreeIsNotConnected) {
  ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), true, 0), 0u);
  // The record would be refused for its product if an attach were made, so the lack of a
  // notification shows that the busy status stopped it earlier.
  setFound({found(kUserMac, kUserIp, kHost, 2)});
  timers_->advance(10);
  EXPECT_EQ(wiacAfterEvents(), 0u);
  EXPECT_EQ(finder_->searchTimes(), (std::vector<double>{0, 5}));
  EXPECT_EQ(timers_->validTimerCount(), 1u);
}

// ----- the setup tool's scanner ------------------------------------------------------------------------

TEST_F(WifiSearch, ToolModeEndsAfterOneAttemptOrAtTheFifthPoll) {
  const char* toolMac = "00:80:17:CC:DD:05";
  const char* toolIp = "127.0.0.55";
  struct Case {
    const char* what;
    std::vector<KrSvcPCWIFIScannerInfo> found;
    bool slotOpened;
    double endsAt;     // the poll that ends the tool mode
    bool tried;        // an attach was made and refused
    bool userCycle;    // a cycle for the user's scanner follows
  };
  // Polls come once a second, so a scanner never seen ends the mode at 5. A busy one ends it at
  // the first poll without an attempt, while one registered to another host counts as not found
  // and uses up all five polls.
  const Case cases[] = {
      {"never found", {}, false, 5, false, true},
      {"found busy", {found(toolMac, toolIp, kHost, 2)}, false, 1, false, true},
      {"found of another host", {found(toolMac, toolIp, kOtherHost)}, false, 5, false, true},
      {"one failed attempt", {found(toolMac, toolIp)}, false, 1, true, true},
      {"attached meanwhile", {found(toolMac, toolIp, kHost, 1, kKRYumboWifiProductID)}, true, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sc_.doStopAutoConnectWifiScanner();
    // Without this an opened controller from an earlier case would make an attach answer 0 and
    // hide the refusal.
    sc_.m_DeviceCtl = nullptr;
    finder_->searches.clear();
    // Forgets the recorded calls, so the count of setWifiToolScannerInfo below starts from 0 in
    // each case.
    hub_.clear();
    hub_.setWifiToolScannerInfoForTest(target(toolMac, toolIp, 0, "tool-pass"));
    setFound(c.found);
    if (c.slotOpened) openedControllerInSlot1();
    const double start = timers_->now();
    const size_t wiacBefore = wiacAfterEvents();

    // Whatever the caller asked, the tool's scanner comes first.
    ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), true, 0), 0u);
    EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 2);
    ASSERT_EQ(finder_->searches.size(), 1u);
    EXPECT_EQ(finder_->searches[0].ip, toolIp);

    // Stops half a second before the poll that should end the mode, which pins the end to that
    // poll: for endsAt 5 the state is checked at 4.5 and again at 5.
    timers_->advance(c.endsAt - 0.5);
    EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 2);
    EXPECT_EQ(hub_.countOf("setWifiToolScannerInfo"), 0u);
    timers_->advance(0.5);
    EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 0);
    // The controller clears the tool's scanner itself, exactly once. If it stayed set, the next
    // start would go into tool mode again.
    EXPECT_EQ(hub_.countOf("setWifiToolScannerInfo"), 1u);
    EXPECT_FALSE(hub_.getWifiToolScannerInfo().has_value());
    if (c.tried) {
      // Equality, not "at least": the tool's scanner gets one attempt, and the password used is
      // the tool's and not the user's.
      ASSERT_TRUE(runUntil([&] { return wiac_.count() == wiacBefore + 1; }, 10s));
      EXPECT_EQ(wiac_.seen().back().userInfo->value("Wifi_Auto_Connected_Mode").toInt(), 2);
      EXPECT_EQ(wiac_.seen().back().userInfo->value("Wifi_Auto_Connected_PassWord").toString(), "tool-pass");
    } else {
      EXPECT_EQ(wiacAfterEvents(), wiacBefore);
    }

    // The user's cycle is a later one: searched now and then every interval.
    timers_->advance(200);
    std::vector<double> at;
    std::vector<std::string> ips;
    // Starts at 1 because entry 0 is the search for the tool's scanner.
    for (size_t i = 1; i < finder_->searches.size(); ++i) {
      at.push_back(finder_->searches[i].at - start);
      ips.push_back(finder_->searches[i].ip);
    }
    if (c.userCycle) {
      EXPECT_EQ(at, (std::vector<double>{c.endsAt, c.endsAt + 180}));
      EXPECT_EQ(ips, (std::vector<std::string>{kUserIp, kUserIp}));
      EXPECT_EQ(timers_->validTimerCount(), 2u);
    } else {
      EXPECT_TRUE(at.empty());
      EXPECT_EQ(timers_->validTimerCount(), 0u);
    }
  }
}

// ----- a scanner held by a mobile device -------------------------------------------------------------------

TEST_F(WifiSearch, MobileHeldScannerIsReportedOnceWaitedForAndGivenUpAfter900Polls) {
  struct Case {
    const char* infoPlistValue;  // MobileBroadCastInterval, or none
    double interval;
    // While waiting only another scanner is found (and there is no enabled list).
    bool othersOnlyWhileWaiting;
  };
  // The interval is read from the bundle's property list. An absent key, 0 and a negative value
  // all fall back to 5 seconds; the last case repeats the default with the held scanner gone from
  // the list.
  const Case cases[] = {{nullptr, 5, false},
                        {"<integer>7</integer>", 7, false},
                        {"<integer>0</integer>", 5, false},
                        {"<integer>-3</integer>", 5, false},
                        {nullptr, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.infoPlistValue ? c.infoPlistValue : "no key") << " others only "
                                    << c.othersOnlyWhileWaiting);
    std::string info =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
        "<key>CFBundleName</key><string>Manager</string>";
    if (c.infoPlistValue) info += std::string("<key>MobileBroadCastInterval</key>") + c.infoPlistValue;
    info += "</dict></plist>\n";
    // Must be set before the cycle starts, since the wait takes its interval from the main bundle.
    kr::bundle::setMainBundlePath(kr::test::makeOwnBundle("mobile", info).string());
    sc_.doStopAutoConnectWifiScanner();
    // The held flag is still set at the end of a case, as its last check shows no end of the held
    // state was reported. It is cleared so that the next case begins with a scanner not yet seen
    // as held.
    sc_.m_bIsMobileOccupyOfWifi.store(false);
    finder_->searches.clear();
    const size_t reportsBefore = hub_.wifiReports().size();
    // Different from the user's stored address, so the search of the wait shows which of the two
    // it uses.
    const char* heldIp = "127.0.0.77";
    setFound({found(kUserMac, heldIp, kHost, 3, kKRYumboWifiProductID, "Held scanner")});

    ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), false, 0), 0u);
    const double start = timers_->now();
    timers_->advance(1);
    // Reported once as held (status 0), and waited for at the address it was seen at.
    ASSERT_EQ(hub_.wifiReports().size(), reportsBefore + 1);
    const QVariantMap report = hub_.wifiReports().back();
    EXPECT_EQ(report.value("DeviceInfo_HardwareType").toInt(), 16);
    EXPECT_EQ(report.value("DeviceInfo_DeviceConnect").toBool(), false);
    EXPECT_EQ(report.value("DeviceInfo_Status").toInt(), 0);
    EXPECT_EQ(report.value("DeviceInfo_NetworkKorrivanName").toString(), "Held scanner");
    EXPECT_TRUE(sc_.m_bIsMobileOccupyOfWifi.load());
    EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 1);
    ASSERT_EQ(finder_->searches.size(), 2u);
    // Kind 1, although the user's target has specifiedIP 0: the wait asks the address where the
    // scanner was seen.
    EXPECT_EQ(finder_->searches[1].kind, 1);
    EXPECT_EQ(finder_->searches[1].ip, heldIp);
    if (c.othersOnlyWhileWaiting) setFound({found("00:80:17:AA:BB:09", "127.0.0.29")});

    // Searched every interval from the first poll of the wait on; never reported again.
    timers_->advance(1 + 3 * c.interval);
    // The wait begins at second 1 with one search, its first poll is at 2, and the interval counts
    // from there. With 5 the searches are at 1, 7, 12 and 17, with 7 at 1, 9, 16 and 23.
    std::vector<double> at;
    for (size_t i = 1; i < finder_->searches.size(); ++i) at.push_back(finder_->searches[i].at - start);
    EXPECT_EQ(at, (std::vector<double>{1, 2 + c.interval, 2 + 2 * c.interval, 2 + 3 * c.interval}));
    EXPECT_EQ(hub_.wifiReports().size(), reportsBefore + 1);

    // After 900 polls of waiting: back to an ordinary later cycle for the user's scanner.
    timers_->advance(1 + 900 - timers_->now() + start - 0.5);
    EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 1);
    // Leaves only the searches made from the last poll on, so entry 0 is the first one of the new
    // ordinary cycle: the user's stored address and kind 2 again.
    finder_->searches.clear();
    timers_->advance(0.5);
    EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 0);
    ASSERT_FALSE(finder_->searches.empty());
    EXPECT_EQ(finder_->searches[0].ip, kUserIp);
    EXPECT_EQ(finder_->searches[0].kind, 2);
    EXPECT_EQ(hub_.wifiReports().size(), reportsBefore + 1) << "the user's AutoConnect 1 keeps the held state shown";
  }
}

// After 20 seconds the wait is well under way, and its poll, once a second, notices the change of
// status without waiting for the next search.
TEST_F(WifiSearch, MobileWaitConnectsAsSoonAsTheScannerIsFree) {
  setFound({found(kUserMac, "127.0.0.77", kHost, 3, kKRYumboWifiProductID)});
  ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), false, 0), 0u);
  timers_->advance(20);
  ASSERT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 1);
  ASSERT_GT(timers_->validTimerCount(), 0u);

  // Free again (status 4): the attach is made (it answers 0 with a controller attached) and the wait ends.
  setFound({found(kUserMac, "127.0.0.77", kHost, 4, kKRYumboWifiProductID)});
  openedControllerInSlot1();
  timers_->advance(1);
  EXPECT_EQ(timers_->validTimerCount(), 0u);
  // The one report is that of the held state; the attach answered 0 through the controller already
  // in the slot and added none.
  EXPECT_EQ(hub_.wifiReports().size(), 1u);
}

// The held flag is set before the product is looked at. Because the product is another one,
// nothing is reported to the hub and the kind stays 0, so no mobile wait begins.
TEST_F(WifiSearch, HeldScannerOfAnotherProductEndsThePollOnly) {
  setFound({found(kUserMac, kUserIp, kHost, 3, kOtherProduct)});
  ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), false, 0), 0u);
  timers_->advance(1);
  EXPECT_TRUE(hub_.wifiReports().empty());
  EXPECT_EQ(sc_.m_iAutoConnectWifiStatus.load(), 0);
  EXPECT_TRUE(sc_.m_bIsMobileOccupyOfWifi.load());
}

TEST_F(WifiSearch, EndOfTheHeldStateIsReportedOnlyWithoutAutomaticConnection) {
  for (int autoConnect : {0, 1}) {
    SCOPED_TRACE(autoConnect);
    const size_t before = hub_.wifiReports().size();
    // The method under test takes no argument and reads AutoConnect and the scanner's name from
    // the hub.
    hub_.setAutoConnectInfo(target(kUserMac, kUserIp, 0, kUserPassword, autoConnect));
    sc_.m_bIsMobileOccupyOfWifi.store(true);
    sc_.wifiConnectmobileOccupyChangeIcon();
    if (autoConnect == 0) {
      ASSERT_EQ(hub_.wifiReports().size(), before + 1);
      EXPECT_EQ(hub_.wifiReports().back().value("DeviceInfo_Status").toInt(), 1);
      EXPECT_EQ(hub_.wifiReports().back().value("DeviceInfo_NetworkKorrivanName").toString(), "Desk scanner");
      EXPECT_FALSE(sc_.m_bIsMobileOccupyOfWifi.load());
    } else {
      EXPECT_EQ(hub_.wifiReports().size(), before);
      // With AutoConnect 1 the flag has to stay together with the report that was not made: the
      // scanner is still shown as held.
      EXPECT_TRUE(sc_.m_bIsMobileOccupyOfWifi.load());
    }
  }
}

// ----- the existence check ---------------------------------------------------------------------------------

TEST_F(WifiSearch, ExistenceCheckAnswersYesOnAMatchAndNoAtTheFifthCheck) {
  struct Case {
    const char* what;
    std::vector<KrSvcPCWIFIScannerInfo> found;
    double appearsAt;  // when the found list is set
    const char* answer;
    double answeredAt;
  };
  // A scanner appearing at 2.5 is seen by the look at 3. The MAC address is compared without
  // regard to case and decides by itself: the record with the user's IP address but another MAC
  // address gives No. The registered host must match as well.
  const Case cases[] = {
      {"nothing found", {}, 0, "CheckSpecifyScannerExist_No", 5},
      {"found at once", {found("00:80:17:aa:bb:01", kUserIp)}, 0, "CheckSpecifyScannerExist_Yes", 1},
      {"found later", {found(kUserMac, kUserIp)}, 2.5, "CheckSpecifyScannerExist_Yes", 3},
      {"another host", {found(kUserMac, kUserIp, kOtherHost)}, 0, "CheckSpecifyScannerExist_No", 5},
      {"another scanner", {found("00:80:17:AA:BB:09", kUserIp)}, 0, "CheckSpecifyScannerExist_No", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<std::string, double>> answers;
    // Lives for one case only, so an answer cannot reach the list of an earlier case.
    Answers observing([&](const KRNotification& n) { answers.emplace_back(n.name.toStdString(), timers_->now()); });
    setFound({});
    finder_->searches.clear();
    // A running cycle is ended by the check.
    ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), false, 0), 0u);
    const double start = timers_->now();

    ASSERT_EQ(sc_.doCheckSpecifyScannerExist(userTarget()), 0u);
    // Runs the work that was queued for the main thread before the timers are counted.
    timers_->runPosted();
    EXPECT_EQ(timers_->validTimerCount(), 1u) << "only the check runs";
    // Entry 0 belongs to the cycle started above and entry 1 to the check.
    ASSERT_EQ(finder_->searches.size(), 2u);
    EXPECT_EQ(finder_->searches[1].ip, kUserIp);

    timers_->advance(c.appearsAt);
    setFound(c.found);
    // Goes on to second 10 in each case, past the fifth look, so a second answer would be noticed.
    timers_->advance(10 - c.appearsAt);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].first, c.answer);
    EXPECT_DOUBLE_EQ(answers[0].second - start, c.answeredAt);
    EXPECT_EQ(timers_->validTimerCount(), 0u);
  }
}

// ----- the PC Wi-Fi window -----------------------------------------------------------------------------------

TEST_F(WifiSearch, WithThePCWifiWindowOpenNoCycleStartsAndNoticesOnlyRefreshTheList) {
  hub_.setWindowType(kKRWindowTypePCWifi);
  hub_.setEnabledScannerList(std::vector<KRAutoConnectInfo>{userTarget()});
  EXPECT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), true, 0), 0u);
  hub_.setWifiToolScannerInfoForTest(target("00:80:17:CC:DD:05", "127.0.0.55"));
  EXPECT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), true, 0), 0u);
  EXPECT_EQ(timers_->validTimerCount(), 0u);
  EXPECT_TRUE(finder_->searches.empty());

  hub_.setWifiToolScannerInfoForTest(std::nullopt);
  KRWifiDeviceCanConnectNotificationCallback(kUserIp, kUserMac);
  timers_->runPosted();
  ASSERT_EQ(finder_->searches.size(), 1u);
  // Kind 0 without an address is a general search, and clear is false so that what the finder has
  // already found is kept. With the window closed a notice makes a search for one scanner, with
  // clear true.
  EXPECT_EQ(finder_->searches[0].kind, 0);
  EXPECT_EQ(finder_->searches[0].ip, "");
  EXPECT_FALSE(finder_->searches[0].clear);
  EXPECT_EQ(timers_->validTimerCount(), 0u);
}

// ----- the power-on notice ---------------------------------------------------------------------------------

TEST_F(WifiSearch, PowerOnNoticeSearchesForTheEnabledOrToolScannerItNames) {
  const char* other = "00:80:17:AA:BB:07";
  const char* toolMac = "00:80:17:CC:DD:05";
  KRAutoConnectInfo noInfo;
  struct Case {
    const char* what;
    std::optional<std::vector<KRAutoConnectInfo>> enabled;
    std::optional<KRAutoConnectInfo> tool;
    std::optional<KRAutoConnectInfo> user;
    const char* address;
    const char* mac;
    int32_t kind;  // the search made, -1 none
    std::string ip;
  };
  const std::vector<KRAutoConnectInfo> twoEnabled = {target(other, "127.0.0.31"), userTarget()};
  const std::vector<KRAutoConnectInfo> brokenFirst = {noInfo, userTarget()};
  const Case cases[] = {
      {"an enabled scanner", twoEnabled, std::nullopt, userTarget(), "127.0.0.40", "00:80:17:aa:bb:01", 1,
       "127.0.0.40"},
      {"a scanner not enabled", twoEnabled, std::nullopt, userTarget(), "127.0.0.40", "00:80:17:AA:BB:08", -1, ""},
      {"an entry without scanner info ends the walk", brokenFirst, std::nullopt, userTarget(), "127.0.0.40",
       kUserMac, -1, ""},
      {"no enabled list", std::nullopt, std::nullopt, userTarget(), "127.0.0.40", kUserMac, -1, ""},
      {"the tool's scanner", twoEnabled, target(toolMac, "127.0.0.55"), userTarget(), "127.0.0.40", toolMac, 2,
       "127.0.0.55"},
      {"tool mode, another scanner", twoEnabled, target(toolMac, "127.0.0.55"), userTarget(), "127.0.0.40",
       kUserMac, -1, ""},
      {"AutoConnect 0", twoEnabled, std::nullopt, target(kUserMac, kUserIp, 0, kUserPassword, 0), "127.0.0.40",
       kUserMac, -1, ""},
      {"no target at all", twoEnabled, std::nullopt, std::nullopt, "127.0.0.40", kUserMac, -1, ""},
      {"no address", twoEnabled, std::nullopt, userTarget(), nullptr, kUserMac, -1, ""},
      {"no MAC address", twoEnabled, std::nullopt, userTarget(), "127.0.0.40", nullptr, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hub_.setEnabledScannerList(c.enabled);
    hub_.setWifiToolScannerInfoForTest(c.tool);
    hub_.setAutoConnectInfo(c.user);
    finder_->searches.clear();
    // The framework calls in on its own thread; the work waits for the main thread.
    std::thread framework([&] { KRWifiDeviceCanConnectNotificationCallback(c.address, c.mac); });
    framework.join();
    // Checked after the join and before the queue is run: the framework's thread must not have
    // touched the finder.
    EXPECT_TRUE(finder_->searches.empty());
    timers_->runPosted();
    if (c.kind < 0) {
      EXPECT_TRUE(finder_->searches.empty());
    } else {
      ASSERT_EQ(finder_->searches.size(), 1u);
      EXPECT_EQ(finder_->searches[0].kind, c.kind);
      EXPECT_EQ(finder_->searches[0].ip, c.ip);
      EXPECT_TRUE(finder_->searches[0].clear);
    }
    EXPECT_EQ(timers_->validTimerCount(), 0u) << "a notice never starts a cycle";
  }
}

// The queued work has to compare the controller it was meant for with the one registered when it
// runs. A check for null alone would pass the first round and fail the second, where another
// controller has taken the place.
TEST_F(WifiSearch, PowerOnNoticeIsDroppedWhenTheControllerWentBeforeTheMainThreadRan) {
  hub_.setEnabledScannerList(std::vector<KRAutoConnectInfo>{userTarget()});
  // Outlives the controllers built in the loop, which keep a pointer to it.
  kr::test::KrRecordingUIController otherHub;
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "replaced by another controller" : "unregistered");
    finder_->searches.clear();
    hub_.clear();
    std::thread framework([&] { KRWifiDeviceCanConnectNotificationCallback("127.0.0.40", kUserMac); });
    framework.join();
    {
      std::unique_ptr<KRScanController> other;
      // Built after the notice was queued, so the work was meant for sc_ and finds another
      // controller registered.
      if (replaced) other = std::make_unique<KRScanController>(&otherHub);
      g_pScanController = other.get();
      timers_->runPosted();
      // Unregistered before the block ends and destroys the other controller, so the global never
      // points to a dead object.
      g_pScanController = nullptr;
    }
    // Puts the registration back for the next round, for the final check after the loop and for
    // the code run by later notices.
    g_pScanController = &sc_;
    g_pScanControllerDevice = &sc_;
    EXPECT_TRUE(finder_->searches.empty());
    // Not even a question to a hub is allowed: the work must be dropped before it looks up targets
    // or lists.
    EXPECT_TRUE(hub_.calls().empty());
    EXPECT_TRUE(otherHub.calls().empty());
  }
  // Registered throughout: the same notice searches.
  std::thread framework([&] { KRWifiDeviceCanConnectNotificationCallback("127.0.0.40", kUserMac); });
  framework.join();
  timers_->runPosted();
  EXPECT_EQ(finder_->searches.size(), 1u);
}

// ----- reachability ------------------------------------------------------------------------------------------

TEST_F(WifiSearch, LostReachabilityReleasesTheNetworkScannerWithoutTheBatchEnd) {
  auto monitor = std::make_unique<FakeReachability>();
  // Kept because the controller recognises its monitor by this pointer, and the test changes the
  // status through it.
  FakeReachability* reach = monitor.get();
  sc_.setNetworkReachabilityForTest(std::move(monitor));

  // An attached network scanner (on a framework stand-in) in batch mode, and a running cycle.
  auto frmwk = std::make_unique<RecordingFrmwk>();
  RecordingFrmwk* framework = frmwk.get();
  // A local in the controller's slot; the slot is emptied at the end of the test, before this
  // object is destroyed.
  KRDevCtlYumboWifi wifi(std::move(frmwk));
  KRDevValueMap attached = KRFoundScannerInfoToMap(found("00:80:17:AA:BB:0F", "127.0.0.80", kHost, 1,
                                                         kKRYumboWifiProductID, "Attached scanner"));
  // The name in the disconnect report comes from here, which is why it differs from the name of
  // the user's target.
  wifi.m_dicDevInfo = attached;
  wifi.SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  // Batch mode and an open device are the conditions under which a batch end could be expected, so
  // the count of 0 below says something.
  wifi.m_bBatchMode.store(true);
  wifi.m_bDeviceOpened.store(true);
  sc_.m_DeviceCtl = &wifi;
  ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(userTarget(), false, 0), 0u);
  // Created before the status changes, so that it catches their lines. LOG_MODE is 0 here: the
  // network status lines are printed regardless of it.
  kr::test::ConsoleLines console;

  reach->status = KRNetworkReachability::NotReachable;
  sc_.updateInterfaceWithReachability(reach);
  EXPECT_TRUE(sc_.m_bIsNetWorkCutOff.load());
  // Neither the searches nor the poll go on without a network.
  EXPECT_EQ(timers_->validTimerCount(), 0u);
  EXPECT_FALSE(wifi.GetDeviceConnectStatus());
  EXPECT_EQ(framework->releases.size(), 1u);
  EXPECT_EQ(framework->endJobs, 0) << "a cut-off network carries no batch end";
  ASSERT_FALSE(hub_.wifiReports().empty());
  EXPECT_EQ(hub_.wifiReports().back().value("DeviceInfo_DeviceConnect").toBool(), false);
  EXPECT_EQ(hub_.wifiReports().back().value("DeviceInfo_NetworkKorrivanName").toString(), "Attached scanner");
  EXPECT_TRUE(console.contains("Network Status NotReachable.")) << console.text();

  // Back: a later cycle for the user's scanner starts (the slot's controller is closed).
  finder_->searches.clear();
  reach->status = KRNetworkReachability::ReachableViaWiFi;
  sc_.updateInterfaceWithReachability(reach);
  EXPECT_FALSE(sc_.m_bIsNetWorkCutOff.load());
  // Two timers and a search at once: an ordinary cycle. The controller is still in the slot, but
  // being closed it does not hold the start back.
  EXPECT_EQ(timers_->validTimerCount(), 2u);
  ASSERT_EQ(finder_->searches.size(), 1u);
  EXPECT_EQ(finder_->searches[0].ip, kUserIp);
  EXPECT_TRUE(console.contains("Network Status ReachableViaWiFi.")) << console.text();
  sc_.m_DeviceCtl = nullptr;
}

TEST_F(WifiSearch, ReachabilityWithoutAnAttachedScanner) {
  auto monitor = std::make_unique<FakeReachability>();
  FakeReachability* reach = monitor.get();
  sc_.setNetworkReachabilityForTest(std::move(monitor));

  // Lost while the scanner was seen held: the held state ends (status 1, the user's scanner's name).
  sc_.m_bIsMobileOccupyOfWifi.store(true);
  reach->status = KRNetworkReachability::NotReachable;
  sc_.updateInterfaceWithReachability(reach);
  // The hub's target has AutoConnect 1, for which the ordinary end of the held state keeps the
  // flag. Losing the network ends the state regardless.
  EXPECT_FALSE(sc_.m_bIsMobileOccupyOfWifi.load());
  ASSERT_EQ(hub_.wifiReports().size(), 1u);
  EXPECT_EQ(hub_.wifiReports()[0].value("DeviceInfo_Status").toInt(), 1);
  EXPECT_EQ(hub_.wifiReports()[0].value("DeviceInfo_NetworkKorrivanName").toString(), "Desk scanner");

  // Regained with a controller attached: no cycle.
  openedControllerInSlot1();
  reach->status = KRNetworkReachability::ReachableViaWiFi;
  // The cut-off mark is taken back in any case; only the new cycle depends on the slot being
  // without an opened controller.
  sc_.updateInterfaceWithReachability(reach);
  EXPECT_FALSE(sc_.m_bIsNetWorkCutOff.load());
  EXPECT_EQ(timers_->validTimerCount(), 0u);

  // Another monitor, or another status, changes nothing.
  FakeReachability stranger;
  stranger.status = KRNetworkReachability::NotReachable;
  sc_.updateInterfaceWithReachability(&stranger);
  // The controller's own monitor this time, with a status that is neither loss nor Wi-Fi: no
  // report and no change of the cut-off mark.
  reach->status = KRNetworkReachability::ReachableViaWWAN;
  sc_.updateInterfaceWithReachability(reach);
  EXPECT_FALSE(sc_.m_bIsNetWorkCutOff.load());
  EXPECT_EQ(hub_.wifiReports().size(), 1u);
}

// ----- the cycle against the simulated scanner on loopback -------------------------------------------------

// The real finder and the real attach against the simulator's network side:
// a wrong password is reported once and ends the cycle with the lock file
// free; the right one attaches the scanner and ends the cycle as well.
TEST_F(WifiSearch, CycleOverLoopbackReportsAWrongPasswordOnceAndAttachesWithTheRightOne) {
  struct Case {
    const char* what;
    const char* password;  // the user's
    const char* ifVersion;  // the scanner's interface version
    uint32_t result;        // of the attach; 0 attached
    size_t reserves;        // RESERVE requests the scanner gets
  };
  // A wrong and an empty password give different errors, both after one RESERVE request. Interface
  // version 2 is refused before any reservation is asked for, hence 0 requests even though the
  // password is right.
  const Case cases[] = {
      {"wrong", "wrong-pass", "3", static_cast<uint32_t>(KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWD), 1},
      {"nopass", "", "3", static_cast<uint32_t>(KRSVCPCWIFI_ERR_SCANNER_RESERVE_WRONGPWDOPT), 1},
      {"oldif", "right-pass-1", "2", static_cast<uint32_t>(KRSVCPCWIFI_ERR_INTERNAL_NOT_SUPPORT), 0},
      {"right", "right-pass-1", "3", 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new simulator for each case, so its request counts start at 0 and its settings do not
    // carry over.
    kr::test::KrTestNetSim sim;
    ASSERT_TRUE(sim.start(std::string("wifi-cycle-") + c.what, kr::test::KrTestNetSim::Options()));
    ASSERT_TRUE(sim.control("set scanner-password right-pass-1"));
    ASSERT_TRUE(sim.control(std::string("set net ifversion ") + c.ifVersion));
    ASSERT_TRUE(sim.control("set netsetup hostid add 0123456789ABCDEF"));
    ASSERT_TRUE(sim.control(std::string("set netsetup mac ") + kUserMac));
    auto real = std::make_unique<KrSvcPCWIFIDeviceFinder>();
    // Sends the search to the simulator's port on loopback in place of the default destination.
    real->setSearchDestination("127.0.0.1", sim.searchPort());
    // The recording finder is out of use from here on, so this test reads the simulator's counts
    // and not finder_.
    sc_.setPCWifiDeviceFinderForTest(std::move(real));
    sc_.m_DeviceCtl = nullptr;
    const size_t wiacBefore = wiacAfterEvents();
    const size_t reportsBefore = hub_.wifiReports().size();

    const KRAutoConnectInfo user = target(kUserMac, "127.0.0.1", 1, c.password);
    hub_.setAutoConnectInfo(user);
    ASSERT_EQ(sc_.doTryAutoConnectWifiScanner(user, false, 0), 0u);
    std::vector<KRDevValueMap> list;
    // The answer arrives over a real socket in real time, while the fake clock stands still. The
    // poll therefore cannot run before the list is filled, and the next advance makes exactly one
    // poll with the scanner in it.
    ASSERT_TRUE(runUntil([&] { return sc_.getWifiScannerList(&list) == 0 && !list.empty(); }, 15s));
    ASSERT_EQ(KRFoundScannerHostID(list[0]), kHost) << "the registered host identifier as the manager reads its own";

    timers_->advance(1);
    // Holds for the failures too: unlike the refusal of another product, these errors end the
    // cycle, so a wrong password is not sent again and again.
    EXPECT_EQ(timers_->validTimerCount(), 0u) << "the cycle ended";
    EXPECT_EQ(sim.count("RESERVE"), c.reserves);
    if (c.result != 0) {
      ASSERT_TRUE(runUntil([&] { return wiac_.count() == wiacBefore + 1; }, 10s));
      EXPECT_EQ(wiac_.seen().back().userInfo->value("Wifi_Auto_Connected_Error_Code").toLongLong(),
                static_cast<qlonglong>(c.result));
      // A refused reservation leaves nothing behind at the scanner.
      EXPECT_FALSE(sim.reserved());
      // Nobody holds the lock file any more.
      const std::string lockPath = kr::folders::mapMacPath(kKRWifiLockFilePath);
      const int fd = ::open(lockPath.c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0) << lockPath;
      // A second open of the file conflicts with a lock held through another descriptor, even in
      // the same process. LOCK_NB makes a lock still held fail the check at once and not hang the
      // test.
      EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
      ::close(fd);
      // More than two search intervals, so a cycle still alive would have asked the scanner again.
      timers_->advance(400);
      EXPECT_EQ(sim.count("RESERVE"), c.reserves) << "not asked again";
      EXPECT_EQ(wiacAfterEvents(), wiacBefore + 1);
    } else {
      EXPECT_TRUE(sim.reserved());
      ASSERT_NE(sc_.m_DeviceCtl, nullptr);
      EXPECT_TRUE(sc_.m_DeviceCtl->GetDeviceConnectStatus());
      ASSERT_EQ(hub_.wifiReports().size(), reportsBefore + 1);
      EXPECT_EQ(hub_.wifiReports().back().value("DeviceInfo_DeviceConnect").toBool(), true);
      EXPECT_EQ(hub_.wifiReports().back().value("Wifi_Auto_Connected_Mode").toInt(), 0);
      // Success goes to the hub as a device report, not through the notification that carries
      // errors.
      EXPECT_EQ(wiacAfterEvents(), wiacBefore);
      // Let it go while the simulator still answers.
      KRDevValueMap attached = list[0];
      EXPECT_EQ(sc_.deviceChangeForWifi(false, &attached, nullptr), 0u);
      // The release travels over the network, so the simulator may see it a little later than the
      // call returns.
      EXPECT_TRUE(runUntil([&] { return !sim.reserved(); }, 10s));
    }
  }
}

// ----- console lines and the password --------------------------------------------------------------------------

TEST_F(WifiSearch, EarlyExitsAreNamedOnlyWithLogModeAndThePasswordNever) {
  const std::string secret = "p4ss-secret-91";
  // The record matches and its product is refused, so the password really goes through the attach
  // before the output is searched for it.
  setFound({found(kUserMac, kUserIp)});
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    LOG_MODE = mode;
    // A new capture for each mode, so lines of one mode are not counted for the other.
    kr::test::ConsoleLines console;
    sc_.sendBroadCast(std::nullopt);
    sc_.doTryAutoConnectWifiScanner(std::nullopt, false, 0);
    sc_.m_iAutoConnectWifiStatus.store(0);
    sc_.getSpecifyIPAndMacAdressToConnect(target(kUserMac, kUserIp, 0, secret));
    EXPECT_EQ(console.contains("sendBroadCast"), mode == 1) << console.text();
    EXPECT_EQ(console.contains("doTryAutoConnectWifiScanner"), mode == 1) << console.text();
    EXPECT_EQ(console.contains("0xf0000001"), mode == 1) << console.text();
    EXPECT_FALSE(console.contains(secret)) << console.text();
  }
}

// ----- the search destination ---------------------------------------------------------------------------------

TEST(WifiSearchDestination, ParsesAddressAndPort) {
  struct Case {
    const char* text;
    std::optional<KRWifiSearchDestination> expected;
  };
  // Ports run from 1 to 65535, and both ends are accepted. Blanks around either part are dropped,
  // but text after the number is not. The address has to be dotted IPv4: a host name and an IPv6
  // address are refused, as is an empty address or a lacking port.
  const Case cases[] = {
      {"127.0.0.1:54230", KRWifiSearchDestination{"127.0.0.1", 54230}},
      {" 192.168.1.255 : 1 ", KRWifiSearchDestination{"192.168.1.255", 1}},
      {"127.0.0.1:65535", KRWifiSearchDestination{"127.0.0.1", 65535}},
      {"127.0.0.1:0", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-5", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {":54230", std::nullopt},
      {"scanner.local:54230", std::nullopt},
      {"::1:54230", std::nullopt},
      {"127.0.0.1:54230x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KRParseWifiSearchDestination(QString::fromLatin1(c.text)), c.expected);
  }
}

TEST(WifiSearchDestination, TheUserDefaultSetsTheFindersDestination) {
  // The same domain the setting is read from: that of the main bundle, or the manager's identifier
  // when the bundle has none.
  kr::prefs::KrPrefsDomain defaults(
      QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID)));
  const KRWifiSearchDestination fallback{KRSVCPCWIFI_DEFAULT_SEARCH_ADDRESS, KRSVCPCWIFI_DEFAULT_SEARCH_PORT};
  struct Case {
    std::optional<QVariant> stored;
    KRWifiSearchDestination expected;
    bool logged;
  };
  // An absent value is the normal state and falls back silently. A value that is there but
  // unusable, be it text of the wrong form or a number, falls back too and is named on the
  // console.
  const Case cases[] = {
      {std::nullopt, fallback, false},
      {QVariant(QStringLiteral("127.0.0.1:40001")), KRWifiSearchDestination{"127.0.0.1", 40001}, false},
      {QVariant(QStringLiteral("broadcast please")), fallback, true},
      {QVariant(42), fallback, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored->toString().toStdString() : "absent");
    // The setting is stored outside the process's variables, so each case must write or remove it;
    // otherwise it would see the value of the case before.
    if (c.stored)
      ASSERT_EQ(defaults.setValue(QStringLiteral("WifiSearchDestination"), *c.stored), kr::prefs::PrefsStatus::Ok);
    else
      ASSERT_EQ(defaults.removeValue(QStringLiteral("WifiSearchDestination")), kr::prefs::PrefsStatus::Ok);
    kr::test::ConsoleLines console;
    // Gets no fake clock, since this test makes no search that would need a time.
    RecordingFinder finder(nullptr);
    KRApplyWifiSearchDestination(&finder);
    // The destination is set exactly once in each case, with the fallback as well, so the finder
    // is not left to a default of its own.
    ASSERT_EQ(finder.destinations.size(), 1u);
    EXPECT_EQ(finder.destinations[0], c.expected);
    EXPECT_EQ(console.contains("WifiSearchDestination"), c.logged) << console.text();
  }
  // Takes the value out again so that tests run later find no destination setting.
  ASSERT_EQ(defaults.removeValue(QStringLiteral("WifiSearchDestination")), kr::prefs::PrefsStatus::Ok);
}

}  // namespace
