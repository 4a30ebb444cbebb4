// krprobe imgparams face and global, run as a user runs them: each record the
// probe prints is compared byte for byte with the record the device
// controller's builders give here for the same inputs (on the scripted model,
// not the probe's controller), and malformed options end with a usage line.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRCommonOCRState.h"
#include "KRCpuFeatures.h"
#include "KRCriticalRegion.h"
#include "KRDevConfig.h"
#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRLogGlobals.h"
#include "KRStandaloneScanController.h"
#include "KrProbeTestSupport.h"

namespace {

using kr::test::KRDevCtlScriptedModel;

using krprobetest::hexOf;
using Probe = krprobetest::ProbeRun;

// Puts "imgparams" before the arguments, so a test passes only what follows it: the record kind
// and its options.
Probe run(const std::vector<std::string>& args) { return krprobetest::probe(krprobetest::joined({"imgparams"}, args)); }

// The model the reference records come from, with its protected switch in reach.
class RefModel : public KRDevCtlScriptedModel {
 public:
  using KRDevCtl::m_ucDoUSMMode;
};

// The scan controller of the reference: one page size and the profile settings.
class RefScan : public KRStandaloneScanController {
 public:
  // While this is false the base class looks the paper size up. A case that passes --paper-mm sets
  // it, and width and height then replace that lookup.
  bool hasSize = false;
  double width = 0, height = 0;
  KRDevValueMap settings;
  // Replaces the whole map the caller passes with the case's settings and ignores the sheet.
  void getScanProperty(KRDevValueMap* out, KR_SHEET_IMG*) override { *out = settings; }
  // Once hasSize is set, the same size is returned for every code and type, so a case needs only
  // the pair it gave to --paper-mm.
  int paperSizeWidth(double* w, double* h, int code, uint8_t type) override {
    if (!hasSize) return KRStandaloneScanController::paperSizeWidth(w, h, code, type);
    *w = width;
    *h = height;
    return 0;
  }
};

// Sits at namespace scope because ratesReader is installed as a plain function pointer and can
// carry no state of its own. faceRecord refills it before each reference record.
long gRates[5];
void ratesReader(unsigned long kind, long* value) {
  // Kinds 53 to 57 map to indexes 0 to 4, so kind 56 reads gRates[3]. For any other kind *value is
  // left as the caller set it.
  if (kind >= 53 && kind <= 57) *value = gRates[kind - 53];
}

// The inputs of a face record at the probe's documented defaults.
struct FaceInputs {
  // These values have to stay equal to what the probe assumes when an option is left out. The
  // "defaults" case passes no options and compares the whole record, so a default changed on one
  // side only fails there.
  bool automatic = false;
  KR_IMAGE_PARAMS page{};
  KR_SCAN_SETTINGS settings{};
  bool skipCarrierJudge = true;
  uint8_t carrierMode = 0, usm = 0;
  KR_SHEET_IMG sheet;
  // Same order as the --rates list and same length as gRates, because faceRecord copies sizeof
  // gRates bytes from here.
  long rates[5] = {788, 450, 389, 287, 0};
  FaceInputs() {
    page.ucColorMode = 1;
    page.ucCompressLevel = 153;
    settings.SCAN_RES_X = 300;
    settings.PAGES_SIZE_CODE = 0x8001;
    settings.BIZCARD_COMPRESS_LEVEL = 204;
    settings.FILE_FORMAT = 1;
    sheet.iHardwareType = 16;
    // All bits set stands for a sheet of no kind: the "--doc-kind none" case keeps this value,
    // while the case with a document sets 0.
    sheet.ullDocumentKind = ~uint64_t{0};
  }
};

// The reference builders read process-wide state as well as their arguments. SetUp therefore
// installs the scripted scan controller and the rates reader, faceRecord builds the reference from
// them, and TearDown puts the globals back so that one test's values do not reach the next.
class KrProbeImgParams : public ::testing::Test {
 protected:
  void SetUp() override {
    // The same hardware type as the default sheet's iHardwareType; the global test passes it to
    // the probe as --hardware 16.
    scan_.m_ucHardWareType = 16;
    g_pScanControllerDevice = &scan_;
    KRDevConfigSetIntReader(&ratesReader);
  }
  void TearDown() override {
    // scan_ is destroyed with the fixture, so the global pointer must not outlive it. The rates
    // reader can stay installed because it touches only gRates.
    g_pScanControllerDevice = nullptr;
    // From here on, the values the global record test changes are reset. A global newly set in
    // that test needs its reset here too.
    g_StructOCRParam = _STRUCTOCRPARM{};
    gQTThreadSafe.store(1);
    gCriticalSectionRegist = 0;
    LANG_ID = 0;
    gHasSSE2 = 0;
    g_nBestDepthFunction = 0;
    LONG_PAPER_CROP = 0;
    g_bIsEnglishLanguageVersion = true;
    LOG_MODE = DELETE_FILE_MODE = LOG_IMAGE_MODE = 0;
  }

  // Builds the expected record from a fresh model, so nothing carries over between cases except
  // the globals and scan_. The inputs must be complete in scan_ and in before the call.
  KRSVC_IMAGE_PARAMS faceRecord(const FaceInputs& in) {
    std::memcpy(gRates, in.rates, sizeof gRates);
    RefModel model;
    model.GetScanSettings() = in.settings;
    model.m_bSkipCarrierJudge = in.skipCarrierJudge;
    model.m_ucCarrierSheetMode.store(in.carrierMode);
    model.m_ucDoUSMMode.store(in.usm);
    // The builders take a non-const sheet pointer, so they get a copy and the case's inputs stay
    // as they were.
    KR_SHEET_IMG sheet = in.sheet;
    KRSVC_IMAGE_PARAMS r;
    // The comparison covers every byte of the struct, padding and unwritten fields included, so
    // these must start as zero rather than as stack contents.
    std::memset(&r, 0, sizeof r);
    // Automatic mode fills one record in two steps, Common and then Custom on the same r; fixed
    // mode uses a single builder.
    if (in.automatic) {
      model.CreateSvcImgGParamsCommon(in.page, &sheet, &r);
      model.CreateSvcImgGParamsCustom(in.page, &sheet, &r);
    } else {
      model.CreateSvcImgGParams(in.page, &sheet, &r);
    }
    return r;
  }

  RefScan scan_;
};

// Each case states its inputs twice, as command-line options and as a lambda that sets the same
// values for the reference. An option added to one side must be added to the other, or the records
// differ. The few named fields also pin literal values, which a mistake shared by probe and
// builders would not get past.
TEST_F(KrProbeImgParams, FaceRecordsMatchTheBuilders) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::function<void(FaceInputs&, RefScan&)> inputs;
    std::map<std::string, std::string> fields;  // a few named fields the probe prints
  } cases[] = {
      {"defaults", {}, [](FaceInputs&, RefScan&) {},
       {{"ucResolutionCode", "3"}, {"ulJPEGCompressRate", "389"}, {"ulPageSizeCode", "0x8001"}}},
      {"fixed mode, every option",
       {"--duplex", "1", "--image-data", "0xAB1234", "--color", "3", "--mono-level", "138", "--blank-skip", "1",
        "--inclination", "1", "--direction", "1", "--compress", "204", "--reso-mode", "0", "--resolution", "600",
        "--gamma", "1", "--paper", "1", "--paper-mm", "210,297", "--mixed", "2", "--bizcard-compress", "51",
        "--bizcard-app", "1", "--file-format", "2", "--bleed", "1", "--skip-carrier-judge", "0", "--carrier-mode",
        "1", "--carrier-sheet", "1", "--ocr-language", "19", "--marker-ocr", "1", "--usm", "3", "--rates",
        "788,450,389,2000,0"},
       [](FaceInputs& in, RefScan& sc) {
         in.page.bDuplex = true;
         in.page.ulImageData = 0xAB1234;
         in.page.ucColorMode = 3;
         in.page.ucMonoLevel = 138;
         in.page.bBlankSkip = in.page.bInclinationAdjust = in.page.bDirectionAdjust = true;
         in.page.ucCompressLevel = 204;
         in.settings.SCAN_RES_X = 600;
         in.settings.GAMMA_CONV_TYPE = 1;
         in.settings.PAGES_SIZE_CODE = 1;
         in.settings.MIXEDPAPERSIZE_SUPPORT = 2;
         in.settings.BIZCARD_COMPRESS_LEVEL = 51;
         in.settings.BRISKO_APP = 1;
         in.settings.FILE_FORMAT = 2;
         in.settings.REDUCE_BLEED_THROUGH = 1;
         in.skipCarrierJudge = false;
         in.carrierMode = 1;
         in.sheet.bCarrierSheet = true;
         in.usm = 3;
         // Fourth entry of --rates, which ratesReader returns for kind 56.
         in.rates[3] = 2000;
         sc.hasSize = true;
         sc.width = 210;
         sc.height = 297;
         sc.m_ScanningSettingForKRCrop.iOCRLanguageID = 19;
         sc.m_ScanningSettingForKRCrop.iIsDoMarkerOCR = 1;
       },
       // "Compress Rate 4" above 1024 falls back to its fixed 286; language 19 reads as 10.
       {{"ulJPEGCompressRate", "286"}, {"ulOCRLanguage", "10"}, {"dPageHeight", "297"}, {"ucUnsharpMask", "3"}}},
      {"automatic mode, a document with its profile",
       {"--mode", "auto", "--doc-kind", "0", "--paper", "1", "--paper-mm", "210,297", "--setting", "File Format=1",
        "--setting", "PDFSearchable=1", "--setting", "Color Mode=0x103", "--setting", "Resolutions=200",
        "--setting", "QTbl=51", "--setting", "Button Defination=3", "--setting", "Muki Hosei=1", "--setting",
        "Skip Blank Page=1", "--setting", "Reduce Bleed Through=1"},
       [](FaceInputs& in, RefScan& sc) {
         in.automatic = true;
         in.sheet.ullDocumentKind = 0;
         in.settings.PAGES_SIZE_CODE = 1;
         sc.hasSize = true;
         sc.width = 210;
         sc.height = 297;
         // The same pairs as the --setting options, with numbers already parsed: 0x103 is 259, and
         // its low byte 3 is the ucColorMode expected below.
         for (const auto& [k, v] : std::map<std::string, int64_t>{{"File Format", 1},
                                                                  {"PDFSearchable", 1},
                                                                  {"Color Mode", 0x103},
                                                                  {"Resolutions", 200},
                                                                  {"QTbl", 51},
                                                                  {"Button Defination", 3},
                                                                  {"Muki Hosei", 1},
                                                                  {"Skip Blank Page", 1},
                                                                  {"Reduce Bleed Through", 1}})
           sc.settings.setInt(k, v);
       },
       {{"ucOCRWanted", "1"}, {"ucColorMode", "3"}, {"ucResolutionCode", "2"}, {"ulJPEGCompressRate", "788"}}},
      {"automatic mode, a sheet of no kind", {"--mode", "auto", "--doc-kind", "none", "--setting", "File Format=2"},
       [](FaceInputs& in, RefScan& sc) {
         in.automatic = true;
         // The profile asks for format 2, yet ucFileFormatIndex is expected to be 0 for a sheet of
         // no kind.
         sc.settings.setInt("File Format", 2);
       },
       {{"ucFileFormatIndex", "0"}, {"ucBothFaces", "0"}}},
  };
  for (const Case& c : cases) {
    // scan_ is shared by all cases of the loop. Without these resets the 210 by 297 size and the
    // profile settings of one case would leak into the next.
    scan_.hasSize = false;
    scan_.settings.clear();
    scan_.m_ScanningSettingForKRCrop = {};
    FaceInputs in;
    c.inputs(in, scan_);
    const KRSVC_IMAGE_PARAMS want = faceRecord(in);
    Probe p = run([&] {
      std::vector<std::string> a{"face"};
      a.insert(a.end(), c.args.begin(), c.args.end());
      return a;
    }());
    ASSERT_EQ(p.status, 0) << c.what << "\n" << p.err;
    EXPECT_EQ(p["record"], hexOf(&want, sizeof want)) << c.what;
    // A literal rather than sizeof, so a change of the record's layout fails even when probe and
    // builder change together.
    EXPECT_EQ(p["size"], "84");
    for (const auto& [name, value] : c.fields) EXPECT_EQ(p[name], value) << c.what << ": " << name;
  }
}

TEST_F(KrProbeImgParams, GlobalRecordMatchesTheBuilder) {
  Probe p = run({"global", "--hardware", "16", "--ocr-language", "3", "--qt-thread-safe", "0",
                       "--critical-region", "0x1234", "--interface-language", "11", "--sse2", "1",
                       "--depth-function", "7", "--long-paper-crop", "2", "--english", "0", "--ocr-loaded", "1",
                       "--ocr-analysis", "1", "--ocr-mask", "5", "--ocr-handle", "0x5000", "--log-mode", "1",
                       "--delete-file-mode", "1", "--log-image-mode", "1"});
  ASSERT_EQ(p.status, 0) << p.err;

  // From here the reference state repeats the options given to the probe above, one assignment for
  // each value.
  scan_.m_ScanningSettingForKRCrop.iOCRLanguageID = 3;
  gQTThreadSafe.store(0);
  gCriticalSectionRegist = 0x1234;
  LANG_ID = 11;
  gHasSSE2 = 1;
  g_nBestDepthFunction = 7;
  LONG_PAPER_CROP = 2;
  g_bIsEnglishLanguageVersion = false;
  g_StructOCRParam.bIsLoadLibrary = 1;
  g_StructOCRParam.bANALYSIS_exist = 1;
  g_StructOCRParam.iEngineIDMask = 5;
  // Just a number cast to a pointer; the probe is expected to show it as ulOCROptionWord2.
  g_StructOCRParam.g_pDLLModule = reinterpret_cast<void*>(uintptr_t{0x5000});
  LOG_MODE = DELETE_FILE_MODE = LOG_IMAGE_MODE = 1;
  KRSVC_IMAGE_GLOBAL_PARAMS want;
  std::memset(&want, 0, sizeof want);
  RefModel model;
  model.CreateSvcImgGlobalParams(&want);
  // The two OCR option fields hold addresses of this process's OCR state; the
  // probe's name them instead. Every other byte is compared.
  want.pOCROption1 = want.pOCROption2 = nullptr;
  std::string got = p["record"];
  // Two hex digits per byte. This has to hold before the replacements below, which index into the
  // string by field offset.
  ASSERT_EQ(got.size(), 2 * sizeof want);
  // A field at byte offset n starts at character 2n. With 8-byte pointers, 16 digits become '0',
  // matching the null pointers set in want.
  for (size_t at : {offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pOCROption1), offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pOCROption2)})
    got.replace(2 * at, 2 * sizeof(void*), std::string(2 * sizeof(void*), '0'));
  EXPECT_EQ(got, hexOf(&want, sizeof want));

  EXPECT_EQ(p["szAppComment"], "\"" + std::string(want.szAppComment) + "\"");
  EXPECT_EQ(p["pOCROption1"], "&g_StructOCRParam.bANALYSIS_exist");
  EXPECT_EQ(p["pOCROption2"], "&g_StructOCRParam.bENGLISH_exist");
  EXPECT_EQ(p["pColorWorld"], "null");
  EXPECT_EQ(p["ulOCRLanguageCode"], "19");  // language 3
  EXPECT_EQ(p["ulImageLogMode"], "3");
  EXPECT_EQ(p["ulOCROptionWord2"], "0x5000");
}

TEST_F(KrProbeImgParams, MalformedOptionsEndWithAUsageLine) {
  // Covers a missing or unknown record kind, numbers that are not numbers or have a tail (12x), a
  // value too big for a byte (256), lists of the wrong length, and an option of one kind given to
  // the other (--paper with global).
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"sideways"},
      {"face", "--resolution", "abc"},
      {"face", "--resolution", "12x"},
      {"face", "--resolution"},
      {"face", "--color", "256"},
      {"face", "--nosuch", "1"},
      {"face", "stray"},
      {"face", "--mode", "sideways"},
      {"face", "--paper-mm", "210"},
      {"face", "--paper-mm", "210,-1"},
      {"face", "--rates", "1,2,3"},
      {"face", "--rates", "1,2,3,4,x"},
      {"face", "--setting", "NoValue"},
      {"face", "--setting", "=3"},
      {"face", "--doc-kind", "some"},
      {"global", "--sse2", ""},
      {"global", "--paper", "1"},
  };
  for (const auto& args : bad) {
    Probe p = run(args);
    std::string shown;
    // Brackets keep an empty argument visible in a failure message, as in " [global] [--sse2] []".
    for (const std::string& a : args) shown += " [" + a + "]";
    EXPECT_EQ(p.status, 2) << shown;
    // Nothing may reach standard output, so a script never takes a partial record for a result.
    EXPECT_EQ(p.out, "") << shown;
    EXPECT_NE(p.err.find("krprobe imgparams: "), std::string::npos) << shown;
    EXPECT_NE(p.err.find("imgparams face [--name value]"), std::string::npos) << shown;
  }
}

}  // namespace
