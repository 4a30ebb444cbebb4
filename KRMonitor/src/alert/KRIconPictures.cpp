/*
 * Finds pictures and icons in the main bundle or in another application's bundle and shows them as
 * labels in a window. Drawing functions choose a file name and a position, while one shared loader
 * reads the image from the Pictures folder. Status codes travel back unchanged from the loader to
 * the caller, with 0 for success.
 */
#include "KRIconPictures.h"

#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QLabel>
#include <QUrl>

#include "KrBundleQt.h"
#include "KrPlistQt.h"

namespace {

// Loads a picture of the Pictures folder: 0, -43 missing, -4960 undecodable.
int loadPicture(const QString& relative, QImage* out) {
  // The folder already ends in a slash, so the relative name must not start with one. On failure
  // the output image is left untouched.
  const QString path = KRPicturesFolder() + relative;
  if (!QFileInfo(path).isFile()) return -43;
  QImageReader reader(path);
  QImage img = reader.read();
  if (img.isNull()) return -4960;
  *out = img.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  return 0;
}

// Each successful call adds a new label, owned by the window through its parent link. The picture
// keeps its own size; nothing is scaled here.
int showPicture(QWidget* window, int hardwareType, const QString& name, QPoint at) {
  if (!window || name.isEmpty()) return -50;
  QImage img;
  if (int st = loadPicture(KRPictureFolderForHardwareType(hardwareType) + name, &img); st != 0) return st;
  auto* label = new QLabel(window);
  label->setObjectName(QStringLiteral("KRPicture_") + name);
  label->setPixmap(QPixmap::fromImage(img));
  label->setGeometry(QRect(at, img.size()));
  label->show();
  return 0;
}

}  // namespace

// Returns 1 with an icon set and 0 with an empty one. A bundle's own icon is tried first; a
// missing or unreadable plist, or an icon that cannot be decoded, falls through to the generic
// file icon.
int GetApplicationIconRef(const QString& path, QIcon* icon) {
  if (icon) *icon = QIcon();
  if (!icon || path.isEmpty()) return 0;
  const QFileInfo fi(path);
  if (!fi.exists()) return 0;
  if (fi.isDir()) {
    QVariantMap info;
    if (kr::plist::readPlistDictionary(path + QStringLiteral("/Contents/Info.plist"), &info) ==
        kr::plist::PlistStatus::Ok) {
      QString file = info.value(QStringLiteral("CFBundleIconFile")).toString();
      if (!file.isEmpty()) {
        const QString base = path + QStringLiteral("/Contents/Resources/") + file;
        // The plist may name the icon without its extension, so the bare name is tried first, then
        // .icns, then .png. The first file that decodes wins.
        for (const QString& candidate : {base, base + QStringLiteral(".icns"), base + QStringLiteral(".png")}) {
          QImage img(candidate);
          if (!img.isNull()) {
            *icon = QIcon(QPixmap::fromImage(img));
            return 1;
          }
        }
      }
    }
  }
  const QIcon generic = QFileIconProvider().icon(fi);
  // An icon object can be non-null and still offer no sizes, so both are checked before it counts
  // as found.
  if (generic.isNull() || generic.availableSizes().isEmpty()) return 0;
  *icon = generic;
  return 1;
}

QString KRPicturesFolder() { return kr::bundle::mainBundleQt().resourcesPath() + QStringLiteral("/Pictures/"); }

// An unlisted kind gives false and leaves both outputs as they were; either output may be null.
bool KRSmallIconForKind(int kind, QString* pictureName, int* size) {
  static const struct {
    int kind;
    const char* name;
    int size;
  } table[] = {
      {2, "SaveFolder.icns", 32}, {3, "ScanMode.icns", 32}, {4, "FileOpt.icns", 32},  {5, "PageSize.icns", 32},
      {6, "Compression.icns", 32}, {7, "applist.icns", 16}, {8, "applist.icns", 16}, {9, "rmonml.icns", 32},
      {10, "rmofin.icns", 32},    {11, "mew.icns", 32},
  };
  for (const auto& e : table) {
    if (e.kind != kind) continue;
    if (pictureName) *pictureName = QString::fromLatin1(e.name);
    if (size) *size = e.size;
    return true;
  }
  return false;
}

int DrawSmallIcon(QWidget* window, int kind) {
  QString name;
  int size = 0;
  // This test comes before the window check, so a kind without a picture is a success with nothing
  // drawn, even for a null window.
  if (!KRSmallIconForKind(kind, &name, &size)) return 0;
  if (!window) return -50;
  QWidget* control = window->findChild<QWidget*>(QStringLiteral("KRControl%1").arg(kind));
  if (!control) return -50;
  // The control only marks the place and gives way to the picture; if loading fails it is shown
  // again.
  control->hide();
  QImage img;
  if (int st = loadPicture(name, &img); st != 0) {
    control->show();
    return st;
  }
  const QString iconName = QStringLiteral("KRSmallIcon%1").arg(kind);
  // The label is looked up by its name, so drawing the same kind again replaces the picture
  // instead of stacking labels.
  auto* label = window->findChild<QLabel*>(iconName);
  if (!label) {
    label = new QLabel(window);
    label->setObjectName(iconName);
  }
  // The size is a bounding square: a 64 x 32 picture with size 32 becomes 32 x 16.
  label->setPixmap(QPixmap::fromImage(img.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  label->setGeometry(QRect(control->geometry().topLeft(), QSize(size, size)));
  label->show();
  return 0;
}

// The trailing slash lets callers append a file name directly. Values outside the listed ranges,
// negative ones included, get the last folder.
QString KRPictureFolderForHardwareType(int hardwareType) {
  if (hardwareType >= 0 && hardwareType <= 2) return QStringLiteral("RvxM/");
  if (hardwareType >= 10 && hardwareType <= 13) return QStringLiteral("RellM/");
  if (hardwareType == 20 || hardwareType == 21) return QStringLiteral("TavoM/");
  return QStringLiteral("Pask/");
}

int DrawPictures(QWidget* window, int hardwareType, const QString& name, int x, int y) {
  return showPicture(window, hardwareType, name, QPoint(x, y));
}

int DrawPicturesWithCtlPos(QWidget* window, int hardwareType, const QString& name, const QWidget* control) {
  if (!control) return -50;
  return showPicture(window, hardwareType, name, control->geometry().topLeft());
}

// Walks the preferred languages in order and takes the first with an .lproj folder in the
// resources. The result is file URL text, not a plain path, and is written only on success.
int GetPreferLocalResourcePath(QString* out) {
  const kr::bundle::KrBundleQt bundle = kr::bundle::mainBundleQt();
  if (bundle.path().isEmpty()) return -43;
  if (!out || !QFileInfo(bundle.resourcesPath()).isDir()) return -50;
  for (const std::string& lang : kr::bundle::KrBundle::preferredLanguages()) {
    const QString l = QString::fromStdString(lang);
    if (!QFileInfo(bundle.resourcesPath() + u'/' + l + QStringLiteral(".lproj")).isDir()) continue;
    *out = QUrl::fromLocalFile(bundle.path() + u'/').toString() + QStringLiteral("Contents/Resources/") + l;
    return 0;
  }
  return -50;
}
