// The scan-result file handed to an extension application or the quick-launch
// menu: an XML property list that describes a scan and lists its files.
//
//   "INFO"  {"FileDesc": "QORFILELISTFORMAT", "Version": "1.0", "Application":
//            "Korrivan Manager", "AppSetting" (the receiver's settings file,
//            when given), "LaunchMode" (1 quick-launch, else 0), "ScannerName"}
//   "SCAN"  {"Duplex", "ScanMode", "ColorMode", "PaperSize"} (numbers, mapped
//            from the job's extension-application settings by the setters)
//   "FILES" [the POSIX paths of the scanned files, in the job's order]
//
// The controller builds the dictionary one value at a time and saves it with
// saveDictionaryToFile, which asks the user, when the file cannot be written,
// whether to keep the scanned files (the alert runs modally: main thread).
// The controller owns its dictionary only; copying is deleted. Nothing throws.
#pragma once

#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <cstdint>
#include <ctime>
#include <optional>

// The status of a dictionary that cannot be saved or a folder that cannot be written.
inline constexpr int kKRScanResultFileFailed = 4097;

// Key kinds (createKeyString) and their groups (getTypeOfKeyKind).
enum KRScanResultKeyKind : int {
  kKRScanResultKindInfo = 1,
  kKRScanResultKindFileDesc = 2,
  kKRScanResultKindVersion = 3,
  kKRScanResultKindApplication = 4,
  kKRScanResultKindAppSetting = 5,
  kKRScanResultKindLaunchMode = 6,
  kKRScanResultKindScannerName = 7,
  kKRScanResultKindScan = 8,
  kKRScanResultKindDuplex = 9,
  kKRScanResultKindScanMode = 10,
  kKRScanResultKindColorMode = 11,
  kKRScanResultKindPaperSize = 12,
  kKRScanResultKindFiles = 13,
  kKRScanResultKindFileCount = 14,
  kKRScanResultKindFile = 15,  // "File%d"
};

class KRExtAppScanResultFileController {
 public:
  KRExtAppScanResultFileController() = default;
  KRExtAppScanResultFileController(const KRExtAppScanResultFileController&) = delete;
  KRExtAppScanResultFileController& operator=(const KRExtAppScanResultFileController&) = delete;

  // "FILES": the path of each URL.
  void createScanResultDictionaryWithScanFiles(const QList<QUrl>& scanFiles);
  // The three fixed "INFO" values.
  void setExtAppSettingFileDesc();
  void setExtAppSettingVersion();
  void setExtAppSettingApplication();
  // Ignored for a null string.
  void setExtAppSettingAppSetting(const QString& settingFile);
  void setExtAppSettingScannerName(const QString& scannerName);
  void setExtAppSettingLaunchMode(bool quickLaunch);
  // The job's settings 9 to 12, stored as the file's values (see the mappings below).
  void setExtAppSettingScanSide(int side);
  void setExtAppSettingScanMode(int mode);
  void setExtAppSettingColorMode(int mode);
  void setExtAppSettingPaperSize(int paperSize);

  // Stores the value under the kind's key, inside its group's dictionary
  // for kinds 2 to 7, 9 to 12, 14 and 15 (a group that is not a dictionary
  // is replaced by one). A kind without a key is ignored.
  void setStringValue(const QString& value, int kind);
  void setIntegerValue(int value, int kind);

  // 1 for kinds 2 to 7, 8 for 9 to 12, 13 for 14 and 15, 0 (top level) otherwise.
  static int getTypeOfKeyKind(int kind);
  // The key of kinds 1 to 15; a null QString otherwise.
  static QString createKeyString(int kind);

  // The mappings of the job's settings to the file's values.
  static int duplexValue(int side);         // 3 gives 1, else 0
  static int scanModeValue(int mode);       // 1 to 4 unchanged, else 99
  static int colorModeValue(int mode);      // 2, 3 unchanged; 4 gives 5; else 1
  static int paperSizeValue(int paperSize); // the table of the file format; else 0

  // Saves the dictionary. *ioFile naming a file whose folder exists: that
  // folder must be writable (else 4097) and the file is written there. A null
  // or empty *ioFile, or one whose folder is gone, is replaced by
  // "ScanResult_<year><month><day><hour><minute><second>.plist" (local time
  // of kr::clock, no leading zeros) in the temporary "Extension/temp" folder;
  // *ioFile then holds that file. The status: 0, 4097 (no dictionary, folder
  // not writable), the temporary folder's or the folder creation's status, or
  // the write's. On a failure the user is asked whether to keep the files
  // listed under "FILES"; the answer No deletes them.
  int saveDictionaryToFile(QUrl* ioFile);

  // The dictionary built so far; std::nullopt before the first value.
  const std::optional<QVariantMap>& dictionary() const { return m_dictScanResult; }

 private:
  void setValue(const QVariant& value, int kind);
  // The failure alert of saveDictionaryToFile; No deletes the listed files.
  void reportSaveFailure(int status) const;

  std::optional<QVariantMap> m_dictScanResult;
};

// The file name for the local time `t`: "ScanResult_%d%d%d%d%d%d.plist".
QString KRScanResultFileName(const struct tm& t);

// The writability check of an existing folder (bit 1 of
// CheckFolderAccessProperty by default). Tests set one that refuses, which no
// file right can stand in for when they run as root; null restores the default.
using KRScanResultFolderCheck = bool (*)(const QString& folder);
void KRSetScanResultFolderWritableCheck(KRScanResultFolderCheck check);
