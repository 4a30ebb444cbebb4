// Paths of the user and of the application bundle, the bundle and Info.plist
// switches (declared Qt-free in KRCommonSwitches.h, which the device layer
// includes alone), and unit conversions.
//
// The application bundle is the running program's (kr::bundle::mainBundle(),
// found from the executable; tools and tests may set it). Info.plist is read
// at every call. Every function may be called from any thread; nothing
// throws. GetMacOSVersion and the std::string form of CreateUserHomeFolderPath
// come from the logging core (KRLogHelpers.h); the QString form here forwards
// to it, so both follow one rule.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>

#include "KRCommonSwitches.h"
#include "KRLogHelpers.h"

// The home folder of the folder lookup (kr::folders Home: below KR_ROOT when
// it is set, else HOME, else the password entry). 0, or -50 for a null holder
// or when no path can be made.
int CreateUserHomeFolderPath(QString* outPath);
// "<bundle>/<relative path>". 0; -50 for a null argument; -4960 without a bundle.
int GetDylibPath(const QString& relativePath, QString* outPath);
// The folder holding the application bundle. Always 0 (an empty URL without a bundle).
int GetKRMainAppFolderURL(QUrl* outUrl);
// The parsed "<application>/Contents/Info.plist". 0; -50 for a null
// argument; -4960 when it cannot be read.
int KRGetInfoPlistFromAppURL(QVariantMap* outList, const QUrl& appUrl);

// "<bundle>/Contents/Resources/Pictures/" + (when asked) the model folder of
// the hardware type + `fileName`. Model folders: 0-2 "RvxM/", 10-13 "RellM/",
// 16 "Yumbo/", 20-21 "TavoM/", 22-23 "Norla/", 40 "Lenk/", any other "Pask/".
QString CreatePicturePath(int hardwareType, const QString& fileName, bool withModelFolder);
// The model folder alone.
QString KRPictureModelFolder(int hardwareType);

// inches × 25.4.
double GetMM(double inches);
// millimetres / 25.4, cut (not rounded) to two decimals: 30 gives 1.18.
double GetInch(double millimetres);
