// The edition's image hooks of the scripted model that the page pipeline
// relies on (the A3 carrier-sheet length rule, the carrier-judgement switch of
// the window settings, the crops of the face pre-processing, the original-image
// preview), the scripted image framework's forcing, and the pipeline fixture's
// pages and job run.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "KRDevCtlPipelineFixture.h"
#include "KRDevErrorCodes.h"
#include "KRTempFile.h"
#include "KrTestSandbox.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

// A decoded face (framework-owned, so the hooks may dispose or replace it).
struct Face {
  KRIMG* img = nullptr;
  ImageDescriptionHandle desc = nullptr;
  Face() = default;
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
  ~Face() {
    KrSvcDisposeKRIMG(img);
    KrSvcDisposeHandle(desc);
  }
  // Decodes `jpeg` with the description's resolutions set to `dpi`.
  static bool decode(Face& f, const std::vector<uint8_t>& jpeg, uint32_t dpi) {
    if (KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &f.desc, &f.img, 512) != 0) return false;
    (*f.desc)->hRes = (*f.desc)->vRes = static_cast<int32_t>(dpi);
    return true;
  }
};

// Column-and-row pattern of a 24-bit face, so a crop's origin can be read back.
void paintPattern(KRIMG* img) {
  for (uint32_t y = 0; y < img->ulHeight; ++y)
    for (uint32_t x = 0; x < img->ulWidth; ++x) {
      uint8_t* p = img->pucData + static_cast<size_t>(y) * img->ulRowBytes + x * 3;
      p[0] = static_cast<uint8_t>(x % 251);
      p[1] = static_cast<uint8_t>(y % 251);
      p[2] = 0;
    }
}

// The (column, row) the pattern says a pixel came from (modulo 251).
std::pair<int, int> origin(const KRIMG* img, uint32_t x, uint32_t y) {
  const uint8_t* p = img->pucData + static_cast<size_t>(y) * img->ulRowBytes + x * 3;
  return {p[0], p[1]};
}

using ScriptedHooks = KRDevCtlPipelineFixture;

// ---------------------------------------------------------------------------
// IsA3CarrierSheetSize: the paper length less 10 mm of margins reaches 355.6 mm
// (length x 254 >= 3656 x dpi), only at the automatic sizes.

TEST_F(ScriptedHooks, A3CarrierSheetSizeAtTheLengthThreshold) {
  struct Case {
    uint32_t code;
    uint16_t dpi;
    unsigned long length;
    bool want;
  } cases[] = {
      {0x8001, 300, 4318, false}, {0x8001, 300, 4319, true},  {0x8003, 300, 4318, false},
      {0x8003, 300, 4319, true},  {0x8001, 600, 8636, false}, {0x8001, 600, 8637, true},
      {0x8003, 600, 8636, false}, {0x8003, 600, 8637, true},  {0x8001, 300, 0, false},
      {0x8003, 600, 0, false},    {1, 300, 9000, false},      {0x8002, 300, 9000, false},
      {4, 600, 20000, false},     {0x8001, 0, 9000, false},  // no resolution: nothing to measure
  };
  for (const Case& c : cases) {
    model->GetScanSettings().PAGES_SIZE_CODE = c.code;
    model->GetScanSettings().SCAN_RES_Y = c.dpi;
    model->GetScanSettings().SCAN_RES_X = 150;  // the horizontal resolution plays no part
    EXPECT_EQ(model->IsA3CarrierSheetSize(c.length), c.want) << std::hex << c.code << std::dec << " " << c.dpi
                                                             << " dpi, " << c.length << " lines";
  }
  // A set result stands in for the rule.
  model->setResult("IsA3CarrierSheetSize", 1);
  EXPECT_TRUE(model->IsA3CarrierSheetSize(0));
  EXPECT_EQ(model->countOf("IsA3CarrierSheetSize"), std::size(cases) + 1);
}

// ---------------------------------------------------------------------------
// DoSetWindowInfo: the carrier sheet is judged only at the automatic sizes.

TEST_F(ScriptedHooks, WindowInfoJudgesCarrierSheetsOnlyAtTheAutomaticSizes) {
  const struct {
    uint32_t code;
    bool skip;
  } cases[] = {{0x8001, false}, {0x8003, false}, {1, true}, {53, true}, {0x8036, true}, {0x8040, true}, {0, true}};
  for (const auto& c : cases) {
    model->setSkipCarrierJudge(!c.skip);
    model->GetScanSettings().PAGES_SIZE_CODE = c.code;
    EXPECT_EQ(model->DoSetWindowInfo(), 0);
    EXPECT_EQ(model->skipCarrierJudge(), c.skip) << std::hex << c.code;
  }
  // A failing hook reports its result and leaves the switch alone.
  model->setResult("DoSetWindowInfo", static_cast<int>(0xD0020005u));
  model->setSkipCarrierJudge(true);
  model->GetScanSettings().PAGES_SIZE_CODE = 0x8001;
  EXPECT_EQ(model->DoSetWindowInfo(), static_cast<int>(0xD0020005u));
  EXPECT_TRUE(model->skipCarrierJudge());
}

// ---------------------------------------------------------------------------
// DoSingleFacePreProcess: business cards cropped to the option block's size
// (1.1 mm less while carrier sheets are judged, rounded down to 8 when asked),
// a judged carrier sheet to the centred 220 mm band, any other face only
// shortened to the option block's height.

TEST_F(ScriptedHooks, FacePreProcessCropsAndHeights) {
  struct Case {
    const char* name;
    uint32_t code;
    bool carrier;
    bool skipJudge;
    std::optional<KRScriptedImageOptions> options;
    uint32_t dpi, width, height;  // the face
    uint32_t wantWidth, wantHeight, wantLeft;
    bool replaced;  // a new image (a crop) rather than the same one
  } cases[] = {
      // 220 mm at 100 dpi = 866 px, centred in 1000: from column 67. Height
      // min(1500, min(1500, 335 mm = 1318) + 6.5 mm = 25) = 1343.
      {"carrier band", 0x8001, true, false, std::nullopt, 100, 1000, 1500, 866, 1343, 67, true},
      {"short carrier", 0x8003, true, false, std::nullopt, 100, 1000, 1000, 866, 1000, 67, true},
      // Narrower than the band: the whole width, nothing to centre.
      {"narrow carrier", 0x8001, true, false, std::nullopt, 100, 600, 800, 866, 800, 0, true},
      // Business card: 305 less 1.1 mm (12 px at 300 dpi) = 293, rounded to 288.
      {"card judged", 53, false, false, KRScriptedImageOptions{500, 305, true}, 300, 600, 400, 500, 288, 50, true},
      {"card not judged", 0x8036, false, true, KRScriptedImageOptions{500, 305, true}, 300, 600, 400, 500, 304, 50,
       true},
      {"card exact", 53, false, true, KRScriptedImageOptions{500, 305, false}, 300, 600, 400, 500, 305, 50, true},
      // A carrier-sheet business card: 864 x 1312 (multiples of 8) at 100 dpi.
      {"card carrier", 53, true, false, KRScriptedImageOptions{500, 305, false}, 100, 1000, 1500, 864, 1312, 68,
       true},
      {"card without options", 53, false, false, std::nullopt, 300, 600, 400, 600, 400, 0, false},
      {"height", 0x8001, false, false, KRScriptedImageOptions{0, 701, true}, 300, 600, 800, 600, 696, 0, false},
      {"height exact", 1, false, true, KRScriptedImageOptions{0, 701, false}, 300, 600, 800, 600, 701, 0, false},
      // Never taller than the face's own rows.
      {"height beyond", 1, false, true, KRScriptedImageOptions{0, 900, false}, 300, 600, 800, 600, 800, 0, false},
      {"no height", 0x8001, false, false, KRScriptedImageOptions{300, 0, true}, 300, 600, 800, 600, 800, 0, false},
      {"no options", 0x8001, false, false, std::nullopt, 300, 600, 800, 600, 800, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    model->GetScanSettings().PAGES_SIZE_CODE = c.code;
    model->setCarrierSheet(c.carrier);
    model->setSkipCarrierJudge(c.skipJudge);
    model->imageOptions = c.options;
    Face f;
    ASSERT_TRUE(Face::decode(f, blankPage(c.width, c.height, c.dpi), c.dpi));
    paintPattern(f.img);
    KR_IMAGE_PARAMS p = makeParams({});
    p.usResX = p.usResY = static_cast<uint16_t>(c.dpi);
    void* block = nullptr;
    model->DoPrepareOptionImageProcessParams(nullptr, &block);
    ASSERT_EQ(block != nullptr, c.options.has_value());
    p.pOption = block;
    const KRIMG* before = f.img;
    EXPECT_EQ(model->DoSingleFacePreProcess(&f.img, f.desc, true, &p), 0);
    std::free(block);
    ASSERT_NE(f.img, nullptr);
    EXPECT_EQ(f.img != before, c.replaced);
    EXPECT_EQ(f.img->ulWidth, c.wantWidth);
    EXPECT_EQ(f.img->ulHeight, c.wantHeight);
    EXPECT_EQ(f.img->ulDataSize, f.img->ulRowBytes * c.wantHeight);
    EXPECT_EQ(static_cast<uint32_t>((*f.desc)->width), c.wantWidth);
    EXPECT_EQ(static_cast<uint32_t>((*f.desc)->height), c.wantHeight);
    // The kept part starts at the first row and at the centred column.
    if (c.wantWidth <= c.width) {
      EXPECT_EQ(origin(f.img, 0, 0), std::make_pair(static_cast<int>(c.wantLeft % 251), 0));
      const uint32_t x = c.wantWidth - 1, y = c.wantHeight - 1;
      EXPECT_EQ(origin(f.img, x, y),
                std::make_pair(static_cast<int>((c.wantLeft + x) % 251), static_cast<int>(y % 251)));
    }
  }
}

TEST_F(ScriptedHooks, FacePreProcessFailureSetByTheTestLeavesTheFace) {
  model->setCarrierSheet(true);
  model->setResult("DoSingleFacePreProcess", static_cast<int>(0xD0040029u));
  Face f;
  ASSERT_TRUE(Face::decode(f, blankPage(1000, 1500, 100), 100));
  const KRIMG* before = f.img;
  KR_IMAGE_PARAMS p = makeParams({});
  EXPECT_EQ(model->DoSingleFacePreProcess(&f.img, f.desc, false, &p), static_cast<int>(0xD0040029u));
  EXPECT_EQ(f.img, before);
  EXPECT_EQ(f.img->ulWidth, 1000u);
  const auto calls = model->callsOf("DoSingleFacePreProcess");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].args, std::vector<long>{0});
}

// ---------------------------------------------------------------------------
// DoCreateOriginaliPreviewImageData: a reduced JPEG of the face as a new
// "DFCKFiles" temporary file; the face stays the caller's.

TEST_F(ScriptedHooks, OriginalImagePreviewIsAReducedJpegInTheDoubleFeedFolder) {
  Face f;
  ASSERT_TRUE(Face::decode(f, documentPage(), kDpi));
  // What the framework's reduction gives for this face.
  KRIMG* reduced = nullptr;
  uint32_t resolution = 0;
  ASSERT_EQ(KrSvcQDPreviewZoomImg(f.img, f.desc, &reduced, &resolution), 0);
  const uint32_t wantWidth = reduced->ulWidth, wantHeight = reduced->ulHeight;
  KrSvcDisposeKRIMG(reduced);
  ASSERT_LT(resolution, kDpi);

  fs::path url;
  ASSERT_EQ(model->DoCreateOriginaliPreviewImageData(f.img, f.desc, true, &url), 0);
  std::string folder;
  ASSERT_EQ(GetTempFolder(folder, "DFCKFiles"), 0);
  EXPECT_EQ(url.parent_path(), fs::path(folder));
  EXPECT_EQ(url.filename().string().rfind(".dfcktemp", 0), 0u) << url;
  EXPECT_EQ(url.extension(), ".jpg");
  const std::string bytes = readFile(url);
  ASSERT_FALSE(bytes.empty());
  Face preview;
  ASSERT_EQ(KrSvcReadJPEG(bytes.data(), static_cast<uint32_t>(bytes.size()), &preview.desc, &preview.img, 512), 0);
  EXPECT_EQ(preview.img->ulWidth, wantWidth);
  EXPECT_EQ(preview.img->ulHeight, wantHeight);
  EXPECT_EQ(static_cast<uint32_t>((*preview.desc)->hRes), resolution);  // the reduced copy's resolution
  EXPECT_EQ(static_cast<uint32_t>((*preview.desc)->vRes), resolution);
  // The face and its description are untouched.
  EXPECT_EQ(f.img->ulWidth, kWidth);
  EXPECT_EQ((*f.desc)->hRes, static_cast<int32_t>(kDpi));
  EXPECT_EQ((*f.desc)->width, static_cast<int16_t>(kWidth));

  // A second preview is a second file.
  fs::path second;
  ASSERT_EQ(model->DoCreateOriginaliPreviewImageData(f.img, f.desc, false, &second), 0);
  EXPECT_NE(second, url);
}

TEST_F(ScriptedHooks, OriginalImagePreviewWithoutAnArgumentIsAGeneralFailure) {
  Face f;
  ASSERT_TRUE(Face::decode(f, documentPage(), kDpi));
  fs::path url = "/left/over";
  ImageDescriptionHandle noDesc = nullptr;
  EXPECT_EQ(model->DoCreateOriginaliPreviewImageData(nullptr, f.desc, true, &url), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(model->DoCreateOriginaliPreviewImageData(f.img, noDesc, true, &url), static_cast<int>(kKRDevErrGeneral));
  EXPECT_EQ(model->DoCreateOriginaliPreviewImageData(f.img, f.desc, true, nullptr), static_cast<int>(kKRDevErrGeneral));
  std::string folder;
  ASSERT_EQ(GetTempFolder(folder, "DFCKFiles"), 0);
  EXPECT_TRUE(fs::is_empty(folder)) << "a failed preview left a file";
}

// ---------------------------------------------------------------------------
// The scripted framework: what a test forces, on real pages.

TEST_F(ScriptedHooks, ScriptedFrameworkForcesResultsOnRealPages) {
  KRSVC_IMAGE_PARAMS faceParams{};
  faceParams.ucColorMode = 1;
  faceParams.ulPageSizeCode = 0x8001;
  struct Case {
    const char* name;
    std::function<void(KRDevCtlScriptedFramework&)> force;
    // Runs the operation(s) and checks the outcome.
    std::function<void(KRDevCtlScriptedFramework&)> run;
  };
  // A decoded face the framework may take over.
  auto decoded = [](const std::vector<uint8_t>& jpeg, KRIMG** img, ImageDescriptionHandle* desc) {
    ASSERT_EQ(KrSvcReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), desc, img, 512), 0);
    (**desc)->hRes = (**desc)->vRes = static_cast<int32_t>(kDpi);
  };
  // One DoSingleFaceImageProcess of a document face; checks run on its outputs.
  auto singleFace = [&](KRDevCtlScriptedFramework& fw, KrSvcErr wantRc, BLANK_PAPER_INFO* blank,
                        KRSVC_SHEET_INFO* sheet, const std::function<void(KRIMG*, KrSvcHandle, uint32_t)>& check) {
    KRIMG* img = nullptr;
    ImageDescriptionHandle desc = nullptr;
    decoded(documentPage(), &img, &desc);
    KRIMG* out = nullptr;
    ImageDescriptionHandle outDesc = nullptr;
    KrSvcHandle preview = nullptr;
    uint32_t flags = 0xFF;
    EXPECT_EQ(fw.DoSingleFaceImageProcess(img, desc, &out, &outDesc, &preview, &flags, 1, 0, &faceParams, blank,
                                          sheet),
              wantRc);
    check(out, preview, flags);
    KrSvcDisposeKRIMG(out);
    KrSvcDisposeHandle(outDesc);
    KrSvcDisposeHandle(preview);
  };
  // The carrier-sheet answer for a page: (answer, value).
  auto judge = [&](KRDevCtlScriptedFramework& fw, const std::vector<uint8_t>& jpeg) {
    Face f;
    EXPECT_TRUE(Face::decode(f, jpeg, kDpi));
    KRIMG* grey = nullptr;
    EXPECT_EQ(fw.GetScaleCopy(f.img, &grey, f.desc), 0);
    int32_t aux = 0, value = -1;
    const bool carrier = fw.IsCarrierSheet(grey, f.desc, &aux, 0, &value);
    KrSvcDisposeKRIMG(grey);
    return std::make_pair(carrier, value);
  };

  const Case cases[] = {
      {"no forcing: the real answers", [](KRDevCtlScriptedFramework&) {},
       [&](KRDevCtlScriptedFramework& fw) {
         const auto carrier = judge(fw, carrierSheetPage());
         EXPECT_TRUE(carrier.first) << "value " << carrier.second;
         EXPECT_FALSE(judge(fw, documentPage()).first);
         // The two-face page splits into two faces of the half width.
         const std::vector<uint8_t> both = twoFacePage();
         char* front = static_cast<char*>(std::malloc(both.size()));
         std::memcpy(front, both.data(), both.size());
         char* back = nullptr;
         uint32_t frontSize = static_cast<uint32_t>(both.size()), backSize = 0;
         ImageDescriptionHandle desc = nullptr;
         ASSERT_EQ(fw.SplitJPEG(&front, &back, &frontSize, &backSize, &desc), 0);
         EXPECT_EQ((*desc)->width, static_cast<int16_t>(kWidth));
         EXPECT_GT(backSize, 0u);
         std::free(front);
         std::free(back);
         KrSvcDisposeHandle(desc);
         EXPECT_EQ(fw.countOf("IsCarrierSheet"), 2u);
       }},
      {"a failure of the second call only", [](KRDevCtlScriptedFramework& fw) { fw.failOn("ReadJPEG", -50, 2); },
       [&](KRDevCtlScriptedFramework& fw) {
         const std::vector<uint8_t> page = documentPage();
         for (int n = 1; n <= 3; ++n) {
           KRIMG* img = reinterpret_cast<KRIMG*>(uintptr_t{1});
           ImageDescriptionHandle desc = reinterpret_cast<ImageDescriptionHandle>(uintptr_t{1});
           const KrSvcErr rc = fw.ReadJPEG(page.data(), static_cast<uint32_t>(page.size()), &desc, &img, 512);
           EXPECT_EQ(rc, n == 2 ? -50 : 0) << n;
           EXPECT_EQ(img == nullptr, n == 2) << n;
           EXPECT_EQ(desc == nullptr, n == 2) << n;
           KrSvcDisposeKRIMG(img);
           KrSvcDisposeHandle(desc);
         }
       }},
      {"a face operation's failure still takes its face over",
       [](KRDevCtlScriptedFramework& fw) { fw.failOn("DoSingleFaceImageProcess", -108, 0); },
       [&](KRDevCtlScriptedFramework& fw) {
         for (int n = 0; n < 2; ++n)
           singleFace(fw, -108, nullptr, nullptr, [](KRIMG* out, KrSvcHandle preview, uint32_t flags) {
             EXPECT_EQ(out, nullptr);
             EXPECT_EQ(preview, nullptr);
             EXPECT_EQ(flags, 0u);
           });
       }},
      {"the carrier-sheet answer", [](KRDevCtlScriptedFramework& fw) { fw.forceCarrierSheet(true, 77); },
       [&](KRDevCtlScriptedFramework& fw) {
         EXPECT_EQ(judge(fw, documentPage()), std::make_pair(true, 77));
         fw.forceCarrierSheet(false, 3);
         EXPECT_EQ(judge(fw, carrierSheetPage()), std::make_pair(false, 3));
         fw.failOn("IsCarrierSheet", 1, 0);
         fw.forceCarrierSheet(true, 5);
         EXPECT_EQ(judge(fw, carrierSheetPage()).first, false);
       }},
      {"result-record bytes and sheet flags after the first call",
       [](KRDevCtlScriptedFramework& fw) {
         fw.setBlankByte("DoSingleFaceImageProcess", 1, 12, 1);
         fw.setBlankByte("DoSingleFaceImageProcess", 1, 13, 2);
         fw.setBlankByte("DoSingleFaceImageProcess", 0, 0, 9);
         fw.setFaceFlags("DoSingleFaceImageProcess", 1, false, true, true, false);
         fw.setFaceFlags("DoSingleFaceImageProcess", 1, true, false, false, true);
       },
       [&](KRDevCtlScriptedFramework& fw) {
         for (int n = 1; n <= 2; ++n) {
           BLANK_PAPER_INFO blank{};
           KRSVC_SHEET_INFO sheet{};
           singleFace(fw, 0, &blank, &sheet, [](KRIMG* out, KrSvcHandle, uint32_t) { EXPECT_NE(out, nullptr); });
           EXPECT_EQ(blank.ucRetryFront, n == 1 ? 1 : 0) << n;
           EXPECT_EQ(blank.ucRetryBack, n == 1 ? 2 : 0) << n;
           EXPECT_EQ(blank.ucKeepFrontData, 9) << n;
           EXPECT_EQ(sheet.ucBackBlank, n == 1 ? 1 : 0) << n;
           EXPECT_EQ(sheet.ucBackCropFailed, n == 1 ? 1 : 0) << n;
           EXPECT_EQ(sheet.ucFrontBigPage, n == 1 ? 1 : 0) << n;
           EXPECT_EQ(sheet.ucFrontBlank, 0) << n;
         }
       }},
      {"preview flags with and without a preview",
       [](KRDevCtlScriptedFramework& fw) {
         fw.setPreviewFlags("DoSingleFaceImageProcess", 1, kKrSvcPreviewFront);
         fw.setPreviewFlags("DoSingleFaceImageProcess", 2, kKrSvcPreviewClearFront);
       },
       [&](KRDevCtlScriptedFramework& fw) {
         singleFace(fw, 0, nullptr, nullptr, [](KRIMG*, KrSvcHandle preview, uint32_t flags) {
           EXPECT_EQ(flags, kKrSvcPreviewFront);
           EXPECT_GT(KrSvcGetHandleSize(preview), 0u);
         });
         singleFace(fw, 0, nullptr, nullptr, [](KRIMG*, KrSvcHandle preview, uint32_t flags) {
           EXPECT_EQ(flags, kKrSvcPreviewClearFront);
           EXPECT_EQ(preview, nullptr);
         });
       }},
      {"the first stage's document kind and its bytes for the next face",
       [](KRDevCtlScriptedFramework& fw) {
         fw.setDocumentKind(kKrSvcDocBusinessCard);
         fw.setBlankByte("DoPreImageProcess", 1, 12, 1);
       },
       [&](KRDevCtlScriptedFramework& fw) {
         KRIMG* front = nullptr;
         KRIMG* back = nullptr;
         ImageDescriptionHandle frontDesc = nullptr, backDesc = nullptr;
         decoded(documentPage(1), &front, &frontDesc);
         decoded(documentPage(2), &back, &backDesc);
         KRIMG *outF = nullptr, *outB = nullptr;
         ImageDescriptionHandle outDescF = nullptr, outDescB = nullptr;
         unsigned long valueF = 0, valueB = 0;
         KRSVC_SHEET_INFO sheet{};
         ASSERT_EQ(fw.DoPreImageProcess(front, frontDesc, &outF, &outDescF, &valueF, back, backDesc, &outB, &outDescB,
                                        &valueB, &faceParams, &sheet),
                   0);
         EXPECT_EQ(sheet.ullDocumentKind, kKrSvcDocBusinessCard);
         KrSvcDisposeKRIMG(outB);
         KrSvcDisposeHandle(outDescB);
         BLANK_PAPER_INFO blank{};
         KRIMG* out = nullptr;
         ImageDescriptionHandle outDesc = nullptr;
         KrSvcHandle preview = nullptr;
         uint32_t flags = 0;
         ASSERT_EQ(fw.DoSingleFaceFinishImageProcess(outF, outDescF, &out, &outDesc, &preview, &flags, 1, &faceParams,
                                                     &blank, valueF, &sheet),
                   0);
         EXPECT_EQ(blank.ucRetryFront, 1);
         KrSvcDisposeKRIMG(out);
         KrSvcDisposeHandle(outDesc);
         KrSvcDisposeHandle(preview);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRDevCtlScriptedFramework fw;
    c.force(fw);
    c.run(fw);
  }

  // The calls are recorded in order, with their arguments.
  KRDevCtlScriptedFramework fw;
  const std::vector<uint8_t> page = documentPage();
  KRIMG* band = nullptr;
  ImageDescriptionHandle bandDesc = nullptr;
  ASSERT_EQ(fw.ReadJPEGForSubImage(page.data(), static_cast<uint32_t>(page.size()), &bandDesc, &band, 100, 40), 0);
  EXPECT_EQ(band->ulHeight, 100u);
  KRIMG* united = nullptr;
  EXPECT_EQ(fw.UniteImages(&united, band, bandDesc, nullptr, nullptr, 0, 0, 0, nullptr, 0, {}, 16, 0), 0);
  KrSvcDisposeKRIMG(united);
  KrSvcDisposeKRIMG(band);
  KrSvcDisposeHandle(bandDesc);
  const auto calls = fw.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].op, "ReadJPEGForSubImage");
  EXPECT_EQ(calls[0].args, (std::vector<long>{100, 40}));
  EXPECT_EQ(calls[1].op, "UniteImages");
  EXPECT_EQ(calls[1].args, (std::vector<long>{0, 0}));
  fw.clear();
  EXPECT_TRUE(fw.calls().empty());
}

// ---------------------------------------------------------------------------
// A job through the real scan and transfer threads with the edition's hooks:
// the window settings switch the carrier judgement on at the automatic size,
// every face is saved and its path goes with the delivered page.

TEST_F(ScriptedHooks, JobWithTheEditionsHooksSavesAndDeliversEveryFace) {
  model->pipeline = KRDevCtlScriptedModel::Pipeline::Edition;
  fake.m_ScanningSettingForKRCrop.iScanType = 2;  // a fixed mode that delivers its pages
  model->setSkipCarrierJudge(true);
  ASSERT_EQ(runJob(documentSheets(2)), 0);

  EXPECT_FALSE(model->skipCarrierJudge());
  EXPECT_EQ(model->countOf("DoSetWindowInfo"), 1u);
  EXPECT_EQ(model->countOf("DoSingleFacePreProcess"), 4u);
  EXPECT_EQ(model->sheetIndex(), 2u);
  EXPECT_EQ(framework.countOf("DoSingleFaceImageProcess"), 4u);
  const auto faces = faceCalls();
  ASSERT_EQ(faces.size(), 4u);
  for (size_t i = 0; i < faces.size(); ++i) {
    EXPECT_EQ(faces[i].front, i % 2 == 0) << i;
    EXPECT_TRUE(faces[i].hasImage) << i;
    EXPECT_EQ(faces[i].status, kKRSheetNormal) << i;
  }
  EXPECT_EQ(saveFailures(), 0);
  const auto saved = savedFiles();
  ASSERT_EQ(saved.size(), 4u);
  const auto pages = deliveredPages();
  ASSERT_EQ(pages.size(), 2u);
  for (size_t i = 0; i < pages.size(); ++i) {
    EXPECT_EQ(pages[i].documentPath, saved[2 * i].string()) << i;
    EXPECT_EQ(pages[i].backImagePath, saved[2 * i + 1].string()) << i;
    EXPECT_EQ(pages[i].pageIndex, static_cast<int>(i + 1));
    EXPECT_TRUE(fs::file_size(saved[2 * i]) > 0);
  }
  EXPECT_TRUE(fake.callsOf("occurScanError").empty());
}

}  // namespace
}  // namespace kr::test
