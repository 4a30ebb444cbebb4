// The hub's scan click, monitor status, scan error path, device-code
// conversion, error router, sleep and occupied-scanner errors, the message
// alert of scan errors 144 and 145 and the multi-feed window's end, offscreen,
// over the recording scan controller and recording dialogs.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAlertWindowController.h"
#include "KRContinueScanWndControllerForMavlorin.h"
#include "KRCropMessageWndController.h"
#include "KRDevCtlScriptedModel.h"
#include "KRErrorMessageWndControllerForMavlorin.h"
#include "KRLocalizedString.h"
#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"
#include "KRUIController.h"
#include "KRWindowTestSupport.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrPlistQt.h"
#include "KrStringFormat.h"
#include "KrTestSandbox.h"
#include "KrTestScreenshot.h"
#include "NExtAppConfigMethods.h"

namespace {

using kr::test::KRAlertAnswerer;
using kr::test::KRDevCtlScriptedModel;
using kr::test::PostedNames;
using kr::test::pumpNotifications;
using Finish = std::tuple<bool, bool, bool>;  // delete, validate, launch

// Many hub methods return int32_t, where this value is negative. The tests cast the result to
// uint32_t before comparing, which avoids a comparison of signed with unsigned.
constexpr uint32_t kFailure = 0xf0000001u;

// The error dialog as the hub sees it: its open flag is set by the test; its
// continue and close are counted.
class RecordingErrorDialog : public KRErrorMessageWndControllerForMavlorin {
 public:
  explicit RecordingErrorDialog(KRUIController* hub) : KRErrorMessageWndControllerForMavlorin(hub) {}
  // Sets the flag without showing a window, so the hub takes its open-dialog path while nothing
  // appears on screen.
  void setOpen(bool open) { m_bIsWindowOpened = open; }
  void continueScan() override { ++continues; }
  // Clears the flag as a real close would. The occupied-scanner test relies on this: after the
  // first close the hub must see the error dialog as closed before it turns to the continue
  // dialog.
  int32_t closeWindow() override {
    ++closes;
    m_bIsWindowOpened = false;
    return 0;
  }
  int continues = 0;
  int closes = 0;
};

class RecordingContinueDialog : public KRContinueScanWndControllerForMavlorin {
 public:
  void setOpen(bool open) { m_bIsWindowOpened = open; }
  void continueScan() override {
    ++continues;
    // The active controller is sampled inside the call. Reading it after the click would not show
    // whether the hub switched devices before it continued the job.
    activeAtContinue = g_pobjActiveDeviceCtl;
  }
  int32_t closeWindow() override {
    ++closes;
    m_bIsWindowOpened = false;
    return 0;
  }
  int continues = 0;
  int closes = 0;
  KRDevCtl* activeAtContinue = nullptr;
};

class OpenableAlertWindow : public KRAlertWindowController {
 public:
  void setOpen(bool open) { m_bIsWindowOpened = open; }
};

class OpenableCropWindow : public KRCropMessageWndController {
 public:
  explicit OpenableCropWindow(KRUIController* hub) : KRCropMessageWndController(hub) {}
  void setOpen(bool open) { m_bIsWindowOpened = open; }
};

// The application delegate as far as the monitor status asks it.
class WizardDelegate : public KRMainControllerIface {
 public:
  void QueueNotification(const KRNotification&) override {}
  void handleErrorQueue(const KRNotification&) override {}
  bool isWizardTaskRunning() const override { return running; }
  bool running = false;
};

// One call of an error-dialog opener of the hub.
struct Opened {
  int number;
  uint32_t detail;
  bool caution;
  bool help;
  // Lets the tests compare whole vectors of openings, so a wrong order, an extra opening or a
  // missing one fails as well as a wrong field.
  bool operator==(const Opened&) const = default;
};

// gtest uses this operator to print a failed comparison. The stream is set back to decimal after
// the detail code, otherwise later numbers in the same message would come out in hexadecimal.
std::ostream& operator<<(std::ostream& os, const Opened& o) {
  return os << "{" << o.number << ", 0x" << std::hex << o.detail << std::dec << ", caution " << o.caution
            << ", help " << o.help << "}";
}

// A hub that records its error-dialog openers and the Dock refreshes, and
// whose dialogs and windows the test hands in.
class TestHub : public KRUIController {
 public:
  // Replaces the real opener: nothing is shown, the call is recorded and openResult is returned,
  // which lets a test play a failing open. The last recorded field tells this opener (true) from
  // the one without help (false).
  int32_t openErrorWindow(int32_t n, uint32_t d, bool caution) override {
    opened.push_back({n, d, caution, true});
    return openResult;
  }
  int32_t openErrorWindowWithoutHelp(int32_t n, uint32_t d, bool caution) override {
    opened.push_back({n, d, caution, false});
    return openResult;
  }
  int32_t openContinueScanWindow(int32_t, uint32_t) override {
    ++continueOpens;
    return 0;
  }
  // Counts the request and passes it on to the dialog, whose recording closeWindow clears its open
  // flag. Without that step the dialog would still look open to the next hub call.
  void closeContinueScanWindow() override {
    ++continueCloses;
    if (m_pContinueScanMsgWnd) m_pContinueScanMsgWnd->closeWindow();
  }
  void updateDockIcon() override { ++dockIcons; }
  void updateDockMenu() override { ++dockMenus; }

  // Hands the dialog to the hub and returns a plain pointer for the test to watch. The hub owns
  // it, so the pointer is valid until another dialog is put in its place or the hub is destroyed.
  RecordingErrorDialog* useErrorDialog(bool open) {
    auto d = std::make_unique<RecordingErrorDialog>(this);
    d->setOpen(open);
    RecordingErrorDialog* raw = d.get();
    m_pErrMsgWnd = std::move(d);
    return raw;
  }
  RecordingContinueDialog* useContinueDialog(bool open) {
    auto d = std::make_unique<RecordingContinueDialog>();
    d->setOpen(open);
    RecordingContinueDialog* raw = d.get();
    m_pContinueScanMsgWnd = std::move(d);
    return raw;
  }
  OpenableAlertWindow* useAlertWindow() {
    auto w = std::make_unique<OpenableAlertWindow>();
    OpenableAlertWindow* raw = w.get();
    m_pAlertWnd = std::move(w);
    return raw;
  }
  OpenableCropWindow* useCropWindow() {
    auto w = std::make_unique<OpenableCropWindow>(this);
    OpenableCropWindow* raw = w.get();
    m_pCropMsgWnd = std::move(w);
    return raw;
  }
  // Writes the type directly, with none of the work a real window does on opening, so a test can
  // combine a type with any dialog state.
  void setWindowType(int type) { m_iWindowType = type; }

  std::vector<Opened> opened;
  int32_t openResult = 0;
  int continueOpens = 0;
  int continueCloses = 0;
  int dockIcons = 0;
  int dockMenus = 0;
};

// The hub with the real message alert, which a test reaches through the router.
class KRUIControllerScan : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    scan.setHardwareType(16);
    scan.m_IsDeviceConnected = true;
    // Code that reaches the hub through the global rather than through a reference gets the same
    // recording hub as the test.
    g_pUIController = &hub;
  }
  // The globals and slots point into objects that die with the test, so they are cleared here. The
  // application type goes back to 0 because one test changes it and the code conversion depends on
  // it.
  void TearDown() override {
    g_pobjActiveDeviceCtl = nullptr;
    g_pMainController = nullptr;
    gIntApplicationType = 0;
    scan.m_DeviceCtl = nullptr;
    scan.m_DeviceCtl2 = nullptr;
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // Puts an opened (or not) controller of `type` in slot 1 or 2 and returns it.
  KRDevCtlScriptedModel* putSlot(int slot, int type, bool opened = true) {
    // Each slot has one model, reused on every call. A second putSlot for the same slot changes
    // the object that an earlier returned pointer also refers to, so no click address changes.
    KRDevCtlScriptedModel& model = models_[slot - 1];
    model.SetDeviceType(static_cast<uint8_t>(type));
    model.m_bDeviceOpened.store(opened);
    (slot == 1 ? scan.m_DeviceCtl : scan.m_DeviceCtl2) = &model;
    return &model;
  }
  // Builds the click's user info the way the hub reads it: the controller's address as an unsigned
  // 64-bit number under "Device Pointer". The parameter is a plain pointer, so a test can also
  // name a controller that sits in no slot.
  static QVariantMap clickOf(const void* controller) {
    const qulonglong address = reinterpret_cast<quintptr>(controller);
    return {{QStringLiteral("Device Pointer"), QVariant::fromValue(address)}};
  }
  // Reduces the recorded finishScan calls to their three switches in call order: delete, validate,
  // launch. {true, true, false} thus means that the files are deleted and no application is
  // launched.
  std::vector<Finish> finishes() const {
    std::vector<Finish> out;
    for (const auto& c : scan.callsOf("finishScan"))
      out.emplace_back(c.args[0].toBool(), c.args[1].toBool(), c.args[2].toBool());
    return out;
  }
  size_t doScans() const { return scan.callsOf("doScan").size(); }

  KRDevCtlScriptedModel models_[2];
  // Never placed in a slot; its address serves as a click from a controller that is no longer
  // attached.
  KRDevCtlScriptedModel unplugged_;
  kr::test::KrFakeScanController scan;
  // Members are destroyed in reverse order, so the hub, declared last, goes first while the fake
  // controller and the models still exist.
  TestHub hub;
};

QString text(const char* key) { return KRLocalizedString(QString::fromLatin1(key)); }

}  // namespace

// ----- device error code to scan error number ----------------------------------------------------

TEST_F(KRUIControllerScan, DeviceCodesBecomeScanErrorNumbers) {
  // 113 is the answer for codes without a rule, so the rows beside a range show where it ends:
  // 0x10004 gives 35 and 0x10005 gives 113. Ranges can have holes: 0xd0040014 and 0xd0040016 give
  // 35, but 0xd0040015 between them gives 113.
  const struct {
    uint32_t code;
    int number;
  } rows[] = {
      // The same number.
      {9, 9}, {36, 36}, {48, 48}, {81, 81}, {84, 84}, {98, 98}, {102, 102}, {128, 128}, {144, 144}, {145, 145},
      {152, 152}, {4161, 4161}, {4163, 4163}, {4165, 4165},
      // Connection lost, with the ends of each range and what lies next to them.
      {0x10001, 35}, {0x10004, 35}, {0x10005, 113}, {0x20002, 35}, {0x20003, 113}, {0x30003, 35},
      {0x30004, 113}, {0x30005, 35}, {0x30007, 35}, {0x30008, 113}, {0xd0040010, 35}, {0xd0040014, 35},
      {0xd0040015, 113}, {0xd0040016, 35},
      // General failures, disconnection and the single codes.
      {0xd0000001, 112}, {0xd0010005, 112}, {0xd0020005, 112}, {0xd0020008, 112}, {0xd0040008, 112},
      {0xd004000b, 112}, {0xd0040017, 112}, {0xd0040018, 112}, {0xd004001b, 112}, {0xd0010003, 54},
      {0xd0040041, 54}, {0xd0020001, 32}, {0xd0020004, 32}, {0xd0040004, 1}, {0xd0040005, 21},
      {0xd0040006, 2}, {0xd0040007, 4}, {0xd004000d, 7}, {0xd004000e, 7}, {0xd004000f, 16},
      {0xd0040019, 18}, {0xd0040040, 18}, {0xd004001a, 19}, {0xd0040026, 17}, {0xd0040027, 8},
      {0xd004002b, 41}, {0xd0040031, 49}, {0xd0040050, 42}, {0xd0040060, 5}, {0xd0040070, 50},
      {0xd0040080, 51}, {0xd00400a2, 57}, {0xd0040028, 22},
      // Everything else.
      {0, 113}, {151, 113}, {4162, 113}, {0xe0010001, 113}, {0xe002ffff, 113}, {0xf0000001, 113},
      {0x12345, 113}, {0xd0040009, 113},
  };
  for (const auto& r : rows) {
    // -1 is no expected result, so a code for which the hub wrote nothing would show up as a
    // failure rather than pass with the previous row's number.
    int number = -1;
    hub.convertErrcode(r.code, &number);
    EXPECT_EQ(number, r.number) << std::hex << r.code;
  }
}

TEST_F(KRUIControllerScan, CodesThatDependOnTheHardwareAndTheApplicationType) {
  int number = -1;
  hub.convertErrcode(97, &number);
  EXPECT_EQ(number, 97);
  // 39 and 40 lie on the two sides of the limit: up to 39 code 97 stays 97, and at 40 it becomes
  // 99.
  scan.setHardwareType(39);
  hub.convertErrcode(97, &number);
  EXPECT_EQ(number, 97);
  scan.setHardwareType(40);
  hub.convertErrcode(97, &number);
  EXPECT_EQ(number, 99);

  // The same device code reads as 88 for application type 1 and as 22 for type 0. Both are checked
  // in one test, which also shows that the type is read anew on each call.
  gIntApplicationType = 1;
  hub.convertErrcode(0xd0040028, &number);
  EXPECT_EQ(number, 88);
  gIntApplicationType = 0;
  hub.convertErrcode(0xd0040028, &number);
  EXPECT_EQ(number, 22);
  hub.convertErrcode(0xd0040028, nullptr);  // no out-parameter: nothing to write
}

// ----- monitor status ------------------------------------------------------------------------------

TEST_F(KRUIControllerScan, MonitorStatusTakesTheFirstRuleThatHolds) {
  // All conditions default to off, so a row names just the ones it needs. Most rows switch on two
  // neighbouring conditions and expect the status of the stronger one, which pins down the order;
  // for example scanning with window type 23 must give EStatusScanning.
  struct Setup {
    bool absolute = false, wizard = false, scanning = false;
    int window = 0;
    bool error = false, cont = false, alert = false, crop = false;
    int extApp = 0;
    bool processing = false, pickPane = false, quickMenu = false;
  };
  const struct {
    const char* what;
    Setup s;
    uint32_t status;
  } rows[] = {
      {"nothing", {}, EStatusIdle},
      {"absolute error before the setup tool", {.absolute = true, .wizard = true}, EStatusError},
      {"setup tool before scanning", {.wizard = true, .scanning = true}, EStatusMainWindow},
      {"scanning before the PC Wi-Fi window", {.scanning = true, .window = 23}, EStatusScanning},
      {"PC Wi-Fi window before the error dialog", {.window = 23, .error = true}, EStatusPCWifiWindow},
      {"error dialog before the crop message", {.error = true, .crop = true}, EStatusError},
      {"continue dialog", {.cont = true}, EStatusError},
      {"alert window", {.alert = true}, EStatusError},
      {"crop message before an awaited application", {.crop = true, .extApp = 1}, EStatusCropMessage},
      {"awaited application before a common alert", {.window = 20, .extApp = 2}, EStatusAppRunning},
      {"scanning or processing", {.processing = true}, EStatusAppRunning},
      {"quick-launch application", {.pickPane = true}, EStatusAppRunning},
      {"common alert", {.window = 20}, EStatusError},
      // The full hub asks its dialogs, not the window type they set.
      {"window type 1 without a dialog", {.window = 1}, EStatusIdle},
      {"quick-launch menu alone", {.quickMenu = true}, EStatusIdle},
  };
  WizardDelegate delegate;
  g_pMainController = &delegate;
  // The four windows are made once and stay with the hub; the rows then switch their open flags.
  // Each starts closed or is set before its first use in the loop.
  RecordingErrorDialog* error = hub.useErrorDialog(false);
  RecordingContinueDialog* cont = hub.useContinueDialog(false);
  OpenableAlertWindow* alert = hub.useAlertWindow();
  OpenableCropWindow* crop = hub.useCropWindow();
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row writes all of the inputs, including those that are off, so nothing is carried over
    // from the row before.
    scan.m_bAbsoluteErr = r.s.absolute;
    delegate.running = r.s.wizard;
    hub.m_bIsScanning = r.s.scanning;
    hub.setWindowType(r.s.window);
    error->setOpen(r.s.error);
    cont->setOpen(r.s.cont);
    alert->setOpen(r.s.alert);
    crop->setOpen(r.s.crop);
    hub.m_iExtAppWaiting = r.s.extApp;
    scan.m_bScanOrProcessing = r.s.processing;
    hub.m_bPPLaunched = r.s.pickPane;
    hub.m_bQMLaunched = r.s.quickMenu;
    // 99 is none of the expected statuses, so a call that left the field untouched cannot pass
    // with an old value.
    hub.m_MonitorStatus = 99;
    hub.updateMonitorStatus();
    EXPECT_EQ(hub.m_MonitorStatus.load(), r.status);
  }
  alert->setOpen(false);
  crop->setOpen(false);
}

TEST_F(KRUIControllerScan, CheckCanScanAcceptsIdleAndAnErrorThatOffersContinue) {
  EXPECT_TRUE(hub.checkCanScan());
  RecordingErrorDialog* error = hub.useErrorDialog(true);
  EXPECT_FALSE(hub.checkCanScan());
  // The open error dialog alone blocks a scan. Its permission to continue is what turns the same
  // error status into an accepted one.
  error->setCanContinueScan(true);
  EXPECT_TRUE(hub.checkCanScan());
  error->setOpen(false);
  // Window type 20 gives the error status too, but no dialog stands behind it that could offer to
  // continue, so the answer is no.
  hub.setWindowType(20);
  EXPECT_FALSE(hub.checkCanScan());  // a common alert, no dialog
  hub.setWindowType(0);
  hub.m_bIsScanning = true;
  EXPECT_FALSE(hub.checkCanScan());
  // checkCanScan works out the status afresh before it decides and leaves it in the hub, so
  // callers can read the new value afterwards.
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusScanning});
}

// ----- the scan click ------------------------------------------------------------------------------

TEST_F(KRUIControllerScan, AnIdleClickStartsOneJobWithThePressedDeviceActive) {
  putSlot(1, 16);
  KRDevCtlScriptedModel* overhead = putSlot(2, 40);
  // The other scanner starts out active and the hardware type is 16, so the checks below prove
  // that the click itself moved both to the pressed device.
  g_pobjActiveDeviceCtl = scan.m_DeviceCtl;
  // These four values are leftovers of an earlier job. The click has to reset them before the new
  // job runs, or it would start as cancelled and with seven pages already counted.
  scan.m_bScanCanceled = true;
  scan.m_ulScannedPaperCount = 7;
  hub.m_bAppLaunched = true;
  hub.m_bAppFrontSet = false;

  hub.doScanClick(clickOf(overhead));

  ASSERT_EQ(doScans(), 1u);
  // The job starts with 0 and false as its arguments, the plain start from a button press.
  const auto call = scan.callsOf("doScan")[0];
  EXPECT_EQ(call.args[0].toUInt(), 0u);
  EXPECT_FALSE(call.args[1].toBool());
  EXPECT_EQ(g_pobjActiveDeviceCtl, overhead);
  EXPECT_EQ(scan.hardwareType(), 40);
  EXPECT_FALSE(scan.m_bScanCanceled.load());
  EXPECT_EQ(scan.m_ulScannedPaperCount.load(), 0);
  EXPECT_FALSE(hub.m_bAppLaunched);
  EXPECT_TRUE(hub.m_bAppFrontSet);
  EXPECT_EQ(hub.dockIcons, 1);
  EXPECT_EQ(hub.dockMenus, 1);
  EXPECT_TRUE(hub.opened.empty());
}

TEST_F(KRUIControllerScan, ClicksThatAreIgnored) {
  KRDevCtlScriptedModel* usb = putSlot(1, 16);
  KRDevCtlScriptedModel* overhead = putSlot(2, 40);
  // On the heap: the global outlives this frame until TearDown clears it.
  auto delegate = std::make_unique<WizardDelegate>();
  // The defaults describe a click that would be accepted, and each row breaks one condition. Rows
  // are filled by position, so a new field belongs at the end or the existing rows shift.
  struct Row {
    const char* what;
    QVariantMap info;
    bool connected = true;
    int window = 0;
    bool timer = false;
    bool scanning = false;
    bool wizard = false;
  };
  const Row rows[] = {
      {"no info", {}},
      {"device pointer 0", {{"Device Pointer", 0}}},
      {"no scanner connected", clickOf(usb), false},
      {"a controller no longer in a slot", clickOf(&unplugged_)},
      {"another scanner while the multi-feed window is open", clickOf(overhead), true, 18},
      {"another scanner while the continue-scan window is open", clickOf(overhead), true, 16},
      {"a timer scan runs and the scanner is below the overhead model", clickOf(usb), true, 0, true},
      {"scanning", clickOf(usb), true, 0, false, true},
      {"the setup tool runs", clickOf(usb), true, 0, false, false, true},
  };
  g_pMainController = delegate.get();
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Clears the recorded calls so that the count of started jobs belongs to this row.
    scan.clear();
    scan.m_IsDeviceConnected = r.connected;
    hub.setWindowType(r.window);
    scan.setResult("isTimerScan", r.timer);
    hub.m_bIsScanning = r.scanning;
    delegate->running = r.wizard;
    hub.doScanClick(r.info);
    EXPECT_EQ(doScans(), 0u);
    // The openers and the Dock counters are not reset between rows, so these checks also cover the
    // rows before: an ignored click shows no error and refreshes nothing.
    EXPECT_TRUE(hub.opened.empty());
    EXPECT_EQ(hub.dockIcons, 0);
  }
}

TEST_F(KRUIControllerScan, ClicksOfTheActiveScannerInAWindowAndOfTheOverheadModelDuringATimerScanAreHandled) {
  KRDevCtlScriptedModel* usb = putSlot(1, 16);
  KRDevCtlScriptedModel* overhead = putSlot(2, 40);
  // The same window type 18 that blocks the overhead scanner in the rows above lets this one
  // through, because the click comes from the scanner of type 16 that SetUp made current.
  hub.setWindowType(18);
  hub.doScanClick(clickOf(usb));
  EXPECT_EQ(doScans(), 1u);

  hub.setWindowType(0);
  // A running timer scan stops a click from type 16 but not one from type 40, so the second job
  // starts. The window type was set back to 0 first, otherwise the click would be refused for that
  // reason.
  scan.setResult("isTimerScan", 1);
  hub.doScanClick(clickOf(overhead));
  EXPECT_EQ(doScans(), 2u);
}

TEST_F(KRUIControllerScan, AnErrorDialogWithTheScannerStillThereContinuesTheJob) {
  KRDevCtlScriptedModel* usb = putSlot(1, 16);
  RecordingErrorDialog* error = hub.useErrorDialog(true);
  // The slot's controller is open and not occupied, so the click counts as the dialog's continue
  // button: the waiting job goes on and no second one starts.
  hub.doScanClick(clickOf(usb));
  EXPECT_EQ(error->continues, 1);
  EXPECT_EQ(doScans(), 0u);
  EXPECT_TRUE(hub.opened.empty());
}

TEST_F(KRUIControllerScan, AnErrorDialogWithTheScannerGoneIsOpenedAgain) {
  // The network scanner was lost during the job: 35 with its detail code once, then 54.
  KRDevCtlScriptedModel* gone = putSlot(1, 16, false);
  RecordingErrorDialog* error = hub.useErrorDialog(true);
  hub.setDeviceWifiDisconnect(true);
  // The first click uses up the lost-connection flag and reports 35 with detail 0x10004. The
  // second finds the flag cleared and reports the plain disconnection, 54 with detail 0.
  hub.doScanClick(clickOf(gone));
  hub.doScanClick(clickOf(gone));
  EXPECT_EQ(hub.opened, (std::vector<Opened>{{35, 0x10004, false, true}, {54, 0, false, true}}));
  EXPECT_FALSE(hub.getDeviceWifiDisconnect());
  EXPECT_EQ(error->continues, 0);

  // Occupied by another party: 55 with a stored occupy status, else 56.
  hub.opened.clear();
  // This is the same model as above, now marked as open. That rules out the disconnected branch
  // and leaves the occupied state as the reason for the error.
  KRDevCtlScriptedModel* held = putSlot(1, 16, true);
  scan.setResult("isMobileOccupy", 1);
  hub.m_iOccupyStatus = 2;
  hub.doScanClick(clickOf(held));
  hub.m_iOccupyStatus = 0;
  hub.doScanClick(clickOf(held));
  EXPECT_EQ(hub.opened, (std::vector<Opened>{{55, 0, false, true}, {56, 0, false, true}}));
  EXPECT_EQ(doScans(), 0u);
}

TEST_F(KRUIControllerScan, AnOpenContinueDialogContinuesWithThePressedDevice) {
  putSlot(1, 16);
  KRDevCtlScriptedModel* overhead = putSlot(2, 40);
  RecordingContinueDialog* cont = hub.useContinueDialog(true);
  hub.doScanClick(clickOf(overhead));
  // The continue dialog takes the click even though it comes from the other scanner. The hub makes
  // that scanner active first and then continues, as the pointer sampled inside the call shows.
  EXPECT_EQ(cont->continues, 1);
  EXPECT_EQ(cont->activeAtContinue, overhead);
  EXPECT_EQ(scan.hardwareType(), 40);
  EXPECT_EQ(doScans(), 0u);

  // Status 7 with neither dialog open (a common alert): ignored.
  cont->setOpen(false);
  hub.setWindowType(20);
  hub.doScanClick(clickOf(overhead));
  EXPECT_EQ(cont->continues, 1);
  EXPECT_EQ(doScans(), 0u);
  EXPECT_TRUE(hub.opened.empty());
}

// ----- the scan error path -------------------------------------------------------------------------

TEST_F(KRUIControllerScan, AScanErrorOutsideAScanNeedsOneOfTheJobsErrorReports) {
  // This code converts to scan error 1, but the code alone is not enough outside a scan: with no
  // report set the hub leaves status, cancel flag and Dock as they were.
  scan.m_lastKRReturn = 0xd0040004;
  hub.doScanError();
  EXPECT_TRUE(hub.opened.empty());
  EXPECT_TRUE(scan.callsOf("flushScanPapeNumber").empty());
  EXPECT_FALSE(scan.m_bScanCanceled.load());
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
  EXPECT_EQ(hub.dockIcons, 0);

  // While scanning the same code opens scan error 1.
  hub.m_bIsScanning = true;
  // With a job running the same call goes through. It ends the scan, marks it cancelled, flushes
  // the page number, sets the error status, refreshes the Dock and opens the dialog with the
  // unconverted code as detail.
  hub.doScanError();
  EXPECT_EQ(hub.opened, (std::vector<Opened>{{1, 0xd0040004, false, true}}));
  EXPECT_FALSE(hub.m_bIsScanning);
  EXPECT_TRUE(scan.m_bScanCanceled.load());
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusError});
  EXPECT_EQ(scan.callsOf("flushScanPapeNumber").size(), 1u);
  EXPECT_EQ(hub.dockIcons, 1);
  EXPECT_EQ(hub.dockMenus, 1);
}

TEST_F(KRUIControllerScan, EachErrorReportLetsTheErrorThroughOutsideAScan) {
  // Each row sets one report, or a last code that is a report in itself, and leaves the others
  // off. So every row proves that its own condition is enough without a running scan.
  struct Row {
    const char* what;
    uint32_t last;
    int number;
    bool combine = false, allWhite = false;
    int32_t saveImage = 0, crop = 0;
    int16_t delivery = 0;
  };
  const Row rows[] = {
      {"combining the multi-feed images failed", 0xd0040004, 1, true},
      {"every page was blank", 0, 113, false, true},
      {"saving a multi-feed face failed", 0xd0040028, 22, false, false, 5},
      {"a crop error", 9, 9, false, false, 0, 3},
      {"delivery to the plug-in failed", 4164, 4164, false, false, 0, 0, 4164},
      {"disconnected", 54, 54},
      {"occupied", 55, 55},
      {"occupied, no status", 56, 56},
      {"sleep", 128, 128},
      {"the network connection was lost", 0x10004, 35},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hub.opened.clear();
    scan.m_lastKRReturn = r.last;
    scan.m_bCombineDFCKFileErr = r.combine;
    scan.m_bAllWhitePageErr = r.allWhite;
    scan.m_nDFCKSaveImageError = r.saveImage;
    hub.setCropErrorCode(r.crop);
    scan.m_errSendMavlorin = r.delivery;
    // The row before left the error status behind, so each row starts again from idle.
    hub.m_MonitorStatus = EStatusIdle;
    hub.doScanError();
    // The dialog gets the converted number and the raw code, for example 35 with detail 0x10004.
    // Number 22 is the one in this table that opens without help, hence the comparison in the last
    // field.
    EXPECT_EQ(hub.opened, (std::vector<Opened>{{r.number, r.last, false, r.number != 22}}));
  }
}

// ----- the error router ----------------------------------------------------------------------------

TEST_F(KRUIControllerScan, TheRouterChoosesTheDialogByNumber) {
  // The 145 alert names the save folder and fails without one, so the folder is set before the
  // router is tried with that number.
  scan.setSaveFolder("/srv/scans");
  // Three outcomes are told apart here: 22 opens without the help button, 97 and 99 open as
  // cautions, and the remaining numbers open the ordinary dialog. The detail code is passed on
  // unchanged.
  const struct {
    int number;
    std::vector<Opened> opened;
  } rows[] = {
      {22, {{22, 0x77, false, false}}}, {97, {{97, 0x77, true, true}}}, {99, {{99, 0x77, true, true}}},
      {1, {{1, 0x77, false, true}}},    {35, {{35, 0x77, false, true}}}, {4161, {{4161, 0x77, false, true}}},
      {80, {{80, 0x77, false, true}}},  {85, {{85, 0x77, false, true}}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.number);
    hub.opened.clear();
    // Each routed error flushes the page number once. Clearing the record first keeps that count
    // at one per row.
    scan.clear();
    EXPECT_EQ(hub.doWithError(r.number, 0x77), 0);
    EXPECT_EQ(hub.opened, r.opened);
    EXPECT_EQ(scan.callsOf("flushScanPapeNumber").size(), 1u);
  }

  // 81 to 84: the alert window, with the number only.
  hub.opened.clear();
  hub.useAlertWindow();
  EXPECT_EQ(hub.doWithError(82, 0x77), 0);
  EXPECT_TRUE(hub.alertWindow()->isWindowOpenning());
  EXPECT_TRUE(hub.opened.empty());
  // Closed again before the alerts below, so the two kinds of window do not overlap.
  hub.alertWindow()->closeWindow();

  // 144 and 145: the message alert.
  KRAlertAnswerer answer({"OK", text("SheetWindowNoText")});
  EXPECT_EQ(hub.doWithError(144, 0x77), 0);
  EXPECT_EQ(hub.doWithError(145, 0x77), 0);
  EXPECT_EQ(answer.seen().size(), 2u);
  EXPECT_TRUE(hub.opened.empty());
  pumpNotifications();  // the 'soer' the 144 answer posts
}

TEST_F(KRUIControllerScan, AFailingOpenEndsTheStatusAndTheProcessing) {
  // Any non-zero result of an opener counts as failure, and the router returns its own failure
  // code rather than this 9.
  hub.openResult = 9;
  hub.m_MonitorStatus = EStatusError;
  scan.m_bScanOrProcessing = true;
  EXPECT_EQ(static_cast<uint32_t>(hub.doWithError(1, 0)), kFailure);
  // With no dialog on screen nobody could end the error later, so the router itself takes the
  // status back to idle and ends the processing. Otherwise the hub would go on refusing clicks.
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
  EXPECT_FALSE(scan.m_bScanOrProcessing.load());
  EXPECT_EQ(hub.dockMenus, 1);

  // No alert window to open for 81; no save folder for the 145 alert.
  hub.openResult = 0;
  // The two numbers fail in different ways: the hub was given no alert window for 81, and the fake
  // has no save folder for the text of 145. The clean-up must be the same for both.
  for (int number : {81, 145}) {
    hub.m_MonitorStatus = EStatusError;
    scan.m_bScanOrProcessing = true;
    KRAlertAnswerer answer({"OK"});  // would end an alert shown by mistake
    EXPECT_EQ(static_cast<uint32_t>(hub.doWithError(number, 0)), kFailure) << number;
    EXPECT_TRUE(answer.seen().empty()) << number;
    EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle}) << number;
    EXPECT_FALSE(scan.m_bScanOrProcessing.load()) << number;
  }
}

// ----- the message alert of 144 and 145 --------------------------------------------------------------

TEST_F(KRUIControllerScan, The145AlertAsksWhetherToDeleteTheFilesOfTheSaveFolder) {
  scan.setSaveFolder("/srv/scans/Job 1");
  // A window type from before the alert. It has to read 20 while the alert is up and 9 again
  // afterwards, so that the window underneath is still known to the monitor status.
  hub.setWindowType(9);
  const QString yes = text("SheetWindowYesText"), no = text("SheetWindowNoText");
  // The first alert is answered with Yes and the second with No. Delete is the one switch that
  // changes; the files are validated and no application is launched in both cases.
  KRAlertAnswerer answer({yes, no});
  EXPECT_EQ(hub.openMsgAlertWindowWithErrorCode(145), 0);
  EXPECT_EQ(hub.openMsgAlertWindowWithErrorCode(145), 0);
  EXPECT_EQ(finishes(), (std::vector<Finish>{{true, true, false}, {false, true, false}}));
  ASSERT_EQ(answer.seen().size(), 2u);
  const kr::test::KRAlertSeen& seen = answer.seen()[0];
  EXPECT_EQ(seen.text, text("QorKrMon"));
  EXPECT_EQ(seen.informativeText,
            kr::bundle::formatLocalized(text("ExtAppHasBeenLaunchedDeleteFiles"),
                                        {QStringLiteral("/srv/scans/Job 1")}));
  EXPECT_EQ(seen.buttons, (QStringList{yes, no}));
  EXPECT_EQ(seen.icon, QMessageBox::Warning);
  EXPECT_EQ(seen.windowType, 20);
  EXPECT_FALSE(seen.textSelectable);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 9);
}

TEST_F(KRUIControllerScan, The144AlertHasOneButtonAndLeadsToThe145Alert) {
  // Starts from 0 so that the 145 found below must have been written by the answer to the 144
  // alert.
  scan.m_lastKRReturn = 0;
  PostedNames posted;
  KRAlertAnswerer answer({"OK"});
  EXPECT_EQ(hub.openMsgAlertWindowWithErrorCode(144), 0);
  // The answer does not open the next alert directly but posts a notification, so the queue has to
  // be run before the posted names can be checked.
  pumpNotifications();
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, text("QorKrMon"));
  EXPECT_EQ(answer.seen()[0].informativeText, text("ExtAppHasBeenLaunched"));
  EXPECT_EQ(answer.seen()[0].buttons, QStringList{"OK"});
  // The OK of 144 finishes nothing. The job ends with the decision in the following 145 alert, and
  // finishing here as well would end it twice.
  EXPECT_TRUE(finishes().empty());
  EXPECT_EQ(scan.m_lastKRReturn, 145u);
  EXPECT_EQ(posted.names.count(QStringLiteral("OcurError")), 1);
}

TEST_F(KRUIControllerScan, TheAlertButtonsFinishTheJobAsTheirItemSays) {
  // Button 2 keeps the files for both errors, and button 1 of the 145 alert deletes them. This
  // pairs the button numbers with the delete switch without running an alert.
  hub.handleAlertButton(2, 144);
  hub.handleAlertButton(2, 145);
  hub.handleAlertButton(1, 145);
  EXPECT_EQ(finishes(), (std::vector<Finish>{{false, true, false}, {false, true, false}, {true, true, false}}));
}

TEST_F(KRUIControllerScan, TheSaveFolderPath) {
  // The text stays in place through the failing calls, which shows that the output is written on
  // success and not cleared beforehand.
  QString path = "left alone";
  EXPECT_EQ(static_cast<uint32_t>(hub.getSaveFolderPath(nullptr)), kFailure);
  EXPECT_EQ(hub.getSaveFolderPath(&path), -50);  // the scan controller's failure, passed through
  // A result of 0 with no folder set must still count as failure, otherwise callers would go on
  // with a path that was never filled in.
  scan.setResult("getSaveFolder", 0);            // success without a folder
  EXPECT_EQ(static_cast<uint32_t>(hub.getSaveFolderPath(&path)), kFailure);
  EXPECT_EQ(path, "left alone");
  scan.setResult("getSaveFolder", -36);
  EXPECT_EQ(hub.getSaveFolderPath(&path), -36);
  kr::test::KrFakeScanController other;  // a fresh one: no result set
  other.install();
  other.setSaveFolder("/srv/scans/Job 2");
  EXPECT_EQ(hub.getSaveFolderPath(&path), 0);
  EXPECT_EQ(path, "/srv/scans/Job 2");
  // Without a scan controller the method reports failure instead of calling through the null
  // pointer. It also ends the use of the local controller before that goes out of scope.
  g_pScanController = nullptr;
  EXPECT_EQ(static_cast<uint32_t>(hub.getSaveFolderPath(&path)), kFailure);
}

TEST_F(KRUIControllerScan, AnAlertWithoutATitleIsNotShown) {
  // The string table is changed in a private copy of the bundle, so the other tests keep reading
  // the full texts. TearDown sets the path back.
  const std::string app = kr::test::copyManagerBundle({}, false);
  const QString table = QString::fromStdString(app) + "/Contents/Resources/en.lproj/Localizable.strings";
  QVariantMap texts;
  ASSERT_EQ(kr::plist::readPlistDictionary(table, &texts), kr::plist::PlistStatus::Ok);
  texts.insert(QStringLiteral("QorKrMon"), QString());
  ASSERT_EQ(kr::plist::writePlistFile(table, texts, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
  kr::bundle::setMainBundlePath(app);
  // The folder is there, so 145 cannot fail for lack of one; the title is the sole reason left for
  // both numbers.
  scan.setSaveFolder("/srv/scans");
  KRAlertAnswerer answer({"OK"});
  for (int number : {144, 145}) EXPECT_EQ(static_cast<uint32_t>(hub.openMsgAlertWindowWithErrorCode(number)), kFailure);
  EXPECT_TRUE(answer.seen().empty());
  EXPECT_TRUE(finishes().empty());
}

TEST_F(KRUIControllerScan, Screenshot145Alert) {
  scan.setSaveFolder("/srv/scans/Job 1");
  QString saved;
  QTimer poll;
  // The alert blocks the call further down in its own event loop. The timer is started before and
  // fires inside that loop, which is the one place where the box can be pictured and answered.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // The first ticks may come before the box is up; the timer simply tries again 20 ms later.
    if (!box || !box->isVisible()) return;
    poll.stop();
    saved = kr::test::saveScreenshot(box, QStringLiteral("scan-error-145-alert"));
    // Clicking the last button ends the modal loop and lets the blocked call return. The timer was
    // stopped first, so this runs once.
    box->buttons().last()->click();
  });
  poll.start(20);
  EXPECT_EQ(hub.openMsgAlertWindowWithErrorCode(145), 0);
  EXPECT_FALSE(saved.isEmpty());
}

// ----- sleep, power-off and the occupied scanner -----------------------------------------------------

TEST_F(KRUIControllerScan, SleepOrPowerOffDuringAJob) {
  struct Row {
    const char* what;
    bool sleep = false, notConnectedBySleep = false, activeConnected = false, wifiLost = false;
    int multiDevice = 0;
    std::vector<Opened> opened;
  };
  // The rows follow the order of the rules, and several switch on weaker conditions as well. The
  // first has the device asleep, still connected, its network link lost and several scanners
  // attached, yet reports 128 alone.
  const Row rows[] = {
      {"the device sleeps", true, false, true, true, 1, {{128, 0, false, true}}},
      {"not connected because of sleep", false, true, false, false, 0, {{128, 0, false, true}}},
      {"the scanner is still connected", false, false, true, true, 0, {}},
      {"several scanners are attached", false, false, false, true, 1, {}},
      {"the network scanner was lost", false, false, false, true, 0, {{35, 0x10004, false, true}}},
      {"the scanner is gone", false, false, false, false, 0, {{54, 0, false, true}}},
  };
  RecordingContinueDialog* cont = hub.useContinueDialog(false);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    hub.opened.clear();
    hub.continueCloses = 0;
    // The hub closes the dialog in each row, which clears its flag, so it is opened again here;
    // the close counter is reset for the same reason.
    cont->setOpen(true);
    hub.m_bIsScanning = true;
    scan.m_bScanCanceled = false;
    scan.m_bIsDeviceSleep = r.sleep;
    scan.m_bDeviceNotConnectBySleep = r.notConnectedBySleep;
    // The model's open flag stands for the scanner still being connected. The active pointer is
    // set to it because the hub judges the device of the running job, not just any slot.
    g_pobjActiveDeviceCtl = putSlot(1, 16, r.activeConnected);
    hub.setDeviceWifiDisconnect(r.wifiLost);
    scan.setResult("getBIsMultiDevError", r.multiDevice);

    hub.openErrorWindowWhenSleepOrPowerOff();

    EXPECT_EQ(hub.continueCloses, 1);
    // These checks hold for the rows without a dialog too: the job is stopped, marked cancelled
    // and put into the error status even when no error is opened.
    EXPECT_FALSE(hub.m_bIsScanning);
    EXPECT_TRUE(scan.m_bScanCanceled.load());
    EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusError});
    EXPECT_EQ(hub.opened, r.opened);
    // The disconnection is reported once.
    if (!r.opened.empty() && r.opened[0].number == 35) {
      EXPECT_FALSE(hub.getDeviceWifiDisconnect());
    }
  }
  cont->setOpen(false);
  hub.continueCloses = 0;
  hub.openErrorWindowWhenSleepOrPowerOff();
  EXPECT_EQ(hub.continueCloses, 0);  // only an open dialog is closed
}

TEST_F(KRUIControllerScan, AnOccupiedScannerReplacesTheOpenDialog) {
  // Not occupied: nothing.
  RecordingErrorDialog* error = hub.useErrorDialog(true);
  // An error status and an open dialog are not enough by themselves; the scanner must also be
  // occupied before anything is closed or opened.
  hub.m_MonitorStatus = EStatusError;
  hub.openOccupyErrWindow();
  EXPECT_TRUE(hub.opened.empty());
  EXPECT_EQ(error->closes, 0);

  scan.setResult("isMobileOccupy", 1);
  // A stored status other than 0 gives error 55, and 0 gives 56, the same rule as for a click on
  // an occupied scanner.
  hub.m_iOccupyStatus = 1;
  hub.openOccupyErrWindow();
  EXPECT_EQ(error->closes, 1);
  EXPECT_EQ(hub.continueCloses, 0);
  EXPECT_EQ(hub.opened, (std::vector<Opened>{{55, 0, false, true}}));

  // With the error dialog closed, the open continue-scan dialog goes.
  hub.opened.clear();
  // The error dialog was marked closed by the previous step, so the hub now finds the continue
  // dialog as the open one.
  hub.useContinueDialog(true);
  hub.m_iOccupyStatus = 0;
  hub.m_MonitorStatus = EStatusError;
  hub.openOccupyErrWindow();
  EXPECT_EQ(hub.continueCloses, 1);
  EXPECT_EQ(hub.opened, (std::vector<Opened>{{56, 0, false, true}}));

  // A pending multi-feed decision ends first.
  hub.opened.clear();
  // The status has to return to idle before the error opens, so the multi-feed decision does not
  // stay pending behind the new dialog. No save error is set, so nothing is reported to the scan
  // controller on the way.
  hub.m_MonitorStatus = EStatusMultiFeed;
  hub.openOccupyErrWindow();
  EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
  EXPECT_EQ(hub.opened, (std::vector<Opened>{{56, 0, false, true}}));
  EXPECT_TRUE(scan.callsOf("occurScanError").empty());

  // Idle: nothing.
  hub.opened.clear();
  // The scanner is still occupied and the previous step left the status idle. That status alone
  // now keeps the error from appearing when nobody is scanning.
  hub.openOccupyErrWindow();
  EXPECT_TRUE(hub.opened.empty());
}

// ----- the multi-feed window's end and the mobile model's finish -------------------------------------

TEST_F(KRUIControllerScan, TheMultiFeedWindowsEndReportsItsSaveError) {
  // Six save errors are passed on as they are: 9, 36, 38, 40, 42 and 48. Other non-zero values,
  // negative ones included, become 0xd0040028, which the code conversion turns into 22 or 88. 0
  // means the faces were saved, and nothing is reported.
  const struct {
    int32_t saveError;
    std::optional<qulonglong> reported;
  } rows[] = {{0, std::nullopt}, {9, 9},   {36, 36}, {38, 38}, {40, 40}, {42, 42},
              {48, 48},          {5, 0xd0040028}, {-1, 0xd0040028}, {static_cast<int32_t>(0xd0040004u), 0xd0040028}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.saveError);
    scan.clear();
    // The window's end has to take the status back to idle whether or not there was a save error,
    // so each row starts from the pending state.
    hub.m_MonitorStatus = EStatusMultiFeed;
    scan.m_nDFCKSaveImageError = r.saveError;
    hub.closeMultiFeedWindow();
    EXPECT_EQ(hub.m_MonitorStatus.load(), uint32_t{EStatusIdle});
    const auto calls = scan.callsOf("occurScanError");
    if (!r.reported) {
      EXPECT_TRUE(calls.empty());
    } else {
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].args[0].toULongLong(), *r.reported);
    }
  }
}

TEST_F(KRUIControllerScan, TheMobileModelsFinishEndsAnOpenContinueDialog) {
  hub.doScanFinishForKiber();  // no dialog open: nothing
  // The dialog exists but is closed. The finish must depend on its being open, not on its having
  // been made.
  RecordingContinueDialog* cont = hub.useContinueDialog(false);
  hub.doScanFinishForKiber();
  EXPECT_TRUE(finishes().empty());

  cont->setOpen(true);
  scan.setHardwareType(30);
  // Two separate conditions hold the finish back, the finish flag and the pending half sheet, and
  // each is tried while the other is off. The dialog stays open so the second half can still be
  // scanned.
  scan.m_iScanFinishFlag = 1;  // the first half of an A3 sheet waits
  hub.doScanFinishForKiber();
  scan.m_iScanFinishFlag = 0;
  scan.setResult("isKiberHalfSheetPending", 1);
  hub.doScanFinishForKiber();
  EXPECT_TRUE(finishes().empty());
  EXPECT_EQ(cont->closes, 0);

  scan.setResult("isKiberHalfSheetPending", 0);
  // With both conditions gone the dialog closes once and the job finishes without deleting or
  // validating, but with the launch of the application.
  hub.doScanFinishForKiber();
  EXPECT_EQ(cont->closes, 1);
  EXPECT_EQ(finishes(), (std::vector<Finish>{{false, false, true}}));
}

// ----- the front process -----------------------------------------------------------------------------

TEST_F(KRUIControllerScan, TheManagerIsBroughtToTheFrontOnlyWhenNoWindowOfItsIsActive) {
  // One of its windows is active: nothing changes.
  QWidget window;
  window.setWindowFlag(Qt::Dialog);
  window.show();
  QApplication::processEvents();
  // The check needs a window that really has the focus; if the platform did not activate it, the
  // test stops here instead of giving a misleading result.
  ASSERT_EQ(QApplication::activeWindow(), &window);
  // The flag records that the hub tried to come forward, so it is cleared first and read after
  // each call.
  hub.m_bAppFrontSet = false;
  hub.setFrontProcess();
  EXPECT_FALSE(hub.m_bAppFrontSet);

  // Another program's window has the focus. (The offscreen platform takes the
  // raise and activation requests without acting on them.)
  QApplication::setActiveWindow(nullptr);
  QApplication::processEvents();
  ASSERT_EQ(QApplication::activeWindow(), nullptr);
  hub.setFrontProcess();
  EXPECT_TRUE(hub.m_bAppFrontSet);

  // No window to bring forward: the attempt still counts.
  for (QWidget* w : QApplication::topLevelWidgets()) w->hide();
  QApplication::processEvents();
  hub.m_bAppFrontSet = false;
  hub.setFrontProcess();
  EXPECT_TRUE(hub.m_bAppFrontSet);
}
