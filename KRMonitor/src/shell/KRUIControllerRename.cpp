// The rename save panel over the job's result files: the proposed name from
// the file-naming settings, the panel repeated until the scan controller
// accepts the confirmed name, and the confirmation rule.
#include "KRUIController.h"

#include <QDir>
#include <QFileInfo>

#include <cstdint>
#include <ctime>

#include "KRLocalizedString.h"
#include "KRMSavePanel.h"
#include "KRScanControllerIface.h"
#include "KRScanControllerRename.h"
#include "KrClock.h"
#include "KrStringFormat.h"
#include "NConfigMethods.h"

namespace {

// The window type while the rename panel runs.
constexpr int32_t kKRWindowTypeSavePanel = 22;

// Manager configuration kinds of the file naming.
constexpr unsigned long kKindNamingMethod = kr::config::kind::FileNamingMethod;  // 3
constexpr unsigned long kKindNameHead = kr::config::kind::FileNameHead;          // 4
constexpr unsigned long kKindIndexDigits = 5;                                    // "File index digits"
// The same roles in an extension application's settings.
constexpr unsigned kExtFileNameFormat = 21;
constexpr unsigned kExtFileName = 22;
constexpr unsigned kExtFileCounterDigits = 23;

constexpr long kNamingHead = 3;

// Extension applications use "Application ID" 200 to 299.
bool isExtensionApplicationID(long id) { return id >= 200 && id <= 299; }

// Where the naming settings come from: the job's extension application, or
// (null) the manager's configuration.
KRExtAppConfigIface* namingSource(KRScanControllerIface* sc) {
  if (!sc) return nullptr;
  if (sc->m_bExtAppScan) {
    const int popupIndex = sc->extAppOrder() + 1;
    const int predefined = NConfigMethods::GetAppListCount(true);
    const int extensions = NConfigMethods::GetExtensionAppListCount();
    return popupIndex > predefined && popupIndex <= predefined + extensions ? sc->extAppConfig() : nullptr;
  }
  long id = 0;
  NConfigMethods::GetConfig(kr::config::kind::ApplicationID, &id);
  return isExtensionApplicationID(id) ? sc->extAppConfig() : nullptr;
}

long readInt(KRExtAppConfigIface* ext, unsigned extKind, unsigned long configKind) {
  if (ext) {
    int value = 0;
    if (ext->getIntConfig(extKind, &value) == 0) return value;
  }
  long value = 0;
  NConfigMethods::GetConfig(configKind, &value);
  return value;
}

QString readString(KRExtAppConfigIface* ext, unsigned extKind, unsigned long configKind) {
  if (ext) {
    QString value;
    if (ext->getStringConfig(extKind, &value) == 0) return value;
  }
  QString value;
  NConfigMethods::GetConfig(configKind, &value);
  return value;
}

// The date-and-time pattern of a naming method; null for a method without one.
QString namingPattern(long method) {
  switch (method) {
    case 1:
      return KRLocalizedString(QStringLiteral("LocalFileNamePattern"));
    case 2:
      return QStringLiteral("%d%.2d%.2d%.2d%.2d%.2d");
    case 4:
      return QStringLiteral("%d-%.2d-%.2d-%.2d-%.2d-%.2d");
    default:
      return QString();
  }
}

QString formatLocalTime(const QString& pattern) {
  const struct tm t = kr::clock::localNow();
  return kr::bundle::formatLocalized(pattern, {t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec});
}

QString fileNameWithoutExtension(const QUrl& url) { return QFileInfo(url.toLocalFile()).completeBaseName(); }

QString samePath(const QUrl& url) { return QDir::cleanPath(QFileInfo(url.toLocalFile()).absoluteFilePath()); }

}  // namespace

uint32_t KRUIController::openSavePanelAndRenameFiles(const QList<QUrl>& files) {
  if (files.isEmpty()) {
    setWindowTypeWhenWindowClose();
    return 0;
  }
  KRScanControllerIface* sc = g_pScanController;
  KRExtAppConfigIface* ext = namingSource(sc);
  const long method = readInt(ext, kExtFileNameFormat, kKindNamingMethod);
  QString head;
  bool hasHead = false;
  if (method == kNamingHead && files.size() > 1) {
    head = readString(ext, kExtFileName, kKindNameHead);
    hasHead = true;
  }
  const long digits = readInt(ext, kExtFileCounterDigits, kKindIndexDigits);

  qsizetype length = -1;  // no pattern: no length
  if (method != kNamingHead) {
    const QString pattern = namingPattern(method);
    if (!pattern.isNull()) length = formatLocalTime(pattern).size();
  }

  const QUrl& first = files.first();
  QString proposal;
  if (hasHead) {
    proposal = head;
  } else {
    proposal = fileNameWithoutExtension(first);
    if (method != kNamingHead && length >= 0 && proposal.size() > length) proposal.truncate(length);
  }

  const QFileInfo firstFile(first.toLocalFile());
  KRSavePanelRequest request;
  request.folder = firstFile.absolutePath();
  request.allowedExtension = firstFile.suffix();
  request.canHideExtension = true;
  setWindowTypeWhenWindowOpen(kKRWindowTypeSavePanel);

  QList<QUrl> renamed = files;
  for (;;) {
    request.proposedName = proposal;
    const KRSavePanelRun run = KRRunSavePanel(request);
    KRSavePanelState panel;
    panel.url = run.chosenURL;
    panel.nameFieldStringValue = run.typedName;
    panel.extensionShown = false;
    if (run.result == 1) {
      // The delegate's confirmation gives the name the panel saves under.
      const QString name = panelUserEnteredFilename(run.chosenURL, run.typedName, true);
      const QString folder = run.chosenURL.isLocalFile() ? QFileInfo(run.chosenURL.toLocalFile()).absolutePath()
                                                         : request.folder;
      const QString extension = request.allowedExtension.isEmpty() ? QString() : QLatin1Char('.') + request.allowedExtension;
      panel.url = QUrl::fromLocalFile(folder + QLatin1Char('/') + name + extension);
      panel.nameFieldStringValue = name;
    }
    const uint32_t answer =
        sc ? sc->savePanelDidEnd(&panel, run.result, static_cast<int32_t>(digits), &renamed) : 0;
    proposal = panel.nameFieldStringValue.value_or(QString());
    if (answer == 0) break;
  }
  // The scan controller renamed (or deleted) the files in our copy of its list.
  if (sc && renamed != files) sc->resultFilesRenamed(files, renamed);
  setWindowTypeWhenWindowClose();
  return 0;
}

QString KRUIController::panelUserEnteredFilename(const QUrl& chosenURL, const QString& filename, bool /*confirmed*/) {
  KRScanControllerIface* sc = g_pScanController;
  const QList<QUrl> results = sc ? sc->getResultFileURLs() : QList<QUrl>();
  if (!filename.trimmed().isEmpty() && results.size() == 1 && samePath(chosenURL) != samePath(results.first()))
    return filename;
  // An empty name, several files, or the file's own name and place: a name
  // made of the local time and the microsecond counter, which no other file has.
  const struct tm t = kr::clock::localNow();
  const uint64_t micros = kr::clock::current().monotonicMicros();
  const long high = static_cast<long>(static_cast<uint32_t>(micros >> 32));
  const long low = static_cast<long>(static_cast<uint32_t>(micros & 0xffffffffu));
  return QString::asprintf("%d%d%d%d%d%d%ld%ld", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                           t.tm_sec, high, low);
}
