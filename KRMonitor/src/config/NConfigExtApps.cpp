// The extension-application registry as NConfigMethods offers it:
// registration, the launch-bundle check, validation and deletion, and the
// profiles made for registered applications.
#include <QFileInfo>

#include <algorithm>

#include "KRCommonApps.h"
#include "KRConfigAppLists.h"
#include "KRConfigHooks.h"
#include "KRConfigInternal.h"
#include "KRConsoleLog.h"
#include "KRExtAppConfigController.h"
#include "KRExtAppRegistry.h"
#include "KRScanControllerIface.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

using namespace kr::config;
namespace apps = kr::config::apps;
namespace ext = kr::config::extapps;

namespace {

// A list of this size takes no further registration, not even one that would replace an entry.
constexpr int kMaxExtensionEntries = 100;
constexpr int kMaxProfiles = 20;
constexpr unsigned kHideAppList = 48;
constexpr unsigned kNeedAddProfile = 61;
constexpr unsigned kNeedUpdateProfile = 62;

void console(const QString& line) { kr::log::consoleWrite(line.toStdString() + "\n"); }

QString field(unsigned long f) { return apps::extFieldKey(f); }
QString text(const char* s) { return QString::fromUtf8(s); }

// An entry's "Application Bundle" with a former identifier of the maker's
// applications replaced by its current one.
QString currentIdentifier(const QString& bundle) {
  // The comparison ignores case and the first match wins; an identifier outside the table comes
  // back unchanged.
  for (const ext::FormerIdentifier& f : ext::kFormerIdentifiers)
    if (bundle.compare(text(f.former), Qt::CaseInsensitive) == 0) return text(f.current);
  return bundle;
}

// Without a scan controller no scan is taken to run.
bool scanRunsForAnApplication() { return g_pScanController && g_pScanController->isActiveScan(); }

// The list goes into the open ordinary set, else into the domain; true when a set took it.
bool storeList(const QVariantList& list) {
  {
    // The inner block releases the lock before the domain is written.
    WriteGuard guard;
    if (gPropertyListFenx) {
      gPropertyListFenx->insert(apps::listKey(apps::List::Extension), list);
      return true;
    }
  }
  // A failed write is only logged; false means that no set took the list, not that storing failed.
  if (!ext::writeStoredList(list)) console(QStringLiteral("SetExtensionAppList_Failed to store the list."));
  return false;
}

}  // namespace

int NConfigMethods::AddExternAppByID(const QString& bundleID, const QString& plistPath, const QString& location,
                                     int position, bool absolutePlist) {
  if (bundleID.isEmpty()) return -50;
  QString plist = plistPath;
  bool absolute = absolutePlist;
  // Only a null path selects the default file. An empty one is passed on and refused by
  // SetExtensionAppList.
  if (plist.isNull()) {
    plist = text(ext::kDefaultSettingsFile);
    // The default file lies inside the application, so its path is relative whatever the caller
    // passed.
    absolute = false;
  }
  QString where = location;
  if (where.isNull()) {
    QString ref;
    QUrl url;
    if (const int st = KRFindApplicationForInfo(0, bundleID, QString(), &ref, &url)) return st;
    where = url.isLocalFile() ? url.toLocalFile() : ref;
  }
  return SetExtensionAppList(bundleID, plist, where, position, absolute);
}

// Checks the application and its settings file first, then rebuilds the list in a local copy and
// stores it in one go, so a refused registration leaves the stored list as it was.
int NConfigMethods::SetExtensionAppList(const QString& bundleID, const QString& plistPath, const QString& location,
                                        int position, bool absolutePlist) {
  if (!IsPreferenceFolderAccessible()) {
    reportInaccessiblePreferencesFolder(false);
    return kKRExtAppRegFailed;
  }
  if (bundleID.isEmpty() || plistPath.isEmpty() || location.isEmpty()) return kKRExtAppRegFailed;
  if (!QFileInfo::exists(location)) return kKRExtAppNoLocation;
  // The two strings are joined without a separator, so a relative path must begin with a slash, as
  // in "/Contents/Korrivan.plist".
  const QString plistFile = absolutePlist ? plistPath : location + plistPath;
  // The file read for a relative plist; the application itself for an installed one.
  if (const int rc = ext::checkReadable(absolutePlist ? location : plistFile, !absolutePlist)) return rc;
  if (!QFileInfo(plistFile).isFile()) return kKRExtAppNoPlist;
  if (!ext::createExtAppUrl(bundleID, location, plistPath, nullptr, absolutePlist)) return kKRExtAppRegFailed;
  // Only the presence of the main bundle's identifier matters here; the identifier itself is not
  // asked for.
  if (mainBundleIdentifier(nullptr) != 0) return kKRExtAppRegFailed;

  // The open ordinary set's list while a set is open, else the stored one.
  QVariantList list;
  long externIndex = 0;
  bool fromSet = false;
  {
    ReadGuard guard;
    if (gPropertyListFenx) {
      fromSet = true;
      list = apps::entries(*gPropertyListFenx, apps::List::Extension);
      // The list is in the ordinary set, but the index is read from the current one, which may be
      // the overhead set.
      if (gPropertyList) externIndex = intValue(*gPropertyList, KRConfigKeyString(kind::ExternAppIndex), 0);
    }
  }
  if (!fromSet) ext::readStoredList(&list, &externIndex);
  // A full list is no error: the caller gets 0 and nothing is changed.
  if (list.size() >= kMaxExtensionEntries) return 0;

  // The entry of this application, former identifiers read as current ones.
  const QString bundleKey = field(kKRExtAppFieldBundle), commandKey = field(kKRExtAppFieldCommand);
  qsizetype existing = -1;
  long command = 0;
  bool keptCommand = false;
  // The loop does not stop at the match, because later entries may still hold former identifiers
  // that have to be replaced.
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (!isDictionary(list[i])) continue;
    QVariantMap m = list[i].toMap();
    const QVariant b = m.value(bundleKey);
    if (!isString(b)) continue;
    const QString current = currentIdentifier(b.toString());
    if (current != b.toString()) {
      m.insert(bundleKey, current);
      list[i] = m;
    }
    // Only the first entry of the application counts. This comparison respects case, unlike the
    // one in currentIdentifier.
    if (existing < 0 && current == bundleID) {
      existing = i;
      // The command is kept on a new registration because profiles refer to the application by it:
      // addProfile stores it as their ApplicationID.
      keptCommand = apps::intField(m, commandKey, &command);
    }
  }
  if (!keptCommand) {
    std::vector<long> used;
    // The ids of all entries are collected so that the new one can avoid them.
    for (const QVariant& e : list) {
      long c = 0;
      if (isDictionary(e) && apps::intField(e.toMap(), commandKey, &c)) used.push_back(c);
    }
    command = ext::nextId(externIndex, used);
  }
  // Built afresh, not merged with the old entry. It thus holds only one of the two plist keys, on
  // which addProfile relies to tell a relative path from an installed file.
  const QVariantMap entry{
      {bundleKey, bundleID},
      {commandKey, number(command)},
      {field(absolutePlist ? kKRExtAppFieldPlistInstallLocation : kKRExtAppFieldPlistLocation), plistPath},
      {field(kKRExtAppFieldLocation), location},
      {field(kKRExtAppFieldType), number(absolutePlist ? 1 : 0)},
  };

  // A lower position moves the entry there; otherwise it stays (or is appended).
  const qsizetype p = existing >= 0 ? existing : list.size();
  // A negative position counts as 0.
  const qsizetype q = std::max(0, position);
  if (q < p) {
    list.insert(q, entry);
    // The insertion has moved the old entry one place down. With the old entry at 3 and position
    // 1, the new one goes in at 1 and the old one is now at 4, which is p + 1.
    if (existing >= 0) list.removeAt(p + 1);
  } else if (existing >= 0) {
    list[p] = entry;
  } else {
    list.append(entry);
  }
  const bool inSet = storeList(list);

  // The settings file may ask to be left out of the list. This is looked at only for an installed
  // file in an open set, and neither while an application did the registering nor during a scan.
  if (absolutePlist && inSet && !isRegisterByExtApp() && !scanRunsForAnApplication()) {
    KRExtAppConfigController controller;
    int hide = 0;
    if (controller.openConfig(QUrl::fromLocalFile(plistFile)) == 0 && controller.getIntConfig(kHideAppList, &hide) == 0 &&
        hide == 1) {
      // The smaller index is where the entry went in each branch above: q when it was moved or
      // inserted, p when it was replaced or appended.
      list.removeAt(std::min(q, p));
      storeList(list);
    }
  }
  return 0;
}

bool NConfigMethods::CreateExtAppURL(const QString& bundleID, const QString& location, const QString& plistPath,
                                     QUrl* outLocation, bool absolutePlist) {
  return ext::createExtAppUrl(bundleID, location, plistPath, outLocation, absolutePlist);
}

QString NConfigMethods::CreateExAppListPlistPath() { return createExAppListPlistPath2(text(ext::kBundleList)); }

int NConfigMethods::VerifyValidateExAppList() {
  WriteGuard guard;
  // Both sets are passed: the list is in the ordinary one, while SetExtensionAppList reads "Extern
  // App Index" from the current one.
  ext::validateList(gPropertyListFenx, gPropertyList);
  return 0;
}

void NConfigMethods::DeleteExAppListItem(long position) {
  WriteGuard guard;
  if (!gPropertyListFenx) return;
  QVariantList l = apps::entries(*gPropertyListFenx, apps::List::Extension);
  if (position < 1 || position > l.size()) return;
  l.removeAt(position - 1);
  // The removal was made in a copy of the list, so the result has to be put back.
  gPropertyListFenx->insert(apps::listKey(apps::List::Extension), l);
}

// ----- profiles for registered applications --------------------------------

namespace {

// Fields missing from the entry keep these defaults, a command of 0 and null strings, and
// addProfile tests the strings for that.
struct Registered {
  long command = 0;
  QString location, relative, installed;
};

// Finds the first entry whose bundle matches, ignoring case. It copies the values out, so the lock
// is gone before addProfile calls the methods that change the configuration.
bool findRegistered(const QString& bundleID, Registered* out) {
  ReadGuard guard;
  if (!gPropertyListFenx || bundleID.isEmpty()) return false;
  for (const QVariant& e : apps::entries(*gPropertyListFenx, apps::List::Extension)) {
    const QVariantMap m = e.toMap();
    QString bundle;
    if (!isDictionary(e) || !apps::stringField(m, field(kKRExtAppFieldBundle), &bundle) ||
        bundle.compare(bundleID, Qt::CaseInsensitive) != 0)
      continue;
    apps::intField(m, field(kKRExtAppFieldCommand), &out->command);
    apps::stringField(m, field(kKRExtAppFieldLocation), &out->location);
    apps::stringField(m, field(kKRExtAppFieldPlistLocation), &out->relative);
    apps::stringField(m, field(kKRExtAppFieldPlistInstallLocation), &out->installed);
    return true;
  }
  return false;
}

// Adds the profile of a registered application; *added tells whether it did.
// 0, 0xF0000001 (not registered), 4097 (no label) or the insertion's failure.
int addProfile(const QString& bundleID, bool* added) {
  *added = false;
  Registered app;
  if (!findRegistered(bundleID, &app)) return kKRConfigArrayFailed;
  // This count serves as the limit check, as the position of the new profile and as its index
  // afterwards.
  const int count = NConfigMethods::GetConfigSettingCount();
  if (count >= kMaxProfiles || app.location.isEmpty() || (app.relative.isEmpty() && app.installed.isEmpty()))
    return 0;
  QString label;
  const bool relative = !app.relative.isEmpty();
  // A relative path wins over an installed one; the last argument tells which of the two is
  // passed.
  if (NExtAppConfigMethods::GetLabel(app.location, relative ? app.relative : app.installed, &label, !relative) != 0 ||
      label.isEmpty())
    return kKRExtAppFailed;
  // Starting at count makes an index left untouched fail the range test below, so it reads as no
  // profile with this label.
  long existing = count;
  if (NConfigMethods::GetConfigRepeatSettingIndex(label, &existing) == 0 && existing >= 0 && existing < count)
    return 0;
  if (const int rc = NConfigMethods::AddConfigSettingAtIndex(count, label)) return rc;
  // With three profiles the new one is added at 3, and the same 3 addresses it here.
  NConfigMethods::SetConfigAtIndex(count, kind::ApplicationID, app.command);
  *added = true;
  return 0;
}

}  // namespace

// Returns 0 also when no profile was made, for example because the label is already in use or
// there are 20 profiles.
int addExtensionApp2Profile(const QString& bundleID) {
  bool added = false;
  return addProfile(bundleID, &added);
}

// The result is inverted against addProfile: true means failure. A profile that was already there
// gives false and keeps its settings.
bool addExtensionAppProfile(const QString& bundleID) {
  bool added = false;
  const int rc = addProfile(bundleID, &added);
  if (rc != 0) return true;
  if (added) {
    // The new profile is the last one: with four profiles after the addition its index is 3.
    const long profile = NConfigMethods::GetConfigSettingCount() - 1;
    if (bundleID.compare(text(ext::kPartnerScanTo2Id), Qt::CaseInsensitive) == 0) {
      NConfigMethods::SetConfigAtIndex(profile, kind::Resolutions, 5);
      NConfigMethods::SetConfigAtIndex(profile, kind::FileFormat, 1);
    } else if (bundleID.compare(text(ext::kPartnerScanToId), Qt::CaseInsensitive) == 0) {
      NConfigMethods::SetConfigAtIndex(profile, kind::ColorMode, 2);
      NConfigMethods::SetConfigAtIndex(profile, kind::FileFormat, 2);
      NConfigMethods::SetConfigAtIndex(profile, kind::Resolutions, 5);
    }
  }
  return false;
}

// Makes profiles for the listed applications whose settings files ask for it. An entry that fails
// does not stop the others, and the result is the one of the last entry.
int autoAddProfile(const QString& relativePath, const QString& listKey) {
  const QVariantList entries = ext::bundleListEntries(relativePath, listKey);
  int rc = 0;
  for (qsizetype n = 0; n < entries.size(); ++n) {
    QString bundle, location, info;
    if (!ext::bundleListEntry(entries[n], &bundle, &location, &info)) {
      rc = kKRExtAppFailed;
      continue;
    }
    KRExtAppConfigController controller;
    rc = static_cast<int>(
        controller.openConfig(QUrl::fromLocalFile(location + QString::fromLatin1(ext::kInfoSettingsFile))));
    if (rc != 0) continue;
    // Both start at 0, so a value that is not delivered counts as not wanted.
    int add = 0, update = 0;
    controller.getIntConfig(kNeedAddProfile, &add);
    controller.getIntConfig(kNeedUpdateProfile, &update);
    if (add == 0 || update == 0) continue;
    // Read again for each entry, because the end of the loop may have added a name; a bundle
    // listed twice is then handled once.
    const QVariantList done = NConfigMethods::GetArrayForKey(kind::FirstLaunchList).toList();
    const bool listed = std::any_of(done.begin(), done.end(), [&](const QVariant& v) {
      return isString(v) && v.toString().compare(bundle, Qt::CaseInsensitive) == 0;
    });
    // The bundle is recorded whenever the call gives 0, even if no profile was needed, so a
    // profile the user deletes is not made again. An application that is not registered gives a
    // failure, stays unrecorded and is tried at the next call.
    if (!listed && addExtensionApp2Profile(bundle) == 0) NConfigMethods::AddConfigInArray(kind::FirstLaunchList, bundle);
  }
  return rc;
}
