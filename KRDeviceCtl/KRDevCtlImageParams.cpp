// The image framework's parameter records as the device controller fills them:
// the global record once per transfer thread (CreateSvcImgGlobalParams), the
// face record for every face step (CreateSvcImgGParams in fixed mode,
// CreateSvcImgGParamsCommon then CreateSvcImgGParamsCustom in automatic mode),
// and the loader of a model's gamma tables from a model table
// (DoInitailizeRBTTable).
//
// Sources: the controller's scan settings and gamma tables, the page record,
// the sheet record and its settings dictionary, the scan controller's job
// settings, the configuration's compression rates, the process-wide
// start-up switches and the unsharp-mask switch read at the job's start. The
// builders run on the transfer thread and report nothing; without a scan
// controller its values read as 0.

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "KRAppGlobals.h"
#include "KRCommonOCRState.h"
#include "KRCpuFeatures.h"
#include "KRCriticalRegion.h"
#include "KRDevConfig.h"
#include "KRDevCtl.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRLogGlobals.h"
#include "KRLogHelpers.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"
#include "KrBundleCore.h"

namespace {

// AltiVec is a PowerPC unit: never present on the processors this runs on.
constexpr uint8_t gHasAltiVec = 0;

constexpr char kAppCommentTemplate[] = "Korrivan Manager";

// Page-size codes of the overhead scanner's automatic sizes: no fixed size to ask for.
constexpr uint32_t kPageSizeOverheadAuto = 0x8040;
constexpr uint32_t kPageSizeOverheadAutoLong = 0x8041;

// A document kind no sheet has: the automatic-mode overlay keeps its fields.
constexpr uint64_t kNoDocumentKind = ~uint64_t{0};

uint8_t scanControllerHardwareType(KRScanControllerDevice* sc) {
  return sc ? std::atomic_ref<uint8_t>(sc->m_ucHardWareType).load() : 0;
}

KRScanningSettingForKRCrop jobSettings(const KRScanControllerDevice* sc) {
  return sc ? sc->m_ScanningSettingForKRCrop : KRScanningSettingForKRCrop{};
}

// Resolution code of the face record: 5 for automatic resolution, else the
// fixed resolution's code (0 for one the framework has no code for).
uint8_t resolutionCode(int64_t resolutionMode, int64_t resolution) {
  if (resolutionMode == 1) return 5;
  if (resolutionMode != 0) return 0;
  switch (resolution) {
    case 150: return 1;
    case 200: return 2;
    case 300: return 3;
    case 600: return 4;
    default: return 0;
  }
}

// The JPEG quality of a compression level: the configuration's "Compress
// Rate" kind the level selects, or the level's fixed value when the stored
// one is above the framework's 1024.
uint32_t compressRate(int64_t level) {
  struct Rate {
    int64_t level;
    unsigned long kind;
    long fallback;
  };
  static constexpr Rate kRates[] = {
      {51, 53, 788},   // "Compress Rate 1"
      {102, 54, 450},  // "Compress Rate 2"
      {153, 55, 389},  // "Compress Rate 3"
      {204, 56, 286},  // "Compress Rate 4" (the configuration's default is 287)
      {255, 57, 0},    // "Compress Rate 5"
  };
  Rate rate{0, 55, 389};  // any other level: "Compress Rate 3"
  for (const Rate& r : kRates)
    if (r.level == level) rate = r;
  long value = 0;
  KRDevConfigGetInt(rate.kind, &value);
  if (value > 1024) value = rate.fallback;
  return static_cast<uint32_t>(value);
}

// The OCR language of the face record: the scan controller's language number,
// with the four numbers 18 to 21 read as 10.
uint32_t faceOCRLanguage(int32_t languageID) {
  return languageID >= 18 && languageID <= 21 ? 10u : static_cast<uint32_t>(languageID);
}

// The framework's OCR language code of the global record.
uint32_t globalOCRLanguageCode(int32_t languageID, bool englishEdition) {
  switch (languageID) {
    case 1: return 11;
    case 2: return 33;
    case 3: return 19;
    case 4: return 23;
    case 10: return 0;
    case 11: return 2;
    case 12: return 1;
    case 13: return 3;
    case 14: return 6;
    case 15: return 8;
    case 16: return 32;
    case 18:
    case 19:
    case 20:
    case 21: return 0;
    default: return englishEdition ? 0u : 11u;
  }
}

// What the framework logs of its images: 0 nothing, 1 the images, 3 or 5 the
// images with the deleted files kept (3 with the image log's own copies).
uint32_t imageLogMode() {
  if (LOG_MODE != 1) return 0;
  if (DELETE_FILE_MODE != 1) return 1;
  return LOG_IMAGE_MODE == 1 ? 3 : 5;
}

// Height (offset 32) and width (offset 40) of a fixed page size, from the scan
// controller; both stay 0 for the overhead scanner's automatic sizes or when
// the scan controller does not know the code.
void fillPageSize(KRScanControllerDevice* sc, uint32_t code, uint8_t deviceType, KRSVC_IMAGE_PARAMS* out) {
  if (code == kPageSizeOverheadAuto || code == kPageSizeOverheadAutoLong || !sc) return;
  double width = 0, height = 0;
  if (sc->paperSizeWidth(&width, &height, static_cast<int>(code), deviceType) != 0) return;
  out->dPageHeight = height;
  out->dPageWidth = width;
}

// The hardware type a sheet was scanned with (the scan controller's when there is no sheet).
uint8_t sheetHardwareType(const KR_SHEET_IMG* sheet, KRScanControllerDevice* sc) {
  return sheet ? static_cast<uint8_t>(sheet->iHardwareType) : scanControllerHardwareType(sc);
}

// The model name that a USB product identifier belongs to; null when unknown.
const char* modelNameForProductID(uint16_t productID) {
  struct Model {
    uint16_t productID;
    const char* name;
  };
  static constexpr Model kModels[] = {
      {kKRProductIdRellM, "Korrivan Rell"},
      {kKRProductIdRellM2, "Korrivan Rell"},
      {kKRProductIdYumboMVSibling, "Korrivan Yumbo"},
      {kKRProductIdYumboMV, "Korrivan Yumbo"},
      {kKRProductIdPask3, "Korrivan Yumbo"},  // the further product of hardware type 16
      {kKRProductIdVundM, "Korrivan Vund"},
      {kKRProductIdVundM2, "Korrivan Vund"},
      {kKRProductIdTavoM, "Korrivan Tavo"},
      {kKRProductIdTavoM2, "Korrivan Tavo"},
      {kKRProductIdDweftM, "Korrivan Dweft"},
      {kKRProductIdNorla, "Korrivan Norla"},
      {kKRProductIdKiber, "Korrivan Kiber"},
      {kKRProductIdDweftMi, "Korrivan Dwefti"},
      {kKRProductIdNorlai, "Korrivan Norlai"},
      {kKRProductIdLenk, "Korrivan Lenk"},
  };
  for (const Model& m : kModels)
    if (m.productID == productID) return m.name;
  return nullptr;
}

// One text of a model-table row: up to 20 characters, terminated or not.
std::string rowText(const char (&text)[20]) { return std::string(text, strnlen(text, sizeof text)); }

// A resource file of the main bundle ("Resources/<name>"); empty when there is none.
std::string bundleResource(const std::string& name) {
  if (name.empty()) return {};
  const std::string path = kr::bundle::mainBundle().resourcesPath() + "/" + name;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec) ? path : std::string();
}

}  // namespace

void KRDevCtl::CreateSvcImgGlobalParams(KRSVC_IMAGE_GLOBAL_PARAMS* global) {
  if (!global) return;
  KRScanControllerDevice* sc = g_pScanControllerDevice;

  // The application comment: the template and the model comment, cut to the
  // buffer and zero-filled behind the text.
  char comment[sizeof global->szAppComment] = {};
  std::snprintf(comment, sizeof comment, "%s%s", kAppCommentTemplate, GetCommentWithHardWareType(nullptr));

  global->ucHardwareType = scanControllerHardwareType(sc);
  global->pDocGammaLUT = m_pDocGammaLUT;
  global->pModelGammaLUT1 = nullptr;  // the model families put their carrier-sheet tables here
  global->pModelGammaLUT2 = nullptr;
  global->pColorWorld = m_cwDeviceProfile;
  for (int k = 0; k < kKrSvcGammaTableCount; ++k) {
    global->aGammaLUTs1[k] = m_pGammaLUTs1[k];
    global->aGammaLUTs2[k] = m_pGammaLUTs2[k];
  }
  global->ucQTThreadSafe = gQTThreadSafe.load();
  global->ulCriticalRegion = gCriticalSectionRegist;
  global->ulInterfaceLanguage = static_cast<uint32_t>(LANG_ID);
  global->ucHasAltiVec = gHasAltiVec != 0;
  global->ucHasSSE2 = gHasSSE2 != 0;
  global->ucDepthFunction = g_nBestDepthFunction;
  global->ulLongPaperCrop = static_cast<uint32_t>(LONG_PAPER_CROP);
  global->ulOCRLanguageCode = globalOCRLanguageCode(jobSettings(sc).iOCRLanguageID, g_bIsEnglishLanguageVersion);
  global->ucEnglishEdition = g_bIsEnglishLanguageVersion ? 1 : 0;
  // The OCR state record by field: its load flag, the addresses of its two
  // engine flags, its engine mask and its library handle.
  global->ucOCROption = static_cast<uint8_t>(g_StructOCRParam.bIsLoadLibrary);
  global->pOCROption1 = reinterpret_cast<const uint8_t*>(&g_StructOCRParam.bANALYSIS_exist);
  global->pOCROption2 = reinterpret_cast<const uint8_t*>(&g_StructOCRParam.bENGLISH_exist);
  global->ulOCROptionWord1 = static_cast<uint32_t>(g_StructOCRParam.iEngineIDMask);
  global->ulOCROptionWord2 = reinterpret_cast<uintptr_t>(g_StructOCRParam.g_pDLLModule);
  global->ulImageLogMode = imageLogMode();
  std::memcpy(global->szAppComment, comment, sizeof comment);
}

void KRDevCtl::CreateSvcImgGParams(KR_IMAGE_PARAMS page, KR_SHEET_IMG* sheet, KRSVC_IMAGE_PARAMS* out) {
  if (!out) return;
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  const KRScanningSettingForKRCrop job = jobSettings(sc);
  std::memset(out, 0, sizeof *out);

  out->ucBothFaces = page.bDuplex ? 1 : 0;
  out->ucResolutionCode = resolutionCode(m_ScanSettings.RESO_MODE, m_ScanSettings.SCAN_RES_X);
  out->ulImageData = page.ulImageData;
  out->ucColorMode = page.ucColorMode;
  out->ucMonoLevel = page.ucMonoLevel;
  out->ucBlankPageSkip = page.bBlankSkip ? 1 : 0;
  out->ucNoCarrierJudge = m_bSkipCarrierJudge ? 1 : 0;
  out->ucInclinationAdjust = page.bInclinationAdjust ? 1 : 0;
  out->ucDirectionAdjust = page.bDirectionAdjust ? 1 : 0;
  out->ucGammaConversion = m_ScanSettings.GAMMA_CONV_TYPE;
  out->ulOCRLanguage = faceOCRLanguage(job.iOCRLanguageID);
  out->ucOCRWanted = job.iIsDoMarkerOCR == 1 || job.iIsDoSearchablePDF == 1 ? 1 : 0;
  out->ulPageSizeCode = m_ScanSettings.PAGES_SIZE_CODE;
  out->ucMixedPaperSizes = m_ScanSettings.MIXEDPAPERSIZE_SUPPORT;
  fillPageSize(sc, m_ScanSettings.PAGES_SIZE_CODE, sheetHardwareType(sheet, sc), out);
  out->ulCarrierSheetMode = m_ucCarrierSheetMode;
  out->ucCarrierSheet = sheet && sheet->bCarrierSheet ? 1 : 0;
  out->ulJPEGCompressRate = compressRate(page.ucCompressLevel);
  out->ulBizCardCompressRate = compressRate(m_ScanSettings.BIZCARD_COMPRESS_LEVEL);
  out->ucBizCardApp = m_ScanSettings.BRISKO_APP;
  out->ucFileFormatIndex = static_cast<uint8_t>(m_ScanSettings.FILE_FORMAT - 1);
  out->ucReduceBleedThrough = m_ScanSettings.REDUCE_BLEED_THROUGH != 0 ? 1 : 0;
  out->ulReserved = 0;
  out->ucUnsharpMask = m_ucDoUSMMode.load();
}

void KRDevCtl::CreateSvcImgGParamsCommon(KR_IMAGE_PARAMS page, KR_SHEET_IMG* sheet, KRSVC_IMAGE_PARAMS* out) {
  if (!out) return;
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  std::memset(out, 0, sizeof *out);

  out->ucBothFaces = 1;
  out->ulImageData = page.ulImageData;
  out->ulOCRLanguage = faceOCRLanguage(jobSettings(sc).iOCRLanguageID);
  out->ulPageSizeCode = m_ScanSettings.PAGES_SIZE_CODE;
  out->ucMixedPaperSizes = m_ScanSettings.MIXEDPAPERSIZE_SUPPORT;
  fillPageSize(sc, m_ScanSettings.PAGES_SIZE_CODE, sheetHardwareType(sheet, sc), out);
  out->ulCarrierSheetMode = m_ucCarrierSheetMode;
  out->ucCarrierSheet = sheet && sheet->bCarrierSheet ? 1 : 0;
}

void KRDevCtl::CreateSvcImgGParamsCustom(KR_IMAGE_PARAMS page, KR_SHEET_IMG* sheet, KRSVC_IMAGE_PARAMS* out) {
  if (!out) return;
  KRScanControllerDevice* sc = g_pScanControllerDevice;

  // 1. The settings of the sheet's partner profile (missing keys read as 0).
  KRDevValueMap settings;
  if (sc) sc->getScanProperty(&settings, sheet);
  const int64_t fileFormat = settings.getInt("File Format");
  const uint64_t kind = sheet ? sheet->ullDocumentKind : kNoDocumentKind;

  // 2. File format by the document kind: business cards and photographs are JPEG.
  if (kind == 2 || kind == 3)
    out->ucFileFormatIndex = 1;
  else if (kind == 0 || kind == 1)
    out->ucFileFormatIndex = static_cast<uint8_t>(fileFormat - 1);
  out->ucReduceBleedThrough = settings.getInt("Reduce Bleed Through") != 0 ? 1 : 0;
  out->ulReserved = 0;

  // 3. Offsets 0 to 14.
  out->ucBothFaces = settings.getInt("Button Defination") == 3 ? 1 : 0;
  out->ucResolutionCode = resolutionCode(settings.getInt("Resolutions Mode"), settings.getInt("Resolutions"));
  out->ulImageData = page.ulImageData;
  out->ucColorMode = static_cast<uint8_t>(settings.getInt("Color Mode") & 0xFF);
  out->ucMonoLevel = page.ucMonoLevel;
  out->ucBlankPageSkip = settings.getInt("Skip Blank Page") == 1 ? 1 : 0;
  out->ucNoCarrierJudge = m_bSkipCarrierJudge ? 1 : 0;
  out->ucInclinationAdjust = settings.getInt("Muki Hosei") == 1 ? 1 : 0;
  out->ucDirectionAdjust = page.bDirectionAdjust ? 1 : 0;
  out->ucGammaConversion = m_ScanSettings.GAMMA_CONV_TYPE;

  // 4. OCR only for documents that become searchable PDFs.
  if (kind == 1 || kind == 2 || kind == 3)
    out->ucOCRWanted = 0;
  else if (kind == 0)
    out->ucOCRWanted = fileFormat == 1 && settings.getInt("PDFSearchable") == 1 ? 1 : 0;

  // 5. Mixed sizes and the carrier sheet.
  out->ucMixedPaperSizes = m_ScanSettings.MIXEDPAPERSIZE_SUPPORT;
  out->ulCarrierSheetMode = m_ucCarrierSheetMode;
  out->ucCarrierSheet = sheet && sheet->bCarrierSheet ? 1 : 0;

  // 6. Compression, business cards and the unsharp mask.
  out->ulJPEGCompressRate = compressRate(settings.getInt("QTbl"));
  out->ulBizCardCompressRate = 0;
  out->ucBizCardApp = m_ScanSettings.BRISKO_APP;
  out->ucUnsharpMask = m_ucDoUSMMode.load();
}

int KRDevCtl::DoInitailizeRBTTable(const char (*table)[12][20], GAMMA_LUT** luts) {
  if (!luts) return 0;
  for (int k = 0; k < kKrSvcGammaTableCount; ++k) luts[k] = nullptr;

  const uint16_t productID = m_pobjKRUSBDriver ? m_pobjKRUSBDriver->m_usProductID : 0;
  const char* model = modelNameForProductID(productID);
  if (!model) {
    KRDEV_LOG(kKRDevErrGeneral, "find product id failed");
    return 0;
  }
  if (!table) return 0;

  // Rows until the one that begins with 0; only the first row of the model counts.
  for (const char (*row)[12][20] = table; (*row)[0][0] != '\0'; ++row) {
    if (rowText((*row)[0]) != model) continue;
    for (int k = 0; k < kKrSvcGammaTableCount; ++k) {
      std::string name;
      if (!kr::log::fromMacRoman(rowText((*row)[k + 1]), name)) name.clear();
      const KrSvcURL url = bundleResource(name);
      const KrSvcErr rc =
          url.empty() ? static_cast<KrSvcErr>(kKrSvcErrFileNotFound) : KrSvcReadGammaLUT(&url, &luts[k]);
      if (rc != 0) KRDEV_LOG(static_cast<int32_t>(rc), "KrSvcReadGammaLUT failed");
    }
    break;
  }
  return 0;
}
