// Fixtures of the extension-application tests: application bundles with
// their settings files, installed settings files of the extension folders,
// and the list the preferences domain stores. Every test starts with empty
// extension folders, no stored list and the store's own lists backend.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include "KRConfigListsStore.h"
#include "KRConfigTestUtil.h"
#include "KRExtAppDiscovery.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace kr::test {

inline QString writePlist(const QString& path, const QVariantMap& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  EXPECT_EQ(kr::plist::writePlistFile(path, content, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok)
      << path.toStdString();
  return path;
}

// "<dir>/<name>.app" naming `id`, with `settings` as its settings file at
// `relative` (none when `settings` is empty).
inline QString makeApp(const QString& dir, const QString& name, const QString& id, const QVariantMap& settings = {},
                       const QString& relative = QStringLiteral("/Contents/KorrivanInfo.plist")) {
  const QString app = dir + "/" + name + ".app";
  writePlist(app + "/Contents/Info.plist", {{"CFBundleIdentifier", id}, {"CFBundleName", name}});
  if (!settings.isEmpty()) writePlist(app + relative, settings);
  return app;
}

// An installed settings file "<folder>/<file>" for the application at
// `appPath`, with "FileVersion" `version` and `launch` added to "Launch".
inline QString installFile(const QString& folder, const QString& file, const QString& appPath,
                           const QVariant& version = 1, QVariantMap launch = {}) {
  launch.insert("AppPath", appPath);
  return writePlist(folder + "/" + file, {{"Launch", launch}, {"Info", QVariantMap{{"FileVersion", version}}}});
}

// The domain's "Extension App List" ("absent" as a string when it is not there).
inline QVariant storedList() {
  const QVariantMap domain = readDomainFile();
  return domain.contains("Extension App List") ? domain.value("Extension App List") : QVariant("absent");
}

// One field of each stored entry, in list order.
inline QStringList storedField(const char* key) {
  QStringList out;
  const QVariant list = storedList();
  if (list.typeId() != QMetaType::QVariantList) return out;
  for (const QVariant& e : list.toList()) out << e.toMap().value(key).toString();
  return out;
}

class ExtApps : public NConfig {
 protected:
  void SetUp() override {
    NConfig::SetUp();
    KRConfigInstallStoreLists();
    local = kr::config::extapps::localExtensionFolder();
    user = kr::config::extapps::userExtensionFolder();
    QDir(local).removeRecursively();
    QDir(user).removeRecursively();
    apps = QString::fromStdString(freshDir("apps").string());
  }
  void TearDown() override {
    QDir(local).removeRecursively();
    QDir(user).removeRecursively();
    NConfig::TearDown();
  }
  // The domain holding `list` under "Extension App List" (and `extra`).
  void storeList(const QVariantList& list, const QVariantMap& extra = {}) {
    QVariantMap d = extra;
    d.insert("Extension App List", list);
    writeDomain(d);
  }

  QString local, user, apps;
};

}  // namespace kr::test
