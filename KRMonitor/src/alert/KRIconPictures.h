// Icon and picture helpers of the window code (the Dock icon's pictures are
// the user-interface hub's). Pictures come from the main bundle's
// "Contents/Resources/Pictures/"; a missing or undecodable picture is a
// status (-43 missing, -4960 undecodable), never a crash. Main thread (they
// touch widgets).
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>

// The icon of the file, folder or application bundle at `path` (a bundle's
// Info.plist "CFBundleIconFile" in its Resources, else the desktop's icon for
// the file): 1 when an icon was found, else 0 with `icon` null.
int GetApplicationIconRef(const QString& path, QIcon* icon);

// "Contents/Resources/Pictures/" of the main bundle, with a trailing "/".
QString KRPicturesFolder();

// The settings icon of a control kind and its size (16 or 32); false for a
// kind without one.
bool KRSmallIconForKind(int kind, QString* pictureName, int* size);
// Draws the settings icon of `kind` over the child of `window` whose
// objectName is "KRControl<kind>": the control is hidden and a QLabel
// "KRSmallIcon<kind>" shows the picture at its place; on failure the control
// is shown again. Other kinds: 0. -50 without a window or control.
int DrawSmallIcon(QWidget* window, int kind);

// The model's picture folder: "RvxM/" (0 to 2), "RellM/" (10 to 13),
// "TavoM/" (20, 21), else "Pask/".
QString KRPictureFolderForHardwareType(int hardwareType);
// Shows the JPEG picture `name` of the model's folder at (x, y) of `window`
// as a QLabel child: 0, -50 without a window or name, -43 / -4960.
int DrawPictures(QWidget* window, int hardwareType, const QString& name, int x, int y);
// As DrawPictures at the top-left corner of `control` (Qt measures from the
// window's top, so the Carbon flip from its bottom does not apply).
int DrawPicturesWithCtlPos(QWidget* window, int hardwareType, const QString& name, const QWidget* control);

// The bundle's URL text, then "Contents/Resources/", then the first preferred
// localization the bundle holds: 0; -43 without a main bundle; -50 when the
// Resources folder or a localization is missing or `out` is null.
int GetPreferLocalResourcePath(QString* out);
