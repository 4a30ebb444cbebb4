/*
 * Connects the configuration store to the code that really keeps its lists. Simple questions go
 * straight to the application-list, page-size and extension-registry helpers, while the look-ups
 * by bundle, location and position walk the entries here. The object has no state of its own: each
 * answer comes from the dictionary passed in or from the helper called. The application finder is
 * inherited from the base class.
 */
#include "KRConfigListsStore.h"

#include <QDir>

#include <memory>

#include "KRConfigAppLists.h"
#include "KRCustomPageSizes.h"
#include "KRExtAppRegistry.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

namespace apps = kr::config::apps;

int KRConfigListsStore::appCount(const QVariantMap& ordinary, AppList list) const { return apps::count(ordinary, list); }

bool KRConfigListsStore::appCommand(const QVariantMap& ordinary, AppList list, int position, long* command) const {
  QVariantMap entry;
  // Extension entries name their fields through a different key table from predefined and user
  // entries.
  const QString key = list == AppList::Extension ? apps::extFieldKey(kKRExtAppFieldCommand)
                                                 : apps::appFieldKey(kKRAppFieldCommand);
  return apps::entryAt(ordinary, list, position, &entry) && apps::intField(entry, key, command);
}

bool KRConfigListsStore::extensionCommandForBundle(const QVariantMap& ordinary, const QString& bundleId,
                                                   long* command) const {
  for (const QVariant& e : apps::entries(ordinary, AppList::Extension)) {
    QString bundle;
    const QVariantMap m = e.toMap();
    // The first entry with this bundle decides. If it has no usable command the result is that
    // failure, and later duplicates are not tried.
    if (apps::stringField(m, apps::extFieldKey(kKRExtAppFieldBundle), &bundle) &&
        bundle.compare(bundleId, Qt::CaseInsensitive) == 0)
      return apps::intField(m, apps::extFieldKey(kKRExtAppFieldCommand), command);
  }
  return false;
}

QString KRConfigListsStore::predefinedNameForLocation(const QVariantMap& ordinary, const QString& location) const {
  // Both sides are cleaned so that a trailing slash or doubled separator does not prevent a match:
  // "/Apps/Viewer/" equals "/Apps/Viewer". Case still counts.
  const QString wanted = QDir::cleanPath(location);
  for (const QVariant& e : apps::entries(ordinary, AppList::Predefined)) {
    QString where, name;
    const QVariantMap m = e.toMap();
    // An entry at the right location but without a name does not end the search; a later entry for
    // the same folder can still supply one.
    if (apps::stringField(m, apps::appFieldKey(kKRAppFieldLocation), &where) && QDir::cleanPath(where) == wanted &&
        apps::stringField(m, apps::appFieldKey(kKRAppFieldName), &name))
      return name;
  }
  return QString();
}

int KRConfigListsStore::rebuildPredefinedApps(QVariantMap* ordinary, short* defaultCommand) {
  return apps::rebuildPredefined(ordinary, defaultCommand);
}

void KRConfigListsStore::validateLists(QVariantMap* ordinary, QVariantMap* set, bool overheadSet) {
  if (set) kr::config::validateCustomPageSizes(set, overheadSet);
  apps::validatePlainList(ordinary, set, true);
  apps::validatePlainList(ordinary, set, false);
  kr::config::extapps::validateList(ordinary, set);
}

QVariant KRConfigListsStore::filterExtensionAppList(const QVariant& stored) const {
  return kr::config::extapps::filterList(stored);
}

std::vector<KRBundledExtApp> KRConfigListsStore::bundledExtensionApps() const {
  return kr::config::extapps::bundledApps();
}

// Pass the live set, not a copy: the helper recognises the overhead set by its address. A copy
// would be checked against the ordinary limits, so one 300 mm wide size would make the whole list
// count as 0.
int KRConfigListsStore::customPageCount(const QVariantMap& set) const { return kr::config::customPageCount(set); }

bool KRConfigListsStore::customPageIdExists(const QVariantMap& set, long id) const {
  return kr::config::customPageIdExists(set, id);
}

QString KRConfigListsStore::applicationLabel(const QString& location, const QString& labelPlist) const {
  QString label;
  if (NExtAppConfigMethods::GetLabel(location, labelPlist, &label, false) != 0) return QString();
  return label;
}

void KRConfigInstallStoreLists() { KRConfigSetLists(std::make_shared<KRConfigListsStore>()); }
