/*
 * Finds a picture's PNG file in the plug-in bundle's Resources folder, loads it at its first
 * request and keeps it in a static cache. The overload with a size goes through the cached one,
 * but its scaled copies are not kept.
 */
#include "KRMVImages.h"

#include <QFileInfo>
#include <QHash>

#include "KRMVCommonFuc.h"
#include "KrBundleCore.h"

namespace krmv {

QString pluginImagePath(const QString& name) {
  const kr::bundle::KrBundle* bundle = pluginBundle();
  if (bundle == nullptr || name.isEmpty()) return {};
  return QString::fromStdString(bundle->resourcesPath()) + QLatin1Char('/') + name + QStringLiteral(".png");
}

QPixmap pluginImage(const QString& name) {
  // Keyed by the file, so a test that names another bundle reads its own pictures.
  static QHash<QString, QPixmap> cache;
  const QString path = pluginImagePath(name);
  if (path.isEmpty()) return {};
  const auto found = cache.constFind(path);
  if (found != cache.constEnd()) return *found;
  QPixmap image;
  if (QFileInfo(path).isFile()) image.load(path, "PNG");
  // A missing or unreadable file is cached as a null pixmap too, so a picture added later is not
  // noticed.
  cache.insert(path, image);
  return image;
}

QPixmap pluginImage(const QString& name, const QSize& points) {
  const QPixmap image = pluginImage(name);
  if (image.isNull() || image.size() == points) return image;
  return image.scaled(points, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

}  // namespace krmv
