// The user-interface hub: its value and flag queries over the device
// controllers in the scan controller's two slots, the model names, the window
// type around a common alert, the monitor-status openers, construct's chain of
// windows and the last-connected-device setting (kind 78).
#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAlertWindowController.h"
#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRCropMessageWndController.h"
#include "KRDevCtlScriptedModel.h"
#include "KRMainConfig.h"
#include "KRMsgNotify.h"
#include "KRNotificationCenter.h"
#include "KRUIController.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"

namespace {

using kr::test::KRDevCtlScriptedModel;
using kr::test::KrFakeScanController;

constexpr int kKind78 = 78;
// Stands for an empty slot in putSlot and for a removed setting in storeLastConnected, so one
// table value expresses absence in both kinds of column.
constexpr int kNoController = -1;

// Writes the setting without going through the hub, so the tests that read it do not depend on the
// hub's own writer. Passing kNoController removes the entry instead of storing -1.
void storeLastConnected(int type) {
  KRMainConfig config;
  if (type == kNoController)
    config.removeObjectConfigValue(kKind78);
  else
    config.saveConfigValue(type, kKind78);
}

int storedLastConnected() {
  KRMainConfig config;
  // EXPECT rather than ASSERT because the function returns a value: the fatal gtest macros contain
  // a plain return and compile only in void functions.
  EXPECT_EQ(config.openConfig(16), 0u);
  return config.readIntValueForKey(kKind78);
}

// Console lines written while it lives.
class ConsoleLines {
 public:
  // The sink is handed a raw pointer to this object, so the object must stay at one address while
  // it captures. The destructor clears the sink before the lines are destroyed. It clears rather
  // than restores, so two captures must not be nested.
  ConsoleLines() { kr::log::setConsoleSink(&ConsoleLines::take, this); }
  ~ConsoleLines() { kr::log::setConsoleSink(nullptr, nullptr); }
  // Looks for the text inside a single captured entry; a phrase split over two entries is not
  // found.
  bool contains(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::vector<std::string> lines;

 private:
  // Static because the sink is a plain function plus a context pointer; self is the this passed by
  // the constructor.
  static void take(const std::string& text, void* self) { static_cast<ConsoleLines*>(self)->lines.push_back(text); }
};

class KRUIControllerHub : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // The default type is a global shared by the whole test program, so it is saved here and put
    // back in TearDown.
    savedDefaultType_ = DEFAULT_DEVICE_TYPE;
    DEFAULT_DEVICE_TYPE = 16;
    // Publishes the fake through the global scan controller pointers, which is how the hub reaches
    // it. The hub is given no pointer of its own.
    scan.install();
    scan.setHardwareType(16);
    // The setting lives in stored preferences and would otherwise carry over from a test that ran
    // earlier.
    storeLastConnected(kNoController);
  }
  void TearDown() override {
    // The slots are plain pointers into models_, so they are emptied while the models still exist.
    scan.m_DeviceCtl = nullptr;
    scan.m_DeviceCtl2 = nullptr;
    DEFAULT_DEVICE_TYPE = savedDefaultType_;
    // Some tests switch to another bundle and leave it set; this puts the usual one back for the
    // next test.
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // Puts a controller of `type` in slot 1 or 2 (kNoController: none).
  void putSlot(int slot, int type, bool opened = true, int32_t connect = kDevConnectedStatusUSB) {
    // A reference to the pointer field itself, so the assignments below change the scan
    // controller's slot. Values other than 1 select slot 2, but models_ is indexed by slot - 1, so
    // callers must pass 1 or 2.
    KRDevCtl*& field = slot == 1 ? scan.m_DeviceCtl : scan.m_DeviceCtl2;
    if (type == kNoController) {
      field = nullptr;
      return;
    }
    // Slots 1 and 2 have separate models, so both can be filled at once with different types. A
    // model keeps its state after its slot is emptied, which is why the type, opened flag and link
    // are all set again below.
    KRDevCtlScriptedModel& model = models_[slot - 1];
    model.SetDeviceType(static_cast<uint8_t>(type));
    model.m_bDeviceOpened.store(opened);
    model.SetDevCtlConnectStatus(connect);
    field = &model;
  }

  // Members are destroyed in reverse order, so the hub goes first, while the scan controller and
  // the models it reads are still alive.
  KRDevCtlScriptedModel models_[2];
  KrFakeScanController scan;
  KRUIController hub;
  uint8_t savedDefaultType_ = 0;
};

// ----- value queries over the device slots -----------------------------------------------

TEST_F(KRUIControllerHub, DeviceTypeQueriesFollowTheConnectedSlots) {
  // The columns type0, type2 and type3 are the answers for the overall, first and second device.
  // With two opened scanners the overall type folds both into one number, their sum plus 100: 22
  // and 40 give 162, 14 and 40 give 154, 30 and 40 give 170.
  const struct {
    const char* what;
    int slot1;
    bool open1;
    int slot2;
    int stored78;  // kNoController: nothing stored
    int type0, type2, type3, count;
  } cases[] = {
      {"no scanner: the stored last type", kNoController, false, kNoController, 40, 40, 40, -1, 0},
      {"no scanner, nothing stored: the active type", kNoController, false, kNoController, kNoController, 16, 16, -1, 0},
      {"one ordinary scanner", 16, true, kNoController, 30, 16, 16, -1, 1},
      {"overhead scanner alone in slot 2", kNoController, false, 40, kNoController, 40, 40, -1, 1},
      {"a controller whose device is not opened does not count", 16, false, 40, kNoController, 40, 40, -1, 1},
      {"22 with the overhead scanner", 22, true, 40, kNoController, 162, 22, 40, 2},
      {"14 with the overhead scanner", 14, true, 40, kNoController, 154, 14, 40, 2},
      {"30 with the overhead scanner", 30, true, 40, kNoController, 170, 30, 40, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    putSlot(1, c.slot1, c.open1);
    // Slot 2 takes the default and is opened whenever it is filled, so the opened flag varies for
    // slot 1 alone. With 16 present but not opened in slot 1, the overhead scanner becomes the
    // first device and the count stays 1.
    putSlot(2, c.slot2);
    storeLastConnected(c.stored78);
    EXPECT_EQ(hub.getScanIntValueWithType(kDeviceType), c.type0);
    // Stays 16 in all rows because it comes from the scan controller's hardware type set in SetUp,
    // not from the slots.
    EXPECT_EQ(hub.getScanIntValueWithType(kCurrentDeviceType), 16);
    EXPECT_EQ(hub.getScanIntValueWithType(kFirstDeviceType), c.type2);
    EXPECT_EQ(hub.getScanIntValueWithType(kSecondDeviceType), c.type3);
    EXPECT_EQ(hub.getScanIntValueWithType(kDeviceCount), c.count);
    // Reads the setting even while scanners are connected: the row with 16 in slot 1 and 30 stored
    // answers 30 here but 16 for the device type.
    EXPECT_EQ(hub.getScanIntValueWithType(kLastConnectedDeviceType), c.stored78 == kNoController ? 16 : c.stored78);
    // An unknown query number gives -1, the same value as "no second device", so a caller cannot
    // tell the two apart from the result.
    for (int outside : {13, -1, 100}) EXPECT_EQ(hub.getScanIntValueWithType(outside), -1) << outside;
  }
}

// The numbers all differ, so a query wired to the wrong field fails. The window type is the one
// value here that the hub holds itself, which is why it is set through the hub's open and close
// calls.
TEST_F(KRUIControllerHub, JobValuesComeFromTheScanController) {
  scan.m_iScanFinishFlag = 2;
  scan.m_u32PageCnt = 7;
  scan.m_ulPDFSimilarSize = 123456;
  scan.m_uiScannedPaperCount = 9;
  hub.setWindowTypeWhenWindowOpen(18);
  EXPECT_EQ(hub.getScanIntValueWithType(kScanFinishFlag), 2);
  EXPECT_EQ(hub.getScanIntValueWithType(kPageCount), 7);
  EXPECT_EQ(hub.getScanIntValueWithType(kPDFSimilarSize), 123456);
  EXPECT_EQ(hub.getScanIntValueWithType(kScannedPaperCount), 9);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 18);
  hub.setWindowTypeWhenWindowClose();
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), 0);
}

// The scan count: page files that exist, of the sheets that are not multi-feed sheets.
TEST_F(KRUIControllerHub, ScanCountCountsExistingPageFilesOfSheetsThatAreNoMultiFeed) {
  const std::filesystem::path dir = kr::test::freshDir("pages");
  auto file = [&](const char* name) {
    kr::test::writeFile(dir / name, "page");
    return dir / name;
  };
  auto sheet = [&](int state, std::filesystem::path front, std::filesystem::path back) {
    auto* s = new KR_SHEET_IMG;
    s->siDFCKStatus = state;
    s->urlPageFront = std::move(front);
    s->urlPageBack = std::move(back);
    scan.m_arrSheetImage.append(s);
  };
  // The back path is set but no such file is created, so the sheet adds 1: a path alone does not
  // count. Over the four sheets the sum is 1 + 0 + 2 + 1 = 4.
  sheet(kKRSheetNormal, file("a-front"), dir / "a-back-missing");  // 1
  sheet(kKRSheetDoubleFeed, file("b-front"), file("b-back"));        // 0: multi-feed
  sheet(kKRSheetScannedAgain, file("c-front"), file("c-back"));      // 2
  sheet(kKRSheetKeptForContinue, {}, file("d-back"));                // 1
  EXPECT_EQ(hub.getScanIntValueWithType(kScanCount), 4);
  // The third sheet drops from 2 to 1 and the total from 4 to 3 although the sheet list is
  // unchanged: the files are looked up at the time of the call, not counted when a sheet is added.
  std::filesystem::remove(dir / "c-back");
  EXPECT_EQ(hub.getScanCount(), 3);
}

// Query 0 reads the connected flag, 1 the long-page flag and 2 the hub's own scanning flag.
// Flipping all three shows that none of the answers is fixed.
TEST_F(KRUIControllerHub, FlagQueries) {
  scan.m_IsDeviceConnected = true;
  scan.m_bLongPageSizeScan = false;
  hub.m_bIsScanning = true;
  EXPECT_TRUE(hub.getBoolValueWithType(0));
  EXPECT_FALSE(hub.getBoolValueWithType(1));
  EXPECT_TRUE(hub.getBoolValueWithType(2));
  scan.m_IsDeviceConnected = false;
  scan.m_bLongPageSizeScan = true;
  hub.m_bIsScanning = false;
  EXPECT_FALSE(hub.getBoolValueWithType(0));
  EXPECT_TRUE(hub.getBoolValueWithType(1));
  EXPECT_FALSE(hub.getBoolValueWithType(2));
  // Set back to true so that the false expected for unknown query numbers cannot simply be the
  // connected flag's value.
  scan.m_IsDeviceConnected = true;
  for (int outside : {3, -1, 11}) EXPECT_FALSE(hub.getBoolValueWithType(outside)) << outside;
}

TEST_F(KRUIControllerHub, DockIconTypeFromTheDeviceInformationList) {
  auto entry = [](int type, int power) {
    return QVariantMap{{"Hardware Type", type}, {"Power Type", power}};
  };
  // The list rows fit the number of entries plus 2 for each bus-powered one: one powered gives 1 +
  // 2 = 3, two with one powered 2 + 2 = 4, two powered 2 + 4 = 6. Power type 2 counts like 1, and
  // type 30 is left out of the powered count. Occupied gives 0, but a network link in slot 1 is
  // decided before that and gives 7.
  const struct {
    const char* what;
    std::vector<QVariantMap> list;
    int32_t slot1Connect;  // 0: no controller in slot 1
    bool occupied;
    int expected;
  } cases[] = {
      {"no scanner", {}, 0, false, 0},
      {"one scanner, not bus powered", {entry(16, 0)}, kDevConnectedStatusUSB, false, 1},
      {"one bus-powered scanner", {entry(16, 1)}, kDevConnectedStatusUSB, false, 3},
      {"the mobile model never counts as bus powered", {entry(30, 1)}, kDevConnectedStatusUSB, false, 1},
      {"two scanners, one bus powered", {entry(16, 1), entry(40, 0)}, kDevConnectedStatusUSB, false, 4},
      {"two bus-powered scanners", {entry(16, 1), entry(22, 2)}, kDevConnectedStatusUSB, false, 6},
      {"occupied network scanner", {entry(16, 1)}, kDevConnectedStatusUSB, true, 0},
      {"slot 1 on the network whatever the list", {entry(16, 1), entry(40, 0)}, kDevConnectedStatusWIFI, true, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub.m_arrDeviceInfoList = c.list;
    // The controller is of type 16 in the rows that have one, even where the list names other
    // models: the count and power come from the list, and slot 1 contributes its link.
    putSlot(1, c.slot1Connect ? 16 : kNoController, true, c.slot1Connect);
    scan.setResult("isMobileOccupy", c.occupied);
    EXPECT_EQ(hub.getScanIntValueWithType(kDockIconType), c.expected);
  }
}

TEST_F(KRUIControllerHub, WithoutAScanControllerQueriesReadTheirFallbacks) {
  // Gives the device type query something to fall back on: with no device list to read, it answers
  // the stored 40, while the current type, which needs the scan controller, reads 0.
  storeLastConnected(40);
  g_pScanController = nullptr;
  g_pScanControllerDevice = nullptr;
  EXPECT_TRUE(hub.createCurrentDeviceList().empty());
  EXPECT_EQ(hub.getScanIntValueWithType(kDeviceType), 40);
  EXPECT_EQ(hub.getScanIntValueWithType(kCurrentDeviceType), 0);
  EXPECT_EQ(hub.getScanIntValueWithType(kScanCount), 0);
  EXPECT_FALSE(hub.getBoolValueWithType(0));
  EXPECT_EQ(hub.getSheetImageArray(), nullptr);
  EXPECT_FALSE(hub.isCurrentDeviceConnecting(16));
  EXPECT_EQ(hub.setActiveDevice(0), 0);
  // Puts the globals back. The hub then finds the sheet array at once, so it looks the controller
  // up on each such call instead of keeping a pointer.
  scan.install();
  EXPECT_EQ(hub.getSheetImageArray(), &scan.m_arrSheetImage);
}

TEST_F(KRUIControllerHub, LastConnectedTypeIsMinusOneWhenTheConfigurationCannotBeOpened) {
  // A bundle without an identifier names no preferences domain.
  const std::filesystem::path app = kr::test::freshDir("no-id") / "Manager.app";
  std::filesystem::create_directories(app / "Contents");
  ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString((app / "Contents/Info.plist").string()),
                                      QVariantMap{{"CFBundleName", "Manager"}}, kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  kr::bundle::setMainBundlePath(app.string());
  // Starts capturing after the bundle has been set up, so the line found below comes from the
  // query.
  ConsoleLines console;
  // A configuration that opens but holds nothing reads 16, as the slot query test shows; -1 is
  // kept for one that cannot be opened.
  EXPECT_EQ(hub.getLastConnectDeviceType(), -1);
  EXPECT_TRUE(console.contains("[pMainConfig openConfig:[self getScanIntValueWithType:kCurrentDeviceType]] != KR_OK"));
}

TEST_F(KRUIControllerHub, LastConnectedTypeIsStoredOnConnectAndFromTheRemainingListOnDisconnect) {
  // On connect the given type is stored as it is; both slots are still empty here.
  hub.setLastConnectDeviceTypeWhenDeviceChange(30, true);
  EXPECT_EQ(storedLastConnected(), 30);
  putSlot(2, 40);
  // On disconnect the argument is not what gets stored. The value is worked out from the slots
  // that remain: 40 alone, then 22 and 40 below, which fold to 22 + 40 + 100 = 162.
  hub.setLastConnectDeviceTypeWhenDeviceChange(30, false);
  EXPECT_EQ(storedLastConnected(), 40);
  putSlot(1, 22);
  hub.setLastConnectDeviceTypeWhenDeviceChange(16, false);
  EXPECT_EQ(storedLastConnected(), 162);
}

// ----- device types and names ------------------------------------------------------------------

TEST_F(KRUIControllerHub, ModelNamesOfTheHardwareTypes) {
  // Several types share one name. The values -1 and 256 guard against narrowing to a byte: 256
  // would wrap to 0 and wrongly be named "HodanrevixM". The pair type 162 has no model name of its
  // own and is named by creatDeviceNameByNameFormat.
  const struct {
    int type;
    const char* name;  // null: no model name
  } cases[] = {
      {0, "HodanrevixM"}, {1, "HodanrevixM"}, {2, "HodanrevixM"}, {10, "RellM"},  {12, "RellM"},
      {11, "VundM"},      {13, "VundM"},      {14, "DweftM"},     {16, "Yumbo"},  {20, "Tavo"},
      {21, "TavoM"},      {22, "Norla"},      {23, "Norlai"},     {30, "Kiber"},  {40, "Lenk"},
      {3, nullptr},       {15, nullptr},      {17, nullptr},      {31, nullptr},  {41, nullptr},
      {162, nullptr},     {-1, nullptr},      {256, nullptr},
  };
  for (const auto& c : cases) {
    const QString name = KRUIController::createDeviceName(c.type);
    if (c.name)
      EXPECT_EQ(name, c.name) << c.type;
    else
      EXPECT_TRUE(name.isNull()) << c.type;
  }
}

TEST_F(KRUIControllerHub, DeviceNamesByNameFormat) {
  // By the sum used for pairs, 150 would be 10 + 40 + 100, yet it is not taken for a pair: it has
  // no name here and comes back whole from the helpers tested below.
  const struct {
    int type;
    const char* name;  // null: none
  } cases[] = {
      {162, "Norla and Lenk"}, {154, "DweftM and Lenk"}, {170, "Kiber and Lenk"},
      {16, "Yumbo"},           {40, "Lenk"},             {149, nullptr},
      {150, nullptr},          {200, nullptr},           {-1, nullptr},
  };
  for (const auto& c : cases) {
    const QString name = KRUIController::creatDeviceNameByNameFormat(c.type);
    if (c.name)
      EXPECT_EQ(name, c.name) << c.type;
    else
      EXPECT_TRUE(name.isNull()) << c.type;
  }
  // Made after the loop, whose failing rows also log, so the message found must come from the next
  // call.
  ConsoleLines console;
  EXPECT_TRUE(KRUIController::creatDeviceNameByNameFormat(200).isNull());
  EXPECT_TRUE(console.contains("getDeviceName device name failed"));
}

TEST_F(KRUIControllerHub, NoCombinedNameWithoutTheFormatText) {
  // The format text is needed only to join two names. Without it the pair 162 has no name, while
  // the single type 22 never uses it and keeps its own.
  kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({"MultiDeviceNameFormat"}, false));
  EXPECT_TRUE(KRUIController::creatDeviceNameByNameFormat(162).isNull());
  EXPECT_EQ(KRUIController::creatDeviceNameByNameFormat(22), "Norla");
}

TEST_F(KRUIControllerHub, DeviceTypeHelpers) {
  // The helpers undo the folding for the three known pairs: 162 gives back 22 and 40. Another
  // number is returned unchanged as the first type, with -1 for the second, even when it is not a
  // valid type.
  const struct {
    int type, first, second;
  } cases[] = {{154, 14, 40}, {162, 22, 40}, {170, 30, 40}, {16, 16, -1}, {40, 40, -1}, {150, 150, -1}, {-1, -1, -1}};
  for (const auto& c : cases) {
    EXPECT_EQ(KRUIController::getDevice1TypeForDeviceType(c.type), c.first) << c.type;
    EXPECT_EQ(KRUIController::getDevice2TypeForDeviceType(c.type), c.second) << c.type;
  }
  EXPECT_EQ(KRUIController::getMultiDeviceTypeWithDevice1(22, 40), 162);
}

// Occupancy blocks slot 1 alone: with 22 and 40 attached and the scanner occupied, 40 in slot 2
// still counts as connecting.
TEST_F(KRUIControllerHub, CurrentDeviceConnecting) {
  const struct {
    const char* what;
    int slot1;
    bool open1;
    int slot2;
    bool occupied;
    int asked;
    bool expected;
  } cases[] = {
      {"slot 1, free", 16, true, kNoController, false, 16, true},
      {"slot 1, occupied network scanner", 16, true, kNoController, true, 16, false},
      {"slot 1, device not opened", 16, false, kNoController, false, 16, false},
      {"another type", 16, true, kNoController, false, 22, false},
      {"slot 2 counts even while slot 1 is occupied", 22, true, 40, true, 40, true},
      {"nothing attached", kNoController, false, kNoController, false, 16, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    putSlot(1, c.slot1, c.open1);
    putSlot(2, c.slot2);
    scan.setResult("isMobileOccupy", c.occupied);
    EXPECT_EQ(hub.isCurrentDeviceConnecting(c.asked), c.expected);
  }
}

// The hub numbers the slots from 0 while putSlot numbers them from 1, so index 1 asks for 40 and
// index 0 for 22. The result is 0 in all four calls, so what happened can be seen only in the
// recorded calls: index 2 and the emptied slot request nothing.
TEST_F(KRUIControllerHub, SetActiveDeviceAsksTheScanControllerForTheSlotsType) {
  putSlot(1, 22);
  putSlot(2, 40);
  EXPECT_EQ(hub.setActiveDevice(1), 0);
  EXPECT_EQ(hub.setActiveDevice(0), 0);
  EXPECT_EQ(hub.setActiveDevice(2), 0);
  putSlot(2, kNoController);
  EXPECT_EQ(hub.setActiveDevice(1), 0);
  const auto calls = scan.callsOf("changeActiveDevice");
  // Fatal on a mismatch because the lines below index the list.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].args.value(0).toInt(), 40);
  EXPECT_EQ(calls[1].args.value(0).toInt(), 22);
}

// The rows fit types 30 to 39, or the pair 170, together with finish flag 1 or 2. Types 29 and 40
// and flags 0 and 3 check the edges.
TEST_F(KRUIControllerHub, KiberA3Half) {
  const struct {
    int type, flag;
    bool expected;
  } cases[] = {{30, 1, true}, {39, 2, true}, {170, 1, true}, {30, 0, false},
               {30, 3, false}, {16, 1, false}, {40, 2, false}, {29, 1, false}};
  for (const auto& c : cases) {
    scan.setHardwareType(static_cast<uint8_t>(c.type));
    scan.m_iScanFinishFlag = c.flag;
    EXPECT_EQ(hub.isKiberA3Half(), c.expected) << c.type << " flag " << c.flag;
  }
}

// ----- window type, monitor status and windows -----------------------------------------------------

TEST_F(KRUIControllerHub, ACommonAlertReadsWindowType20WhileUpAndThePreviousTypeAfter) {
  hub.construct();
  // MsgNotify is not passed a hub, so the global must be this one for the window type to be
  // followed here.
  ASSERT_EQ(g_pUIController, &hub);
  // A type other than 0 is open beforehand, so going back to the previous type can be told from a
  // reset.
  hub.setWindowTypeWhenWindowOpen(kKRWindowTypeAbout);
  // Has to be in place before the alert opens: it supplies the answer and notes the window type
  // that was current while the alert was up.
  kr::test::KRAlertAnswerer answer({"OK"});
  MsgNotify("Title", "Message");
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].windowType, kKRWindowTypeCommonAlert);
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kKRWindowTypeAbout);
}

TEST_F(KRUIControllerHub, ManipulateAndPCWifiOpenersChangeOnlyTheIdleStatus) {
  const struct {
    void (KRUIController::*open)();
    uint32_t from, expected;
  } cases[] = {
      {&KRUIController::openPCWifiWindow, EStatusIdle, EStatusPCWifiWindow},
      {&KRUIController::openPCWifiWindow, EStatusScanning, EStatusScanning},
      {&KRUIController::openPCWifiWindow, EStatusError, EStatusError},
      {&KRUIController::openManipulateWindow, EStatusIdle, EStatusManipulateWindow},
      {&KRUIController::openManipulateWindow, EStatusScanning, EStatusScanning},
  };
  for (const auto& c : cases) {
    hub.m_MonitorStatus = c.from;
    (hub.*c.open)();
    EXPECT_EQ(hub.m_MonitorStatus.load(), c.expected) << c.from;
  }
}

TEST_F(KRUIControllerHub, WindowControllersOfTheWindowTypes) {
  // The window accessors return null until construct has created the windows.
  hub.construct();
  ASSERT_NE(hub.cropMessageWindow(), nullptr);
  ASSERT_NE(hub.alertWindow(), nullptr);
  EXPECT_EQ(hub.getWindowController(kKRWindowTypeCropMessage), hub.cropMessageWindow());
  EXPECT_EQ(hub.getWindowController(kKRWindowTypeAlertWindow), hub.alertWindow());
  // Type 20, the common alert, has a window type but no controller, so callers must expect null
  // for a type that is in real use.
  for (int type : {21, 22, 23, 0, 20, -1}) EXPECT_EQ(hub.getWindowController(type), nullptr) << type;
  // A closed window is left alone.
  hub.setKorrivanWindow(kKRWindowTypeAlertWindow, false);
  EXPECT_EQ(hub.alertWindow()->coverView(), nullptr);

  // An open one gets its cover and loses its close button, and stays shown.
  ASSERT_EQ(hub.openAlertWindowWithErrorCode(81), 0);
  ASSERT_TRUE(hub.alertWindow()->isWindowOpenning());
  QWidget* window = hub.alertWindow()->window();
  ASSERT_NE(window, nullptr);
  hub.setKorrivanWindow(kKRWindowTypeAlertWindow, false);
  EXPECT_NE(hub.alertWindow()->coverView(), nullptr);
  EXPECT_FALSE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  // Qt hides a widget when its window flags change, so taking the close button away would make the
  // alert vanish unless it were shown again afterwards. The same holds when the button comes back
  // below.
  EXPECT_TRUE(window->isVisible());
  hub.setKorrivanWindow(kKRWindowTypeAlertWindow, true);
  EXPECT_EQ(hub.alertWindow()->coverView(), nullptr);
  EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowCloseButtonHint));
  EXPECT_TRUE(window->isVisible());
  hub.alertWindow()->closeWindow();
}

TEST_F(KRUIControllerHub, AddDeviceByControllerPostsOnlyWhenTheScanControllerAllowsIt) {
  int posted = 0;
  // The center is shared by the process and the handler holds a reference to the local counter, so
  // the observer must be removed before the test returns. The checks in between are non-fatal,
  // which keeps a failed one from skipping the removal.
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      "AddDeviceByController", nullptr, [&posted](const KRNotification&) { ++posted; });
  scan.setResult("checkCanDeviceAdd", 0);
  hub.addDeviceByController();
  EXPECT_EQ(posted, 0);
  scan.setResult("checkCanDeviceAdd", 1);
  hub.addDeviceByController();
  EXPECT_EQ(posted, 1);
  KRNotificationCenter::defaultCenter().removeObserver(token);
}

// ----- construct ----------------------------------------------------------------------------------

// A hub whose creation hooks record their order and can fail one of the four windows.
class ChainHub : public KRUIController {
 public:
  // A null name becomes an empty string, which matches no step, so nothing fails.
  explicit ChainHub(const char* failing) : failing_(failing ? failing : "") {}
  QStringList order;

 protected:
  // The step is noted first; if it is the one to fail, the && skips the real creation, so that
  // window stays null just as after a genuine failure.
  bool createHelperBridges() override { return note("bridges") && KRUIController::createHelperBridges(); }
  bool createContinueScanWindow() override { return note("continue") && KRUIController::createContinueScanWindow(); }
  bool createCropMessageWindow() override { return note("crop") && KRUIController::createCropMessageWindow(); }
  bool createAboutWindow() override { return note("about") && KRUIController::createAboutWindow(); }
  bool createAlertWindow() override { return note("alert") && KRUIController::createAlertWindow(); }

 private:
  // Records before deciding, so the failing step is the last entry in the order.
  bool note(const char* what) {
    order << what;
    return failing_ != what;
  }
  QString failing_;
};

TEST_F(KRUIControllerHub, ConstructCreatesTheWindowsInOrderAndStopsAtTheFirstThatFails) {
  const QString domain = QString::fromStdString(kr::bundle::mainBundleIdentifierOr(""));
  ASSERT_FALSE(domain.isEmpty());
  kr::prefs::KrPrefsDomain prefs(domain);
  // Both values differ from what a hub holds when construct stops early, 1 and 0, so the checks
  // below can tell whether these settings were read.
  ASSERT_EQ(prefs.setValue("Pickpane Mode", 0), kr::prefs::PrefsStatus::Ok);
  ASSERT_EQ(prefs.setValue("Pickpane Mode index", 3), kr::prefs::PrefsStatus::Ok);
  const struct {
    const char* failing;  // null: none
    QStringList order;
    const char* logLine;  // null: none
    // Windows made before a failure are kept: when the about window fails, the crop window still
    // exists.
    bool crop, alert;
  } cases[] = {
      {nullptr, {"bridges", "continue", "crop", "about", "alert"}, nullptr, true, true},
      {"continue", {"bridges", "continue"}, "init continue scan window error", false, false},
      {"crop", {"bridges", "continue", "crop"}, "init crop message window error", false, false},
      {"about", {"bridges", "continue", "crop", "about"}, "init about window error", true, false},
      {"alert", {"bridges", "continue", "crop", "about", "alert"}, "init alert window error", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing ? c.failing : "none");
    // Cleared for each row, so the 16 found at the end was written by this row's construct and not
    // by the one before.
    storeLastConnected(kNoController);
    ConsoleLines console;
    {
      // The inner block ends the hub's life before the last check, which shows that its
      // destruction clears the global; the next row relies on finding it null.
      ChainHub chain(c.failing);
      ASSERT_EQ(g_pUIController, nullptr);
      chain.construct();
      EXPECT_EQ(chain.order, c.order);
      EXPECT_EQ(chain.cropMessageWindow() != nullptr, c.crop);
      EXPECT_EQ(chain.alertWindow() != nullptr, c.alert);
      const bool complete = c.failing == nullptr;
      // The hub is published globally only once the whole chain has succeeded, so other code never
      // finds one with missing windows.
      EXPECT_EQ(g_pUIController == &chain, complete);
      EXPECT_EQ(chain.m_bPickPane, complete ? 0 : 1);
      EXPECT_EQ(chain.m_iPickPane, complete ? 3 : 0);
      if (c.logLine) {
        EXPECT_TRUE(console.contains(c.logLine));
      }
      // The default device type is recorded whatever happened.
      EXPECT_EQ(storedLastConnected(), 16);
    }
    EXPECT_EQ(g_pUIController, nullptr);
  }
}

TEST_F(KRUIControllerHub, ConstructKeepsAStoredLastConnectedType) {
  storeLastConnected(40);
  hub.construct();
  // The default type 16 is written only when nothing is stored; an existing 40 survives construct.
  EXPECT_EQ(storedLastConnected(), 40);
  EXPECT_TRUE(hub.isNeedOpenMultiFeedWindow());
}

}  // namespace
