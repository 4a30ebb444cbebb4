// The delegate's calls into parts of the manager that are built later: the
// wizard property list and the automatic Wi-Fi connection, the plug-in's
// Wi-Fi requests, the settings applications and the quick-launch menu. The
// wizard property list is read here already: the launchers and the host
// identifier use it.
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
void KRMainController::autoConnect(bool) {}
void KRMainController::clickEnableWifiButton(const KRNotification&) {}
void KRMainController::clickDisableWifiButton(const KRNotification&) {}
void KRMainController::getSpecifyScannerExist(const KRNotification&) {}
void KRMainController::handleApplicationSettingDidLaunch(const KRNotification&) {}
void KRMainController::handleApplicationSettingDidTermainal(const KRNotification&) {}
void KRMainController::PPNotification(const KRNotification&) {}
