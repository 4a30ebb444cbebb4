// The job settings record (m_ScanningSettingForKRCrop), the carrier-sheet
// page-size parameters and the paper sizes in millimetres.
//
// The record is filled at every job start from the job's property array and
// the partner settings; the device layer, the page output and the
// searchable-PDF thread read it while the job runs.
#include <cmath>
#include <cstring>
#include <optional>

#include "KRAppGlobals.h"
#include "KRCommonLanguage.h"
#include "KRLogGlobals.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"
#include "KrPrefsInteger.h"
#include "NConfigMethods.h"

namespace {

namespace kind = kr::config::kind;

constexpr uint8_t kOverheadType = 40;
// Configuration kinds "Compress Rate 1" to "Compress Rate 5".
constexpr unsigned long kCompressRate1 = 53;
// The largest JPEG quality a configured compression rate may give.
constexpr long kMaxQuality = 1024;

std::optional<int32_t> readInt(const QVariant& v) {
  return kr::prefs::readInteger(v, kr::prefs::IntegerMode::LowWordOrText);
}
int32_t mapInt(const QVariantMap& m, const char* key) {
  return readInt(m.value(QString::fromLatin1(key))).value_or(0);
}

// JPEG quality (0..1024) of a compression byte, from the configured rates.
int32_t compressQuality(uint8_t level) {
  unsigned long rate = kCompressRate1 + 2;  // 153 and every unlisted value: "Compress Rate 3"
  long fallback = 389;
  switch (level) {
    case 51: rate = kCompressRate1; fallback = 788; break;
    case 102: rate = kCompressRate1 + 1; fallback = 450; break;
    case 204: rate = kCompressRate1 + 3; fallback = 286; break;
    case 255: rate = kCompressRate1 + 4; fallback = 0; break;
    default: break;
  }
  long value = fallback;
  NConfigMethods::GetConfig(rate, &value);
  return static_cast<int32_t>(value <= kMaxQuality ? value : fallback);
}

struct PaperSize {
  int code;
  double width;   // millimetres, the page's vertical size
  double height;  // the horizontal size
};
constexpr PaperSize kPaperSizes[] = {
    {1, 297, 210},       // A4
    {2, 257, 182},       // B5
    {3, 279.4, 216},     // Letter
    {4, 355.6, 216},     // Legal
    {5, 210, 148},       // A5
    {6, 364, 257},       // B4
    {7, 182, 128},       // B6
    {13, 148, 105},      // A6
    {52, 148, 100},      // postcard
    {53, 90, 55},        // business card
    {0x8036, 55, 90},    // business card, upright
    {0x8037, 420, 297},  // A3
    {0x8038, 432, 279.4},  // double Letter
};
constexpr int kCustomSize = 0x8002;
constexpr int kAutomaticSizes[] = {0x8001, 0x8040, 0x8041};

// The custom page size chosen in the settings (the overhead model's list from
// device type 40 on), in millimetres: (vertical, horizontal). 0 x 0 when
// none is configured.
void customSize(uint8_t deviceType, double* vertical, double* horizontal) {
  const bool overhead = deviceType >= kOverheadType;
  long id = 0;
  NConfigMethods::GetConfig(overhead ? kind::CustomPagesizeCodeLenk : kind::CustomPagesizeCode, &id);
  const int index = overhead ? NConfigMethods::GetCustomPageSizeIndexByIDLenk(id)
                             : NConfigMethods::GetCustomPageSizeIndexByID(id);
  double width = 0, height = 0;
  signed char unit = 0;
  if (index > 0) {
    if (overhead)
      NConfigMethods::GetCustomPageConfigLenk(index, nullptr, &width, &height, &unit);
    else
      NConfigMethods::GetCustomPageConfig(index, nullptr, &width, &height, &unit);
  }
  const double scale = unit == 0 ? 25.4 : 1.0;  // unit 0: inches
  *vertical = height * scale;
  *horizontal = width * scale;
}

// Whole millimetres; sizes made from inches can come a hair below the integer
// they stand for (13 mm kept as 13 / 25.4 in comes back as 12.999999999999998 mm),
// which must not lose a millimetre.
double wholeMillimetres(double mm) { return std::floor(mm + 1e-9); }

// Paper-size codes of the settings' paper-size menu, by menu position (1-based).
constexpr int32_t kMenuOrdinary[11] = {0x8001, 1, 5, 13, 2, 7, 52, 53, 3, 4, 0x8002};
constexpr int32_t kMenuOrdinaryLetterFirst[11] = {0x8001, 3, 4, 1, 5, 13, 2, 7, 52, 53, 0x8002};
constexpr int32_t kMenuOverhead[15] = {0x8040, 0x8041, 0x8037, 1, 5, 13, 6, 2, 7, 52, 53, 3, 4, 0x8038, 0x8002};
constexpr int32_t kMenuOverheadLetterFirst[15] = {0x8040, 0x8041, 3,  4, 0x8038, 0x8037, 1,     5,
                                                  13,     6,      2,  7, 52,     53,     0x8002};

}  // namespace

void KRScanController::setScanningSettingsForKRCrop(const KR_PROP* props, uint8_t count) {
  KRScanningSettingForKRCrop& s = m_ScanningSettingForKRCrop;
  for (uint8_t i = 0; props && i < count; ++i) {
    const KR_PROP& p = props[i];
    const uint8_t byte = p.value.data[0];
    switch (p.id) {
      case kKRPropScanFace: s.iScanMode = byte == 3 ? 1 : 2; break;
      case kKRPropMixedPaperSizeSupport:
        s.iCheckMultiFeed = static_cast<int32_t>(p.value.data[0] | (p.value.data[1] << 8));
        break;
      case kKRPropColorMode: s.iColorMode = byte + 1; break;
      case kKRPropMonoLevel: s.iMonoLevel = byte; break;
      case kKRPropGammaConvType: s.iMojikukiri = byte; break;
      case kKRPropDirectionAdjust: s.iKatamukihosei = byte; break;
      case kKRPropFileFormat: s.iFileFormat = byte; break;
      case kKRPropBizCardCompressLevel: s.iCMCompressQTbl = byte; break;
      case kKRPropCompressLevel: s.iCompressQTbl = compressQuality(byte); break;
      case kKRPropResoMode: {
        long resolution = s.iResolution;
        NConfigMethods::GetConfig(kind::Resolutions, &resolution);
        s.iResolution = static_cast<int32_t>(resolution);
        break;
      }
      case kKRPropSaveFolder:
        std::memcpy(s.charSavePath, p.value.data, sizeof s.charSavePath);
        // Always a C text, even from a value that fills all 512 bytes.
        s.charSavePath[sizeof s.charSavePath - 1] = '\0';
        break;
      default: break;
    }
  }
  const QVariantMap document = m_arrAllDifferentSetting.isEmpty() ? QVariantMap()
                                                                   : m_arrAllDifferentSetting.at(0).toMap();
  s.iFileFormatInDocument = mapInt(document, "File Format");
  s.iScanType = getMavlorinScanMode();
  QVariantMap common;
  createMavlorinCommonSetting(&common);
  s.iContinueScan = mapInt(common, "Continue Scan");
}

int32_t KRScanController::getOCRLanguageIDAndSetOCRInfoForCrop() {
  QVariantList profiles;
  createMavlorinSetting(&profiles);
  auto profile = [&profiles](int index) {
    return index < profiles.size() ? profiles.at(index).toMap() : QVariantMap();
  };
  QVariantMap common;
  createMavlorinCommonSetting(&common);
  const int mode = getMavlorinScanMode();
  KRScanningSettingForKRCrop& s = m_ScanningSettingForKRCrop;

  const int modeProfile = mode >= 1 && mode <= 5 ? KRProfileIndexForScanMode(mode) : -1;
  s.iIsDoMukihosei = modeProfile >= 0 ? mapInt(profile(modeProfile), "Muki Hosei") : 1;

  const bool searchableMode =
      mode == 0 || mode == 1 || (mode == 4 && mapInt(profile(kKRProfileIndexReceipt), "File Format") == 1);
  s.iIsDoSearchablePDF = searchableMode ? mapInt(profile(kKRProfileIndexDocument), "PDFSearchable") : 0;

  // "PDFLagOcr" when it holds a number, else the system's language.
  const std::optional<int32_t> chosen = readInt(common.value(QStringLiteral("PDFLagOcr")));
  const int32_t language = OCRLanguageIDForLanguage(chosen ? *chosen : GetCurSysLanguage().value_or(1));

  s.iOCRLanguageID = language;
  s.iResourceID = LANG_ID;
  s.iSearchablePDFMode = 0;
  s.iOCRMode = 0;
  s.iPageSplitCnt = 9999;
  s.iPageCntSplit = 0;
  s.iIsDoMarkerOCR = 0;
  s.bIsEnglishVersion = g_bIsEnglishLanguageVersion;
  return language;
}

void KRScanController::changeLocalPaperSizeParam(KRSVC_A3_PAGE_SIZE_PROPERTY* property) {
  if (!property) return;
  QVariantMap common;
  createMavlorinCommonSetting(&common);
  const int32_t code = mapInt(common, "CS Page Size Code");
  property->procType = mapInt(common, "CS Process Mode") == 1 ? 1 : 2;
  if (property->procType == 1) {
    property->outputImageSize = code == 1 ? 3 : code == 2 ? 6 : code == 3 ? 8 : 99;
    return;
  }
  static constexpr int32_t kOutputSize[20] = {100, 2, 1, 0, 11, 5, 4, 7, 14, 15, 16, 17, 18, 19, 9, 18, 12, 13, 10, 19};
  property->outputImageSize = code >= 1 && code <= 20 ? kOutputSize[code - 1] : 99;
}

int KRScanController::paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) {
  double w = 0, h = 0;
  int result = static_cast<int>(kKRScanErrUnknownValue);
  for (const PaperSize& p : kPaperSizes)
    if (p.code == code) {
      w = p.width;
      h = p.height;
      result = 0;
    }
  if (code == kCustomSize) {
    customSize(deviceType, &w, &h);
    result = 0;
  }
  for (int automatic : kAutomaticSizes)
    if (code == automatic) result = 0;

  // Ordinary models take (horizontal, vertical), the vertical in whole millimetres.
  if (deviceType < kOverheadType) {
    const double vertical = w;
    w = h;
    h = wholeMillimetres(vertical);
  }
  if (width) *width = w;
  if (height) *height = h;
  return result;
}

int32_t KRScanController::getPaperSizeCodeOfSheetImageIndex(long index) {
  const KR_SHEET_IMG* sheet = m_arrSheetImage.at(index);
  if (!sheet) return 0;
  const bool overhead = static_cast<uint8_t>(sheet->iHardwareType) >= kOverheadType;
  const bool letterFirst = LANG_ID == 0;
  long position = 0;
  NConfigMethods::GetConfig(overhead ? kind::PageSizeCodeLenk : kind::PageSizeCode, &position);
  if (overhead) {
    if (position < 1 || position > 15) return 0;
    return (letterFirst ? kMenuOverheadLetterFirst : kMenuOverhead)[position - 1];
  }
  if (position < 1 || position > 11) return 0;
  return (letterFirst ? kMenuOrdinaryLetterFirst : kMenuOrdinary)[position - 1];
}

void KRScanController::setPageSizeCodeToKRCropPlistOfIndexSheetImage(long index) {
  const KR_SHEET_IMG* sheet = m_arrSheetImage.at(index);
  if (!sheet) return;
  const uint8_t type = static_cast<uint8_t>(sheet->iHardwareType);
  if (type < kOverheadType) return;
  KRScanningSettingForKRCrop& s = m_ScanningSettingForKRCrop;
  s.iPageSizeCode = getPaperSizeCodeOfSheetImageIndex(index);
  double width = 0, height = 0;
  if (paperSizeWidth(&width, &height, s.iPageSizeCode, type) == 0) {
    s.dPageSizeWidth = width;
    s.dPageSizeHeight = height;
  }
}
