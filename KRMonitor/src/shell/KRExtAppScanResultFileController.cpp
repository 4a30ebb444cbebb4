/*
 * Builds a nested dictionary that describes one scan and writes it as a property list, either to
 * the caller's file or to a new one in a temporary folder. The setters translate their argument
 * where needed and end in setValue, which uses the kind's number to find both the key and the
 * group dictionary it belongs in. They share m_dictScanResult, which must hold a value before
 * saveDictionaryToFile can succeed. A failed save goes to reportSaveFailure, which reads the
 * scanned files back from the same dictionary and deletes them on the matching answer.
 */
#include "KRExtAppScanResultFileController.h"

#include <QFileInfo>
#include <QVariantList>

#include <atomic>
#include <string>

#include "KRAlert.h"
#include "KRCommonFiles.h"
#include "KRConsoleLog.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRTempFile.h"
#include "KrClock.h"
#include "KrStringFormat.h"

namespace {

// The UTF-8 copy of the text is a temporary that lives until the end of the statement, so its
// pointer is valid just for that one call.
void logLine(const char* function, int line, const QString& text, uint32_t code = 0) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text.toUtf8().constData());
}

// The property is a bit mask tested with 2: a value of 3 counts as writable, a value of 1 does
// not.
bool defaultFolderWritable(const QString& folder) { return (CheckFolderAccessProperty(folder) & 2) != 0; }

// Null stands for defaultFolderWritable.
std::atomic<KRScanResultFolderCheck> g_folderWritable{nullptr};

bool folderWritable(const QString& folder) {
  // Loaded once into a local, so that a reset to null from another thread cannot fall between the
  // test and the call.
  const KRScanResultFolderCheck check = g_folderWritable.load();
  return check ? check(folder) : defaultFolderWritable(folder);
}

// A URL that is not a local file gives a null string, which the save treats as "no file given".
QString localPath(const QUrl& url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

}  // namespace

void KRSetScanResultFolderWritableCheck(KRScanResultFolderCheck check) { g_folderWritable.store(check); }

QString KRScanResultFileName(const struct tm& t) {
  // tm counts years from 1900 and months from 0, hence the two additions. 3 July 2025, 09:05:07
  // has tm_year 125 and tm_mon 6 and gives "ScanResult_202573957.plist".
  return QStringLiteral("ScanResult_%1%2%3%4%5%6.plist")
      .arg(t.tm_year + 1900)
      .arg(t.tm_mon + 1)
      .arg(t.tm_mday)
      .arg(t.tm_hour)
      .arg(t.tm_min)
      .arg(t.tm_sec);
}

// ----- keys ------------------------------------------------------------------------------

int KRExtAppScanResultFileController::getTypeOfKeyKind(int kind) {
  // The ranges rely on the numeric order of KRScanResultKeyKind, so a new kind must be numbered
  // inside its group's range. Kind 9, for example, gives 8, whose key is "SCAN". The group kinds
  // 1, 8 and 13 match no range and give 0, which puts them at the top level.
  if (kind >= kKRScanResultKindFileDesc && kind <= kKRScanResultKindScannerName) return kKRScanResultKindInfo;
  if (kind >= kKRScanResultKindDuplex && kind <= kKRScanResultKindPaperSize) return kKRScanResultKindScan;
  if (kind == kKRScanResultKindFileCount || kind == kKRScanResultKindFile) return kKRScanResultKindFiles;
  return 0;
}

QString KRExtAppScanResultFileController::createKeyString(int kind) {
  switch (kind) {
    case kKRScanResultKindInfo: return QStringLiteral("INFO");
    case kKRScanResultKindFileDesc: return QStringLiteral("FileDesc");
    case kKRScanResultKindVersion: return QStringLiteral("Version");
    case kKRScanResultKindApplication: return QStringLiteral("Application");
    case kKRScanResultKindAppSetting: return QStringLiteral("AppSetting");
    case kKRScanResultKindLaunchMode: return QStringLiteral("LaunchMode");
    case kKRScanResultKindScannerName: return QStringLiteral("ScannerName");
    case kKRScanResultKindScan: return QStringLiteral("SCAN");
    case kKRScanResultKindDuplex: return QStringLiteral("Duplex");
    case kKRScanResultKindScanMode: return QStringLiteral("ScanMode");
    case kKRScanResultKindColorMode: return QStringLiteral("ColorMode");
    case kKRScanResultKindPaperSize: return QStringLiteral("PaperSize");
    case kKRScanResultKindFiles: return QStringLiteral("FILES");
    case kKRScanResultKindFileCount: return QStringLiteral("FileCount");
    case kKRScanResultKindFile: return QStringLiteral("File%d");
    default: return QString();
  }
}

// ----- values ----------------------------------------------------------------------------

void KRExtAppScanResultFileController::setValue(const QVariant& value, int kind) {
  const QString key = createKeyString(kind);
  // Tested before the dictionary is created, so an unknown kind leaves dictionary() at
  // std::nullopt.
  if (key.isNull()) return;
  if (!m_dictScanResult) m_dictScanResult.emplace();
  const int group = getTypeOfKeyKind(kind);
  // A top-level kind replaces whatever its key held, including a whole group filled by earlier
  // calls.
  if (group == 0) {
    m_dictScanResult->insert(key, value);
    return;
  }
  const QString groupKey = createKeyString(group);
  const QVariant stored = m_dictScanResult->value(groupKey);
  // A stored list does not survive this: after createScanResultDictionaryWithScanFiles, a value of
  // kind 14 turns "FILES" from the list of paths into {"FileCount": value}.
  QVariantMap groupDict = stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
  groupDict.insert(key, value);
  // toMap() returned a copy, so the changed group has to be put back under its key.
  m_dictScanResult->insert(groupKey, groupDict);
}

void KRExtAppScanResultFileController::setStringValue(const QString& value, int kind) { setValue(value, kind); }
void KRExtAppScanResultFileController::setIntegerValue(int value, int kind) { setValue(value, kind); }

void KRExtAppScanResultFileController::createScanResultDictionaryWithScanFiles(const QList<QUrl>& scanFiles) {
  QVariantList paths;
  // A URL that is not a local file still takes its place in the list, as an empty string. The list
  // thus keeps the length and order of scanFiles, and reportSaveFailure skips such entries.
  for (const QUrl& url : scanFiles) paths.append(localPath(url));
  setValue(paths, kKRScanResultKindFiles);
}

void KRExtAppScanResultFileController::setExtAppSettingFileDesc() {
  setStringValue(QStringLiteral("QORFILELISTFORMAT"), kKRScanResultKindFileDesc);
}
void KRExtAppScanResultFileController::setExtAppSettingVersion() {
  setStringValue(QStringLiteral("1.0"), kKRScanResultKindVersion);
}
void KRExtAppScanResultFileController::setExtAppSettingApplication() {
  setStringValue(QStringLiteral("Korrivan Manager"), kKRScanResultKindApplication);
}
void KRExtAppScanResultFileController::setExtAppSettingAppSetting(const QString& settingFile) {
  // Null and empty differ here: a null string leaves the key out of the file, an empty but
  // non-null one is stored.
  if (!settingFile.isNull()) setStringValue(settingFile, kKRScanResultKindAppSetting);
}
void KRExtAppScanResultFileController::setExtAppSettingScannerName(const QString& scannerName) {
  if (!scannerName.isNull()) setStringValue(scannerName, kKRScanResultKindScannerName);
}
void KRExtAppScanResultFileController::setExtAppSettingLaunchMode(bool quickLaunch) {
  setIntegerValue(quickLaunch ? 1 : 0, kKRScanResultKindLaunchMode);
}
void KRExtAppScanResultFileController::setExtAppSettingScanSide(int side) {
  setIntegerValue(duplexValue(side), kKRScanResultKindDuplex);
}
void KRExtAppScanResultFileController::setExtAppSettingScanMode(int mode) {
  setIntegerValue(scanModeValue(mode), kKRScanResultKindScanMode);
}
void KRExtAppScanResultFileController::setExtAppSettingColorMode(int mode) {
  setIntegerValue(colorModeValue(mode), kKRScanResultKindColorMode);
}
void KRExtAppScanResultFileController::setExtAppSettingPaperSize(int paperSize) {
  setIntegerValue(paperSizeValue(paperSize), kKRScanResultKindPaperSize);
}

int KRExtAppScanResultFileController::duplexValue(int side) { return side == 3 ? 1 : 0; }

int KRExtAppScanResultFileController::scanModeValue(int mode) { return mode >= 1 && mode <= 4 ? mode : 99; }

// Just 4 changes its number, to 5. An unknown mode such as 0 falls back to 1 and is not reported.
int KRExtAppScanResultFileController::colorModeValue(int mode) {
  switch (mode) {
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    default: return 1;
  }
}

// The numbers do not follow the job's order: 2 is written as 4, 5 as 2 and 13 as 3. 32770 has its
// own value 99, while an unlisted size such as 6 becomes 0.
int KRExtAppScanResultFileController::paperSizeValue(int paperSize) {
  switch (paperSize) {
    case 1: return 1;
    case 2: return 4;
    case 3: return 8;
    case 4: return 9;
    case 5: return 2;
    case 7: return 5;
    case 13: return 3;
    case 52: return 6;
    case 53: return 7;
    case 32770: return 99;
    default: return 0;
  }
}

// ----- saving ----------------------------------------------------------------------------

int KRExtAppScanResultFileController::saveDictionaryToFile(QUrl* ioFile) {
  // Starts as a failure, so a missing dictionary or a null ioFile also reaches the alert below.
  int status = kKRScanResultFileFailed;
  if (m_dictScanResult && ioFile) {
    const QString given = localPath(*ioFile);
    const QString folder = given.isEmpty() ? QString() : QFileInfo(given).absolutePath();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
      // An existing folder that refuses writing ends the attempt with 4097. The temporary folder
      // is not tried in that case, and *ioFile keeps the caller's URL.
      status = folderWritable(folder) ? WritePropertyListToFile(QVariant(*m_dictScanResult), *ioFile)
                                      : kKRScanResultFileFailed;
    } else {
      // No usable file: a new one in the temporary folder, named after the local time.
      *ioFile = QUrl();
      // Each step runs only while status is 0, so the first failure is the one reported. *ioFile
      // was emptied just before and stays empty when a step ahead of the write fails; when the
      // write itself fails it already names the new file.
      std::string temp;
      status = GetTempFolder(temp, kKRExtAppTempSubfolder);
      if (status == 0) status = GenerateFolderAsPath(QString::fromStdString(temp));
      if (status == 0) {
        const QString name = KRScanResultFileName(kr::clock::localNow());
        const QUrl file = KRCreateURLFromStringAppendingPathComponent(QString::fromStdString(temp), name, false);
        if (file.isEmpty()) {
          status = kKRScanResultFileFailed;
        } else {
          *ioFile = file;
          status = WritePropertyListToFile(QVariant(*m_dictScanResult), file);
        }
      }
    }
  }
  // Runs the modal alert, so the caller gets its status only after the user has answered.
  if (status != 0) reportSaveFailure(status);
  return status;
}

void KRExtAppScanResultFileController::reportSaveFailure(int status) const {
  // Without a dictionary or a "FILES" list this is empty; the alert is still shown, but no folder
  // is named and nothing can be deleted.
  const QVariantList files =
      m_dictScanResult ? m_dictScanResult->value(createKeyString(kKRScanResultKindFiles)).toList() : QVariantList();
  // The folder shown is that of the first scanned file, not the one the result file was meant for.
  const QString folder = files.isEmpty() ? QString() : QFileInfo(files.first().toString()).absolutePath();
  logLine(__func__, __LINE__, QStringLiteral("The scan-result file could not be saved."), static_cast<uint32_t>(status));
  // The arguments are passed in the order status, folder, and the localized text has to expect
  // them so.
  const QString message =
      kr::bundle::formatLocalized(KRLocalizedString(QStringLiteral("ScanResultFileNoWriteAccess")), {status, folder});
  const int16_t answer = MsgNotifyYESOrNOWithHelp(KRLocalizedString(QStringLiteral("QorKrMon")), message,
                                                  QStringLiteral("ScanResultFileNoWriteAccessHelp"),
                                                  kKRAlertStyleCritical);
  // Only the second button deletes; any other answer keeps the files.
  if (answer != kKRAlertSecondButtonReturn) return;
  for (const QVariant& path : files)
    if (!path.toString().isEmpty()) DeleteFileAsURL(QUrl::fromLocalFile(path.toString()));
}
