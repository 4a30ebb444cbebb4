// The Dock icon: the picture of the scanner situation, with the job's page
// count in a badge while a job runs, made the application's window icon and
// the tray icon's picture. The picture is read from its file on every update
// (once per update), so the icon always shows the files as they are.
#include "KRUIController.h"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>

#include <cmath>
#include <optional>

#include "KRIconPictures.h"
#include "KRScanControllerIface.h"
#include "KRUIControllerDockTestSeam.h"
#include "KrBundleQt.h"
#include "NConfigMethods.h"

namespace {

constexpr unsigned long kKindShowScanWindow = 61;  // "Show Scan Window"

// The side of the Dock picture in its own units: the badge's geometry is
// given for it, and larger entries are the same picture at a larger scale.
constexpr double kDockPictureUnits = 128.0;

// Replaces the desktop's answer about its system tray (tests only; main thread).
std::optional<bool> gTrayAvailableForTest;

const QString kPictureOneScanner = QStringLiteral("KorrivanMavlorin.icns");

// The badge's fill: red 14/255, green 0, blue 1, opaque.
QColor badgeColour() { return QColor::fromRgbF(14.0f / 255.0f, 0.0f, 1.0f, 1.0f); }

// The picture's path in the application bundle; empty when the bundle cannot
// be resolved.
QString picturePath(const QString& name) {
  if (name.isEmpty() || kr::bundle::mainBundleQt().path().isEmpty()) return QString();
  return KRPicturesFolder() + name;
}

// The picture as an image the painter draws into; null when the file is
// missing or cannot be decoded. One decode: the reader's first entry (the
// Dock pictures keep their largest size first).
QImage loadPicture(const QString& path) {
  if (path.isEmpty()) return QImage();
  QImageReader reader(path);
  QImage image = reader.read();
  if (image.isNull()) return image;
  if (image.format() != QImage::Format_ARGB32_Premultiplied)
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
  return image;
}

bool systemTrayAvailable() {
  return gTrayAvailableForTest ? *gTrayAvailableForTest : QSystemTrayIcon::isSystemTrayAvailable();
}

// The tray icon, made on first use where the desktop has a system tray
// (never offscreen) and given the Dock menu at once; null otherwise. Its
// tooltip is the manager's name. The tray may appear after the manager
// started (a panel started later), so every update asks again.
QSystemTrayIcon* trayIconFor(std::unique_ptr<QSystemTrayIcon>& tray, QMenu* menu, const QString& name) {
  if (tray) return tray.get();
  if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || !systemTrayAvailable()) return nullptr;
  tray = std::make_unique<QSystemTrayIcon>();
  if (menu) tray->setContextMenu(menu);
  tray->setToolTip(name);
  return tray.get();
}

}  // namespace

void KRSetTrayAvailableForTest(std::optional<bool> available) { gTrayAvailableForTest = available; }

bool KRUIController::hasSystemTray() const {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr && systemTrayAvailable();
}

QString KRUIController::managerName() const {
  QString name = kr::bundle::mainBundleQt().infoValue(QStringLiteral("CFBundleName")).toString();
  if (name.isEmpty()) name = QGuiApplication::applicationDisplayName();
  return name;
}

QString KRUIController::dockIconPictureName(int iconType) const {
  switch (iconType) {
    case 1: return kPictureOneScanner;
    case 2:
    case 4:
    case 6: return QStringLiteral("MultiConnectKorrivanMonitor.icns");
    case 3: return QStringLiteral("BusPower") + kPictureOneScanner;
    case 7: return QStringLiteral("PCWifiKorrivanMonitor.icns");
    default: break;
  }
  // Type 0 and any other value: the scan controller's connected state first,
  // then the occupied network scanner, else no scanner.
  const KRScanControllerIface* sc = g_pScanController;
  if (sc && sc->isAnyDeviceConnecting()) return kPictureOneScanner;
  if (isMobileOccupy())
    return isWIFIOccupy() ? QStringLiteral("OccupyByPCWifiKorrivanMonitor.icns")
                          : QStringLiteral("OccupyKorrivanMonitor.icns");
  return QStringLiteral("DisconnectedKorrivanMonitor.icns");
}

QImage KRUIController::copyIconImage() const {
  return loadPicture(picturePath(dockIconPictureName(getDockIconType())));
}

QImage KRUIController::copyCheckScanMessageIcon() const { return loadPicture(picturePath(kPictureOneScanner)); }

void KRUIController::updateDockIcon() {
  KRScanControllerIface* sc = g_pScanController;
  if (sc) sc->getDevicePower();

  QImage image = loadPicture(picturePath(dockIconPictureName(getDockIconType())));
  if (image.isNull()) return;  // a missing or unreadable picture keeps the previous icon

  long showScanWindow = 0;
  if (gPropertyList) NConfigMethods::GetConfig(kKindShowScanWindow, &showScanWindow);
  if (m_bIsScanning && showScanWindow == 0 && sc && sc->m_u32PageCnt != 0)
    drawDockBadge(&image, QString::asprintf("%ld", static_cast<long>(sc->m_u32PageCnt)));

  m_dockIconImage = image;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  const QIcon icon(QPixmap::fromImage(image));
  QGuiApplication::setWindowIcon(icon);
  if (QSystemTrayIcon* tray = trayIconFor(m_trayIcon, m_dockTileMenu, managerName())) {
    tray->setIcon(icon);
    tray->show();
  }
}

// The geometry is given in the Dock picture's own units, 128 x 128 (W = H =
// 128), with the y axis pointing up (w, h the text's size): radius m = h/2 + 4, half chord o = sqrt(m² - (m - 4)²),
// stretch t = w - 2o when the text is wider than 2o, else 0. The capsule is
// a left half circle around (W - m - t, H - m) and a right one around
// (W - m, H - m), joined by straight top and bottom edges; the text box is
// (W - m - t/2 - w/2, H - h - 4, w, h). Qt's y axis points down: every y
// becomes H - y, so the circles' centres sit at y = m, the capsule spans
// y = 0 to 2m, and the text box's top is at y = 4. The painter is scaled
// from those units to the image, so the badge keeps its share of the
// picture on the 512 entry (the same picture at 4x) and stays readable at
// tray size.
void KRUIController::drawDockBadge(QImage* image, const QString& text) {
  if (!image || image->isNull()) return;
  QPainter painter;
  if (!painter.begin(image)) return;  // no paint device: the plain picture stays
  painter.scale(image->width() / kDockPictureUnits, image->height() / kDockPictureUnits);

  QFont font = QGuiApplication::font();
  font.setBold(true);
  font.setPixelSize(24);
  const QFontMetricsF metrics(font);
  const double w = metrics.horizontalAdvance(text);
  const double h = metrics.height();
  const double W = kDockPictureUnits;
  const double m = 0.5 * h + 4;
  const double o = std::sqrt(m * m - (m - 4) * (m - 4));
  const double t = w > 2 * o ? w - 2 * o : 0;

  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath outline;
  // Left half: from the top edge over the left side down to the bottom edge
  // (counter-clockwise as seen on the screen).
  outline.moveTo(W - m - t, 0);
  outline.arcTo(QRectF(W - 2 * m - t, 0, 2 * m, 2 * m), 90, 180);
  // Bottom edge, right half up to the top edge, top edge back.
  outline.lineTo(W - m, 2 * m);
  outline.arcTo(QRectF(W - 2 * m, 0, 2 * m, 2 * m), -90, 180);
  outline.lineTo(W - m - t, 0);
  outline.closeSubpath();
  painter.fillPath(outline, badgeColour());
  painter.restore();

  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.drawText(QRectF(W - m - t / 2 - w / 2, 4, w, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
  painter.end();
}

// The hub keeps the menu: a tray icon made later (updateDockIcon) gets it too.
void KRUIController::setDockTileMenu(QMenu* menu) {
  m_dockTileMenu = menu;
  if (m_trayIcon) m_trayIcon->setContextMenu(menu);
}
