// The manager among the user's login items (XDG autostart entries).
#include <QDir>

#include "KRMVCommonFuc.h"
#include "KrBundleCore.h"
#include "KrLaunch.h"

namespace krmv {

namespace {

QString managerBundlePath() {
  const std::string& p = kr::bundle::mainBundle().path();
  if (p.empty()) return {};
  return QDir::cleanPath(QString::fromStdString(p));
}

}  // namespace

// Reads the whole list, appends the manager and writes the list back; with no main bundle path
// nothing is touched.
void AddLaunchWhenWindowStart() {
  const QString bundle = managerBundlePath();
  if (bundle.isEmpty()) return;
  std::vector<kr::launch::KrLoginItem> items = kr::launch::readLoginItems();
  items.push_back({bundle, false});
  if (kr::launch::writeLoginItems(items) != 0) KRMVNSLog("add the manager to the login items failed");
}

// Answers whether the manager was listed at the time of the call, so true is also the result when
// its entry is removed.
bool JudgeOrRemoveAppFromLaunchList(bool remove) {
  const QString bundle = managerBundlePath();
  if (bundle.isEmpty()) return false;
  std::vector<kr::launch::KrLoginItem> items = kr::launch::readLoginItems();
  for (auto it = items.begin(); it != items.end(); ++it) {
    // Stored paths are cleaned like the manager's own, so /x/App/ matches /x/App.
    if (it->path.isEmpty() || QDir::cleanPath(it->path) != bundle) continue;
    if (remove) {
      // erase invalidates the iterator, so the loop must not go on after it; the return below ends
      // it after one entry.
      items.erase(it);
      if (kr::launch::writeLoginItems(items) != 0) KRMVNSLog("remove the manager from the login items failed");
    }
    return true;
  }
  return false;
}

}  // namespace krmv
