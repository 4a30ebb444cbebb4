// Opening, reading and versioning the configuration.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <new>

#include "KRCommonFiles.h"
#include "KRConfigHooks.h"
#include "KRConfigInternal.h"
#include "KRConsoleLog.h"
#include "KRLocalizedString.h"
#include "KRLogGlobals.h"
#include "KrFolders.h"
#include "NConfigMethods.h"

using namespace kr::config;

namespace {

// Layout versions: "Page Size Code" was stored as a popup position up to 6009.
constexpr int32_t kLastPositionVersion = 6009;
// Stands in when the stored domain has no device type. Being above 6009, it keeps the
// popup-position migration in KindReader::take from running.
constexpr int32_t kCurrentVersion = 6010;

void consoleLine(const char* text) { kr::log::consoleWrite(std::string(text) + "\n"); }

// The caller must hold the WriteGuard. The two sets are owned here, while gPropertyList is just an
// alias to one of them, so it is cleared and not deleted. Calling this with nothing open is
// harmless, since deleting null does nothing.
void closeLocked() {
  delete gPropertyListFenx;
  delete gPropertyListLenk;
  gPropertyListFenx = nullptr;
  gPropertyListLenk = nullptr;
  gPropertyList = nullptr;
}

// Compares pointers, with the null test first: after closeLocked both are null and would otherwise
// compare equal.
bool overheadIsCurrent() { return gPropertyList && gPropertyList == gPropertyListLenk; }

// The per-kind rules shared by both readers: kinds 26 and 27 by current set,
// their migration from popup positions, "Setting Index" under an extension
// application's registration, and "BW Brightness Setting" after "MMR2".
class KindReader {
 public:
  // One reader serves one pass over one source, because the values it remembers must not leak into
  // the next profile or set.
  explicit KindReader(bool overheadCurrent) : overhead_(overheadCurrent) {}

  // Applies `source`'s value of kind `k` (present or not) to `target`.
  void take(unsigned long k, const QVariantMap& source, QVariantMap* target, bool withMultifeedRule) {
    // Kinds must arrive in ascending order: what is remembered from one kind affects those taken
    // later. A kind without a key string is skipped.
    const QString key = KRConfigKeyString(static_cast<long>(k));
    if (key.isNull()) return;
    const auto it = source.constFind(key);
    if (it == source.constEnd()) {
      // An absent kind normally leaves the target's default alone. Here the multifeed setting
      // inherits the mixed paper size value seen earlier in the same source; copyOver turns this
      // rule off for profiles.
      if (withMultifeedRule && k == kind::MixedPaperSizeMultifeed && has31_) target->insert(key, v31_);
      if (k == kind::BWBrightness && sawMMR2_) target->insert(key, number(1));
      return;
    }
    if (k == kind::MMR2) sawMMR2_ = true;
    if (k == kind::MixedPaperSize) {
      has31_ = true;
      v31_ = *it;
    }
    // Each set receives its own page size kind and ignores the other's, even when the source holds
    // both.
    if ((k == kind::PageSizeCode && overhead_) || (k == kind::PageSizeCodeLenk && !overhead_)) return;
    QVariant v = *it;
    int32_t n = 0;
    // With version 6009 a readable integer is converted from popup position to stored code; with
    // 6010 it is copied as it is. A value that readInt32 rejects is also copied unchanged.
    if (V1010_PLIST_VERSION <= kLastPositionVersion && readInt32(v, &n)) {
      if (k == kind::PageSizeCode) v = number(pageSizePopupToStored(n, LANG_ID));
      if (k == kind::PageSizeCodeLenk) v = number(pageSizePopupToStoredLenk(n, LANG_ID));
    }
    if (k == kind::SettingIndex && isRegisterByExtApp()) v = number(0);
    target->insert(key, v);
  }

 private:
  bool overhead_;
  bool sawMMR2_ = false;
  bool has31_ = false;
  QVariant v31_;
};

// Lays the source over whatever the target already holds, so keys missing from the source keep
// their defaults. Page sizes are migrated according to V1010_PLIST_VERSION as the last domain read
// left it.
int copyOver(const QVariantMap& source, QVariantMap* target, bool overheadCurrent) {
  KindReader reader(overheadCurrent);
  for (unsigned long k = 0; k <= kind::LastStoredKind; ++k)
    if (k != 43) reader.take(k, source, target, false);
  return 0;
}

// "Scanning Settings" of the domain's top level, each entry over the profile defaults.
QVariantList readProfiles(const QVariantMap& domain, bool overheadCurrent) {
  QVariantList out;
  const QVariant stored = domain.value(KRConfigKeyString(kind::ScanningSettings));
  // An empty result tells the callers to keep the scanning settings the set already has.
  if (!isArray(stored)) return out;
  for (const QVariant& entry : stored.toList()) {
    // Entries that are not dictionaries are dropped, so later profiles move up: if the second of
    // three is malformed, the third becomes the second.
    if (!isDictionary(entry)) continue;
    QVariantMap profile;
    profileDefaults(hardwareType(), &profile);
    if (copyOver(entry.toMap(), &profile, overheadCurrent) == 0) out.append(profile);
  }
  return out;
}

int readPickpane(const QVariantMap& source, QVariantMap* set, bool overheadCurrent) {
  const QString key = KRConfigKeyString(kind::PickpaneSettings);
  const QVariant stored = source.value(key);
  // A missing or malformed entry counts as success and leaves the set's own pickpane settings in
  // place.
  if (!isDictionary(stored)) return 0;
  QVariantMap pp;
  profileDefaults(hardwareType(), &pp);
  const int rc = copyOver(stored.toMap(), &pp, overheadCurrent);
  if (rc != 0) return rc;
  set->insert(key, pp);
  return 0;
}

// Runs under the caller's WriteGuard and fills whichever set gPropertyList points to; that same
// pointer decides which page size kind is accepted.
int readDomainIntoCurrent() {
  QVariantMap* set = gPropertyList;
  if (!set) return kKRConfigFailed;
  QVariantMap domain;
  if (!readDomain(&domain)) return kKRConfigFailed;
  const bool overhead = overheadIsCurrent();
  const QString deviceTypeKey = KRConfigKeyString(kind::DeviceType);
  const bool hasDeviceType = domain.contains(deviceTypeKey);
  // Must be set before any kind is taken, since the migration reads it. A domain with a device
  // type but no version yields 0 and is migrated; one without a device type counts as 6010 and is
  // not.
  V1010_PLIST_VERSION =
      hasDeviceType ? static_cast<int32_t>(intValue(domain, QStringLiteral("Plist Version"), 0)) : kCurrentVersion;

  KindReader reader(overhead);
  for (unsigned long k = 0; k <= kind::LastStoredKind; ++k) {
    // Pickpane and scanning settings are left out because they are nested dictionaries, merged
    // over the profile defaults further down.
    if (k == 43 || k == kind::PredefineAppList || k == kind::PickpaneSettings || k == kind::ScanningSettings)
      continue;
    reader.take(k, domain, set, true);
  }

  if (!isRegisterByExtApp()) {
    const QString key = KRConfigKeyString(kind::ExtensionAppList);
    // Replaces the list with its filtered form. An invalid result removes the key, so that no
    // unfiltered copy taken by the loop remains.
    const QVariant filtered = lists().filterExtensionAppList(domain.value(key));
    if (filtered.isValid())
      set->insert(key, filtered);
    else
      set->remove(key);
  }

  if (const int rc = readPickpane(domain, set, overhead)) return rc;
  const QVariantList profiles = readProfiles(domain, overhead);
  if (!profiles.isEmpty()) set->insert(KRConfigKeyString(kind::ScanningSettings), profiles);

  // This failure comes after the values were copied, so the set has already changed. OpenConfig
  // answers it by resetting both sets.
  if (!hasDeviceType) return kKRConfigFailed;

  const QString firstLaunch = KRConfigKeyString(kind::FirstLaunchList);
  // The first launch list goes to gPropertyListFenx even while the other set is current.
  if (domain.contains(firstLaunch) && gPropertyListFenx) gPropertyListFenx->insert(firstLaunch, domain.value(firstLaunch));

  short defaultCommand = 0;
  return lists().rebuildPredefinedApps(gPropertyListFenx, &defaultCommand);
}

// Overlays the values stored for the overhead device on the current set. The caller must have made
// gPropertyListLenk current, as OpenConfig does; nothing here switches the pointer.
int readOverheadIntoCurrent(unsigned char deviceType) {
  QVariantMap domain;
  if (!readDomain(&domain)) return kKRConfigFailed;
  if (deviceType != kKRDeviceTypeOverhead) return kKRConfigFailed;
  QVariantMap* set = gPropertyList;
  if (!set) return kKRConfigFailed;
  const QVariant stored = domain.value(KRConfigKeyString(kind::SettingsFor, kKRDeviceTypeOverhead));
  // No stored overhead section is a success: the set keeps what it got from the defaults and the
  // domain's top level.
  if (!stored.isValid()) return 0;
  if (!isDictionary(stored)) return kKRConfigFailed;
  const QVariantMap overheadDict = stored.toMap();

  bool sawMMR2 = false;
  // The overhead set's own values: the profile kinds it holds and its custom page sizes.
  for (unsigned long k = 0; k <= kind::CustomPagesizesLenk; ++k) {
    // Kinds past the last profile kind are skipped, except the custom page sizes. Values are
    // inserted as stored, without the popup-position migration.
    if (k == kind::SettingName || (k > kind::LastProfileKind && k != kind::CustomPagesizesLenk)) continue;
    const QString key = KRConfigKeyString(static_cast<long>(k));
    const auto it = overheadDict.constFind(key);
    if (it != overheadDict.constEnd()) {
      if (k == kind::MMR2) sawMMR2 = true;
      set->insert(key, *it);
    } else if (k == kind::BWBrightness && sawMMR2) {
      set->insert(key, number(1));
    }
  }
  if (const int rc = readPickpane(overheadDict, set, true)) return rc;
  // Profiles come from the domain's top level, not from the overhead dictionary.
  const QVariantList profiles = readProfiles(domain, true);
  if (!profiles.isEmpty()) set->insert(KRConfigKeyString(kind::ScanningSettings), profiles);
  return 0;
}

}  // namespace

QString NConfigMethods::GetKeyString(short kind) { return KRConfigKeyString(kind); }

QString NConfigMethods::GetKeyString(short kind, unsigned char deviceType) {
  return KRConfigKeyString(kind, deviceType);
}

bool NConfigMethods::IsPreferenceFolderAccessible() {
  std::string dir;
  if (kr::folders::ensure(kr::folders::Folder::UserPreferences, &dir) != 0) return false;
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  // Search permission is required besides read and write, because files inside a directory cannot
  // be reached without it.
  return ::access(dir.c_str(), R_OK | W_OK | X_OK) == 0;
}

void NConfigMethods::CopyRreferenceID(QString* out) {
  QString id;
  // On failure the caller's string keeps its previous value.
  if (out && mainBundleIdentifier(&id) == 0) *out = id;
}

int NConfigMethods::OpenConfig(unsigned char deviceType) {
  {
    // This guard ends with its block, so the folder check and its error report run unlocked.
    // Closing first means a failed check leaves no old sets open.
    WriteGuard guard;
    closeLocked();
    // The language has to be known before the domain is read, because the page size migration
    // depends on it. Text that is not a number gives 0.
    if (const auto language = KRLocalizedStringIfPresent(QStringLiteral("AppLanguage")))
      LANG_ID = language->trimmed().toInt();
  }
  if (!IsPreferenceFolderAccessible()) {
    reportInaccessiblePreferencesFolder(false);
    return kKRConfigPrefsFolder;
  }

  WriteGuard guard;
  // The lock was released in between, so another thread may have opened the sets again; closing
  // once more avoids leaking them.
  closeLocked();
  switch (mainBundleIdentifier(nullptr)) {
    case 0: break;
    case kKRConfigNoMainBundle:
      consoleLine("MainBundle in NConfigMethods::OpenConfig of KRMonitorConfig is null");
      return kKRConfigNoMainBundle;
    case kKRConfigNoInfoDictionary:
      consoleLine("mainInfoDict in NConfigMethods::OpenConfig of KRMonitorConfig is null");
      return kKRConfigNoInfoDictionary;
    default:
      consoleLine("dictVal in NConfigMethods::OpenConfig of KRMonitorConfig is null");
      return kKRConfigNoBundleIdentifier;
  }

  gPropertyListFenx = new (std::nothrow) QVariantMap;
  if (!gPropertyListFenx) {
    consoleLine("gPropertyListFenx in NConfigMethods::OpenConfig of KRMonitorConfig is null");
    return kKRConfigNoSettingsSet;
  }
  gPropertyListLenk = new (std::nothrow) QVariantMap;
  if (!gPropertyListLenk) {
    consoleLine("gPropertyListLenk in NConfigMethods::OpenConfig of KRMonitorConfig is null");
    closeLocked();
    return kKRConfigNoSettingsSet;
  }

  gbNeedAddDefaultSetting = 0;
  // ResetConfig takes no set as an argument, so the pointer is moved before each call.
  gPropertyList = gPropertyListFenx;
  int rc = ResetConfig(deviceType);
  if (rc == 0) {
    gPropertyList = gPropertyListLenk;
    rc = ResetConfig(kKRDeviceTypeOverhead);
  }
  if (rc != 0) {
    consoleLine("ResetConfig(deviceType) in NConfigMethods::OpenConfig of KRMonitorConfig failed");
    closeLocked();
    return kKRConfigResetFailed;
  }

  // Both sets first take the domain's top level; the overhead section is then laid over the second
  // while it is still current. Reversing that order would let general values overwrite the
  // overhead ones.
  gPropertyList = gPropertyListFenx;
  int err = readDomainIntoCurrent();
  if (err == 0) {
    gPropertyList = gPropertyListLenk;
    err = readDomainIntoCurrent();
  }
  if (err == 0) err = readOverheadIntoCurrent(kKRDeviceTypeOverhead);
  if (err == 0) {
    gPropertyList = gPropertyListFenx;
    err = VerifyValidateConfig();
  }
  if (err == 0) {
    gPropertyList = gPropertyListLenk;
    err = VerifyValidateConfig();
  }
  if (err == 0) {
    // Takes a WriteGuard while this function still holds one, so the guard must allow nesting on
    // one thread.
    ChangeConfigWithDevice(deviceType);
    return 0;
  }

  // Recovery: both sets from the defaults alone, with the default profiles.
  gbNeedAddDefaultSetting = 1;
  // A successful fallback returns 0, so the caller cannot tell it from a normal open. If the reset
  // fails too, the original read or validation error is returned.
  gPropertyList = gPropertyListFenx;
  int reset = ResetConfig(deviceType);
  if (reset == 0) {
    gPropertyList = gPropertyListLenk;
    reset = ResetConfig(kKRDeviceTypeOverhead);
  }
  gbNeedAddDefaultSetting = 0;
  if (reset != 0) {
    closeLocked();
    return err;
  }
  ChangeConfigWithDevice(deviceType);
  return 0;
}

void NConfigMethods::CloseConfig() {
  WriteGuard guard;
  closeLocked();
}

void NConfigMethods::ChangeConfigWithDevice(unsigned char deviceType) {
  WriteGuard guard;
  // Every device type other than overhead selects gPropertyListFenx. With the configuration closed
  // the result is null.
  gPropertyList = deviceType == kKRDeviceTypeOverhead ? gPropertyListLenk : gPropertyListFenx;
}

int NConfigMethods::ReadConfig() {
  WriteGuard guard;
  return readDomainIntoCurrent();
}

int NConfigMethods::ReadConfigWithDevice(unsigned char deviceType) {
  WriteGuard guard;
  return readOverheadIntoCurrent(deviceType);
}

int NConfigMethods::ReadConfig(const QVariantMap& source, QVariantMap* target) {
  if (!target) return kKRConfigFailed;
  WriteGuard guard;
  return copyOver(source, target, overheadIsCurrent());
}

int NConfigMethods::WriteGPropertyListToFile(const QUrl& url) {
  QVariantMap snapshot;
  {
    ReadGuard guard;
    if (!gPropertyList || url.isEmpty()) return -50;
    // The copy lets the file be written after the lock is released, so slow disk access does not
    // hold up writers.
    snapshot = *gPropertyList;
  }
  const int rc = WritePropertyListToFile(QVariant(snapshot), url);
  if (rc != 0) {
    std::printf("Failed to write data to special file!\n");
    std::fflush(stdout);
  }
  return rc;
}
