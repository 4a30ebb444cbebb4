/*
 * Wraps child processes in a task that can be launched, polled and ended within bounded waits, and
 * uses it to run the device message helper. An incoming message starts the helper if it is not
 * running, then the configuration of the current device type decides whether the message is
 * archived and sent. Launching, waiting and terminating block the calling thread.
 */
#include "KRDevChangeMessageController.h"

#include <QFileInfo>
#include <QProcess>

#include <atomic>

#include "KRConsoleLog.h"
#include "KRLocalizedString.h"
#include "KRMainConfig.h"
#include "KRMsgNotify.h"
#include "KRUIController.h"
#include "KrBundleQt.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"
#include "KrProcInfo.h"

namespace {

// Shared by all tasks, whichever thread sets it; KREndTask keeps to the constant instead.
std::atomic<int> g_terminateWaitMs{kKRHelperTerminateWaitMs};

void logLine(const char* function, int line, const QString& text, uint32_t code = 0) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text.toUtf8().constData());
}

}  // namespace

// ----- KRHelperTask -------------------------------------------------------------------

KRHelperTask::KRHelperTask(QString executable, QStringList arguments)
    : m_strExecutable(std::move(executable)), m_arrArguments(std::move(arguments)) {}

KRHelperTask::~KRHelperTask() { terminate(); }

// Zero or a negative value restores the default, which also keeps -1 from reaching QProcess, where
// it means waiting without limit.
void KRHelperTask::setTerminateWaitMs(int ms) { g_terminateWaitMs = ms > 0 ? ms : kKRHelperTerminateWaitMs; }

// True means the start did not fail at once. The process may still be starting, so callers follow
// with waitUntilRunning().
bool KRHelperTask::launch(QString* reason) {
  const QFileInfo file(m_strExecutable);
  if (!file.isFile() || !file.isExecutable()) {
    if (reason) *reason = QStringLiteral("launch path not accessible: %1").arg(m_strExecutable);
    return false;
  }
  m_process = std::make_unique<QProcess>();
  m_process->setProgram(m_strExecutable);
  m_process->setArguments(m_arrArguments);
  m_process->setStandardInputFile(QProcess::nullDevice());
  m_process->setProcessChannelMode(QProcess::ForwardedChannels);
  m_process->start();
  if (m_process->state() == QProcess::NotRunning) {
    if (reason) *reason = m_process->errorString();
    m_process.reset();
    return false;
  }
  return true;
}

// Blocks for at most about checks times intervalMs, so 1 check of 500 ms waits half a second. A
// process that has already failed or ended returns false without using up the remaining rounds.
bool KRHelperTask::waitUntilRunning(int checks, int intervalMs) {
  for (int i = 0; i < checks; ++i) {
    if (isRunning()) return true;
    if (!m_process || m_process->state() == QProcess::NotRunning) return false;
    m_process->waitForStarted(intervalMs);  // returns as soon as it runs
  }
  return isRunning();
}

// QProcess learns of a child's end when it handles its events, so its state can still say Running
// for an ended child; the second test asks by process id.
bool KRHelperTask::isRunning() const {
  return m_process && m_process->state() == QProcess::Running && kr::process::isRunning(m_process->processId());
}

pid_t KRHelperTask::pid() const { return isRunning() ? static_cast<pid_t>(m_process->processId()) : 0; }

// Asks politely first and kills after the configured wait. The process object is released in the
// end, so a second call returns at once.
void KRHelperTask::terminate() {
  if (!m_process) return;
  if (m_process->state() != QProcess::NotRunning) {
    if (isRunning()) {
      m_process->terminate();
      if (!m_process->waitForFinished(g_terminateWaitMs)) m_process->kill();
    } else {
      m_process->kill();  // still starting, or ended and not yet reaped
    }
    // The kill also needs a wait, so that the child is normally reaped before its QProcess is
    // destroyed; this wait is bounded too.
    if (m_process->state() != QProcess::NotRunning) m_process->waitForFinished(kKRHelperKillWaitMs);
  }
  m_process.reset();
}

// Takes the pointer by reference, deletes the process and nulls the caller's pointer, so calling
// it again does nothing. The caller must own the object and keep no other pointer to it.
void KREndTask(QProcess*& task) {
  if (!task) return;
  if (task->state() != QProcess::NotRunning) {
    task->terminate();
    if (!task->waitForFinished(kKRHelperTerminateWaitMs)) {
      task->kill();
      task->waitForFinished(kKRHelperKillWaitMs);
    }
  }
  delete task;
  task = nullptr;
}

// ----- KRDevChangeMessageController ---------------------------------------------------

KRDevChangeMessageController::KRDevChangeMessageController(KRUIController* uiController, const QString& resourcesPath)
    : m_pUIController(uiController),
      m_strResourcesPath(resourcesPath.isEmpty() ? kr::bundle::mainBundleQt().resourcesPath() : resourcesPath) {}

KRDevChangeMessageController::~KRDevChangeMessageController() { closeDeviceMessageWindow(); }

QString KRDevChangeMessageController::executablePath() const {
  return m_strResourcesPath + QLatin1Char('/') + QLatin1String(kKRDeviceMessageExecutable);
}

// Replaces a running helper: the reset terminates it before the new one starts. After a failed
// launch the member stays null, so the next message tries again.
void KRDevChangeMessageController::launchDevcieChangeMessageApplication() {
  m_taskMessageTask.reset();
  auto task = std::make_unique<KRHelperTask>(executablePath(), QStringList{QStringLiteral(KR_MANAGER_BUNDLE_ID)});
  QString reason;
  if (!task->launch(&reason)) {
    logLine(__func__, __LINE__, reason);
    return;
  }
  m_taskMessageTask = std::move(task);
  if (!m_taskMessageTask->waitUntilRunning(kKRHelperLaunchChecks, kKRHelperLaunchCheckIntervalMs))
    logLine(__func__, __LINE__, QStringLiteral("Device message can't be launched"));
}

// The helper is started before the configuration is read, so it runs even when the message is then
// held back. Without a hub, device type 0 is used. If the configuration cannot be opened, the user
// gets an alert and the message is dropped.
void KRDevChangeMessageController::openDeviceChangeMessageWithRecievedData(const std::optional<QVariantMap>& message) {
  if (!message) return;
  if (!isHelperRunning()) launchDevcieChangeMessageApplication();
  KRMainConfig config;
  const int deviceType = m_pUIController ? m_pUIController->getScanIntValueWithType(kDeviceType) : 0;
  const unsigned int st = config.openConfig(deviceType);
  if (st != 0) {
    MsgAlertWithErrCode(KRLocalizedString(QStringLiteral("OpenConfigurationFailed")),
                        KRLocalizedString(QStringLiteral("ProgramEnvironmentExceptionally")), static_cast<int32_t>(st));
    return;
  }
  const int connectMessage = config.readIntValueForKey(kKRConfigKindConnectMessage);
  config.closeConfig();
  // Zero in the configuration suppresses the message; another value sends it at once, with the
  // send status ignored.
  if (connectMessage != 0) sendAppleEventToDeviceMessage(*message);
}

// The dictionary is nested under "code" before archiving. An archive failure returns
// kMsgBadParameter and nothing is sent.
int KRDevChangeMessageController::sendAppleEventToDeviceMessage(const QVariantMap& message) {
  QByteArray archived;
  if (kr::archive::archive({{QStringLiteral("code"), message}}, &archived) != kr::archive::kArchiveOk)
    return kr::messages::kMsgBadParameter;
  kr::messages::KrAppleEvent event(kKRDeviceMessageEventClass, kKRDeviceMessageEventId);
  event.setParam(kKRDeviceMessageKeyword, archived);
  return kr::messages::sendEventToBundle(KR_DEVICE_MESSAGE_BUNDLE_ID, event);
}

void KRDevChangeMessageController::closeDeviceMessageWindow() {
  if (m_taskMessageTask) m_taskMessageTask->terminate();
  m_taskMessageTask.reset();
}
