// Keeps an offscreen picture of a window as a test artefact:
// <build folder>/artifacts/manager-windows/<name>.png. Header-only (Qt Widgets);
// main thread. Returns the file's path, or an empty string when the picture
// could not be made or written (the test decides whether that fails it).
#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QPixmap>
#include <QString>
#include <QWidget>

namespace kr::test {

inline QString saveScreenshot(QWidget* window, const QString& name) {
  if (!window) return {};
  const QString folder = QStringLiteral(KR_TEST_BINARY_DIR "/artifacts/manager-windows");
  if (!QDir().mkpath(folder)) return {};
  QCoreApplication::processEvents();
  const QPixmap picture = window->grab();
  const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
  return !picture.isNull() && picture.save(path, "PNG") ? path : QString();
}

}  // namespace kr::test
