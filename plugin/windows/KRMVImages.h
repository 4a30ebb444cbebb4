// The plug-in's pictures, looked up by name in its bundle's Resources folder
// ("<name>.png"), as the status item, the popover and the panes ask for them.
//
// Pixmaps are made on the main thread only (Qt's rule for QPixmap); a name
// without a picture, or a plug-in without a bundle, gives a null pixmap.
// Pictures are read once per name and path, then kept.
#pragma once

#include <QPixmap>
#include <QSize>
#include <QString>

namespace krmv {

// The picture `name` of the plug-in's resources; null when there is none.
QPixmap pluginImage(const QString& name);
// The same picture scaled to `points` (the status images are 16 x 16 points).
QPixmap pluginImage(const QString& name, const QSize& points);
// The file a picture is read from (empty when the plug-in has no bundle).
QString pluginImagePath(const QString& name);

}  // namespace krmv
