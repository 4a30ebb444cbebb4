/*
 * Holds one set of page-combining settings in memory: process mode, position, page size and up to
 * five custom page sizes. They live in file-level variables, so all callers share them. OpenConfig
 * names the preferences domain from the main bundle, lays the stored values over the defaults and
 * validates the result, going back to the defaults when that fails. After that, the Set methods
 * and DeleteCustomPage change memory alone, and SaveConfig carries the changes to the domain.
 * CloseConfig discards whatever was not saved.
 */
#include "KRUnitConfig.h"

#include <QVariantList>
#include <QVariantMap>

#include <optional>

#include "KRConfigInternal.h"
#include "KRCustomPageRules.h"
#include "KRLocalizedString.h"
#include "KRLogGlobals.h"
#include "KRTraceRing.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "NConfigMethods.h"

using namespace kr::config;
using kr::prefs::KrPrefsDomain;
using kr::prefs::PrefsStatus;

// The highest id SetCustomPageConfig has stored so far, handed to nextCustomPageId for a new page.
// It never falls here, and CloseConfig leaves it alone.
int32_t UnitConfig::gLastestCustomPageID = 0;

namespace {

constexpr int kMaxPages = 5;
// Lies outside the ranges of the mode and the codes, so a stored value that is no number takes the
// same correction as one out of range.
constexpr int32_t kTakenForNonNumber = -50;

// The settings in memory and the domain's name; both empty while closed.
std::optional<QVariantMap> gUnitPropertyList;
QString BNDL_PREF_NAME;

void trace(const char* function, const char* text) {
  if (dwTrcOnOffFlg & 0x80000601u) WriteLog(3, function, 1, -4960, text);
}

QString key(int kind) { return UnitConfig::GetKeyString(static_cast<short>(kind)); }

KrPrefsDomain domain() { return KrPrefsDomain(BNDL_PREF_NAME); }

// Gives a copy, so a caller that changes the list has to insert it back. Closed, missing and not
// an array all look like an empty list; hasPages tells these from an array that is there.
QVariantList pages() {
  const QVariant v = gUnitPropertyList ? gUnitPropertyList->value(key(kUniteCustomPagesizes)) : QVariant();
  return isArray(v) ? v.toList() : QVariantList();
}

bool hasPages() { return gUnitPropertyList && isArray(gUnitPropertyList->value(key(kUniteCustomPagesizes))); }

// Whether the stored pages pass; `withIds` gets them with an id each,
// `idsAdded` whether one was missing. A missing entry passes.
int checkPages(QVariantList* withIds, bool* idsAdded) {
  *idsAdded = false;
  // Reads the settings without testing for open, so callers test first. One bad page fails the
  // whole list, and withIds is then left untouched.
  const QVariant stored = gUnitPropertyList->value(key(kUniteCustomPagesizes));
  if (!stored.isValid()) return 0;
  if (!isArray(stored)) return UnitConfig::kFailed;
  QVariantList list = stored.toList();
  if (list.size() > kMaxPages) return UnitConfig::kFailed;
  // Unit 0 millimetres, 1 inches; up to 216 by 297 mm.
  const KRPageBounds mm = millimetreBounds(216.0, 297.0), inch = inchBounds(216.0, 297.0);
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (!isDictionary(list[i])) return UnitConfig::kFailed;
    QVariantMap page = list[i].toMap();
    // Name, width, height and unit must be there; the id alone may be missing.
    if (page.size() < 4) return UnitConfig::kFailed;
    const QVariant name = page.value(kCustomPageNameKey);
    if (!isString(name) || name.toString().size() > kCustomPageNameMax) return UnitConfig::kFailed;
    double w = 0, h = 0;
    if (!readReal(page.value(kCustomPageWidthKey), &w) || !readReal(page.value(kCustomPageHeightKey), &h))
      return UnitConfig::kFailed;
    int32_t unit = -1, id = 0;
    if (!readInt32(page.value(kCustomPageUnitKey), &unit) || (unit != 0 && unit != 1)) return UnitConfig::kFailed;
    if (page.contains(kCustomPageIdKey) && !readInt32(page.value(kCustomPageIdKey), &id)) return UnitConfig::kFailed;
    if (!withinBounds(unit == 0 ? mm : inch, w, h)) return UnitConfig::kFailed;
    if (!page.contains(kCustomPageIdKey)) {
      // The id follows from the position: the third page (i = 2) gets kFirstCustomPageId + 2.
      page.insert(kCustomPageIdKey, kFirstCustomPageId + static_cast<int32_t>(i));
      list[i] = page;
      *idsAdded = true;
    }
  }
  *withIds = list;
  return 0;
}

bool pageIdExists(const QVariantList& list, long id) {
  for (const QVariant& p : list) {
    int32_t stored = 0;
    if (isDictionary(p) && readInt32(p.toMap().value(kCustomPageIdKey), &stored) && stored == id) return true;
  }
  return false;
}

}  // namespace

bool UnitConfig::IsOpen() { return gUnitPropertyList.has_value(); }

bool UnitConfig::IsPreferenceFolderAccessible() { return NConfigMethods::IsPreferenceFolderAccessible(); }

int UnitConfig::OpenConfig() {
  // Closing first means that an open that returns an error leaves the settings closed, not on
  // their former values.
  CloseConfig();
  if (const auto language = KRLocalizedStringIfPresent(QStringLiteral("AppLanguage")))
    LANG_ID = language->trimmed().toInt();
  if (!IsPreferenceFolderAccessible()) return kPrefsFolder;
  const auto name = kr::bundle::mainBundle().infoString("CFBundleUniteID");
  if (!name || !KrPrefsDomain::isValidName(QString::fromStdString(*name))) return kFailed;
  BNDL_PREF_NAME = QString::fromStdString(*name);
  // The map must exist before ResetConfig, which does nothing while closed. The defaults go in
  // before ReadConfig, which overwrites just the keys it finds, so a key missing from the domain
  // keeps its default. Unreadable or invalid settings still give 0, with the defaults in place.
  gUnitPropertyList = QVariantMap();
  ResetConfig();
  if (ReadConfig() != 0 || VerifyValidateConfig() != 0) ResetConfig();
  return 0;
}

void UnitConfig::CloseConfig() {
  gUnitPropertyList.reset();
  BNDL_PREF_NAME.clear();
}

int UnitConfig::ReadConfig() {
  if (!gUnitPropertyList) return kFailed;
  QVariantMap stored;
  const PrefsStatus s = domain().read(&stored);
  if (s != PrefsStatus::Ok && s != PrefsStatus::NotFound) return kFailed;
  for (int k = kUniteProcessMode; k <= kUniteCustomPagesizeCode; ++k) {
    const auto it = stored.constFind(key(k));
    if (it != stored.constEnd()) gUnitPropertyList->insert(key(k), *it);
  }
  return 0;
}

// Replaces the whole map, so the custom pages go too. The domain is not touched.
int UnitConfig::ResetConfig() {
  if (!gUnitPropertyList) return 0;
  *gUnitPropertyList = QVariantMap{{key(kUniteProcessMode), 1},   {key(kUnitePositionX), -1},
                                   {key(kUnitePositionY), -1},    {key(kUnitePageSizeCode), 1},
                                   {key(kUniteCustomPagesizeCode), 0}};
  return 0;
}

int UnitConfig::VerifyValidateConfig() {
  if (!gUnitPropertyList) return kFailed;
  QVariantMap& d = *gUnitPropertyList;
  // Indexed by kind, so the kinds from kUniteProcessMode to kUniteCustomPagesizeCode have to stay
  // within 0 to 5.
  long values[6] = {};
  for (int k = kUniteProcessMode; k <= kUniteCustomPagesizeCode; ++k) {
    if (k == kUniteCustomPagesizes) continue;
    if (!d.contains(key(k))) return kFailed;
    int32_t n = 0;
    if (readInt32(d.value(key(k)), &n)) {
      values[k] = n;
    } else {
      d.remove(key(k));
      values[k] = kTakenForNonNumber;
    }
    switch (k) {
      case kUniteProcessMode:
        if (values[k] != 1 && values[k] != 2) {
          values[k] = 1;
          d.insert(key(k), 1);
        }
        break;
      case kUnitePageSizeCode: {
        // Relies on the process mode having been read and corrected earlier in this loop, which
        // starts with it. A code of 7 stays in mode 2 but becomes 1 in mode 1.
        const long top = values[kUniteProcessMode] == 2 ? 20 : 4;
        if (values[k] < 1 || values[k] > top) {
          values[k] = 1;
          d.insert(key(k), 1);
        }
        break;
      }
      default:
        break;  // positions: any number; a removed one stays removed
    }
  }
  const QVariant stored = d.value(key(kUniteCustomPagesizes));
  if (stored.isValid() && !isArray(stored)) return kFailed;

  // The pages are checked before anything reaches the domain, so that an open
  // that falls back to the defaults leaves the domain as it was.
  QVariantList withIds;
  bool idsAdded = false;
  const int pagesResult = checkPages(&withIds, &idsAdded);

  bool convertedCode = false;
  const long code = values[kUniteCustomPagesizeCode];
  // withIds is empty when there are no pages or their check failed, so a code that names a page id
  // then falls through to 0.
  if (code >= kFirstCustomPageId && pageIdExists(withIds, code)) {
    // kept
  } else if (code >= 1 && code <= kMaxPages) {
    // A code of 3 becomes 102.
    d.insert(key(kUniteCustomPagesizeCode), static_cast<int>(code + 99));  // a number of the earlier format
    convertedCode = true;
  } else {
    d.insert(key(kUniteCustomPagesizeCode), 0);
    // Page size code 20 goes with a chosen custom page; without one it falls back to 1.
    if (values[kUnitePageSizeCode] == 20) d.insert(key(kUnitePageSizeCode), 1);
  }
  if (pagesResult != 0) return pagesResult;
  // Saved at once, so that the next open finds the converted number and does not convert again.
  if (convertedCode) SaveConfig(kUniteCustomPagesizeCode);
  return VerifyValidateCustomPages();
}

int UnitConfig::VerifyValidateCustomPages() {
  if (!gUnitPropertyList) return kFailed;
  QVariantList withIds;
  bool idsAdded = false;
  if (const int rc = checkPages(&withIds, &idsAdded)) return rc;
  // Pages that all had an id are not written again; the domain is touched just when ids were
  // added.
  if (!idsAdded) return 0;
  gUnitPropertyList->insert(key(kUniteCustomPagesizes), withIds);
  return SaveConfig(kUniteCustomPagesizes);
}

// The page array is refused here because a number would replace it. The value is cut to 32 bits
// and not checked for range; VerifyValidateConfig does that.
void UnitConfig::SetConfig(Unite_ConfigKinds kind, long value) {
  const QString k = key(kind);
  if (!gUnitPropertyList || k.isNull() || kind == kUniteCustomPagesizes) return;
  gUnitPropertyList->insert(k, static_cast<int>(static_cast<int32_t>(value)));
}

// While closed, *value is left as the caller set it; when open, a missing or non-numeric setting
// gives 0. The overload with a default covers both cases with that default.
void UnitConfig::GetConfig(Unite_ConfigKinds kind, long* value) {
  if (!value || !gUnitPropertyList) return;
  *value = 0;
  int32_t n = 0;
  if (readInt32(gUnitPropertyList->value(key(kind)), &n)) *value = n;
}

void UnitConfig::GetConfig(Unite_ConfigKinds kind, int* value, int defaultValue) {
  if (!value) return;
  int32_t n = 0;
  const QString k = key(kind);
  *value = gUnitPropertyList && !k.isNull() && readInt32(gUnitPropertyList->value(k), &n) ? n : defaultValue;
}

int UnitConfig::SaveConfig(Unite_ConfigKinds kind) {
  if (!IsPreferenceFolderAccessible()) return kPrefsFolder;
  const QString k = key(kind);
  if (!gUnitPropertyList || k.isNull()) return kFailed;
  const auto it = gUnitPropertyList->constFind(k);
  KrPrefsDomain d = domain();
  // A missing page array is a valid state and is saved by removing its key, so deleted pages do
  // not come back at the next open. Any other missing kind is an error.
  if (it == gUnitPropertyList->constEnd()) {
    if (kind != kUniteCustomPagesizes) return kFailed;
    return d.removeValue(k) == PrefsStatus::Ok ? 0 : kFailed;
  }
  return d.setValue(k, *it) == PrefsStatus::Ok ? 0 : kFailed;
}

int UnitConfig::SaveConfig() {
  if (!IsPreferenceFolderAccessible()) return kPrefsFolder;
  if (!gUnitPropertyList) return kFailed;
  // Stops at the first failure; the kinds before it are already in the domain.
  for (int k = kUniteProcessMode; k <= kUniteCustomPagesizeCode; ++k)
    if (const int rc = SaveConfig(static_cast<Unite_ConfigKinds>(k))) return rc;
  return 0;
}

int UnitConfig::GetCustomPagesCount() { return static_cast<int>(pages().size()); }

// Page numbers count from 1, so 0 can mean not found: a match at i = 1 returns 2. An entry without
// a readable id ends the search with 0, even if a later page would match.
int UnitConfig::GetCustomPageSizeIndexByID(long id) {
  if (!gUnitPropertyList || id < kFirstCustomPageId) return 0;
  const QVariantList list = pages();
  for (qsizetype i = 0; i < list.size(); ++i) {
    int32_t stored = 0;
    if (!isDictionary(list[i]) || !readInt32(list[i].toMap().value(kCustomPageIdKey), &stored)) return 0;
    if (stored == id) return static_cast<int>(i + 1);
  }
  return 0;
}

int UnitConfig::GetCustomPageSizeIDByIndex(long number) {
  const QVariantList list = pages();
  int32_t id = 0;
  if (number < 1 || number > list.size() || !isDictionary(list[number - 1])) return 0;
  return readInt32(list[number - 1].toMap().value(kCustomPageIdKey), &id) ? id : 0;
}

// The pages behind it move down by one number but keep their ids, which is why the chosen page is
// stored by id. A code that named the deleted page stays until VerifyValidateConfig finds no such
// id.
void UnitConfig::DeleteCustomPage(long number) {
  QVariantList list = pages();
  if (!gUnitPropertyList || number < 1 || number > list.size()) return;
  list.removeAt(number - 1);
  gUnitPropertyList->insert(key(kUniteCustomPagesizes), list);
}

void UnitConfig::SetCustomPageConfig(long number, const QString& name, double width, double height,
                                     signed char unit) {
  if (!gUnitPropertyList) return;
  QVariantList list = pages();
  const long n = number - 1, count = list.size();
  // With three pages, numbers 1 to 3 replace a page, 4 appends one and 5 is refused, so no gaps
  // arise. With five pages, 6 is refused by the limit.
  if (n < 0 || n > count || n > kMaxPages - 1) {
    trace("UnitConfig::SetCustomPageConfig", "Out of custom pages array range");
    return;
  }
  int32_t id = 0;
  if (n < count) {
    // A replaced page keeps its id, so a custom page size code that names it stays valid. Without
    // a readable id nothing is changed.
    if (!isDictionary(list[n]) || !readInt32(list[n].toMap().value(kCustomPageIdKey), &id)) return;
  } else {
    id = nextCustomPageId(list, gLastestCustomPageID);
  }
  // Built afresh, so other keys of the replaced entry are not carried over. Size and unit are
  // stored unchecked; checkPages applies the bounds.
  QVariantMap page;
  if (!name.isNull()) page.insert(kCustomPageNameKey, name);
  page.insert(kCustomPageWidthKey, width);
  page.insert(kCustomPageHeightKey, height);
  page.insert(kCustomPageUnitKey, static_cast<int>(unit));
  page.insert(kCustomPageIdKey, id);
  if (n < count)
    list[n] = page;
  else
    list.append(page);
  gUnitPropertyList->insert(key(kUniteCustomPagesizes), list);
  if (gLastestCustomPageID < id) gLastestCustomPageID = id;
}

// The results are filled in order, name, width, height, unit, and any pointer may be null. At the
// first unreadable field the method stops: earlier results are set, later ones keep the caller's
// values, so callers should initialise them.
void UnitConfig::GetCustomPageConfig(long number, QString* name, double* width, double* height, signed char* unit) {
  static const char* const kFunction = "UnitConfig::GetCustomPageConfig";
  if (!hasPages()) return;
  const QVariantList list = pages();
  if (number < 1 || number > list.size()) {
    trace(kFunction, "Out of custom pages array range");
    return;
  }
  if (!isDictionary(list[number - 1])) {
    trace(kFunction, "dict can't be got");
    return;
  }
  const QVariantMap page = list[number - 1].toMap();
  const QVariant n = page.value(kCustomPageNameKey);
  if (!isString(n)) {
    trace(kFunction, "strPageName can't be got");
    return;
  }
  if (name) *name = n.toString();
  double w = 0, h = 0;
  if (!readReal(page.value(kCustomPageWidthKey), &w)) {
    trace(kFunction, "numPageHorizontal can't be got");
    return;
  }
  if (width) *width = w;
  if (!readReal(page.value(kCustomPageHeightKey), &h)) {
    trace(kFunction, "numPageVertical can't be got");
    return;
  }
  if (height) *height = h;
  int32_t u = 0;
  if (!readInt32(page.value(kCustomPageUnitKey), &u)) {
    trace(kFunction, "numPageSizeUnit can't be got");
    return;
  }
  if (unit) *unit = static_cast<signed char>(u);
}

// These strings are the keys in the domain, so a changed one no longer finds its stored value. A
// null result makes SetConfig do nothing and SaveConfig fail.
QString UnitConfig::GetKeyString(short kind) {
  switch (kind) {
    case kUniteProcessMode: return QStringLiteral("Process Mode");
    case kUnitePositionX: return QStringLiteral("Position X");
    case kUnitePositionY: return QStringLiteral("Position Y");
    case kUnitePageSizeCode: return QStringLiteral("Page Size Code");
    case kUniteCustomPagesizes: return QStringLiteral("Custom Pagesizes");
    case kUniteCustomPagesizeCode: return QStringLiteral("Custom Pagesize Code");
    default: return QString();
  }
}

QString UnitConfig::GetCustomPageKeyString(short k) {
  switch (k) {
    case 0: return kCustomPageNameKey;
    case 1: return kCustomPageWidthKey;
    case 2: return kCustomPageHeightKey;
    case 3: return kCustomPageIdKey;
    case 4: return kCustomPageUnitKey;
    default: return QString();
  }
}
