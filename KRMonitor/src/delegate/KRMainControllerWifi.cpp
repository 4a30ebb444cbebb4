// The delegate's side of the wizard property list, the automatic Wi-Fi
// connection and the plug-in's Wi-Fi requests (placeholder bodies until built).
#include "KRMainController.h"

#include <QDir>
#include <QFileInfo>

#include <string>

#include "KRConsoleLog.h"
#include "KrFolders.h"
#include "KrPlistQt.h"

namespace {

void logLine(uint16_t line, const char* function, const char* text) {
  ConsoleLogPrint(line, __FILE__, function, 0, text);
}

}  // namespace

QString KRMainController::getWizardPlistPath() {
  const std::string support = kr::folders::path(kr::folders::Folder::UserApplicationSupport);
  if (support.empty()) {
    logLine(__LINE__, __func__, "Failed to create strUserAppSupportFolder");
    return QString();
  }
  const QString folder = QDir(QString::fromStdString(support))
                             .filePath(QStringLiteral("QOR/Korrivan/Korrivan Manager Mavlorin Edition/Wizard"));
  return QDir(folder).filePath(QStringLiteral("QorKrWizard.plist"));
}

int KRMainController::readWizardPlist(QVariantMap* list) {
  if (!list) return kKRWizardPlistNoPath;
  list->clear();
  const QString path = getWizardPlistPath();
  if (path.isEmpty()) return kKRWizardPlistNoPath;
  if (!QFileInfo::exists(path)) return kKRWizardPlistNoFile;
  if (kr::plist::readPlistDictionary(path, list) == kr::plist::PlistStatus::Ok) return 0;
  list->clear();
  return kKRWizardPlistUnreadable;
}

bool KRMainController::updateWizardPlistAtLaunch(const QString&) { return false; }
std::optional<QString> KRMainController::getPSWDecryption(const std::optional<QString>&) { return std::nullopt; }
void KRMainController::deleteWizardPlistKey() {}
void KRMainController::autoConnect(bool) {}
void KRMainController::clickEnableWifiButton(const KRNotification&) {}
void KRMainController::enableThread(const QVariantMap&) {}
void KRMainController::clickDisableWifiButton(const KRNotification&) {}
void KRMainController::getSpecifyScannerExist(const KRNotification&) {}
