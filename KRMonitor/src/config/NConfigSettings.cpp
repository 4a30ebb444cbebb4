// Settings by kind and device type: getters and setters with their routing,
// arrays under a kind, the save checks, the values kept only in the domain,
// and the OCR summary an extension application receives.
#include <optional>

#include "KRAppGlobals.h"
#include "KRConfigHooks.h"
#include "KRConfigInternal.h"
#include "KRLogGlobals.h"
#include "KrPrefs.h"
#include "NConfigMethods.h"

using namespace kr::config;

namespace {

// "Page Size Code" as callers give it, turned into the stored code.
long storedValue(unsigned long k, long value) {
  // Both conversions read LANG_ID, so callers hold a guard around this function.
  if (k == kind::PageSizeCode) return pageSizePopupToStored(value, LANG_ID);
  if (k == kind::PageSizeCodeLenk) return pageSizePopupToStoredLenk(value, LANG_ID);
  return value;
}

// Which set is current is a matter of pointer identity: gPropertyList points at one of the sets,
// and their contents are not compared. The first test keeps two null pointers from counting as a
// match.
bool overheadCurrent() { return gPropertyList && gPropertyList == gPropertyListLenk; }

// A value of the manager's preferences domain, read at each call.
std::optional<QVariant> domainValue(const QString& key, int* bundleError) {
  // An empty result can mean either a failed bundle lookup or a value that is not there;
  // bundleError tells the two apart.
  QString id;
  *bundleError = mainBundleIdentifier(&id);
  if (*bundleError != 0) return std::nullopt;
  return kr::prefs::KrPrefsDomain(id).value(key);
}

}  // namespace

namespace kr::config {

// Succeeds when the kind and the dictionary both have key names and the given set holds the kind.
// The device type only takes part in choosing the dictionary's key.
int saveCheckKindInDomainDictionary(const QVariantMap& current, unsigned long k, unsigned long dictionaryKind,
                                    unsigned char deviceType) {
  const QString dictKey = KRConfigKeyString(static_cast<long>(dictionaryKind), deviceType);
  const QString key = KRConfigKeyString(static_cast<long>(k));
  if (dictKey.isNull() || key.isNull() || !current.contains(key)) return kKRConfigFailed;
  QVariantMap domain;
  readDomain(&domain);
  const QVariant stored = domain.value(dictKey);
  QVariantMap copy = isDictionary(stored) ? stored.toMap() : QVariantMap();
  copy.insert(key, current.value(key));  // checked, never stored
  return 0;
}

int saveCheckDevice(unsigned char deviceType) {
  // The overhead set is checked where it is; the current set stays as it is.
  const QVariantMap* set = deviceType >= kKRDeviceTypeOverhead ? gPropertyListLenk : gPropertyList;
  if (!set) return 0;
  QVariantMap collected;
  for (unsigned long k = 0; k < kKRConfigKindCount; ++k) {
    const QString key = KRConfigKeyString(static_cast<long>(k));
    if (IsInDeviceSettingsDictionary(k) && !key.isNull() && set->contains(key)) collected.insert(key, set->value(key));
  }
  return 0;
}

// Requires every stored kind up to LastStoredKind to be present in the ordinary set, apart from
// the two skipped and the optional ones. The two checks after the loop return 0 on every path, so
// the loop alone decides the result.
int saveCheckAll() {
  if (!gPropertyListFenx) return kKRConfigFailed;
  for (unsigned long k = 0; k <= kind::LastStoredKind; ++k) {
    if (k == 43 || k == kind::PredefineAppList) continue;
    // These kinds may be absent without making the check fail.
    const bool optional = k == kind::ExtAppSettings || k == kind::AppSettingsFolder || k == kind::FirstLaunchList ||
                          (k >= kind::ApplicationList && k <= kind::ExternAppIndex);
    if (!optional && !gPropertyListFenx->contains(KRConfigKeyString(static_cast<long>(k)))) return kKRConfigFailed;
  }
  pickPaneModeCheck(hubPickPane(), hubPickPaneIndex());
  saveCheckDevice(kKRDeviceTypeOverhead);
  return 0;
}

}  // namespace kr::config

// ----- getters and setters --------------------------------------------------------

void NConfigMethods::GetConfig(unsigned long kind, long* value) {
  if (!value) return;
  // The guard covers the whole routed lookup, since that lookup starts from the shared current
  // set.
  ReadGuard guard;
  getIntRouted(gPropertyList, kind, value);
}

void NConfigMethods::GetConfig(unsigned long kind, QString* value) {
  if (!value) return;
  ReadGuard guard;
  getStringRouted(gPropertyList, kind, value);
}

void NConfigMethods::SetConfig(unsigned long kind, long value) {
  WriteGuard guard;
  // The page size conversion runs inside the guard too, because it depends on LANG_ID.
  setRouted(gPropertyList, kind, number(storedValue(kind, value)));
}

void NConfigMethods::SetConfig(unsigned long kind, const QString& value) {
  // A null string means there is nothing to set; an empty string that is not null goes through.
  if (value.isNull()) return;
  WriteGuard guard;
  setRouted(gPropertyList, kind, value);
}

void NConfigMethods::GetConfig(unsigned long kind, long* value, const QVariantMap* dictionary) {
  // With a null dictionary the value is left as it was; with a dictionary that lacks a usable
  // number it becomes 0.
  if (!value || !dictionary) return;
  *value = 0;
  int32_t n = 0;
  if (!readInt32(dictionary->value(KRConfigKeyString(static_cast<long>(kind))), &n)) return;
  ReadGuard guard;  // LANG_ID changes at an open
  *value = kind == kr::config::kind::PageSizeCode ? pageSizeStoredToPopup(n, LANG_ID) : n;
}

void NConfigMethods::GetConfig(unsigned long kind, QString* value, const QVariantMap* dictionary) {
  if (!value) return;
  *value = QString();
  if (!dictionary) return;
  const QVariant v = dictionary->value(KRConfigKeyString(static_cast<long>(kind)));
  if (isString(v)) *value = v.toString();
}

void NConfigMethods::SetConfig(unsigned long kind, long value, QVariantMap* dictionary) {
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  if (!dictionary || key.isNull()) return;
  // A read guard is enough, since the dictionary written to belongs to the caller and only LANG_ID
  // is shared.
  ReadGuard guard;  // LANG_ID changes at an open
  dictionary->insert(key, number(storedValue(kind, value)));
}

// Takes no guard, because it uses neither the shared sets nor LANG_ID.
void NConfigMethods::SetConfig(unsigned long kind, const QString& value, QVariantMap* dictionary) {
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  if (!dictionary || value.isNull() || key.isNull()) return;
  dictionary->insert(key, value);
}

namespace {

// Writes into the set of the device type and leaves that type's set current.
void setWithDevice(unsigned long kind, const QVariant& value, unsigned char deviceType) {
  // The target is chosen from the device type and not from gPropertyList, so the write does not
  // depend on which set was current before the call.
  QVariantMap* target = deviceType >= kKRDeviceTypeOverhead ? gPropertyListLenk : gPropertyListFenx;
  // A kind held only in the ordinary set lands there whichever set is the target.
  if (value.isValid()) setRouted(target, kind, value);
  // Runs even when the value was invalid and nothing was written. Later calls that go through
  // gPropertyList then work on the set picked here.
  gPropertyList = deviceType == kKRDeviceTypeOverhead ? gPropertyListLenk : gPropertyListFenx;
}

}  // namespace

void NConfigMethods::SetConfigWithDevice(unsigned long kind, long value, unsigned char deviceType) {
  WriteGuard guard;
  // The conversion happens before the current set is switched, but under the same guard.
  setWithDevice(kind, number(storedValue(kind, value)), deviceType);
}

void NConfigMethods::SetConfigWithDevice(unsigned long kind, const QString& value, unsigned char deviceType) {
  WriteGuard guard;
  // A null string is passed as an invalid QVariant so that nothing is stored. A QVariant made
  // directly from a null QString would still be valid and would be written.
  setWithDevice(kind, value.isNull() ? QVariant() : QVariant(value), deviceType);
}

// ----- arrays ------------------------------------------------------------------------

QVariant NConfigMethods::GetArrayForKey(KR_ConfigKinds kind) {
  ReadGuard guard;
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  if (!gPropertyList || key.isNull()) return QVariant();
  const QVariant v = gPropertyList->value(key);
  // The caller gets either an array or an invalid QVariant, so a stored value of another type
  // looks the same as a missing one.
  return isArray(v) ? v : QVariant();
}

// Appends the text to the array under this kind and creates the array when the key is absent.
// Duplicates are not looked for, so adding the same text twice gives two entries.
int NConfigMethods::AddConfigInArray(KR_ConfigKinds kind, const QString& value) {
  WriteGuard guard;
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  if (!gPropertyList || value.isNull() || key.isNull()) return kKRConfigArrayFailed;
  const QVariant stored = gPropertyList->value(key);
  // A value of another type is refused here; otherwise toList would not give its content and the
  // insert below would overwrite it.
  if (stored.isValid() && !isArray(stored)) return kKRConfigArrayFailed;
  QVariantList list = stored.toList();
  list.append(value);
  gPropertyList->insert(key, list);
  return 0;
}

// ----- save checks ---------------------------------------------------------------------

int NConfigMethods::SaveConfig(unsigned long kind) {
  ReadGuard guard;
  // For device kinds of the overhead set the outcome of the check is not passed on: this branch
  // returns 0 either way.
  if (IsInDeviceSettingsDictionary(kind) && overheadCurrent()) {
    saveCheckKindInDomainDictionary(*gPropertyList, kind, kr::config::kind::SettingsFor, kKRDeviceTypeOverhead);
    return 0;
  }
  if (KRConfigKeyString(static_cast<long>(kind)).isNull()) return kKRConfigFailed;
  // These lists pass without a lookup, whether or not the current set holds them.
  if (kind == kr::config::kind::ApplicationList || kind == kr::config::kind::CustomPagesizes ||
      kind == kr::config::kind::CustomPagesizesLenk)
    return 0;
  QVariant v;
  if (!findRoutedValue(gPropertyList, kind, &v)) return kKRConfigFailed;
  return v.isValid() ? 0 : kKRConfigFailed;
}

int NConfigMethods::SaveConfig() {
  ReadGuard guard;
  return saveCheckAll();
}

int NConfigMethods::SaveConfigWithDevice(unsigned long kind, unsigned long dictionaryKind, unsigned char deviceType) {
  ReadGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  // The value is looked up in the current set whatever the device type, which only selects the
  // dictionary.
  return saveCheckKindInDomainDictionary(*gPropertyList, kind, dictionaryKind, deviceType);
}

int NConfigMethods::SaveConfigWithDevice(unsigned char deviceType) {
  ReadGuard guard;
  return saveCheckDevice(deviceType);
}

int NConfigMethods::SaveStatusWndConfig() {
  ReadGuard guard;
  if (!gPropertyListFenx) return kKRConfigFailed;
  // Both coordinates must be present; a position with just one of them fails.
  return gPropertyListFenx->contains(KRConfigKeyString(kr::config::kind::StatusWindowLeft)) &&
                 gPropertyListFenx->contains(KRConfigKeyString(kr::config::kind::StatusWindowTop))
             ? 0
             : kKRConfigFailed;
}

// Tests the preferences folder first, then checks the application of the current profile. Profile
// 0 goes through the ordinary check of one kind; another profile must already exist as a
// dictionary in the Scanning Settings of the domain.
int NConfigMethods::SaveApplicationID() {
  if (!IsPreferenceFolderAccessible()) {
    reportInaccessiblePreferencesFolder(true);
    return kKRConfigPrefsFolder;
  }
  ReadGuard guard;
  const long profile = gPropertyList ? currentProfile(*gPropertyList) : 0;
  // SaveConfig takes a ReadGuard of its own while this one is still held, so the guard has to
  // allow nested reads in one thread.
  if (profile == 0) return SaveConfig(kr::config::kind::ApplicationID);
  QVariantMap domain;
  readDomain(&domain);
  const QVariant stored = domain.value(KRConfigKeyString(kr::config::kind::ScanningSettings));
  if (!isArray(stored)) return kKRConfigFailed;
  const QVariantList list = stored.toList();
  // Profile n is entry n - 1. The range tests must come first, because the last test indexes the
  // list.
  if (profile < 0 || profile > list.size() || !isDictionary(list[profile - 1])) return kKRConfigFailed;
  long applicationId = 0;
  getIntRouted(gPropertyList, kr::config::kind::ApplicationID, &applicationId);
  QVariantMap entry = list[profile - 1].toMap();
  entry.insert(KRConfigKeyString(kr::config::kind::ApplicationID), number(applicationId));  // checked, never stored
  return 0;
}

// ----- values of the domain --------------------------------------------------------------

int NConfigMethods::SetDeviceType(unsigned char deviceType) {
  // The value is built for the domain's identifier and never stored.
  (void)deviceType;
  return mainBundleIdentifier(nullptr) == 0 ? 0 : kKRConfigFailed;
}

// Reads the type from the domain at each call. A missing value, a non-number or a type not listed
// gives DEFAULT_DEVICE_TYPE with success; the errors are a null pointer and a failed bundle
// lookup.
int NConfigMethods::GetDeviceType(unsigned char* deviceType) {
  if (!deviceType) return kKRConfigFailed;
  int bundleError = 0;
  const auto stored = domainValue(KRConfigKeyString(kr::config::kind::DeviceType), &bundleError);
  if (bundleError != 0) return kKRConfigFailed;
  int32_t n = 0;
  // "Device Type" is an 8-bit number: a stored value outside one byte is not one.
  if (stored && readInt32(*stored, &n) && n >= -128 && n <= 255) {
    // A negative number is the signed reading of the same byte: -86 becomes 170, which is
    // accepted. The range test has to come before the cast, since 266 would otherwise be cut to 10
    // and pass as a known type.
    const unsigned char t = static_cast<unsigned char>(n);
    switch (t) {
      case 0: case 1: case 2: case 10: case 11: case 12: case 13: case 14: case 16:
      case 20: case 21: case 22: case 23: case 30: case 40: case 154: case 162: case 170:
        *deviceType = t;
        return 0;
      default:
        break;
    }
  }
  *deviceType = DEFAULT_DEVICE_TYPE;
  return 0;
}

int NConfigMethods::SetCropReport(long value) {
  if (!IsPreferenceFolderAccessible()) {
    reportInaccessiblePreferencesFolder(false);
    return 0;
  }
  (void)value;  // built for the domain and never stored
  return 0;
}

int NConfigMethods::GetCropReport(long* value) {
  if (!value) return 0;
  int bundleError = 0;
  const auto stored = domainValue(KRConfigKeyString(kr::config::kind::CropReport), &bundleError);
  // Reached for a missing value and for a failed bundle lookup alike; both report 1.
  if (!stored) {
    *value = 1;
    return 0;
  }
  int32_t n = 0;
  // Any number other than 0 is reported as 1. A stored value that is not a number leaves the
  // caller's value unchanged.
  if (readInt32(*stored, &n)) *value = n != 0 ? 1 : 0;
  return 0;
}

// ----- extension application summary ----------------------------------------------------

int NConfigMethods::GetManagerSettings(QVariantMap* target, bool pickPane) {
  if (!target) return kKRConfigFailed;
  const KRConfigManagerSettingsState state = managerSettingsState();
  // Written before the checks further down, so the target holds these two entries even when the
  // call then fails. A finished searchable PDF reports 0 in place of the counter.
  target->insert(QStringLiteral("CancelPDFs"), number(state.bFinishSearchablePDF ? 0 : state.iCancelPDFs));
  target->insert(QStringLiteral("PDFPages"), number(state.iPDFPages));

  ReadGuard guard;
  QVariantMap source;
  // An index other than 1 means a predefined setting, for which fixed values are reported. No
  // stored set is needed, so this comes before the test of gPropertyList.
  if (pickPane && hubPickPaneIndex() != 1) {
    target->insert(QStringLiteral("ManagerOCR"), number(0));
    target->insert(QStringLiteral("PDFPageOCR"), number(1));
    target->insert(QStringLiteral("PDFLagOCR"), number(10));
    target->insert(QStringLiteral("Split Page Num"), number(0));
    return 0;
  }
  if (!gPropertyList) return kKRConfigFailed;
  // Index 1 takes the custom quick-launch dictionary as source; without the pick pane the source
  // is the current profile.
  if (pickPane) {
    const QVariant pp = gPropertyList->value(KRConfigKeyString(kr::config::kind::PickpaneSettings));
    if (!isDictionary(pp)) return kKRConfigFailed;
    source = pp.toMap();
  } else if (!profileAt(*gPropertyList, currentProfile(*gPropertyList), &source)) {
    return kKRConfigFailed;
  }
  auto copy = [&](unsigned long k, const char* name) {
    const QString key = KRConfigKeyString(static_cast<long>(k));
    // A kind missing from the source is skipped, so an entry the target already had under that
    // name survives.
    if (source.contains(key)) target->insert(QString::fromLatin1(name), source.value(key));
  };
  copy(kr::config::kind::PDFSearchable, "ManagerOCR");
  copy(kr::config::kind::PDFPageOcr, "PDFPageOCR");
  copy(kr::config::kind::PDFLagOcr, "PDFLagOCR");
  const QString splitKey = KRConfigKeyString(kr::config::kind::FileSplit);
  if (source.contains(splitKey)) {
    // The page number counts only while splitting is on. FileSplit 0 writes 0 even if a page
    // number is stored, and a source without FileSplit leaves the target's entry alone.
    if (intValue(source, splitKey, 0) != 0)
      copy(kr::config::kind::SplitPageNumber, "Split Page Num");
    else
      target->insert(QStringLiteral("Split Page Num"), number(0));
  }
  return 0;
}
