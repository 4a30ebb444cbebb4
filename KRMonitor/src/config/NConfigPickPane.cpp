// Quick-launch settings: the custom "Pickpane Settings", the three predefined
// "Korrivan PPPreSettings", and the stored quick-launch mode.
#include "KRAppGlobals.h"
#include "KRConfigInternal.h"
#include "KRLogGlobals.h"
#include "KrPrefs.h"
#include "NConfigMethods.h"

using namespace kr::config;

namespace {

// Index 2 (predefined setting 0) for the device types whose default resolution is 5, else 3.
long defaultPickPaneIndex() { return KRConfigDefaultResolutions(DEFAULT_DEVICE_TYPE) == 5 ? 2 : 3; }

}  // namespace

namespace kr::config {

// Returns 0 when the kind has a key name and the dictionary holds that key, and kKRConfigFailed
// otherwise.
int savePPCheck(unsigned long kind, const QVariantMap* dictionary) {
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  if (!dictionary || key.isNull()) return kKRConfigFailed;
  QVariantMap domain;
  readDomain(&domain);
  const QVariant stored = domain.value(KRConfigKeyString(kind::PickpaneSettings));
  QVariantMap copy = isDictionary(stored) ? stored.toMap() : QVariantMap();
  if (!dictionary->contains(key)) return kKRConfigFailed;
  copy.insert(key, dictionary->value(key));  // checked, never stored
  return 0;
}

int pickPaneModeCheck(unsigned char on, long index) {
  // The two numbers are built for the domain and never stored.
  (void)on;
  (void)index;
  return 0;
}

}  // namespace kr::config

// Fills the first three entries of PPPreSettings from the defaults of the device type; Resolutions
// is the one kind set differently per entry. The old list is read from gPropertyListFenx, while
// the result goes into gPropertyList.
void NConfigMethods::SetPredefPPListConfig(unsigned char deviceType) {
  WriteGuard guard;
  if (!gPropertyList) return;
  const QString key = KRConfigKeyString(kind::PPPreSettings);
  QVariantList list;
  if (gPropertyListFenx) {
    const QVariant stored = gPropertyListFenx->value(key);
    if (isArray(stored)) list = stored.toList();
  }
  // The order matters: defaultPickPaneIndex relies on entry 0 having resolution 5 and entry 1
  // having resolution 1, because an index is the entry number plus 2.
  static constexpr long kResolutions[3] = {5, 1, 3};
  for (int i = 0; i < 3; ++i) {
    QVariantMap entry;
    profileDefaults(deviceType, &entry);
    entry.insert(KRConfigKeyString(kind::Resolutions), number(kResolutions[i]));
    // A stored list of one entry has that entry overwritten and two appended; a list of five keeps
    // its entries 3 and 4 untouched.
    if (i < list.size())
      list[i] = entry;
    else
      list.append(entry);
  }
  gPropertyList->insert(key, list);
}

void NConfigMethods::GetPPPredefSettingListValue(unsigned long index, unsigned long kind, long* value) {
  if (!value) return;
  ReadGuard guard;
  // Without a current set the caller's value stays as it was; past this point a missing or
  // non-numeric entry gives 0.
  if (!gPropertyList) return;
  *value = 0;
  QVariant v;
  predefinedValue(index, kind, &v);
  int32_t n = 0;
  if (!readInt32(v, &n)) return;
  *value = kind == kr::config::kind::PageSizeCode ? pageSizeStoredToPopup(n, LANG_ID) : n;
}

void NConfigMethods::GetPPPredefSettingListStringValue(unsigned long index, unsigned long kind, QString* value) {
  if (!value) return;
  ReadGuard guard;
  // As in the integer getter, the caller's string is left alone without a current set and becomes
  // a null string when the stored value is not text.
  if (!gPropertyList) return;
  *value = QString();
  QVariant v;
  predefinedValue(index, kind, &v);
  if (isString(v)) *value = v.toString();
}

void NConfigMethods::SetPPPredefToPPCustom(unsigned long index) {
  WriteGuard guard;
  if (!gPropertyList) return;
  const QVariant arr = gPropertyList->value(KRConfigKeyString(kind::PPPreSettings));
  if (!isArray(arr)) return;
  const QVariantList list = arr.toList();
  // The cast comes before the subtraction so that index 0 or 1 gives a negative entry, which the
  // next line rejects, instead of wrapping to a huge number. Index 2 selects entry 0 and index 4
  // entry 2.
  const long entry = static_cast<long>(index) - 2;
  if (entry < 0 || entry >= list.size() || !isDictionary(list[entry])) return;
  QVariantMap copy = list[entry].toMap();
  const QString ppKey = KRConfigKeyString(kind::PickpaneSettings);
  const QString extKey = KRConfigKeyString(kind::ExtAppSettings);
  const QVariantMap current = gPropertyList->value(ppKey).toMap();
  // The whole custom dictionary is replaced below, so its extension-application data is carried
  // over here; without this the copy would lose it.
  if (current.contains(extKey)) copy.insert(extKey, current.value(extKey));
  gPropertyList->insert(ppKey, copy);
}

int NConfigMethods::SavePPConfig(unsigned long kind, const QVariantMap* dictionary) {
  return savePPCheck(kind, dictionary);
}

int NConfigMethods::SetPickPaneMode(unsigned char on, long index) {
  if (isRegisterByExtApp()) return 0;
  return pickPaneModeCheck(on ? 1 : 0, index);
}

// One stored number carries both results. Modes 2 to 4 mean on, with the mode itself as index, so
// 3 gives on = 1 and index = 3. Modes 0 and 1 are the on flag, and the index comes from its own
// key. A mode that is no number or lies outside 0 to 4 gives on and the device default.
int NConfigMethods::GetPickPaneMode(unsigned char* on, long* index) {
  if (!on || !index) return 0;
  if (isRegisterByExtApp()) {
    *on = 0;
    // The index is also an input on this path: 0 becomes 1, and another value is handed back
    // unchanged.
    if (*index == 0) *index = 1;
    return 0;
  }
  QString id;
  QVariantMap domain;
  if (mainBundleIdentifier(&id) == 0) kr::prefs::KrPrefsDomain(id).read(&domain);
  int32_t mode = 0;
  if (!readInt32(domain.value(QStringLiteral("Pickpane Mode")), &mode) || mode < 0 || mode > 4) {
    *on = 1;
    *index = defaultPickPaneIndex();
    return 0;
  }
  if (mode <= 1) {
    *on = static_cast<unsigned char>(mode);
    int32_t stored = 0;
    const bool valid = readInt32(domain.value(QStringLiteral("Pickpane Mode index")), &stored) && stored >= 1 &&
                       stored <= 4;
    *index = valid ? stored : 1;
    return 0;
  }
  *on = 1;
  *index = mode;
  return 0;
}
