/*
 * Reads the partner profiles from the manager's preferences domain and turns their stored choices
 * into scan values. Each public reader fetches the domain for itself, so two calls in a row may
 * see two different saves; createMavlorinSetting takes all four profiles from one read and so gets
 * them from the same save. Numbers go through intValue, which makes a missing entry and a stored 0
 * look alike to the conversion. getSeperatedSettingDict touches no preferences and depends on its
 * argument alone.
 */
#include "KRPartnerProfiles.h"

#include <cstdint>

#include "KRConsoleLog.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrPrefsInteger.h"

namespace {

QString domainName() {
  return QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID));
}

// The whole domain; empty when it is missing, damaged or its name unusable.
QVariantMap readDomain() {
  QVariantMap d;
  kr::prefs::KrPrefsDomain(domainName()).read(&d);
  return d;
}

// An integer as the manager reads it; 0 for a missing entry or another type.
int32_t intValue(const QVariant& v) {
  return kr::prefs::readInteger(v, kr::prefs::IntegerMode::LowWordOrText).value_or(0);
}

int32_t entry(const QVariantMap& m, const char* key) { return intValue(m.value(QString::fromLatin1(key))); }

}  // namespace

// An empty profile reads as nine zeros and still gives a full result: format 2, 300 dpi with mode
// 1, "QTbl" 51, side 3 and 0 for the rest.
std::optional<KRProfileScanSettings> getSeperatedSettingDict(const QVariantMap* profile) {
  if (!profile) return std::nullopt;
  const QVariantMap& p = *profile;
  const int32_t format = entry(p, "File Format");
  const int32_t searchable = entry(p, "PDFSearchable");
  const int32_t color = entry(p, "Color Mode");
  const int32_t resolution = entry(p, "Resolutions");
  const int32_t qtbl = entry(p, "QTbl");
  const int32_t side = entry(p, "Button Defination");
  const int32_t rotate = entry(p, "Muki Hosei");
  const int32_t blank = entry(p, "Skip Blank Page");
  const int32_t bleed = entry(p, "Reduce Bleed Through");

  // The starting values equal case 0, so an unknown choice such as 5 or -1 gives 300 dpi with mode
  // 1. Choices 0 and 1 share 300 dpi; just the mode tells them apart.
  int32_t dpi = 300;
  int32_t resoMode = 1;
  switch (resolution) {
    case 0: dpi = 300; resoMode = 1; break;
    case 1: dpi = 300; resoMode = 0; break;
    case 2: dpi = 200; resoMode = 0; break;
    case 3: dpi = 150; resoMode = 0; break;
    case 4: dpi = 600; resoMode = 0; break;
    default: break;
  }
  // Stored 2 and 3 change places (2 gives 3, 3 gives 2); 0 and unknown values such as 4 give 0.
  int32_t colorOut = 0;
  if (color == 1) colorOut = 1;
  else if (color == 2) colorOut = 3;
  else if (color == 3) colorOut = 2;

  KRProfileScanSettings out;
  // Unknown values fall differently by field: here, as for searchable, rotate and blank, any
  // nonzero value counts the same, while side and bleed test for exactly 1, so a bleed of 2 gives
  // 0.
  out.insert(QStringLiteral("File Format"), format == 0 ? 2 : 1);
  out.insert(QStringLiteral("PDFSearchable"), searchable == 0 ? 0 : 1);
  out.insert(QStringLiteral("Color Mode"), colorOut);
  out.insert(QStringLiteral("Resolutions"), dpi);
  out.insert(QString::fromLatin1(kKRProfileKeyResolutionsMode), resoMode);
  // 1 and any unknown value, such as 7 or -1, give the middle value 153.
  out.insert(QStringLiteral("QTbl"), qtbl == 0 ? 51 : (qtbl == 2 ? 255 : 153));
  out.insert(QStringLiteral("Button Defination"), side == 1 ? 1 : 3);
  out.insert(QStringLiteral("Muki Hosei"), rotate == 0 ? 0 : 1);
  out.insert(QStringLiteral("Skip Blank Page"), blank == 0 ? 0 : 1);
  out.insert(QStringLiteral("Reduce Bleed Through"), bleed == 1 ? 1 : 0);
  return out;
}

bool createMavlorinSetting(QVariantList* out) {
  if (!out) return false;
  out->clear();
  const QVariantMap d = readDomain();
  // Read in the stored order of the original reader; handed out in index order.
  const char* const readOrder[4] = {"Document", "Photograph", "Receipt", "Business Card"};
  // Paired with readOrder by position: "Photograph" is read second but lands in slot 3. Change
  // both arrays together.
  const int indexOf[4] = {kKRProfileIndexDocument, kKRProfileIndexPhotograph, kKRProfileIndexReceipt,
                          kKRProfileIndexBusinessCard};
  KRProfileScanSettings converted[4];
  for (int i = 0; i < 4; ++i) {
    const QVariant v = d.value(QString::fromLatin1(readOrder[i]));
    // A value that is not a dictionary counts as missing.
    if (v.typeId() != QMetaType::QVariantMap) {
      // The first bad profile ends the loop, so one line is written however many are bad. Nothing
      // has been appended yet, which keeps *out empty.
      kr::log::consoleWrite("createMavlorinSetting.....error:nil\n");
      return false;
    }
    const QVariantMap profile = v.toMap();
    // The dereference holds because nullopt is returned for a null pointer only.
    converted[indexOf[i]] = *getSeperatedSettingDict(&profile);
  }
  for (const KRProfileScanSettings& p : converted) out->append(p);
  return true;
}

void createMavlorinCommonSetting(QVariantMap* out) {
  if (!out) return;
  const QVariant v = readDomain().value(QStringLiteral("Common"));
  *out = v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

int getMavlorinScanMode() { return intValue(readDomain().value(QStringLiteral("ScanMode"))); }

int getMavlorinLaunchAtStart() { return intValue(readDomain().value(QStringLiteral("Launch At Start"))); }

int KRProfileIndexForScanMode(int scanMode) {
  // Callers must check for -1 before using the result as an array index.
  switch (scanMode) {
    case 1:
    case 2: return kKRProfileIndexDocument;
    case 3: return kKRProfileIndexBusinessCard;
    case 4: return kKRProfileIndexReceipt;
    case 5: return kKRProfileIndexPhotograph;
    default: return -1;
  }
}
