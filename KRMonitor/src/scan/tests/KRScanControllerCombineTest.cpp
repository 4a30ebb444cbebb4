// Combining the job's result files over sheet records and files the test
// makes: the card lists per sheet, the open PDF closed only for a job that
// ended on a PDF page, and the card-mode rebuild of an extension job (one
// file per sheet, its size limits through the combiner's seam, and the
// finish's report of a disk-full combine).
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
#include "KrPlistQt.h"
#include "KrRecordingUIController.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"
#include "NExtAppConfigMethods.h"

namespace {

namespace fs = std::filesystem;

QUrl urlOf(const fs::path& p) { return QUrl::fromLocalFile(QString::fromStdString(p.string())); }

// A one-page PDF at `p`.
void onePagePDF(const fs::path& p) {
  QImage image(40, 40, QImage::Format_RGB32);
  image.fill(Qt::gray);
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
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
  if (KrSvcPDFOpenDocumentWithURL(url.toLocalFile().toStdString(), &source) != 0) return -1;
  const int n = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);
  return n;
}

class Combine : public ::testing::Test {
 protected:
  void SetUp() override {
    DELETE_FILE_MODE = 0;
    g_sFormat = 2;
    sc_.m_pUIController = &hub_;
  }
  void TearDown() override {
    KRSetCombineFreeSpaceForTesting(std::nullopt);
    KRSetCombineSizeLimitForTesting(std::nullopt);
    NExtAppConfigMethods::CloseConfig();
    if (sc_.m_pdfContext) sc_.PDF_End();
    sc_.releaseSheetArray(false);
    g_sFormat = 2;
  }

  // An ordinary sheet with card-mode files for the faces named (PDFs).
  KR_SHEET_IMG* cardSheet(const std::string& tag, bool front, bool back) {
    auto* s = new KR_SHEET_IMG();
    if (front) onePagePDF(s->urlResultFront[1] = dir_ / (tag + "-front.pdf"));
    if (back) onePagePDF(s->urlResultBack[1] = dir_ / (tag + "-back.pdf"));
    sc_.m_arrSheetImage.append(s);
    return s;
  }
  // An extension job in card mode saving into `save_`.
  void cardModeJob() {
    fs::create_directories(save_);
    const QVariantMap settings{
        {"Scanning", QVariantMap{{"CardMode", 1}, {"SaveFolder", QString::fromStdString(save_.string())}}}};
    const QString file = QString::fromStdString((dir_ / "ext.plist").string());
    ASSERT_EQ(kr::plist::writePlistFile(file, settings, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
    ASSERT_EQ(NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(file)), 0);
    long card = 0;
    ASSERT_EQ(NExtAppConfigMethods::GetConfig(11, &card), 0);
    ASSERT_EQ(card, 1);
    sc_.m_ctrlExtAppConfig = std::make_unique<KRExtAppConfigController>();
    ASSERT_EQ(sc_.m_ctrlExtAppConfig->openConfig(QUrl::fromLocalFile(file)), 0u);
    sc_.m_bExtAppScan = true;
    sc_.m_siExtAppOrder = 200;
    g_sFormat = 1;
    sc_.m_arrSheetImgResultFilesPath = QStringList{"listed"};
  }

  fs::path dir_ = kr::test::freshDir("combine");
  fs::path save_ = dir_ / "save";
  kr::test::KrRecordingUIController hub_;
  KRScanController sc_;
};

TEST_F(Combine, CardListsOnePerSheet) {
  cardSheet("a", true, true);
  cardSheet("b", true, false);
  sc_.m_arrBizTempFile.add(dir_ / "stale");
  EXPECT_EQ(sc_.getBriskoFilesForPP(), 0);
  const auto groups = sc_.m_arrBizTempFile.groups();
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0], (std::vector<fs::path>{dir_ / "a-front.pdf", dir_ / "a-back.pdf"}));
  EXPECT_EQ(groups[1], std::vector<fs::path>{dir_ / "b-front.pdf"});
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
    if (sc_.m_pdfContext) sc_.PDF_End();
    sc_.releaseSheetArray(false);
  }
}

TEST_F(Combine, CardModeRebuildsOneFilePerSheet) {
  cardModeJob();
  cardSheet("duplex", true, true);
  cardSheet("simplex", true, false);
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
  for (const Case c : {Case{0, std::nullopt, 38}, Case{std::nullopt, 1, 36}}) {
    SCOPED_TRACE(c.expected);
    KRSetCombineFreeSpaceForTesting(c.freeBytes);
    KRSetCombineSizeLimitForTesting(c.sizeLimit);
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
  EXPECT_EQ(sc_.m_lastKRReturn, 82u);
  EXPECT_EQ(hub_.countOf("statusEndNotify"), 0u);  // the job stays open for the error dialog
}

}  // namespace
