// krprobe imgparams: the image framework's parameter records as the device
// controller's builders fill them (KRDevCtlImageParams.cpp), from scan
// settings given as options. The record is printed as one hex line (the form
// `krprobe img process` takes) and then field by field.
//
// The builders run on a controller with no scanner behind it and a scan
// controller that answers the page size and the profile settings given here;
// the configuration's compression rates come from --rates instead of a
// preferences domain. Nothing here writes the trace ring.
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRCommonOCRState.h"
#include "KRCpuFeatures.h"
#include "KRCriticalRegion.h"
#include "KRDevConfig.h"
#include "KRDevCtl.h"
#include "KRDevErrorCodes.h"
#include "KRLogGlobals.h"
#include "KRStandaloneScanController.h"
#include "KrProbe.h"

namespace {

constexpr char kGroup[] = "imgparams";

const char kUsage[] =
    "  imgparams face [--name value]...         the face record of CreateSvcImgGParams (--mode fixed) or of\n"
    "                                           CreateSvcImgGParamsCommon then ...Custom (--mode auto):\n"
    "      page:     --duplex --image-data --color --mono-level --blank-skip --inclination --direction\n"
    "                --compress (level 51/102/153/204/255)\n"
    "      settings: --reso-mode --resolution --gamma --paper (page-size code) --mixed --bizcard-compress\n"
    "                --bizcard-app --file-format (1 PDF, 2 JPEG) --bleed --skip-carrier-judge --carrier-mode\n"
    "      sheet:    --hardware --carrier-sheet --doc-kind (none or a number)\n"
    "      job:      --ocr-language --marker-ocr --searchable --usm (the job's unsharp-mask switch)\n"
    "      other:    --paper-mm W,H (the size the scan controller gives; default none)\n"
    "                --rates R1,R2,R3,R4,R5 (\"Compress Rate 1\" to 5; default 788,450,389,287,0)\n"
    "                --setting KEY=N (a profile setting the automatic mode reads; repeatable)\n"
    "  imgparams global [--name value]...       the global record of CreateSvcImgGlobalParams:\n"
    "                --hardware --ocr-language --qt-thread-safe --critical-region --interface-language\n"
    "                --sse2 --depth-function --long-paper-crop --english --ocr-loaded --ocr-analysis\n"
    "                --ocr-english --ocr-mask --ocr-handle --log-mode --delete-file-mode --log-image-mode\n";

int usage(const std::string& message) { return krprobe::usageError(kGroup, message); }

// ----- options ------------------------------------------------------------------------

// A whole integer (decimal, or hexadecimal with 0x) within [lo, hi].
bool parseInt(const std::string& text, int64_t lo, int64_t hi, int64_t* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), &end, 0);
  if (errno != 0 || !end || *end != '\0' || v < lo || v > hi) return false;
  *out = v;
  return true;
}

// Comma-separated integers, exactly `count` of them.
bool parseIntList(const std::string& text, size_t count, int64_t lo, int64_t hi, std::vector<int64_t>* out) {
  std::vector<int64_t> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    int64_t v = 0;
    if (!parseInt(text.substr(start, comma - start), lo, hi, &v)) return false;
    values.push_back(v);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  if (values.size() != count) return false;
  *out = values;
  return true;
}

// "W,H" in millimetres: two finite, non-negative numbers.
bool parseSize(const std::string& text, double* width, double* height) {
  const size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  const std::string parts[2] = {text.substr(0, comma), text.substr(comma + 1)};
  double v[2] = {};
  for (int i = 0; i < 2; ++i) {
    char* end = nullptr;
    v[i] = std::strtod(parts[i].c_str(), &end);
    if (parts[i].empty() || !end || *end != '\0' || !std::isfinite(v[i]) || v[i] < 0) return false;
  }
  *width = v[0];
  *height = v[1];
  return true;
}

// An integer option: its name, range and value (the default until given).
struct IntOption {
  const char* name;
  int64_t lo, hi;
  int64_t value;
};

// The parsed command line of a subcommand: integer options from `ints`, and
// the named text options in `texts` (the last of each), `settings` for --setting.
struct Options {
  std::vector<IntOption> ints;
  std::set<std::string> textNames{};
  std::map<std::string, std::string> texts{};
  std::vector<std::string> settings{};

  int64_t get(const char* name) const {
    for (const IntOption& o : ints)
      if (std::strcmp(o.name, name) == 0) return o.value;
    std::abort();  // a name missing from the table is a fault of this file
  }
};

// Fills `opts` from `a` (a[0] is the subcommand). 0, or the usage error's status.
int parseOptions(const krprobe::Args& a, Options* opts) {
  for (size_t i = 1; i < a.size(); i += 2) {
    const std::string& arg = a[i];
    if (arg.rfind("--", 0) != 0) return usage("unexpected argument " + arg);
    const std::string name = arg.substr(2);
    if (i + 1 >= a.size()) return usage(arg + " needs a value");
    const std::string& text = a[i + 1];
    if (name == "setting") {
      opts->settings.push_back(text);
      continue;
    }
    if (opts->textNames.count(name)) {
      opts->texts[name] = text;
      continue;
    }
    IntOption* found = nullptr;
    for (IntOption& o : opts->ints)
      if (name == o.name) found = &o;
    if (!found) return usage("unknown option " + arg);
    if (!parseInt(text, found->lo, found->hi, &found->value))
      return usage(arg + " takes a whole number from " + std::to_string(found->lo) + " to " +
                   std::to_string(found->hi) + ", not \"" + text + "\"");
  }
  return 0;
}

// ----- the controller and the scan controller the builders read -----------------------

// A controller with no scanner: the builders only read its settings; every
// scanner hook answers "general failure" and is never reached here.
class ProbeController final : public KRDevCtl {
 public:
  using KRDevCtl::m_ucDoUSMMode;

  int DoInitailize(std::string*) override { return fail(); }
  int DoCreateDevice() override { return fail(); }
  int DoReleaseDevice() override { return fail(); }
  int DoReadCustProps(uint16_t, KR_PROPVALUE*) override { return fail(); }
  int DoWriteCustProp(uint16_t, KR_PROPVALUE) override { return fail(); }
  int CreateMainScanThread() override { return fail(); }
  int DoCheckDeviceCondition() override { return fail(); }
  int DoCheckScanReady() override { return fail(); }
  int DoButtonDectect(bool*) override { return fail(); }
  int DoCheckReturnError(unsigned long code) override { return static_cast<int>(code); }
  int DoCheckPropList() override { return fail(); }
  int DoScanModeSetting() override { return fail(); }
  int DoSetWindowInfo() override { return fail(); }
  int DoADFCheck() override { return fail(); }
  int DoSendLUTTable() override { return fail(); }
  int DoTryLampOn() override { return fail(); }
  int DoLoadPaper(bool*, bool*) override { return fail(); }
  int DoStartScan() override { return fail(); }
  int DoGetImageData(char**, unsigned long*, char**, unsigned long*) override { return fail(); }
  int DoAdjustmentAfterPageScan(bool, KR_IMAGEDATA_INFO*) override { return fail(); }
  int DoScanDelay(bool, uint64_t*) override { return fail(); }
  int DoClearDeviceDataBuf(bool) override { return fail(); }
  int DoStartImageProcessing(ImageDescription**, KR_IMAGE_PARAMS*) override { return fail(); }
  int DoFinishImageProcessing() override { return 0; }
  int DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE*, void**) override { return fail(); }
  int DoSingleFacePreProcess(KRIMG**, ImageDescription**, bool, KR_IMAGE_PARAMS*) override { return fail(); }
  int DoDistortion(KRIMG**, ImageDescription**, bool) override { return fail(); }
  int DoGetCount(unsigned long*, unsigned long*, unsigned long*) override { return fail(); }
  int DoClearCount(uint8_t) override { return fail(); }
  int DoCheckQTThreadSafe() override { return fail(); }
  bool IsA3CarrierSheetSize(unsigned long) override { return false; }

 private:
  static int fail() { return static_cast<int>(kKRDevErrGeneral); }
};

// The scan controller: one page size for every code (when given) and the
// profile settings of --setting.
class ProbeScanController final : public KRStandaloneScanController {
 public:
  bool hasSize = false;
  double width = 0, height = 0;
  KRDevValueMap settings;

  void getScanProperty(KRDevValueMap* out, KR_SHEET_IMG*) override {
    if (out) *out = settings;
  }
  int paperSizeWidth(double* w, double* h, int code, uint8_t deviceType) override {
    if (!hasSize) return KRStandaloneScanController::paperSizeWidth(w, h, code, deviceType);
    if (w) *w = width;
    if (h) *h = height;
    return 0;
  }
};

// Installs a scan controller for the life of a scope.
class ScanControllerScope {
 public:
  explicit ScanControllerScope(KRScanControllerDevice* sc) { g_pScanControllerDevice = sc; }
  ~ScanControllerScope() { g_pScanControllerDevice = nullptr; }
  ScanControllerScope(const ScanControllerScope&) = delete;
  ScanControllerScope& operator=(const ScanControllerScope&) = delete;
};

// The five "Compress Rate" kinds (53 to 57) from --rates; every other kind 0.
int64_t gRates[5] = {};
void ratesReader(unsigned long kind, long* value) {
  if (kind >= 53 && kind <= 57) *value = static_cast<long>(gRates[kind - 53]);
}

// ----- output --------------------------------------------------------------------------

void printRecord(const void* record, size_t size) {
  std::printf("record ");
  for (size_t i = 0; i < size; ++i) std::printf("%02x", static_cast<const uint8_t*>(record)[i]);
  std::printf("\nsize %zu\n", size);
}

void field(const char* name, uint64_t value) { std::printf("%s %llu\n", name, static_cast<unsigned long long>(value)); }
void fieldHex(const char* name, uint64_t value) {
  std::printf("%s 0x%llx\n", name, static_cast<unsigned long long>(value));
}

// ----- imgparams face -------------------------------------------------------------------

constexpr int64_t kI32Min = INT32_MIN, kI32Max = INT32_MAX, kU32Max = UINT32_MAX;

int face(const krprobe::Args& a) {
  Options o{.ints = {
      {"duplex", 0, 1, 0},           {"image-data", 0, kU32Max, 0},   {"color", 0, 255, 1},
      {"mono-level", 0, 255, 0},     {"blank-skip", 0, 1, 0},         {"inclination", 0, 1, 0},
      {"direction", 0, 1, 0},        {"compress", 0, 255, 153},       {"reso-mode", 0, 255, 0},
      {"resolution", 0, 65535, 300}, {"gamma", 0, 255, 0},            {"paper", 0, kU32Max, 0x8001},
      {"mixed", 0, 255, 0},          {"bizcard-compress", 0, 255, 204}, {"bizcard-app", 0, 255, 0},
      {"file-format", 0, 255, 1},    {"bleed", 0, 255, 0},            {"skip-carrier-judge", 0, 1, 1},
      {"carrier-mode", 0, 255, 0},   {"hardware", 0, 255, 16},        {"carrier-sheet", 0, 1, 0},
      {"ocr-language", kI32Min, kI32Max, 0}, {"marker-ocr", kI32Min, kI32Max, 0},
      {"searchable", kI32Min, kI32Max, 0},   {"usm", 0, 255, 0},
  }};
  o.textNames = {"mode", "paper-mm", "rates", "doc-kind"};
  if (int st = parseOptions(a, &o)) return st;

  const std::string mode = o.texts.count("mode") ? o.texts["mode"] : "fixed";
  if (mode != "fixed" && mode != "auto") return usage("--mode is fixed or auto, not \"" + mode + "\"");

  ProbeScanController sc;
  if (o.texts.count("paper-mm")) {
    if (!parseSize(o.texts["paper-mm"], &sc.width, &sc.height))
      return usage("--paper-mm takes W,H in millimetres, not \"" + o.texts["paper-mm"] + "\"");
    sc.hasSize = true;
  }
  std::vector<int64_t> rates = {788, 450, 389, 287, 0};
  if (o.texts.count("rates") && !parseIntList(o.texts["rates"], 5, 0, INT32_MAX, &rates))
    return usage("--rates takes five whole numbers R1,R2,R3,R4,R5, not \"" + o.texts["rates"] + "\"");
  uint64_t docKind = ~uint64_t{0};
  if (o.texts.count("doc-kind") && o.texts["doc-kind"] != "none") {
    int64_t k = 0;
    if (!parseInt(o.texts["doc-kind"], 0, INT64_MAX, &k))
      return usage("--doc-kind takes none or a whole number, not \"" + o.texts["doc-kind"] + "\"");
    docKind = static_cast<uint64_t>(k);
  }
  for (const std::string& s : o.settings) {
    const size_t eq = s.find('=');
    int64_t v = 0;
    if (eq == std::string::npos || eq == 0 || !parseInt(s.substr(eq + 1), INT64_MIN, INT64_MAX, &v))
      return usage("--setting takes KEY=N, not \"" + s + "\"");
    sc.settings.setInt(s.substr(0, eq), v);
  }

  for (int i = 0; i < 5; ++i) gRates[i] = rates[static_cast<size_t>(i)];
  KRDevConfigSetIntReader(&ratesReader);

  sc.m_ucHardWareType = static_cast<uint8_t>(o.get("hardware"));
  sc.m_ScanningSettingForKRCrop.iOCRLanguageID = static_cast<int32_t>(o.get("ocr-language"));
  sc.m_ScanningSettingForKRCrop.iIsDoMarkerOCR = static_cast<int32_t>(o.get("marker-ocr"));
  sc.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = static_cast<int32_t>(o.get("searchable"));
  ScanControllerScope installed(&sc);

  ProbeController ctl;
  KR_SCAN_SETTINGS& s = ctl.GetScanSettings();
  s.RESO_MODE = static_cast<decltype(s.RESO_MODE)>(o.get("reso-mode"));
  s.SCAN_RES_X = static_cast<decltype(s.SCAN_RES_X)>(o.get("resolution"));
  s.GAMMA_CONV_TYPE = static_cast<decltype(s.GAMMA_CONV_TYPE)>(o.get("gamma"));
  s.PAGES_SIZE_CODE = static_cast<decltype(s.PAGES_SIZE_CODE)>(o.get("paper"));
  s.MIXEDPAPERSIZE_SUPPORT = static_cast<decltype(s.MIXEDPAPERSIZE_SUPPORT)>(o.get("mixed"));
  s.BIZCARD_COMPRESS_LEVEL = static_cast<decltype(s.BIZCARD_COMPRESS_LEVEL)>(o.get("bizcard-compress"));
  s.BRISKO_APP = static_cast<decltype(s.BRISKO_APP)>(o.get("bizcard-app"));
  s.FILE_FORMAT = static_cast<decltype(s.FILE_FORMAT)>(o.get("file-format"));
  s.REDUCE_BLEED_THROUGH = static_cast<decltype(s.REDUCE_BLEED_THROUGH)>(o.get("bleed"));
  ctl.m_bSkipCarrierJudge = o.get("skip-carrier-judge") != 0;
  ctl.m_ucCarrierSheetMode.store(static_cast<uint8_t>(o.get("carrier-mode")));
  ctl.m_ucDoUSMMode.store(static_cast<uint8_t>(o.get("usm")));

  KR_IMAGE_PARAMS page{};
  page.bDuplex = o.get("duplex") != 0;
  page.ulImageData = static_cast<uint32_t>(o.get("image-data"));
  page.ucColorMode = static_cast<uint8_t>(o.get("color"));
  page.ucMonoLevel = static_cast<uint8_t>(o.get("mono-level"));
  page.bBlankSkip = o.get("blank-skip") != 0;
  page.bInclinationAdjust = o.get("inclination") != 0;
  page.bDirectionAdjust = o.get("direction") != 0;
  page.ucCompressLevel = static_cast<uint8_t>(o.get("compress"));

  KR_SHEET_IMG sheet;
  sheet.iHardwareType = static_cast<int32_t>(o.get("hardware"));
  sheet.bCarrierSheet = o.get("carrier-sheet") != 0;
  sheet.ullDocumentKind = docKind;

  KRSVC_IMAGE_PARAMS r;
  std::memset(&r, 0, sizeof r);
  if (mode == "fixed") {
    ctl.CreateSvcImgGParams(page, &sheet, &r);
  } else {
    ctl.CreateSvcImgGParamsCommon(page, &sheet, &r);
    ctl.CreateSvcImgGParamsCustom(page, &sheet, &r);
  }

  printRecord(&r, sizeof r);
  field("ucBothFaces", r.ucBothFaces);
  field("ucResolutionCode", r.ucResolutionCode);
  fieldHex("ulImageData", r.ulImageData);
  field("ucColorMode", r.ucColorMode);
  field("ucMonoLevel", r.ucMonoLevel);
  field("ucBlankPageSkip", r.ucBlankPageSkip);
  field("ucNoCarrierJudge", r.ucNoCarrierJudge);
  field("ucInclinationAdjust", r.ucInclinationAdjust);
  field("ucDirectionAdjust", r.ucDirectionAdjust);
  field("ucGammaConversion", r.ucGammaConversion);
  field("ulOCRLanguage", r.ulOCRLanguage);
  field("ucOCRWanted", r.ucOCRWanted);
  fieldHex("ulPageSizeCode", r.ulPageSizeCode);
  field("ucMixedPaperSizes", r.ucMixedPaperSizes);
  std::printf("dPageHeight %g\ndPageWidth %g\n", r.dPageHeight, r.dPageWidth);
  field("ulCarrierSheetMode", r.ulCarrierSheetMode);
  field("ucCarrierSheet", r.ucCarrierSheet);
  field("ulJPEGCompressRate", r.ulJPEGCompressRate);
  field("ulBizCardCompressRate", r.ulBizCardCompressRate);
  field("ucBizCardApp", r.ucBizCardApp);
  field("ucFileFormatIndex", r.ucFileFormatIndex);
  field("ucReduceBleedThrough", r.ucReduceBleedThrough);
  field("ucUnsharpMask", r.ucUnsharpMask);
  return 0;
}

// ----- imgparams global -----------------------------------------------------------------

// A pointer field: null, or what it points at.
void pointerField(const char* name, const void* p, const void* known, const char* knownName) {
  if (!p)
    std::printf("%s null\n", name);
  else if (p == known)
    std::printf("%s %s\n", name, knownName);
  else
    std::printf("%s %p\n", name, p);
}

int global(const krprobe::Args& a) {
  Options o{.ints = {
      {"hardware", 0, 255, 16},           {"ocr-language", kI32Min, kI32Max, 0}, {"qt-thread-safe", 0, 255, 1},
      {"critical-region", 0, kU32Max, 0}, {"interface-language", kI32Min, kI32Max, 0}, {"sse2", 0, 255, 0},
      {"depth-function", 0, 255, 0},      {"long-paper-crop", kI32Min, kI32Max, 0}, {"english", 0, 1, 1},
      {"ocr-loaded", 0, 127, 0},          {"ocr-analysis", 0, 127, 0},          {"ocr-english", 0, 127, 0},
      {"ocr-mask", kI32Min, kI32Max, 0},  {"ocr-handle", 0, INT64_MAX, 0},      {"log-mode", kI32Min, kI32Max, 0},
      {"delete-file-mode", kI32Min, kI32Max, 0}, {"log-image-mode", kI32Min, kI32Max, 0},
  }};
  if (int st = parseOptions(a, &o)) return st;

  ProbeScanController sc;
  sc.m_ucHardWareType = static_cast<uint8_t>(o.get("hardware"));
  sc.m_ScanningSettingForKRCrop.iOCRLanguageID = static_cast<int32_t>(o.get("ocr-language"));
  ScanControllerScope installed(&sc);

  // The process-wide switches the manager sets at start-up.
  gQTThreadSafe.store(static_cast<uint8_t>(o.get("qt-thread-safe")));
  gCriticalSectionRegist = static_cast<uint32_t>(o.get("critical-region"));
  LANG_ID = static_cast<int>(o.get("interface-language"));
  gHasSSE2 = static_cast<uint8_t>(o.get("sse2"));
  g_nBestDepthFunction = static_cast<uint8_t>(o.get("depth-function"));
  LONG_PAPER_CROP = static_cast<int32_t>(o.get("long-paper-crop"));
  g_bIsEnglishLanguageVersion = o.get("english") != 0;
  g_StructOCRParam.bIsLoadLibrary = static_cast<char>(o.get("ocr-loaded"));
  g_StructOCRParam.bANALYSIS_exist = static_cast<char>(o.get("ocr-analysis"));
  g_StructOCRParam.bENGLISH_exist = static_cast<char>(o.get("ocr-english"));
  g_StructOCRParam.iEngineIDMask = static_cast<int32_t>(o.get("ocr-mask"));
  g_StructOCRParam.g_pDLLModule = reinterpret_cast<void*>(static_cast<uintptr_t>(o.get("ocr-handle")));
  LOG_MODE = static_cast<int32_t>(o.get("log-mode"));
  DELETE_FILE_MODE = static_cast<int32_t>(o.get("delete-file-mode"));
  LOG_IMAGE_MODE = static_cast<int32_t>(o.get("log-image-mode"));

  ProbeController ctl;
  KRSVC_IMAGE_GLOBAL_PARAMS g;
  std::memset(&g, 0, sizeof g);
  ctl.CreateSvcImgGlobalParams(&g);
  g_StructOCRParam.g_pDLLModule = nullptr;  // not a handle this process opened

  printRecord(&g, sizeof g);
  field("ucHardwareType", g.ucHardwareType);
  std::printf("szAppComment \"%.*s\"\n", static_cast<int>(strnlen(g.szAppComment, sizeof g.szAppComment)),
              g.szAppComment);
  pointerField("pDocGammaLUT", g.pDocGammaLUT, nullptr, "");
  pointerField("pModelGammaLUT1", g.pModelGammaLUT1, nullptr, "");
  pointerField("pModelGammaLUT2", g.pModelGammaLUT2, nullptr, "");
  pointerField("pColorWorld", g.pColorWorld, nullptr, "");
  int tables = 0;
  for (int k = 0; k < kKrSvcGammaTableCount; ++k)
    tables += (g.aGammaLUTs1[k] != nullptr) + (g.aGammaLUTs2[k] != nullptr);
  field("gammaTablesSet", static_cast<uint64_t>(tables));
  field("ucQTThreadSafe", g.ucQTThreadSafe);
  fieldHex("ulCriticalRegion", g.ulCriticalRegion);
  field("ulInterfaceLanguage", g.ulInterfaceLanguage);
  field("ucHasAltiVec", g.ucHasAltiVec);
  field("ucHasSSE2", g.ucHasSSE2);
  field("ucDepthFunction", g.ucDepthFunction);
  field("ulLongPaperCrop", g.ulLongPaperCrop);
  field("ulOCRLanguageCode", g.ulOCRLanguageCode);
  field("ucEnglishEdition", g.ucEnglishEdition);
  field("ucOCROption", g.ucOCROption);
  pointerField("pOCROption1", g.pOCROption1, &g_StructOCRParam.bANALYSIS_exist, "&g_StructOCRParam.bANALYSIS_exist");
  pointerField("pOCROption2", g.pOCROption2, &g_StructOCRParam.bENGLISH_exist, "&g_StructOCRParam.bENGLISH_exist");
  fieldHex("ulOCROptionWord1", g.ulOCROptionWord1);
  fieldHex("ulOCROptionWord2", g.ulOCROptionWord2);
  field("ulImageLogMode", g.ulImageLogMode);
  return 0;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return usage("which record: face or global");
  if (a[0] == "face") return face(a);
  if (a[0] == "global") return global(a);
  return usage("unknown subcommand " + a[0]);
}

const krprobe::KrProbeGroup kGroupReg(kGroup, kUsage, run);

}  // namespace
