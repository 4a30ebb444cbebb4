// Profiles and device properties: the partner profile of a job or a sheet,
// the output file type and the job's device property array.
//
// The four profiles of a job live in m_arrAllDifferentSetting (index 0
// Document, 1 Business Card, 2 Receipt, 3 Photograph), already converted to
// the manager's values by createMavlorinSetting. The common settings and the
// scan mode are read afresh from the partner settings on every build.
#include <QByteArray>
#include <QMetaType>

#include <cstring>
#include <optional>

#include "KRDevCtl.h"
#include "KRPartnerProfiles.h"
#include "KRScanController.h"
#include "KRScanControllerValues.h"
#include "KrPrefsInteger.h"
#include "NConfigMethods.h"

namespace {

constexpr size_t kPropertyRecords = 512;
constexpr uint8_t kPropertyCount = 23;
constexpr uint32_t kBadPageSize = 0x8001;
constexpr uint16_t kPageSizeAutomatic = 0x8001;
constexpr uint16_t kPageSizeLongPage = 0x8003;
// The save folder is a C text of the 512-byte value: at most 511 bytes and a NUL.
constexpr int kSaveFolderMaxBytes = 511;
// The extension application's "CardMode" setting.
constexpr unsigned kExtAppKindCardMode = 11;

// A value of the partner settings as the manager reads integers.
std::optional<int32_t> readInt(const QVariant& v) {
  return kr::prefs::readInteger(v, kr::prefs::IntegerMode::LowWordOrText);
}
int32_t commonInt(const QVariantMap& common, const char* key) {
  return readInt(common.value(QString::fromLatin1(key))).value_or(0);
}
int32_t profileInt(const QVariantMap& profile, const char* key) {
  return readInt(profile.value(QString::fromLatin1(key))).value_or(0);
}

bool isProfileMode(int scanMode) { return scanMode >= 1 && scanMode <= 5; }

// The profile at `index` of a job's list; an empty map when there is none.
QVariantMap profileAt(const QVariantList& profiles, int index) {
  if (index < 0 || index >= profiles.size()) return {};
  return profiles.at(index).toMap();
}

// Writers of the property records; values are little-endian in the 512-byte value.
void put8(KR_PROP& p, uint16_t id, int32_t value) {
  p.id = id;
  p.value.data[0] = static_cast<uint8_t>(value & 0xFF);
}
void put16(KR_PROP& p, uint16_t id, int32_t value) {
  p.id = id;
  p.value.data[0] = static_cast<uint8_t>(value & 0xFF);
  p.value.data[1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

// The device page-size code of the common "Page Size Code"; nullopt outside 0..9.
std::optional<uint16_t> devicePageSizeCode(int32_t code) {
  static constexpr uint16_t kCodes[10] = {kPageSizeAutomatic, 1, 5, 13, 2, 7, 52, 53, 3, 4};
  if (code < 0 || code > 9) return std::nullopt;
  return kCodes[code];
}

// The UTF-8 bytes of `folder`, at most `max` of them, cut before a character
// that would not fit whole.
QByteArray utf8Prefix(const QString& folder, int max) {
  QByteArray bytes = folder.toUtf8();
  if (bytes.size() <= max) return bytes;
  qsizetype n = max;
  // bytes[n] is the first byte left out: while it continues a sequence, the
  // sequence began inside the kept part and goes too.
  while (n > 0 && (static_cast<uint8_t>(bytes[n]) & 0xC0) == 0x80) --n;
  bytes.truncate(n);
  return bytes;
}

bool longPageModel(uint8_t hardwareType) {
  return (hardwareType >= 14 && hardwareType <= 19) || (hardwareType >= 22 && hardwareType <= 39);
}

}  // namespace

uint32_t KRScanController::makePropertyArray(KR_PROP* props, uint32_t /*scanType*/, uint8_t* count,
                                             bool isContinue) {
  if (count) *count = 0;
  if (!props || !count) return kKRScanErrMissing;
  std::memset(static_cast<void*>(props), 0, kPropertyRecords * sizeof(KR_PROP));

  // The application and, for an extension application, its card mode: read
  // as the job start reads them; no record below depends on them.
  long application = 0;
  if (m_bExtAppScan)
    application = m_siExtAppOrder;
  else
    NConfigMethods::GetConfig(kr::config::kind::ApplicationID, &application);
  if (IsExtensionApp(static_cast<int>(application)) && m_nExtAppIndex != 0)
    if (KRExtAppConfigIface* ext = extAppConfig()) {
      int cardMode = 0;
      ext->getIntConfig(kExtAppKindCardMode, &cardMode);
    }

  QVariantMap common;
  createMavlorinCommonSetting(&common);
  const int mode = getMavlorinScanMode();
  const bool withProfile = isProfileMode(mode);
  const QVariantMap profile =
      withProfile ? profileAt(m_arrAllDifferentSetting, profileIndexForSheet(mode, nullptr)) : QVariantMap();
  auto fromProfile = [&](const char* key, int32_t otherwise) {
    return withProfile ? profileInt(profile, key) : otherwise;
  };

  // 0: colour mode. JPEG output has no colour mode 2: it becomes 0.
  int32_t color = 0;
  if (withProfile) {
    color = profileInt(profile, "Color Mode");
    const bool pdf = mode == 1 || (mode == 4 && profileInt(profile, "File Format") == 1);
    if (!pdf && color == 2) color = 0;
  }
  put8(props[0], kKRPropColorMode, color);
  m_ScanSettingsForExtApp.iColorMode = color + 1;

  // 1, 2: resolution; automatic mode scans at 600 dpi when any profile asks for it.
  int32_t resolution = 300;
  if (withProfile) {
    resolution = profileInt(profile, "Resolutions");
  } else {
    for (int i = 0; i < 4; ++i)
      if (profileInt(profileAt(m_arrAllDifferentSetting, i), "Resolutions") == 600) {
        resolution = 600;
        break;
      }
  }
  put16(props[1], kKRPropScanResX, resolution);
  put16(props[2], kKRPropScanResY, resolution);

  // 3: automatic resolution.
  const int32_t resoMode = fromProfile(kKRProfileKeyResolutionsMode, 1);
  put16(props[3], kKRPropResoMode, resoMode);
  m_ScanSettingsForExtApp.iResolution = resoMode;

  put8(props[4], kKRPropReduceBleedThrough, fromProfile("Reduce Bleed Through", 0));
  put8(props[5], kKRPropMonoLevel, 138);
  put8(props[6], kKRPropGammaConvType, 0);
  put8(props[7], kKRPropBlankSkip, fromProfile("Skip Blank Page", 1));
  put8(props[8], kKRPropSenmeiHosei, 0);
  put8(props[9], kKRPropDirectionAdjust, 0);

  // 10: file format: 1 PDF, 2 JPEG.
  int32_t format = 1;
  if (mode == 2 || mode == 3 || mode == 5)
    format = 2;
  else if (mode == 4)
    format = profileInt(profile, "File Format");
  put8(props[10], kKRPropFileFormat, format);
  put16(props[11], kKRPropPagesPerFile, 9999);

  // 12: page size; a long-page request of the button press overrides it.
  const std::optional<uint16_t> mapped = devicePageSizeCode(commonInt(common, "Page Size Code"));
  if (!mapped) return kBadPageSize;
  uint16_t pageSize = *mapped;
  if (!isContinue) {
    KRDevCtl* active = g_pobjActiveDeviceCtl;
    if (active && active->m_bLongPageScan.load()) {
      pageSize = kPageSizeLongPage;
      m_bLongPageSizeScan = true;
    }
  } else if (m_bLongPageSizeScan && longPageModel(hardwareType())) {
    pageSize = kPageSizeLongPage;
  }
  put16(props[12], kKRPropPagesSizeCode, pageSize);
  m_ScanSettingsForExtApp.iPageSizeCode = pageSize;

  put8(props[13], kKRPropMultiCrop, 0);
  put8(props[14], kKRPropCompressType, 1);
  put8(props[15], kKRPropCompressLevel, fromProfile("QTbl", 153));
  put8(props[16], kKRPropBizCardCompressLevel, 0);
  put8(props[17], kKRPropScanFace, fromProfile("Button Defination", 3));
  put8(props[18], kKRPropInclinationAdjust, fromProfile("Muki Hosei", 1));

  // 19: multi-feed detection only when the multi-feed window is to be opened.
  const bool multiFeedWindow = m_pUIController && m_pUIController->isNeedOpenMultiFeedWindow();
  put16(props[19], kKRPropMixedPaperSizeSupport,
        commonInt(common, "Mixed Paper Size Scan") == 1 && multiFeedWindow ? 2 : 1);
  put8(props[20], kKRPropDocumentMode, 2);

  // 21, 22: the save-to-folder switch and the folder.
  const int32_t saveToFolder = commonInt(common, "Should Save to Folder");
  put8(props[21], kKRPropShouldSaveToFolder, saveToFolder);
  props[22].id = kKRPropSaveFolder;
  if (saveToFolder == 1) {
    const QByteArray folder = utf8Prefix(common.value(QStringLiteral("Save Folder")).toString(), kSaveFolderMaxBytes);
    std::memcpy(props[22].value.data, folder.constData(), static_cast<size_t>(folder.size()));
  }

  *count = kPropertyCount;
  return kKRScanResultOK;
}

int KRScanController::profileIndexForSheet(int scanMode, const KR_SHEET_IMG* sheet) {
  if (scanMode == 0) {
    const uint64_t kind = sheet ? sheet->ullDocumentKind : UINT64_MAX;
    switch (kind) {
      case 1: return kKRProfileIndexReceipt;
      case 2: return kKRProfileIndexBusinessCard;
      case 3: return kKRProfileIndexPhotograph;
      default: return kKRProfileIndexDocument;
    }
  }
  const int index = KRProfileIndexForScanMode(scanMode);
  return index < 0 ? kKRProfileIndexDocument : index;
}

void KRScanController::getScanProperty(KRDevValueMap* out, KR_SHEET_IMG* sheet) {
  if (!out) return;
  out->clear();
  if (m_arrAllDifferentSetting.isEmpty()) return;
  const int index = profileIndexForSheet(m_ScanningSettingForKRCrop.iScanType, sheet);
  *out = KRDevValueMapFromVariantMap(profileAt(m_arrAllDifferentSetting, index));
}

void KRScanController::getScanProperty(const QVariantMap** out, int scanMode) {
  if (!out || !isProfileMode(scanMode)) return;
  const int index = KRProfileIndexForScanMode(scanMode);
  // Borrowed: the map inside the job's list, valid until the list changes.
  const QVariantList& profiles = m_arrAllDifferentSetting;
  if (index < 0 || index >= profiles.size() || profiles.at(index).metaType() != QMetaType::fromType<QVariantMap>()) {
    *out = nullptr;
    return;
  }
  *out = static_cast<const QVariantMap*>(profiles.at(index).constData());
}

void KRScanController::getSaveFileType(int* out, KR_SHEET_IMG* sheet) {
  if (!out) return;
  // Business cards, photographs and sheets of any other kind are JPEG in every scan mode.
  const uint64_t kind = sheet ? sheet->ullDocumentKind : UINT64_MAX;
  if (kind != 0 && kind != 1) {
    *out = 2;
    return;
  }
  KRDevValueMap settings;
  getScanProperty(&settings, sheet);
  *out = settings.getInt("File Format") == 1 ? 1 : 2;
}
