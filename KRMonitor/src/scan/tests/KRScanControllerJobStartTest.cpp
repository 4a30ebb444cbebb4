// The scan job's start against a scripted scanner, the recording hub and a
// recording plug-in: a new job (profiles, plug-in calls, the 23 properties
// written, the scanner started), a continuation of an interrupted job, every
// refusal with what the user sees and the state it leaves, and the save-folder
// probe (writable, a taken probe name, full and read-only folders through the
// probe's creation seam). The edition's scanner on the simulator is in
// KRScanControllerBatchTest.cpp.
#include <gtest/gtest.h>

#include <QApplication>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRNotificationCenter.h"
#include "KROCRProcess.h"
#include "KROCRSearchableThreadTestSeam.h"
#include "KRScanController.h"
#include "KRScanControllerJobStartTestSeam.h"
#include "KRScanControllerTestSupport.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrRecordingPlugIn.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KRAlertAnswerer;
using kr::test::KRDevCtlScriptedModel;
using kr::test::KrRecordingUIController;

// Keys that no caller varies are fixed here. reso is a code and not a dpi number: the continuation
// test passes 2 for 200 dpi, the long-page refusal 4 for 600 dpi. searchable 1, used together with
// scan mode 1, makes the job ask the hub for the OCR engine.
QVariantMap profile(int format, int searchable, int reso) {
  return {{"File Format", format}, {"PDFSearchable", searchable}, {"Resolutions", reso}, {"Color Mode", 0},
          {"QTbl", 1},             {"Button Defination", 0},       {"Muki Hosei", 1},   {"Skip Blank Page", 1},
          {"Reduce Bleed Through", 0}};
}

// The defaults describe a job that starts, so a test changes just the fields its case is about.
// withReceipt false leaves one of the four profiles out, which doScan answers with a console line
// and no job.
struct Partner {
  int scanMode = 2;
  QVariantMap common = {{"Should Save to Folder", 0}, {"Save Folder", ""}, {"Continue Scan", 0},
                        {"Page Size Code", 0},        {"PDFLagOcr", 1},   {"Mixed Paper Size Scan", 0}};
  QVariantMap document = profile(1, 0, 0);
  bool withReceipt = true;
};

// The manager's bundle of the build, its prefs domain holding the partner
// settings; the scripted edition's scanner opened in slot 1 and active.
class JobStart : public ::testing::Test {
 public:
  // replace swaps the domain's whole content, so an entry left out, such as Receipt, is gone even
  // when an earlier write stored it. The domain name comes from the main bundle, so
  // setMainBundlePath has to run first; a bundle without an identifier falls back to
  // KR_MANAGER_BUNDLE_ID. A failed ASSERT leaves this method, not the calling test.
  void write(const Partner& p) {
    QVariantMap all = {{"ScanMode", p.scanMode},
                       {"Common", p.common},
                       {"Document", p.document},
                       {"Business Card", profile(0, 0, 1)},
                       {"Photograph", profile(0, 0, 1)}};
    if (p.withReceipt) all.insert("Receipt", profile(0, 0, 1));
    const QString domain = QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID));
    ASSERT_EQ(kr::prefs::KrPrefsDomain(domain).replace(all), kr::prefs::PrefsStatus::Ok);
  }

 protected:
  // Builds the state from which doScan(0, false) starts a job: the scanner is opened, connected,
  // active, and of the edition's type in both the model and the controller. Several refusal cases
  // take one of these away again. The bundle path comes first because write finds the prefs domain
  // through it.
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    hub_.construct();
    hub_.setMavlorinBundle(&plugIn_);
    sc_ = std::make_unique<KRScanController>(&hub_);
    model_.SetDeviceType(kKRHardwareTypeEdition);
    model_.m_bDeviceOpened.store(true);
    sc_->m_DeviceCtl = &model_;
    sc_->setHardwareType(kKRHardwareTypeEdition);
    sc_->m_IsDeviceConnected.store(true);
    g_pobjActiveDeviceCtl = &model_;
    token_ = KRNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("AddDeviceByController"), nullptr, [this](const KRNotification&) { ++addDevicePosts_; });
    write(Partner{});
  }
  // The probe step and gIntApplicationType outlive the test, so they go back to neutral or the
  // next test would inherit a failing probe. The observer goes first because its handler captures
  // this, and the model is detached from the controller before the controller is destroyed.
  void TearDown() override {
    KRNotificationCenter::defaultCenter().removeObserver(token_);
    KRSetSaveProbeCreateStep(nullptr);
    gIntApplicationType = 0;
    sc_->m_DeviceCtl = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
    sc_.reset();
    NConfigMethods::CloseConfig();
    model_.m_bDeviceOpened.store(false);
    // The scripted model starts no scan thread: nothing else ends the scan Start began.
    model_.ScanThreadEnded();
  }

  // The one hub call `method` with its integer arguments.
  std::vector<int64_t> onlyCall(const std::string& method, size_t args) const {
    // A missing call gives an empty vector after the failed count, so the caller's comparison
    // fails too instead of reading calls[0]. Arguments are recorded as a0, a1 and so on:
    // onlyCall("openErrorWindow", 3) reads a0 to a2 and yields {4161, 0, 0} for a missing partner
    // application.
    const auto calls = hub_.callsOf(method);
    EXPECT_EQ(calls.size(), 1u) << method;
    std::vector<int64_t> out;
    if (calls.empty()) return out;
    for (size_t i = 0; i < args; ++i) out.push_back(calls[0].args.getInt("a" + std::to_string(i)));
    return out;
  }
  // The model records the call without running a thread. The count covers the whole test and
  // hub_.clear() does not touch it, so tests with two starts compare countOf with 2.
  bool started() const { return model_.countOf("CreateMainScanThread") > 0; }

  KrRecordingUIController hub_;
  kr::test::KrRecordingPlugIn plugIn_;
  KRDevCtlScriptedModel model_{kKRHardwareTypeEdition};
  std::unique_ptr<KRScanController> sc_;
  kr::test::ConsoleLines console_;
  KRObserverToken token_ = 0;
  int addDevicePosts_ = 0;
};

// ----- a new job and a continuation ----------------------------------------------------------

TEST_F(JobStart, ANewJobBuildsTheProfilesWritesThePropertiesAndStartsTheScanner) {
  // Leftovers of a job before: the output state and the hub's lists are reset.
  g_sFormat = 1;
  g_nLastPDFFileType = 2;
  sc_->m_nScanPageIndex.store(7);
  hub_.getDocumentFiles().append(QVariant(1));
  hub_.m_bDocumentJpgInAutoMode = true;

  // A result of 0 proves little by itself: doScan also returns 0 when it leaves without starting,
  // as it does while searchable PDFs are being made. The thread count, the status and the hub
  // calls below tell a real start.
  EXPECT_EQ(sc_->doScan(0, false), 0u);

  EXPECT_EQ(plugIn_.scanStarts(), 1);
  EXPECT_EQ(plugIn_.applicationChecks(), 1);
  EXPECT_TRUE(hub_.m_bCheckMavlorinExistBeforeSend);
  EXPECT_EQ(sc_->m_arrAllDifferentSetting.size(), 4);
  ASSERT_EQ(sc_->m_u8JobPropCount, 23);
  // The properties reached the controller's settings: 300 dpi, the JPEG format of scan mode 2.
  EXPECT_EQ(model_.GetScanSettings().SCAN_RES_X, 300);
  EXPECT_EQ(model_.GetScanSettings().SCAN_RES_Y, 300);
  EXPECT_EQ(model_.GetScanSettings().FILE_FORMAT, 2);
  EXPECT_TRUE(started()) << "KRDevCtl::Start ran the scan thread's creation";
  EXPECT_EQ(model_.countOf("DoCheckPropList"), 1u);

  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusScanning);
  EXPECT_TRUE(sc_->m_bScanOrProcessing.load());
  EXPECT_TRUE(sc_->m_bJobStarting.load());
  EXPECT_FALSE(sc_->m_bScanCanceled.load());
  EXPECT_TRUE(model_.m_bJobPending.load());
  EXPECT_EQ(g_sFormat, 2);
  EXPECT_EQ(g_u64FaceDocType, 0xFFFFFFFFull);
  EXPECT_EQ(g_nLastPDFFileType, 0);
  EXPECT_EQ(sc_->m_nScanPageIndex.load(), 0);
  EXPECT_TRUE(hub_.getDocumentFiles().isEmpty());
  EXPECT_FALSE(hub_.m_bDocumentJpgInAutoMode);
  EXPECT_EQ(hub_.countOf("openScanWindow"), 1u);
  EXPECT_EQ(hub_.countOf("initOCREngin"), 1u);
  // No profile of the job asks for a searchable PDF: the engine is not checked.
  EXPECT_EQ(hub_.countOf("checkOCREngineExistWithExtAppConfig"), 0u);
  EXPECT_EQ(hub_.countOf("doWithError"), 0u);
  EXPECT_EQ(addDevicePosts_, 0) << "a running job posts no device-add notice";
}

TEST_F(JobStart, AContinuationKeepsTheJobAndAppendsTheBatchWithoutANewStart) {
  ASSERT_EQ(sc_->doScan(0, false), 0u);
  // Copied by value before the second doScan, so the byte comparison below sets the first job's 23
  // records against what the continuation left in m_arrJobProps.
  const std::vector<KR_PROP> firstProps(sc_->m_arrJobProps.begin(), sc_->m_arrJobProps.begin() + 23);

  // The batch was interrupted after 3 sheets and has ended; the profiles
  // changed meanwhile.
  model_.ScanThreadEnded();
  sc_->m_bScanCanceled.store(true);
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  sc_->m_u32PageCnt = 5;
  // The continuation adds the interrupted batch to the start index and counts the new batch from
  // zero: 2 + 3 gives 5, and m_nLastestScanCount goes from 3 to 0. The page count 5 and the page
  // index 6 belong to the job and stay.
  sc_->m_DFCKStartIndex = 2;
  sc_->m_nLastestScanCount.store(3);
  sc_->m_nScanPageIndex.store(6);
  hub_.getDocumentFiles().append(QVariant(1));
  Partner changed;
  changed.document = profile(1, 0, 2);  // 200 dpi
  changed.scanMode = 1;
  write(changed);

  EXPECT_EQ(sc_->doScan(2, true), 0u);

  EXPECT_EQ(plugIn_.scanStarts(), 1) << "no second ScanStart";
  EXPECT_EQ(plugIn_.applicationChecks(), 1);
  EXPECT_EQ(sc_->m_DFCKStartIndex, 5);
  EXPECT_EQ(sc_->m_nLastestScanCount.load(), 0);
  EXPECT_EQ(sc_->m_u32PageCnt, 5u);
  EXPECT_EQ(sc_->m_nScanPageIndex.load(), 6);
  EXPECT_EQ(hub_.getDocumentFiles().size(), 1);
  // The scan type passed to the continuation is noted, although the properties stay as first
  // built.
  EXPECT_EQ(sc_->m_lastScanType, 2u);
  for (int i = 0; i < 23; ++i)
    EXPECT_EQ(std::memcmp(&firstProps[i], &sc_->m_arrJobProps[i], sizeof(KR_PROP)), 0) << "record " << i;
  EXPECT_EQ(model_.GetScanSettings().SCAN_RES_X, 300) << "the first build was written again";
  EXPECT_EQ(model_.countOf("CreateMainScanThread"), 2u);
  EXPECT_FALSE(sc_->m_bScanCanceled.load());
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusScanning);
}

TEST_F(JobStart, AFinishedJobLeavesTheNextPressAWorkingStart) {
  ASSERT_EQ(sc_->doScan(0, false), 0u);
  model_.ScanThreadEnded();
  sc_->finishScan(true, false, false);
  EXPECT_FALSE(sc_->m_bJobStarting.load()) << "the finish reached the job's end";
  ASSERT_NE(sc_->extAppConfig(), nullptr);
  // Planted after the finish, so it is the next doScan that has to clear it. ScanStart is counted
  // a second time below because this press begins a new job, unlike a continuation.
  sc_->m_errSendMavlorin = 4163;  // the first job's delivery was refused
  hub_.setMonitorStatus(kKRMonitorStatusIdle);

  EXPECT_EQ(sc_->doScan(0, false), 0u);
  EXPECT_EQ(model_.countOf("CreateMainScanThread"), 2u);
  EXPECT_EQ(sc_->m_errSendMavlorin, 0) << "a delivery error belongs to its own job";
  EXPECT_EQ(plugIn_.scanStarts(), 2);
}

// The last job's searchable PDFs are still being made: a new job would free
// the page entries its thread waits on.
TEST_F(JobStart, NoNewJobWhileTheLastJobsSearchablePDFsAreStillBeingMade) {
  g_pScanController = sc_.get();
  sc_->m_ocrProcess = new KROCRProcess(sc_.get());
  // The list holds raw pointers and the thread works on this very entry, so the test compares the
  // pointer itself: a list rebuilt with equal content would not do.
  auto* waiting = new KR_OCR_PAGE_INFO;
  waiting->nFileIndex = 1;
  waiting->urlOnePagePDF = QStringLiteral("/pages/page1.pdf");
  sc_->m_arrPDFInfoForOCR.push_back(waiting);
  ASSERT_EQ(sc_->m_ocrProcess->createPDFForOCRThread(), 0u);
  // Set to idle so that the refusal cannot be put down to a busy monitor; the active thread is the
  // reason left.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);

  EXPECT_EQ(sc_->doScan(0, false), 0u);
  EXPECT_FALSE(started());
  EXPECT_EQ(plugIn_.scanStarts(), 0);
  ASSERT_EQ(sc_->m_arrPDFInfoForOCR.size(), 1u);
  EXPECT_EQ(sc_->m_arrPDFInfoForOCR[0], waiting) << "the thread's entries stay";
  EXPECT_TRUE(sc_->m_ocrProcess->getOCRProcessThreadActive());

  // Once the thread has ended the next press starts the job.
  sc_->m_bCreatePDFThreadCancel.store(true);
  ASSERT_TRUE(KRWaitForSearchableThreadForTesting(*sc_->m_ocrProcess, 20000));
  EXPECT_EQ(sc_->doScan(0, false), 0u);
  EXPECT_TRUE(started());
  EXPECT_TRUE(sc_->m_arrPDFInfoForOCR.empty());
  EXPECT_FALSE(sc_->m_bCreatePDFThreadCancel.load());
}

TEST_F(JobStart, NoStartWhileTheInterruptedBatchIsStillScanning) {
  ASSERT_EQ(sc_->doScan(0, false), 0u);
  // ScanThreadEnded has not been called, so the model still counts as scanning. That is what
  // refuses the two calls below, since the status is put back to idle.
  ASSERT_TRUE(model_.GetScanRunning());
  // Interrupted (a refused file), while the feeder goes on to the end.
  sc_->m_bScanCanceled.store(true);
  sc_->m_DFCKStartIndex = 2;
  sc_->m_nLastestScanCount.store(3);
  model_.m_ulFaceCount.store(5);
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  hub_.clear();
  // Neither kind of call may touch the counts the feeder is still working with. Had the
  // continuation gone ahead, the start index would read 2 + 3 = 5 and the batch count 0. The hub
  // was cleared before the loop, so an empty call list means that nothing was shown.
  for (const bool isContinue : {true, false}) {
    SCOPED_TRACE(isContinue);
    EXPECT_EQ(sc_->doScan(0, isContinue), 0u);
    EXPECT_EQ(sc_->m_DFCKStartIndex, 2);
    EXPECT_EQ(sc_->m_nLastestScanCount.load(), 3);
    EXPECT_EQ(model_.m_ulFaceCount.load(), 5u);
    EXPECT_EQ(model_.countOf("CreateMainScanThread"), 1u);
    EXPECT_TRUE(sc_->m_bScanCanceled.load());
    EXPECT_TRUE(hub_.calls().empty());
  }
}

// A continuation that cannot start keeps the interrupted job with its files
// and goes back to the continue-scan dialog, whose stop delivers them.
TEST_F(JobStart, AFailedContinuationKeepsTheJobAndReopensTheContinueDialog) {
  const struct {
    const char* name;
    std::function<void(KrRecordingUIController&, KRDevCtlScriptedModel&)> fail;
  } rows[] = {
      {"scanner start fails",
       [](KrRecordingUIController&, KRDevCtlScriptedModel& m) {
         // setResult is given a signed int, so the cast hands on the same 32 bits as a negative
         // number.
         m.setResult("DoCheckPropList", static_cast<int>(0xD0030005u));
       }},
      {"scan window cannot open", [](KrRecordingUIController& h, KRDevCtlScriptedModel&) { h.setAnswer("openScanWindow", 1); }},
  };
  ASSERT_EQ(sc_->doScan(0, false), 0u);
  model_.ScanThreadEnded();
  sc_->m_ArrayFilesURL.append(QUrl::fromLocalFile("/tmp/first-batch.jpg"));
  sc_->m_u32PageCnt = 2;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    sc_->m_bScanCanceled.store(true);
    hub_.setMonitorStatus(kKRMonitorStatusIdle);
    hub_.clear();
    row.fail(hub_, model_);
    // Set up before doScan, because the alert is raised inside that call and its OK has to be
    // ready by then.
    KRAlertAnswerer answerer({"OK"});

    sc_->doScan(0, true);

    ASSERT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(answerer.seen()[0].text, QStringLiteral("Scanning Starting failed!"));
    EXPECT_TRUE(sc_->m_bScanCanceled.load());
    EXPECT_EQ(sc_->m_ArrayFilesURL.size(), 1);
    EXPECT_EQ(sc_->m_u32PageCnt, 2u);
    // Both failures reopen the dialog with the same arguments and leave the status at Error. In a
    // new job the same two failures end idle with just the alert, as the refusal table shows:
    // there is no earlier batch to deliver.
    EXPECT_EQ(onlyCall("openContinueScanWindow", 2), (std::vector<int64_t>{39, 0}));
    EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
    EXPECT_FALSE(sc_->m_bScanOrProcessing.load());
    EXPECT_TRUE(sc_->m_bJobStarting.load()) << "the dialog's stop ends the job";
    // Both failures are undone whichever row ran, so that the next row meets just its own.
    model_.clearResult("DoCheckPropList");
    hub_.setAnswer("openScanWindow", 0);
  }
}

// ----- refusals ---------------------------------------------------------------------------------

// A refusal: how to provoke it, what the user sees (a hub call with its
// arguments, or alerts by their texts) and the state afterwards.
struct Refusal {
  const char* name;
  // The fixture's parts come in as arguments because the lambdas are written outside the class and
  // cannot reach its protected members; write is public for the same reason.
  std::function<void(JobStart&, KRScanController&, KrRecordingUIController&, KRDevCtlScriptedModel&)> setUp;
  std::string hubCall;           // empty: none expected
  // The length of the list is also the number of arguments read: {54, 0} compares two, {4161, 0,
  // 0} three.
  std::vector<int64_t> hubArgs;  // its integer arguments
  std::vector<std::pair<QString, QString>> alerts;
  uint32_t status;
  // True in exactly the rows that end idle. A start given up for good posts AddDeviceByController
  // once, while an open dialog or a running scan holds the notice back.
  bool addDevicePosted;
  // Sets m_bScanCanceled before the call, which marks an interrupted job; doScan itself is still
  // called with false. m_bJobStarting is then expected to stay false in spite of the dialog.
  bool continuation = false;
};

// The parameter is an index into refusals(), so the table is built afresh for each test.
class JobStartRefusals : public JobStart, public ::testing::WithParamInterface<int> {};

const QString kStartFailed = QStringLiteral("Scanning Starting failed!");
const QString kGeneralOccured = QStringLiteral("General Error Occured!");

std::vector<Refusal> refusals() {
  using Sc = KRScanController;
  using Hub = KrRecordingUIController;
  using Model = KRDevCtlScriptedModel;
  // Returns a set-up step that takes the default settings, applies the change and replaces the
  // prefs domain. It runs after SetUp, so its settings win over the fixture's.
  auto partner = [](std::function<void(Partner&)> change) {
    return [change](JobStart& t, Sc&, Hub&, Model&) {
      Partner p;
      change(p);
      t.write(p);
    };
  };
  return {
      {"partner application missing", [](JobStart&, Sc&, Hub&, Model&) {}, "openErrorWindow", {4161, 0, 0}, {},
       kKRMonitorStatusScanning, false},
      {"monitor busy", [](JobStart&, Sc&, Hub& h, Model&) { h.setMonitorStatus(kKRMonitorStatusScanning); }, "", {},
       {}, kKRMonitorStatusScanning, false},
      {"no active controller", [](JobStart&, Sc&, Hub&, Model&) { g_pobjActiveDeviceCtl = nullptr; }, "", {}, {},
       kKRMonitorStatusIdle, true},
      {"OCR engine missing",
       [partner](JobStart& t, Sc& s, Hub& h, Model& m) {
         // partner gives back a function that is called at once with the row's arguments. Scan
         // mode 1 with PDFSearchable 1 makes the start ask for the engine, and the hub's answer
         // 151 goes on to doWithError unchanged.
         partner([](Partner& p) { p.document = profile(1, 1, 0); p.scanMode = 1; })(t, s, h, m);
         h.setAnswer("checkOCREngineExistWithExtAppConfig", 151);
       },
       "doWithError", {151, 0}, {}, kKRMonitorStatusError, false},
      {"not connected", [](JobStart&, Sc& s, Hub&, Model&) { s.m_IsDeviceConnected.store(false); }, "doWithError",
       {54, 0}, {}, kKRMonitorStatusError, false},
      {"network scanner lost",
       [](JobStart&, Sc& s, Hub& h, Model&) {
         // Three rows share the lost connection and differ in what explains it: nothing more gives
         // 54, this flag gives 35 with 0x10003 as the second argument, and m_bOccupied on the
         // model gives 55.
         s.m_IsDeviceConnected.store(false);
         h.m_bDeviceWifiDisconnect = true;
       },
       "doWithError", {35, 0x10003}, {}, kKRMonitorStatusError, false},
      {"held by a mobile device",
       [](JobStart&, Sc& s, Hub&, Model& m) {
         s.m_IsDeviceConnected.store(false);
         m.m_bOccupied.store(true);
       },
       "doWithError", {55, 0}, {}, kKRMonitorStatusError, false},
      {"long-page continuation on a model without long pages",
       [](JobStart&, Sc& s, Hub&, Model& m) {
         // The type is changed on both sides, as in SetUp, so that model and controller agree.
         m.SetDeviceType(10);
         s.setHardwareType(10);
         s.m_bLongPageSizeScan = true;
       },
       "doWithError", {98, 0}, {}, kKRMonitorStatusError, false, true},
      {"page-size code outside 0..9", partner([](Partner& p) { p.common["Page Size Code"] = 12; }), "", {},
       {{"Failed to collect properties for scanning!", "General Error!"}, {kStartFailed, kGeneralOccured}},
       kKRMonitorStatusIdle, true},
      {"extension-application settings unreadable",
       [](JobStart&, Sc&, Hub& h, Model&) {
         // write stores partner settings and nothing for an extension application, so there is
         // nothing to read for this ID. One alert follows, whereas the page-size row shows an
         // alert of its own before the general one.
         h.m_bRegisterByExtApp = true;
         h.m_iRegisterExtAppID = 250;
       },
       "", {}, {{kStartFailed, kGeneralOccured}}, kKRMonitorStatusIdle, true},
      {"scan window cannot open", [](JobStart&, Sc&, Hub& h, Model&) { h.setAnswer("openScanWindow", 1); }, "", {},
       {{kStartFailed, kGeneralOccured}}, kKRMonitorStatusIdle, true},
      {"scanner start fails",
       [](JobStart&, Sc&, Hub&, Model& m) { m.setResult("DoCheckPropList", static_cast<int>(0xD0030005u)); }, "", {},
       {{kStartFailed, kGeneralOccured}}, kKRMonitorStatusIdle, true},
      {"long page at 600 dpi",
       [partner](JobStart& t, Sc& s, Hub& h, Model& m) {
         // The refusal comes through openErrorWindow with three arguments, like the missing
         // partner application, but here the status ends at Error and there it stays at Scanning.
         partner([](Partner& p) { p.document = profile(1, 0, 4); p.scanMode = 1; })(t, s, h, m);
         m.m_bLongPageScan.store(true);
       },
       "openErrorWindow", {102, 0, 0}, {}, kKRMonitorStatusError, false},
  };
}

}  // namespace

TEST_P(JobStartRefusals, ShowTheirMessageAndEndTheStart) {
  const Refusal r = refusals()[static_cast<size_t>(GetParam())];
  SCOPED_TRACE(r.name);
  // The row's lambda cannot reach plugIn_, so the row's name serves as the switch. Renaming that
  // row would leave the application present, and the case would no longer be provoked.
  plugIn_.applicationPresent = std::string(r.name) != "partner application missing";
  r.setUp(*this, *sc_, hub_, model_);
  if (r.continuation) sc_->m_bScanCanceled.store(true);
  QStringList presses;
  for (size_t i = 0; i < r.alerts.size(); ++i) presses << "OK";
  KRAlertAnswerer answerer(presses);

  sc_->doScan(0, false);

  if (!r.hubCall.empty()) {
    EXPECT_EQ(onlyCall(r.hubCall, r.hubArgs.size()), r.hubArgs);
  }
  // Asserted and not just expected, because the loop below indexes seen() by the row's alerts.
  ASSERT_EQ(answerer.seen().size(), r.alerts.size());
  for (size_t i = 0; i < r.alerts.size(); ++i) {
    EXPECT_EQ(answerer.seen()[i].text, r.alerts[i].first);
    EXPECT_EQ(answerer.seen()[i].informativeText, r.alerts[i].second);
  }
  EXPECT_EQ(hub_.m_MonitorStatus.load(), r.status);
  // Holds for the failing scanner start too: DoCheckPropList fails before the scan thread is
  // created.
  EXPECT_FALSE(started());
  EXPECT_EQ(addDevicePosts_, r.addDevicePosted ? 1 : 0);
  EXPECT_FALSE(sc_->m_bScanOrProcessing.load());
  if (!r.alerts.empty()) {
    EXPECT_FALSE(sc_->m_bScanCanceled.load()) << "a failed start clears the interruption";
  }
  // A new job refused with a dialog leaves its batch end to the dialog's
  // stop; one given up without a dialog has paid it already.
  EXPECT_EQ(sc_->m_bJobStarting.load(), !r.hubCall.empty() && !r.continuation);
}

// The range takes its end from the table, so a row added there runs without a change here.
INSTANTIATE_TEST_SUITE_P(Table, JobStartRefusals, ::testing::Range(0, static_cast<int>(refusals().size())));

TEST_F(JobStart, RefusalsLeaveTheirOwnState) {
  // Partner application missing: the plug-in's code is kept for the dialog.
  plugIn_.applicationPresent = false;
  // The cases run one after another on the same controller, so each sets the status, flags and
  // settings it depends on. ScanStart counts 1 although the job is refused: the plug-in hears of
  // the start before the application check ends it.
  sc_->doScan(0, false);
  EXPECT_EQ(sc_->m_errSendMavlorin, -1006);
  EXPECT_FALSE(hub_.m_bCheckMavlorinExistBeforeSend);
  EXPECT_EQ(plugIn_.scanStarts(), 1);

  // A busy monitor touches nothing of the running job.
  hub_.clear();
  plugIn_.clear();
  plugIn_.applicationPresent = true;
  hub_.setMonitorStatus(kKRMonitorStatusScanning);
  sc_->m_bScanOrProcessing.store(true);
  // A start that got past the busy check would turn this 1 into 2, as the new-job test shows.
  g_sFormat = 1;
  sc_->doScan(0, false);
  EXPECT_EQ(plugIn_.scanStarts(), 0);
  EXPECT_EQ(g_sFormat, 1);
  EXPECT_TRUE(sc_->m_bScanOrProcessing.load());
  EXPECT_TRUE(hub_.calls().empty());

  // Missing profiles: a console line and no job.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  sc_->m_bScanOrProcessing.store(false);
  Partner noReceipt;
  noReceipt.withReceipt = false;
  write(noReceipt);
  sc_->doScan(0, false);
  EXPECT_TRUE(console_.contains("The plist for Korrivan Manager Mavlorin Edition is not exist"));
  EXPECT_EQ(plugIn_.scanStarts(), 0);
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusIdle);
  EXPECT_EQ(hub_.countOf("openErrorWindow") + hub_.countOf("doWithError"), 0u);

  // The OCR engine's refusal keeps its number as the job's last result.
  write(Partner{});
  Partner ocr;
  ocr.scanMode = 1;
  ocr.document = profile(1, 1, 0);
  write(ocr);
  hub_.setAnswer("checkOCREngineExistWithExtAppConfig", 151);
  sc_->doScan(0, false);
  EXPECT_EQ(sc_->m_lastKRReturn, 151u);

  // The network-scanner flag is cleared once its dialog was shown.
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  write(Partner{});
  sc_->m_IsDeviceConnected.store(false);
  hub_.m_bDeviceWifiDisconnect = true;
  sc_->doScan(0, false);
  EXPECT_FALSE(hub_.m_bDeviceWifiDisconnect);
  EXPECT_EQ(model_.m_ulSheetCount.load(), 0u);
}

TEST_F(JobStart, AConfigurationThatCannotBeOpenedShowsItsCode) {
  // A manager bundle without an identifier: the configuration cannot be opened.
  const fs::path own = kr::test::makeOwnBundle(
      "noid", "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleName</key>"
              "<string>M</string></dict></plist>");
  kr::bundle::setMainBundlePath(own.string());
  write(Partner{});
  // Opened once by the test to learn the code the alert has to carry, then closed so that doScan
  // opens the configuration itself and meets the same failure.
  const int code = NConfigMethods::OpenConfig(kKRHardwareTypeEdition);
  NConfigMethods::CloseConfig();
  // Looks at the upper half of the code alone. The cast to unsigned makes the shift bring in zeros
  // instead of the sign: 0xC0000001, for instance, gives 0xC000.
  ASSERT_EQ(static_cast<uint32_t>(code) >> 16, 0xC000u);
  KRAlertAnswerer answerer({"OK"});

  sc_->doScan(0, false);

  ASSERT_EQ(answerer.seen().size(), 1u);
  EXPECT_EQ(answerer.seen()[0].text, KRLocalizedString(QStringLiteral("OpenConfigurationFailed")));
  EXPECT_EQ(answerer.seen()[0].informativeText,
            KRFormatErrCodeText(KRLocalizedString(QStringLiteral("ProgramEnvironmentExceptionally")), code));
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusIdle);
  EXPECT_FALSE(started());
  EXPECT_FALSE(sc_->m_bScanOrProcessing.load());
}

// ----- the save folder ----------------------------------------------------------------------------

int g_probeErrno = 0;
std::vector<std::string> g_probePaths;
// Takes the place of the probe file's creation: it notes the path and answers with the errno the
// test has chosen, where 0 means created. No file is made, so no full or read-only disk is needed.
// Both globals carry over between tests, so a test that reads the paths clears them first.
int failingProbe(const char* path) {
  g_probePaths.push_back(path);
  return g_probeErrno;
}

TEST_F(JobStart, TheSaveFolderProbeMakesAndRemovesItsOwnFileOnly) {
  const fs::path folder = kr::test::freshDir("save");
  std::snprintf(model_.GetScanSettings().SAVE_FOLDER, sizeof model_.GetScanSettings().SAVE_FOLDER, "%s",
                folder.c_str());
  // The first probe name is taken: the next one is made, then removed.
  kr::test::writeFile(folder / "CheckFolderValid0000000000", "mine");
  EXPECT_EQ(sc_->checkSaveAsFolder(), 0u);
  EXPECT_TRUE(fs::exists(folder / "CheckFolderValid0000000000"));
  EXPECT_EQ(kr::test::readFile(folder / "CheckFolderValid0000000000"), "mine");
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);

  // An empty save folder is not checked.
  model_.GetScanSettings().SAVE_FOLDER[0] = '\0';
  g_probePaths.clear();
  KRSetSaveProbeCreateStep(&failingProbe);
  // This error would come back as 38 if the step ran, so the 0 and the empty path list show that
  // an empty folder ends the check before the probe.
  g_probeErrno = ENOSPC;
  EXPECT_EQ(sc_->checkSaveAsFolder(), 0u);
  EXPECT_TRUE(g_probePaths.empty());

  // Full disk or directory: 38; other failures: the file system's status.
  std::snprintf(model_.GetScanSettings().SAVE_FOLDER, sizeof model_.GetScanSettings().SAVE_FOLDER, "%s",
                folder.c_str());
  const struct {
    int err;
    uint32_t result;
  } rows[] = {{ENOSPC, 38}, {EMLINK, 38}, {EDQUOT, 38}, {EROFS, static_cast<uint32_t>(-46)},
              {EACCES, static_cast<uint32_t>(-54)}};
  // The negative statuses come back in an unsigned result: -46 reads as 0xFFFFFFD2 and -54 as
  // 0xFFFFFFCA, hence the casts in the table.
  for (const auto& row : rows) {
    g_probeErrno = row.err;
    EXPECT_EQ(sc_->checkSaveAsFolder(), row.result) << row.err;
  }
  // The first name is probed although a file of that name lies in the folder: the step answers
  // instead of the disk, and its last error, EACCES, leads to no second name.
  EXPECT_EQ(g_probePaths.back(), (folder / "CheckFolderValid0000000000").string());
}

TEST_F(JobStart, AnUnwritableSaveFolderRefusesWith38Or88Or22AndClearsTheCounters) {
  const fs::path folder = kr::test::freshDir("save");
  Partner p;
  p.common["Should Save to Folder"] = 1;
  p.common["Save Folder"] = QString::fromStdString(folder.string());
  write(p);
  KRSetSaveProbeCreateStep(&failingProbe);
  const struct {
    int err;
    int32_t appType;
    bool isContinue;
    int64_t shown;
  } rows[] = {{ENOSPC, 0, false, 38}, {EROFS, 0, false, 22}, {EROFS, 1, false, 88}, {EROFS, 0, true, 22}};
  // doScan turns the probe's result into the number shown: a full disk stays 38, while a read-only
  // folder becomes 22, or 88 when gIntApplicationType is 1. The hub is cleared for each row
  // because onlyCall wants exactly one call, and the status is reset because the row before left
  // it at Error.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.shown);
    hub_.clear();
    hub_.setMonitorStatus(kKRMonitorStatusIdle);
    g_probeErrno = row.err;
    gIntApplicationType = row.appType;
    sc_->m_ulScannedPaperCount.store(4);
    model_.m_ulSheetCount.store(3);
    sc_->doScan(0, row.isContinue);
    EXPECT_EQ(onlyCall("doWithError", 2), (std::vector<int64_t>{row.shown, 0}));
    EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
    // The controller's paper count spans the job, so a continuation keeps its 4, while the
    // scanner's sheet count drops from 3 to 0 in both cases.
    EXPECT_EQ(sc_->m_ulScannedPaperCount.load(), row.isContinue ? 4 : 0);
    EXPECT_EQ(model_.m_ulSheetCount.load(), 0u);
    EXPECT_FALSE(started());
  }
  // Writable: the job starts.
  KRSetSaveProbeCreateStep(nullptr);
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  EXPECT_EQ(sc_->doScan(0, false), 0u);
  EXPECT_TRUE(started());
  EXPECT_STREQ(model_.GetScanSettings().SAVE_FOLDER, folder.c_str());
}

TEST_F(JobStart, TheJobsSaveFolderIsTheConfiguredOneAndItsProbeRunsThere) {
  // Opened by the test itself, because getSaveFolder is asked here without a doScan before it;
  // TearDown closes it.
  ASSERT_EQ(NConfigMethods::OpenConfig(kKRHardwareTypeEdition), 0);
  QString configured;
  NConfigMethods::GetConfig(2, &configured);
  ASSERT_FALSE(configured.isEmpty());
  // The job's condensed settings name another folder: not the rule.
  std::snprintf(sc_->m_ScanningSettingForKRCrop.charSavePath, sizeof sc_->m_ScanningSettingForKRCrop.charSavePath,
                "/elsewhere");
  // KRScanControllerHubTest.cpp opens no configuration and gets charSavePath back. With one open,
  // the configured folder wins over that field.
  QString path;
  EXPECT_EQ(sc_->getSaveFolder(&path), 0);
  EXPECT_EQ(path, configured);
  // Registered for an extension application whose settings name no folder: the configured one.
  sc_->m_bExtAppScan = true;
  sc_->m_siExtAppOrder = 3;
  // Emptied so that the second answer cannot be the first one left over.
  path.clear();
  EXPECT_EQ(sc_->getSaveFolder(&path), 0);
  EXPECT_EQ(path, configured);
  g_probePaths.clear();
  KRSetSaveProbeCreateStep(&failingProbe);
  // 0 lets the probe succeed without a file being made, so the configured folder need not exist.
  // The single recorded path shows that one name was enough.
  g_probeErrno = 0;
  EXPECT_EQ(sc_->checkSaveFolder(), 0);
  ASSERT_EQ(g_probePaths.size(), 1u);
  EXPECT_EQ(QString::fromStdString(g_probePaths[0]), configured + "/CheckFolderValid0000000000");
  g_probeErrno = ENOSPC;
  EXPECT_EQ(sc_->checkSaveFolder(), 38);
  EXPECT_EQ(sc_->getSaveFolder(nullptr), -50);
}
