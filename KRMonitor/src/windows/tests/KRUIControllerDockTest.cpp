// The Dock icon: the picture chosen for each scanner situation, the
// page-count badge on a rendered image, when the badge is drawn, a picture
// that cannot be read, the tray icon's menu, and the staged picture files themselves.
#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMenu>
#include <QStringList>
#include <QString>
#include <QSystemTrayIcon>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KRDevCtlScriptedModel.h"
#include "KRIconPictures.h"
#include "KRUIController.h"
#include "KRUIControllerDockTestSeam.h"
#include "KRWindowTestBundle.h"
#include "KrBundleCore.h"
#include "KrFakeScanController.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

using kr::test::KRDevCtlScriptedModel;
using kr::test::KrFakeScanController;

const QColor kBadge(14, 0, 255);
const QColor kBackground(40, 160, 60);
const char* const kDockPictures[] = {
    "KorrivanMavlorin.icns",           "MultiConnectKorrivanMonitor.icns",   "BusPowerKorrivanMavlorin.icns",
    "PCWifiKorrivanMonitor.icns",      "OccupyByPCWifiKorrivanMonitor.icns", "OccupyKorrivanMonitor.icns",
    "DisconnectedKorrivanMonitor.icns"};

QVariantMap entry(int type, int power) { return {{"Hardware Type", type}, {"Power Type", power}}; }

QImage readPicture(const QString& name) {
  return QImage(KRPicturesFolder() + name).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The badge as the geometry gives it, in the image's (y-down) coordinates:
// the geometry's 128 units scaled to an image of `side` pixels.
struct Badge {
  double m, o, t, w, h;
};

Badge expectedBadge(const QString& text, int side) {
  QFont font = QGuiApplication::font();
  font.setBold(true);
  font.setPixelSize(24);
  const QFontMetricsF metrics(font);
  Badge b{};
  b.w = metrics.horizontalAdvance(text);
  b.h = metrics.height();
  b.m = 0.5 * b.h + 4;
  b.o = std::sqrt(b.m * b.m - (b.m - 4) * (b.m - 4));
  b.t = b.w > 2 * b.o ? b.w - 2 * b.o : 0;
  const double s = side / 128.0;
  return Badge{b.m * s, b.o * s, b.t * s, b.w * s, b.h * s};
}

// Distance of a point from the capsule's spine (the segment between the two
// circle centres), less the radius: <= 0 inside the capsule.
double outsideBy(const Badge& b, double W, double x, double y) {
  const double left = W - b.m - b.t, right = W - b.m;
  const double cx = std::clamp(x, left, right);
  return std::hypot(x - cx, y - b.m) - b.m;
}

class KRUIControllerDock : public ::testing::Test {
 protected:
  void SetUp() override {
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
    scan.install();
    scan.setHardwareType(16);
  }
  void TearDown() override {
    scan.m_DeviceCtl = nullptr;
    if (gPropertyList) NConfigMethods::CloseConfig();
    kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  }

  // One scanner of type 16 on USB, not bus powered (Dock icon type 1).
  void oneScanner() {
    hub.m_arrDeviceInfoList = {entry(16, 0)};
    slot1.SetDevCtlConnectStatus(kDevConnectedStatusUSB);
    scan.m_DeviceCtl = &slot1;
    scan.m_IsDeviceConnected = true;
  }

  KRDevCtlScriptedModel slot1;
  KrFakeScanController scan;
  KRUIController hub;
};

TEST_F(KRUIControllerDock, PictureForEachScannerSituation) {
  const struct {
    const char* what;
    std::vector<QVariantMap> list;
    bool network;    // slot 1 connected over the network
    bool connected;  // the scan controller's connected flag
    bool occupied;
    bool byPCWifi;
    const char* picture;
  } cases[] = {
      {"one scanner, not bus powered", {entry(16, 0)}, false, true, false, false, "KorrivanMavlorin.icns"},
      {"type 16 with power byte 1", {entry(16, 1)}, false, true, false, false, "BusPowerKorrivanMavlorin.icns"},
      {"the mobile model is never bus powered", {entry(30, 1)}, false, true, false, false, "KorrivanMavlorin.icns"},
      {"two scanners", {entry(16, 0), entry(40, 0)}, false, true, false, false, "MultiConnectKorrivanMonitor.icns"},
      {"two scanners, one bus powered", {entry(16, 1), entry(40, 0)}, false, true, false, false,
       "MultiConnectKorrivanMonitor.icns"},
      {"two bus-powered scanners", {entry(16, 1), entry(22, 1)}, false, true, false, false,
       "MultiConnectKorrivanMonitor.icns"},
      {"network whatever the list", {entry(16, 1), entry(40, 0)}, true, true, true, true, "PCWifiKorrivanMonitor.icns"},
      {"network with an empty list", {}, true, false, false, false, "PCWifiKorrivanMonitor.icns"},
      {"type 0 while a scanner is connected", {}, false, true, false, false, "KorrivanMavlorin.icns"},
      {"occupied, connected flag set", {entry(16, 0)}, false, true, true, false, "KorrivanMavlorin.icns"},
      {"occupied by another computer's network link", {entry(16, 0)}, false, false, true, true,
       "OccupyByPCWifiKorrivanMonitor.icns"},
      {"occupied by another party", {}, false, false, true, false, "OccupyKorrivanMonitor.icns"},
      {"no scanner, not occupied", {}, false, false, false, false, "DisconnectedKorrivanMonitor.icns"},
      {"a type outside the table (three entries: 5)", {entry(16, 1), entry(16, 0), entry(16, 0)}, false, false, false,
       false, "DisconnectedKorrivanMonitor.icns"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    hub.m_arrDeviceInfoList = c.list;
    slot1.SetDevCtlConnectStatus(c.network ? kDevConnectedStatusWIFI : kDevConnectedStatusUSB);
    scan.m_DeviceCtl = &slot1;
    scan.m_IsDeviceConnected = c.connected;
    scan.setResult("isMobileOccupy", c.occupied);
    scan.setResult("isWIFIOccupy", c.byPCWifi);
    EXPECT_EQ(hub.dockIconPictureName(hub.getDockIconType()), QString(c.picture));
    const QImage expected = readPicture(c.picture);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(hub.copyIconImage(), expected);
    hub.updateDockIcon();
    EXPECT_EQ(hub.dockIconImage(), expected);  // no job: no badge
  }
  // Every update re-reads the first slot's power byte first.
  EXPECT_EQ(scan.callsOf("getDevicePower").size(), std::size(cases));
  // The check-scan message's picture is the one-scanner picture whatever the situation.
  EXPECT_EQ(hub.copyCheckScanMessageIcon(), readPicture("KorrivanMavlorin.icns"));
}

TEST_F(KRUIControllerDock, BadgeIsACapsuleInTheTopRightCornerWithTheCountInWhite) {
  const struct {
    const char* text;
    int side;
  } cases[] = {{"7", 512}, {"123456", 512}, {"42", 128}, {"7", 128}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QImage image(c.side, c.side, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBackground);
    KRUIController::drawDockBadge(&image, c.text);
    const Badge b = expectedBadge(c.text, c.side);
    const double W = c.side;
    if (QString(c.text) == "7") {
      EXPECT_EQ(b.t, 0.0);  // a circle of diameter 2m
    } else if (QString(c.text) == "123456") {
      EXPECT_GT(b.t, 0.0);  // stretched to the left by w - 2o
    }

    int left = c.side, bottom = -1, changedOutside = 0, whiteOutsideText = 0, white = 0;
    const QRectF textBox(W - b.m - b.t / 2 - b.w / 2, 4, b.w, b.h);
    for (int y = 0; y < c.side; ++y) {
      for (int x = 0; x < c.side; ++x) {
        const QColor px = image.pixelColor(x, y);
        if (px == kBackground) continue;
        left = std::min(left, x);
        bottom = std::max(bottom, y);
        if (outsideBy(b, W, x + 0.5, y + 0.5) > 1.0) ++changedOutside;
        if (px.red() > 200 && px.green() > 200 && px.blue() > 200) {
          ++white;
          if (!textBox.adjusted(-1, -1, 1, 1).contains(x + 0.5, y + 0.5)) ++whiteOutsideText;
        }
      }
    }
    EXPECT_EQ(changedOutside, 0);  // nothing drawn outside the capsule
    EXPECT_NEAR(left, W - 2 * b.m - b.t, 1.0);
    EXPECT_NEAR(bottom + 1, 2 * b.m, 1.0);
    // The same share of the picture whatever its size: readable at tray size.
    EXPECT_GE(bottom + 1, 0.2 * c.side);
    EXPECT_GT(white, 20);  // the digits
    EXPECT_EQ(whiteOutsideText, 0);
    // Filled in the badge colour where no digit is: beside the text and at the top.
    EXPECT_EQ(image.pixelColor(static_cast<int>(W - 2 * b.m - b.t + 3), static_cast<int>(b.m)), kBadge);
    EXPECT_EQ(image.pixelColor(static_cast<int>(W - 3), static_cast<int>(b.m)), kBadge);
    EXPECT_EQ(image.pixelColor(static_cast<int>(W - b.m), 2), kBadge);
  }
  // Nothing to draw into: nothing happens.
  QImage null;
  KRUIController::drawDockBadge(&null, "7");
  KRUIController::drawDockBadge(nullptr, "7");
  EXPECT_TRUE(null.isNull());
}

TEST_F(KRUIControllerDock, BadgeOnlyWhileAJobRunsWithPagesAndTheScanWindowSettingOff) {
  oneScanner();
  const QImage plain = readPicture("KorrivanMavlorin.icns");
  QImage badged = plain;
  KRUIController::drawDockBadge(&badged, "123");
  ASSERT_NE(badged, plain);

  const auto dockAfterUpdate = [&](bool scanning, uint32_t pages, int showScanWindow) {
    hub.m_bIsScanning = scanning;
    scan.m_u32PageCnt = pages;
    if (showScanWindow >= 0) {
      if (!gPropertyList) {
        EXPECT_EQ(NConfigMethods::OpenConfig(16), 0);
      }
      NConfigMethods::SetConfig(61, static_cast<long>(showScanWindow));
    } else if (gPropertyList) {
      NConfigMethods::CloseConfig();
    }
    hub.updateDockIcon();
    return hub.dockIconImage();
  };
  // -1: the configuration store is closed (kind 61 reads as 0).
  EXPECT_EQ(dockAfterUpdate(true, 123, -1), badged);
  EXPECT_EQ(dockAfterUpdate(true, 123, 0), badged);
  EXPECT_EQ(dockAfterUpdate(true, 123, 1), plain);
  EXPECT_EQ(dockAfterUpdate(false, 123, -1), plain);
  EXPECT_EQ(dockAfterUpdate(true, 0, -1), plain);

  // The window icon carries the image; offscreen there is no tray to carry it.
  dockAfterUpdate(true, 123, -1);
  const QIcon icon = QGuiApplication::windowIcon();
  ASSERT_FALSE(icon.isNull());
  EXPECT_EQ(icon.pixmap(QSize(512, 512)).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied), badged);
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  EXPECT_EQ(hub.trayIcon(), nullptr);
  hub.setDockTileMenu(nullptr);
  EXPECT_EQ(hub.trayIcon(), nullptr);
}

// The menu set while the desktop has no tray yet reaches the tray made once
// the tray appears; a later menu replaces it on the tray.
TEST_F(KRUIControllerDock, TheTrayMadeAfterStartCarriesTheMenuAndTheIcon) {
  struct SeamReset {
    ~SeamReset() { KRSetTrayAvailableForTest(std::nullopt); }
  } reset;
  oneScanner();
  QMenu menu, other;
  KRSetTrayAvailableForTest(false);
  hub.setDockTileMenu(&menu);
  hub.updateDockIcon();
  EXPECT_EQ(hub.trayIcon(), nullptr);

  KRSetTrayAvailableForTest(true);
  hub.updateDockIcon();
  ASSERT_NE(hub.trayIcon(), nullptr);
  EXPECT_EQ(hub.trayIcon()->contextMenu(), &menu);
  EXPECT_EQ(hub.trayIcon()->icon().pixmap(QSize(512, 512)).toImage().convertToFormat(
                QImage::Format_ARGB32_Premultiplied),
            readPicture("KorrivanMavlorin.icns"));

  hub.setDockTileMenu(&other);
  EXPECT_EQ(hub.trayIcon()->contextMenu(), &other);
}

TEST_F(KRUIControllerDock, APictureThatCannotBeReadKeepsThePreviousIcon) {
  const std::filesystem::path app = kr::test::copyManagerBundle({}, true);
  kr::bundle::setMainBundlePath(app.string());
  const std::filesystem::path pictures = app / "Contents/Resources/Pictures";
  oneScanner();
  hub.updateDockIcon();
  const QImage shown = hub.dockIconImage();
  ASSERT_EQ(shown, readPicture("KorrivanMavlorin.icns"));
  const qint64 iconKey = QGuiApplication::windowIcon().cacheKey();

  // Bus powered, but its picture is gone; disconnected, but its picture is no image.
  std::filesystem::remove(pictures / "BusPowerKorrivanMavlorin.icns");
  kr::test::writeFile(pictures / "DisconnectedKorrivanMonitor.icns", "icns and nothing else");
  for (const QVariantMap& situation : {entry(16, 1), QVariantMap()}) {
    hub.m_arrDeviceInfoList = situation.isEmpty() ? std::vector<QVariantMap>{} : std::vector<QVariantMap>{situation};
    scan.m_IsDeviceConnected = !situation.isEmpty();
    hub.updateDockIcon();
    EXPECT_EQ(hub.dockIconImage(), shown);
    EXPECT_EQ(QGuiApplication::windowIcon().cacheKey(), iconKey);
    EXPECT_TRUE(hub.copyIconImage().isNull());
  }

  // Without a bundle nothing changes either.
  oneScanner();
  kr::bundle::setMainBundlePath("");
  hub.updateDockIcon();
  EXPECT_EQ(hub.dockIconImage(), shown);
  EXPECT_TRUE(hub.copyIconImage().isNull());
  EXPECT_TRUE(hub.copyCheckScanMessageIcon().isNull());
}

// The staged pictures are ICNS files ("icns", the big-endian file length,
// then ic09/ic08/ic07 entries of PNG data of 512, 256 and 128 pixels) that
// Qt reads at 512 x 512, each a different picture; About.png is 256 x 256.
TEST_F(KRUIControllerDock, StagedDockPicturesAreIcnsFilesQtReadsAt512) {
  const auto be32 = [](const QByteArray& d, qsizetype at) {
    return (static_cast<uint32_t>(static_cast<uint8_t>(d[at])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(d[at + 2])) << 8) | static_cast<uint8_t>(d[at + 3]);
  };
  std::vector<QImage> seen;
  for (const char* name : kDockPictures) {
    SCOPED_TRACE(name);
    QFile file(KRPicturesFolder() + name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    ASSERT_GE(data.size(), 8);
    EXPECT_EQ(data.left(4), QByteArray("icns"));
    EXPECT_EQ(be32(data, 4), static_cast<uint32_t>(data.size()));
    QStringList types;
    for (qsizetype at = 8; at + 8 <= data.size();) {
      const uint32_t length = be32(data, at + 4);
      ASSERT_GE(length, 8u);
      ASSERT_LE(at + static_cast<qsizetype>(length), data.size());
      const QString type = QString::fromLatin1(data.mid(at, 4));
      types << type;
      const QImage entryImage = QImage::fromData(data.mid(at + 8, length - 8), "PNG");
      const int side = type == "ic09" ? 512 : type == "ic08" ? 256 : 128;
      EXPECT_EQ(entryImage.size(), QSize(side, side)) << type.toStdString();
      at += length;
    }
    EXPECT_EQ(types, (QStringList{"ic09", "ic08", "ic07"}));

    QImageReader reader(file.fileName());
    EXPECT_EQ(reader.format(), QByteArray("icns"));
    const QImage image = reader.read();
    EXPECT_EQ(image.size(), QSize(512, 512));
    for (const QImage& other : seen) EXPECT_NE(image, other);
    seen.push_back(image);
  }
  EXPECT_EQ(QImage(KRPicturesFolder() + "About.png").size(), QSize(256, 256));
}

}  // namespace
