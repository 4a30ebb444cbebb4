// Extension-application settings files opened with the manager, and the login item.
#include "KRMainController.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <vector>

#include "KRCommonFiles.h"
#include "KRConsoleLog.h"
#include "KrBundleQt.h"
#include "KrFolders.h"
#include "KrLaunch.h"

namespace {

void logLine(uint16_t line, const char* function, const QString& text) {
  ConsoleLogPrint(line, __FILE__, function, 0, text.toUtf8().constData());
}

// The name without its last extension ("a.b.plist" gives "a.b"); a name
// whose only dot leads it (".bak") has none.
QString deletingPathExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.left(dot) : name;
}

QString deletingPathExtensions(QString name, int count) {
  for (int i = 0; i < count; ++i) name = deletingPathExtension(name);
  return name;
}

QString pathExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  return dot > 0 ? name.mid(dot + 1) : QString();
}

// Where the settings files of the extension applications are kept.
QString extensionFolder() {
  return QDir(QString::fromStdString(kr::folders::path(kr::folders::Folder::UserApplicationSupport)))
      .filePath(QStringLiteral("QOR/Korrivan/Korrivan Manager/Extension"));
}

// The manager's bundle as a login item names it.
QString managerBundlePath() {
  const QString path = kr::bundle::mainBundleQt().path();
  return path.isEmpty() ? QString() : QDir::cleanPath(path);
}

}  // namespace

bool KRMainController::application(const QString& openFile) {
  if (openFile.isNull()) return false;
  const QFileInfo file(openFile);
  if (!file.exists()) {
    logLine(__LINE__, __func__, QStringLiteral("application_%1 does not exist.").arg(openFile));
    return false;
  }
  const QString fileName = file.fileName();
  if (pathExtension(fileName) != QStringLiteral("plist")) {
    logLine(__LINE__, __func__, QStringLiteral("application_The extension of %1 is not plist.").arg(openFile));
    return false;
  }
  const QString baseName = deletingPathExtensions(fileName, 2);

  const QString folder = extensionFolder();
  QString target = QDir(folder).filePath(fileName);
  if (!QFileInfo(folder).isDir()) {
    GenerateFolderAsPath(folder);
  } else {
    // An older copy of the same application's settings makes this one the
    // ".bak" beside it; a ".bak" left from before is removed first.
    bool olderExists = false;
    const QDir dir(folder);
    for (const QString& entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
      if (pathExtension(entry) == QStringLiteral("bak")) {
        if (deletingPathExtensions(entry, 3) != baseName) continue;
        const QFileInfo bak(dir.filePath(entry));
        if (bak.isFile() && !QFile::remove(bak.filePath()))
          logLine(__LINE__, __func__, QStringLiteral("application_Failed to delete path."));
      } else if (deletingPathExtensions(entry, 2) == baseName) {
        olderExists = true;
      }
    }
    if (olderExists) target += QStringLiteral(".bak");
  }
  if (!QFile::copy(openFile, target)) {
    logLine(__LINE__, __func__, QStringLiteral("application_Failed_Failed to copy file."));
    return false;
  }
  return true;
}

void KRMainController::addLaunchWhenWindowStart() {
  const QString bundle = managerBundlePath();
  if (bundle.isEmpty()) return;
  std::vector<kr::launch::KrLoginItem> items = kr::launch::readLoginItems();
  items.push_back({bundle, false});
  kr::launch::writeLoginItems(items);
}

void KRMainController::removeLaunchWhenWindowStart() {
  const QString bundle = QFileInfo(managerBundlePath()).canonicalFilePath();
  if (bundle.isEmpty()) return;
  const std::vector<kr::launch::KrLoginItem> snapshot = kr::launch::readLoginItems();
  std::vector<kr::launch::KrLoginItem> kept;
  for (const kr::launch::KrLoginItem& item : snapshot) {
    // An item whose path cannot be resolved is kept.
    const QString resolved = item.path.isEmpty() ? QString() : QFileInfo(item.path).canonicalFilePath();
    if (resolved.isEmpty() || resolved != bundle) kept.push_back(item);
  }
  if (kept.size() != snapshot.size()) kr::launch::writeLoginItems(kept);
}
