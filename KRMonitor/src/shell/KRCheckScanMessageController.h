// The bridge to the check-scan message helper application (a floating status
// window that says whether the manager can scan now).
//
// The helper ("KRCheckScanMessage.app/Contents/MacOS/KRCheckScanMessage" in
// the manager's Resources folder) runs as a child task (KRHelperTask) with the
// manager's bundle identifier as its only argument, from the hub's construct
// to the shutdown. Status dictionaries reach it as the event 'krcs'/'opcs'
// addressed to its bundle identifier (KR_CHECKSCAN_MESSAGE_BUNDLE_ID); the
// parameter 'cspk' holds the keyed archive {"ManagerStatus": dictionary}.
//
// "The helper is the front process": on Linux the manager cannot see which
// process has the front; the bridge counts its helper as the front process
// from setCheckScanMessageActive (which asks the helper to come to the front)
// until the manager brings itself to the front or the helper is started anew.
//
// Main thread only; the delayed send runs on the main loop and is dropped
// when the bridge goes first. Destroying the bridge ends its helper.
#pragma once

#include <sys/types.h>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "KRDevChangeMessageController.h"

class KRUIController;

// The check-scan status event.
constexpr uint32_t kKRCheckScanEventClass = 0x6B726373;  // 'krcs'
constexpr uint32_t kKRCheckScanEventId = 0x6F706373;     // 'opcs'
constexpr uint32_t kKRCheckScanKeyword = 0x6373706B;     // 'cspk'
inline constexpr const char* kKRCheckScanMessageExecutable =
    "KRCheckScanMessage.app/Contents/MacOS/KRCheckScanMessage";
// The wait after the check-scan helper's launch before the checks (each ends as soon as it runs).
constexpr int kKRCheckScanLaunchWaitMs = 500;
// The delay of the status event after an open.
constexpr int kKRCheckScanSendDelayMs = 1000;

class KRCheckScanMessageController : public QObject {
 public:
  // `resourcesPath` is the folder holding the helper application; empty for
  // the main bundle's Resources folder.
  explicit KRCheckScanMessageController(KRUIController* uiController, const QString& resourcesPath = QString());
  ~KRCheckScanMessageController() override;

  // Starts the helper (a task running before is ended first). Logs the
  // reason when it cannot be started, "KRCheckScanMessage.app can't be
  // launched" when it does not run after the checks.
  void launchCheckScanMessageApplication();
  // Shows the status through the helper: nothing more when "Active" is YES
  // and the running helper is the front process; else starts the helper when
  // it does not run, brings the manager to the front when "Active" is YES and
  // sends the status after kKRCheckScanSendDelayMs on the main loop.
  void openCheckScanMessageWithRecievedData(const std::optional<QVariantMap>& recvData);
  // Sends 'krcs'/'opcs' without waiting; on success the hub's check-scan
  // message is marked open. Returns the send status.
  int sendAppleEventToCheckScanMessage(const std::optional<QVariantMap>& info);
  // Asks the running helper to come to the front.
  void setCheckScanMessageActive();
  // Terminates the helper when it runs, waits for its end, releases the task.
  void closeCheckScanMessageWindow();

  bool isHelperRunning() const { return m_taskCheckScanMessage && m_taskCheckScanMessage->isRunning(); }
  bool isHelperFront() const { return m_bHelperIsFront && isHelperRunning(); }
  pid_t helperPid() const { return m_taskCheckScanMessage ? m_taskCheckScanMessage->pid() : 0; }
  QString executablePath() const;

 private:
  KRUIController* m_pUIController;
  QString m_strResourcesPath;
  std::unique_ptr<KRHelperTask> m_taskCheckScanMessage;
  bool m_bHelperIsFront = false;
};
