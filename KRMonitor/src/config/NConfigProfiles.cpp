// Scanning profiles: profile 0 is a settings set's top level, profiles 1 to n
// the entries of its "Scanning Settings". These operations act on the current
// set as it is; insertion, deletion and replacement act on both sets.
#include <algorithm>

#include "KRConfigInternal.h"
#include "KRLocalizedString.h"
#include "KRLogGlobals.h"
#include "NConfigMethods.h"

using namespace kr::config;

namespace {

// Serves as the exclusive upper limit in SetConfigSettingIndex, so 19 is the highest index
// accepted, and as the "no such name" result of GetConfigRepeatSettingIndex.
constexpr long kMaxProfiles = 20;

QString profilesKey() { return KRConfigKeyString(kind::ScanningSettings); }

// The "Scanning Settings" of a set; false when it is absent or not an array.
bool profiles(const QVariantMap& set, QVariantList* out) {
  const QVariant v = set.value(profilesKey());
  // The output list is left untouched on failure, which lets insertProfile carry on with its empty
  // list.
  if (!isArray(v)) return false;
  *out = v.toList();
  return true;
}

}  // namespace

namespace kr::config {

// Writes the profile as entry position - 1 of the list. With two entries stored, position 3
// appends and position 2 overwrites the second entry. It takes no guard, so its callers hold the
// WriteGuard.
int insertProfile(long position, const QVariantMap& profile, QVariantMap* current) {
  if (!current || !gPropertyListFenx || !gPropertyListLenk) return kKRConfigFailed;
  if (position < 1 || position > profileCount(*current)) return kKRConfigFailed;
  QVariantMap* sets[2] = {gPropertyListFenx, gPropertyListLenk};
  // While this flag is set, the profile goes into the given set alone and not into the ordinary
  // and overhead sets.
  if (gbNeedAddDefaultSetting) {
    sets[0] = current;
    sets[1] = nullptr;
  }
  for (QVariantMap* set : sets) {
    if (!set) continue;
    QVariantList list;
    // The result is ignored on purpose of the first entry: a set without an array starts from an
    // empty list, and position 1 then creates it.
    profiles(*set, &list);
    const long entry = position - 1;
    if (entry > list.size()) return kKRConfigFailed;
    if (entry == list.size())
      list.append(profile);
    else
      list[entry] = profile;
    set->insert(profilesKey(), list);
  }
  return 0;
}

}  // namespace kr::config

int NConfigMethods::GetConfigSettingCount() {
  ReadGuard guard;
  // Profile 0 exists even without a list, hence a count of 1 when no set is open.
  return gPropertyList ? profileCount(*gPropertyList) : 1;
}

// The index is set to 0 before the first check that can fail on the settings, so a caller who
// ignores the error still ends up with profile 0. Under an extension application the answer is 0
// with success.
int NConfigMethods::GetConfigSettingIndex(long* index) {
  if (!index) return kKRConfigFailed;
  *index = 0;
  if (isRegisterByExtApp()) return 0;
  ReadGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  int32_t n = 0;
  if (!readInt32(gPropertyList->value(KRConfigKeyString(kind::SettingIndex)), &n)) return kKRConfigFailed;
  // Valid indexes end one below the count: with three profiles, 2 passes and 3 fails.
  if (n >= profileCount(*gPropertyList)) return kKRConfigFailed;
  *index = n;
  return 0;
}

int NConfigMethods::SetConfigSettingIndex(long index) {
  if (isRegisterByExtApp()) return 0;
  // The limit is the fixed maximum and not the number of profiles present; GetConfigSettingIndex
  // compares with the real count when it reads.
  if (index >= kMaxProfiles) return kKRConfigFailed;
  WriteGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  gPropertyList->insert(KRConfigKeyString(kind::SettingIndex), number(index));
  return 0;
}

// Looks up which profile already has this name: 0 for the localized default name, the entry number
// plus 1 for a stored one, and kMaxProfiles when none matches. No match still returns 0, so
// callers must look at the index. With duplicate names the first entry wins.
int NConfigMethods::GetConfigRepeatSettingIndex(const QString& name, long* index) {
  if (!index) return kKRConfigFailed;
  *index = kMaxProfiles;
  const auto defaultName = KRLocalizedStringIfPresent(QStringLiteral("DefaultSettingName"));
  if (!defaultName) return kKRConfigFailed;
  if (!name.isNull() && name == *defaultName) {
    *index = 0;
    return 0;
  }
  ReadGuard guard;
  QVariantList list;
  if (!gPropertyList || !profiles(*gPropertyList, &list)) return 0;
  for (qsizetype i = 0; i < list.size(); ++i) {
    const QVariant v = list[i].toMap().value(KRConfigKeyString(kind::SettingName));
    // An entry without a text name ends the search with an error, even if a later entry would
    // match.
    if (!isString(v)) {
      *index = kMaxProfiles;
      return kKRConfigFailed;
    }
    if (!name.isNull() && v.toString() == name) {
      *index = static_cast<long>(i) + 1;
      return 0;
    }
  }
  return 0;
}

int NConfigMethods::GetConfigAtIndex(long profile, unsigned long kind, QString* value) {
  if (!value) return kKRConfigFailed;
  *value = QString();
  ReadGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  // Profile 0 shows the localized default name here, whatever its set holds under SettingName.
  if (profile == 0 && kind == kr::config::kind::SettingName) {
    *value = KRLocalizedString(QStringLiteral("DefaultSettingName"));
    return 0;
  }
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  QVariantMap dict;
  if (key.isNull() || !profileAt(*gPropertyList, profile, &dict)) return kKRConfigFailed;
  const QVariant v = dict.value(key);
  if (!isString(v)) return kKRConfigFailed;
  *value = v.toString();
  return 0;
}

int NConfigMethods::GetConfigAtIndex(long profile, unsigned long kind, long* value) {
  if (!value) return kKRConfigFailed;
  *value = 0;
  ReadGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  QVariantMap dict;
  // A profile that can't be found counts as success with the value 0, whereas the text overload
  // above reports an error for it. A missing or non-numeric value in a profile that exists does
  // fail.
  if (!profileAt(*gPropertyList, profile, &dict)) return 0;
  int32_t n = 0;
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  if (key.isNull() || !readInt32(dict.value(key), &n)) return kKRConfigFailed;
  *value = kind == kr::config::kind::PageSizeCode ? pageSizeStoredToPopup(n, LANG_ID) : n;
  return 0;
}

namespace {

// Shared by both SetConfigAtIndex overloads, which take the WriteGuard before calling it. Profile
// 0 is written straight into the top level of the current set; other profiles are changed in a
// copy and stored back.
int setAtIndex(long profile, unsigned long kind, const QVariant& value) {
  if (!gPropertyList) return kKRConfigFailed;
  const QString key = KRConfigKeyString(static_cast<long>(kind));
  if (profile == 0) {
    if (key.isNull()) return kKRConfigFailed;
    gPropertyList->insert(key, value);
    return 0;
  }
  QVariantMap dict;
  // An unknown profile or a kind without a key is passed over with success here, while profile 0
  // reports the missing key as an error.
  if (key.isNull() || !profileAt(*gPropertyList, profile, &dict)) return 0;
  dict.insert(key, value);
  // Needed because dict is a separate map; without this call the change would be lost.
  storeProfileAt(gPropertyList, profile, dict);
  return 0;
}

}  // namespace

int NConfigMethods::SetConfigAtIndex(long profile, unsigned long kind, const QString& value) {
  // Only a null string is refused; an empty one that is not null is stored as a value.
  if (value.isNull()) return kKRConfigFailed;
  WriteGuard guard;
  return setAtIndex(profile, kind, value);
}

int NConfigMethods::SetConfigAtIndex(long profile, unsigned long kind, long value) {
  // Taken before the conversions as well, since they depend on LANG_ID, which can change at an
  // open.
  WriteGuard guard;
  long stored = value;
  if (kind == kr::config::kind::PageSizeCode) stored = pageSizePopupToStored(value, LANG_ID);
  if (kind == kr::config::kind::PageSizeCodeLenk) stored = pageSizePopupToStoredLenk(value, LANG_ID);
  return setAtIndex(profile, kind, number(stored));
}

// Builds a new profile from the hardware defaults, gives it the name, adds the
// extension-application data of the current profile and hands it to insertProfile.
int NConfigMethods::AddConfigSettingAtIndex(long position, const QString& name) {
  if (position <= 0 || name.isNull()) return kKRConfigFailed;
  WriteGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  QVariantMap profile;
  // An error from the defaults is tolerated as long as they filled in something; with an empty map
  // there is nothing to build on.
  if (profileDefaults(hardwareType(), &profile) != 0 && profile.isEmpty()) return kKRConfigFailed;
  profile.insert(KRConfigKeyString(kind::SettingName), name);

  // The current profile's extension-application data ("Setting Index" of the ordinary set).
  long current = 0;
  if (gPropertyListFenx) current = intValue(*gPropertyListFenx, KRConfigKeyString(kind::SettingIndex), 0);
  // The index comes from the ordinary set and the count from the current one, so an index past the
  // end falls back to profile 0.
  if (current >= profileCount(*gPropertyList)) current = 0;
  QVariantMap source;
  if (profileAt(*gPropertyList, current, &source)) {
    const QString extKey = KRConfigKeyString(kind::ExtAppSettings);
    const QString folderKey = KRConfigKeyString(kind::AppSettingsFolder);
    if (source.contains(extKey)) profile.insert(extKey, source.value(extKey));
    if (source.contains(folderKey)) profile.insert(folderKey, source.value(folderKey));
  }
  return insertProfile(position, profile, gPropertyList);
}

int NConfigMethods::InsertConfigSettingAtIndex(long position, const QVariantMap& profile) {
  WriteGuard guard;
  return insertProfile(position, profile, gPropertyList);
}

// Profile 0 is the top level of a set and can't be deleted. With a count of 4, profiles 1 to 3 are
// accepted.
int NConfigMethods::DeleteConfigSettingAtIndex(long profile) {
  WriteGuard guard;
  if (!gPropertyList || !gPropertyListFenx || !gPropertyListLenk) return kKRConfigFailed;
  if (profile < 1 || profile > profileCount(*gPropertyList) - 1) return kKRConfigFailed;
  for (QVariantMap* set : {gPropertyListFenx, gPropertyListLenk}) {
    QVariantList list;
    // The length is tested per set, because the count above comes from the current set and the
    // other list may be shorter.
    if (!profiles(*set, &list) || profile > list.size()) return kKRConfigFailed;
    list.removeAt(profile - 1);
    set->insert(profilesKey(), list);
  }
  return 0;
}

// For a target of 1 or more the profile is moved within both lists, landing in front of the entry
// that held the target position; a target equal to the count puts it last. For target 0 its values
// become the top level of both sets.
int NConfigMethods::ReplaceConfigSettingAtIndex(long from, long to) {
  WriteGuard guard;
  if (!gPropertyList || !gPropertyListFenx || !gPropertyListLenk) return kKRConfigFailed;
  const long count = profileCount(*gPropertyList);
  if (from < 1 || from > count - 1 || to < 0 || to > count) return kKRConfigFailed;
  for (QVariantMap* set : {gPropertyListFenx, gPropertyListLenk}) {
    QVariantList list;
    if (!profiles(*set, &list) || from > list.size()) return kKRConfigFailed;
    const QVariant copy = list[from - 1];
    if (to != 0) {
      if (to - 1 > list.size()) return kKRConfigFailed;
      list.insert(to - 1, copy);
      // Inserting in front of the original shifts it one place down. For A B C with from 3 and to
      // 1, the insert gives C A B C and entry 3 goes, leaving C A B. With from 1 and to 3 it gives
      // A B A C and entry 0 goes, leaving B A C.
      list.removeAt(to < from ? from : from - 1);
      set->insert(profilesKey(), list);
      continue;
    }
    // Profile `from` becomes profile 0: its kinds replace the set's top-level ones.
    const QVariantMap chosen = copy.toMap();
    for (unsigned long k = 0; k <= kind::LastProfileKind; ++k) {
      const QString key = KRConfigKeyString(static_cast<long>(k));
      if (key.isNull()) continue;
      if (chosen.contains(key)) {
        set->insert(key, chosen.value(key));
      } else if (k == kind::ExtAppSettings || k == kind::AppSettingsFolder) {
        // These two kinds may be missing from a profile. Removing them keeps the data of the
        // former profile 0 from staying behind among the new values.
        set->remove(key);
      } else {
        return kKRConfigFailed;
      }
    }
    // The list goes back as it was read, so the chosen profile also keeps its place there.
    set->insert(profilesKey(), list);
  }
  return 0;
}

// Moves an entry within the ordinary set's list; the bounds come from the current set. Here the
// target is the final position, unlike in ReplaceConfigSettingAtIndex.
int NConfigMethods::MoveConfigSettingAtIndex(long from, long to) {
  WriteGuard guard;
  if (!gPropertyList || !gPropertyListFenx) return kKRConfigFailed;
  const long count = profileCount(*gPropertyList);
  if (from < 1 || from > count - 1 || to < 1 || to > count - 1) return kKRConfigFailed;
  QVariantList list;
  if (!profiles(*gPropertyListFenx, &list) || from > list.size()) return kKRConfigFailed;
  const QVariant moved = list.takeAt(from - 1);
  // The list is one shorter after takeAt. For A B C with from 1 and to 3, B C remains and A goes
  // in at 2, giving B C A. The minimum keeps the insert within a list that is shorter than the
  // current set's count.
  list.insert(std::min<long>(to - 1, list.size()), moved);
  gPropertyListFenx->insert(profilesKey(), list);
  return 0;
}
