// The work both extension-application settings readers share: key tables,
// conversions, checks, the reading of a file into a settings dictionary, the
// look-ups and the labels. The two readers differ only where `Reader` says.
// Not for other users.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

namespace kr::extapp {

// NExtAppConfigMethods (kinds 0 to 59) or KRExtAppConfigController (0 to 63).
enum class Reader { Static, Controller };

// Settings kinds the readers treat specially.
namespace kind {
inline constexpr long SaveFolder = 0;
inline constexpr long ColorMode = 2;
inline constexpr long Format = 3;
inline constexpr long PaperSize = 9;
inline constexpr long MarkerOCR = 15;
inline constexpr long ExtMarkerMode = 16;
inline constexpr long MarkerIndex = 17;
inline constexpr long FileNameFormat = 21;
inline constexpr long FileName = 22;
inline constexpr long FileCounterDigits = 23;
inline constexpr long SettingFileInScanning = 33;
inline constexpr long LastScanningKind = 34;
inline constexpr long Scanning = 36;
inline constexpr long HideAppList = 48;
inline constexpr long AutoConnect = 52;
inline constexpr long ActiveSettingIndex = 63;
}  // namespace kind

inline const QString kSettingFileInScanningKey = QStringLiteral("SettingFileInScanning");

// The key of a kind (an empty string when it has none in that reader's table).
QString keyString(Reader reader, long k);
QString oldKeyString(long oldKind);
QString keyStringForOldType(long oldKind);
// The dictionary key a kind's value is stored under (kind 33: "SettingFileInScanning").
QString storedKey(Reader reader, long k);

int convertValue(long k, const QVariant& value, long* converted);
// `controllerRules`: kind 16 is never valid.
int verifyValue(long k, const QVariant& value, bool controllerRules);
int verifyOldValue(long oldKind, const QVariant& value);
int createScanningKey(const QVariant& scanning, QVariantMap* out, bool isConverter);

// Whether a path has a component "TextLayerPress.app" (any case).
bool isConverterPath(const QString& path);
// "~" at the start of a path as the home folder.
QString expandTilde(const QString& path);

// Reads a settings file as `reader` does. On success *out holds the settings
// dictionary and *isConverter the converter flag; 4097 or the conversion's code.
int readSettingsFile(const QString& path, Reader reader, QVariantMap* out, bool* isConverter);

// The getters over a held dictionary. The string form returns a null
// QString when nothing is found; the integer form 4097 when nothing is read.
QString stringConfig(const QVariantMap& dict, Reader reader, long k, bool isConverter);
int intConfig(const QVariantMap& dict, Reader reader, long k, long* value);

// Labels. `cutAll`: every source is cut to 62 characters (the controller's rule).
int label(const QString& applicationPath, const QString& settingsFile, bool cutAll, bool idTestFirst, QString* out);

}  // namespace kr::extapp
