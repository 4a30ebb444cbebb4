/*
 * Runs the status helper as a child task and feeds it status dictionaries, archived into an event
 * addressed by bundle identifier rather than by process id. An open request starts the helper when
 * needed, then leaves the send to a one-shot timer on the main loop. The task pointer and the
 * front flag are the shared state: launching and closing reset both, and an activation that was
 * sent sets the flag.
 */
#include "KRCheckScanMessageController.h"

#include <unistd.h>

#include <QTimer>

#include "KRConsoleLog.h"
#include "KRUIController.h"
#include "KrBundleQt.h"
#include "KrKeyedArchive.h"
#include "KrMessageClient.h"

namespace {

void logLine(const char* function, int line, const QString& text, uint32_t code = 0) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text.toUtf8().constData());
}

}  // namespace

KRCheckScanMessageController::KRCheckScanMessageController(KRUIController* uiController, const QString& resourcesPath)
    : m_pUIController(uiController),
      m_strResourcesPath(resourcesPath.isEmpty() ? kr::bundle::mainBundleQt().resourcesPath() : resourcesPath) {}

KRCheckScanMessageController::~KRCheckScanMessageController() { closeCheckScanMessageWindow(); }

QString KRCheckScanMessageController::executablePath() const {
  return m_strResourcesPath + QLatin1Char('/') + QLatin1String(kKRCheckScanMessageExecutable);
}

// Resetting the pointer ends an earlier helper through the task's destructor. The new task stays
// local until its launch succeeds, so a failed start leaves the member null and isHelperRunning()
// false.
void KRCheckScanMessageController::launchCheckScanMessageApplication() {
  m_taskCheckScanMessage.reset();
  m_bHelperIsFront = false;
  auto task = std::make_unique<KRHelperTask>(executablePath(), QStringList{QStringLiteral(KR_MANAGER_BUNDLE_ID)});
  QString reason;
  if (!task->launch(&reason)) {
    logLine(__func__, __LINE__, reason);
    return;
  }
  m_taskCheckScanMessage = std::move(task);
  // One wait of up to 500 ms comes first; the further rounds run only when it fails. A helper that
  // misses them all is logged but kept, so it counts as running if it comes up later.
  if (!m_taskCheckScanMessage->waitUntilRunning(1, kKRCheckScanLaunchWaitMs) &&
      !m_taskCheckScanMessage->waitUntilRunning(kKRHelperLaunchChecks, kKRHelperLaunchCheckIntervalMs))
    logLine(__func__, __LINE__, QStringLiteral("KRCheckScanMessage.app can't be launched"));
}

void KRCheckScanMessageController::openCheckScanMessageWithRecievedData(const std::optional<QVariantMap>& recvData) {
  if (!recvData) {
    logLine(__func__, __LINE__, QStringLiteral("dictRecvData is nil_openCheckScanMessageWithRecievedData."));
    return;
  }
  const bool active = recvData->value(QStringLiteral("Active")).toBool();
  // The new dictionary is dropped here, not queued: nothing is sent while the helper is in front.
  if (active && isHelperFront()) return;
  if (!isHelperRunning()) launchCheckScanMessageApplication();
  if (active) {
    // The manager's own activate event raises its windows.
    m_bHelperIsFront = false;
    kr::messages::sendActivate(getpid());
  }
  // The copy is needed because recvData may be gone when the timer fires; with `this` as context,
  // the pending send is cancelled when the object is destroyed.
  const QVariantMap info = *recvData;
  QTimer::singleShot(kKRCheckScanSendDelayMs, this, [this, info] { sendAppleEventToCheckScanMessage(info); });
}

int KRCheckScanMessageController::sendAppleEventToCheckScanMessage(const std::optional<QVariantMap>& info) {
  if (!info) {
    logLine(__func__, __LINE__, QStringLiteral("dictInfo is nil_sendAppleEventToCheckScanMessage."));
    return kr::messages::kMsgBadParameter;
  }
  QByteArray archived;
  if (const int st = kr::archive::archive({{QStringLiteral("ManagerStatus"), *info}}, &archived);
      st != kr::archive::kArchiveOk) {
    logLine(__func__, __LINE__, QStringLiteral("Failed to create dataDescriptor_sendAppleEventToCheckScanMessage."),
            static_cast<uint32_t>(st));
    return kr::messages::kMsgBadParameter;
  }
  kr::messages::KrAppleEvent event(kKRCheckScanEventClass, kKRCheckScanEventId);
  event.setParam(kKRCheckScanKeyword, archived);
  const int st = kr::messages::sendEventToBundle(KR_CHECKSCAN_MESSAGE_BUNDLE_ID, event);
  if (st == kr::messages::kMsgOk) {
    if (m_pUIController) m_pUIController->setCheckScanMassageOpenning(true);
  } else {
    logLine(__func__, __LINE__, QStringLiteral("Failed to send apple event_sendAppleEventToCheckScanMessage."),
            static_cast<uint32_t>(st));
  }
  return st;
}

void KRCheckScanMessageController::setCheckScanMessageActive() {
  if (!isHelperRunning()) return;
  // The flag follows a successful request; a failed one leaves it as it was.
  if (kr::messages::sendActivate(m_taskCheckScanMessage->pid()) == kr::messages::kMsgOk) m_bHelperIsFront = true;
}

void KRCheckScanMessageController::closeCheckScanMessageWindow() {
  if (m_taskCheckScanMessage) m_taskCheckScanMessage->terminate();
  m_taskCheckScanMessage.reset();
  m_bHelperIsFront = false;
}
