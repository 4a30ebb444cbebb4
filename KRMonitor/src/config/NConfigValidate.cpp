// Validation: every stored value is checked against its kind's rule and
// repaired where a replacement exists; a dictionary that lacks a required
// kind, or whose "Setting Name" is not text, is rejected as a whole.
#include <QSet>
#include <QString>

#include <climits>

#include "KRCommonPaths.h"
#include "KRConfigInternal.h"
#include "NConfigMethods.h"

using namespace kr::config;

namespace {

// An inclusive range and the value put in place of a number outside it. The replacement may itself
// lie outside the range, as with the -1 of kinds 51, 52, 58 and 59; a later pass then writes the
// same -1 again.
struct Rule {
  long lo;
  long hi;
  long replacement;
};

// No long is greater than this, so the upper test can't fire for such kinds.
constexpr long kNoLimit = LONG_MAX;
// Lies below the lower bound of every range in ruleOf, so a non-number takes the same path to the
// replacement as a number out of range. A new rule must keep -50 outside its range.
constexpr long kTakenForNonNumber = -50;

// Range rules of the integer kinds; lo > hi marks a kind without a rule.
Rule ruleOf(unsigned long k) {
  // Kind 5 with a stored 7 becomes 3, for example, while 6 stays.
  switch (k) {
    case 0: return {0, 1, 0};
    case 3: return {1, 4, 1};
    case 5: return {0, 6, 3};
    case 6: return {1, 1, 1};
    case 7: return {1, 5, 1};
    case 8: return {1, 4, 1};
    case 9: return {1, 2, 1};
    case 10: return {-5, 5, 0};
    case 11: return {0, 1, 0};
    case 12: case 13: case 14: return {0, 1, 1};
    case 15: case 16: case 17: return {0, 1, 0};
    case 18: return {1, 2, 1};
    case 19: return {0, 1, 0};
    case 20: return {1, kNoLimit, 1};
    case 21: case 22: return {0, 1, 1};
    case 23: return {0, 1, 0};
    case 24: return {0, 1, 1};
    case 25: return {0, 17, 0};
    case 30: case 31: return {0, 1, 0};
    case 32: return {0, 2, 1};
    case 33: return {1, 5, 3};
    case 34: return {0, 1, 0};
    case 35: return {0, 1, 1};
    case 36: return {1, 2, 1};
    case 37: return {1, 20, 1};
    case 41: return {0, 1, 0};
    case 44: return {0, 1, 0};
    case 50: return {1, 6, 1};
    case 51: case 52: case 58: case 59: return {0, kNoLimit, -1};
    case 53: return {0, 1024, 788};
    case 54: return {0, 1024, 450};
    case 55: return {0, 1024, 389};
    case 56: return {0, 1024, 287};
    case 57: return {0, 1024, 0};
    case 60: return {0, 1, 0};
    case 61: return {0, 1, 1};
    case 62: case 63: return {0, 10, 0};
    case 64: return {0, 1, 1};
    default: return {1, 0, 0};
  }
}

// Checks one dictionary in place, kind by kind in ascending order. The dictionary is not owned and
// must outlive the object, which is used for a single pass because removedTwin_ collects keys
// along the way.
class Validator {
 public:
  Validator(QVariantMap* d, bool wholeSet, bool overhead) : d_(d), wholeSet_(wholeSet), overhead_(overhead) {}

  // Stops at the first kind that can't be repaired and returns its error; repairs made up to then
  // remain in the dictionary. Top-level kinds and the lists are checked for a whole set only.
  int run() {
    for (unsigned long k = 0; k <= kind::LastProfileKind; ++k)
      if (const int rc = profileKind(k)) return rc;
    if (!wholeSet_) return 0;
    for (unsigned long k = kind::FirstTopLevelKind; k <= kind::LastStoredKind; ++k)
      if (const int rc = topLevelKind(k)) return rc;
    lists().validateLists(gPropertyListFenx, d_, overhead_);
    return 0;
  }

 private:
  static QString key(unsigned long k) { return KRConfigKeyString(static_cast<long>(k)); }
  void put(unsigned long k, long v) { d_->insert(key(k), number(v)); }

  // The stored integer; a non-number is removed and read as -50.
  long integer(unsigned long k, bool* removed) {
    // Callers that need a number back must write the replacement themselves, since a removed key
    // otherwise stays missing.
    int32_t n = 0;
    *removed = !readInt32(d_->value(key(k)), &n);
    if (*removed) {
      d_->remove(key(k));
      return kTakenForNonNumber;
    }
    return n;
  }

  const QVariantMap& ordinary() const {
    // The function returns a reference, so the fallback needs an object that outlives the call.
    static const QVariantMap empty;
    return gPropertyListFenx ? *gPropertyListFenx : empty;
  }
  int customPages() const {
    // The custom pages are taken from the global set and not from d_, which may be a single
    // profile or the quick-launch dictionary.
    const QVariantMap* set = overhead_ ? gPropertyListLenk : gPropertyListFenx;
    return set ? lists().customPageCount(*set) : 0;
  }
  bool customPageExists(long id) const {
    const QVariantMap* set = overhead_ ? gPropertyListLenk : gPropertyListFenx;
    return set && lists().customPageIdExists(*set, id);
  }

  // Returns an error only where no repair exists: a required kind is missing, the name is not
  // text, or no home folder is found for the save folder. A kind without a key name is skipped.
  int profileKind(unsigned long k) {
    const QString name = key(k);
    if (name.isNull()) return 0;
    if (!d_->contains(name)) {
      if (k == kind::ExtAppSettings || k == kind::AppSettingsFolder) return 0;
      // Kinds 26 and 27 (and 28 and 29) share a key: a non-number that the
      // other set's kind removed in this pass is this kind's non-number.
      if (!removedTwin_.contains(name)) return kKRConfigFailed;
    }
    const QVariant v = d_->value(name);
    switch (k) {
      case kind::SaveFolder:
        if (!isString(v)) {
          QString home;
          // Without a home folder no default path can be built, so the dictionary is rejected.
          if (CreateUserHomeFolderPath(&home) != 0 || home.isEmpty()) return kKRConfigFailed;
          d_->insert(name, home + QLatin1String("/Pictures"));
        }
        return 0;
      case kind::FileNameHead:
        // The limit is inclusive: 50 UTF-16 units are kept and 51 are replaced.
        if (!isString(v) || v.toString().size() > 50) d_->insert(name, fileNameNoTitle());
        return 0;
      case kind::SettingName:
        if (isString(v)) return 0;
        // There is no replacement for a name, so the error makes validateProfiles drop the entry.
        d_->remove(name);
        return kKRConfigFailed;
      case kind::ExtAppSettings:
        if (!isDictionary(v)) d_->remove(name);
        return 0;
      case kind::AppSettingsFolder:
        return 0;
      default:
        break;
    }
    bool removed = false;
    const long n = integer(k, &removed);
    switch (k) {
      case kind::ApplicationID:
        applicationId(n);
        return 0;
      case kind::PageSizeCode:
      case kind::CustomPagesizeCode:
      case kind::PageSizeCodeLenk:
      case kind::CustomPagesizeCodeLenk: {
        const bool ordinaryKind = k == kind::PageSizeCode || k == kind::CustomPagesizeCode;
        // True for an ordinary kind in an overhead dictionary and for an overhead kind in an
        // ordinary one. A number found there is left for the matching kind to judge. A non-number
        // is already gone from the dictionary, so its key is noted; otherwise the matching kind
        // would take it for a missing value and reject everything.
        if (ordinaryKind == overhead_) {  // the other set's kind: a non-number stays removed
          if (removed) removedTwin_.insert(name);
          return 0;
        }
        if (k == kind::PageSizeCode || k == kind::PageSizeCodeLenk)
          pageSizeCode(k, n);
        else
          customPageSizeCode(k, n);
        return 0;
      }
      case 38:
        // Keeps 0 to 5 and everything from 100 up; 6 to 99, negative numbers and the -50 of a
        // non-number become 0.
        if (!((n >= 0 && n <= 5) || n >= 100)) put(k, 0);
        return 0;
      default:
        break;
    }
    const Rule r = ruleOf(k);
    // Kinds without a rule keep their number, and a non-number of such a kind stays removed.
    if (r.lo <= r.hi && (n < r.lo || n > r.hi)) put(k, r.replacement);
    return 0;
  }

  void applicationId(long n) {
    // The unsigned cast turns negative numbers, including -50, into very large ones, so the single
    // test against 299 catches both ends. 0 and 50 to 299 are kept, and 1 to 49 are translated
    // below.
    const uint32_t u = static_cast<uint32_t>(n);
    if (u > 299) {
      put(kind::ApplicationID, 0);
      put(kind::NonViewer, 1);
      return;
    }
    if (u < 1 || u > 49) return;
    // A position in the applications popup: predefined, extension, then user entries.
    const int position = static_cast<int>(u);
    const int p = lists().appCount(ordinary(), KRConfigLists::AppList::Predefined);
    const int e = lists().appCount(ordinary(), KRConfigLists::AppList::Extension);
    const int usr = lists().appCount(ordinary(), KRConfigLists::AppList::User);
    long command = 0;
    bool found = false;
    // The three lists are numbered one after another, so the lengths of the earlier ones are
    // subtracted. With 3 predefined and 2 extension entries, position 4 is extension entry 1 and
    // position 6 is user entry 1.
    if (position <= p)
      found = lists().appCommand(ordinary(), KRConfigLists::AppList::Predefined, position, &command);
    else if (position <= p + e)
      found = lists().appCommand(ordinary(), KRConfigLists::AppList::Extension, position - p, &command);
    else if (position <= p + e + usr)
      found = lists().appCommand(ordinary(), KRConfigLists::AppList::User, position - p - e, &command);
    if (found) {
      put(kind::ApplicationID, command);
    } else {
      // A position without an entry ends up like a number that is too large: no application, and
      // NonViewer set to 1.
      put(kind::ApplicationID, 0);
      put(kind::NonViewer, 1);
    }
  }

  void pageSizeCode(unsigned long k, long n) {
    const long custom = k == kind::PageSizeCode ? 11 : 15;
    // The code equal to custom stands for a custom page and is valid only while one exists. For
    // PageSizeCode, 10 is kept, 11 needs a custom page, and 12 becomes 1.
    if ((n >= 1 && n < custom) || (n == custom && customPages() > 0)) return;
    put(k, 1);
  }

  // Numbers from 100 up are ids and must exist. Smaller ones are positions and are turned into
  // ids: with three custom pages, position 3 becomes 102, while position 4 is reset to 0.
  void customPageSizeCode(unsigned long k, long n) {
    if (n >= 100 && customPageExists(n)) return;
    if (n >= 1 && n < 100 && n <= customPages()) {
      put(k, n + 99);
      if (!wholeSet_) savePPCheck(k, d_);
      return;
    }
    put(k, 0);
    const unsigned long psc = k == kind::CustomPagesizeCode ? kind::PageSizeCode : kind::PageSizeCodeLenk;
    const long custom = k == kind::CustomPagesizeCode ? 11 : 15;
    int32_t code = 0;
    // With the custom page reset, a page size code that still selects a custom page would refer to
    // nothing, so it goes back to 1.
    if (readInt32(d_->value(key(psc)), &code) && code == custom) put(psc, 1);
  }

  int topLevelKind(unsigned long k) {
    const QString name = key(k);
    if (name.isNull()) return 0;
    const bool optional = k == kind::FirstLaunchList || (k >= kind::PredefineAppList && k <= kind::ExternAppIndex);
    if (!d_->contains(name)) return optional ? 0 : kKRConfigFailed;
    // Must come before the call of integer, which removes whatever is not a number and would
    // delete the Scanning Settings array.
    if (k == kind::FirstLaunchList || (k >= kind::PredefineAppList && k <= kind::ScanningSettings)) return 0;
    bool removed = false;
    const long n = integer(k, &removed);
    if (k == kind::SettingIndex) {
      // The index must name an existing profile: with three profiles, 2 stays and 3 becomes 0. A
      // removed non-number arrives as -50 and is covered by the test for negatives.
      if (isRegisterByExtApp() || n < 0 || n >= profileCount(*d_)) put(k, 0);
      return 0;
    }
    const Rule r = ruleOf(k);
    if (r.lo <= r.hi && (n < r.lo || n > r.hi)) put(k, r.replacement);
    return 0;
  }

  QVariantMap* d_;
  bool wholeSet_;
  bool overhead_;
  // Keys whose non-number was removed by the other set's kind during this pass.
  QSet<QString> removedTwin_;
};

}  // namespace

namespace kr::config {

// Creates a new Validator per dictionary, so removed keys noted for one profile can't affect the
// next. Custom pages and applications are looked up in the global sets, so the callers here hold
// the WriteGuard.
int validateDictionary(QVariantMap* dictionary, bool isWholeSet, bool overheadCurrent) {
  return Validator(dictionary, isWholeSet, overheadCurrent).run();
}

// Rebuilds the list from the entries that pass. Entries that are not dictionaries or can't be
// repaired are dropped, and those after them move up. A missing list is no error, but a value of
// another type is removed and reported.
int validateProfiles(QVariantMap* set, bool overheadSet) {
  const QString key = KRConfigKeyString(kind::ScanningSettings);
  const auto it = set->constFind(key);
  if (it == set->constEnd()) return 0;
  if (!isArray(*it)) {
    set->remove(key);
    return kKRConfigFailed;
  }
  QVariantList kept;
  for (const QVariant& entry : it->toList()) {
    if (!isDictionary(entry)) continue;
    QVariantMap copy = entry.toMap();
    // The check repairs the copy in place, so what is kept is the corrected profile and not the
    // stored one.
    if (validateDictionary(&copy, false, overheadSet) == 0) kept.append(copy);
  }
  set->insert(key, kept);
  return 0;
}

// Checks the top level, then the custom quick-launch settings when they are in use, then the
// profiles. An error in one step ends the run before the next.
int validateSet(QVariantMap* set, bool overheadSet) {
  if (const int rc = validateDictionary(set, true, overheadSet)) return rc;
  // The custom dictionary matters only while the mode is on with index 1; otherwise a missing or
  // damaged one is not looked at.
  if (hubPickPaneIndex() == 1 && hubPickPane() == 1) {
    const QString key = KRConfigKeyString(kind::PickpaneSettings);
    const QVariant pp = set->value(key);
    if (!isDictionary(pp)) return kKRConfigFailed;
    QVariantMap copy = pp.toMap();
    if (const int rc = validateDictionary(&copy, false, overheadSet)) return rc;
    // The repaired copy goes back only after it passed, so a rejected dictionary stays stored as
    // it was.
    set->insert(key, copy);
  }
  return validateProfiles(set, overheadSet);
}

}  // namespace kr::config

int NConfigMethods::VerifyValidateConfig(QVariantMap* dictionary) {
  if (!dictionary) return kKRConfigFailed;
  WriteGuard guard;
  const bool overhead = gPropertyList && gPropertyList == gPropertyListLenk;
  // The dictionary counts as a whole set only if it is the very map gPropertyList points to; a
  // copy of the set is checked as a single profile. The overhead rules follow the current set in
  // both cases.
  return validateDictionary(dictionary, dictionary == gPropertyList, overhead);
}

int NConfigMethods::VerifyValidateConfig() {
  WriteGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  // Covers the top level, the custom quick-launch settings in use and the profiles.
  return validateSet(gPropertyList, gPropertyList == gPropertyListLenk);
}

int NConfigMethods::VerifyValidateConfigList() {
  WriteGuard guard;
  if (!gPropertyList) return kKRConfigFailed;
  // Checks the profiles alone and leaves the top-level values as they are.
  return validateProfiles(gPropertyList, gPropertyList == gPropertyListLenk);
}
