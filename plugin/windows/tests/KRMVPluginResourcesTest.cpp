// What the plug-in's code asks of its resources: a text for every key it
// uses (in plugin/ sources, tests left out) and every picture it looks up by
// name, as real PNG images of the sizes the views draw.
#include <gtest/gtest.h>

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>

#include "KRMVCommonFuc.h"
#include "KRMVPopoverViews.h"
#include "KRMVWindowTestSupport.h"
#include "KrBundleCore.h"

namespace {

// Every source of the plug-in, tests left out, with its text.
std::vector<std::pair<QString, QString>> pluginSources() {
  std::vector<std::pair<QString, QString>> out;
  QDirIterator it(QStringLiteral(KR_TEST_PLUGIN_SOURCE_DIR), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    if (path.contains(QStringLiteral("/tests/"))) continue;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly)) out.emplace_back(path, QString::fromUtf8(f.readAll()));
  }
  return out;
}

class PluginResourcesTest : public ::testing::Test {
 protected:
  void SetUp() override { krmv::test::useStagedBundles(); }
  void TearDown() override { krmv::setPluginBundlePath(QString()); }
};

TEST_F(PluginResourcesTest, EveryKeyTheCodeUsesHasAnEnglishText) {
  const kr::bundle::KrBundle* bundle = krmv::pluginBundle();
  ASSERT_NE(bundle, nullptr);
  // String keys are literals "IDS_..." (whole, so format patterns are left
  // out) and "HELP_LINK"; error messages are numbers ShowErrorMessage turns into keys.
  const QRegularExpression key(QStringLiteral(R"re("((?:IDS_[A-Z0-9_]+)|HELP_LINK)")re"));
  const QRegularExpression errorCall(QStringLiteral(R"re(ShowErrorMessage\(\s*(\d+))re"));
  QSet<QString> keys;
  for (const auto& [path, text] : pluginSources()) {
    for (auto m = key.globalMatch(text); m.hasNext();) {
      const QString k = m.next().captured(1);
      if (keys.contains(k)) continue;
      keys.insert(k);
      EXPECT_TRUE(bundle->localizedString(k.toStdString()).has_value()) << k.toStdString() << " used in "
                                                                          << path.toStdString();
    }
    for (auto m = errorCall.globalMatch(text); m.hasNext();) {
      const QString k = QStringLiteral("IDS_MSG_ERR_%1").arg(m.next().captured(1).toInt(), 4, 10, QLatin1Char('0'));
      keys.insert(k);
      EXPECT_TRUE(bundle->localizedString(k.toStdString()).has_value()) << k.toStdString() << " used in "
                                                                          << path.toStdString();
    }
  }
  // The scan saw the principal object's, the popover's and the alerts' keys.
  for (const char* seen : {"IDS_SCANNED_PAGE_FORMAT", "IDS_SCAN_MODE_PHOTO_TITLE", "IDS_ALERT_MSG_TITLE"})
    EXPECT_TRUE(keys.contains(QString::fromLatin1(seen))) << seen;
}

TEST_F(PluginResourcesTest, EveryPictureTheViewsLookUpIsAPngOfItsSize) {
  struct Group {
    QStringList names;
    QSize size;  // empty: any size
  };
  QStringList status = {"korrivan_icon_on", "korrivan_icon_off", "korrivan_icon_white_on", "korrivan_icon_white_off"};
  for (int i = 1; i <= 4; ++i) status << QStringLiteral("korrivan_icon_anim_%1").arg(i)
                                      << QStringLiteral("korrivan_icon_anim_white_%1").arg(i);
  QStringList modes;
  for (int i = 0; i < KRMVScanModeView::kModeCount; ++i) modes << QString::fromLatin1(KRMVScanModeView::imageName(i));
  QStringList progress;
  for (int i = 1; i <= KRMVProcessPopoverViewController::kFrameCount; ++i) progress << QStringLiteral("progress-%1").arg(i);
  const Group groups[] = {
      {status, QSize(16, 16)},
      {modes, QSize(64, 64)},
      {progress, QSize(48, 48)},
      {{"menu-button-bg-left", "menu-button-bg-mid", "menu-button-bg-right"}, QSize()},
      {{"setting-button"}, QSize()},
  };
  const QString resources = QString::fromStdString(krmv::pluginBundle()->resourcesPath());
  for (const Group& g : groups) {
    for (const QString& name : g.names) {
      QImage image;
      ASSERT_TRUE(image.load(resources + QLatin1Char('/') + name + QStringLiteral(".png"), "PNG")) << name.toStdString();
      if (!g.size.isEmpty()) {
        EXPECT_EQ(image.size(), g.size) << name.toStdString();
      }
      // A real picture: some pixels drawn, not one flat colour.
      QSet<QRgb> colours;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) colours.insert(image.pixel(x, y));
      EXPECT_GT(colours.size(), 2) << name.toStdString();
    }
  }
  // The animation frames differ from each other, so the animation shows movement.
  for (int i = 1; i < 4; ++i) {
    EXPECT_NE(QImage(resources + QStringLiteral("/korrivan_icon_anim_%1.png").arg(i)),
              QImage(resources + QStringLiteral("/korrivan_icon_anim_%1.png").arg(i + 1)));
  }
}

}  // namespace
