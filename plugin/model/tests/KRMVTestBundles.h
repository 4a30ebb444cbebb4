// Fixture bundles for the plug-in model's tests: a manager bundle (the main
// bundle, whose identifier names the preferences domain) and a plug-in bundle
// with a string table, both made below the test's sandbox.
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QVariantMap>

#include <filesystem>

#include "KRMVCommonFuc.h"
#include "KrBundleCore.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"

namespace krmv::test {

inline QString qpath(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

// "<fresh>/Korrivan Manager Mavlorin Edition.app" with an Info.plist naming
// `identifier` and an executable; made the main bundle.
inline QString useManagerBundle(const QString& identifier = QStringLiteral(KR_MANAGER_BUNDLE_ID)) {
  const std::filesystem::path app = kr::test::freshDir("mgr") / "Korrivan Manager Mavlorin Edition.app";
  kr::test::writeFile(app / "Contents/MacOS/KorrivanManager", "#!/bin/sh\n");
  kr::plist::writePlistFile(qpath(app / "Contents/Info.plist"),
                            QVariantMap{{"CFBundleIdentifier", identifier}, {"CFBundleExecutable", "KorrivanManager"}},
                            kr::plist::PlistFormat::Xml, 0644);
  kr::bundle::setMainBundlePath(app.string());
  return qpath(app);
}

// A plug-in bundle with `identifier` whose English "Localizable" table holds
// `strings` (or, when `strings` is null, the shipped table of plugin/resources).
inline QString usePluginBundle(const QVariantMap* strings = nullptr,
                               const QString& identifier = QStringLiteral(KR_PLUGIN_BUNDLE_ID)) {
  const std::filesystem::path b = kr::test::freshDir("plugin") / "KorrivanMavlorinEdition.bundle";
  const std::filesystem::path table = b / "Contents/Resources/en.lproj/Localizable.strings";
  std::filesystem::create_directories(table.parent_path());
  if (strings)
    kr::plist::writePlistFile(qpath(table), *strings, kr::plist::PlistFormat::Xml, 0644);
  else
    std::filesystem::copy_file(KR_PLUGIN_RESOURCES_DIR "/en.lproj/Localizable.strings", table);
  kr::plist::writePlistFile(qpath(b / "Contents/Info.plist"), QVariantMap{{"CFBundleIdentifier", identifier}},
                            kr::plist::PlistFormat::Xml, 0644);
  krmv::setPluginBundlePath(qpath(b));
  return qpath(b);
}

inline kr::prefs::KrPrefsDomain managerDomain() { return kr::prefs::KrPrefsDomain(QStringLiteral(KR_MANAGER_BUNDLE_ID)); }
inline kr::prefs::KrPrefsDomain globalDomain() { return kr::prefs::KrPrefsDomain(QStringLiteral(".GlobalPreferences")); }

inline QVariantMap readManagerDomain() {
  QVariantMap d;
  managerDomain().read(&d);
  return d;
}

// The paths of the stored login items.
inline QStringList loginItemPaths() {
  QStringList out;
  for (const kr::launch::KrLoginItem& i : kr::launch::readLoginItems()) out << i.path;
  return out;
}

}  // namespace krmv::test
