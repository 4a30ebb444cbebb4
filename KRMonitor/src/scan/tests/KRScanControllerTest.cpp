// The scan controller's life and its plain accessors: the first stage's state,
// construct with the configured device type (globals, locks, arrival client,
// button thread), a construct that fails on the device type, the release of
// every model controller exactly once and in order by releaseScanObserver and
// by the destructor, the destructor ending a polling button thread before the
// locks go, and the accessor table.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtlGorsk.h"
#include "KRDevCtlHoda.h"
#include "KRDevCtlKiber.h"
#include "KRDevCtlLenk.h"
#include "KRDevCtlNorla.h"
#include "KRDevCtlNorlai.h"
#include "KRDevCtlPask.h"
#include "KRDevCtlRell.h"
#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTavo.h"
#include "KRIOServiceClient.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBDriver.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrRecordingUIController.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

using namespace std::chrono_literals;

// Shared by the bundle and the preference writes below. Both must use the same identifier, or
// construct would read a domain the test never wrote.
const char kBundleId[] = "com.korrivan.test.ScanController";

// A manager bundle of the test's own: with `identifier` its preferences domain
// is kBundleId; without one the configured device type cannot be read.
std::string makeBundle(bool identifier) {
  std::string info =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><dict><key>CFBundleName</key><string>Manager</string>";
  // Leaving out this key is the only difference between the two bundles, and it is enough to make
  // construct fail.
  if (identifier) info += std::string("<key>CFBundleIdentifier</key><string>") + kBundleId + "</string>";
  info += "</dict></plist>\n";
  return kr::test::makeOwnBundle("bundle", info).string();
}

// The value must be written before construct, which is where it is read. A failed assertion in
// this helper returns only from the helper, and the calling test carries on.
void setConfiguredDeviceType(int type) {
  ASSERT_EQ(kr::prefs::KrPrefsDomain(QString::fromLatin1(kBundleId)).setValue("Device Type", type),
            kr::prefs::PrefsStatus::Ok);
}

// The tests make their controllers as locals, so each is destroyed before the hub it was given.
class ScanControllerLife : public ::testing::Test {
 protected:
  void SetUp() override {
    // Differs from the configured values 40 and 16 that the tests write, so a check of the
    // hardware type shows which source was used.
    DEFAULT_DEVICE_TYPE = 30;
    kr::bundle::setMainBundlePath(makeBundle(true));
    hub.construct();
  }
  // The bundle path is process-wide, so it is put back for the tests that follow.
  void TearDown() override { kr::bundle::setMainBundlePath(kr::test::managerApp().string()); }

  kr::test::KrRecordingUIController hub;
};

// ----- first and second stage ------------------------------------------------------------------

TEST_F(ScanControllerLife, FirstStageMakesTheTransportsAndTheClientButInstallsNothing) {
  // Written before the constructor runs, to show that the first stage does not look at it.
  setConfiguredDeviceType(40);
  KRScanController sc(&hub);
  EXPECT_EQ(sc.m_pUIController, &hub);
  EXPECT_EQ(sc.m_ucHardWareType, 30) << "the default device type until construct reads the configured one";
  ASSERT_NE(sc.m_usbDriver, nullptr);
  ASSERT_NE(sc.m_usbDriver2, nullptr);
  EXPECT_NE(sc.m_usbDriver, sc.m_usbDriver2);
  ASSERT_NE(sc.m_ioServiceClient, nullptr);
  // The arrival client is the exception to the installing rule: its global is set by the
  // constructor, while the scan controller's own globals stay null until construct.
  EXPECT_EQ(g_pIOServiceClient, sc.m_ioServiceClient.get());
  EXPECT_EQ(sc.m_ioServiceClient->m_pfnCallback, &KRDeviceConnectCallback);
  EXPECT_TRUE(sc.m_faceCompress.bFront);
  EXPECT_FALSE(sc.m_backCompress.bFront);
  EXPECT_EQ(sc.m_faceCompress.theKRIMG, nullptr);
  EXPECT_EQ(sc.m_backCompress.theKRIMG, nullptr);
  EXPECT_TRUE(sc.m_bFinishSearchablePDF);
  EXPECT_TRUE(sc.m_bCurrentUser.load());
  EXPECT_FALSE(sc.m_IsDeviceConnected.load());
  EXPECT_NE(sc.m_connectDevicelock, nullptr);
  // The extension application's settings holder exists and holds nothing yet.
  ASSERT_NE(sc.extAppConfig(), nullptr);
  int value = -1;
  EXPECT_EQ(sc.extAppConfig()->getIntConfig(63, &value), 4097u);
  // Nothing is installed, no lock made, no thread started.
  EXPECT_EQ(g_pScanController, nullptr);
  EXPECT_EQ(g_pScanControllerDevice, nullptr);
  EXPECT_EQ(g_Lock, nullptr);
  EXPECT_FALSE(sc.m_bButtonThreadStarted);
}

TEST_F(ScanControllerLife, ConstructReadsTheDeviceTypeInstallsTheLocksAndStartsTheButtonThread) {
  setConfiguredDeviceType(40);
  {
    // Lives in an inner block so that the effects of its destructor can be checked after the
    // closing brace.
    KRScanController sc(&hub);
    ASSERT_EQ(sc.construct(), 0);
    EXPECT_EQ(sc.m_ucHardWareType, 40);
    // Three ways to reach the same object: both globals and the accessor must agree.
    EXPECT_EQ(g_pScanController, &sc);
    EXPECT_EQ(g_pScanControllerDevice, &sc);
    EXPECT_EQ(KRTheScanController(), &sc);
    ASSERT_NE(g_Lock, nullptr);
    ASSERT_NE(g_imgArrayLock, nullptr);
    ASSERT_NE(g_OCRResultLock, nullptr);
    EXPECT_TRUE(sc.m_bIsUSBInit);
    EXPECT_TRUE(sc.m_bButtonThreadStarted);
    EXPECT_TRUE(sc.m_bButtonDetectorThreadActive.load());
    EXPECT_NE(sc.m_ocrProcess, nullptr) << "construct makes the OCR client";

    // A second construct changes nothing: the same locks, the same thread.
    std::mutex* lock = g_Lock;
    const pthread_t thread = sc.m_threadButtonDetector;
    // The configured type is changed between the two calls. A second construct that read it again
    // would show 16, while the expected type stays 40.
    setConfiguredDeviceType(16);
    EXPECT_EQ(sc.construct(), 0);
    EXPECT_EQ(g_Lock, lock);
    EXPECT_TRUE(pthread_equal(sc.m_threadButtonDetector, thread));
    EXPECT_EQ(sc.m_ucHardWareType, 40);

    // Stops the button thread while the object lives on. The locks stay because other code may
    // still take them until the controller is destroyed.
    sc.releaseScanObserver();
    EXPECT_FALSE(sc.m_bButtonThreadStarted);
    EXPECT_FALSE(sc.m_bButtonDetectorThreadActive.load());
    EXPECT_EQ(g_Lock, lock) << "the locks stay until the destructor";
  }
  // The destructor takes back whatever either stage installed, the arrival client's global
  // included, so that the next test starts with null globals.
  EXPECT_EQ(g_pScanController, nullptr);
  EXPECT_EQ(g_pScanControllerDevice, nullptr);
  EXPECT_EQ(g_Lock, nullptr);
  EXPECT_EQ(g_imgArrayLock, nullptr);
  EXPECT_EQ(g_OCRResultLock, nullptr);
  EXPECT_EQ(g_pIOServiceClient, nullptr);
}

TEST_F(ScanControllerLife, ConstructFailingOnTheDeviceTypeSetsUpNothing) {
  // Replaces the bundle made by SetUp with one whose preferences domain cannot be determined.
  kr::bundle::setMainBundlePath(makeBundle(false));
  kr::test::ConsoleLines console;
  KRScanController sc(&hub);
  // The result is a signed int, so it is cast before the comparison. The console line shows the
  // same code in decimal: 0xC0000001 is 3221225473.
  EXPECT_EQ(static_cast<uint32_t>(sc.construct()), 0xC0000001u);
  EXPECT_TRUE(console.contains("Get Device Type error(error code=3221225473)"));
  EXPECT_EQ(sc.m_ucHardWareType, 30);
  // The device type is read before anything is installed, so a failure there leaves nothing to
  // undo.
  EXPECT_EQ(g_pScanController, nullptr);
  EXPECT_EQ(g_pScanControllerDevice, nullptr);
  EXPECT_EQ(g_Lock, nullptr);
  EXPECT_EQ(g_imgArrayLock, nullptr);
  EXPECT_EQ(g_OCRResultLock, nullptr);
  EXPECT_FALSE(sc.m_bIsUSBInit);
  EXPECT_FALSE(sc.m_bButtonThreadStarted);

  // Once the type can be read, a later construct sets everything up.
  kr::bundle::setMainBundlePath(makeBundle(true));
  setConfiguredDeviceType(16);
  // The same object is used again: a failed construct does not count as done, unlike a successful
  // one, after which a further call changes nothing.
  ASSERT_EQ(sc.construct(), 0);
  EXPECT_EQ(g_pScanController, &sc);
  EXPECT_NE(g_Lock, nullptr);
  EXPECT_TRUE(sc.m_bButtonThreadStarted);
}

// ----- releasing the model controllers -------------------------------------------------------

// Controllers of the non-final model classes that record their release and
// their deletion in a shared log. Each counts as opened, of a hardware type
// whose release sends no command.
template <class Base>
class Recorded : public Base {
 public:
  // The log must outlive the controller, because the destructor still writes to it. The connection
  // status defaults to USB, and one case passes WIFI.
  Recorded(std::string name, std::vector<std::string>* log, int32_t connect = kDevConnectedStatusUSB)
      : name_(std::move(name)), log_(log) {
    // The base class depends on the template parameter, so its members are only found through
    // "this".
    this->m_bDeviceOpened.store(true);
    this->SetDeviceType(0);
    this->SetDevCtlConnectStatus(connect);
  }
  // Runs when the scan controller deletes the object through a pointer to the base class, which
  // works because the base destructor is virtual.
  ~Recorded() override { log_->push_back("delete " + name_); }
  // Stands in for the model's own release and does not call it, so no transport is needed.
  int DoReleaseDevice() override {
    log_->push_back("release " + name_);
    return 0;
  }

 private:
  std::string name_;
  // Not owned; one log is shared by all recorders, which is what makes the order between them
  // visible.
  std::vector<std::string>* log_;
};

// Both cases must produce the same log, whether the release comes from the explicit call or from
// the destructor.
struct ReleaseCase {
  const char* name;
  bool shutdownFirst;  // releaseScanObserver before the destructor
};

// GoogleTest finds this through the argument's namespace, so it has to stay next to the type.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const ReleaseCase& c, std::ostream* os) { *os << c.name; }

class ModelRelease : public ScanControllerLife, public ::testing::WithParamInterface<ReleaseCase> {};

TEST_P(ModelRelease, EveryModelControllerIsReleasedAndDeletedOnceInOrder) {
  // Declared outside the block because the last entries may be written by the controller's
  // destructor at its end.
  std::vector<std::string> log;
  {
    KRScanController sc(&hub);
    // Kept in a local because the same object is also put into slot 1 and the active pointer
    // below.
    auto* gorsk = new Recorded<KRDevCtlGorsk>("Gorsk", &log);
    sc.m_HodaDevCtl = new Recorded<KRDevCtlHoda>("Hoda", &log);
    sc.m_RellDevCtl = new Recorded<KRDevCtlRell>("Rell", &log);
    sc.m_PaskDevCtl = new Recorded<KRDevCtlPask>("Pask", &log);
    sc.m_GorskDevCtl = gorsk;
    sc.m_YumboWifiDevCtl = new Recorded<KRDevCtlHoda>("YumboWifi", &log, kDevConnectedStatusWIFI);
    // The final classes cannot record: the sanitizer sees a double delete or a leak.
    sc.m_TavoDevCtl = new KRDevCtlTavo();
    sc.m_NorlaDevCtl = new KRDevCtlNorla();
    sc.m_NorlaiDevCtl = new KRDevCtlNorlai();
    sc.m_KiberDevCtl = new KRDevCtlKiber();
    sc.m_LenkDevCtl = new KRDevCtlLenk();
    // The slots and the global are aliases of controllers that the model members own. They must be
    // cleared without a delete, or Gorsk and Lenk would be freed twice.
    sc.m_DeviceCtl = gorsk;
    sc.m_DeviceCtl2 = sc.m_LenkDevCtl;
    sc.m_uiConnectingDeviceLocationID = 0x14100000;
    sc.m_uiConnectingDeviceLocationID2 = 0x14200000;
    sc.m_IsDeviceConnected.store(true);
    g_pobjActiveDeviceCtl = gorsk;

    // In this case the destructor runs after the members are already null and must add nothing to
    // the log. In the other case it does the whole release itself.
    if (GetParam().shutdownFirst) {
      sc.releaseScanObserver();
      EXPECT_EQ(sc.m_HodaDevCtl, nullptr);
      EXPECT_EQ(sc.m_RellDevCtl, nullptr);
      EXPECT_EQ(sc.m_TavoDevCtl, nullptr);
      EXPECT_EQ(sc.m_PaskDevCtl, nullptr);
      EXPECT_EQ(sc.m_GorskDevCtl, nullptr);
      EXPECT_EQ(sc.m_YumboWifiDevCtl, nullptr);
      EXPECT_EQ(sc.m_KiberDevCtl, nullptr);
      EXPECT_EQ(sc.m_NorlaDevCtl, nullptr);
      EXPECT_EQ(sc.m_NorlaiDevCtl, nullptr);
      EXPECT_EQ(sc.m_LenkDevCtl, nullptr);
      // The aliases must be null as well, since the objects they pointed to are gone.
      EXPECT_EQ(sc.m_DeviceCtl, nullptr);
      EXPECT_EQ(sc.m_DeviceCtl2, nullptr);
      EXPECT_EQ(g_pobjActiveDeviceCtl, nullptr);
      EXPECT_FALSE(sc.m_IsDeviceConnected.load());
      EXPECT_TRUE(sc.m_bIsDevicePowerOff.load());
      EXPECT_EQ(sc.m_uiConnectingDeviceLocationID, 0u);
      EXPECT_EQ(sc.m_uiConnectingDeviceLocationID2, 0u);
      EXPECT_FALSE(sc.m_strCSVFile.has_value());
    }
  }
  // Each controller is released and then deleted at once, before the next one is touched, so a
  // delete entry directly follows its own release. Five recorders give ten entries, and a repeated
  // release would lengthen the list.
  const std::vector<std::string> expected = {"release Hoda",  "delete Hoda",  "release Rell",      "delete Rell",
                                             "release Pask",  "delete Pask",  "release Gorsk",     "delete Gorsk",
                                             "release YumboWifi", "delete YumboWifi"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(g_pobjActiveDeviceCtl, nullptr);
}

// The case name becomes part of the test name, so it may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(ShutdownAndTeardown, ModelRelease,
                         ::testing::Values(ReleaseCase{"ShutdownThenDestructor", true},
                                           ReleaseCase{"DestructorAlone", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- the destructor and a polling button thread ----------------------------------------------

TEST_F(ScanControllerLife, DestructorEndsThePollingButtonThreadBeforeTheLocksGo) {
  setConfiguredDeviceType(16);
  // Slot 1's controller belongs to the test: no model slot deletes it.
  kr::test::KRDevCtlScriptedModel polled;
  // The controller is declared before the scan controller's owner and outlives it, so its counters
  // can still be read after the destruction.
  polled.m_bDeviceOpened.store(true);
  // Held by pointer so that the destructor can be run at a chosen point in the test.
  auto sc = std::make_unique<KRScanController>(&hub);
  ASSERT_EQ(sc->construct(), 0);
  {
    // The button thread is already running after construct, so the slot it reads is changed under
    // the lock.
    std::lock_guard<std::mutex> lock(*g_Lock);
    sc->m_DeviceCtl = &polled;
  }
  // Two polls show that the thread is looping and not just finishing a first pass. The 30 seconds
  // are only an upper limit; the wait ends as soon as the count is reached.
  ASSERT_TRUE(kr::test::waitUntil([&] { return polled.countOf("DoButtonDectect") >= 2; }, 30s))
      << "the button thread did not poll";

  sc.reset();  // without releaseScanObserver: the destructor stops the thread itself
  EXPECT_EQ(g_Lock, nullptr);
  // Taken after the destructor has returned, so a poll by a thread that survived it would raise
  // the count above this value.
  const size_t polls = polled.countOf("DoButtonDectect");
  EXPECT_FALSE(polled.GetButtonChecking()) << "the thread was stopped in the middle of a poll";
  // Three poll intervals without a poll: the thread has ended.
  std::this_thread::sleep_for(3 * std::chrono::milliseconds(kKRButtonPollIntervalMs));
  EXPECT_EQ(polled.countOf("DoButtonDectect"), polls);
}

// ----- accessors ------------------------------------------------------------------------------

TEST_F(ScanControllerLife, AccessorsFollowTheHardwareTypeAndTheJobState) {
  KRScanController sc(&hub);

  sc.m_ScanSettingsForExtApp = {1, 2, 3, 4, 5};  // side, colour, page size, resolution, launch mode
  // The codes do not follow the field order: 9 gives the side (1), 10 the resolution (4), 11 the
  // colour (2) and 12 the page size (3). Other codes, such as 8, 13 and -1, give 0, and none of
  // these returns the launch mode 5.
  const std::vector<std::pair<int32_t, int32_t>> extApp = {{8, 0}, {9, 1}, {10, 4}, {11, 2}, {12, 3}, {13, 0}, {-1, 0}};
  for (const auto& [which, expected] : extApp)
    EXPECT_EQ(sc.getScanSettingValueForExtApp(which), expected) << "setting " << which;

  struct TypeRow {
    uint8_t type;
    uint32_t lastScanType;
    uint32_t expected;
  };
  // Serves as the fallback, with a value that differs from both the fixed answer 2 and the last
  // type 5, so each row shows which source was used.
  sc.m_iScanMode = 3;
  // Types 30, 40, 149 and 170 answer 2 whatever the scan mode is. Types 16, 29, 150 and 171 answer
  // with the last scan type, or with the scan mode 3 when that is 0. The rows sit on both sides of
  // the limits 29/30, 149/150 and 170/171.
  for (const TypeRow& r : {TypeRow{16, 0, 3}, TypeRow{16, 5, 5}, TypeRow{29, 0, 3}, TypeRow{30, 5, 2},
                           TypeRow{40, 0, 2}, TypeRow{149, 5, 2}, TypeRow{150, 5, 5}, TypeRow{170, 0, 2},
                           TypeRow{171, 0, 3}}) {
    sc.m_ucHardWareType = r.type;
    sc.m_lastScanType = r.lastScanType;
    EXPECT_EQ(sc.getLastScanType(), r.expected) << "type " << int(r.type) << " last " << r.lastScanType;
  }

  // The timer flag counts only for types 40 to 149. This range starts later than the one above,
  // and 39 and 150 lie just outside it.
  for (uint8_t type : {39, 40, 100, 149, 150, 16}) {
    sc.m_ucHardWareType = type;
    const bool inRange = type >= 40 && type <= 149;
    sc.m_bIsTimerScan = true;
    EXPECT_EQ(sc.isTimerScan(), inRange) << "type " << int(type);
    sc.m_bIsTimerScan = false;
    EXPECT_FALSE(sc.isTimerScan()) << "type " << int(type);
  }
}

TEST_F(ScanControllerLife, PaperCountsAddTheActiveControllersBatch) {
  KRScanController sc(&hub);
  kr::test::KRDevCtlScriptedModel active;
  active.m_ulSheetCount.store(4);
  sc.m_ulScannedPaperCount.store(10);

  sc.flushScanPapeNumber();  // no active controller
  EXPECT_EQ(sc.m_ulScannedPaperCount.load(), 10);
  // From here the batch's 4 sheets are added to the 10 already counted, giving 14.
  g_pobjActiveDeviceCtl = &active;
  sc.flushScanPapeNumber();
  EXPECT_EQ(sc.m_ulScannedPaperCount.load(), 14);
  // With this error set, the flush leaves the total at 14, so the batch is not counted there a
  // second time.
  sc.m_bCombineDFCKFileErr = true;
  sc.flushScanPapeNumber();
  EXPECT_EQ(sc.m_ulScannedPaperCount.load(), 14);
  EXPECT_FALSE(sc.m_bScanCanceled.load());
  // Adds the batch even though the error flag is still set, giving 14 + 4 = 18, and also marks the
  // scan as cancelled.
  sc.occourDFCKErr();  // counts whatever the combining did
  EXPECT_EQ(sc.m_ulScannedPaperCount.load(), 18);
  EXPECT_TRUE(sc.m_bScanCanceled.load());
  // The global points to a local that is destroyed before the scan controller, whose destructor
  // would otherwise find a dangling pointer.
  g_pobjActiveDeviceCtl = nullptr;
}

TEST_F(ScanControllerLife, SlotTransportsConnectionAndTheDeviceDictionary) {
  KRScanController sc(&hub);
  // Separate from the controller's own two transports, so the answer is shown to come from the
  // device controller in the slot.
  KRUSBDriver usb1;
  KRUSBDriver usb2;
  kr::test::KRDevCtlScriptedModel slot1;
  kr::test::KRDevCtlScriptedModel slot2(kKRHardwareTypeOverhead);
  slot1.m_pobjKRUSBDriver = &usb1;
  slot2.m_pobjKRUSBDriver = &usb2;

  // An empty slot gives null and not one of the scan controller's own transports.
  EXPECT_EQ(sc.slotControllerTransport(1), nullptr);
  sc.m_DeviceCtl = &slot1;
  sc.m_DeviceCtl2 = &slot2;
  EXPECT_EQ(sc.slotControllerTransport(1), &usb1);
  EXPECT_EQ(sc.slotControllerTransport(2), &usb2);
  // Both slots are filled at this point, so a null answer for 0 and 3 comes from the slot number
  // alone.
  EXPECT_EQ(sc.slotControllerTransport(0), nullptr);
  EXPECT_EQ(sc.slotControllerTransport(3), nullptr);

  // Connected: slot 1 opened and not held by another user, or slot 2 opened.
  struct ConnectRow {
    bool open1, occupied1, open2, expected;
  };
  // The third row has slot 1 open but occupied, which does not count as connected. In the fourth
  // row the open slot 2 makes up for it.
  for (const ConnectRow& r : {ConnectRow{false, false, false, false}, ConnectRow{true, false, false, true},
                              ConnectRow{true, true, false, false}, ConnectRow{true, true, true, true},
                              ConnectRow{false, false, true, true}}) {
    slot1.m_bDeviceOpened.store(r.open1);
    slot1.m_bOccupied.store(r.occupied1);
    slot2.m_bDeviceOpened.store(r.open2);
    sc.recomputeDeviceConnected();
    EXPECT_EQ(sc.m_IsDeviceConnected.load(), r.expected)
        << "slot 1 open " << r.open1 << " occupied " << r.occupied1 << ", slot 2 open " << r.open2;
  }
  // Both controllers are locals that go away before the scan controller, so the slots are emptied
  // first.
  sc.m_DeviceCtl = nullptr;
  sc.m_DeviceCtl2 = nullptr;

  EXPECT_FALSE(KRScanController::isWifiController(nullptr));
  EXPECT_FALSE(KRScanController::isWifiController(&slot1));
  // The same object changes its answer, so the connection status decides and not the class.
  slot1.SetDevCtlConnectStatus(kDevConnectedStatusWIFI);
  EXPECT_TRUE(KRScanController::isWifiController(&slot1));

  // A static call that needs no controller. The connected flag is stored as the integer 1 or 0,
  // while the type and the occupy status are passed on unchanged.
  const KRDevValueMap attached = KRScanController::usbDeviceInfo(16, true, 1);
  EXPECT_EQ(attached.size(), 3u);
  EXPECT_EQ(attached.getInt(kKRUSBDeviceInfoHardwareType, -1), 16);
  EXPECT_EQ(attached.getInt(kKRUSBDeviceInfoDeviceConnect, -1), 1);
  EXPECT_EQ(attached.getInt(kKRUSBDeviceInfoOccupyStatus, -1), 1);
  const KRDevValueMap released = KRScanController::usbDeviceInfo(40, false, 0);
  EXPECT_EQ(released.getInt(kKRUSBDeviceInfoHardwareType, -1), 40);
  EXPECT_EQ(released.getInt(kKRUSBDeviceInfoDeviceConnect, -1), 0);
  EXPECT_EQ(released.getInt(kKRUSBDeviceInfoOccupyStatus, -1), 0);
}

TEST_F(ScanControllerLife, SeamsAnswerNotAvailable) {
  KRScanController sc(&hub);
  // Starts away from zero to show that both outputs are set to 0 even though the call returns an
  // error.
  double w = 1, h = 1;
  EXPECT_EQ(static_cast<uint32_t>(sc.paperSizeWidth(&w, &h, 0, 16)), kKRScanErrUnknownValue);  // no such code
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  int fileType = 0;
  sc.getSaveFileType(&fileType, nullptr);
  // With a null second argument the answer is 2, replacing the 0 put there before.
  EXPECT_EQ(fileType, 2);
  KRDevValueMap props;
  // An entry left from earlier use must be gone afterwards, so the map is emptied and not merely
  // added to.
  props.setInt("stale", 1);
  sc.getScanProperty(&props, nullptr);
  EXPECT_TRUE(props.empty());

  // These removals run without construct, which is what makes the locks, so they must work when no
  // lock exists.
  sc.m_arrSheetImage.append(new KR_SHEET_IMG());
  sc.m_arrSheetImage.append(new KR_SHEET_IMG());
  // Remembered before the removal to show that the surviving record is the same object, moved from
  // index 1 to 0.
  KR_SHEET_IMG* second = sc.m_arrSheetImage.at(1);
  sc.removeSheetImageWithIndex(0);
  ASSERT_EQ(sc.m_arrSheetImage.count(), 1u);
  EXPECT_EQ(sc.m_arrSheetImage.at(0), second);
  sc.removeSheetImageWithIndex(5);  // no such record
  EXPECT_EQ(sc.m_arrSheetImage.count(), 1u);

  // The test makes neither file, so the release has to accept a missing file and still clear both
  // paths.
  sc.m_urlThumbNail = QUrl::fromLocalFile("/a.jpg");
  sc.m_urlThumbNailForErrWnd = QUrl::fromLocalFile("/b.jpg");
  sc.releaseThumbNailImg();
  EXPECT_TRUE(sc.getThumbNailImg().isEmpty());
  EXPECT_TRUE(sc.getThumbNailImgForErrWnd().isEmpty());
}

}  // namespace
