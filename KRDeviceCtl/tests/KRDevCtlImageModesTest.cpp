// The edition's page processing (DoImageProcessByScanType): the scan mode's
// choice between the fixed and the automatic mode, the faces each hands over
// and in what order, their retries, carrier sheets, double-fed sheets, the
// file type and the page delivery at the sheet end, the overhead model's
// original-image preview, and failures, which release everything the page
// held (LeakSanitizer checks that at exit).
//
// The cases run on the scripted model here and, in KRDevCtlImageModesTestPaskModel,
// on a model derived from the real Pask controller (its image hooks real):
// controller state is read through `ctl`, the script through `model`.
#include <gtest/gtest.h>

#include <QVariantMap>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "KRDevCtlPipelineFixture.h"
#include "KRDevErrorCodes.h"
#include "KRNotificationCenter.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSheetCount = "kUpdateScanSheetCount";
constexpr const char* kCarrierSheet = "StatusCarrierSheet";
constexpr const char* kOriginalPreview = "Set Original Image Preview for Lenk";

// A paper length (lines at 300 dpi) that the edition's hooks take for an A3
// carrier sheet.
constexpr uint32_t kA3CarrierLength = 4400;

class ImageModes : public KRDevCtlPipelineFixture {
 protected:
  void SetUp() override {
    KRDevCtlPipelineFixture::SetUp();
    model->pipeline = KRDevCtlScriptedModel::Pipeline::Edition;
  }

  // The partner profile getScanProperty hands out.
  void setProfile(int fileFormat, int buttonDefination, int skipBlankPage) {
    KRDevValueMap settings;
    settings.setInt("File Format", fileFormat);
    settings.setInt("Button Defination", buttonDefination);
    settings.setInt("Skip Blank Page", skipBlankPage);
    fake.setScanProperty(settings);
  }

  // A new page on a clean slate: no forcing, no calls, one sheet record of
  // `kind` at index 0, the counters at 0, the scan mode `scanType`.
  KR_SHEET_IMG* freshPage(int scanType, int32_t kind = kKRSheetNormal) {
    framework.reset();
    framework.clear();
    fake.clear();
    fake.m_arrSheetImage.clear();
    ctl->m_ulSheetIndex = 0;
    fake.m_uiScannedPaperCount.store(0);
    fake.m_nLastestScanCount.store(0);
    fake.m_nScanPageIndex.store(0);
    fake.m_ScanningSettingForKRCrop.iScanType = scanType;
    pump();
    seen_ = notifications().size();
    return addSheet(kind);
  }

  // Runs a page and checks that the pipeline took both JPEG buffers.
  int run(KR_IMAGE_PARAMS& p, bool first = true) {
    const int rc = runPage(p, first);
    EXPECT_EQ(p.pFrontData, nullptr);
    EXPECT_EQ(p.pBackData, nullptr);
    EXPECT_EQ(p.ulFrontSize, 0u);
    EXPECT_EQ(p.ulBackSize, 0u);
    freeParams(p);
    pump();
    return rc;
  }
  int runDuplex(bool blankSkip = false) {
    KR_IMAGE_PARAMS p = makeParams(documentPage(1), documentPage(2));
    p.bBlankSkip = blankSkip;
    return run(p);
  }
  // A duplex page whose back is smaller than its front, so that each handed-over
  // face shows which JPEG it came from.
  int runUnequalDuplex(bool blankSkip) {
    KR_IMAGE_PARAMS p = makeParams(documentPage(1), documentPage(2, kWidth - 120, kHeight - 160));
    p.bBlankSkip = blankSkip;
    return run(p);
  }
  // Each face handed over again has the size of that side's first hand-over.
  void expectRetriesRepeatTheirFace() const {
    const auto faces = faceCalls();
    ASSERT_GE(faces.size(), 2u);
    ASSERT_TRUE(faces[0].front && !faces[1].front);
    ASSERT_NE(std::make_pair(faces[0].width, faces[0].height), std::make_pair(faces[1].width, faces[1].height));
    for (size_t i = 2; i < faces.size(); ++i) {
      const FaceCall& first = faces[faces[i].front ? 0 : 1];
      EXPECT_EQ(faces[i].width, first.width) << "hand-over " << i;
      EXPECT_EQ(faces[i].height, first.height) << "hand-over " << i;
    }
  }

  // The faces handed to the scan controller: F front, B back.
  std::string sides() const {
    std::string out;
    for (const FaceCall& f : faceCalls()) out += f.front ? 'F' : 'B';
    return out;
  }
  std::vector<int> fileFormats() const {
    std::vector<int> out;
    for (const FaceCall& f : faceCalls()) out.push_back(f.fileFormat);
    return out;
  }
  // The first recorded argument of each call of a framework operation.
  std::vector<long> firstArgs(const std::string& op) const {
    std::vector<long> out;
    for (const auto& c : framework.callsOf(op)) out.push_back(c.args.empty() ? -1 : c.args[0]);
    return out;
  }
  // Monitor notifications of `name` since freshPage.
  int posted(const char* name) const {
    const QStringList all = notifications();
    int n = 0;
    for (qsizetype i = seen_; i < all.size(); ++i) n += all[i] == QLatin1String(name) ? 1 : 0;
    return n;
  }
  void expectCounted(uint32_t sheets) const {
    EXPECT_EQ(ctl->m_ulSheetIndex, sheets);
    EXPECT_EQ(fake.m_uiScannedPaperCount.load(), sheets);
    EXPECT_EQ(fake.m_nLastestScanCount.load(), static_cast<int32_t>(sheets));
  }

 private:
  qsizetype seen_ = 0;  // notifications before the page
};

// ---------------------------------------------------------------------------
// The scan mode chooses the pipeline (0 automatic, 1 to 5 fixed) and with it
// the file type of the hand-over and whether the page is delivered: mode 1
// never delivers, receipts follow their profile's "File Format".

TEST_F(ImageModes, ScanModeChoosesPipelineFileTypeAndDelivery) {
  struct Case {
    int scanType;
    int profileFileFormat;
    int wantFileFormat;
    bool wantDelivered;
  } cases[] = {
      {0, 2, 2, true}, {1, 2, 1, false}, {2, 1, 2, true}, {3, 1, 2, true},
      {4, 1, 1, true}, {4, 2, 2, true},  {5, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scan type " + std::to_string(c.scanType) + ", file format " + std::to_string(c.profileFileFormat));
    freshPage(c.scanType);
    setProfile(c.profileFileFormat, 3, 0);
    ASSERT_EQ(runDuplex(), 0);

    const bool automatic = c.scanType == 0;
    EXPECT_EQ(framework.countOf("DoPreImageProcess"), automatic ? 1u : 0u);
    EXPECT_EQ(framework.countOf("DoSingleFaceFinishImageProcess"), automatic ? 2u : 0u);
    EXPECT_EQ(framework.countOf("DoSingleFaceImageProcess"), automatic ? 0u : 2u);
    EXPECT_EQ(sides(), "FB");
    EXPECT_EQ(fileFormats(), (std::vector<int>{c.wantFileFormat, c.wantFileFormat}));
    EXPECT_EQ(deliveredPages().size(), c.wantDelivered ? 1u : 0u);
    EXPECT_EQ(fake.m_nScanPageIndex.load(), c.wantDelivered ? 1 : 0);
    expectCounted(1);
  }
}

// ---------------------------------------------------------------------------
// Fixed duplex: each face decoded alone and handed over, front then back; the
// sheet counted once and delivered with the job's next page index.

TEST_F(ImageModes, FixedDuplexHandsOverFrontThenBackCountsOnceAndDelivers) {
  freshPage(2);
  fake.m_nScanPageIndex.store(4);
  fake.m_bLastDoubleScan.store(false);
  ASSERT_EQ(runDuplex(), 0);

  EXPECT_EQ(framework.countOf("ReadJPEG"), 2u);
  EXPECT_EQ(firstArgs("DoSingleFaceImageProcess"), (std::vector<long>{1, 0}));
  const auto faces = faceCalls();
  ASSERT_EQ(faces.size(), 2u);
  for (const FaceCall& f : faces) {
    EXPECT_TRUE(f.hasImage);
    EXPECT_EQ(f.status, kKRSheetNormal);
  }
  EXPECT_EQ(sides(), "FB");
  expectCounted(1);
  EXPECT_EQ(posted(kSheetCount), 1);
  EXPECT_TRUE(fake.m_bLastDoubleScan.load());

  const auto saved = savedFiles();
  ASSERT_EQ(saved.size(), 2u);
  const auto pages = deliveredPages();
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_EQ(pages[0].pageIndex, 5);
  EXPECT_EQ(fake.m_nScanPageIndex.load(), 5);
  EXPECT_EQ(pages[0].documentPath, saved[0].string());
  EXPECT_EQ(pages[0].backImagePath, saved[1].string());
}

// ---------------------------------------------------------------------------
// Fixed mode: bytes 12 and 13 of the result record after the back face hand
// the front or back over again, decoded anew from the JPEG the page kept
// (blank-page skip on; byte 0 after the front keeps the front's JPEG).

TEST_F(ImageModes, FixedRetryBytesHandTheFaceOverAgainFromItsJpeg) {
  struct Case {
    bool retryFront;
    bool retryBack;
    const char* wantSides;
    size_t wantDecodes;
  } cases[] = {
      {true, false, "FBF", 3},
      {false, true, "FBB", 3},
      {true, true, "FBFB", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.wantSides);
    freshPage(2);
    framework.setBlankByte("DoSingleFaceImageProcess", 1, 0, 1);
    if (c.retryFront) framework.setBlankByte("DoSingleFaceImageProcess", 2, 12, 1);
    if (c.retryBack) framework.setBlankByte("DoSingleFaceImageProcess", 2, 13, 1);
    ASSERT_EQ(runUnequalDuplex(true), 0);

    EXPECT_EQ(sides(), c.wantSides);
    EXPECT_EQ(framework.countOf("ReadJPEG"), c.wantDecodes);
    for (const FaceCall& f : faceCalls()) EXPECT_TRUE(f.hasImage);
    expectRetriesRepeatTheirFace();
    expectCounted(1);
    EXPECT_EQ(deliveredPages().size(), 1u);
  }
}

// A retry asked for a face whose JPEG was released (blank-page skip off) cannot
// be made, in either mode: the first hand-over stands and the page is done.
TEST_F(ImageModes, RetryOfAReleasedJpegKeepsTheFirstHandOver) {
  for (const int scanType : {2, 0}) {
    SCOPED_TRACE("scan type " + std::to_string(scanType));
    freshPage(scanType);
    setProfile(2, 3, 0);
    const char* faceOp = scanType == 0 ? "DoSingleFaceFinishImageProcess" : "DoSingleFaceImageProcess";
    framework.setBlankByte(faceOp, 2, 12, 1);
    framework.setBlankByte(faceOp, 2, 13, 1);
    ASSERT_EQ(runDuplex(false), 0);
    EXPECT_EQ(sides(), "FB");
    EXPECT_EQ(framework.countOf("ReadJPEG"), 2u) << "nothing is decoded for the retries";
    expectCounted(1);
    EXPECT_EQ(deliveredPages().size(), 1u);
  }
}

// Automatic mode on a sheet scanned on one side: the first stage sees the
// front alone and only the front is handed over, also for a carrier sheet.
TEST_F(ImageModes, AutoOneSidedSheetHandsOverItsFront) {
  for (const bool carrier : {false, true}) {
    SCOPED_TRACE(carrier ? "carrier sheet" : "document");
    KR_SHEET_IMG* sheet = freshPage(0);
    setProfile(2, 3, 0);
    if (carrier) framework.forceCarrierSheet(true, 80);
    KR_IMAGE_PARAMS p = makeParams(documentPage(1), {});
    p.bDuplex = false;
    p.ulImageData = kA3CarrierLength;
    ASSERT_EQ(run(p), 0);
    EXPECT_EQ(sides(), "F");
    EXPECT_EQ(firstArgs("DoPreImageProcess"), (std::vector<long>{0})) << "no back face reaches the first stage";
    EXPECT_EQ(framework.countOf("UniteImages"), carrier ? 1u : 0u);
    EXPECT_EQ(sheet->bCarrierSheet, carrier);
    expectCounted(1);
    EXPECT_EQ(deliveredPages().size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// A double-fed sheet (kind 2): its faces go to the scan controller with the
// kind and stay there; it is neither counted nor delivered, in either mode.

TEST_F(ImageModes, DoubleFedSheetKeepsFacesWithoutCountingOrDelivery) {
  for (const int scanType : {2, 0}) {
    SCOPED_TRACE("scan type " + std::to_string(scanType));
    const size_t keptBefore = keptFaces();
    freshPage(scanType, kKRSheetDoubleFeed);
    ASSERT_EQ(runDuplex(), 0);

    const auto faces = faceCalls();
    ASSERT_EQ(faces.size(), 2u);
    for (const FaceCall& f : faces) {
      EXPECT_EQ(f.status, kKRSheetDoubleFeed);
      EXPECT_TRUE(f.hasImage);
    }
    EXPECT_EQ(keptFaces() - keptBefore, 2u);
    expectCounted(0);
    EXPECT_EQ(posted(kSheetCount), 0);
    EXPECT_TRUE(deliveredPages().empty());
    EXPECT_EQ(fake.m_nScanPageIndex.load(), 0);
  }
}

// ---------------------------------------------------------------------------
// Automatic mode: "Button Defination" 3 keeps both faces; any other value
// hands over only the front, whatever the blank-page skip, and drops the
// back's first-stage result.

TEST_F(ImageModes, AutoButtonDefinationChoosesTheFaces) {
  struct Case {
    int buttonDefination;
    int skipBlankPage;
    const char* wantSides;
  } cases[] = {
      {3, 0, "FB"}, {3, 1, "FB"}, {1, 0, "F"}, {1, 1, "F"}, {2, 0, "F"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("button " + std::to_string(c.buttonDefination) + ", skip " + std::to_string(c.skipBlankPage));
    freshPage(0);
    setProfile(2, c.buttonDefination, c.skipBlankPage);
    fake.m_bLastDoubleScan.store(c.buttonDefination != 3);
    ASSERT_EQ(runDuplex(c.skipBlankPage == 1), 0);

    EXPECT_EQ(framework.countOf("DoPreImageProcess"), 1u);
    EXPECT_EQ(firstArgs("DoPreImageProcess"), (std::vector<long>{1}));  // both faces go to the first stage
    EXPECT_EQ(sides(), c.wantSides);
    EXPECT_EQ(firstArgs("DoSingleFaceFinishImageProcess").size(), std::string(c.wantSides).size());
    EXPECT_EQ(fake.m_bLastDoubleScan.load(), c.buttonDefination == 3);
    EXPECT_EQ(framework.countOf("DoCropProcessForMavlorinRetry"), 0u);
    expectCounted(1);
    EXPECT_EQ(deliveredPages().size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// Automatic mode: a retried face is decoded again from its kept JPEG, cropped
// again with the crop retry (not the first stage) and finished as that face.

TEST_F(ImageModes, AutoRetryCropsTheKeptFaceAgain) {
  struct Case {
    int byte;
    const char* wantSides;
    long wantCropFace;  // 1 front, 0 back
    std::vector<long> wantFinishFaces;
  } cases[] = {
      {12, "FBF", 1, {1, 2, 1}},
      {13, "FBB", 0, {1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("byte " + std::to_string(c.byte));
    freshPage(0);
    setProfile(2, 3, 1);
    framework.setBlankByte("DoSingleFaceFinishImageProcess", 2, c.byte, 1);
    ASSERT_EQ(runUnequalDuplex(true), 0);

    EXPECT_EQ(framework.countOf("DoPreImageProcess"), 1u);
    EXPECT_EQ(firstArgs("DoCropProcessForMavlorinRetry"), (std::vector<long>{c.wantCropFace}));
    EXPECT_EQ(firstArgs("DoSingleFaceFinishImageProcess"), c.wantFinishFaces);
    EXPECT_EQ(framework.countOf("ReadJPEG"), 3u);
    EXPECT_EQ(sides(), c.wantSides);
    for (const FaceCall& f : faceCalls()) EXPECT_TRUE(f.hasImage);
    expectRetriesRepeatTheirFace();
    expectCounted(1);
    EXPECT_EQ(deliveredPages().size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// Carrier sheets (the judgement finds the sleeve's band on an A3-length page):
// process type 1 unites both faces into one, with its preview made; any other
// type gives two halves, the second only with "Button Defination" 3 in the
// automatic mode and always in the fixed mode.

TEST_F(ImageModes, CarrierSheetUnitedOrInHalves) {
  struct Case {
    int scanType;
    int procType;
    int buttonDefination;
    std::vector<long> wantUniteHalves;
    const char* wantSides;
    size_t wantPreviewData;
  } cases[] = {
      {0, 1, 3, {0}, "F", 1}, {0, 2, 3, {0, 1}, "FB", 0}, {0, 2, 1, {0, 1}, "F", 0},
      {2, 1, 1, {0}, "F", 1}, {2, 2, 1, {0, 1}, "FB", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("scan type " + std::to_string(c.scanType) + ", process type " + std::to_string(c.procType) +
                 ", button " + std::to_string(c.buttonDefination));
    KR_SHEET_IMG* sheet = freshPage(c.scanType);
    setProfile(2, c.buttonDefination, 0);
    fake.m_A3PageSizeProperty.procType = c.procType;
    KR_IMAGE_PARAMS p = makeParams(carrierSheetPage(), carrierSheetPage());
    p.ulImageData = kA3CarrierLength;
    ASSERT_EQ(run(p), 0);

    EXPECT_TRUE(ctl->m_bCarrierSheet);
    EXPECT_TRUE(sheet->bCarrierSheet);
    EXPECT_EQ(ctl->m_ucCarrierSheetMode.load(), c.procType == 1 ? 0 : 1);
    EXPECT_EQ(posted(kCarrierSheet), 1);
    EXPECT_EQ(firstArgs("UniteImages"), c.wantUniteHalves);
    for (const auto& call : framework.callsOf("UniteImages")) EXPECT_EQ(call.args.at(1), 1) << "both faces";
    EXPECT_EQ(framework.countOf("DoCreatePreviewImageData"), c.wantPreviewData);
    if (c.scanType == 0) {  // the united image alone, or both halves, go to the first stage
      EXPECT_EQ(firstArgs("DoPreImageProcess"), (std::vector<long>{c.procType == 1 ? 0 : 1}));
    }
    EXPECT_EQ(sides(), c.wantSides);
    for (const FaceCall& f : faceCalls()) EXPECT_TRUE(f.hasImage);
    expectCounted(1);
    EXPECT_EQ(deliveredPages().size(), 1u);
  }
}

// ---------------------------------------------------------------------------
// Automatic mode: the document kind the first stage finds chooses the profile
// (getScanProperty sees the kind) and the file type: business cards and
// photographs are JPEG; documents and receipts follow "File Format", and a
// PDF page is not delivered here.

TEST_F(ImageModes, AutoDocumentKindChoosesProfileAndFileType) {
  struct Case {
    uint64_t kind;
    int profileFileFormat;
    int wantFileFormat;
    bool wantDelivered;
  } cases[] = {
      {0, 1, 1, false}, {0, 2, 2, true}, {1, 1, 1, false}, {2, 1, 2, true}, {3, 1, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("kind " + std::to_string(c.kind) + ", file format " + std::to_string(c.profileFileFormat));
    KR_SHEET_IMG* sheet = freshPage(0);
    setProfile(c.profileFileFormat, 3, 0);
    framework.setDocumentKind(c.kind);
    ASSERT_EQ(runDuplex(), 0);

    EXPECT_EQ(sheet->ullDocumentKind, c.kind);
    const auto lookups = fake.callsOf("getScanProperty");
    ASSERT_FALSE(lookups.empty());
    for (const auto& l : lookups) EXPECT_EQ(l.args.value(0).toLongLong(), static_cast<qlonglong>(c.kind));
    EXPECT_EQ(fileFormats(), (std::vector<int>{c.wantFileFormat, c.wantFileFormat}));
    EXPECT_EQ(deliveredPages().size(), c.wantDelivered ? 1u : 0u);
    expectCounted(1);
  }
}

// ---------------------------------------------------------------------------
// The overhead model (device type 40), one face in a fixed mode: the original
// image's preview goes to the monitor with its path; with multi-crop the path
// is also the sheet's first front result. A failing preview ends the page
// with the hook's code before any face is handed over.

TEST_F(ImageModes, OverheadModelPostsTheOriginalImagePreview) {
  ctl->SetDeviceType(kKRHardwareTypeOverhead);
  ctl->GetScanSettings().SCAN_FACE = 1;
  std::mutex mutex;
  std::vector<QString> paths;
  const KRObserverToken token = KRNotificationCenter::defaultCenter().addObserver(
      QString::fromLatin1(kOriginalPreview), nullptr, [&](const KRNotification& n) {
        std::lock_guard<std::mutex> lock(mutex);
        paths.push_back(
            n.userInfo.value_or(QVariantMap()).value(QStringLiteral("Original Image Preview Path")).toString());
      });

  struct Case {
    uint8_t multiCrop;
    int hookResult;  // 0: the model's own preview
  } cases[] = {{0, 0}, {1, 0}, {0, static_cast<int>(0xD0040099u)}};
  for (const Case& c : cases) {
    SCOPED_TRACE("multi-crop " + std::to_string(c.multiCrop) + ", hook " + std::to_string(c.hookResult));
    KR_SHEET_IMG* sheet = freshPage(2);
    {
      std::lock_guard<std::mutex> lock(mutex);
      paths.clear();
    }
    ctl->GetScanSettings().MULTI_CROP = c.multiCrop;
    if (c.hookResult != 0)
      model->setResult("DoCreateOriginaliPreviewImageData", c.hookResult);
    else
      model->clearResult("DoCreateOriginaliPreviewImageData");
    KR_IMAGE_PARAMS p = makeParams(documentPage());
    const int rc = run(p);

    std::lock_guard<std::mutex> lock(mutex);
    if (c.hookResult != 0) {
      EXPECT_EQ(rc, c.hookResult);
      EXPECT_TRUE(paths.empty());
      EXPECT_TRUE(faceCalls().empty());
      expectCounted(0);
      continue;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(paths.size(), 1u);
    const fs::path preview = paths[0].toStdString();
    EXPECT_TRUE(fs::is_regular_file(preview)) << preview;
    EXPECT_EQ(sheet->urlResultFront[0], c.multiCrop == 1 ? preview : fs::path());
    EXPECT_EQ(sides(), "F");
    expectCounted(1);
  }
  KRNotificationCenter::defaultCenter().removeObserver(token);
}

// ---------------------------------------------------------------------------
// A failing step ends the page with its code (decoders on their low 16 bits,
// the face operations and the first stage on all 32), the sheet uncounted and
// undelivered; everything the page still held is released.

TEST_F(ImageModes, FailuresReturnTheStepsCodeAndReleaseEverything) {
  struct Case {
    const char* name;
    int scanType;
    bool duplex;
    bool retryFront;  // skip blank on and byte 12 after the back
    const char* op;
    int nth;
    int code;
    int want;
    size_t wantFaces;
  } cases[] = {
      {"fixed, one face, decode", 2, false, false, "ReadJPEG", 1, -8969, 0xDCF7, 0},
      {"fixed, back decode", 2, true, false, "ReadJPEG", 2, -8969, 0xDCF7, 1},
      {"fixed, back hand-over", 2, true, false, "DoSingleFaceImageProcess", 2, -50, -50, 1},
      {"fixed, retried front decode", 2, true, true, "ReadJPEG", 3, -108, 0xFF94, 2},
      {"auto, front decode", 0, true, false, "ReadJPEG", 1, -108, 0xFF94, 0},
      {"auto, back decode", 0, true, false, "ReadJPEG", 2, -108, 0xFF94, 0},
      {"auto, first stage", 0, true, false, "DoPreImageProcess", 1, -50, -50, 0},
      {"auto, front finish", 0, true, false, "DoSingleFaceFinishImageProcess", 1, -8971, -8971, 0},
      {"auto, back finish", 0, true, false, "DoSingleFaceFinishImageProcess", 2, -50, -50, 1},
      {"auto, crop retry", 0, true, true, "DoCropProcessForMavlorinRetry", 1, -8971, -8971, 2},
      {"auto, retried front decode", 0, true, true, "ReadJPEG", 3, -8969, 0xDCF7, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    freshPage(c.scanType);
    setProfile(2, 3, c.retryFront ? 1 : 0);
    framework.failOn(c.op, c.code, c.nth);
    if (c.retryFront) {
      const char* faceOp = c.scanType == 0 ? "DoSingleFaceFinishImageProcess" : "DoSingleFaceImageProcess";
      framework.setBlankByte(faceOp, 1, 0, 1);
      framework.setBlankByte(faceOp, 2, 12, 1);
    }
    KR_IMAGE_PARAMS p = c.duplex ? makeParams(documentPage(1), documentPage(2)) : makeParams(documentPage(1));
    p.bBlankSkip = c.retryFront;
    EXPECT_EQ(run(p), c.want);

    EXPECT_EQ(faceCalls().size(), c.wantFaces);
    expectCounted(0);
    EXPECT_EQ(posted(kSheetCount), 0);
    EXPECT_TRUE(deliveredPages().empty());
  }
}

// ---------------------------------------------------------------------------
// A job of duplex sheets in the automatic mode through the real scan and
// transfer threads: every sheet's faces are saved and every page delivered,
// in order, with the job's page indexes.

TEST_F(ImageModes, AutoJobThroughTheTransferThreadDeliversEveryPage) {
  fake.m_ScanningSettingForKRCrop.iScanType = 0;
  setProfile(2, 3, 0);
  ASSERT_EQ(runJob(documentSheets(3)), 0);

  EXPECT_TRUE(fake.callsOf("occurScanError").empty());
  EXPECT_EQ(model->countOf("DoImageProcess"), 3u);
  EXPECT_EQ(framework.countOf("DoPreImageProcess"), 3u);
  EXPECT_EQ(sides(), "FBFBFB");
  EXPECT_EQ(ctl->m_ulSheetIndex, 3u);
  EXPECT_EQ(fake.m_uiScannedPaperCount.load(), 3u);
  const auto saved = savedFiles();
  ASSERT_EQ(saved.size(), 6u);
  const auto pages = deliveredPages();
  ASSERT_EQ(pages.size(), 3u);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].pageIndex, static_cast<int>(i + 1));
    EXPECT_EQ(pages[i].documentPath, saved[2 * i].string());
    EXPECT_EQ(pages[i].backImagePath, saved[2 * i + 1].string());
    EXPECT_GT(fs::file_size(saved[2 * i]), 0u);
  }
}

// ---------------------------------------------------------------------------
// A damaged page in a job (its back JPEG cut short): the decode fails, the
// job stops with that code, the pages before it stay delivered and nothing
// after it is processed; everything the failed page held is released.

TEST_F(ImageModes, DamagedPageStopsTheJobWithTheDecodersCode) {
  for (const int scanType : {0, 2}) {
    SCOPED_TRACE("scan type " + std::to_string(scanType));
    fake.clear();
    fake.m_arrSheetImage.clear();
    fake.m_nScanPageIndex.store(0);
    fake.m_uiScannedPaperCount.store(0);
    framework.clear();
    model->clearCalls();
    fake.m_ScanningSettingForKRCrop.iScanType = scanType;
    std::vector<KRScriptedSheet> sheets = documentSheets(3);
    sheets[1].back.resize(sheets[1].back.size() / 2);
    ASSERT_EQ(runJob(std::move(sheets)), 0);

    const auto errors = fake.callsOf("occurScanError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].args.value(0).toULongLong(), 0xDCF7u);
    EXPECT_EQ(model->countOf("DoImageProcess"), 2u) << "the page after the damaged one is not processed";
    EXPECT_EQ(ctl->m_ulSheetIndex, 1u);
    EXPECT_EQ(fake.m_uiScannedPaperCount.load(), 1u);
    EXPECT_EQ(deliveredPages().size(), 1u);
    EXPECT_EQ(sides(), scanType == 0 ? "FB" : "FBF");
  }
}

}  // namespace
}  // namespace kr::test
