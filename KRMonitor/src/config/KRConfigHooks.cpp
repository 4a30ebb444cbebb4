/*
 * Holds the replaceable alert, terminate and manager-settings functions behind one mutex and calls
 * them for the store. An empty slot is resolved at the time of use, to the defaults here or to
 * all-zero figures. The folder report runs alert, exit flag and terminate request in that order.
 */
#include "KRConfigHooks.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <mutex>

#include "KRCommonOCR.h"
#include "KRConfigKinds.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRUIControllerBase.h"

namespace {

std::mutex g_hookMutex;
KRConfigAlertHook g_alert;
KRConfigTerminateHook g_terminate;
KRConfigManagerSettingsSource g_managerSettings;

void defaultAlert(const QString& title, const QString& message, const QString& helpKey) {
  MsgNotifyHasHelp(title, message, helpKey);
}

void defaultTerminate(bool releaseEngine) {
  if (releaseEngine) {
    KRTerminateAppWithEngine();
    return;
  }
  // Queued, so quit runs from the event loop after the current call has returned; without an
  // application object nothing happens.
  if (QCoreApplication* app = QCoreApplication::instance())
    QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

}  // namespace

void KRConfigSetAlertHook(KRConfigAlertHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_alert = std::move(hook);
}

void KRConfigSetTerminateHook(KRConfigTerminateHook hook) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_terminate = std::move(hook);
}

void KRConfigSetManagerSettingsSource(KRConfigManagerSettingsSource source) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_managerSettings = std::move(source);
}

namespace kr::config {

void reportInaccessiblePreferencesFolder(bool releaseEngine) {
  KRConfigAlertHook alert;
  KRConfigTerminateHook terminate;
  {
    // Copies are taken under the mutex and called after it is released, so a hook installed while
    // the alert is up neither blocks nor replaces the terminate hook already chosen.
    std::lock_guard<std::mutex> lock(g_hookMutex);
    alert = g_alert ? g_alert : KRConfigAlertHook(defaultAlert);
    terminate = g_terminate ? g_terminate : KRConfigTerminateHook(defaultTerminate);
  }
  const QString title = KRLocalizedString(QStringLiteral("QorKrMon"));
  const QString format = KRLocalizedString(QStringLiteral("FailToGetDataFile"));
  // The template takes the code as its one argument; without a usable one the
  // template is shown as it stands.
  const QString message = KRFormatErrCodeText(format, kKRConfigPrefsFolder).value_or(format);
  alert(title, message, QStringLiteral("AlertFailToGetDataFileURL"));
  if (g_pUIController) g_pUIController->m_bAppExitError = true;
  terminate(releaseEngine);
}

KRConfigManagerSettingsState managerSettingsState() {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  // The source runs with the mutex held, and the mutex is not recursive, so a source must not
  // install hooks or ask for this state itself.
  return g_managerSettings ? g_managerSettings() : KRConfigManagerSettingsState{};
}

}  // namespace kr::config
