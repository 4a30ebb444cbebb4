// The searchable-PDF finishing against the recording hub, a plug-in that
// keeps the records it is handed, real PDF files in the sandbox and a string
// table of the test's own: the repair of repeated names, the delivery of the
// plain files that have no searchable copy, the OCR error alerts, the plain
// files put under the searchable names (a failed copy renames instead), the
// deletion of the temporary files, the error endings and the user's stop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QUrl>
#include <QVariantList>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRExtAppConfigController.h"
#include "KRLocalizedString.h"
#include "KROCRProcess.h"
#include "KRScanController.h"
#include "KRScanControllerSearchableTestSeam.h"
#include "KRScanControllerTestSupport.h"
#include "KRTempFile.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrRecordingPlugIn.h"
#include "KrRecordingUIController.h"
#include "KrStringFormat.h"
#include "KrSvcPDFMaker.h"
#include "KrTestPdf.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;
using kr::test::ConsoleLines;
using kr::test::KRAlertAnswerer;
using kr::test::Observed;

// The plug-in's answer for which the hub's mapping gives 4163.
constexpr int kRefusal = -1002;
constexpr uint32_t kRefusalError = 4163;

// The texts the finishing shows, as formats this test controls.
const QVariantMap kTable{
    {"QorKrMon", "Scanner manager"},
    {"FailToInitOCREngine", "The OCR engine failed (%d)."},
    {"AlertWindowContext_OCRError", "Saved without text in \"%@\" (%@ MB)."},
    {"OCRErrorUnknowContext", "Text recognition failed."},
    {"AlertFailToInitOCREngineURL", "ocr-engine.html"},
    {"SheetWindowFinishScanText", "Finish Scanning"},
    {"SheetWindowOkText", "OK"},
    {"SheetWindowCancelText", "Cancel"},
};

// A PDF of `pages` empty pages.
void writePdf(const fs::path& path, int pages) { kr::test::writeFile(path, kr::test::blankPdf(pages)); }

QUrl url(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

// The pages of a PDF file as the PDF layer reads them (-1: no PDF).
int pageCountOf(const fs::path& pdf) {
  KrSvcPDFSourceRef source = nullptr;
  if (KrSvcPDFOpenDocumentWithURL(pdf.string(), &source) != 0 || !source) return -1;
  const int pages = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);
  return pages;
}
QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

fs::path tempFolder(const char* name) {
  std::string path;
  EXPECT_EQ(GetTempFolder(path, name), 0);
  return path;
}

// The recording plug-in, keeping each list of records it was handed.
class KeepingPlugIn : public kr::test::KrRecordingPlugIn {
 public:
  int SendFileToMavlorin(const QVariantList& files) override {
    handed.push_back(files);
    return KrRecordingPlugIn::SendFileToMavlorin(files);
  }
  std::vector<QVariantList> handed;
};

// The copy seam: no copy can be made; a partial file is left behind, as a
// disk that filled up mid-copy leaves it.
bool copyWithoutRoom(const QString&, const QString& to) {
  QFile partial(to);
  if (partial.open(QIODevice::WriteOnly)) partial.write("%PDF-1.4 partial");
  return false;
}

class Searchable : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const fs::path app = kr::test::freshDir("searchable-bundle") / "Manager.app";
    const fs::path lproj = app / "Contents/Resources/en.lproj";
    fs::create_directories(lproj);
    ASSERT_EQ(kr::plist::writePlistFile(qpath(lproj / "Localizable.strings"), kTable, kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    kr::bundle::setMainBundlePath(app.string());
  }
  void SetUp() override {
    DELETE_FILE_MODE = 0;
    g_nCurPDFIndex.store(0);
    hub_.setMavlorinBundle(&plugIn_);
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    sc_.m_pUIController = &hub_;
    sc_.m_bJobStarting.store(true);
    fs::remove_all(tempFolder("SearchablePDFFiles"));
  }
  void TearDown() override {
    KRSetSearchableCopyStepForTesting(nullptr);
    DELETE_FILE_MODE = 0;
    g_nCurPDFIndex.store(0);
    sc_.releaseSheetArray(false);
  }

  // `count` plain PDFs (file i with i + 1 pages) in "SearchablePDFFiles" and
  // their searchable names (written only with `writeNames`, holding
  // "searchable i") in a folder of the test's own, which the job end leaves.
  void makeJobFiles(int count, bool writeNames) {
    const fs::path plainFolder = tempFolder("SearchablePDFFiles");
    const fs::path nameFolder = dir_ / "names";
    fs::create_directories(nameFolder);
    for (int i = 0; i < count; ++i) {
      const fs::path plain = plainFolder / ("plain" + std::to_string(i) + ".pdf");
      const fs::path name = nameFolder / ("scan" + std::to_string(i) + ".pdf");
      writePdf(plain, i + 1);
      if (writeNames) kr::test::writeFile(name, "searchable " + std::to_string(i));
      plains_.push_back(plain);
      names_.push_back(name);
      sc_.m_aFileURL.append(url(plain));
      sc_.m_ArrayFilesURL.append(url(name));
    }
  }
  // A job whose save folder (getSaveFolder) is `save_`: a registered
  // application whose settings name the folder.
  void saveFolderJob() {
    fs::create_directories(save_);
    const fs::path file = dir_ / "app.plist";
    const QVariantMap settings{{"Scanning", QVariantMap{{"SaveFolder", qpath(save_)}}}};
    ASSERT_EQ(kr::plist::writePlistFile(qpath(file), settings, kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    sc_.m_ctrlExtAppConfig = std::make_unique<KRExtAppConfigController>();
    ASSERT_EQ(sc_.m_ctrlExtAppConfig->openConfig(url(file)), 0u);
    sc_.m_bExtAppScan = true;
    sc_.m_siExtAppOrder = 3;
    QString folder;
    ASSERT_EQ(sc_.getSaveFolder(&folder), 0);
    ASSERT_EQ(folder, qpath(save_));
  }
  // Forgets the previous table case's job files, here and in the scan controller.
  void forgetJobFiles() {
    plains_.clear();
    names_.clear();
    sc_.m_aFileURL.clear();
    sc_.m_ArrayFilesURL.clear();
  }
  void setSavePath(const fs::path& folder) {
    std::snprintf(sc_.m_ScanningSettingForKRCrop.charSavePath, sizeof sc_.m_ScanningSettingForKRCrop.charSavePath,
                  "%s", folder.c_str());
  }
  size_t posted(const char* name) {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    size_t n = 0;
    for (size_t i = 0; i < observed_.count(); ++i) n += observed_.posted(i).name == name;
    return n;
  }
  std::vector<QString> handedPaths() const {
    std::vector<QString> out;
    for (const QVariantList& list : plugIn_.handed)
      for (const QVariant& record : list) out.push_back(record.toMap().value("Document Path").toString());
    return out;
  }

  fs::path dir_ = kr::test::freshDir("searchable");
  fs::path save_ = dir_ / "save";
  std::vector<fs::path> plains_;
  std::vector<fs::path> names_;
  kr::test::KrRecordingUIController hub_;
  KeepingPlugIn plugIn_;
  KRScanController sc_;
  Observed observed_{"OcurError"};
};

// ----- the name list -----------------------------------------------------------------------

TEST_F(Searchable, ConsecutiveRepeatsOfANameAreNumbered) {
  struct Case {
    std::vector<const char*> names;
    std::vector<const char*> expected;
  };
  const std::vector<Case> cases = {
      {{"/j/a.pdf", "/j/A.PDF", "/j/a.pdf", "/j/b.pdf"}, {"/j/a.pdf", "/j/a000.pdf", "/j/a001.pdf", "/j/b.pdf"}},
      {{"/j/a.pdf", "/j/b.pdf", "/j/a.pdf"}, {"/j/a.pdf", "/j/b.pdf", "/j/a.pdf"}},
      {{"/j/b.pdf", "/j/b.pdf", "/j/c.pdf", "/j/c.pdf"}, {"/j/b.pdf", "/j/b000.pdf", "/j/c.pdf", "/j/c000.pdf"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    QList<QUrl> names, expected;
    for (const char* n : c.names) names.append(QUrl::fromLocalFile(n));
    for (const char* n : c.expected) expected.append(QUrl::fromLocalFile(n));
    sc_.validateSearchablePDFNameArray(&names);
    EXPECT_EQ(names, expected) << (c.names.empty() ? "(empty)" : c.names[0]);
  }
  sc_.validateSearchablePDFNameArray(nullptr);
}

// ----- delivery of the plain files ---------------------------------------------------------

TEST_F(Searchable, PlainFilesWithoutSearchableCopyAreDeliveredEachAloneWithTheirMissingIndexes) {
  struct Case {
    const char* name;
    int announced;                  // g_nCurPDFIndex
    QVariantList missing;           // the hub's missing announcement indexes
    bool secondNotPDF;              // plain file 2 is no PDF
    bool nameTaken;                 // the save folder already holds a file of plain file 1's name
    bool noSaveFolder;              // the save path names no folder: no copy can be made
    std::vector<int> delivered;     // plain files handed over, in order
    std::vector<int> indexes;       // their "ScannedIndex"
    const char* logged;             // a console line, or null
  };
  const QVariant empty;
  const std::vector<Case> cases = {
      {"from file 2", 1, {7, 8}, false, false, false, {1, 2}, {7, 8}, nullptr},
      {"short index list", 1, {7}, false, false, false, {1, 2}, {7, 7}, nullptr},
      {"no index list", 0, {}, false, false, false, {0, 1, 2}, {0, 0, 0}, nullptr},
      {"empty index element", 1, {empty, 9}, false, false, false, {2}, {9},
       "moveAndSendFilesWithoutOCR_Failed to getRecordMissingIndex."},
      {"not a PDF", 1, {7, 8}, true, false, false, {1}, {7}, "moveAndSendFilesWithoutOCR_Failed to create dictFileData."},
      {"name taken", 1, {7, 8}, false, true, false, {1, 2}, {7, 8}, nullptr},
      {"no save folder", 1, {7, 8}, false, false, true, {1, 2}, {7, 8}, "moveAndSendFilesWithoutOCR_Failed to copy file"},
      {"all announced", 3, {7}, false, false, false, {}, {}, "moveAndSendFilesWithoutOCR_g_nCurPDFIndex is wrong."},
      {"negative count", -1, {7}, false, false, false, {}, {}, "moveAndSendFilesWithoutOCR_g_nCurPDFIndex is wrong."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plains_.clear();
    sc_.m_aFileURL.clear();
    sc_.m_ArrayFilesURL.clear();
    plugIn_.handed.clear();
    fs::remove_all(save_);
    fs::create_directories(save_);
    setSavePath(c.noSaveFolder ? save_ / "missing" : save_);
    makeJobFiles(3, false);
    if (c.secondNotPDF) kr::test::writeFile(plains_[2], "not a PDF");
    if (c.nameTaken) kr::test::writeFile(save_ / plains_[1].filename(), "kept");
    hub_.getRecordMissingIndex() = c.missing;
    g_nCurPDFIndex.store(c.announced);
    ConsoleLines lines;

    sc_.moveAndSendFilesWithoutOCR();

    ASSERT_EQ(plugIn_.handed.size(), c.delivered.size());
    for (size_t k = 0; k < c.delivered.size(); ++k) {
      const int file = c.delivered[k];
      ASSERT_EQ(plugIn_.handed[k].size(), 1);
      const QVariantMap record = plugIn_.handed[k][0].toMap();
      EXPECT_EQ(record.value("Document Path").toString(), qpath(plains_[file]));
      EXPECT_EQ(record.value("ScannedIndex"), QVariant(c.indexes[k]));
      EXPECT_EQ(record.value("Page Count"), QVariant(file + 1));
      EXPECT_EQ(record.value("Document Type"), QVariant(0));
      EXPECT_EQ(record.value("File Type"), QVariant(1));
      EXPECT_EQ(record.value("File Size").toLongLong(), static_cast<qlonglong>(fs::file_size(plains_[file])));
      EXPECT_TRUE(record.value("Create Time").toDateTime().isValid());
    }
    // Each file from the announced count on is copied into the save path (a
    // file of that name already there stays as it was, and the copy takes the
    // next free name).
    for (int i = 0; i < 3; ++i) {
      const bool copied = c.announced >= 0 && c.announced < 3 && i >= c.announced && !c.noSaveFolder;
      const fs::path copy = c.nameTaken && i == 1 ? save_ / "plain1000.pdf" : save_ / plains_[i].filename();
      const bool holdsPlain = fs::exists(copy) && kr::test::readFile(copy) == kr::test::readFile(plains_[i]);
      EXPECT_EQ(holdsPlain, copied) << i;
    }
    if (c.nameTaken) {
      EXPECT_EQ(kr::test::readFile(save_ / plains_[1].filename()), "kept");
    }
    if (c.logged) {
      EXPECT_TRUE(lines.contains(c.logged)) << lines.text();
    }
    EXPECT_EQ(sc_.m_errSendMavlorin, 0);
  }
}

TEST_F(Searchable, ARefusalStopsTheDeliveryAndIsReportedAsTheJobsError) {
  makeJobFiles(3, false);
  plugIn_.sendFileResult = kRefusal;
  sc_.moveAndSendFilesWithoutOCR();
  EXPECT_EQ(plugIn_.sentCounts(), std::vector<int>{1});
  EXPECT_EQ(handedPaths(), std::vector<QString>{qpath(plains_[0])});
  EXPECT_EQ(sc_.m_errSendMavlorin, static_cast<int16_t>(kRefusalError));
  EXPECT_EQ(sc_.m_lastKRReturn.load(), kRefusalError);
  EXPECT_EQ(posted("OcurError"), 1u);
}

TEST_F(Searchable, AFileRecordNeedsAReadablePDF) {
  const fs::path pdf = dir_ / "two.pdf";
  writePdf(pdf, 2);
  kr::test::writeFile(dir_ / "text.pdf", "plain text");
  for (const QString& path : {QString(), qpath(dir_ / "missing.pdf"), qpath(dir_ / "text.pdf")})
    EXPECT_FALSE(sc_.createFileInfoSendToMavlorin(path, 4).has_value()) << path.toStdString();
  const std::optional<QVariantMap> record = sc_.createFileInfoSendToMavlorin(qpath(pdf), 4);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->value("Page Count"), QVariant(2));
  EXPECT_EQ(record->value("ScannedIndex"), QVariant(4));
  EXPECT_EQ(record->value("File Size").toLongLong(), static_cast<qlonglong>(fs::file_size(pdf)));
  EXPECT_LE(qAbs(record->value("Create Time").toDateTime().secsTo(QDateTime::currentDateTimeUtc())), 600);
}

// ----- the OCR error ---------------------------------------------------------------------

// The full disk's alert asks whether to keep the plain files: OK keeps and
// delivers them, Cancel deletes them and cancels the job's export. The other
// errors only tell, and deliver.
TEST_F(Searchable, AnOCRErrorIsShownByItsCodeAndThePlainFilesAreDeliveredUnlessTheUserDeclines) {
  struct Case {
    uint32_t code;
    QString message;
    QStringList buttons;  // without the help button
    QString press;
    bool kept;
  };
  const fs::path savePath = dir_ / "copies";
  const QString finish = QStringLiteral("Finish Scanning"), ok = QStringLiteral("OK"), cancel = QStringLiteral("Cancel");
  const QString full = QStringLiteral("Saved without text in \"%1\" (4 MB).").arg(qpath(savePath));
  const std::vector<Case> cases = {
      {148, QStringLiteral("The OCR engine failed (148)."), {finish}, finish, true},
      {149, full, {ok, cancel}, ok, true},
      {149, full, {ok, cancel}, cancel, false},
      {150, QStringLiteral("Text recognition failed."), {finish}, finish, true},
      {146, QStringLiteral("Text recognition failed."), {finish}, finish, true},
  };
  sc_.m_ocrProcess = sc_.createOCRProcess();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.code) + " " + c.press.toStdString());
    forgetJobFiles();
    plugIn_.clear();
    plugIn_.handed.clear();
    sc_.m_bJobStarting.store(true);
    sc_.m_bDoSearchablePDFEnd = true;  // as the finish's OCR cancel mode sets it
    fs::create_directories(savePath);
    setSavePath(savePath);
    sc_.m_u32ScanFileSize = 3u << 20;
    makeJobFiles(2, true);
    g_nCurPDFIndex.store(1);
    sc_.m_ocrProcess->setOCRProcessErrorCode(c.code);
    KRAlertAnswerer answer({c.press});

    sc_.OCRErrorOccurred(c.code);

    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, KRLocalizedString("QorKrMon"));
    EXPECT_EQ(answer.seen()[0].informativeText, c.message);
    EXPECT_EQ(answer.seen()[0].buttons, c.buttons + QStringList{QStringLiteral("Help")});
    EXPECT_EQ(handedPaths(), c.kept ? std::vector<QString>{qpath(plains_[1])} : std::vector<QString>{});
    EXPECT_EQ(fs::exists(savePath / plains_[1].filename()), c.kept) << "the copy in the job's save path";
    EXPECT_EQ(sc_.m_ocrProcess->getOCRProcessErrorCode(), 0u);
    EXPECT_FALSE(fs::exists(plains_[0]));
    EXPECT_FALSE(fs::exists(plains_[1]));
    EXPECT_EQ(fs::exists(names_[1]), c.kept) << "declined, the job's files go";
    EXPECT_TRUE(sc_.m_aFileURL.isEmpty());
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{!c.kept});
    EXPECT_FALSE(sc_.m_bJobStarting.load());
    fs::remove_all(savePath);
    fs::remove_all(dir_ / "names");
  }
}

// ----- plain files under the searchable names --------------------------------------------

TEST_F(Searchable, PlainFilesReplaceTheSearchableOnesAndARenameStandsInForACopyWithoutRoom) {
  struct Case {
    const char* name;
    bool cancelRepair;  // else moveSearchablePDF2SaveFolder
    int first;
    bool room;
  };
  const Case cases[] = {
      {"cancel repair from 1", true, 1, true},
      {"cancel repair from 0 without room", true, 0, false},
      {"cancel repair past the end", true, 3, true},
      {"all plain files", false, 0, true},
      {"all plain files without room", false, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetJobFiles();
    makeJobFiles(3, true);
    std::vector<std::string> plainContent;
    for (const fs::path& p : plains_) plainContent.push_back(kr::test::readFile(p));
    KRSetSearchableCopyStepForTesting(c.room ? nullptr : copyWithoutRoom);
    ConsoleLines lines;

    if (c.cancelRepair)
      sc_.removeFileAndMoveSearchableFileWhenIndicateCancel(&sc_.m_ArrayFilesURL, sc_.m_aFileURL, c.first);
    else
      sc_.moveSearchablePDF2SaveFolder();

    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(i);
      const bool replaced = i >= c.first;
      EXPECT_EQ(kr::test::readFile(names_[i]), replaced ? plainContent[i] : "searchable " + std::to_string(i));
      // A copy leaves the plain file; a rename takes it.
      EXPECT_EQ(fs::exists(plains_[i]), !replaced || c.room);
    }
    if (!c.room) {
      EXPECT_TRUE(lines.contains("moved instead")) << lines.text();
    }
    EXPECT_EQ(sc_.m_aFileURL.isEmpty(), !c.cancelRepair);
    KRSetSearchableCopyStepForTesting(nullptr);
  }
}

TEST_F(Searchable, TheCancelledJobsFinishDeliversThePlainPagesUnderTheSearchableNames) {
  // The OCR of the job was given up without an error: the finish repairs
  // the names, puts the plain files there and ends the job.
  sc_.m_ocrProcess = sc_.createOCRProcess();
  sc_.m_ocrProcess->setOCRCanceledMode(1);
  makeJobFiles(2, false);
  const std::string firstContent = kr::test::readFile(plains_[0]);
  const std::string plainContent = kr::test::readFile(plains_[1]);
  sc_.m_ArrayFilesURL[1] = sc_.m_ArrayFilesURL[0];  // the thread's repeated name
  sc_.m_bDoOcr = true;
  sc_.m_u32PageCnt = 3;
  KRSetSearchableCopyStepForTesting(copyWithoutRoom);
  sc_.doScanFinish();
  const fs::path renamed = names_[0].parent_path() / "scan0000.pdf";
  EXPECT_EQ(kr::test::readFile(renamed), plainContent);
  EXPECT_EQ(kr::test::readFile(names_[0]), firstContent);
  EXPECT_FALSE(fs::exists(plains_[0]));
  EXPECT_FALSE(fs::exists(plains_[1]));
  EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
}

TEST_F(Searchable, AfterTheUsersStopTheFilesTheThreadDidNotAnnounceGoToThePlugInUnderTheSearchableNames) {
  // The state the thread leaves after the user's stop: the announced files
  // complete, the file cut short written (with fewer pages) but not announced.
  struct Case {
    const char* name;
    int files;             // plain file i has i + 1 pages
    int announced;         // g_nCurPDFIndex
    QVariantList missing;  // the hub's missing announcement indexes
    std::vector<int> handed;
    std::vector<int> indexes;
  };
  const std::vector<Case> cases = {
      {"nothing announced", 1, 0, {}, {0}, {0}},
      {"file 1 of 2 announced", 2, 1, {4}, {1}, {4}},
      {"all announced", 2, 2, {}, {}, {}},
  };
  sc_.m_ocrProcess = sc_.createOCRProcess();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetJobFiles();
    plugIn_.clear();
    plugIn_.handed.clear();
    fs::remove_all(dir_ / "names");
    fs::remove_all(save_);
    fs::create_directories(save_);
    setSavePath(save_);
    sc_.m_bJobStarting.store(true);
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    sc_.m_bDoSearchablePDFEnd = false;
    sc_.m_ocrProcess->setOCRCanceledMode(1);
    makeJobFiles(c.files, false);
    for (int i = 0; i < c.files; ++i) writePdf(names_[i], i < c.announced ? i + 1 : 1);
    hub_.getRecordMissingIndex() = c.missing;
    g_nCurPDFIndex.store(c.announced);
    sc_.m_bDoOcr = true;
    sc_.m_u32PageCnt = 3;

    sc_.doScanFinish();

    ASSERT_EQ(plugIn_.handed.size(), c.handed.size());
    for (size_t k = 0; k < c.handed.size(); ++k) {
      const int file = c.handed[k];
      ASSERT_EQ(plugIn_.handed[k].size(), 1);
      const QVariantMap record = plugIn_.handed[k][0].toMap();
      EXPECT_EQ(record.value("Document Path").toString(), qpath(names_[file]));
      EXPECT_EQ(record.value("Page Count"), QVariant(file + 1)) << "every page of the plain file";
      EXPECT_EQ(record.value("ScannedIndex"), QVariant(c.indexes[k]));
      EXPECT_EQ(pageCountOf(names_[file]), file + 1);
      EXPECT_EQ(pageCountOf(save_ / names_[file].filename()), file + 1) << "the save-path copy";
    }
    for (int i = 0; i < c.announced; ++i) EXPECT_FALSE(fs::exists(save_ / names_[i].filename())) << i;
    EXPECT_EQ(sc_.m_errSendMavlorin, 0);
    EXPECT_EQ(posted("OcurError"), 0u);
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
  }
}

TEST_F(Searchable, ACancelledJobAfterTheUsersStopHandsNothingOver) {
  sc_.m_ocrProcess = sc_.createOCRProcess();
  sc_.m_ocrProcess->setOCRCanceledMode(1);
  makeJobFiles(2, true);
  sc_.m_u32PageCnt = 3;
  sc_.finishScan(true, true, false);
  EXPECT_TRUE(plugIn_.handed.empty());
  EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{true});
}

TEST_F(Searchable, ARefusalOfAFileAfterTheUsersStopEndsTheDeliveryAsTheJobsError) {
  sc_.m_ocrProcess = sc_.createOCRProcess();
  sc_.m_ocrProcess->setOCRCanceledMode(1);
  makeJobFiles(2, false);
  sc_.m_bDoOcr = true;
  sc_.m_u32PageCnt = 3;
  plugIn_.sendFileResult = kRefusal;
  sc_.doScanFinish();
  EXPECT_EQ(handedPaths(), std::vector<QString>{qpath(names_[0])});
  EXPECT_EQ(sc_.m_lastKRReturn.load(), kRefusalError);
  EXPECT_EQ(posted("OcurError"), 1u);
}

// ----- deleting the temporary files --------------------------------------------------------

TEST_F(Searchable, TemporaryPlainFilesGoUnlessTheyAreKeptAndTheJobEndsEitherWay) {
  for (const int keep : {0, 1}) {
    SCOPED_TRACE(keep);
    DELETE_FILE_MODE = keep;
    sc_.m_bJobStarting.store(true);
    sc_.m_bDoSearchablePDFEnd = true;
    plugIn_.clear();
    // One plain file in the temporary folder, one elsewhere.
    const fs::path folder = tempFolder("SearchablePDFFiles");
    const fs::path inFolder = folder / "p.pdf";
    const fs::path outside = dir_ / "q.pdf";
    writePdf(inFolder, 1);
    writePdf(outside, 1);
    sc_.m_aFileURL = {url(inFolder), url(outside)};

    sc_.deleteTempFileAndFinishSearchablePDF(true);

    EXPECT_EQ(fs::exists(outside), keep == 1);
    EXPECT_EQ(fs::exists(inFolder), keep == 1);
    EXPECT_EQ(fs::exists(folder), keep == 1);
    EXPECT_TRUE(sc_.m_aFileURL.isEmpty());
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
    EXPECT_FALSE(sc_.m_bJobStarting.load());
  }
}

TEST_F(Searchable, TheFinishIsHandedNoDeleteValidateAndTheLaunchSwitch) {
  // While the searchable-PDF thread still runs the finish keeps its
  // switches for the replay; they show what the finishing asked for.
  sc_.m_ocrProcess = sc_.createOCRProcess();
  sc_.m_ocrProcess->setOCRProcessIsLaunch(true);
  sc_.m_ocrProcess->setOCRProcessThreadActive(true);
  for (const bool launch : {true, false}) {
    SCOPED_TRACE(launch);
    sc_.m_bOCRForDelete = true;
    sc_.m_bOCRForDFCKValidate = false;
    sc_.deleteTempFileAndFinishSearchablePDF(launch);
    EXPECT_FALSE(sc_.m_bOCRForDelete);
    EXPECT_TRUE(sc_.m_bOCRForDFCKValidate);
    EXPECT_EQ(sc_.m_bOCRForLaunchApp, launch);
  }
  sc_.m_bOCRForDelete = true;
  sc_.DoSearchablePDFFinish();
  EXPECT_FALSE(sc_.m_bOCRForDelete);
  EXPECT_TRUE(sc_.m_bOCRForDFCKValidate);
  EXPECT_FALSE(sc_.m_bOCRForLaunchApp);
  sc_.m_ocrProcess->setOCRProcessThreadActive(false);
}

// ----- the finishing's own endings ---------------------------------------------------------

TEST_F(Searchable, TheFinishingMovesAPlainNamedFileBesideASearchableNameOntoIt) {
  struct Case {
    const char* name;
    bool sameName;  // the searchable file bears the plain file's name itself
  };
  for (const Case& c : {Case{"moved onto the name", false}, Case{"already the name", true}}) {
    SCOPED_TRACE(c.name);
    sc_.m_bJobStarting.store(true);
    plugIn_.clear();
    const fs::path plain = tempFolder("SearchablePDFFiles") / "page.pdf";
    const fs::path nameFolder = dir_ / "beside";
    fs::create_directories(nameFolder);
    const fs::path name = nameFolder / (c.sameName ? "page.pdf" : "scan.pdf");
    const fs::path beside = nameFolder / "page.pdf";
    writePdf(plain, 1);
    kr::test::writeFile(name, "searchable");
    if (!c.sameName) kr::test::writeFile(beside, "moved here");
    sc_.m_aFileURL = {url(plain)};
    sc_.m_ArrayFilesURL = {url(name)};

    sc_.DoSearchablePDFFinish();

    EXPECT_EQ(kr::test::readFile(name), c.sameName ? "searchable" : "moved here");
    if (!c.sameName) {
      EXPECT_FALSE(fs::exists(beside));
    }
    EXPECT_FALSE(fs::exists(plain));
    EXPECT_TRUE(sc_.m_aFileURL.isEmpty());
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
    fs::remove(name);
  }
}

TEST_F(Searchable, AThreadThatCouldNotStartLeavesTheFilesInTheSaveFolder) {
  saveFolderJob();
  makeJobFiles(2, true);
  ConsoleLines lines;
  sc_.DoCreatThreadError();
  EXPECT_EQ(hub_.countOf("closeSearchablePDFWindow"), 2u);  // its own and the finish's
  EXPECT_TRUE(lines.contains("Create SearchablePDF Thread Error!")) << lines.text();
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(kr::test::readFile(save_ / names_[i].filename()), "searchable " + std::to_string(i));
    EXPECT_FALSE(fs::exists(names_[i]));
    EXPECT_FALSE(fs::exists(plains_[i]));
  }
  EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
}

TEST_F(Searchable, ASearchableJobErrorShowsTheEngineAlertOrHandsAMultiFeedFailureToTheErrorDialog) {
  struct Case {
    const char* name;
    uint32_t lastReturn;
    int16_t searchError;
    const char* message;  // null: no alert
  };
  const Case cases[] = {
      {"multi-feed file failed", 83, 5, nullptr},
      {"no code recorded", 0, 0, "The OCR engine failed (-51)."},
      {"code recorded", 12, 7, "The OCR engine failed (7)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    forgetJobFiles();
    hub_.clear();
    plugIn_.clear();
    sc_.m_bJobStarting.store(true);
    sc_.m_bCombineDFCKFileErr = false;
    fs::remove_all(save_);
    saveFolderJob();
    makeJobFiles(1, true);
    sc_.m_lastKRReturn = c.lastReturn;
    sc_.m_siSearchPDFError = c.searchError;
    const size_t errorsBefore = posted("OcurError");
    KRAlertAnswerer answer({"OK"});

    sc_.InitSearchablePDFError();  // hands 'InEr' on to DoSearchablePDFError

    // Its own, and the finish's when the job ends.
    EXPECT_EQ(hub_.countOf("closeSearchablePDFWindow"), c.message ? 2u : 1u);
    if (!c.message) {
      EXPECT_TRUE(sc_.m_bCombineDFCKFileErr);
      EXPECT_EQ(posted("OcurError"), errorsBefore + 1);
      EXPECT_TRUE(answer.seen().empty());
      EXPECT_TRUE(fs::exists(names_[0]));
      EXPECT_TRUE(fs::exists(plains_[0]));
      EXPECT_TRUE(plugIn_.scanEnds().empty());
      continue;
    }
    ASSERT_EQ(answer.seen().size(), 1u);
    EXPECT_EQ(answer.seen()[0].text, KRLocalizedString("QorKrMon"));
    EXPECT_EQ(answer.seen()[0].informativeText, QString::fromUtf8(c.message));
    EXPECT_FALSE(sc_.m_bCombineDFCKFileErr);
    EXPECT_TRUE(fs::exists(save_ / names_[0].filename()));
    EXPECT_FALSE(fs::exists(plains_[0]));
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
  }
}

TEST_F(Searchable, TheUsersStopGivesUpTheJobsOCR) {
  sc_.m_ocrProcess = sc_.createOCRProcess();
  sc_.m_bCreatePDFThreadCancel.store(false);
  sc_.DoCancelSearchablePDF();
  EXPECT_EQ(sc_.m_ocrProcess->getOCRCanceledMode(), 1);
  EXPECT_TRUE(sc_.m_bCreatePDFThreadCancel.load());
  EXPECT_EQ(sc_.m_ocrProcess->getProcessID(), 0);
}

}  // namespace
