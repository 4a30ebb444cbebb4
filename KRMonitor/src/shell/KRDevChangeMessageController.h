// The bridge to the device-message helper application, and the child task
// that both helper bridges run their helper in.
//
// The helper ("KRDeviceMessage.app/Contents/MacOS/KRDeviceMessage" in the
// manager's Resources folder) runs as a child task with the manager's bundle
// identifier as its only argument, from the hub's construct to the shutdown,
// which terminates it (SIGTERM, then SIGKILL after kKRHelperTerminateWaitMs)
// and waits for its end. Device messages reach it as the event 'Krdm'/'opwd'
// addressed to its bundle identifier (KR_DEVICE_MESSAGE_BUNDLE_ID) through the
// process registry; the parameter 'para' holds the keyed archive {"code":
// message}. Launch and send failures are only logged. Main thread only; the
// bridge does not own the hub. Destroying the bridge ends its helper.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <optional>

class KRUIController;
class QProcess;

// The event of the device-message helper.
constexpr uint32_t kKRDeviceMessageEventClass = 0x4B72646D;  // 'Krdm'
constexpr uint32_t kKRDeviceMessageEventId = 0x6F707764;     // 'opwd'
constexpr uint32_t kKRDeviceMessageKeyword = 0x70617261;     // 'para'
// The helper's executable below the Resources folder.
inline constexpr const char* kKRDeviceMessageExecutable = "KRDeviceMessage.app/Contents/MacOS/KRDeviceMessage";
// Checks of a launched helper, one second apart at most; each ends as soon as it runs.
constexpr int kKRHelperLaunchChecks = 5;
constexpr int kKRHelperLaunchCheckIntervalMs = 1000;
// The wait for a terminated helper's end before it is killed, and for its end after that.
constexpr int kKRHelperTerminateWaitMs = 5000;
constexpr int kKRHelperKillWaitMs = 2000;
// Terminates a running task within those bounds (SIGTERM, then SIGKILL), waits
// for its end and deletes it; *task becomes null. Nothing for a null task.
void KREndTask(QProcess*& task);
// Configuration kind "Connect Message" (0 or 1: device messages on).
constexpr int kKRConfigKindConnectMessage = 79;

// A helper application run as a child task: its standard input is the null
// device, its output goes to the manager's; it inherits the manager's
// environment. A task still running when the object goes is terminated as
// terminate() does.
class KRHelperTask {
 public:
  KRHelperTask(QString executable, QStringList arguments);
  ~KRHelperTask();
  KRHelperTask(const KRHelperTask&) = delete;
  KRHelperTask& operator=(const KRHelperTask&) = delete;

  // Starts the program. False with *reason when it cannot be started: a
  // missing or non-executable file fails at once, without waiting.
  bool launch(QString* reason);
  // Up to `checks` checks, `intervalMs` apart, whether it runs; returns true
  // as soon as it does and false at once when it has ended or failed.
  bool waitUntilRunning(int checks, int intervalMs);
  // Started, not ended and not a zombie.
  bool isRunning() const;
  // Its pid while it runs, else 0.
  pid_t pid() const;
  // SIGTERM and a wait for its end; SIGKILL when it has not ended within the
  // terminate wait. Nothing for a task that does not run.
  void terminate();

  // The terminate wait (tests shorten it); 0 or less restores kKRHelperTerminateWaitMs.
  static void setTerminateWaitMs(int ms);

 private:
  QString m_strExecutable;
  QStringList m_arrArguments;
  std::unique_ptr<QProcess> m_process;
};

class KRDevChangeMessageController {
 public:
  // `resourcesPath` is the folder holding the helper application; empty for
  // the main bundle's Resources folder.
  explicit KRDevChangeMessageController(KRUIController* uiController, const QString& resourcesPath = QString());
  ~KRDevChangeMessageController();
  KRDevChangeMessageController(const KRDevChangeMessageController&) = delete;
  KRDevChangeMessageController& operator=(const KRDevChangeMessageController&) = delete;

  // Starts the helper (a task running before is ended first). Logs the
  // reason when it cannot be started, "Device message can't be launched"
  // when it does not run after the checks.
  void launchDevcieChangeMessageApplication();
  // Nothing for no message. Starts the helper when it does not run, then
  // sends the message when "Connect Message" is on; a configuration that
  // cannot be opened shows the "OpenConfigurationFailed" alert.
  void openDeviceChangeMessageWithRecievedData(const std::optional<QVariantMap>& message);
  // Sends 'Krdm'/'opwd' without waiting; returns the send status (its
  // callers ignore it).
  int sendAppleEventToDeviceMessage(const QVariantMap& message);
  // Terminates the helper when it runs, waits for its end, releases the task.
  void closeDeviceMessageWindow();

  bool isHelperRunning() const { return m_taskMessageTask && m_taskMessageTask->isRunning(); }
  pid_t helperPid() const { return m_taskMessageTask ? m_taskMessageTask->pid() : 0; }
  QString executablePath() const;

 private:
  KRUIController* m_pUIController;
  QString m_strResourcesPath;
  std::unique_ptr<KRHelperTask> m_taskMessageTask;
};
