// Readers of an extension application's settings file: the property list an
// extension application ships to say how the manager scans for it, how it is
// labelled and how it is launched. A file is read into one flat settings
// dictionary addressed by numbered settings kinds; the older key set is
// converted into the current keys on reading.
//
// NExtAppConfigMethods holds one current file for the whole process (gDict,
// gIsBGOCR, gIntApplicationType) without a lock: main thread only.
// KRExtAppConfigController (KRExtAppConfigController.h) does the same job in
// an object of its own and knows kinds 53, 54 and 60 to 63 as well.
//
// Statuses: 0, or 4097 (kKRExtAppFailed) unless a function says otherwise.
// Strings are QString (a null QString stands for nil); nothing here throws.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <cstdint>

inline constexpr int kKRExtAppFailed = 4097;
// CreateScanningKey's code for a missing source.
inline constexpr int kKRExtAppNoScanning = 4096;

// The file belongs to the searchable-PDF converter; the application type the
// registry gave the extension application being served (1: save folders are
// not checked). Set by the callers before they open a file.
extern QVariantMap* gDict;
extern bool gIsBGOCR;
extern int32_t gIntApplicationType;

// 0 when `path` may be a save folder: while gIntApplicationType is 1 every
// path; otherwise a path that is not blank, shorter than 256 UTF-16 units,
// exists and is readable and writable by the user. Else 4097.
int checkSaveFolderIsValide(const QString& path);
// 0 when `name` may be a file name: not blank, at most 50 characters, not
// starting with "." and without "/" or ":". Else 4097.
int checkFileNameIsValide(const QString& name);

class NExtAppConfigMethods {
 public:
  NExtAppConfigMethods() = delete;

  // Reads a settings file into a new current dictionary (the previous one is
  // released first). 4097 for an empty URL (nothing changes), a file that
  // cannot be read or parsed, or an old "AutoConnect" that fails its check;
  // a failed conversion of "Scanning" returns that conversion's code. A
  // failed open leaves no dictionary.
  static int OpenConfig(const QUrl& settingsFile);
  // Releases the dictionary and sets gIntApplicationType to 0.
  static void CloseConfig();
  // A copy of the kind's string entry, else a null QString (the converter's
  // save folder as the reader's rule says).
  static void GetConfig(unsigned long kind, QString* value);
  // *value = 0, then the kind's entry as a 32-bit integer ("PaperSize" as a
  // paper-size popup position). 4097 for a null output, no dictionary, no
  // key or no (number) entry.
  static int GetConfig(unsigned long kind, long* value);
  // The label of an extension application; *label is replaced (a null QString
  // on failure). `absolute`: `settingsPath` is the file itself, else it is
  // appended to `applicationPath` as it is.
  static int GetLabel(const QString& applicationPath, const QString& settingsPath, QString* label, bool absolute);

  // Keys of kinds 0 to 59, old keys of old kinds 0 to 14 and the current key
  // an old kind is stored under; an empty string for a kind without one.
  static QString GetKeyString(short kind);
  static QString GetOldKeyString(short oldKind);
  static QString GetKeyStringForOldType(long oldKind);

  // 0 when `value` is valid for the kind (current key set, kinds 0 to 34) or
  // the old kind (0 to 14), else 4097.
  static int VerifyValidateConfig(long kind, const QVariant& value);
  static int VerifyValidateOldConfig(long oldKind, const QVariant& value);
  // The file-to-stored conversion of a "Scanning" value (kinds 0 to 34);
  // kinds without a conversion pass the value unchanged. 4097 for other
  // kinds, a missing value or output, a non-number or a value outside it.
  static int ConvertConfigValue(long kind, const QVariant& value, long* converted);
  // Converts a "Scanning" dictionary into stored entries (dropping what fails
  // its conversion or check). 4096 for a missing source or output.
  static int CreateScanningKey(const QVariant& scanning, QVariantMap* converted, bool createFolder, bool isConverter);
};
