// The base page pipeline (KRDevCtl::DoImageProcess) and its building blocks:
// pages through the real image framework (with the scripted framework forcing
// result-record bytes, face flags, preview flags, carrier-sheet answers and
// failing steps), the hand-over of each face to the scan controller, the sheet
// counters, the carrier-sheet judgement from a page's first band, and one job
// through the real scan and transfer threads. ASan and LeakSanitizer check that
// every path releases what it made.
//
// The cases run on the scripted model here and, in KRDevCtlImagePipelineTestPaskModel,
// on a model derived from the real Pask controller (its image hooks real):
// controller state is read through `ctl`, the script through `model`.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "KRConsoleLog.h"
#include "KRDevCtlImageHold.h"
#include "KRDevCtlPipelineFixture.h"
#include "KRDevErrorCodes.h"
#include "KRTempFile.h"
#include "KRTempFileTestSeam.h"
#include "KRUSBProductIDs.h"
#include "NConfigMethods.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;
using kr::devctl::DescHold;
using kr::devctl::ImageHold;

constexpr const char* kFaceOp = "DoSingleFaceImageProcess";
constexpr const char* kFinishOp = "DoSingleFaceFinishImageProcess";
constexpr unsigned long kKindCSProcessMode = 36;

// The value a 16-bit framework result comes back as.
int code16(int code) { return static_cast<uint16_t>(static_cast<int16_t>(code)); }

// Every case table names its rows: print the name for a failing row.
template <class Case>
requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class ImagePipeline : public KRDevCtlPipelineFixture {
 protected:
  void SetUp() override {
    KRDevCtlPipelineFixture::SetUp();
    model->pipeline = KRDevCtlScriptedModel::Pipeline::Base;
    handlesAtStart_ = static_cast<long>(KrSvcLiveHandleCount());
  }

  // Image descriptions (and preview handles) made since the test began that
  // are still alive. The framework counts its live handles in every build;
  // its registry of them hides them from LeakSanitizer.
  long newDescriptions() const { return static_cast<long>(KrSvcLiveHandleCount()) - handlesAtStart_; }
  long handlesAtStart_ = 0;

  struct Counters {
    uint32_t sheetIndex;
    uint32_t scanned;
    int32_t latest;
    bool operator==(const Counters&) const = default;
  };
  Counters counters() const {
    return {ctl->m_ulSheetIndex, fake.m_uiScannedPaperCount.load(), fake.m_nLastestScanCount.load()};
  }

  // The sides of the faces handed over, in order (true: front).
  std::vector<bool> sides() const {
    std::vector<bool> out;
    for (const FaceCall& c : faceCalls()) out.push_back(c.front);
    return out;
  }

  int notified(const char* name) {
    pump();
    return static_cast<int>(notifications().count(QString::fromLatin1(name)));
  }

  // A page's parameters: one face (simplex) or both faces in one JPEG.
  KR_IMAGE_PARAMS pageParams(bool twoFaces) {
    ctl->GetScanSettings().SCAN_FACE = twoFaces ? 3 : 1;
    return twoFaces ? combinedParams(twoFacePage()) : makeParams(documentPage());
  }

  // Runs a building block between the framework's set-up and reset, as the
  // transfer thread does.
  template <class F>
  auto withFramework(F f) {
    KRSVC_IMAGE_GLOBAL_PARAMS global;
    std::memset(&global, 0, sizeof global);
    ctl->CreateSvcImgGlobalParams(&global);
    KrSvcImgFrmwkInit(&global);
    auto result = f();
    KrSvcImgFrmwkReset();
    return result;
  }

  // A decoded face with the scan resolutions, owned by the caller.
  static void decode(const std::vector<uint8_t>& jpeg, ImageHold* img, DescHold* desc) {
    ASSERT_EQ(KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), desc->out(), img->out(), 512), 0);
    (*desc->get())->hRes = (*desc->get())->vRes = static_cast<int32_t>(kDpi);
  }
};

// ----- pages ----------------------------------------------------------------------------------

struct PageCase {
  const char* name;
  bool twoFaces;
  std::vector<bool> sides;
};

class PageFaces : public ImagePipeline, public ::testing::WithParamInterface<PageCase> {};

TEST_P(PageFaces, HandsOverEachFaceAndCountsTheSheetOnce) {
  const PageCase& c = GetParam();
  addSheet();
  KR_IMAGE_PARAMS p = pageParams(c.twoFaces);
  ASSERT_EQ(runPage(p, true), 0);

  EXPECT_EQ(p.pFrontData, nullptr);
  EXPECT_EQ(p.pBackData, nullptr);
  EXPECT_EQ(sides(), c.sides);
  for (const FaceCall& f : faceCalls()) {
    EXPECT_EQ(f.status, kKRSheetNormal);
    EXPECT_EQ(f.fileFormat, 2);
    EXPECT_TRUE(f.hasImage);
  }
  EXPECT_EQ(savedFiles().size(), c.sides.size());
  EXPECT_EQ(newDescriptions(), 0);
  EXPECT_EQ(model->countOf("DoStartImageProcessing"), 1u);
  EXPECT_EQ(fake.m_bLastDoubleScan.load(), c.twoFaces);
  EXPECT_EQ(counters(), (Counters{1, 1, 1}));
  EXPECT_EQ(notified("StatusImageHandling"), 1);
  EXPECT_EQ(notified("kUpdateScanSheetCount"), 1);
  EXPECT_EQ(notified("StatusCarrierSheet"), 0);

  // A later page is no job's first: no start hook again, and the next sheet.
  addSheet();
  KR_IMAGE_PARAMS next = pageParams(c.twoFaces);
  ASSERT_EQ(runPage(next, false), 0);
  EXPECT_EQ(model->countOf("DoStartImageProcessing"), 1u);
  EXPECT_EQ(counters(), (Counters{2, 2, 2}));
}

INSTANTIATE_TEST_SUITE_P(Pages, PageFaces,
                         ::testing::Values(PageCase{"SingleJpeg", false, {true}},
                                           PageCase{"TwoFacesSplit", true, {true, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- retries asked by the result record after the back face ---------------------------------

struct RetryCase {
  const char* name;
  bool front;  // byte 12
  bool back;   // byte 13
  std::vector<bool> sides;
};

class Retries : public ImagePipeline, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(Retries, HandOverTheAskedFacesAgainFromTheirKeptJpegs) {
  const RetryCase& c = GetParam();
  addSheet();
  KR_IMAGE_PARAMS p = pageParams(true);
  p.bBlankSkip = true;                       // the JPEGs are kept for a retry
  framework.setBlankByte(kFaceOp, 1, 0, 1);  // keep the front JPEG after the front face
  if (c.front) framework.setBlankByte(kFaceOp, 2, 12, 1);
  if (c.back) framework.setBlankByte(kFaceOp, 2, 13, 1);
  ASSERT_EQ(runPage(p, true), 0);

  EXPECT_EQ(sides(), c.sides);
  EXPECT_EQ(savedFiles().size(), c.sides.size());
  // Each retry decodes its face again.
  EXPECT_EQ(framework.countOf("ReadSplitedJPEG"), c.sides.size());
  EXPECT_EQ(newDescriptions(), 0);
  EXPECT_EQ(counters(), (Counters{1, 1, 1}));
  EXPECT_EQ(notified("kUpdateScanSheetCount"), 1);
}

// A retry asked for a face whose JPEG was released (blank-page skip off: the
// front goes right after its decode) cannot be made: the first hand-over
// stands and the page is done.
TEST_F(ImagePipeline, RetryOfAReleasedJpegKeepsTheFirstHandOver) {
  addSheet();
  KR_IMAGE_PARAMS p = pageParams(true);
  p.bBlankSkip = false;
  framework.setBlankByte(kFaceOp, 2, 12, 1);
  ASSERT_EQ(runPage(p, true), 0);
  EXPECT_EQ(sides(), (std::vector<bool>{true, false}));
  EXPECT_EQ(framework.countOf("ReadSplitedJPEG"), 2u) << "nothing is decoded for the retry";
  EXPECT_EQ(counters(), (Counters{1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(ResultRecord, Retries,
                         ::testing::Values(RetryCase{"Front", true, false, {true, false, true}},
                                           RetryCase{"Back", false, true, {true, false, false}},
                                           RetryCase{"Both", true, true, {true, false, true, false}},
                                           RetryCase{"None", false, false, {true, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- a double-fed sheet ------------------------------------------------------------------------

class DoubleFeed : public ImagePipeline, public ::testing::WithParamInterface<bool> {};

TEST_P(DoubleFeed, FacesStayWithTheScanControllerUnlessBlankAndNothingIsCounted) {
  const bool backBlank = GetParam();
  KR_SHEET_IMG* sheet = addSheet(kKRSheetDoubleFeed);
  if (backBlank) framework.setFaceFlags(kFaceOp, 2, false, true, false, false);
  KR_IMAGE_PARAMS p = pageParams(true);
  ASSERT_EQ(runPage(p, true), 0);

  const std::vector<FaceCall> faces = faceCalls();
  ASSERT_EQ(faces.size(), 2u);
  EXPECT_EQ(faces[0].status, kKRSheetDoubleFeed);
  EXPECT_EQ(faces[1].status, kKRSheetDoubleFeed);
  EXPECT_TRUE(faces[0].hasImage);
  // A blank face is disposed by the pipeline, so it is not offered for keeping.
  EXPECT_EQ(faces[1].hasImage, !backBlank);
  EXPECT_EQ(sheet->bBackBlank, backBlank);
  EXPECT_EQ(keptFaces(), backBlank ? 1u : 2u);
  EXPECT_EQ(newDescriptions(), static_cast<long>(keptFaces()));
  EXPECT_TRUE(savedFiles().empty());
  EXPECT_EQ(counters(), (Counters{0, 0, 0}));
  EXPECT_EQ(notified("kUpdateScanSheetCount"), 0);
}

INSTANTIATE_TEST_SUITE_P(Sheets, DoubleFeed, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "BackBlank" : "NoneBlank"); });

// ----- a face skipped as blank ----------------------------------------------------------------

// With blank-page skip on, a face judged blank reaches the scan controller
// without its image, which it takes as a skipped face: nothing is saved for
// it, and the sheet is counted as usual. With the skip off the blank page is
// an ordinary page.
struct BlankCase {
  const char* name;
  bool twoFaces;  // duplex page whose back is judged blank, else a blank simplex page
  bool skip;      // BLANK_SKIP
  std::vector<bool> withImage;
};

class BlankFace : public ImagePipeline, public ::testing::WithParamInterface<BlankCase> {};

TEST_P(BlankFace, GoesToTheScanControllerWithoutItsImageWhenSkipped) {
  const BlankCase& c = GetParam();
  KR_SHEET_IMG* sheet = addSheet();
  ctl->GetScanSettings().BLANK_SKIP = c.skip ? 1 : 0;
  KR_IMAGE_PARAMS p;
  if (c.twoFaces) {
    p = pageParams(true);
    framework.setFaceFlags(kFaceOp, 2, false, true, false, false);
  } else {
    ctl->GetScanSettings().SCAN_FACE = 1;
    p = makeParams(blankPage());
  }
  ASSERT_EQ(runPage(p, true), 0);

  std::vector<bool> withImage;
  for (const FaceCall& f : faceCalls()) withImage.push_back(f.hasImage);
  EXPECT_EQ(withImage, c.withImage);
  EXPECT_EQ(savedFiles().size(), static_cast<size_t>(std::count(c.withImage.begin(), c.withImage.end(), true)));
  EXPECT_EQ(c.twoFaces ? sheet->bBackBlank : sheet->bFrontBlank, c.skip);
  EXPECT_EQ(newDescriptions(), 0);
  EXPECT_EQ(counters(), (Counters{1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Faces, BlankFace,
                         ::testing::Values(BlankCase{"SkipOffSaved", false, false, {true}},
                                           BlankCase{"FrontSkipped", false, true, {false}},
                                           BlankCase{"BackSkipped", true, true, {true, false}}),
                         [](const auto& info) { return std::string(info.param.name); });

// ----- the scan controller's result ---------------------------------------------------------------

struct ResultCase {
  int saved;     // what the scan controller's saving step returns
  int returned;  // what the page returns
};

class SaveResults : public ImagePipeline, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(SaveResults, PassOnTheScanControllersCodesAndMapTheRest) {
  const ResultCase& c = GetParam();
  addSheet();
  fake.setResult("scanComplete2mavlorin", c.saved);
  KR_IMAGE_PARAMS p = pageParams(false);
  EXPECT_EQ(runPage(p, true), c.returned);
  EXPECT_EQ(p.pFrontData, nullptr);
  EXPECT_EQ(faceCalls().size(), 1u);
  EXPECT_EQ(newDescriptions(), 0);
  // A failed hand-over ends the page before the sheet is counted.
  const uint32_t n = c.returned == 0 ? 1 : 0;
  EXPECT_EQ(counters(), (Counters{n, n, static_cast<int32_t>(n)}));
}

INSTANTIATE_TEST_SUITE_P(Codes, SaveResults,
                         ::testing::Values(ResultCase{0, 0}, ResultCase{38, 38}, ResultCase{152, 152}, ResultCase{9, 9},
                                           ResultCase{7, static_cast<int>(kKRDevErrSaveFace)},
                                           ResultCase{-1, static_cast<int>(kKRDevErrSaveFace)}));

// ----- carrier sheets -------------------------------------------------------------------------------

struct CarrierCase {
  const char* name;
  long csProcessMode;  // configuration kind 36
  int32_t procType;    // the scan controller's m_A3PageSizeProperty.procType
  std::vector<bool> sides;
  std::vector<std::vector<long>> unites;  // (half, unite) of each uniting call
  int sheetMode;                          // the sheet's carrier-sheet mode flag afterwards
  int previews;                           // previews handed to the scan controller
};

class CarrierSheet : public ImagePipeline, public ::testing::WithParamInterface<CarrierCase> {};

TEST_P(CarrierSheet, TwoFacesAreUnitedOrSavedAsHalvesByTheProcessMode) {
  const CarrierCase& c = GetParam();
  NConfigMethods::SetConfig(kKindCSProcessMode, c.csProcessMode);
  fake.m_A3PageSizeProperty.procType = c.procType;
  model->setResult("IsA3CarrierSheetSize", 1);
  framework.forceCarrierSheet(true, 87);
  KR_SHEET_IMG* sheet = addSheet();
  KR_IMAGE_PARAMS p = pageParams(true);
  ASSERT_EQ(runPage(p, true), 0);

  EXPECT_TRUE(ctl->m_bCarrierSheet);
  EXPECT_TRUE(sheet->bCarrierSheet);
  EXPECT_EQ(sheet->iJudgementValue, 87);
  EXPECT_EQ(sheet->iCarrierSheetMode, c.sheetMode);
  EXPECT_EQ(sides(), c.sides);
  std::vector<std::vector<long>> unites;
  for (const auto& call : framework.callsOf("UniteImages")) unites.push_back(call.args);
  EXPECT_EQ(unites, c.unites);
  EXPECT_EQ(previews(), c.previews);
  EXPECT_EQ(newDescriptions(), 0);
  EXPECT_EQ(notified("StatusCarrierSheet"), 1);
  EXPECT_EQ(counters(), (Counters{1, 1, 1}));
}

INSTANTIATE_TEST_SUITE_P(Modes, CarrierSheet,
                         ::testing::Values(
                             // The united page: the front's own preview is withheld, the united face's shown.
                             CarrierCase{"United", 1, 1, {true}, {{0, 1}}, 0, 1},
                             CarrierCase{"Halves", 0, 0, {true, false}, {{0, 1}, {1, 1}}, 1, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagePipeline, SingleFaceCarrierSheetIsUnitedAloneAndMarkedForItsHalves) {
  model->setResult("IsA3CarrierSheetSize", 1);
  framework.forceCarrierSheet(true, 64);
  KR_SHEET_IMG* sheet = addSheet();
  KR_IMAGE_PARAMS p = pageParams(false);
  ASSERT_EQ(runPage(p, true), 0);
  EXPECT_EQ(sides(), std::vector<bool>{true});
  ASSERT_EQ(framework.countOf("UniteImages"), 1u);
  EXPECT_EQ(framework.callsOf("UniteImages")[0].args, (std::vector<long>{0, 0}));
  EXPECT_EQ(sheet->iCarrierSheetMode, 1);
  EXPECT_EQ(sheet->iJudgementValue, 64);
  EXPECT_EQ(newDescriptions(), 0);
  EXPECT_EQ(notified("StatusCarrierSheet"), 1);
}

TEST_F(ImagePipeline, NoPageIsACarrierSheetWhileTheJudgementIsOff) {
  ctl->m_bSkipCarrierJudge = true;
  model->setResult("IsA3CarrierSheetSize", 1);
  framework.forceCarrierSheet(true, 87);
  KR_SHEET_IMG* sheet = addSheet();
  KR_IMAGE_PARAMS p = pageParams(true);
  ASSERT_EQ(runPage(p, true), 0);
  EXPECT_FALSE(ctl->m_bCarrierSheet);
  EXPECT_FALSE(sheet->bCarrierSheet);
  EXPECT_EQ(framework.countOf("GetScaleCopy"), 0u);
  EXPECT_EQ(framework.countOf("UniteImages"), 0u);
  EXPECT_EQ(sides(), (std::vector<bool>{true, false}));
}

// ----- failing steps ------------------------------------------------------------------------------

struct FailureCase {
  const char* name;
  bool twoFaces;
  bool carrier;     // the page is judged a carrier sheet (united, mode 0)
  bool retryFront;  // the result record asks for the front again
  const char* op;
  int nth;
  int code;
  int returned;
  size_t facesBefore;  // faces handed over before the failure
};

class FailingStep : public ImagePipeline, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailingStep, EndsThePageWithItsCodeAndReleasesEverything) {
  const FailureCase& c = GetParam();
  if (c.carrier) {
    NConfigMethods::SetConfig(kKindCSProcessMode, 1);
    fake.m_A3PageSizeProperty.procType = 1;
    model->setResult("IsA3CarrierSheetSize", 1);
    framework.forceCarrierSheet(true, 87);
  }
  addSheet();
  KR_IMAGE_PARAMS p = pageParams(c.twoFaces);
  if (c.retryFront) {
    p.bBlankSkip = true;
    framework.setBlankByte(kFaceOp, 1, 0, 1);
    framework.setBlankByte(kFaceOp, 2, 12, 1);
  }
  framework.failOn(c.op, c.code, c.nth);
  EXPECT_EQ(runPage(p, true), c.returned);
  EXPECT_EQ(p.pFrontData, nullptr);
  EXPECT_EQ(p.pBackData, nullptr);
  EXPECT_EQ(faceCalls().size(), c.facesBefore);
  EXPECT_EQ(newDescriptions(), 0);
  EXPECT_EQ(counters(), (Counters{0, 0, 0}));
  EXPECT_EQ(notified("kUpdateScanSheetCount"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, FailingStep,
    ::testing::Values(
        FailureCase{"ReadJpeg", false, false, false, "ReadJPEG", 1, -8969, code16(-8969), 0},
        FailureCase{"Split", true, false, false, "SplitJPEG", 1, -8969, code16(-8969), 0},
        FailureCase{"FrontDecode", true, false, false, "ReadSplitedJPEG", 1, -50, code16(-50), 0},
        FailureCase{"BackDecode", true, false, false, "ReadSplitedJPEG", 2, -108, code16(-108), 1},
        FailureCase{"RetryDecode", true, false, true, "ReadSplitedJPEG", 3, -8969, code16(-8969), 2},
        // Face operations are passed on with all their bits.
        FailureCase{"BackFace", true, false, false, kFaceOp, 2, -50, -50, 1},
        FailureCase{"GreyCopy", true, true, false, "GetScaleCopy", 1, -108, code16(-108), 0},
        FailureCase{"SingleGreyCopy", false, true, false, "GetScaleCopy", 1, -108, code16(-108), 0},
        FailureCase{"Unite", true, true, false, "UniteImages", 1, -50, static_cast<int>(kKRDevErrUniteFaces), 0},
        FailureCase{"SingleUnite", false, true, false, "UniteImages", 1, -50, static_cast<int>(kKRDevErrUniteFaces), 0},
        FailureCase{"CarrierPreview", true, true, false, "DoCreatePreviewImageData", 1, -108, -108, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagePipeline, FailingModelHookEndsThePage) {
  addSheet();
  model->setResult("DoDistortion", static_cast<int>(kKRDevErrDistortionInit));
  KR_IMAGE_PARAMS p = pageParams(true);
  EXPECT_EQ(runPage(p, true), static_cast<int>(kKRDevErrDistortionInit));
  EXPECT_TRUE(faceCalls().empty());
  model->clearResult("DoDistortion");
  model->setResult("DoStartImageProcessing", static_cast<int>(kKRDevErrDistortionInit));
  KR_IMAGE_PARAMS q = pageParams(false);
  EXPECT_EQ(runPage(q, true), static_cast<int>(kKRDevErrDistortionInit));
  EXPECT_EQ(q.pFrontData, nullptr);
  EXPECT_TRUE(faceCalls().empty());
  EXPECT_EQ(newDescriptions(), 0);
}

// ----- the split faces' page files ------------------------------------------------------------

class SplitFiles : public ImagePipeline, public ::testing::WithParamInterface<bool> {};

TEST_P(SplitFiles, ReplaceTheSheetsPageFileAndAFailedWriteKeepsIt) {
  const bool writable = GetParam();
  std::string temp;
  ASSERT_EQ(GetTempFolder(temp, nullptr), 0);
  const fs::path scanFiles = fs::path(temp) / "ScanFiles";
  if (!writable) {
    // A file where the page files' folder should be: every write fails.
    DeleteTempFolder("ScanFiles");
    std::ofstream(scanFiles) << "not a folder";
  }
  KR_SHEET_IMG* sheet = addSheet();
  // The combined page's own file, as the scan thread named it in the record.
  const fs::path combined = saveDir.parent_path() / "combined.stemp";
  std::ofstream(combined) << "combined page";
  sheet->urlPageFront = combined;
  sheet->urlPageBack.clear();
  KR_IMAGE_PARAMS p = pageParams(true);
  EXPECT_EQ(runPage(p, true), 0);
  EXPECT_EQ(faceCalls().size(), 2u);

  if (!writable) {
    EXPECT_EQ(sheet->urlPageFront, combined);
    EXPECT_TRUE(fs::exists(combined)) << "the record still names it";
    EXPECT_TRUE(sheet->urlPageBack.empty());
    fs::remove(scanFiles);
    return;
  }
  EXPECT_FALSE(fs::exists(combined)) << "no record names the combined page's file any more";
  for (const fs::path& file : {sheet->urlPageFront, sheet->urlPageBack}) {
    ASSERT_TRUE(fs::is_regular_file(file)) << file;
    EXPECT_EQ(file.parent_path().filename(), "ScanFiles");
    // Each holds one face of the combined page.
    std::vector<uint8_t> bytes;
    int size = 0;
    ASSERT_EQ(ReadScanTempFile(file, &bytes, &size), 0);
    ImageHold img;
    DescHold desc;
    ASSERT_EQ(KrSvcReadJPEG(bytes.data(), static_cast<uint32_t>(bytes.size()), desc.out(), img.out(), 512), 0);
    EXPECT_EQ(img.get()->ulWidth, kWidth);
    EXPECT_EQ(img.get()->ulHeight, kHeight);
  }
  EXPECT_NE(sheet->urlPageFront, sheet->urlPageBack);
}

// The back face's file cannot be written after the front's was: the record
// keeps the combined page, which still holds both faces, and the front's new
// file does not stay behind.
namespace splitwrite {
int gOpens = 0;
int openSecondFails(const char* path, int flags, unsigned mode) {
  if (++gOpens == 2) {
    errno = ENOSPC;
    return -1;
  }
  return ::open(path, flags, static_cast<mode_t>(mode));
}
ssize_t writeAll(int fd, const void* buf, size_t count) { return ::write(fd, buf, count); }
const kr::tempfile::KRTempFileIo kIo{&openSecondFails, &writeAll};
}  // namespace splitwrite

TEST_F(ImagePipeline, SplitFaceThatCannotBeWrittenKeepsTheCombinedPage) {
  KR_SHEET_IMG* sheet = addSheet();
  const fs::path combined = saveDir.parent_path() / "combined.stemp";
  std::ofstream(combined) << "combined page";
  sheet->urlPageFront = combined;
  sheet->urlPageBack.clear();
  KR_IMAGE_PARAMS p = pageParams(true);
  splitwrite::gOpens = 0;
  kr::tempfile::setIoForTesting(&splitwrite::kIo);
  const int rc = runPage(p, true);
  kr::tempfile::setIoForTesting(nullptr);
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(faceCalls().size(), 2u) << "the page goes on";
  EXPECT_EQ(sheet->urlPageFront, combined);
  EXPECT_TRUE(sheet->urlPageBack.empty());
  EXPECT_TRUE(fs::exists(combined));
  std::string scanFiles;
  ASSERT_EQ(GetTempFolder(scanFiles, "ScanFiles"), 0);
  EXPECT_TRUE(fs::is_empty(scanFiles)) << "no face file without a record naming it";
}

INSTANTIATE_TEST_SUITE_P(Writes, SplitFiles, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Written" : "WriteFails"); });

// ----- one face handed over ---------------------------------------------------------------------

struct HandOverCase {
  const char* name;
  bool finishForm;  // DoDfckwSingleFaceImageProcess2
  bool front;
  std::optional<uint32_t> previewFlags;
  int previews;
  int clears;
};

class FaceHandOver : public ImagePipeline, public ::testing::WithParamInterface<HandOverCase> {};

TEST_P(FaceHandOver, RecordsTheFacesFlagsAndFilesAndHandlesThePreview) {
  const HandOverCase& c = GetParam();
  const char* op = c.finishForm ? kFinishOp : kFaceOp;
  addSheet();
  addSheet();
  KR_SHEET_IMG* sheet = addSheet();
  ctl->m_ulSheetIndex = 2;
  const fs::path bizFile = saveDir / (c.front ? "card-front.txt" : "card-back.txt");
  (c.front ? sheet->urlResultFront[1] : sheet->urlResultBack[1]) = bizFile;
  framework.setFaceFlags(op, 1, c.front, false, true, true);
  if (c.previewFlags) framework.setPreviewFlags(op, 1, *c.previewFlags);

  ImageHold img;
  DescHold desc;
  decode(documentPage(), &img, &desc);
  KR_IMAGE_PARAMS page = makeParams({});
  KRSVC_IMAGE_PARAMS faceParams;
  ctl->CreateSvcImgGParams(page, sheet, &faceParams);
  BLANK_PAPER_INFO blank = {};
  KR_SCAN_PAGE_INFO pageInfo = {};
  const int rc = withFramework([&] {
    return c.finishForm ? ctl->DoDfckwSingleFaceImageProcess2(img.release(), desc.release(), c.front, &faceParams,
                                                                &blank, 0, &pageInfo, 1)
                        : ctl->DoDfckwSingleFaceImageProcess(img.release(), desc.release(), c.front, &faceParams,
                                                               &blank, &pageInfo, 1);
  });
  ASSERT_EQ(rc, 0);

  ASSERT_EQ(framework.countOf(op), 1u);
  // The finishing form numbers the faces 1 and 2, the other 1 and 0.
  EXPECT_EQ(framework.callsOf(op)[0].args, (std::vector<long>{c.front ? 1 : (c.finishForm ? 2 : 0)}));
  const std::vector<FaceCall> faces = faceCalls();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].front, c.front);
  EXPECT_EQ(faces[0].fileFormat, 1);
  EXPECT_TRUE(faces[0].hasImage);
  EXPECT_EQ(ctl->GetLastFlaggedFace(), 2 * 2 + (c.front ? 1 : 2));
  EXPECT_EQ(fake.m_arrBizTempFile.snapshot(), std::vector<fs::path>{bizFile});
  EXPECT_TRUE(fake.m_bBriskoHasBigPage.load());
  EXPECT_EQ(previews(), c.previews);
  EXPECT_EQ(previewClears(), c.clears);
  EXPECT_EQ(newDescriptions(), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, FaceHandOver,
                         ::testing::Values(HandOverCase{"FrontShown", false, true, 0x1u, 1, 0},
                                           HandOverCase{"BackCleared", false, false, 0x8u, 0, 1},
                                           HandOverCase{"FinishFrontClearedThenShown", true, true, 0x3u, 1, 1},
                                           HandOverCase{"FinishBackReal", true, false, std::nullopt, 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A face the framework could not judge the orientation of (too small) is named
// on the console, by its side; the other side's bit leaves a face unnamed.
TEST_F(ImagePipeline, AFaceTooSmallToJudgeItsOrientationIsNamedOnTheConsole) {
  struct Case {
    bool finishForm, front;
    uint8_t bits;
    const char* line;  // expected console text, or null for none
  } cases[] = {{false, true, kKrSvcUnjudgedFront, "Front face too small to judge its orientation: kept as scanned"},
               {true, false, kKrSvcUnjudgedBack, "Back face too small to judge its orientation: kept as scanned"},
               {true, true, kKrSvcUnjudgedBack, nullptr}};
  static std::vector<std::string> console;
  kr::log::setConsoleSink([](const std::string& text, void*) { console.push_back(text); }, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "finish form " << c.finishForm << ", front " << c.front);
    console.clear();
    framework.reset();
    const char* op = c.finishForm ? kFinishOp : kFaceOp;
    framework.setBlankByte(op, 0, offsetof(BLANK_PAPER_INFO, ucOrientationUnjudged), c.bits);
    KR_SHEET_IMG* sheet = addSheet();
    ImageHold img;
    DescHold desc;
    decode(documentPage(), &img, &desc);
    KRSVC_IMAGE_PARAMS faceParams;
    ctl->CreateSvcImgGParams(makeParams({}), sheet, &faceParams);
    BLANK_PAPER_INFO blank = {};
    KR_SCAN_PAGE_INFO pageInfo = {};
    ASSERT_EQ(withFramework([&] {
                return c.finishForm ? ctl->DoDfckwSingleFaceImageProcess2(img.release(), desc.release(), c.front,
                                                                          &faceParams, &blank, 0, &pageInfo, 2)
                                    : ctl->DoDfckwSingleFaceImageProcess(img.release(), desc.release(), c.front,
                                                                         &faceParams, &blank, &pageInfo, 2);
              }),
              0);
    const auto named = std::count_if(console.begin(), console.end(), [](const std::string& l) {
      return l.find("too small to judge its orientation") != std::string::npos;
    });
    if (!c.line) {
      EXPECT_EQ(named, 0);
      continue;
    }
    EXPECT_EQ(named, 1);
    EXPECT_TRUE(std::any_of(console.begin(), console.end(),
                            [&](const std::string& l) { return l.find(c.line) != std::string::npos; }));
  }
  kr::log::setConsoleSink(nullptr, nullptr);
}

TEST_F(ImagePipeline, OverheadMultiCropFacePassesThroughUnprocessed) {
  ctl->SetDeviceType(kKRHardwareTypeOverhead);
  ctl->GetScanSettings().MULTI_CROP = 1;
  KR_SHEET_IMG* sheet = addSheet();
  sheet->bThirdFlag = true;
  ImageHold img;
  DescHold desc;
  decode(documentPage(1, 320, 400), &img, &desc);
  KRSVC_IMAGE_PARAMS faceParams = {};
  BLANK_PAPER_INFO blank = {};
  KR_SCAN_PAGE_INFO pageInfo = {};
  EXPECT_EQ(withFramework([&] {
              return ctl->DoDfckwSingleFaceImageProcess(img.release(), desc.release(), true, &faceParams, &blank,
                                                          &pageInfo, 2);
            }),
            0);
  EXPECT_EQ(framework.countOf(kFaceOp), 0u);
  EXPECT_FALSE(sheet->bThirdFlag);
  EXPECT_TRUE(sheet->bFrontBigPage);
  EXPECT_TRUE(fake.m_bBriskoHasBigPage.load());
  const std::vector<FaceCall> faces = faceCalls();
  ASSERT_EQ(faces.size(), 1u);
  EXPECT_EQ(faces[0].width, 320);
  EXPECT_EQ(faces[0].height, 400);
  EXPECT_EQ(savedFiles().size(), 1u);
  EXPECT_EQ(newDescriptions(), 0);
}

// ----- the preview of a carrier-sheet face ------------------------------------------------------

struct PreviewCase {
  const char* name;
  bool withSheet;
  bool withImage;
  bool noPreview;
  bool front;
  bool carrierSheet;
  int sheetMode;
  uint16_t product;
  const char* failingOp;
  int returned;
  int previews;
  int clears;
  bool blankAfter;  // the face's blank flag (preset true)
};

class PreviewImage : public ImagePipeline, public ::testing::WithParamInterface<PreviewCase> {};

TEST_P(PreviewImage, ShowsOrWithholdsThePreview) {
  const PreviewCase& c = GetParam();
  driver.m_usProductID = c.product;
  KR_SHEET_IMG* sheet = c.withSheet ? addSheet(kKRSheetNormal, c.carrierSheet) : nullptr;
  if (sheet) {
    sheet->iCarrierSheetMode = c.sheetMode;
    sheet->bFrontBlank = sheet->bBackBlank = true;
  }
  if (c.failingOp) framework.failOn(c.failingOp, -108);
  ImageHold img;
  DescHold desc;
  decode(documentPage(1, 320, 400), &img, &desc);
  EXPECT_EQ(ctl->DoProcessPreviewImage(c.withImage ? img.get() : nullptr, desc.get(), c.noPreview, c.front, sheet),
            c.returned);
  EXPECT_EQ(previews(), c.previews);
  EXPECT_EQ(previewClears(), c.clears);
  if (sheet) {
    EXPECT_EQ(c.front ? sheet->bFrontBlank : sheet->bBackBlank, c.blankAfter);
  }
  // The face stays with the caller, whole (a disposed one is a use after
  // free here), and nothing else is left.
  EXPECT_EQ(img.get()->ulWidth, 320u);
  EXPECT_EQ(newDescriptions(), 1);
}

const uint16_t kOther = kKRProductIdYumboMV;
const int kGeneral = static_cast<int>(kKRDevErrGeneral);

INSTANTIATE_TEST_SUITE_P(
    Cases, PreviewImage,
    ::testing::Values(
        PreviewCase{"NoSheet", false, true, false, true, false, 0, kOther, nullptr, kGeneral, 0, 0, false},
        PreviewCase{"NoImage", true, false, false, true, false, 0, kOther, nullptr, kGeneral, 0, 0, true},
        PreviewCase{"NoPreviewClears", true, true, true, true, false, 0, kOther, nullptr, 0, 0, 1, true},
        PreviewCase{"Shown", true, true, false, false, false, 0, kOther, nullptr, 0, 1, 0, false},
        PreviewCase{"UnitedFrontWithheld", true, true, false, true, true, 0, kOther, nullptr, 0, 0, 0, false},
        PreviewCase{"UnitedFrontMobileShown", true, true, false, true, true, 0, kKRProductIdKiber, nullptr, 0, 1, 0,
                    false},
        PreviewCase{"HalvesFrontShown", true, true, false, true, true, 1, kOther, nullptr, 0, 1, 0, false},
        PreviewCase{"CreationFails", true, true, false, true, false, 0, kOther, "DoCreatePreviewImageData", -108, 0, 0,
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// ----- judging the carrier sheet from the first band of a page -----------------------------------

struct BandCase {
  const char* name;
  uint16_t dpi;
  bool skip;
  int32_t procType;
  long height;
  long offset;
  bool carrier;
  uint8_t mode;  // m_ucCarrierSheetMode afterwards (preset 7)
};

class BandJudgement : public ImagePipeline, public ::testing::WithParamInterface<BandCase> {};

TEST_P(BandJudgement, DecodesTheBandAndJudgesIt) {
  const BandCase& c = GetParam();
  KR_SCAN_SETTINGS& s = ctl->GetScanSettings();
  s.SCAN_RES_X = s.SCAN_RES_Y = c.dpi;
  ctl->m_bSkipCarrierJudge = c.skip;
  ctl->m_ucCarrierSheetMode = 7;
  fake.m_A3PageSizeProperty.procType = c.procType;
  std::vector<uint8_t> page = carrierSheetPage(c.dpi * 2, c.dpi * 8 / 3, c.dpi);
  bool isCarrier = !c.carrier;
  int value = -1;
  EXPECT_EQ(ctl->DoJudgeCarrierSheetForUSSensor(reinterpret_cast<char*>(page.data()), static_cast<long>(page.size()),
                                                  &isCarrier, &value),
            0);
  ASSERT_EQ(framework.countOf("ReadJPEGForSubImage"), 1u);
  EXPECT_EQ(framework.callsOf("ReadJPEGForSubImage")[0].args, (std::vector<long>{c.height, c.offset}));
  EXPECT_EQ(isCarrier, c.carrier);
  EXPECT_EQ(ctl->m_ucCarrierSheetMode.load(), c.mode);
  EXPECT_EQ(newDescriptions(), 0);
  if (c.skip) {
    EXPECT_EQ(framework.countOf("IsCarrierSheet"), 0u);
    EXPECT_EQ(value, -1);
  } else {
    EXPECT_GT(value, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Resolutions, BandJudgement,
                         ::testing::Values(BandCase{"Dpi300United", 300, false, 1, 590, 72, true, 0},
                                           BandCase{"Dpi600Halves", 600, false, 0, 1181, 152, true, 1},
                                           BandCase{"Skipped", 300, true, 0, 590, 0, false, 7}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ImagePipeline, BandJudgementOfADocumentPageAndItsFailures) {
  std::vector<uint8_t> page = documentPage();
  char* data = reinterpret_cast<char*>(page.data());
  const long size = static_cast<long>(page.size());
  bool isCarrier = true;
  int value = 0;
  EXPECT_EQ(ctl->DoJudgeCarrierSheetForUSSensor(data, size, &isCarrier, &value), 0);
  EXPECT_FALSE(isCarrier);

  // Missing arguments.
  EXPECT_EQ(ctl->DoJudgeCarrierSheetForUSSensor(nullptr, size, &isCarrier, &value), kGeneral);
  EXPECT_EQ(ctl->DoJudgeCarrierSheetForUSSensor(data, size, nullptr, &value), kGeneral);
  EXPECT_EQ(ctl->DoJudgeCarrierSheetForUSSensor(data, 0, &isCarrier, &value), kGeneral);

  // A failing decode or grey copy leaves the answer unwritten.
  isCarrier = true;
  framework.failOn("ReadJPEGForSubImage", -8969, 0);
  EXPECT_EQ(ctl->DoJudgeCarrierSheetForUSSensor(data, size, &isCarrier, &value), code16(-8969));
  framework.reset();
  framework.failOn("GetScaleCopy", -108, 0);
  EXPECT_EQ(ctl->DoJudgeCarrierSheetForUSSensor(data, size, &isCarrier, &value), code16(-108));
  EXPECT_TRUE(isCarrier);
  EXPECT_EQ(newDescriptions(), 0);
}

// ----- a job through the real scan and transfer threads -------------------------------------------

TEST_F(ImagePipeline, JobThroughTheTransferThreadDeliversEveryFace) {
  ctl->GetScanSettings().SCAN_FACE = 3;
  std::vector<KRScriptedSheet> sheets(2);
  for (KRScriptedSheet& s : sheets) {
    s.front = twoFacePage();  // the base models' scanners send both faces in one JPEG
    s.info = {0, 0, kHeight};
  }
  ASSERT_EQ(runJob(sheets), 0);
  ASSERT_TRUE(eventually([this] { return fake.callsOf("scanComplete2mavlorin").size() >= 5; }));

  EXPECT_EQ(sides(), (std::vector<bool>{true, false, true, false}));
  EXPECT_EQ(savedFiles().size(), 4u);
  EXPECT_EQ(newDescriptions(), 0);
  EXPECT_EQ(ctl->GetImageThreadError(), 0u);
  EXPECT_EQ(counters(), (Counters{2, 2, 2}));
  EXPECT_EQ(notified("kUpdateScanSheetCount"), 2);
  const auto splits = framework.callsOf("SplitJPEG");
  ASSERT_EQ(splits.size(), 2u);
  EXPECT_NE(splits[0].thread, std::this_thread::get_id());
}

}  // namespace
}  // namespace kr::test
