// Combining the job's result files over sheet records and files the test
// makes: the card lists per sheet, the open PDF closed only for a job that
// ended on a PDF page, the card-mode rebuild of an extension job (one
// file per sheet, its size limits through the combiner's seam, and the
// finish's report of a disk-full combine), and the rebuild of the output from
// the crop tool's edited result files (split, reused names, JPEG moves, and
// the output lists after each of its errors).
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QUrl>

#include <filesystem>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRExtAppConfigController.h"
#include "KRPDFWriter.h"
#include "KRScanController.h"
#include "KRScanControllerCombineTestSeam.h"
#include "KRScanControllerTestSupport.h"
#include "KrPlistQt.h"
#include "KrRecordingUIController.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"
#include "NExtAppConfigMethods.h"

namespace {

namespace fs = std::filesystem;

// Makes sheets and result files in a temporary folder, runs the scan controller's two combining
// calls on them and checks the files on disk, the output lists and the return codes. onePagePDF
// writes real PDFs and pagesOf counts the pages of what comes out, so results are judged by
// content. A test first describes the job through extensionJob or cardModeJob, then adds sheets or
// edited files, then combines. The output format, the opened settings and the combiner's test
// limits are shared by the whole process, so SetUp and TearDown put them in a known state.
QUrl urlOf(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

// A one-page PDF at `p`.
void onePagePDF(const fs::path& p) {
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  // An ASSERT in a void helper leaves only the helper. The failure is recorded, but the calling
  // test carries on, perhaps without a usable file.
  ASSERT_TRUE(image.save(&buffer, "JPEG"));
  KrSvcPDFDocRef doc = nullptr;
  ASSERT_EQ(KrSvcPDFCreateEmptyFileWithQuartz(p.string(), &doc), 0);
  KrSvcPDFImageRef img = nullptr;
  ASSERT_EQ(KrSvcPDFCreateImageFromJPEGData(jpeg.constData(), static_cast<uint32_t>(jpeg.size()), &img), 0);
  ASSERT_EQ(KrSvcPDFAddImageWithQuartz(doc, img, KrSvcPDFRect{0, 0, 100, 100}, 0, 0), 0);
  KrSvcPDFReleaseImage(img);
  ASSERT_EQ(KrSvcPDFSavePDFWithQuartz(&doc), 0);
}

int pagesOf(const QUrl& url) {
  KrSvcPDFSourceRef source = nullptr;
  // -1 keeps a file that cannot be opened apart from any real page count.
  if (KrSvcPDFOpenDocumentWithURL(url.toLocalFile().toStdString(), &source) != 0) return -1;
  const int n = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);
  return n;
}

class Combine : public ::testing::Test {
 protected:
  void SetUp() override {
    DELETE_FILE_MODE = 0;
    // In these tests 1 is a PDF job and 2 a JPEG job.
    g_sFormat = 2;
    sc_.m_pUIController = &hub_;
  }
  void TearDown() override {
    // With no value the combiner goes back to the real disk space and size limit; a forced value
    // would carry over into later tests.
    KRSetCombineFreeSpaceForTesting(std::nullopt);
    KRSetCombineSizeLimitForTesting(std::nullopt);
    NExtAppConfigMethods::CloseConfig();
    // A test may end with its PDF still open, so it is closed here while the controller exists.
    if (sc_.m_pdfContext) sc_.PDF_End();
    sc_.releaseSheetArray(false);
    g_sFormat = 2;
  }

  // An ordinary sheet with card-mode files for the faces named (PDFs).
  KR_SHEET_IMG* cardSheet(const std::string& tag, bool front, bool back) {
    // The controller's array takes the sheet over. Tests use the returned pointer but never delete
    // it; releasing the array does.
    auto* s = new KR_SHEET_IMG();
    // The assignment inside the call stores the path in the record and passes the same path on, so
    // the record and the file cannot differ.
    if (front) onePagePDF(s->urlResultFront[1] = dir_ / (tag + "-front.pdf"));
    if (back) onePagePDF(s->urlResultBack[1] = dir_ / (tag + "-back.pdf"));
    sc_.m_arrSheetImage.append(s);
    return s;
  }
  // An extension job in card mode saving into `save_`.
  void cardModeJob() {
    extensionJob({{"CardMode", 1}});
    // The entry names no real file; it just keeps the list of result files from being empty.
    sc_.m_arrSheetImgResultFilesPath = QStringList{"listed"};
  }
  // An extension job with these "Scanning" settings, saving into `save_`.
  void extensionJob(QVariantMap scanning) {
    fs::create_directories(save_);
    scanning.insert("SaveFolder", QString::fromStdString(save_.string()));
    const QVariantMap settings{{"Scanning", scanning}};
    const QString file = QString::fromStdString((dir_ / "ext.plist").string());
    ASSERT_EQ(kr::plist::writePlistFile(file, settings, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
    // The settings are opened twice, here for the static configuration methods and below for the
    // controller's own object. Both read the same file, so the two views agree.
    ASSERT_EQ(NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(file)), 0);
    long card = 0;
    ASSERT_EQ(NExtAppConfigMethods::GetConfig(11, &card), 0);
    // Reading item 11 back proves that the card mode written to the file is the one in force
    // before any combining starts.
    ASSERT_EQ(card, scanning.value("CardMode", 0).toLongLong());
    sc_.m_ctrlExtAppConfig = std::make_unique<KRExtAppConfigController>();
    ASSERT_EQ(sc_.m_ctrlExtAppConfig->openConfig(QUrl::fromLocalFile(file)), 0u);
    sc_.m_bExtAppScan = true;
    sc_.m_siExtAppOrder = 200;
    // This sets the format to PDF, so a JPEG test has to set g_sFormat after this call, not
    // before.
    g_sFormat = 1;
  }

  // The order matters: save_ is built from dir_, and the controller comes last so that it goes
  // before the hub it points to.
  fs::path dir_ = kr::test::freshDir("combine");
  fs::path save_ = dir_ / "save";
  kr::test::KrRecordingUIController hub_;
  KRScanController sc_;
};

TEST_F(Combine, CardListsOnePerSheet) {
  cardSheet("a", true, true);
  cardSheet("b", true, false);
  // The list must be rebuilt and not added to: this entry has to be gone, which leaves two groups
  // for two sheets.
  sc_.m_arrBizTempFile.add(dir_ / "stale");
  EXPECT_EQ(sc_.getBriskoFilesForPP(), 0);
  const auto groups = sc_.m_arrBizTempFile.groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<fs::path>{dir_ / "a-front.pdf", dir_ / "a-back.pdf"}));
  EXPECT_EQ(groups[1], std::vector<fs::path>{dir_ / "b-front.pdf"});
  // Removing one file drops its whole group. The front of sheet a goes with its back, and only
  // sheet b is left.
  sc_.removeBizTempFileWithURL(urlOf(dir_ / "a-back.pdf"));
  ASSERT_EQ(sc_.m_arrBizTempFile.count(), 1u);
  EXPECT_EQ(sc_.m_arrBizTempFile.groups()[0], std::vector<fs::path>{dir_ / "b-front.pdf"});
}

TEST_F(Combine, ClosesTheOpenPDFOnlyWhenTheJobEndedOnAPDFPage) {
  for (const int16_t format : {2, 1}) {
    SCOPED_TRACE(format);
    QUrl pdf = urlOf(dir_ / ("open" + std::to_string(format) + ".pdf"));
    ASSERT_EQ(PDF_Start(&pdf, &sc_.m_pdfContext), 0);
    cardSheet("s" + std::to_string(format), true, false);
    g_sFormat = format;
    EXPECT_EQ(sc_.combineScanResultFiles(), 0);
    EXPECT_EQ(sc_.m_pdfContext == nullptr, format == 1);
    // The JPEG round leaves the PDF open, so it is closed here before the next round stores a new
    // context in the same member.
    if (sc_.m_pdfContext) sc_.PDF_End();
    sc_.releaseSheetArray(false);
  }
}

TEST_F(Combine, CardModeRebuildsOneFilePerSheet) {
  cardModeJob();
  cardSheet("duplex", true, true);
  cardSheet("simplex", true, false);
  // An output of the earlier pass. The rebuild has to take it off the list and also delete it from
  // the disk.
  sc_.m_ArrayFilesURL.append(urlOf(dir_ / "old.pdf"));
  kr::test::writeFile(dir_ / "old.pdf", "old");

  ASSERT_EQ(sc_.combineScanResultFiles(), 0);

  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 2);
  EXPECT_EQ(pagesOf(sc_.m_ArrayFilesURL[0]), 2);
  EXPECT_EQ(pagesOf(sc_.m_ArrayFilesURL[1]), 1);
  for (const QUrl& u : sc_.m_ArrayFilesURL) EXPECT_EQ(fs::path(u.toLocalFile().toStdString()).parent_path(), save_);
  EXPECT_FALSE(fs::exists(dir_ / "old.pdf"));
  EXPECT_EQ(sc_.m_arrSheetImage.count(), 0u);
  EXPECT_FALSE(sc_.m_bCombineDFCKFileErr);
}

// A JPEG job in card mode hands the card files on as they are: the listed
// files survive the release of their sheets.
TEST_F(Combine, CardModeJPEGJobListsTheCardFilesAndKeepsThem) {
  cardModeJob();
  g_sFormat = 2;
  cardSheet("duplex", true, true);
  cardSheet("simplex", true, false);
  ASSERT_EQ(sc_.combineScanResultFiles(), 0);
  // Two faces and one face give three entries, in sheet order with the front first. Nothing is
  // merged, unlike the PDF job above, which makes two files of the same sheets.
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 3);
  EXPECT_EQ(sc_.m_ArrayFilesURL[0], urlOf(dir_ / "duplex-front.pdf"));
  EXPECT_EQ(sc_.m_ArrayFilesURL[2], urlOf(dir_ / "simplex-front.pdf"));
  for (const QUrl& u : sc_.m_ArrayFilesURL) EXPECT_TRUE(fs::exists(u.toLocalFile().toStdString())) << u.toString().toStdString();
  EXPECT_EQ(sc_.m_arrSheetImage.count(), 0u);
}

TEST_F(Combine, CardModeLimits) {
  struct Case {
    std::optional<uint64_t> freeBytes;
    std::optional<uint64_t> sizeLimit;
    int expected;
  };
  // No free space gives 38, and a limit of one byte, which no PDF can meet, gives 36.
  for (const Case c : {Case{0, std::nullopt, 38}, Case{std::nullopt, 1, 36}}) {
    SCOPED_TRACE(c.expected);
    KRSetCombineFreeSpaceForTesting(c.freeBytes);
    KRSetCombineSizeLimitForTesting(c.sizeLimit);
    // The previous case has raised this flag and its sheets have been released, so both are set up
    // anew for each case.
    sc_.m_bCombineDFCKFileErr = false;
    cardModeJob();
    cardSheet("a", true, false);
    cardSheet("b", true, false);
    EXPECT_EQ(sc_.combineScanResultFiles(), c.expected);
    EXPECT_TRUE(sc_.m_bCombineDFCKFileErr);
    EXPECT_EQ(sc_.m_arrSheetImage.count(), 0u);  // released
  }
}

TEST_F(Combine, FinishReportsADiskFullCombineAs82) {
  KRSetCombineFreeSpaceForTesting(0);
  cardModeJob();
  KR_SHEET_IMG* sheet = cardSheet("a", true, false);
  kr::test::writeFile(sheet->urlPageFront = dir_ / "a-temp.jpg", "page");  // kept by the sheet clean-up
  hub_.setMonitorStatus(kKRMonitorStatusScanning);
  sc_.m_u32PageCnt = 1;
  sc_.doScanFinish();
  // The combiner's own code for a full disk is 38; the finish turns it into 82.
  EXPECT_EQ(sc_.m_lastKRReturn, 82u);
  EXPECT_EQ(hub_.countOf("statusEndNotify"), 0u);  // the job stays open for the error dialog
}

// ----- the crop tool's edited results ------------------------------------------------------------

class CropCombine : public Combine {
 protected:
  // `n` edited one-page PDFs, each with a sheet whose front temporary file
  // is the error window's thumbnail candidate at the same position.
  void editedPDFs(int n) {
    for (int i = 0; i < n; ++i) {
      const fs::path file = dir_ / ("edited" + std::to_string(i) + ".pdf");
      onePagePDF(file);
      sc_.m_arrSheetImgResultFilesPath.append(QString::fromStdString(file.string()));
      auto* sheet = new KR_SHEET_IMG();
      kr::test::writeFile(sheet->urlPageFront = dir_ / ("temp" + std::to_string(i) + ".jpg"), "page");
      sc_.m_arrSheetImage.append(sheet);
    }
  }
  std::vector<fs::path> saved() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(save_)) files.push_back(e.path());
    return files;
  }
  // The edited PDFs come from the same picture, so the first one's size serves for each of them.
  // The file must still be in place when this is called: PDF combining leaves the edited files
  // there, while JPEG combining moves them away.
  uint64_t editedSize() const { return fs::file_size(dir_ / "edited0.pdf"); }
};

TEST_F(CropCombine, EditedPDFPagesFillFilesOfTheSplitSizeUnderTheEarlierNames) {
  // Three pages at two per file give one file of two pages and one of a single page.
  extensionJob({{"CardMode", 0}, {"PDFPageDivide", 2}});
  editedPDFs(3);
  const fs::path earlier = save_ / "earlier.pdf";
  kr::test::writeFile(earlier, "old output");
  sc_.m_ArrayFilesURL = {urlOf(earlier)};
  // The total is replaced, not added to: the old 5 must not appear in the 3 × size expected below.
  sc_.m_u32ScanFileSize = 5;

  ASSERT_EQ(sc_.combineCropResultFiles(), 0u);

  EXPECT_TRUE(sc_.m_bCropCombined);
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 2);
  EXPECT_EQ(sc_.m_ArrayFilesURL[0], urlOf(earlier));  // the earlier name, new content
  EXPECT_EQ(pagesOf(sc_.m_ArrayFilesURL[0]), 2);
  EXPECT_EQ(fs::path(sc_.m_ArrayFilesURL[1].toLocalFile().toStdString()).parent_path(), save_);
  EXPECT_EQ(pagesOf(sc_.m_ArrayFilesURL[1]), 1);
  EXPECT_EQ(saved().size(), 2u);
  EXPECT_EQ(sc_.m_arrSheetImgResultFilesPath.size(), 3);
  EXPECT_EQ(sc_.m_u32ScanFileSize, 3 * editedSize());
  // The thumbnail comes from the last page's sheet, position 2 of 0 to 2.
  EXPECT_EQ(sc_.m_urlThumbNailForErrWnd, urlOf(dir_ / "temp2.jpg"));
}

TEST_F(CropCombine, EditedJPEGFilesAreMovedToOutputNames) {
  extensionJob({{"CardMode", 0}});
  g_sFormat = 2;
  for (int i = 0; i < 2; ++i) {
    const fs::path file = dir_ / ("edited" + std::to_string(i) + ".jpg");
    kr::test::writeFile(file, "jpeg " + std::to_string(i));
    sc_.m_arrSheetImgResultFilesPath.append(QString::fromStdString(file.string()));
  }
  ASSERT_EQ(sc_.combineCropResultFiles(), 0u);
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 2);
  EXPECT_NE(sc_.m_ArrayFilesURL[0], sc_.m_ArrayFilesURL[1]);
  for (int i = 0; i < 2; ++i) {
    const fs::path out = sc_.m_ArrayFilesURL[i].toLocalFile().toStdString();
    EXPECT_EQ(out.parent_path(), save_);
    EXPECT_EQ(out.extension(), ".jpg");
    EXPECT_EQ(kr::test::readFile(out), "jpeg " + std::to_string(i));
    EXPECT_FALSE(fs::exists(dir_ / ("edited" + std::to_string(i) + ".jpg")));
    // The edited path no longer exists after the move, so the list has to follow the file to its
    // new name.
    EXPECT_EQ(sc_.m_arrSheetImgResultFilesPath[i], sc_.m_ArrayFilesURL[i].toLocalFile());
  }
}

// Each error closes what was written, drops a file that had just been
// started, keeps the files completed before it and counts their pages.
TEST_F(CropCombine, ErrorsKeepTheFilesWrittenBeforeThem) {
  struct Case {
    const char* why;
    int16_t format;
    int files;
    std::optional<uint64_t> freeBytes;
    // A limit of 1.5 files lets the first one in and stops at the second. In the JPEG row the
    // files have 1000 bytes, so the limit is 1500: 1000 fits and 2000 does not.
    double sizeLimitInFiles;  // 0: the real 1 GiB
    bool foreignSecond;       // the second edited file is not a PDF
    uint32_t expected;
    int outputs;
    uint32_t pageCount;
  };
  // The same limit gives 36 when a single PDF outgrows it and 48 when the sum of separate JPEG
  // files does. A full disk stops before anything is complete, so that row expects no output and
  // no pages.
  for (const Case& c : {Case{"the current file grows past the limit", 1, 2, std::nullopt, 1.5, false, 36, 1, 1},
                        Case{"the job grows past the limit", 2, 2, std::nullopt, 1.5, false, 48, 1, 1},
                        Case{"the disk is full", 1, 2, 0, 0, false, 38, 0, 0},
                        Case{"an edited file that is no PDF", 1, 2, std::nullopt, 0, true, 0xd0040028u, 1, 1}}) {
    SCOPED_TRACE(c.why);
    // Every case starts from an empty folder, since the number of files in the save folder is
    // checked. extensionJob makes that folder again.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    sc_.releaseSheetArray(false);
    sc_.m_arrSheetImgResultFilesPath.clear();
    sc_.m_ArrayFilesURL.clear();
    // 99 must give way to the pages really kept, also when that is 0.
    sc_.m_u32PageCnt = 99;
    NExtAppConfigMethods::CloseConfig();
    extensionJob({{"CardMode", 0}});
    g_sFormat = c.format;
    if (c.format == 1) {
      editedPDFs(c.files);
    } else {
      for (int i = 0; i < c.files; ++i) {
        // Plain filler is enough because JPEG files are moved and not parsed. The .pdf names let
        // editedSize() find the first file in either format.
        kr::test::writeFile(dir_ / ("edited" + std::to_string(i) + ".pdf"), std::string(1000, 'j'));
        sc_.m_arrSheetImgResultFilesPath.append(QString::fromStdString((dir_ / ("edited" + std::to_string(i) + ".pdf")).string()));
      }
    }
    if (c.foreignSecond) kr::test::writeFile(dir_ / "edited1.pdf", "not a pdf");
    KRSetCombineFreeSpaceForTesting(c.freeBytes);
    // The limit is worked out from a file on disk, so this has to come after the edited files are
    // made and before the combining, which may move them.
    KRSetCombineSizeLimitForTesting(c.sizeLimitInFiles > 0
                                        ? std::optional<uint64_t>(static_cast<uint64_t>(c.sizeLimitInFiles * editedSize()))
                                        : std::nullopt);
    // Has to exist before the call, or the lines printed during the combining would be missed.
    kr::test::ConsoleLines console;
    EXPECT_EQ(sc_.combineCropResultFiles(), c.expected);
    EXPECT_EQ(sc_.m_ArrayFilesURL.size(), c.outputs);
    EXPECT_EQ(saved().size(), static_cast<size_t>(c.outputs));  // nothing half-made left in the save folder
    if (c.outputs > 0 && c.format == 1) {
      EXPECT_EQ(pagesOf(sc_.m_ArrayFilesURL[0]), 1);
    }
    EXPECT_EQ(sc_.m_u32PageCnt, c.pageCount);
    EXPECT_TRUE(console.contains("combineCropResultFiles is failed,end")) << console.text();
    if (c.expected == 38) {
      EXPECT_TRUE(console.contains("Disk space is not enough")) << console.text();
    }
  }
}

TEST_F(CropCombine, AnUnsplitPDFStopsAfterAThousandPages) {
  extensionJob({{"CardMode", 0}});
  editedPDFs(1);
  // One file listed 1001 times stands for 1001 pages, which is possible because PDF combining
  // reads the edited file and leaves it in place.
  const QString page = sc_.m_arrSheetImgResultFilesPath[0];
  for (int i = 1; i < 1001; ++i) sc_.m_arrSheetImgResultFilesPath.append(page);
  // The page after the thousandth is refused with 40, while the thousand before it are kept in a
  // closed, readable file.
  EXPECT_EQ(sc_.combineCropResultFiles(), 40u);
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  EXPECT_EQ(pagesOf(sc_.m_ArrayFilesURL[0]), 1000);
  EXPECT_EQ(sc_.m_u32PageCnt, 1000u);
}

TEST_F(CropCombine, NoEditedFilesDeletesTheOutputAndACardModeJobIsLeftAlone) {
  const fs::path out = dir_ / "out.pdf", plain = dir_ / "plain.pdf";
  kr::test::writeFile(out, "x");
  kr::test::writeFile(plain, "y");
  // Output files are listed in two places. Both lists have to be emptied and the files of both
  // deleted, or an entry would point to a file that is gone.
  sc_.m_ArrayFilesURL = {urlOf(out)};
  sc_.m_aFileURL = {urlOf(plain)};
  sc_.m_arrBizTempFile.add(dir_ / "card");
  ASSERT_EQ(sc_.combineCropResultFiles(), 0u);
  EXPECT_TRUE(sc_.m_bCropCombined);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_FALSE(fs::exists(plain));
  EXPECT_TRUE(sc_.m_ArrayFilesURL.isEmpty());
  EXPECT_TRUE(sc_.m_aFileURL.isEmpty());
  EXPECT_EQ(sc_.m_arrBizTempFile.count(), 0u);

  cardModeJob();
  editedPDFs(1);
  // The output is written again because the first half deleted it. In card mode the call reports
  // success but leaves the file and the list as they are, even with an edited file waiting.
  kr::test::writeFile(out, "x");
  sc_.m_ArrayFilesURL = {urlOf(out)};
  ASSERT_EQ(sc_.combineCropResultFiles(), 0u);
  EXPECT_TRUE(fs::exists(out));
  EXPECT_EQ(sc_.m_ArrayFilesURL, QList<QUrl>{urlOf(out)});
}

}  // namespace
