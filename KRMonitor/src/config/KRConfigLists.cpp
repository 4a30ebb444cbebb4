/*
 * Answers list queries when no other backend is installed, and holds the one process-wide slot for
 * the current backend. The list queries return empty results without reading their dictionaries,
 * while findApplication does a real search that a subclass can inherit. KRConfigSetLists swaps the
 * object in the slot and KRConfigGetLists lends it out, both under one mutex.
 */
#include "KRConfigLists.h"

#include <QFileInfo>
#include <QUrl>

#include <mutex>

#include "KRCommonApps.h"
#include "KRConfigKinds.h"

int KRConfigLists::appCount(const QVariantMap&, AppList) const { return 0; }

bool KRConfigLists::appCommand(const QVariantMap&, AppList, int, long*) const { return false; }

bool KRConfigLists::extensionCommandForBundle(const QVariantMap&, const QString&, long*) const { return false; }

QString KRConfigLists::predefinedNameForLocation(const QVariantMap&, const QString&) const { return QString(); }

int KRConfigLists::rebuildPredefinedApps(QVariantMap* ordinary, short* defaultCommand) {
  if (defaultCommand) *defaultCommand = 0;
  if (ordinary) ordinary->remove(KRConfigKeyString(kr::config::kind::PredefineAppList));
  return 0;
}

QVariant KRConfigLists::filterExtensionAppList(const QVariant& stored) const { return stored; }

void KRConfigLists::validateLists(QVariantMap*, QVariantMap*, bool) {}

int KRConfigLists::customPageCount(const QVariantMap&) const { return 0; }

bool KRConfigLists::customPageIdExists(const QVariantMap&, long) const { return false; }

QString KRConfigLists::findApplication(const QStringList& paths, const QString& bundleId, bool onlyIfNotOlder) const {
  for (const QString& path : paths) {
    if (path.isEmpty() || !QFileInfo::exists(path)) continue;
    // A result of 0 rejects this candidate only, and the loop goes on to the next path. Without a
    // bundle identifier there is nothing to compare, so existence alone decides.
    if (onlyIfNotOlder && !bundleId.isEmpty() && IsFindExtAppByPath(path, bundleId) == 0) continue;
    return path;
  }
  if (bundleId.isEmpty()) return QString();
  QString ref;
  QUrl url;
  if (KRFindApplicationForInfo(0, bundleId, QString(), &ref, &url) != 0) return QString();
  return url.isLocalFile() ? url.toLocalFile() : ref;
}

QString KRConfigLists::applicationLabel(const QString&, const QString&) const { return QString(); }

std::vector<KRBundledExtApp> KRConfigLists::bundledExtensionApps() const { return {}; }

namespace {

std::mutex g_listsMutex;

// Callers hold g_listsMutex, because the returned reference is the slot itself and not a copy.
std::shared_ptr<KRConfigLists>& installed() {
  static std::shared_ptr<KRConfigLists> lists = std::make_shared<KRConfigLists>();
  return lists;
}

}  // namespace

void KRConfigSetLists(std::shared_ptr<KRConfigLists> lists) {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  installed() = lists ? std::move(lists) : std::make_shared<KRConfigLists>();
}

KRConfigLists& KRConfigGetLists() {
  std::lock_guard<std::mutex> lock(g_listsMutex);
  // The lock ends on return and the caller gets no share of ownership, so a reference must not be
  // kept across KRConfigSetLists.
  return *installed();
}
