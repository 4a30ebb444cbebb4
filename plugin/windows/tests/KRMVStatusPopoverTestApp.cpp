/*
 * Supplies what the window tests share: one QApplication for the whole run, a manager bundle
 * staged on disk, and helpers that compare and save pictures. The application comes from a global
 * gtest environment, while the bundles are staged when a fixture calls for them.
 */
#include "KRMVStatusPopoverTestApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include <cerrno>
#include <filesystem>
#include <memory>

#include "KRMVCommonFuc.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrTestSandbox.h"

namespace {

class AppEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    // Qt picks its platform while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  // QApplication keeps using argc and argv, so they are members declared before app_.
  int argc_ = 1;
  char* argv_[2] = {program_invocation_short_name, nullptr};
  std::unique_ptr<QApplication> app_;
};

// gtest takes ownership of the environment and deletes it.
[[maybe_unused]] ::testing::Environment* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

}  // namespace

namespace krmv::test {

void useStagedBundles() {
  const std::filesystem::path app = kr::test::freshDir("mgr") / "Korrivan Manager Mavlorin Edition.app";
  kr::test::writeFile(app / "Contents/MacOS/KorrivanManager", "#!/bin/sh\n");
  kr::plist::writePlistFile(QString::fromStdString((app / "Contents/Info.plist").string()),
                            QVariantMap{{"CFBundleIdentifier", QStringLiteral(KR_MANAGER_BUNDLE_ID)},
                                        {"CFBundleExecutable", "KorrivanManager"}},
                            kr::plist::PlistFormat::Xml, 0644);
  kr::bundle::setMainBundlePath(app.string());
  krmv::setPluginBundlePath(QStringLiteral(KR_TEST_PLUGIN_BUNDLE));
}

bool samePixels(const QPixmap& a, const QPixmap& b) {
  // A picture that failed to load must not count as equal to another missing one.
  if (a.isNull() || b.isNull()) return false;
  return a.toImage().convertToFormat(QImage::Format_ARGB32) == b.toImage().convertToFormat(QImage::Format_ARGB32);
}

void saveArtifact(const QPixmap& image, const QString& name) {
  QDir().mkpath(QStringLiteral(KR_TEST_ARTIFACTS_DIR));
  image.save(QStringLiteral(KR_TEST_ARTIFACTS_DIR "/") + name + QStringLiteral(".png"), "PNG");
}

}  // namespace krmv::test
