// The scan controller's device checks: whether a scanner may be added or the
// application may quit for each monitor status and window type, who holds the
// scanner in slot 1, the firmware-version comparison against an updater
// bundle of the test's own and the updater's launch, the consumable counters
// and the power value through a scripted controller in slot 1, the window
// hooks (sheets, quitting) and the business-card conversion.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "KRDevCtlScriptedModel.h"
#include "KRDevCtlTestSeam.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRUSBDriver.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrRecordingUIController.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KRDevCtlScriptedModel;

// Drives the scan controller's device checks against test doubles: a recording hub as its window
// side and a scripted device model that slot1() places in slot 1. A test sets the hub's status and
// window or the model's flags and replies, calls the controller and compares the answer, along
// with the recorded calls where these matter. The firmware tests also build a manager bundle on
// disk and make it the main one. The controller points into the fixture, so the hub, the model and
// the transport have to outlive it. The wait limit and the main bundle path are process-wide, and
// TearDown sets both again after each test.
constexpr int kFail = static_cast<int>(0xD0020004u);

// The recording hub, also counting the power-off error window.
class Hub : public kr::test::KrRecordingUIController {
 public:
  // Counts the call instead of opening a window, so a test can tell that the controller reached
  // the hub exactly once.
  void openErrorWindowWhenSleepOrPowerOff() override { ++powerOffWindows; }
  int powerOffWindows = 0;
};

class ScanControllerChecks : public ::testing::Test {
 protected:
  void SetUp() override {
    sc_.m_pUIController = &hub_;
    model_.m_pobjKRUSBDriver = &usb_;  // bound without a scanner: the device lock is enough
    KRDevCtlSetWaitLimitMsForTest(300);
  }
  void TearDown() override {
    // Both settings outlive the fixture. Left alone, the next test would inherit the 300 ms limit
    // or a main bundle in this test's own folder.
    KRDevCtlSetWaitLimitMsForTest(0);
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // Slot 1 holds the scripted controller: hardware type, opened, connection.
  KRDevCtlScriptedModel& slot1(uint8_t type = kKRHardwareTypeEdition, bool opened = true,
                               int32_t connect = kDevConnectedStatusUSB) {
    // Every call hands out the same model and sets just these three values and the slot.
    // Occupancy, revision, counters and scripted results stay as the previous case left them, so a
    // loop has to set the ones it depends on itself.
    model_.SetDeviceType(type);
    model_.m_bDeviceOpened.store(opened);
    model_.SetDevCtlConnectStatus(connect);
    sc_.m_DeviceCtl = &model_;
    return model_;
  }
  void setRevision(const std::string& bytes) {
    char* field = model_.GetScanSettings().FIRMWARE_REVISION;
    // Clearing the whole field first keeps the tail of a longer, earlier revision from showing
    // behind a shorter one. The copy is cut at the field's size and adds no terminator of its own.
    std::memset(field, 0, sizeof model_.GetScanSettings().FIRMWARE_REVISION);
    std::memcpy(field, bytes.data(), std::min(bytes.size(), sizeof model_.GetScanSettings().FIRMWARE_REVISION));
  }

  // The scan controller goes first; the controller it points to and its
  // transport belong to the fixture (no model slot owns them).
  KRUSBDriver usb_;
  KRDevCtlScriptedModel model_;
  Hub hub_;
  // Declared last because members are destroyed in reverse order, which ends the controller while
  // the hub and the model still exist.
  KRScanController sc_;
};

// ----- may a scanner be added, may the application quit ------------------------------------

TEST_F(ScanControllerChecks, DeviceAddFollowsTheMonitorStatusTheWindowAndSleep) {
  // A status outside this set refuses a scanner, except the error status while one of the three
  // windows below is showing. The loop runs to 11, so the gap from 6 to 9 and the value after 10
  // are covered too.
  const std::set<uint32_t> addable = {0, 1, 2, 3, 4, 5, 10};
  const std::set<int32_t> addableWindowsInError = {kKRWindowTypeErrorWindow, kKRWindowTypeCautionWindow,
                                                   kKRWindowTypeScanWindow};
  for (bool asleep : {false, true}) {
    for (uint32_t status = 0; status <= 11; ++status) {
      for (int32_t window : {1, 2, 3, 14, 17}) {
        SCOPED_TRACE(testing::Message() << "status " << status << " window " << window << " asleep " << asleep);
        hub_.setMonitorStatus(status);
        hub_.setWindowType(window);
        sc_.m_bDeviceNotConnectBySleep.store(asleep);
        // Sleep overrides everything else: status 0 allows a scanner when awake, whatever the
        // window, and refuses it when asleep.
        const bool expected = !asleep && (addable.count(status) != 0 ||
                                          (status == kKRMonitorStatusError && addableWindowsInError.count(window)));
        EXPECT_EQ(sc_.checkCanDeviceAdd(), expected);
      }
    }
  }
}

TEST_F(ScanControllerChecks, DeviceAddAndQuitRefreshTheMonitorStatusFirst) {
  // A stale idle status: the hub's own computation sees the common alert (7).
  hub_.computeMonitorStatus(true);
  // Idle on its own would allow both actions, so a refusal proves that the status was refreshed
  // before the decision was taken.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  hub_.setWindowType(kKRWindowTypeCommonAlert);
  EXPECT_FALSE(sc_.checkCanDeviceAdd());
  // The first check has replaced the stored status, so the stale value has to be set again for the
  // second. Each check refreshes once, which makes two recorded calls.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  EXPECT_FALSE(sc_.checkCanTerminateApp());
  EXPECT_EQ(hub_.countOf("updateMonitorStatus"), 2u);

  hub_.setWindowType(kKRWindowTypePCWifi);  // 5: both allowed
  EXPECT_TRUE(sc_.checkCanDeviceAdd());
  EXPECT_TRUE(sc_.checkCanTerminateApp());
}

TEST_F(ScanControllerChecks, WithoutAHubTheMonitorCountsAsIdle) {
  sc_.m_pUIController = nullptr;
  EXPECT_TRUE(sc_.checkCanDeviceAdd());
  EXPECT_TRUE(sc_.checkCanTerminateApp());
  // With no hub there is no error window to continue from, so the answer is no. The next call
  // passes simply by returning without a hub to show its window.
  EXPECT_FALSE(sc_.checkErrWindowCanContinueScan());
  sc_.showPowerOffAndSleepErrorWindow();
  // The sleep flag lives in the controller, not in the hub, so it still refuses a scanner here.
  sc_.m_bDeviceNotConnectBySleep.store(true);
  EXPECT_FALSE(sc_.checkCanDeviceAdd());
}

// Quitting is stricter than adding a scanner: status 10 allows a scanner but not quitting.
TEST_F(ScanControllerChecks, QuitIsAllowedForStatusesUpToFive) {
  for (uint32_t status = 0; status <= 11; ++status) {
    SCOPED_TRACE(status);
    hub_.setMonitorStatus(status);
    EXPECT_EQ(sc_.checkCanTerminateApp(), status <= 5);
  }
}

TEST_F(ScanControllerChecks, ContinueNeedsTheErrorWindowOpenAndAbleToContinue) {
  struct Case {
    bool open, canContinue, expected;
  };
  // All four combinations are tried. The second one, closed but able to continue, shows that the
  // ability alone is not enough.
  for (const Case& c : {Case{false, false, false}, Case{false, true, false}, Case{true, false, false},
                        Case{true, true, true}}) {
    SCOPED_TRACE(testing::Message() << c.open << c.canContinue);
    hub_.setErrorWindowOpen(c.open, c.canContinue);
    EXPECT_EQ(sc_.checkErrWindowCanContinueScan(), c.expected);
  }
  sc_.showPowerOffAndSleepErrorWindow();
  EXPECT_EQ(hub_.powerOffWindows, 1);
}

// ----- who holds slot 1 ---------------------------------------------------------------------

TEST_F(ScanControllerChecks, OccupancyAndConnectionOfSlot1) {
  constexpr int32_t usb = kDevConnectedStatusUSB, net = kDevConnectedStatusWIFI;
  // The model's own bits answer only for an opened edition scanner on USB: mobile equals occupied,
  // and wifi needs occupied and byPC together, so a computer's hold sets both. An empty slot, an
  // unopened device or a network connection takes mobile from the controller's flag and gives no
  // wifi. The status is 0 for an empty or unopened slot, 1 for USB and 2 for the network.
  struct Case {
    const char* what;
    bool present;
    uint8_t type;
    bool opened;
    int32_t connect;
    bool occupied, byPC, wifiFlag;
    bool mobile, wifi;
    int32_t status;
  };
  const Case cases[] = {
      {"empty slot, flag clear", false, 16, false, usb, false, false, false, false, false, 0},
      {"empty slot, flag set", false, 16, false, usb, false, false, true, true, false, 0},
      {"unopened, occupied: the flag answers", true, 16, false, usb, true, true, false, false, false, 0},
      {"unopened, flag set", true, 16, false, usb, false, false, true, true, false, 0},
      {"USB, held by a user", true, 16, true, usb, true, false, false, true, false, 1},
      {"USB, held by a computer", true, 16, true, usb, true, true, false, true, true, 1},
      {"USB, by-computer bit alone", true, 16, true, usb, false, true, false, false, false, 1},
      {"USB, free: the controller answers, not the flag", true, 16, true, usb, false, false, true, false, false, 1},
      {"USB, another model", true, 14, true, usb, true, true, false, false, false, 1},
      {"network, occupied: the flag answers", true, 16, true, net, true, true, false, false, false, 2},
      {"network, flag set", true, 16, true, net, false, false, true, true, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptied first so that a case without a controller does not see the previous case's model.
    sc_.m_DeviceCtl = nullptr;
    if (c.present) slot1(c.type, c.opened, c.connect);
    model_.m_bOccupied.store(c.occupied);
    model_.m_bOccupiedByPC.store(c.byPC);
    sc_.m_bIsMobileOccupyOfWifi.store(c.wifiFlag);
    EXPECT_EQ(sc_.isMobileOccupy(), c.mobile);
    EXPECT_EQ(sc_.isWIFIOccupy(), c.wifi);
    EXPECT_EQ(sc_.getScannnerConnectStatusUSBorWIFI(), c.status);
  }
}

// ----- firmware version -----------------------------------------------------------------------

class ScanControllerFirmware : public ScanControllerChecks {
 protected:
  // A manager bundle of the test's own; its updater's Info.plist holds `info`
  // (none: no Info.plist; `withUpdater` false: no updater bundle).
  fs::path makeBundle(const std::optional<QVariantMap>& info, bool withUpdater = true) {
    const fs::path app = kr::test::makeOwnBundle("firmware");
    if (withUpdater) {
      // The folder is made even when there is no Info.plist, which keeps "no Info.plist" and "no
      // updater bundle" two separate cases.
      fs::create_directories(updater(app) / "Contents");
      if (info) {
        const QString plist = QString::fromStdString((updater(app) / "Contents" / "Info.plist").string());
        EXPECT_EQ(kr::plist::writePlistFile(plist, *info, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
      }
    }
    // Building a bundle also makes it the main one, so this call is all a test needs before it
    // asks the controller.
    kr::bundle::setMainBundlePath(app.string());
    return app;
  }
  static fs::path updater(const fs::path& app) { return app / "Contents" / "Resources" / "QorKrFirmwareUpdate.app"; }
  // An Info.plist carrying updater version `version` (4 characters at index 6
  // of a 14-character text) and, when given, a target range.
  static QVariantMap info(const QString& version, std::optional<QVariantMap> target = std::nullopt) {
    // With "0B20" the text is YumboM0B20abcd: 6 + 4 + 4 = 14 characters. A version of another
    // length would change that total, and the tests below expect totals of 13 and 15 to be
    // refused.
    QVariantMap m{{"DeviceType17", QStringLiteral("YumboM%1abcd").arg(version)}};
    // An absent target and an empty one give different property lists, and the table tries both.
    if (target) m.insert("Target_DeviceType17", *target);
    return m;
  }
  static QVariantMap range(std::optional<QString> maxVer, std::optional<QString> minVer) {
    // A bound without a value leaves its key out altogether, which is not the same input as a
    // bound holding an empty text.
    QVariantMap r;
    if (maxVer) r.insert("MaxVer", *maxVer);
    if (minVer) r.insert("MinVer", *minVer);
    return r;
  }
};

TEST_F(ScanControllerFirmware, ComparesTheRevisionWithTheUpdatersVersionAndRange) {
  using R = std::optional<QString>;
  // The answer is yes when the revision is below the updater's version and inside a range that
  // includes MinVer and excludes MaxVer, letter case ignored. For revision 0A10 and updater 0B20,
  // the range 0A10 to 0B00 says yes because the revision sits on MinVer, while 0A00 to 0A10 says
  // no because it has reached MaxVer.
  struct Case {
    const char* what;
    const char* revision;
    QString updaterVersion;
    // A bound that is not four characters long is dropped by itself and the other one still
    // counts: MaxVer 0A00 with MinVer 0A200 refuses 0A10 through MaxVer.
    std::optional<QVariantMap> target;
    bool expected;
  };
  // A MaxVer that is not above MinVer makes no range at all. With 0A05 for both, or 0A00 and 0A05,
  // revision 0A10 is above the two bounds and still gets a yes.
  const Case cases[] = {
      {"lower, no range", "0A10", "0B20", std::nullopt, true},
      {"equal, no range", "0B20", "0B20", std::nullopt, false},
      {"higher, no range", "0C00", "0B20", std::nullopt, false},
      {"lower ignoring case", "0a10", "0B20", std::nullopt, true},
      {"equal ignoring case", "0b20", "0B20", std::nullopt, false},
      {"an empty range", "0A10", "0B20", QVariantMap{}, true},
      {"MaxVer equal to the revision, MinVer lower", "0A10", "0B20", range(R("0A10"), R("0A00")), false},
      {"MaxVer equal ignoring case", "0A50", "0B20", range(R("0a50"), R("0A00")), false},
      {"MaxVer lower than MinVer", "0A10", "0B20", range(R("0A00"), R("0A05")), true},
      {"MaxVer equal to MinVer", "0A10", "0B20", range(R("0A05"), R("0A05")), true},
      {"inside the range", "0A10", "0B20", range(R("0B00"), R("0A00")), true},
      {"on MinVer", "0A10", "0B20", range(R("0B00"), R("0A10")), true},
      {"below MinVer", "0A10", "0B20", range(R("0B00"), R("0A20")), false},
      {"above MaxVer", "0B10", "0B20", range(R("0B00"), R("0A00")), false},
      {"MinVer alone, below it", "0A10", "0B20", range(std::nullopt, R("0A20")), false},
      {"MinVer alone, above it", "0A10", "0B20", range(std::nullopt, R("0A00")), true},
      {"MaxVer alone, reached", "0A10", "0B20", range(R("0A10"), std::nullopt), false},
      {"MaxVer alone, below it", "0A10", "0B20", range(R("0A20"), std::nullopt), true},
      {"a MaxVer of 3 characters is no bound", "0A10", "0B20", range(R("0A0"), R("0A00")), true},
      {"a MinVer of 5 characters is no bound", "0A10", "0B20", range(R("0A00"), R("0A200")), false},
      {"an empty MinVer is no bound", "0A10", "0B20", range(R("0B00"), R("")), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeBundle(info(c.updaterVersion, c.target));
    slot1();
    setRevision(c.revision);
    EXPECT_EQ(sc_.isUpdateFirmVersion(), c.expected);
  }
}

TEST_F(ScanControllerFirmware, AnyMissingPieceAnswersFalse) {
  const QVariantMap good = info("0B20");
  // The defaults describe a setup that gets a yes, and each row spoils one piece of it, so a
  // refusal can be traced to that piece.
  struct Case {
    const char* what;
    std::optional<QVariantMap> info;
    bool withUpdater = true;
    std::string revision = "0A10";
    uint8_t type = kKRHardwareTypeEdition;
    bool opened = true;
    bool mobileOccupied = false;
    bool present = true;
  };
  const Case cases[] = {
      {"a 13-character DeviceType17", QVariantMap{{"DeviceType17", "YumboM0B20abc"}}},
      {"a 15-character DeviceType17", QVariantMap{{"DeviceType17", "YumboM0B20abcde"}}},
      {"no DeviceType17", QVariantMap{{"Other", "YumboM0B20abcd"}}},
      {"DeviceType17 not a text", QVariantMap{{"DeviceType17", 12345678901234LL}}},
      {"no updater bundle", good, false},
      {"no Info.plist", std::nullopt},
      {"not the edition's model", good, true, "0A10", 14},
      {"device not opened", good, true, "0A10", kKRHardwareTypeEdition, false},
      {"held by another user", good, true, "0A10", kKRHardwareTypeEdition, true, true},
      {"no controller", good, true, "0A10", kKRHardwareTypeEdition, true, false, false},
      {"a revision that is not UTF-8", good, true, "0A\x80" "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    makeBundle(c.info, c.withUpdater);
    sc_.m_DeviceCtl = nullptr;
    if (c.present) slot1(c.type, c.opened);
    // On an opened USB edition scanner this bit alone makes the slot count as held. It is written
    // for every case because slot1() does not reset it.
    model_.m_bOccupied.store(c.mobileOccupied);
    // The revision goes in as raw bytes, so the lone 0x80 of the last row arrives unconverted.
    // That literal is written in two parts because a hex escape would otherwise take in the digit
    // 1 after it.
    setRevision(c.revision);
    EXPECT_FALSE(sc_.isUpdateFirmVersion());
  }

  // The same slot with the good updater says yes; without a main bundle, no.
  makeBundle(good);
  slot1();
  model_.m_bOccupied.store(false);
  setRevision("0A10");
  // The control for the table above: without one yes from the same setup, a check that refused
  // everything would pass each row.
  EXPECT_TRUE(sc_.isUpdateFirmVersion());
  kr::bundle::setMainBundlePath("");
  EXPECT_FALSE(sc_.isUpdateFirmVersion());
  // A damaged Info.plist.
  const fs::path app = makeBundle(std::nullopt);
  // The text breaks off inside a key, so the file exists but is not well-formed XML.
  kr::test::writeFile(updater(app) / "Contents" / "Info.plist", "<plist><dict><key>DeviceType17");
  EXPECT_FALSE(sc_.isUpdateFirmVersion());
  // The wizard property list's path is not known to this manager.
  makeBundle(good);
  EXPECT_FALSE(sc_.isLaunchFirmupdateTool());
}

TEST_F(ScanControllerFirmware, LaunchStartsTheUpdaterWithItsOneArgument) {
  // A bundle whose updater writes its argument count and arguments, one per
  // line, to `out` (complete once the file exists).
  auto bundleWithUpdater = [&](const fs::path& out) {
    const fs::path exe = updater(makeBundle(info("0B20"))) / "Contents" / "MacOS" / "QorKrFirmwareUpdate";
    // The script writes to a .part file and renames it at the end, so a reader that sees the final
    // name also sees the whole content. The first line is the argument count, which would expose
    // an extra or a split argument.
    kr::test::writeFile(exe, "#!/bin/sh\n{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; } > '" +
                                 out.string() + ".part'\nmv '" + out.string() + ".part' '" + out.string() + "'\n");
    // writeFile only supplies the text; without the execute permission the script could not be
    // started as a program.
    fs::permissions(exe, fs::perms::owner_all);
  };
  const fs::path runs = kr::test::freshDir("updater-runs");

  // Each launch gets a bundle with an output file of its own, so the name of the file tells which
  // launch ran. The two that must be refused come before the one that is allowed.
  bundleWithUpdater(runs / "no-controller");
  sc_.m_DeviceCtl = nullptr;
  sc_.launchFirmupdateTool();
  bundleWithUpdater(runs / "other-model");
  slot1(14);
  sc_.launchFirmupdateTool();
  bundleWithUpdater(runs / "edition");
  slot1(kKRHardwareTypeEdition, false);  // opened or not
  sc_.launchFirmupdateTool();

  const fs::path out = runs / "edition";
  // The updater runs as a separate process, so its file appears some time after the call has
  // returned and has to be waited for.
  ASSERT_TRUE(kr::test::waitUntil([&] { return fs::exists(out); }, std::chrono::seconds(30)));
  EXPECT_EQ(kr::test::readFile(out), "1\nDeviceType17\n");
  // Launches that were refused would have been started before it.
  EXPECT_FALSE(fs::exists(runs / "no-controller"));
  EXPECT_FALSE(fs::exists(runs / "other-model"));
}

// ----- power and consumable counters -------------------------------------------------------------

TEST_F(ScanControllerChecks, CountersReadTheirOwnPropertyAndPassTheResultOn) {
  // Starting from 123 shows that the value is written as 0 even when there is no controller to
  // ask.
  uint32_t value = 123;
  EXPECT_EQ(sc_.getManipulateCount1(&value), kKRScanErrMissing);  // empty slot
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(sc_.getManipulateCount2(nullptr), kKRScanErrMissing);

  // Three different values reveal a counter read from the wrong property, and the four different
  // bytes of 0x01020304 reveal a cut or swapped value.
  slot1().setCounters(0x01020304u, 77, 88);
  EXPECT_EQ(sc_.getManipulateCount1(&value), 0u);
  EXPECT_EQ(value, 0x01020304u);
  EXPECT_EQ(sc_.getManipulateCount2(&value), 0u);
  EXPECT_EQ(value, 77u);
  EXPECT_EQ(sc_.getManipulateCount3(&value), 0u);
  EXPECT_EQ(value, 88u);

  model_.setResult("DoGetCount", kFail);
  value = 123;
  // kFail is negative as an int. The getter returns the same 32 bits unsigned, hence the cast, and
  // the caller's 123 becomes 0 rather than staying as a believable count.
  EXPECT_EQ(sc_.getManipulateCount3(&value), static_cast<uint32_t>(kFail));
  EXPECT_EQ(value, 0u);
}

TEST_F(ScanControllerChecks, ResetsClearTheirCounterUnlessTheDeviceIsSwitchedOff) {
  EXPECT_EQ(static_cast<uint32_t>(sc_.resetManipulateCount2()), kKRScanErrMissing);  // empty slot
  slot1();
  EXPECT_EQ(sc_.resetManipulateCount2(), 0);
  EXPECT_EQ(sc_.resetManipulateCount3(), 0);
  std::vector<long> cleared;
  for (const auto& call : model_.callsOf("DoClearCount")) cleared.push_back(call.args.at(0));
  EXPECT_EQ(cleared, (std::vector<long>{1, 2}));  // counter 2, then counter 3

  // The two clears above are forgotten here, so the empty list below speaks for the switched-off
  // calls alone: they answer 25 without reaching the device.
  model_.clearCalls();
  sc_.setIsManipulateWndDeviceTurnOff(true);
  EXPECT_EQ(sc_.resetManipulateCount2(), 25);
  EXPECT_EQ(sc_.resetManipulateCount3(), 25);
  EXPECT_TRUE(model_.callNames().empty());

  // The flag has to be lowered again, or the reset would stop at 25 and the scripted failure would
  // never be passed on.
  sc_.setIsManipulateWndDeviceTurnOff(false);
  model_.setResult("DoClearCount", kFail);
  EXPECT_EQ(sc_.resetManipulateCount3(), kFail);
}

TEST_F(ScanControllerChecks, PowerTakesTheFirstByteOfItsProperty) {
  sc_.m_ucPowerVal = 7;
  sc_.getDevicePower();  // empty slot: unchanged
  EXPECT_EQ(sc_.m_ucPowerVal, 7);
  // 0xA5 is above 127, so a value taken through a signed byte would come out different.
  slot1().GetScanSettings().USBPower = 0xA5;
  sc_.getDevicePower();
  EXPECT_EQ(sc_.m_ucPowerVal, 0xA5);
}

// ----- windows --------------------------------------------------------------------------------

TEST_F(ScanControllerChecks, EveryAttachedSheetIsEndedAndNothingElse) {
  QWidget first, second;
  first.show();
  second.show();
  // Window-modal dialogs on both windows; ending the first deletes the second.
  auto* sheet1 = new QDialog(&first);
  auto* sheet2 = new QDialog(&second);
  QPointer<QDialog> sheet2Alive(sheet2);
  // Ending the first sheet destroys the second while the controller is still going through them,
  // so it must not touch a sheet it found earlier without checking that it still exists. The
  // QPointer turns null with the deletion.
  QObject::connect(sheet1, &QDialog::rejected, [&] { delete sheet2Alive.data(); });
  sheet1->open();
  sheet2->open();
  // A dialog that is no sheet, and a sheet that is not shown.
  QDialog modeless(&first);
  modeless.show();
  QDialog hidden(&second);
  hidden.setWindowModality(Qt::WindowModal);
  // This dialog is never visible, so its visibility could not show whether it was ended. The
  // finished signal can.
  int hiddenEnded = 0;
  QObject::connect(&hidden, &QDialog::finished, [&] { ++hiddenEnded; });
  // -1 is neither Rejected nor Accepted, so the check below fails if the sheet never finished.
  int sheet1Result = -1;
  QObject::connect(sheet1, &QDialog::finished, [&](int r) { sheet1Result = r; });
  ASSERT_TRUE(sheet1->isVisible() && sheet2->isVisible());

  sc_.closeAllSheetWindow();
  EXPECT_EQ(sheet1Result, QDialog::Rejected);
  EXPECT_FALSE(sheet1->isVisible());
  EXPECT_TRUE(sheet2Alive.isNull());
  EXPECT_TRUE(modeless.isVisible());
  EXPECT_EQ(hiddenEnded, 0);
  EXPECT_TRUE(first.isVisible() && second.isVisible());
}

TEST_F(ScanControllerChecks, TerminateEndsTheSheetsAndQuitsTheLoop) {
  QWidget window;
  window.show();
  auto* sheet = new QDialog(&window);
  // Exactly one rejection is expected: the sheet is ended by the call and not a second time while
  // the loop winds down.
  int ended = 0;
  QObject::connect(sheet, &QDialog::rejected, [&] { ++ended; });
  sheet->open();
  // A loop the call failed to quit ends with another code.
  EXPECT_EQ(kr::test::execWithGuard([&] { sc_.terminateApp(); }), 0);
  EXPECT_EQ(ended, 1);
}

// ----- business cards -----------------------------------------------------------------------------

TEST_F(ScanControllerChecks, BusinessCardTextIsCopiedOut) {
  std::string text = "stale";
  // A missing card gives -50 in the low 16 bits, the part compared here, and the caller's text
  // keeps its old content.
  EXPECT_EQ(KRScanController::doBizConvertProcess(nullptr, nullptr, &text) & 0xFFFF, static_cast<uint16_t>(-50));
  EXPECT_EQ(text, "stale");

  // A grey card at 300 dpi with one printed word.
  QImage picture(1050, 600, QImage::Format_Grayscale8);
  picture.fill(255);
  {
    QPainter p(&picture);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(90);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(picture.rect(), Qt::AlignCenter, QStringLiteral("SCANNER"));
  }
  std::vector<uint8_t> pixels(static_cast<size_t>(picture.width()) * picture.height());
  // Copied row by row because QImage pads each scan line to a multiple of 4 bytes: a row of 1050
  // pixels takes 1052 bytes there, while the card is described with rows of 1050.
  for (int y = 0; y < picture.height(); ++y)
    std::memcpy(pixels.data() + static_cast<size_t>(y) * picture.width(), picture.constScanLine(y),
                static_cast<size_t>(picture.width()));
  KRIMG card{};
  // The card only points at the vector's memory, so the vector has to stay alive and unchanged in
  // size until the last conversion.
  card.pucData = pixels.data();
  card.ulWidth = static_cast<uint32_t>(picture.width());
  card.ulHeight = static_cast<uint32_t>(picture.height());
  card.ulRowBytes = card.ulWidth;
  card.ulDataSize = card.ulRowBytes * card.ulHeight;
  card.usDepth = 8;
  card.ulXRes = card.ulYRes = 300;

  EXPECT_EQ(KRScanController::doBizConvertProcess(&card, nullptr, nullptr) & 0xFFFF, static_cast<uint16_t>(-50));
  const uint32_t rc = KRScanController::doBizConvertProcess(&card, nullptr, &text);
  // Missing language data depends on the machine and not on the controller, so the test is
  // skipped. The cast turns -8971 into 56565, the unsigned form in which the code comes back.
  if (rc == static_cast<uint16_t>(-8971)) GTEST_SKIP() << "no English OCR data installed";
  ASSERT_EQ(rc, 0u);
  // Searched for rather than compared whole, since recognised text may carry line ends or other
  // characters around the word.
  EXPECT_NE(text.find("SCANNER"), std::string::npos) << text;
}

}  // namespace
