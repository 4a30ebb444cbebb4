// The scan job's finish, cancel and continue against the recording hub, a
// recording plug-in and real files in the sandbox: the normal finish and
// what it delivers, sweeps and releases; the continue-scan pause; the ends
// with an error (every page blank, no file left, a refusal by the plug-in,
// a failed ScanEnd, a launch that is impossible, a failed combine, files the
// save folder refused); the finish with switches; the cancel from another
// thread; the sheet classification.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QUrl>
#include <QVariantList>

#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRLocalizedString.h"
#include "KRNotificationCenter.h"
#include "KROCRProcess.h"
#include "NExtAppConfigMethods.h"
#include "KRPDFWriter.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRTempFile.h"
#include "KRTraceRing.h"
#include "KrRecordingPlugIn.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::test::KRAlertAnswerer;
using kr::test::Observed;
using kr::test::runUntil;

class Finish : public ::testing::Test {
 protected:
  void SetUp() override {
    DELETE_FILE_MODE = 0;
    g_sFormat = 2;
    hub_.setMavlorinBundle(&plugIn_);
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    sc_.m_pUIController = &hub_;
    sc_.m_bJobStarting.store(true);
  }
  void TearDown() override {
    DELETE_FILE_MODE = 0;
    if (sc_.m_pdfContext) sc_.PDF_End();
    sc_.releaseSheetArray(false);
  }

  // A file of the job's output (content: `bytes` characters) listed in m_ArrayFilesURL.
  fs::path output(const std::string& name, size_t bytes) {
    const fs::path p = dir_ / name;
    kr::test::writeFile(p, std::string(bytes, 'x'));
    sc_.m_ArrayFilesURL.append(QUrl::fromLocalFile(QString::fromStdString(p.string())));
    return p;
  }
  // Runs the main loop until the posted monitor codes have arrived.
  void drain() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }
  size_t posted(const char* name) const {
    size_t n = 0;
    for (size_t i = 0; i < observed_.count(); ++i) n += observed_.posted(i).name == name;
    return n;
  }

  fs::path dir_ = kr::test::freshDir("finish");
  kr::test::KrRecordingUIController hub_;
  kr::test::KrRecordingPlugIn plugIn_;
  KRScanController sc_;
  Observed observed_{"OcurError", "ScanCancel", "AddDeviceByController", "Receive Scan Data"};
};

// ----- the normal finish -----------------------------------------------------------------

TEST_F(Finish, NormalFinishClosesSweepsDeliversAndReleases) {
  for (const int deleteFileMode : {0, 1}) {
    SCOPED_TRACE(deleteFileMode);
    DELETE_FILE_MODE = deleteFileMode;
    plugIn_.clear();
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    sc_.m_bJobStarting.store(true);
    const size_t announcedBefore = posted("Receive Scan Data");
    const size_t addBefore = posted("AddDeviceByController");

    // The job's open PDF, a kept file, an empty one and a missing one.
    QUrl pdf = QUrl::fromLocalFile(QString::fromStdString((dir_ / "open.pdf").string()));
    ASSERT_EQ(PDF_Start(&pdf, &sc_.m_pdfContext), 0);
    sc_.m_PDFFilePath = pdf.toLocalFile();
    sc_.m_ArrayFilesURL.append(pdf);
    const fs::path kept = output("kept.jpg", 10);
    const fs::path empty = output("empty.jpg", 0);
    sc_.m_ArrayFilesURL.append(QUrl::fromLocalFile(QString::fromStdString((dir_ / "missing.jpg").string())));
    sc_.m_u32PageCnt = 3;
    // The hub holds a document record and a pending automatic-mode JPEG run.
    hub_.getDocumentFiles() = QVariantList{QVariantMap{{"Document Path", "a"}}};
    hub_.getDocuJpgArrayWhenAutoMode() = QVariantList{QVariantMap{{"Document Path", "b"}}, QVariantMap{}};
    hub_.m_bDocumentJpgInAutoMode = true;
    std::string scanFiles;
    ASSERT_EQ(GetTempFolder(scanFiles, "ScanFiles"), 0);
    kr::test::writeFile(fs::path(scanFiles) / "page.tmp", "page");

    sc_.doScanFinish();
    drain();

    EXPECT_EQ(sc_.m_pdfContext, nullptr);
    EXPECT_EQ(kr::test::readFile(pdf.toLocalFile().toStdString()).substr(0, 5), "%PDF-");
    EXPECT_EQ(posted("Receive Scan Data"), announcedBefore + 1);  // the closed PDF
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(empty));
    EXPECT_EQ(plugIn_.sentCounts(), (std::vector<int>{1, 2}));
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
    EXPECT_TRUE(hub_.getDocumentFiles().isEmpty());
    EXPECT_TRUE(hub_.getDocuJpgArrayWhenAutoMode().isEmpty());
    EXPECT_FALSE(hub_.m_bDocumentJpgInAutoMode);
    EXPECT_TRUE(sc_.m_ArrayFilesURL.isEmpty());
    EXPECT_EQ(sc_.m_u32PageCnt, 0u);
    EXPECT_EQ(sc_.m_extApp_ManagerSettings.iPDFPages, 3);
    EXPECT_FALSE(sc_.m_bJobStarting.load());
    EXPECT_EQ(fs::exists(fs::path(scanFiles) / "page.tmp"), deleteFileMode == 1);
    EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusIdle);
    EXPECT_EQ(posted("AddDeviceByController"), addBefore + 1);
    EXPECT_EQ(hub_.countOf("openScanEndMavlorinError"), 0u);
    fs::remove(kept);
  }
}

TEST_F(Finish, NothingHappensUnlessTheJobScans) {
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  output("kept.jpg", 10);
  sc_.m_u32PageCnt = 1;
  sc_.doScanFinish();
  EXPECT_TRUE(plugIn_.scanEnds().empty());
  EXPECT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  EXPECT_TRUE(sc_.m_bJobStarting.load());
}

TEST_F(Finish, ContinueScanPausesWithoutDelivering) {
  sc_.m_ScanningSettingForKRCrop.iContinueScan = 1;
  const fs::path kept = output("kept.jpg", 10);
  sc_.m_u32PageCnt = 2;
  hub_.m_bIsScanning = true;
  hub_.getDocumentFiles() = QVariantList{QVariantMap{}};

  sc_.doScanFinish();

  const auto dialogs = hub_.callsOf("openContinueScanWindow");
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].args.getInt("a0"), 39);
  EXPECT_TRUE(sc_.m_bScanCanceled.load());
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  EXPECT_FALSE(hub_.m_bIsScanning);
  EXPECT_TRUE(plugIn_.sentCounts().empty());
  EXPECT_TRUE(plugIn_.scanEnds().empty());
  EXPECT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  EXPECT_EQ(sc_.m_u32PageCnt, 2u);
  EXPECT_EQ(hub_.getDocumentFiles().size(), 1);
  EXPECT_TRUE(fs::exists(kept));
  EXPECT_TRUE(sc_.m_bJobStarting.load());
}

// ----- ends with an error --------------------------------------------------------------------

TEST_F(Finish, EveryPageBlankIsError97WithoutScanEnd) {
  sc_.m_u32PageCnt = 0;
  sc_.doScanFinish();
  drain();
  EXPECT_EQ(sc_.m_lastKRReturn, 97u);
  EXPECT_TRUE(sc_.m_bAllWhitePageErr);
  EXPECT_EQ(posted("OcurError"), 1u);
  EXPECT_TRUE(plugIn_.scanEnds().empty());
}

TEST_F(Finish, OnlyOutputFileEmptyShowsDiskFullAndEnds) {
  KRAlertAnswerer answer({"OK"});
  const fs::path empty = output("empty.jpg", 0);
  sc_.m_u32PageCnt = 1;
  sc_.doScanFinish();
  ASSERT_EQ(answer.seen().size(), 1u);
  EXPECT_EQ(answer.seen()[0].text, KRLocalizedString("QorKrMon"));
  EXPECT_EQ(answer.seen()[0].informativeText, KRLocalizedString("DiskFull"));
  EXPECT_FALSE(sc_.m_bAbsoluteErr.load());
  EXPECT_FALSE(fs::exists(empty));
  EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
  EXPECT_TRUE(plugIn_.sentCounts().empty());
}

TEST_F(Finish, RefusalOfTheLastPDFStopsBeforeScanEnd) {
  // The delegate's delivery refuses the announced file (its cancel path records the error).
  KRObserverToken refuse = KRNotificationCenter::defaultCenter().addObserver(
      QStringLiteral("Receive Scan Data"), nullptr, [&](const KRNotification&) { sc_.m_errSendMavlorin = 4163; });
  QUrl pdf = QUrl::fromLocalFile(QString::fromStdString((dir_ / "last.pdf").string()));
  ASSERT_EQ(PDF_Start(&pdf, &sc_.m_pdfContext), 0);
  sc_.m_PDFFilePath = pdf.toLocalFile();
  sc_.m_ArrayFilesURL.append(pdf);
  sc_.m_u32PageCnt = 1;
  sc_.doScanFinish();
  KRNotificationCenter::defaultCenter().removeObserver(refuse);
  EXPECT_TRUE(plugIn_.scanEnds().empty());
  EXPECT_TRUE(fs::exists(pdf.toLocalFile().toStdString()));
  EXPECT_TRUE(sc_.m_bJobStarting.load());
}

TEST_F(Finish, SendFileErrorIsPostedWithTheMappedNumber) {
  plugIn_.sendFileResult = -1002;
  output("kept.jpg", 10);
  sc_.m_u32PageCnt = 1;
  hub_.getDocumentFiles() = QVariantList{QVariantMap{}};
  sc_.doScanFinish();
  drain();
  EXPECT_EQ(sc_.m_errSendMavlorin, 4163);
  EXPECT_EQ(sc_.m_lastKRReturn, 4163u);
  EXPECT_EQ(posted("OcurError"), 1u);
  EXPECT_TRUE(hub_.getDocumentFiles().isEmpty());
  EXPECT_TRUE(plugIn_.scanEnds().empty());
}

// Every record the finish hands to the plug-in goes to the trace log with the
// plug-in's answer, as the delegate's hand-overs do: what the plug-in was
// given can be checked from outside the program.
TEST_F(Finish, TheFinishsHandOverIsInTheTraceLog) {
  InitLog();
  const uint32_t savedSwitch = dwTrcOnOffFlg;
  dwTrcOnOffFlg = kKRTraceSwitchDefault;
  plugIn_.sendFileResult = -1002;
  output("kept.jpg", 10);
  sc_.m_u32PageCnt = 2;
  hub_.getDocumentFiles() = QVariantList{
      QVariantMap{{"Document Path", "/f/one.jpg"}, {"Document Type", 0}, {"File Type", 0}, {"ScannedIndex", 1}},
      QVariantMap{{"Document Path", "/f/two.jpg"}, {"Document Type", 0}, {"File Type", 0}, {"ScannedIndex", 2}}};
  sc_.doScanFinish();
  drain();
  const std::string ring = kr::test::readFile(kr::log::ringFilePath());
  dwTrcOnOffFlg = savedSwitch;
  TerminateLog();
  for (const char* line : {"Sent to plug-in \"/f/one.jpg\" type 0 file type 0 index 1 result -1002",
                           "Sent to plug-in \"/f/two.jpg\" type 0 file type 0 index 2 result -1002"})
    EXPECT_NE(ring.find(line), std::string::npos) << line;
}

TEST_F(Finish, ScanEndErrorIsShownOnceUnlessAlreadyRecorded) {
  struct Case {
    int16_t recorded;
    size_t shown;
  };
  for (const Case c : {Case{0, 1}, Case{4163, 0}}) {
    SCOPED_TRACE(c.recorded);
    hub_.clear();
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    plugIn_.scanEndResult = -1002;
    output("kept.jpg", 10);
    sc_.m_u32PageCnt = 1;
    sc_.m_errSendMavlorin = c.recorded;
    sc_.doScanFinish();
    const auto shown = hub_.callsOf("openScanEndMavlorinError");
    ASSERT_EQ(shown.size(), c.shown);
    if (c.shown) {
      EXPECT_EQ(shown[0].args.getInt("a0"), 4163);
      ASSERT_EQ(hub_.countOf("setCanContinueScan"), 1u);
      EXPECT_EQ(hub_.callsOf("setCanContinueScan")[0].args.getInt("a0"), 0);
      EXPECT_EQ(sc_.m_errSendMavlorin, 0);
    }
  }
}

// Files the save folder refused while the partner application took none
// (the copy was their only place): the finish shows the save error instead of
// ending the job, with the files still in the temporary folder; the error
// dialog's stop then ends the job and keeps them in the temporary folder.
TEST_F(Finish, RefusedSaveCopiesEndTheJobWithTheSaveErrorAndKeepTheirFiles) {
  struct Case {
    int error;
    int32_t applicationType;
    int32_t number;
  };
  const Case cases[] = {{ENOSPC, 0, 38}, {EACCES, 0, 22}, {ENOENT, 1, 88}};
  std::string top, mavlorin;
  ASSERT_EQ(GetTempFolder(top, nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    gIntApplicationType = c.applicationType;
    hub_.clear();
    plugIn_.clear();
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    hub_.m_bCheckMavlorinExistBeforeSend = false;
    sc_.m_bScanCanceled.store(false);
    sc_.m_bJobStarting.store(true);
    ASSERT_EQ(GetTempFolder(mavlorin, "Mavlorin"), 0);
    const std::string name = "2024010112000" + std::to_string(c.number) + ".jpg";
    const fs::path page = fs::path(mavlorin) / name;
    kr::test::writeFile(page, "page");
    sc_.m_ArrayFilesURL.append(QUrl::fromLocalFile(QString::fromStdString(page.string())));
    sc_.m_u32PageCnt = 1;
    sc_.recordUnsavedFile(QString::fromStdString(page.string()), c.error);

    sc_.doScanFinish();

    const auto shown = hub_.callsOf("doWithError");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].args.getInt("a0"), c.number);
    EXPECT_EQ(sc_.m_lastKRReturn.load(), static_cast<uint32_t>(c.number));
    EXPECT_TRUE(sc_.m_bScanCanceled.load());
    EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
    EXPECT_TRUE(plugIn_.scanEnds().empty()) << "not finished";
    EXPECT_TRUE(fs::exists(page));

    // The error dialog's stop.
    sc_.finishScan(false, false, true);
    EXPECT_EQ(hub_.countOf("doWithError"), 1u) << "shown once";
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
    EXPECT_FALSE(fs::exists(page));
    EXPECT_EQ(kr::test::readFile(fs::path(top) / name), "page") << "kept in the temporary folder";
    fs::remove(fs::path(top) / name);
  }
  gIntApplicationType = 0;
}

TEST_F(Finish, LaunchImpossibleIsCaution37) {
  hub_.m_bAcrobatCannotLaunch = true;
  sc_.m_bScanOrProcessing.store(true);
  output("kept.jpg", 10);
  sc_.m_u32PageCnt = 1;
  sc_.doScanFinish();
  const auto shown = hub_.callsOf("openErrorWindow");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].args.getInt("a0"), 37);
  EXPECT_EQ(shown[0].args.getInt("a2"), 1);
  EXPECT_FALSE(hub_.m_bAcrobatCannotLaunch);
  EXPECT_FALSE(sc_.m_bScanOrProcessing.load());
  EXPECT_EQ(hub_.m_MonitorStatus.load(), kKRMonitorStatusError);
  EXPECT_TRUE(plugIn_.scanEnds().empty());
}

// ----- the finish with switches ------------------------------------------------------------------

TEST_F(Finish, FinishScanDeletePathDeletesAndCancelsTheExport) {
  const fs::path a = output("a.jpg", 10);
  const fs::path b = output("b.jpg", 10);
  sc_.m_u32PageCnt = 2;
  sc_.m_u32PDFPageCnt = 2;
  hub_.getDocumentFiles() = QVariantList{QVariantMap{}};
  sc_.finishScan(true, false, false);
  EXPECT_FALSE(fs::exists(a));
  EXPECT_FALSE(fs::exists(b));
  EXPECT_EQ(sc_.m_u32PageCnt, 0u);
  EXPECT_EQ(sc_.m_u32PDFPageCnt, 0u);
  EXPECT_TRUE(plugIn_.sentCounts().empty());
  EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{true});
  EXPECT_FALSE(sc_.m_bJobStarting.load());
  EXPECT_EQ(hub_.countOf("resetTimerScanInterval"), 1u);
}

TEST_F(Finish, FinishScanWithoutLaunchDeliversNothing) {
  const fs::path a = output("a.jpg", 10);
  sc_.m_u32PageCnt = 1;
  hub_.getDocumentFiles() = QVariantList{QVariantMap{}};
  sc_.finishScan(false, false, false);
  EXPECT_TRUE(plugIn_.sentCounts().empty());
  EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
  EXPECT_EQ(hub_.countOf("openSavePanelAndRenameFiles"), 0u);
  EXPECT_TRUE(fs::exists(a));
}

TEST_F(Finish, FinishScanWhileOCRRunsStoresTheSwitches) {
  KROCRProcess ocr(&sc_);
  sc_.m_ocrProcess = &ocr;
  ocr.setOCRProcessIsLaunch(true);
  ocr.setOCRProcessThreadActive(true);
  for (const bool isDelete : {false, true}) {
    SCOPED_TRACE(isDelete);
    sc_.m_bJobStarting.store(true);
    sc_.finishScan(isDelete, true, !isDelete);
    EXPECT_EQ(sc_.m_iNotificationForOCR, 1);
    EXPECT_EQ(sc_.m_bOCRForDelete, isDelete);
    EXPECT_TRUE(sc_.m_bOCRForDFCKValidate);
    EXPECT_EQ(sc_.m_bOCRForLaunchApp, !isDelete);
    EXPECT_EQ(sc_.m_bCreatePDFThreadCancel.load(), isDelete);
    EXPECT_TRUE(sc_.m_bCreatePDFThreadFinish.load());
    EXPECT_FALSE(sc_.m_bJobStarting.load());
    EXPECT_TRUE(plugIn_.scanEnds().empty());
  }
  EXPECT_EQ(hub_.countOf("openSearchablePDFWindow"), 1u);  // only when the job is not cancelled
  sc_.m_ocrProcess = nullptr;
}

// The pages went the searchable way: the thread wrote and announced the
// searchable file under its output name. The finish keeps that file, deletes
// the plain PDF beside it, announces nothing again and ends the job; a plain
// file still open when the settings no longer ask for searchable PDFs (JPEG
// format) is closed, not announced as a plain PDF.
TEST_F(Finish, SearchableJobFinishKeepsTheSearchableFileAndDropsThePlainOne) {
  struct Case {
    const char* name;
    bool stillOpen;  // the plain file is the job's open PDF
  };
  const Case cases[] = {{"closed plain file", false}, {"open plain file, JPEG format", true}};
  sc_.m_ocrProcess = sc_.createOCRProcess();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plugIn_.clear();
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    sc_.m_bJobStarting.store(true);
    sc_.m_errSendMavlorin = 0;
    sc_.m_bDoSearchablePDFEnd = false;
    sc_.m_aFileURL.clear();
    sc_.m_ArrayFilesURL.clear();
    sc_.m_ScanningSettingForKRCrop.iFileFormat = c.stillOpen ? 2 : 0;
    sc_.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = c.stillOpen ? 1 : 0;

    // The job end removes the temporary folders: the searchable file is
    // looked at in a folder of the test's own.
    const fs::path plain = dir_ / (std::string("plain-") + c.name + ".pdf");
    const fs::path named = dir_ / "named.pdf";
    QUrl plainURL = QUrl::fromLocalFile(QString::fromStdString(plain.string()));
    if (c.stillOpen)
      ASSERT_EQ(PDF_Start(&plainURL, &sc_.m_pdfContext), 0);
    else
      kr::test::writeFile(plain, "%PDF-1.4 plain");
    kr::test::writeFile(named, "%PDF-1.4 searchable");
    sc_.m_aFileURL.append(plainURL);
    sc_.m_ArrayFilesURL.append(QUrl::fromLocalFile(QString::fromStdString(named.string())));
    sc_.m_bDoOcr = true;
    sc_.m_u32PageCnt = 1;
    const size_t announcedBefore = posted("Receive Scan Data");

    sc_.doScanFinish();
    drain();

    EXPECT_EQ(posted("Receive Scan Data"), announcedBefore);
    EXPECT_EQ(kr::test::readFile(named.string()), "%PDF-1.4 searchable");
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
    EXPECT_FALSE(sc_.m_bJobStarting.load());
    EXPECT_TRUE(sc_.m_aFileURL.isEmpty());
    fs::remove(named);
  }
  sc_.releaseOCRProcess();
}

// A refusal ends its own job only: the next job's finish is not taken for a
// refused one.
TEST_F(Finish, AnEarlierJobsRefusalDoesNotStopTheNextJob) {
  plugIn_.sendFileResult = -1002;
  output("kept.jpg", 10);
  sc_.m_u32PageCnt = 1;
  hub_.getDocumentFiles() = QVariantList{QVariantMap{}};
  sc_.doScanFinish();
  ASSERT_EQ(sc_.m_errSendMavlorin, 4163);
  sc_.finishScan(false, false, true);  // the error dialog's stop
  EXPECT_EQ(plugIn_.scanEnds().size(), 1u);
  EXPECT_EQ(sc_.m_errSendMavlorin, 0);

  plugIn_.sendFileResult = 0;
  hub_.setMonitorStatus(kKRMonitorStatusScanning);
  sc_.m_bJobStarting.store(true);
  QUrl pdf = QUrl::fromLocalFile(QString::fromStdString((dir_ / "next.pdf").string()));
  ASSERT_EQ(PDF_Start(&pdf, &sc_.m_pdfContext), 0);
  sc_.m_PDFFilePath = pdf.toLocalFile();
  sc_.m_ArrayFilesURL.append(pdf);
  sc_.m_u32PageCnt = 1;
  sc_.doScanFinish();
  EXPECT_EQ(plugIn_.scanEnds().size(), 2u);
  EXPECT_FALSE(sc_.m_bJobStarting.load());
  EXPECT_EQ(sc_.m_errSendMavlorin, 0);
}

// ----- cancel and continue -------------------------------------------------------------------

TEST_F(Finish, CancelFromAnotherThreadOnlyPostsScanCancel) {
  const fs::path a = output("a.jpg", 10);
  sc_.m_u32PageCnt = 1;
  std::thread([&] { sc_.cancelScan(); }).join();
  EXPECT_EQ(hub_.countOf("updateMonitorStatus"), 0u);  // the hub's status is the main thread's
  ASSERT_TRUE(runUntil([&] { return posted("ScanCancel") == 1; }, std::chrono::seconds(10)));
  EXPECT_FALSE(sc_.m_bScanCanceled.load());
  EXPECT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  EXPECT_EQ(sc_.m_u32PageCnt, 1u);
  EXPECT_TRUE(sc_.m_bJobStarting.load());
  EXPECT_TRUE(plugIn_.scanEnds().empty());
  EXPECT_TRUE(fs::exists(a));
}

TEST_F(Finish, ClassifiesSheetsForTheCombiner) {
  struct Sheet {
    int hardwareType;
    bool back;  // scanned on both faces
    bool frontBlank;
    bool backBlank;
  };
  struct Case {
    std::vector<Sheet> sheets;
    int expected;
  };
  const std::vector<Case> cases = {
      {{}, 3},
      {{{40, false, true, true}}, 0},
      {{{16, false, false, true}}, 1},
      {{{16, true, true, false}}, 1},   // only the back face shows something
      {{{16, false, true, false}}, 3},  // a one-sided sheet's back does not count
      {{{40, false, true, true}, {16, true, false, false}}, 2},
      {{{16, true, true, true}}, 3},
  };
  for (const Case& c : cases) {
    std::vector<KR_SHEET_IMG> records(c.sheets.size());
    std::vector<KR_SHEET_IMG*> pointers;
    for (size_t i = 0; i < c.sheets.size(); ++i) {
      records[i].iHardwareType = c.sheets[i].hardwareType;
      if (c.sheets[i].back) records[i].urlPageBack = dir_ / "back.jpg";
      records[i].bFrontBlank = c.sheets[i].frontBlank;
      records[i].bBackBlank = c.sheets[i].backBlank;
      pointers.push_back(&records[i]);
    }
    EXPECT_EQ(sc_.checkIsAllLenkAndFenxFiles(pointers), c.expected) << "case " << (&c - cases.data());
  }
}

}  // namespace
