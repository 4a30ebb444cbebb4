// The scan controller's per-face output on faces and sheet records the test
// makes: JPEG faces (result file and output file from one compression, the
// page record, the comment), the thumbnail rules, the compression-rate table,
// the job size limit, the save folder's free space, PDF pages (one file, a
// JPEG face closing it, automatic mode split by document kind, the page
// limit, a failed first page), held-back faces, the end-of-batch commands,
// the error record, the file names, checkPDF and the standard saver.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <filesystem>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"
#include "KROCRPageInfo.h"
#include "KROCRProcess.h"
#include "KRPDFWriterTestSeam.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRTempFile.h"
#include "KrClock.h"
#include "KrImgFixtures.h"
#include "KrRecordingUIController.h"
#include "KrSvcImgFrmwk.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
namespace fx = kr::img::fixtures;

// These are the values of the format argument that save() hands on with each face. The format is
// chosen per face and not per job, so a test can mix both in one batch.
constexpr int kPDF = 1;
constexpr int kJPEG = 2;

// The main controller the monitor bridge posts for.
class QuietMain : public KRMainControllerIface {
 public:
  // Notifications and errors end here; the class is there so that g_pMainController points at a
  // real object during a test.
  void QueueNotification(const KRNotification&) override {}
  void handleErrorQueue(const KRNotification&) override {}
};

// A small page with some ink (no fonts needed).
QImage page(int seed) {
  // The seed moves, stretches and recolours the rectangle: seed 1 gives x 11, height 31 and red
  // 20, seed 2 gives x 12, height 32 and red 40. Faces with different seeds therefore hold
  // different pictures.
  QImage img(160, 120, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.fillRect(10 + seed % 50, 20, 60, 30 + seed % 40, QColor(20 * (seed % 10), 40, 90));
  return img;
}

// One processed face as the page pipeline hands it over (the test owns it).
class Face {
 public:
  // The description is built from the image, so the image has to be made first. Callers get a
  // pointer into this object and may use it only while the Face lives.
  explicit Face(bool front, int seed = 1) {
    face_.uiImageType = 0;
    face_.theKRIMG = fx::toKrimg(page(seed), 100);
    face_.hDesc = fx::descriptionFor(face_.theKRIMG);
    face_.bFront = front;
  }
  ~Face() {
    KrSvcDisposeKRIMG(face_.theKRIMG);
    KrSvcDisposeHandle(face_.hDesc);
  }
  // Both handles are released in the destructor, so a copy would release them a second time.
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  KR_FACE_COMPRESS* get() { return &face_; }
  // Quality and size are read from the image description, which the saver fills while compressing.
  // They mean something only after a save.
  uint32_t quality() const { return (*face_.hDesc)->spatialQuality; }
  uint32_t compressedSize() const { return static_cast<uint32_t>((*face_.hDesc)->dataSize); }

 private:
  KR_FACE_COMPRESS face_{};
};

fs::path tempFolder(const char* name) {
  std::string path;
  EXPECT_EQ(GetTempFolder(path, name), 0);
  return path;
}

// A folder that does not exist gives an empty list instead of an exception, which suits checks
// that nothing was written. Sorting is needed because directory iteration has no fixed order.
std::vector<fs::path> filesIn(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) out.push_back(e.path());
  std::sort(out.begin(), out.end());
  return out;
}

// -1 stands for a file that cannot be opened and cannot be confused with a page count. The file
// must have been closed by the controller before it is counted.
int pdfPages(const QUrl& url) {
  KrSvcPDFSourceRef source = nullptr;
  if (KrSvcPDFOpenDocumentWithURL(url.toLocalFile().toStdString(), &source) != 0) return -1;
  const int n = KrSvcPDFGetPageCount(source);
  KrSvcPDFReleaseDocument(source);
  return n;
}

std::string local(const QUrl& url) { return url.toLocalFile().toStdString(); }

// The fixture plays the page pipeline. nextSheet makes the current sheet record, save() hands over
// a face that belongs to it, and the tests read the result from the sheet, from info_, from the
// public fields of sc_ and from announced_. TearDown has to take back every global that points at
// a member.
class FaceOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // These folders are found by name and shared by the tests, so files of an earlier test would
    // upset the checks that count files.
    for (const char* f : {"ResultFiles", "Mavlorin", "SearchablePDFFiles"}) DeleteTempFolder(f);
    g_pMainController = &main_;
    g_pScanController = &sc_;
    g_pScanControllerDevice = &sc_;
    g_pobjActiveDeviceCtl = &model_;
    sc_.m_pUIController = &hub_;
    sc_.setHardwareType(16);
    // In the end-of-batch and error tests 6 stands for a running scan and 0 for none.
    hub_.setMonitorStatus(6);
    g_sFormat = 2;
    // Globals outlast a test and are reset here. This value equals neither of the document kinds 0
    // and 1 that the sheets carry.
    g_u64FaceDocType = 0xFFFFFFFFu;
    g_nLastPDFFileType = 0;
    // An announcement without user data is stored as an empty map, so it still counts in the size
    // of announced_.
    token_ = KRNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Receive Scan Data"), nullptr,
        [this](const KRNotification& n) { announced_.push_back(n.userInfo.value_or(QVariantMap())); });
    dir_ = kr::test::freshDir("faces");
  }
  void TearDown() override {
    // The observer captures the fixture, so it must be gone before the fixture is destroyed.
    KRNotificationCenter::defaultCenter().removeObserver(token_);
    // The tests' volume sources capture locals such as room by reference, and those are gone by
    // now. The source must be reset before PDF_End, which may still write to a file that a test
    // left open.
    KRPDFWriterSetVolumeSourceForTest({});
    sc_.PDF_End();
    // model_ is declared after sc_ and so destroyed before it; a pointer left in sc_ would dangle
    // while the controller is being destroyed.
    sc_.m_DeviceCtl = nullptr;
    sc_.releaseSheetArray(false);
    // The lists point at config_ and otherConfig_, members of this fixture.
    gPropertyList = gPropertyListFenx = gPropertyListLenk = nullptr;
    g_pobjActiveDeviceCtl = nullptr;
    g_pScanController = nullptr;
    g_pScanControllerDevice = nullptr;
    g_pMainController = nullptr;
    // Events that are still queued are delivered while hub_ and sc_ exist.
    QCoreApplication::processEvents();
  }

  // A sheet record with its two temporary page files; it becomes the current
  // sheet (the one the next faces belong to).
  KR_SHEET_IMG* nextSheet(uint64_t kind = 0, bool back = true) {
    // The first sheet leaves the counter as it is and each later one raises it by one, so it keeps
    // pointing at the newest record. Faces saved before the next call belong to this sheet.
    if (!sc_.m_arrSheetImage.snapshot().empty()) sc_.m_nLastestScanCount.fetch_add(1);
    auto* s = new KR_SHEET_IMG();
    // The count is taken before the append, so the first sheet's file is "page0-front.jpg".
    const std::string tag = std::to_string(sc_.m_arrSheetImage.count());
    s->urlPageFront = dir_ / ("page" + tag + "-front.jpg");
    // The content is a plain word and no JPEG; the tests follow the paths of the page files and
    // not their pictures.
    kr::test::writeFile(s->urlPageFront, "front");
    if (back) {
      s->urlPageBack = dir_ / ("page" + tag + "-back.jpg");
      kr::test::writeFile(s->urlPageBack, "back");
    }
    s->ullDocumentKind = kind;
    s->siDFCKStatus = kKRSheetNormal;
    // The array takes over the record. The returned pointer serves the test until TearDown
    // releases the sheets.
    sc_.m_arrSheetImage.append(s);
    return s;
  }

  // Without an info argument the calls share info_, so the front and the back face of a duplex
  // sheet fill their own fields of one record. The quality step 153 is the same for each face.
  int save(Face& f, int format, KR_SCAN_PAGE_INFO* info = nullptr) {
    KRDevValueMap settings;
    settings.setInt("QTbl", 153);
    return sc_.scanComplete2mavlorin(f.get(), false, &settings, info ? info : &info_, format);
  }

  // Uses `values` as the configuration (the ordinary set).
  void useConfig(const QVariantMap& values) {
    // The globals keep a pointer, so the values are copied into a member that lives longer than
    // the test body's temporary map.
    config_ = values;
    gPropertyList = gPropertyListFenx = &config_;
    gPropertyListLenk = &otherConfig_;
  }

  kr::test::KrRecordingUIController hub_;
  KRScanController sc_{&hub_};
  kr::test::KRDevCtlScriptedModel model_{16};
  QuietMain main_;
  KR_SCAN_PAGE_INFO info_{};
  std::vector<QVariantMap> announced_;
  KRObserverToken token_ = 0;
  fs::path dir_;
  QVariantMap config_, otherConfig_;
};

TEST_F(FaceOutput, JpegFacesOfADuplexSheetAreWrittenTwiceFromOneCompression) {
  KR_SHEET_IMG* sheet = nextSheet();
  sc_.m_bLastDoubleScan.store(true);
  sc_.m_nowScanType = 1;
  model_.GetScanSettings().SCAN_FACE = 3;
  // Two faces are announced, so m_bJobPending must outlast the first save and drop with the
  // second.
  model_.m_ulFaceCount.store(2);
  model_.m_bJobPending.store(true);
  // The observer has to be in place before the first save, as that is where the notification is
  // posted.
  kr::test::Observed status("UpdateScanStatus");

  Face front(true, 1), back(false, 2);
  ASSERT_EQ(save(front, kJPEG), 0);
  EXPECT_TRUE(model_.m_bJobPending.load()) << "the back face is still queued";
  ASSERT_EQ(save(back, kJPEG), 0);
  EXPECT_FALSE(model_.m_bJobPending.load()) << "the batch's last face is saved";

  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 2);
  const fs::path outFront = local(sc_.m_ArrayFilesURL[0]), outBack = local(sc_.m_ArrayFilesURL[1]);
  EXPECT_EQ(outFront.parent_path(), tempFolder("Mavlorin"));
  EXPECT_EQ(sheet->urlResultFront[0].parent_path(), tempFolder("ResultFiles"));
  const std::string comment = std::string("Korrivan Manager") + GetCommentWithHardWareType(nullptr);
  // Equal bytes in the result file and the output file show that the face was compressed once and
  // stored twice; the comment must therefore be in both.
  for (const auto& [result, out] : {std::pair{sheet->urlResultFront[0], outFront}, {sheet->urlResultBack[0], outBack}}) {
    const std::string bytes = kr::test::readFile(out);
    EXPECT_EQ(kr::test::readFile(result), bytes) << out;
    EXPECT_NE(bytes.find(comment), std::string::npos) << "the JPEG comment";
  }
  EXPECT_EQ(sheet->iFaceCount, 2);
  // The document paths name the compressed output files, while the preview and thumbnail paths
  // name the sheet's temporary page files.
  EXPECT_EQ(std::string(info_.szDocumentPath), outFront.string());
  EXPECT_EQ(std::string(info_.szPreviewPath), sheet->urlPageFront.string());
  EXPECT_EQ(std::string(info_.szBackImagePath), outBack.string());
  EXPECT_EQ(std::string(info_.szBackThumbPath), sheet->urlPageBack.string());
  EXPECT_EQ(sc_.m_u32PageCnt, 2u);
  // Each face counts once towards the job size, although it was written to two files.
  EXPECT_EQ(sc_.m_u32ScanFileSize, front.compressedSize() + back.compressedSize());
  EXPECT_TRUE(kr::test::runUntil([&] { return status.count() == 1; })) << "'udss' for the front face";
}

TEST_F(FaceOutput, ThumbnailComesFromTheRightPageFile) {
  struct Row {
    const char* name;
    bool duplex, flag1, flag2, front;
    int32_t status;
    uint8_t hardware;
    bool dropped;  // a face without image, through the dispatch
    const char* expect;  // "front", "back" or "" (none)
  };
  // With the first flag alone, a duplex front takes its thumbnail from the back page file; with
  // both flags set it is the front again. A double feed has no thumbnail, except on hardware type
  // 30, and a dropped blank face still gets one.
  const Row rows[] = {
      {"simplex front", false, false, false, true, kKRSheetNormal, 16, false, "front"},
      {"duplex back", true, false, false, false, kKRSheetNormal, 16, false, "back"},
      {"duplex front, flags 1 0", true, true, false, true, kKRSheetNormal, 16, false, "back"},
      {"duplex front, flags 1 1", true, true, true, true, kKRSheetNormal, 16, false, "front"},
      {"held back, not accepted", false, false, false, true, kKRSheetDoubleFeed, 16, false, ""},
      {"held back on the mobile model", false, false, false, true, kKRSheetDoubleFeed, 30, false, "front"},
      {"dropped blank front", false, false, false, true, kKRSheetNormal, 16, true, "front"},
      {"dropped blank back", true, false, false, false, kKRSheetNormal, 16, true, "back"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both URLs are emptied for each row; otherwise a row that expects none would see the
    // thumbnail of the row before.
    sc_.m_urlThumbNail = sc_.m_urlThumbNailForErrWnd = QUrl();
    sc_.setHardwareType(r.hardware);
    sc_.m_bLastDoubleScan.store(r.duplex);
    model_.m_bImageFlag1 = r.flag1;
    model_.m_bImageFlag2 = r.flag2;
    KR_SHEET_IMG* sheet = nextSheet();
    sheet->siDFCKStatus = r.status;
    // Only the front is marked blank, so the resulting flag tells which page file was chosen: true
    // for the front file and false for the back one, even where a front face uses the back file.
    sheet->bFrontBlank = true;  // the blank flag follows the page file chosen
    const size_t filesBefore = sc_.m_ArrayFilesURL.size();
    KR_SCAN_PAGE_INFO info{};
    Face face(r.front);
    if (r.dropped) {
      // The copy drops the image from the request alone; face still owns the original and releases
      // it.
      KR_FACE_COMPRESS blank = *face.get();
      blank.theKRIMG = nullptr;
      ASSERT_EQ(sc_.scanComplete2mavlorin(&blank, false, nullptr, &info, kJPEG), 0);
      EXPECT_EQ(sc_.m_ArrayFilesURL.size(), filesBefore) << "a dropped face is not written";
    } else {
      // This call goes straight to the saver, so the double-feed rows reach the thumbnail rule
      // instead of being held back by the dispatch. Settings may be null.
      ASSERT_EQ(sc_.saveImage2Mavlorin(face.get(), nullptr, &info, kJPEG), 0);
    }
    const std::string expect = std::string(r.expect) == "front"  ? sheet->urlPageFront.string()
                               : std::string(r.expect) == "back" ? sheet->urlPageBack.string()
                                                                 : std::string();
    EXPECT_EQ(local(sc_.m_urlThumbNail), expect);
    EXPECT_EQ(local(sc_.m_urlThumbNailForErrWnd), expect);
    if (!expect.empty()) {
      EXPECT_EQ(sc_.m_bThumbNailBlank, std::string(r.expect) == "front");
    }
    if (!r.dropped) {
      // The side of the face decides which field is filled, and the thumbnail rule decides which
      // file it names. For flags 1 0 the back page's path lands in szPreviewPath.
      EXPECT_EQ(std::string(r.front ? info.szPreviewPath : info.szBackThumbPath), expect);
    }
  }
}

TEST_F(FaceOutput, CompressionRateFollowsTheQualityTable) {
  useConfig({{"Compress Rate 1", 700},
             {"Compress Rate 2", 1024},
             {"Compress Rate 3", 600},
             {"Compress Rate 4", 2000},
             {"Compress Rate 5", -1}});
  long probe = 0;
  NConfigMethods::GetConfig(56, &probe);
  // A configuration that is not hooked up properly fails here with a clear message instead of as a
  // row of wrong qualities.
  ASSERT_EQ(probe, 2000) << "the test's configuration is read";
  // The steps 51, 102, 153, 204 and 255 select the compress rates 1 to 5. 700, 1024 and 600 pass
  // unchanged, 2000 comes out as 286 and -1 as 0. 77 is no step of the table and gets 600, the
  // same as 153.
  const std::pair<int, uint32_t> rows[] = {{51, 700}, {102, 1024}, {153, 600}, {204, 286}, {255, 0}, {77, 600}};
  for (const auto& [qtbl, quality] : rows) {
    SCOPED_TRACE(qtbl);
    nextSheet();
    Face face(true);
    KRDevValueMap settings;
    settings.setInt("QTbl", qtbl);
    ASSERT_EQ(sc_.saveImage2Mavlorin(face.get(), &settings, &info_, kJPEG), 0);
    EXPECT_EQ(face.quality(), quality);
  }
}

TEST_F(FaceOutput, RefusedJpegFacesWriteNothingOrKeepTheirTemporaryCopies) {
  // Over 1 GiB for the job: 48 and nothing written.
  nextSheet();
  // Ten bytes are left below the limit of 0x40000000, fewer than a compressed face needs.
  sc_.m_u32ScanFileSize = 0x40000000u - 10;
  Face face(true);
  EXPECT_EQ(save(face, kJPEG), 48);
  EXPECT_TRUE(filesIn(tempFolder("ResultFiles")).empty());
  EXPECT_TRUE(filesIn(tempFolder("Mavlorin")).empty());
  EXPECT_EQ(sc_.m_u32PageCnt, 0u);
  // The size is set back so that the next refusal comes from the free space and not from the job
  // limit.
  sc_.m_u32ScanFileSize = 0;

  // The save folder's volume has less room than the face: 38 after both
  // temporary copies were written; the face is not listed.
  const fs::path saveFolder = kr::test::freshDir("save");
  std::strncpy(model_.GetScanSettings().SAVE_FOLDER, saveFolder.c_str(), 511);
  // The save folder comes from the device's scan settings, so the controller needs the device
  // pointer for this part.
  sc_.m_DeviceCtl = &model_;
  // The source below reads room by reference, so raising it later takes effect without installing
  // a new source.
  uint64_t room = 10;
  KRPDFWriterSetVolumeSourceForTest([&](const std::string& path, uint64_t* freeBytes, uint64_t* volume) {
    // Only paths under the save folder get the invented volume. The temporary folders are left to
    // the real file system, which is why both copies can be written before the refusal.
    if (path.rfind(saveFolder.string(), 0) != 0) return kKRVolumeSourceFileSystem;
    *freeBytes = room;
    *volume = 7;
    return 0;
  });
  // A fresh record is used so that an empty document path shows that the refused face was not
  // entered.
  KR_SCAN_PAGE_INFO info{};
  EXPECT_EQ(save(face, kJPEG, &info), 38);
  EXPECT_EQ(filesIn(tempFolder("ResultFiles")).size(), 1u);
  EXPECT_EQ(filesIn(tempFolder("Mavlorin")).size(), 1u);
  EXPECT_TRUE(sc_.m_ArrayFilesURL.isEmpty());
  EXPECT_EQ(info.szDocumentPath[0], '\0');
  EXPECT_EQ(sc_.m_u32PageCnt, 0u);
  EXPECT_EQ(sc_.m_u32ScanFileSize, 0u);

  room = 1u << 30;
  // The same face is accepted once there is room: a refusal spoils neither the face nor the
  // counters.
  EXPECT_EQ(save(face, kJPEG, &info), 0);
  EXPECT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  EXPECT_EQ(sc_.m_u32PageCnt, 1u);
}

TEST_F(FaceOutput, PdfPagesShareAFileUntilAJpegFaceClosesAndAnnouncesIt) {
  sc_.m_ScanningSettingForKRCrop.iScanType = 1;
  Face f1(true, 1), f2(true, 2), f3(true, 3), f4(true, 4);
  KR_SHEET_IMG* first = nextSheet();
  ASSERT_EQ(save(f1, kPDF), 0);
  // The flag is true after the page that started a file and false after a page added to it.
  EXPECT_TRUE(sc_.m_bPDFFirstPage);
  nextSheet();
  ASSERT_EQ(save(f2, kPDF), 0);
  EXPECT_FALSE(sc_.m_bPDFFirstPage);
  EXPECT_TRUE(announced_.empty()) << "an open PDF is not announced";
  // Two pages share one entry, because a PDF is listed when it is started and not once per page.
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  const QUrl pdf1 = sc_.m_ArrayFilesURL[0];

  nextSheet();
  // Saving the JPEG face first closes the open PDF. The announcement carries the preview of that
  // file's first page, not of the JPEG or of the second page, and it arrives within the call,
  // without an event loop.
  ASSERT_EQ(save(f3, kJPEG), 0);
  ASSERT_EQ(announced_.size(), 1u);
  EXPECT_EQ(announced_[0].value("Document Path").toString(), pdf1.toLocalFile());
  EXPECT_EQ(announced_[0].value("Preview Path").toString().toStdString(), first->urlPageFront.string());
  EXPECT_EQ(announced_[0].value("ScannedIndex").toInt(), 1);
  EXPECT_EQ(announced_[0].value("Document Type").toInt(), 0);
  EXPECT_TRUE(sc_.m_PDFFilePath.isEmpty());
  EXPECT_EQ(sc_.m_pdfContext, nullptr);

  nextSheet();
  ASSERT_EQ(save(f4, kPDF), 0);
  EXPECT_TRUE(sc_.m_bPDFFirstPage) << "a PDF face after a JPEG face starts a new file";
  sc_.PDF_End();
  // The three entries are the first PDF, the JPEG file and the second PDF, in that order.
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 3);
  EXPECT_NE(sc_.m_ArrayFilesURL[2], pdf1);
  EXPECT_EQ(pdfPages(pdf1), 2);
  EXPECT_EQ(pdfPages(sc_.m_ArrayFilesURL[2]), 1);
  // The PDF pages add up over both files (2 + 1); the JPEG face counts in the page total of 4
  // alone.
  EXPECT_EQ(sc_.m_u32PDFPageCnt, 3u);
  EXPECT_EQ(sc_.m_u32PageCnt, 4u);
}

TEST_F(FaceOutput, AutomaticModeStartsAPdfForEachChangeOfDocumentKind) {
  sc_.m_ScanningSettingForKRCrop.iScanType = 0;
  // A change of kind closes the open file, even when the kind has been seen before: the last
  // document does not go back into the first PDF. This gives files of 2, 1 and 1 pages.
  const uint64_t kinds[] = {0, 0, 1, 0};  // document, document, receipt, document
  for (uint64_t kind : kinds) {
    nextSheet(kind);
    Face face(true, static_cast<int>(kind) + 1);
    ASSERT_EQ(save(face, kPDF), 0);
  }
  ASSERT_EQ(announced_.size(), 2u) << "the open third PDF waits for the finish";
  EXPECT_EQ(announced_[0].value("Document Type").toInt(), 0);
  EXPECT_EQ(announced_[0].value("ScannedIndex").toInt(), 1);
  // Document kind 1 is announced as type 2, while kind 0 stays 0.
  EXPECT_EQ(announced_[1].value("Document Type").toInt(), 2);
  EXPECT_EQ(announced_[1].value("ScannedIndex").toInt(), 2);
  EXPECT_EQ(g_nLastPDFFileType, 0);
  // The third file is still open and has to be finished before its pages can be counted.
  sc_.PDF_End();
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 3);
  std::vector<int> pages;
  for (const QUrl& u : sc_.m_ArrayFilesURL) pages.push_back(pdfPages(u));
  EXPECT_EQ(pages, (std::vector<int>{2, 1, 1}));
  EXPECT_EQ(announced_[1].value("Document Path").toString(), sc_.m_ArrayFilesURL[1].toLocalFile());
}

TEST_F(FaceOutput, PdfPageLimitAnswers40AndWritesNoPageAfterThe1001st) {
  sc_.m_ScanningSettingForKRCrop.iScanType = 1;
  // Starting at 999 reaches the limit without writing a thousand pages.
  sc_.m_u32PDFPageCnt = 999;
  std::vector<int> results;
  for (int i = 0; i < 4; ++i) {
    nextSheet();
    Face face(true, i);
    results.push_back(save(face, kPDF));
  }
  // 40 does not by itself mean that the page was lost. The first two calls take the count to 1000
  // and 1001 and write their pages; the third and fourth answer the same and write nothing.
  EXPECT_EQ(results, (std::vector<int>{40, 40, 40, 40}));
  EXPECT_EQ(sc_.m_u32PDFPageCnt, 1001u);
  EXPECT_EQ(sc_.m_u32PageCnt, 2u) << "the refused faces are not counted";
  EXPECT_EQ(sc_.m_ulScannedPaperCount.load(), 2);
  sc_.PDF_End();
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  EXPECT_EQ(pdfPages(sc_.m_ArrayFilesURL[0]), 2) << "pages 1000 and 1001 only";
}

TEST_F(FaceOutput, AFailedFirstPageRemovesItsPdfAndListEntries) {
  sc_.m_ScanningSettingForKRCrop.iScanType = 1;
  // No volume has any room, so the file that was just started cannot take its first page.
  KRPDFWriterSetVolumeSourceForTest([](const std::string&, uint64_t* freeBytes, uint64_t* volume) {
    *freeBytes = 0;
    *volume = 1;
    return 0;
  });
  nextSheet();
  Face face(true);
  const int rc = save(face, kPDF);
  EXPECT_NE(rc, 0);
  EXPECT_TRUE(sc_.m_ArrayFilesURL.isEmpty());
  EXPECT_TRUE(sc_.m_PDFFilePath.isEmpty());
  EXPECT_EQ(sc_.m_pdfContext, nullptr);
  // Each leftover file is reported by name, which says more than a wrong count would.
  for (const fs::path& p : filesIn(tempFolder("Mavlorin"))) ADD_FAILURE() << "left behind: " << p;
  EXPECT_EQ(sc_.m_u32PageCnt, 0u);
  EXPECT_EQ(sc_.m_u32PDFPageCnt, 0u);
}

// A page that started a PDF after a change of kind fails: the next page of
// that kind starts the file again.
TEST_F(FaceOutput, AFailedPageThatStartedAPdfMidJobLetsTheNextPageStartIt) {
  sc_.m_ScanningSettingForKRCrop.iScanType = 0;
  // room is captured by reference and works as a switch: plenty for the document, none for the
  // receipt, plenty again for the retry.
  uint64_t room = 1u << 30;
  KRPDFWriterSetVolumeSourceForTest([&](const std::string&, uint64_t* freeBytes, uint64_t* volume) {
    *freeBytes = room;
    *volume = 1;
    return 0;
  });
  Face document(true, 1), receipt(true, 2), again(true, 3), last(true, 4);
  nextSheet(0);
  ASSERT_EQ(save(document, kPDF), 0);
  nextSheet(1);
  room = 0;
  EXPECT_NE(save(receipt, kPDF), 0);
  // The change of kind has already closed the document's PDF, so that entry stays and only the
  // entry of the failed file is taken back.
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 1) << "the failed receipt PDF is not listed";
  EXPECT_EQ(sc_.m_pdfContext, nullptr);

  room = 1u << 30;
  nextSheet(1);
  ASSERT_EQ(save(again, kPDF), 0);
  EXPECT_NE(sc_.m_pdfContext, nullptr);
  // The retry has the same kind as the failed page, so kind alone would not call for a new file.
  // The failure must have left the controller ready to start one.
  EXPECT_TRUE(sc_.m_bPDFFirstPage);
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 2);
  nextSheet(0);
  ASSERT_EQ(save(last, kPDF), 0);  // closes and announces the receipt PDF
  ASSERT_EQ(announced_.size(), 2u);
  EXPECT_EQ(announced_[1].value("Document Path").toString(), sc_.m_ArrayFilesURL[1].toLocalFile());
  EXPECT_EQ(announced_[1].value("Document Type").toInt(), 2);
  // The index is 2 and not 3: the failed attempt used up no number.
  EXPECT_EQ(announced_[1].value("ScannedIndex").toInt(), 2);
  EXPECT_EQ(pdfPages(sc_.m_ArrayFilesURL[1]), 1);
}

// The searchable file is written after the job: two started in one second
// still get their own names.
TEST_F(FaceOutput, SearchablePdfsStartedInOneSecondGetDistinctNames) {
  // The frozen clock gives both files the same second, so their names cannot differ by time.
  kr::clock::KrFakeClock clock(1700000000);
  kr::clock::install(&clock);
  sc_.m_ocrProcess = sc_.createOCRProcess();
  sc_.m_ocrProcess->setOCRProcessIsLaunch(false);
  KRScanningSettingForKRCrop& crop = sc_.m_ScanningSettingForKRCrop;
  crop.iScanType = 0;
  crop.iFileFormat = 1;
  crop.iIsDoSearchablePDF = 1;
  Face document(true, 1), receipt(true, 2);
  nextSheet(0);
  ASSERT_EQ(save(document, kPDF), 0);
  nextSheet(1);
  ASSERT_EQ(save(receipt, kPDF), 0);
  sc_.releaseOCRProcess();
  // The clock is a local object, so it must be uninstalled before the test returns.
  kr::clock::install(nullptr);
  // The two lists run in step: each plain PDF in the first has its searchable counterpart in the
  // second.
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 2);
  EXPECT_NE(sc_.m_ArrayFilesURL[0], sc_.m_ArrayFilesURL[1]);
  ASSERT_EQ(sc_.m_aFileURL.size(), 2);
  EXPECT_NE(sc_.m_aFileURL[0], sc_.m_aFileURL[1]);
}

TEST_F(FaceOutput, SearchablePdfPagesGetOcrEntriesOnlyWhileTheControllerRuns) {
  std::mutex ocrLock;
  // The lock is a local of this test, so the global is cleared again at the end.
  g_OCRResultLock = &ocrLock;
  sc_.m_ocrProcess = sc_.createOCRProcess();
  KRScanningSettingForKRCrop& crop = sc_.m_ScanningSettingForKRCrop;
  crop.iScanType = 1;
  crop.iFileFormat = 1;
  crop.iIsDoSearchablePDF = 1;
  crop.iSearchablePDFMode = 1;  // only a job's first page is recognised
  kr::test::ConsoleLines console;

  // Not launched: pages are written, no entries.
  sc_.m_ocrProcess->setOCRProcessIsLaunch(false);
  nextSheet();
  Face first(true, 1);
  ASSERT_EQ(save(first, kPDF), 0);
  EXPECT_TRUE(sc_.m_arrPDFInfoForOCR.empty());
  // The first part is closed and its lists, page count and format are set back, so the second part
  // begins like a new job.
  sc_.PDF_End();
  sc_.m_ArrayFilesURL.clear();
  sc_.m_aFileURL.clear();
  sc_.m_u32PDFPageCnt = 0;
  g_sFormat = 2;

  sc_.m_ocrProcess->setOCRProcessIsLaunch(true);
  std::vector<fs::path> results;
  for (int i = 0; i < 3; ++i) {
    KR_SHEET_IMG* sheet = nextSheet();
    Face face(true, i);
    ASSERT_EQ(save(face, kPDF), 0);
    results.push_back(sheet->urlResultFront[0]);
  }
  ASSERT_EQ(sc_.m_arrPDFInfoForOCR.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const KR_OCR_PAGE_INFO* e = sc_.m_arrPDFInfoForOCR[i];
    // The index follows the pages, 1, 2 and 3, although all three lie in one PDF.
    EXPECT_EQ(e->nFileIndex, static_cast<int32_t>(i + 1));
    // Recognition works on the sheet's own result file and not on the shared PDF.
    EXPECT_EQ(e->urlOnePagePDF.toStdString(), results[i].string());
    EXPECT_EQ(e->isDone(), i != 0) << "later pages need no recognition in this mode";
    EXPECT_EQ(e->bFirstPage, i == 0 ? 1 : 0);
    // Only the page to be recognised gets a scan page index of 1; the later ones keep 0.
    EXPECT_EQ(e->nScanPageIndex, i == 0 ? 1 : 0);
    EXPECT_EQ(e->nFileType, 0);
  }
  EXPECT_TRUE(sc_.m_bDoOcr);
  // Three pages give one plain PDF and one searchable file, each in its own temporary folder.
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  ASSERT_EQ(sc_.m_aFileURL.size(), 1);
  EXPECT_EQ(fs::path(local(sc_.m_ArrayFilesURL[0])).parent_path(), tempFolder("Mavlorin"));
  EXPECT_EQ(fs::path(local(sc_.m_aFileURL[0])).parent_path(), tempFolder("SearchablePDFFiles"));

  // A JPEG face closes the plain PDF without announcing it: the searchable
  // file is announced when it is made.
  nextSheet();
  Face jpeg(true, 9);
  ASSERT_EQ(save(jpeg, kJPEG), 0);
  EXPECT_TRUE(announced_.empty());
  EXPECT_FALSE(console.contains("Send Scan page failed")) << console.text();
  sc_.releaseOCRProcess();
  g_OCRResultLock = nullptr;
}

TEST_F(FaceOutput, HeldBackFacesAreKeptAndNotSaved) {
  KR_SHEET_IMG* sheet = nextSheet();
  sheet->siDFCKStatus = kKRSheetDoubleFeed;
  Face front(true, 1), back(false, 2);
  // Both the sheet and its faces carry the double-feed status, so the dispatch holds them back. It
  // still answers 0, because waiting for a decision is no error.
  front.get()->siDFCKStatus = back.get()->siDFCKStatus = kKRSheetDoubleFeed;
  EXPECT_EQ(save(front, kJPEG), 0);
  EXPECT_EQ(save(back, kJPEG), 0);
  // The controller stores the same handles and no copies, so the images must outlive the waiting
  // time.
  EXPECT_EQ(sc_.m_faceCompress.theKRIMG, front.get()->theKRIMG);
  EXPECT_EQ(sc_.m_faceCompress.hDesc, front.get()->hDesc);
  EXPECT_TRUE(sc_.m_faceCompress.bFront);
  EXPECT_EQ(sc_.m_backCompress.theKRIMG, back.get()->theKRIMG);
  EXPECT_FALSE(sc_.m_backCompress.bFront);
  EXPECT_TRUE(filesIn(tempFolder("Mavlorin")).empty());
  EXPECT_EQ(sc_.m_u32PageCnt, 0u);
  sc_.m_faceCompress = sc_.m_backCompress = KR_FACE_COMPRESS{};  // the test's faces free themselves
}

TEST_F(FaceOutput, EndOfBatchPostsTheFinishOrTheCancel) {
  struct Row {
    const char* name;
    uint32_t status;
    bool canceled, timer;
    int32_t stop;
    std::vector<std::string> posted;
    size_t timerStopped;
  };
  // Without the timer, the cancel flag chooses between finish and cancel. With it, the stop flag
  // decides, though canceled is set in each of those rows: 3 posts the cancel before the finish, 1
  // posts nothing and calls timerScanStoped, 0 and 2 post the finish.
  const Row rows[] = {
      {"finished", 6, false, false, 0, {"ScanFinish"}, 0},
      {"canceled", 6, true, false, 0, {"ScanCancel"}, 0},
      {"timer, stop 2", 6, true, true, 2, {"ScanFinish"}, 0},
      {"timer, stop 3", 6, true, true, 3, {"ScanCancel", "ScanFinish"}, 0},
      {"timer, stop 1", 6, true, true, 1, {}, 1},
      {"timer, stop 0", 6, true, true, 0, {"ScanFinish"}, 0},
      {"not scanning", 0, false, false, 0, {}, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hub_.clear();
    hub_.setMonitorStatus(r.status);
    sc_.m_bScanCanceled.store(r.canceled);
    sc_.m_bIsTimerScan = r.timer;
    sc_.setHardwareType(r.timer ? 40 : 16);
    sc_.m_iTimerScanStopFlag = r.stop;
    kr::test::Observed seen({"ScanFinish", "ScanCancel"});
    // A null face with the second argument true is the end-of-batch command; no page is involved.
    EXPECT_EQ(sc_.scanComplete2mavlorin(nullptr, true, nullptr, nullptr, kJPEG), 0);
    // The posts arrive through the event queue. Several rounds let an event that queues another
    // one finish as well.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    std::vector<std::string> names;
    for (const KRNotification& n : seen.seen()) names.push_back(n.name.toStdString());
    EXPECT_EQ(names, r.posted);
    EXPECT_EQ(hub_.countOf("timerScanStoped"), r.timerStopped);
    EXPECT_EQ(hub_.countOf("updateDockMenu"), r.status == 6 ? 1u : 0u);
  }
}

TEST_F(FaceOutput, OccurScanErrorKeepsTheFirstErrorOfTheJob) {
  struct Row {
    const char* name;
    uint32_t status;
    int32_t dfckSaveError;
    uint32_t last, code, imageThreadError;
    uint32_t expect;
    bool posted;
  };
  // An error that stands, such as 38, is not replaced by a later 7. The multi-feed code 0xD0040050
  // is weaker: 9 replaces it when saving the multi-feed image failed, and a new 0xD0040050 gives
  // way to an image thread error of 38. With status 0 an error counts only after such a failed
  // save.
  const Row rows[] = {
      {"first error", 6, 0, 0, 0xD0040006, 0, 0xD0040006, true},
      {"not scanning", 0, 0, 0, 0xD0040006, 0, 0, false},
      {"not scanning, multi-feed save failed", 0, 5, 0, 0xD0040006, 0, 0xD0040006, true},
      {"an error stands", 6, 0, 38, 7, 0, 38, false},
      {"multi-feed stop then a failed save", 6, 5, 0xD0040050, 9, 0, 9, true},
      {"multi-feed replaced by the image error", 6, 0, 0, 0xD0040050, 38, 38, true},
      {"multi-feed kept", 6, 0, 0, 0xD0040050, 0, 0xD0040050, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    hub_.setMonitorStatus(r.status);
    sc_.m_nDFCKSaveImageError = r.dfckSaveError;
    sc_.m_lastKRReturn = r.last;
    model_.SetImageThreadError(r.imageThreadError);
    kr::test::Observed soer("OcurError");
    EXPECT_EQ(sc_.occurScanError(r.code), 0);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    EXPECT_EQ(sc_.m_lastKRReturn, r.expect);
    // A notification goes out only when the code was recorded; a dropped error still answers 0.
    EXPECT_EQ(soer.count(), r.posted ? 1u : 0u);
  }
}

TEST_F(FaceOutput, FileNamesUseTheLocalSecondAndSerialsFrom000) {
  const time_t when = 1700000000;
  kr::clock::KrFakeClock clock(when);
  kr::clock::install(&clock);
  struct tm t;
  // The expected stamp is made with the same local time conversion, so the test does not depend on
  // the machine's time zone.
  localtime_r(&when, &t);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%d%.2d%.2d%.2d%.2d%.2d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour,
                t.tm_min, t.tm_sec);
  const QUrl folder = QUrl::fromLocalFile(QString::fromStdString(dir_.string()));
  std::vector<std::string> names;
  for (int i = 0; i < 3; ++i) {
    QUrl url;
    ASSERT_EQ(sc_.getFileName(&url, folder, true), 0);
    names.push_back(fs::path(local(url)).filename().string());
    // The file has to exist, or the next call would return the same name. The first name has no
    // serial, the second gets 000 and the third 001.
    kr::test::writeFile(local(url), "x");
  }
  g_sFormat = 1;
  QUrl pdf;
  // The PDF name needs no serial, although the second is the same, because no file with that name
  // and ending exists yet.
  ASSERT_EQ(sc_.getFileName(&pdf, folder, false), 0);
  names.push_back(fs::path(local(pdf)).filename().string());
  kr::clock::install(nullptr);
  const std::string s = stamp;
  EXPECT_EQ(names, (std::vector<std::string>{s + ".jpg", s + "000.jpg", s + "001.jpg", s + ".pdf"}));

  QUrl none;
  // Without a folder the call fails and leaves the output URL empty.
  EXPECT_EQ(sc_.getFileName(&none, QUrl(), true), -4960);
  EXPECT_TRUE(none.isEmpty());
}

TEST_F(FaceOutput, CheckPdfDeletesAFileWithTheWrongPageCount) {
  sc_.m_ScanningSettingForKRCrop.iScanType = 1;
  for (int i = 0; i < 2; ++i) {
    nextSheet();
    Face face(true, i);
    ASSERT_EQ(save(face, kPDF), 0);
  }
  sc_.PDF_End();
  // The URL is copied here, because the failing check empties the list.
  const QUrl pdf = sc_.m_ArrayFilesURL.last();
  // The closed file has two pages as counted, so it passes and stays. With true one page is
  // expected, the two found do not match, and the file goes from both the disk and the list.
  EXPECT_TRUE(sc_.checkPDF(false));
  EXPECT_TRUE(sc_.checkPDF(true) == false) << "one page fewer expected";
  EXPECT_TRUE(sc_.m_ArrayFilesURL.isEmpty());
  EXPECT_FALSE(fs::exists(local(pdf)));
}

TEST_F(FaceOutput, StandardSaverWritesIntoTheConfiguredFolder) {
  const fs::path folder = kr::test::freshDir("configured");
  // "MMR2" 4 selects "Compress Rate 4", hence the quality of 300 below.
  useConfig({{"Save Folder", QString::fromStdString(folder.string())}, {"MMR2", 4}, {"Compress Rate 4", 300},
             {"Application ID", 1}});
  KR_SHEET_IMG* sheet = nextSheet();
  Face face(true);
  // This saver gets no settings and no folder from the caller; both come from the configuration.
  ASSERT_EQ(sc_.scanComplete(face.get(), false), 0);
  ASSERT_EQ(sc_.m_ArrayFilesURL.size(), 1);
  EXPECT_EQ(fs::path(local(sc_.m_ArrayFilesURL[0])).parent_path(), folder);
  EXPECT_EQ(face.quality(), 300u);
  EXPECT_EQ(kr::test::readFile(sheet->urlResultFront[0]), kr::test::readFile(local(sc_.m_ArrayFilesURL[0])));
}

}  // namespace
