// The hub's crop tool hand-off (the stand-in program plays the crop tool in
// the manager's Resources folder and records the events it receives), the
// page moves and the take-back over the scan controller's sheets, and the
// end of the crop message with the configuration store of the sandbox.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QList>
#include <QProcess>
#include <QString>
#include <QUrl>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRConsoleLines.h"
#include "KRCropMessageWndController.h"
#include "KRDevCtlScriptedModel.h"
#include "KRLocalizedString.h"
#include "KRMonitorWndController.h"
#include "KRTempFile.h"
#include "KRUIController.h"
#include "KRUIControllerTimerScanTestSeam.h"
#include "KRWindowTestBundle.h"
#include "KRWindowTestSupport.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrMessageClient.h"
#include "KrPlistQt.h"
#include "KrStandinRecord.h"
#include "KrTestManagerBundle.h"
#include "KrTestProcess.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KRConsoleLines;
using kr::test::KrFakeScanController;
using std::chrono::milliseconds;

// The window type the hub reports after setInfoToCrop() has succeeded; a failed hand-over is
// checked to leave some other value.
constexpr int32_t kCropToolWindowType = 21;

// The hub with the rename panel, the front-process call and the end of the
// crop message recorded (the end also runs unless `recordCloseOnly`).
class CropHub : public KRUIController {
 public:
  // Keeps one entry per call, so a panel that was not asked for (empty vector) differs from one
  // asked for with an empty file list.
  uint32_t openSavePanelAndRenameFiles(const QList<QUrl>& files) override {
    renamed.push_back(files);
    return 0;
  }
  void setFrontProcess() override { ++frontCalls; }
  // The count goes up before the real end runs, so it is right in both modes. With
  // `recordCloseOnly` the configuration and file work of the base is left out, and the window test
  // needs to prepare neither.
  void cropMsgWindowCloseCallBack() override {
    ++closeCallbacks;
    if (!recordCloseOnly) KRUIController::cropMsgWindowCloseCallBack();
  }
  // Lets a test make the window at a moment it chooses, so that openCropWindow() can first be
  // tried without one.
  bool makeCropMessageWindow() { return createCropMessageWindow(); }

  std::vector<QList<QUrl>> renamed;
  int frontCalls = 0;
  int closeCallbacks = 0;
  bool recordCloseOnly = false;
};

// Joins the recording hub to a fake scan controller: tests drive the hub, then compare the calls
// the fake has noted. The bundle path, the crop waits, the active device pointer and the open
// configuration are process-wide and outlive the fixture object, which is why TearDown resets
// them.
class KRUIControllerCrop : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    scan.setHardwareType(16);
    // Shortens both waits so that tests passing through them are not held up.
    KRSetCropWaitsForTest(milliseconds(1), milliseconds(1));
    // The configuration store routes the profile kinds by the hub's quick-launch mode.
    g_pUIController = &hub;
    hub.m_bPickPane = 0;
  }
  void TearDown() override {
    // A tool left running by a failed check is ended here, never waited for.
    if (hub.m_taskCropTask && hub.m_taskCropTask->state() != QProcess::NotRunning) {
      hub.m_taskCropTask->kill();
      // kill() returns without waiting for the process to go, so this bounded wait lets QProcess
      // notice the end before cropClosed() runs.
      hub.m_taskCropTask->waitForFinished(5000);
    }
    // Runs after each test, with or without a tool; a repeated call does not finish the scan a
    // second time, as the tool test checks.
    hub.cropClosed();
    // Several tests start from a null gPropertyList, so a configuration left open here would
    // change what they see.
    NConfigMethods::CloseConfig();
    // The deletion test points this at a model on its own stack, so the pointer must not reach the
    // next test.
    g_pobjActiveDeviceCtl = nullptr;
    KRSetCropWaitsForTest(milliseconds(0), milliseconds(0));
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    // Set by the crop tool fixture and inherited by any program started later; unsetting a name
    // that was never set does nothing.
    for (const char* name : {"KR_STANDIN_RECORD", "KR_STANDIN_BUNDLE_ID", "KR_STANDIN_CREATOR"}) unsetenv(name);
  }

  // Sheets of the given hardware types, one face each.
  void putSheets(const std::vector<int>& types) {
    scan.m_arrSheetImage.clear();
    for (int type : types) {
      auto* sheet = new KR_SHEET_IMG();
      sheet->iHardwareType = type;
      // With one face, deleting it leaves nothing of the sheet; the deletion test raises this to
      // two where the counters have to stay as they are.
      sheet->iFaceCount = 1;
      scan.m_arrSheetImage.append(sheet);
    }
  }
  // The arguments of every recorded call of `method`.
  std::vector<QVariantList> argsOf(const char* method) const {
    // Comparing the whole list with an expected one checks the number of calls together with their
    // arguments, so a repeated call fails too.
    std::vector<QVariantList> out;
    for (const KrFakeScanController::Call& c : scan.callsOf(method)) out.push_back(c.args);
    return out;
  }
  bool called(const char* method) const { return !scan.callsOf(method).empty(); }
  // The arguments of one setSettingToKRCropPlist call. `sheet` is the position in the full sheet
  // list, while `selected` and `count` run over the overhead sheets alone: in the list 16, 40, 16,
  // 40, 40 the sheet at 3 has selected 1 and count 3.
  static QVariantList cropFileWrite(long sheet, int selected, int count) {
    return {expectedCropInfoPath(), QVariant::fromValue(static_cast<qlonglong>(sheet)), selected, 0, count, true};
  }
  static QString expectedCropInfoPath() {
    std::string folder;
    // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
    EXPECT_EQ(GetTempFolder(folder, nullptr), 0);
    return QString::fromStdString(folder) + "/CropInfo.plist";
  }
  // A failed ASSERT returns from this helper and not from the test that called it.
  static void openConfig() { ASSERT_EQ(NConfigMethods::OpenConfig(16), 0); }

  // Declared before the hub, so it is built first and destroyed last, and stays valid for the
  // hub's whole life.
  KrFakeScanController scan;
  CropHub hub;
};

// ----- whether the crop tool is asked for ---------------------------------------------

TEST_F(KRUIControllerCrop, CropIsChosenForPageSizeOneOrTwoWithMultiCropOnAndNeverWithoutAnOpenConfiguration) {
  {
    // Has to come before OpenConfig: the refusal and its log line depend on gPropertyList still
    // being null.
    KRConsoleLines console;
    EXPECT_FALSE(hub.bSelectCrop());
    EXPECT_EQ(console.count("gPropertyList is NULL"), 1);
  }
  ASSERT_EQ(NConfigMethods::OpenConfig(40), 0);
  // Both values have to fit: 2/1 chooses the crop, 2/0 fails on the multi-crop value alone, and
  // 0/1 and 3/1 lie just outside the accepted page sizes on either side.
  const struct {
    long pageSize, multiCrop;
    bool crop;
  } cases[] = {{1, 1, true}, {2, 1, true}, {2, 0, false}, {0, 1, false}, {3, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.pageSize) + "/" + std::to_string(c.multiCrop));
    // The overhead set's stored page-size code (SetConfig stores a menu position).
    gPropertyListLenk->insert(NConfigMethods::GetKeyString(27), static_cast<int>(c.pageSize));
    NConfigMethods::SetConfig(30, c.multiCrop);
    EXPECT_EQ(hub.bSelectCrop(), c.crop);
  }
}

// ----- moving between the overhead sheets ------------------------------------------------

TEST_F(KRUIControllerCrop, PagesMoveOverTheOverheadSheetsOnlyAndEachMoveWritesTheCropFileForTheCurrentSheet) {
  // The overhead sheets (type 40) sit at 1, 3 and 4. Going on from 1 therefore has to pass the
  // sheet at 2 and land on 3, and going back from 3 has to land on 1.
  putSheets({16, 40, 16, 40, 40});
  scan.setLenkImgIndex(3);
  // Direction 2 goes to the first overhead sheet, 1 to the next and 0 to the previous.
  const struct {
    const char* what;
    int startAt, direction, current;
  } cases[] = {
      {"first", 3, 2, 1},
      {"next skips other sheets", 1, 1, 3},
      {"next on the last stays", 4, 1, 4},
      {"previous skips other sheets", 3, 0, 1},
      {"previous on the first stays", 1, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Drops the calls of the previous case, since the checks below expect exactly one write.
    scan.clear();
    scan.setLenkImgIndex(c.startAt);
    // The path is returned and the file written even when the index stays put at either end of the
    // list.
    EXPECT_EQ(hub.createCropPlistPathWithBeforeOrNextPage(c.direction), expectedCropInfoPath());
    EXPECT_EQ(scan.getLenkImgIndex(), c.current);
    // The selected index counts the overhead sheets before the current one.
    const int selected = c.current == 1 ? 0 : c.current == 3 ? 1 : 2;
    EXPECT_EQ(argsOf("setSettingToKRCropPlist"), (std::vector<QVariantList>{cropFileWrite(c.current, selected, 3)}));
    // The command and the cropped mark belong to the move to the first sheet; plain paging sends
    // neither.
    EXPECT_EQ(called("setCropAppCommand"), c.direction == 2);
    if (c.direction == 2) {
      EXPECT_EQ(argsOf("setCropAppCommand"), (std::vector<QVariantList>{{2}}));
      EXPECT_EQ(argsOf("setCroped"), (std::vector<QVariantList>{{true}}));
    }
  }
}

TEST_F(KRUIControllerCrop, NoPathIsHandedOutWithoutAnOverheadSheetAFileOrACompleteSheetList) {
  // Without a sheet of type 40 there is nothing to describe, so the hub gives up before any write.
  putSheets({16, 16});
  EXPECT_TRUE(hub.createCropPlistPathWithBeforeOrNextPage(2).isEmpty());
  EXPECT_FALSE(called("setSettingToKRCropPlist"));

  putSheets({40, 40});
  // Any non-zero status would do as a failed write; the path then stays empty although the sheets
  // are fine.
  scan.setResult("setSettingToKRCropPlist", 0x8001);
  {
    KRConsoleLines console;
    EXPECT_TRUE(hub.createCropPlistPathWithBeforeOrNextPage(1).isEmpty());
    EXPECT_EQ(console.count("Failed to create the KRCropInfo.plist"), 1);
  }
  // Writing succeeds again, so the next refusal can come from the sheet list alone.
  scan.setResult("setSettingToKRCropPlist", 0);

  scan.clear();
  // The null entry stands behind two usable sheets, and the move to the first one is still
  // refused. The list is thus checked before the command is sent or the file written.
  scan.m_arrSheetImage.append(nullptr);
  KRConsoleLines console;
  EXPECT_TRUE(hub.createCropPlistPathWithBeforeOrNextPage(2).isEmpty());
  EXPECT_EQ(console.count("pSheetIMGPtr is NULL"), 1);
  EXPECT_FALSE(called("setCropAppCommand"));
  EXPECT_FALSE(called("setSettingToKRCropPlist"));
}

// ----- the crop tool's result ---------------------------------------------------------------

TEST_F(KRUIControllerCrop, ADeletedSheetMovesTheBatchStartBackOrTheRunningCountsDown) {
  kr::test::KRDevCtlScriptedModel active;
  // The batch count that a deletion lowers is kept on the active device model, so the hub needs
  // one to reach.
  g_pobjActiveDeviceCtl = &active;
  // Each case starts with batch start 2 and both counts 2. Deleting sheet 0 shifts the later
  // sheets down, so the start becomes 1 and the counts stay. Deleting sheet 3, inside the batch,
  // leaves the start and lowers both counts to 1. With two faces the sheet itself remains and all
  // three values stay at 2.
  const struct {
    const char* what;
    int sheet, faces;
    int32_t start, latest;
    uint32_t batch;
  } cases[] = {
      {"a sheet before the batch start", 0, 1, 1, 2, 2},
      {"a sheet of the batch", 3, 1, 2, 1, 1},
      {"a sheet that keeps a face", 3, 2, 2, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    putSheets({40, 40, 40, 40});
    scan.m_arrSheetImage.at(c.sheet)->iFaceCount = c.faces;
    scan.m_DFCKStartIndex = 2;
    scan.m_nLastestScanCount = 2;
    active.m_ulSheetCount = 2;
    scan.setLenkImgIndex(c.sheet);
    // Forgets recorded calls only; the sheets, the counters and the current index set above remain
    // in force.
    scan.clear();
    hub.doCropFinishedWithDeleteOrNot(1);
    // The removal is requested in all three cases, also where the sheet keeps a face; the cases
    // differ in the counters alone.
    EXPECT_EQ(argsOf("removeSheetImageForKRCrop"),
              (std::vector<QVariantList>{{QVariant::fromValue(static_cast<qlonglong>(c.sheet)), true}}));
    EXPECT_EQ(scan.m_DFCKStartIndex, c.start);
    EXPECT_EQ(scan.m_nLastestScanCount.load(), c.latest);
    EXPECT_EQ(active.m_ulSheetCount.load(), c.batch);
  }
}

TEST_F(KRUIControllerCrop, AKeptResultIsReadBackFromTheCropFileIntoTheCurrentSheet) {
  putSheets({40, 40});
  scan.setLenkImgIndex(1);
  // The argument 0 keeps the sheet where 1 deletes it.
  hub.doCropFinishedWithDeleteOrNot(0);
  EXPECT_EQ(argsOf("getSettingFromKRCropPlist"),
            (std::vector<QVariantList>{{expectedCropInfoPath(), QVariant::fromValue(1LL), true}}));
  EXPECT_FALSE(called("removeSheetImageForKRCrop"));
  EXPECT_EQ(scan.m_arrSheetImage.count(), 2u);
}

// ----- the crop tool program ------------------------------------------------------------------

class KRUIControllerCropTool : public KRUIControllerCrop {
 protected:
  // The base has to run first: it sets the shared bundle path, which is then replaced by that of a
  // private copy holding the tool.
  void SetUp() override {
    KRUIControllerCrop::SetUp();
    const fs::path app = kr::test::copyManagerBundle({}, false);
    const fs::path tool = app / "Contents/Resources/KRCrop.app/Contents/MacOS/KRCrop";
    fs::create_directories(tool.parent_path());
    fs::create_hard_link(kr::test::standinProgram(), tool);
    kr::bundle::setMainBundlePath(app.string());
    // The tool inherits the environment of this process, so the variables must be in place before
    // launchCrop().
    setenv("KR_STANDIN_RECORD", record.file().c_str(), 1);
    setenv("KR_STANDIN_BUNDLE_ID", KR_CROP_BUNDLE_ID, 1);
    setenv("KR_STANDIN_CREATOR", "CROP", 1);
  }
  // The first recorded start, or 0 when the tool has not started.
  pid_t launched() {
    const std::vector<pid_t> pids = record.started("KRCrop");
    return pids.empty() ? 0 : pids.front();
  }
  // Built with the fixture object, so its file name is ready when SetUp passes it on.
  kr::test::KrStandinRecord record{kr::test::freshDir("crop") / "record.txt"};
};

TEST_F(KRUIControllerCropTool, ThePageGoesToTheRunningToolAndItsEndFinishesTheJob) {
  // This value is expected back as the first argument on the tool's command line.
  scan.setResult("getOCRLanguageIDAndSetOCRInfoForCrop", 1);
  putSheets({40, 40});
  hub.launchCrop(0, 0, 0);
  // The tool writes its record from another process, so the test waits for entries with a limit.
  // The pid is not known yet, hence the 0.
  ASSERT_TRUE(record.waitFor(0, "start", "KRCrop", std::chrono::seconds(10)));
  // Later steps address events and the quit message to this pid, so going on without one would be
  // pointless.
  ASSERT_NE(launched(), 0);
  EXPECT_EQ(record.argvOf(launched()).size(), 3u);
  EXPECT_EQ(record.argvOf(launched())[1], "1");  // the OCR language, then the English flag
  EXPECT_EQ(hub.frontCalls, 1);
  ASSERT_NE(hub.m_timerCheckCropRunning, nullptr);
  EXPECT_EQ(hub.m_timerCheckCropRunning->interval(), 2000);
  // Started is not enough: events are sent only after the tool has reported that it is ready.
  ASSERT_TRUE(record.waitFor(launched(), "ready", "", std::chrono::seconds(10)));

  // A second launch while the tool runs starts nothing.
  hub.launchCrop(0, 0, 0);
  EXPECT_EQ(record.started("KRCrop").size(), 1u);

  // Sheet 1, selected 1 of 2 overhead sheets; the same three numbers come back in the crop file
  // write checked below.
  EXPECT_EQ(hub.setInfoToCrop(1, 1, 2), 0u);
  ASSERT_TRUE(record.waitFor(launched(), "event", "krtc stcp", std::chrono::seconds(10)));
  const std::vector<std::string> events = record.events(launched(), "krtc stcp");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_NE(events[0].find("path=\"" + expectedCropInfoPath().toStdString() + "\""), std::string::npos);
  EXPECT_EQ(scan.getLenkImgIndex(), 1);
  EXPECT_EQ(argsOf("setSettingToKRCropPlist"), (std::vector<QVariantList>{cropFileWrite(1, 1, 2)}));
  EXPECT_EQ(hub.getScanIntValueWithType(kWindowType), kCropToolWindowType);
  EXPECT_EQ(argsOf("setCropHasOpened"), (std::vector<QVariantList>{{true}}));
  // The tool, found by its creator code in the process registry, was brought to the front.
  EXPECT_TRUE(record.waitFor(launched(), "event", "misc actv", std::chrono::seconds(10)));

  hub.quitCrop();
  ASSERT_TRUE(record.waitFor(launched(), "event", "krtc rqqt", std::chrono::seconds(10)));
  EXPECT_NE(record.events(launched(), "krtc rqqt")[0].find("scn1=0"), std::string::npos);

  // The watch sees nothing while the tool runs; its end finishes the job once.
  hub.handleCheckCropRunning();
  EXPECT_FALSE(called("finishScan"));
  ASSERT_EQ(kr::messages::sendQuit(launched()), 0);
  // Comes after the quit message, as it waits for the tool to end. Afterwards task and timer are
  // both gone and the scan has been finished once.
  hub.waitCropExit();
  EXPECT_EQ(hub.m_taskCropTask, nullptr);
  EXPECT_EQ(hub.m_timerCheckCropRunning, nullptr);
  EXPECT_EQ(argsOf("finishScan"), (std::vector<QVariantList>{{false, false, true}}));
  EXPECT_FALSE(scan.getQuitCropDoFinishScan());
  // The job is already finished, so this call must not add a second finishScan.
  hub.cropClosed();
  EXPECT_EQ(argsOf("finishScan").size(), 1u);
}

TEST_F(KRUIControllerCropTool, WithoutARunningToolNothingIsHandedOverAndTheFailuresAreLogged) {
  putSheets({40});
  // Captures the whole test, so the counts below add up over all steps.
  KRConsoleLines console;
  const uint32_t st = hub.setInfoToCrop(0, 0, 1);
  // The status of the failed send is passed through to the caller unchanged.
  EXPECT_EQ(st, static_cast<uint32_t>(kr::messages::kMsgNoSuchProcess));
  EXPECT_EQ(console.count("CropTask is not Running"), 1);
  EXPECT_EQ(console.count("Failed to sendAEPathToCrop"), 1);
  EXPECT_NE(hub.getScanIntValueWithType(kWindowType), kCropToolWindowType);
  EXPECT_FALSE(called("setCropHasOpened"));
  EXPECT_FALSE(scan.getQuitCropDoFinishScan());

  // A file that cannot be written is not announced.
  scan.setResult("setSettingToKRCropPlist", 0x8001);
  // Here the status of the write comes back, which shows that the hub stops before trying to reach
  // the tool.
  EXPECT_EQ(hub.setInfoToCrop(0, 0, 1), 0x8001u);
  EXPECT_EQ(console.count("Failed to create the KRCropInfo.plist"), 1);

  hub.quitCrop();
  EXPECT_EQ(console.count("Failed to sendAEDataToCrop"), 1);

  // A bundle without the tool: the launch fails and nothing watches it.
  kr::bundle::setMainBundlePath(kr::test::copyManagerBundle({}, false));
  hub.launchCrop(0, 0, 0);
  EXPECT_EQ(console.count("Fail to launch KRCrop.app"), 1);
  EXPECT_EQ(hub.m_timerCheckCropRunning, nullptr);
  EXPECT_EQ(hub.frontCalls, 0);
  EXPECT_TRUE(record.started("KRCrop").empty());
}

// ----- the end of the crop message ---------------------------------------------------------

TEST_F(KRUIControllerCrop, WithoutAnExtensionApplicationTheFilesAreRenumberedAndReleasedTheRenamePanelOnlyWithRename) {
  openConfig();
  hub.m_bPickPane = 0;
  const QList<QUrl> files{QUrl::fromLocalFile("/scans/a.pdf"), QUrl::fromLocalFile("/scans/b.pdf")};
  for (long rename : {0L, 1L}) {
    SCOPED_TRACE(rename);
    NConfigMethods::SetConfig(41, rename);
    // Set anew on each pass, because the end of the previous pass asked for the files to be
    // forgotten.
    scan.setResultFileURLs(files);
    scan.clear();
    hub.renamed.clear();
    hub.cropMsgWindowCloseCallBack();
    std::vector<QString> order;
    // Other calls are left out, so the comparison fixes the relative order of these three: the
    // serial numbers are changed while the result files are still known, and the sheets are
    // released last.
    for (const KrFakeScanController::Call& c : scan.calls())
      if (c.method == "modifySerialNumberForArray" || c.method == "clearResultFiles" || c.method == "releaseSheetArray")
        order.push_back(c.method);
    EXPECT_EQ(order, (std::vector<QString>{"modifySerialNumberForArray", "clearResultFiles", "releaseSheetArray"}));
    EXPECT_EQ(argsOf("releaseSheetArray"), (std::vector<QVariantList>{{true}}));
    if (rename == 1)
      EXPECT_EQ(hub.renamed, (std::vector<QList<QUrl>>{files}));
    else
      EXPECT_TRUE(hub.renamed.empty());
    EXPECT_NE(gPropertyList, nullptr);  // opened by the test, left open
  }
}

// While the quick-launch menu works on the job's files they are neither
// forgotten nor deleted.
TEST_F(KRUIControllerCrop, TheEndKeepsTheFilesWhileTheQuickLaunchMenuHasThem) {
  openConfig();
  hub.m_bPickPane = 0;
  NConfigMethods::SetConfig(41, 0L);
  scan.setResultFileURLs({QUrl::fromLocalFile("/scans/a.pdf")});
  hub.m_bPPLaunched = true;
  hub.cropMsgWindowCloseCallBack();
  // The renumbering still takes place; only the forgetting and the release are held back.
  EXPECT_TRUE(called("modifySerialNumberForArray"));
  EXPECT_FALSE(called("clearResultFiles"));
  EXPECT_FALSE(called("releaseSheetArray"));
  hub.m_bPPLaunched = false;
}

TEST_F(KRUIControllerCrop, TheEndOpensAClosedConfigurationForItselfAndOffersANewDeviceWhenOneMayBeAdded) {
  scan.setResult("checkCanDeviceAdd", 1);
  kr::test::PostedCount added("AddDeviceByController");
  // With a configuration already open, the null check after the call would say nothing about the
  // hub closing what it opened.
  ASSERT_EQ(gPropertyList, nullptr);
  hub.cropMsgWindowCloseCallBack();
  EXPECT_EQ(gPropertyList, nullptr);
  EXPECT_EQ(added.count, 1);
  EXPECT_EQ(argsOf("releaseSheetArray"), (std::vector<QVariantList>{{true}}));

  scan.setResult("checkCanDeviceAdd", 0);
  hub.cropMsgWindowCloseCallBack();
  // The counter runs over both calls, so a value still at 1 means that the second end posted
  // nothing.
  EXPECT_EQ(added.count, 1);
}

TEST_F(KRUIControllerCrop, AnExtensionApplicationWithoutSettingsShowsTheAlertAndForgetsTheApplication) {
  openConfig();
  scan.setExtAppPopupIndex(7);
  for (bool extAppJob : {false, true}) {
    SCOPED_TRACE(extAppJob);
    scan.m_bExtAppScan = extAppJob;
    // Stored again on each pass, since the first one ends with the id reset to 0.
    NConfigMethods::SetConfig(1, 205L);
    scan.clear();
    hub.frontCalls = 0;
    // The alert is answered while the call below is still running, so the answerer must exist
    // beforehand.
    kr::test::KRAlertAnswerer answer({"OK"});
    hub.cropMsgWindowCloseCallBack();
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, KRLocalizedString(QStringLiteral("QorKrMon")));
    EXPECT_EQ(answer.seen()[0].informativeText, KRLocalizedString(QStringLiteral("LaunchInvalidApp")));
    EXPECT_EQ(hub.frontCalls, 1);
    EXPECT_FALSE(scan.m_bAbsoluteErr.load());
    // A start value that is neither 0 nor 205, so a read that fails to fill it shows up.
    long id = -1;
    NConfigMethods::GetConfig(1, &id);
    // The id is reset to 0 for an ordinary scan, but stays 205 when the job came from the
    // extension application.
    EXPECT_EQ(id, extAppJob ? 205 : 0);
    // The files stay for a later try: nothing is renumbered or released.
    EXPECT_FALSE(called("modifySerialNumberForArray"));
    EXPECT_FALSE(called("releaseSheetArray"));
  }
}

TEST_F(KRUIControllerCrop, OpenExtensionSettingsDecideTheRenamePanelAndTheRegisteredApplicationIsWritten) {
  openConfig();
  const fs::path settings = kr::test::freshDir("extapp") / "Helper.krset.plist";
  const QList<QUrl> files{QUrl::fromLocalFile("/scans/c.pdf")};
  scan.setExtAppPopupIndex(7);
  scan.setResult("isActiveScan", 1);
  hub.m_bRegisterByExtApp = true;
  hub.m_iRegisterExtAppID = 207;
  // The panel needs rename on and card mode off: 1/0 shows it, 1/1 is stopped by the card mode and
  // 0/0 by the missing rename.
  const struct {
    int rename, cardMode;
    bool panel;
  } cases[] = {{1, 0, true}, {1, 1, false}, {0, 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rename) + "/" + std::to_string(c.cardMode));
    // An empty dictionary is enough for OpenConfig to succeed; the values that matter are put into
    // gDict afterwards.
    ASSERT_EQ(kr::plist::writePlistFile(QString::fromStdString(settings.string()), QVariantMap{},
                                        kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    ASSERT_EQ(NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(QString::fromStdString(settings.string()))), 0);
    // The settings as the application's job left them open.
    gDict->insert(NExtAppConfigMethods::GetKeyString(34), c.rename);
    gDict->insert(NExtAppConfigMethods::GetKeyString(11), c.cardMode);
    // Back to 0 on each pass, so finding 207 afterwards proves that this pass wrote the registered
    // id.
    NConfigMethods::SetConfig(1, 0L);
    scan.setResultFileURLs(files);
    scan.clear();
    hub.renamed.clear();
    hub.cropMsgWindowCloseCallBack();
    EXPECT_EQ(hub.renamed.size(), c.panel ? 1u : 0u);
    EXPECT_TRUE(called("modifySerialNumberForArray"));
    EXPECT_TRUE(called("releaseSheetArray"));
    long id = 0;
    NConfigMethods::GetConfig(1, &id);
    EXPECT_EQ(id, 207);
    EXPECT_NE(gDict, nullptr);  // opened by the test, left open
    // Closed here because the next pass writes and opens the same settings file again.
    NExtAppConfigMethods::CloseConfig();
  }
}

// ----- the crop message window that cannot open ------------------------------------------------

TEST_F(KRUIControllerCrop, ACropWindowThatIsMissingOrCannotOpenStillFinishesTheJob) {
  hub.recordCloseOnly = true;
  hub.openCropWindow();  // no window made
  EXPECT_EQ(hub.closeCallbacks, 1);

  ASSERT_TRUE(hub.makeCropMessageWindow());
  // An empty registration under this name makes the existing window fail to open, which is a
  // different path from having no window at all.
  KRRegisterWindowNib("CropMessageWindow", {});
  {
    kr::test::KRAlertAnswerer answer({"OK"});
    hub.openCropWindow();
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, "Crop Message Window Failed to Open!");
  }
  // The failed opening calls the end itself, since no window will ever close to do it.
  EXPECT_EQ(hub.closeCallbacks, 2);

  // A window that opens hands the end over to its close.
  KRCropMessageWndController::registerNib();
  hub.openCropWindow();
  // Still 2: opening alone must not finish the job, or the close below would finish it twice.
  EXPECT_EQ(hub.closeCallbacks, 2);
  EXPECT_TRUE(hub.cropMessageWindow()->isWindowOpenning());
  hub.cropMessageWindow()->closeWindow();
  EXPECT_EQ(hub.closeCallbacks, 3);
}

}  // namespace
