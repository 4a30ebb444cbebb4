/*
 * Stages a manager bundle on disk for the window tests, points the bundle settings at it and at
 * the plug-in bundle, and compares or saves window images.
 */
#include "KRMVWindowTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <filesystem>
#include <memory>

#include "KRMVCommonFuc.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace krmv::test {

void useStagedBundles(const QVariantMap& managerInfo) {
  const std::filesystem::path app = kr::test::freshDir("mgr") / "Korrivan Manager Mavlorin Edition.app";
  kr::test::writeFile(app / "Contents/MacOS/KorrivanManager", "#!/bin/sh\n");
  // The identifier and executable go in after the caller's keys, so they replace entries of the
  // same name in managerInfo.
  QVariantMap info = managerInfo;
  info.insert("CFBundleIdentifier", QStringLiteral(KR_MANAGER_BUNDLE_ID));
  info.insert("CFBundleExecutable", "KorrivanManager");
  kr::plist::writePlistFile(QString::fromStdString((app / "Contents/Info.plist").string()), info,
                            kr::plist::PlistFormat::Xml, 0644);
  kr::bundle::setMainBundlePath(app.string());
  krmv::setPluginBundlePath(QStringLiteral(KR_TEST_PLUGIN_BUNDLE));
}

// A null pixmap matches nothing, not even another null one, so two empty grabs do not count as
// equal.
bool samePixels(const QPixmap& a, const QPixmap& b) {
  if (a.isNull() || b.isNull()) return false;
  return a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}

void saveArtifact(const QPixmap& image, const QString& name) {
  QDir().mkpath(QStringLiteral(KR_TEST_ARTIFACTS_DIR));
  image.save(QStringLiteral(KR_TEST_ARTIFACTS_DIR "/") + name + QStringLiteral(".png"), "PNG");
}

void saveArtifact(QWidget* window, const QString& name) { saveArtifact(window->grab(), name); }

}  // namespace krmv::test
