// The firmware updater and the Wi-Fi setup tool, and the running-tool checks.
//
// Both programs must outlive the manager (the setup tool quits and relaunches
// it; the updater may still be writing the scanner's firmware when the
// manager ends), so neither is a QProcess child, which the QProcess would kill
// when it is destroyed: the updater is started detached from its task object
// and watched by pid and start time; the setup tool is opened through the
// launch layer, which starts programs detached too.
#include <dlfcn.h>

#include <functional>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "KRCommonPaths.h"
#include "KRConsoleLog.h"
#include "KRMainController.h"
#include "KRUIController.h"
#include "KrBundleQt.h"
#include "KrLaunch.h"
#include "KrProcInfo.h"

namespace {

constexpr uint32_t kFailure = 0xf0000001u;
constexpr int kListAttempts = 10;       // reads of the process list before giving up
constexpr int kListRetryPauseMs = 100;  // after a failed read
constexpr size_t kMaxDylibPathBytes = 1024;
constexpr int kFirmUpWatchIntervalMs = 1000;

const char kFlashwrightInResources[] = "/QorKrFirmwareUpdate.app/Contents/MacOS/QorKrFirmwareUpdate";
const char kWifiToolBesideBundle[] = "QorKrWifiTool.app/Contents/MacOS/QorKrWifiTool";
const char kMiniDriverInBundle[] = "Contents/PlugIns/libIppFilterExt.dylib";
const char kLogCollectorName[] = "Trawlkit";
const QString kForceFirmwareUpdate = QStringLiteral("ForceFirmwareUpdate");

void logLine(const char* function, int line, const QString& text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text.toUtf8().constData());
}
#define KR_LOG(text) logLine(__func__, __LINE__, (text))

// Stops a watch timer and lets it go. Deleted later: the timer may be the one
// whose timeout is running now.
void releaseTimer(QTimer*& timer) {
  if (!timer) return;
  timer->stop();
  timer->disconnect();
  timer->deleteLater();
  timer = nullptr;
}

QTimer* startWatchTimer(int intervalMs, std::function<void()> onTimeout) {
  auto* timer = new QTimer;
  timer->setInterval(intervalMs);
  QObject::connect(timer, &QTimer::timeout, std::move(onTimeout));
  timer->start();
  return timer;
}

// "<Resources>/QorKrFirmwareUpdate.app/...", empty without a bundle.
QString flashwrightPath() {
  const kr::bundle::KrBundleQt bundle = kr::bundle::mainBundleQt();
  if (bundle.path().isEmpty()) return QString();
  return bundle.resourcesPath() + QLatin1String(kFlashwrightInResources);
}

}  // namespace

bool KRMainController::KRDetachedProcess::isRunning() const {
  if (pid <= 0 || startTime == 0) return false;
  kr::process::KrProcInfo info;
  return kr::process::readProcInfo(pid, &info) == 0 && !info.isZombie() && info.startTime == startTime;
}

bool KRMainController::isTaskRunning(const QProcess* task, const KRDetachedProcess& detached) {
  if (!task) return false;
  return task->state() != QProcess::NotRunning || detached.isRunning();
}

bool KRMainController::isWizardTaskRunning() const { return isTaskRunning(m_taskWizard, m_wizardProcess); }

// The watch timers run in the default mode of the main run loop, which a
// modal alert's loop does not serve; Qt's timers fire in nested loops, so a
// tick that comes while the common modal alert is up is let pass.
bool KRMainController::isModalAlertUp() const {
  return m_pUIController &&
         m_pUIController->getScanIntValueWithType(kKRScanIntValueWindowType) == kKRWindowTypeCommonAlert;
}

void KRMainController::refreshHubAfterTask() {
  if (!m_pUIController) return;
  m_pUIController->updateMonitorStatus();
  m_pUIController->updateDockMenu();
  m_pUIController->updateDockIcon();
}

// ----- the firmware update hand-off -------------------------------------------------------

void KRMainController::launchFirmwareTool(const KRNotification&) {
  const QVariantMap argument{{kForceFirmwareUpdate, QStringLiteral("DeviceType17")}};
  const QString path = flashwrightPath();
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    KR_LOG(QStringLiteral("Flashwright.app does not exist"));
    return;
  }
  launchFlashwright(path, argument);
}

uint32_t KRMainController::launchFlashwright(const QString& path, const std::optional<QVariantMap>& argument) {
  if (path.isEmpty()) {
    KR_LOG(QStringLiteral("strFlashwrightPath is nil."));
    return kFailure;
  }
  // A task of an earlier request is let go; its updater goes on running.
  delete m_taskFirmUp;
  m_taskFirmUp = new QProcess;
  m_firmUpProcess = KRDetachedProcess();
  const QString value = argument && argument->contains(kForceFirmwareUpdate)
                            ? argument->value(kForceFirmwareUpdate).toString()
                            : QStringLiteral("KRType9");
  m_taskFirmUp->setProgram(path);
  m_taskFirmUp->setArguments({value});
  m_taskFirmUp->setStandardInputFile(QProcess::nullDevice());

  // A program that cannot be started is reported at once: nothing would come
  // of the wait below.
  qint64 pid = 0;
  if (!m_taskFirmUp->startDetached(&pid) || pid <= 0) {
    KR_LOG(QStringLiteral("launchFlashwright: ") + m_taskFirmUp->errorString());
    KR_LOG(QStringLiteral("Fail to launch Flashwright.app"));
    return kFailure;
  }
  m_firmUpProcess.pid = static_cast<pid_t>(pid);
  kr::process::KrProcInfo info;
  if (kr::process::readProcInfo(m_firmUpProcess.pid, &info) == 0 && !info.isZombie())
    m_firmUpProcess.startTime = info.startTime;

  for (int check = 1; check <= kFlashwrightRunChecks; ++check) {
    if (isTaskRunning(m_taskFirmUp, m_firmUpProcess)) {
      releaseTimer(m_timerCheckFirmUpRunningForWifi);
      m_timerCheckFirmUpRunningForWifi = startWatchTimer(kFirmUpWatchIntervalMs, [this] {
        if (!isModalAlertUp()) handleCheckFirmUpRunning();
      });
      refreshHubAfterTask();
      return 0;
    }
    if (check < kFlashwrightRunChecks) QThread::msleep(static_cast<unsigned long>(m_nFlashwrightCheckIntervalMs));
  }
  KR_LOG(QStringLiteral("Fail to launch Flashwright.app"));
  return kFailure;
}

void KRMainController::handleCheckFirmUpRunning() {
  if (isTaskRunning(m_taskFirmUp, m_firmUpProcess)) return;
  releaseTimer(m_timerCheckFirmUpRunningForWifi);
  delete m_taskFirmUp;
  m_taskFirmUp = nullptr;
  m_firmUpProcess = KRDetachedProcess();
  refreshHubAfterTask();

  QVariantMap wizard;
  const int st = readWizardPlist(&wizard);
  if (st == kKRWizardPlistNoPath) {
    KR_LOG(QStringLiteral("Failed to getWizardPlistPath"));
    return;
  }
  // An absent list or key counts as 0: the tool has not run yet.
  const int wifiTool = st == 0 ? wizard.value(QStringLiteral("WiFiTool")).toInt() : 0;
  if (wifiTool != 1 && wifiTool != 3) launchWifiTool();
}

// ----- the Wi-Fi setup tool ---------------------------------------------------------------

int KRMainController::openWifiTool() {
  QUrl folder;
  GetKRMainAppFolderURL(&folder);
  if (!folder.isLocalFile()) return kr::launch::kLaunchFileNotFound;
  const QString exe = folder.toLocalFile() + QLatin1Char('/') + QLatin1String(kWifiToolBesideBundle);
  if (!QFileInfo(exe).isFile()) return kr::launch::kLaunchFileNotFound;
  // The tool's own option goes to it as it is, not as a file to open (which
  // the launch layer would make an absolute path): an entry of our own whose
  // Exec line is the tool and "-w".
  kr::launch::KrDesktopEntry entry;
  entry.keys.insert(QStringLiteral("Exec"), kr::launch::quoteExec({exe, QStringLiteral("-w")}));
  return kr::launch::openWith(entry, {});
}

void KRMainController::launchWifiTool() {
  if (const int st = openWifiTool())
    KR_LOG(QStringLiteral("applicationDidFinishLaunching_LSOpenApplication err = %1").arg(st));
}

// ----- the setup-tool watches -------------------------------------------------------------

void KRMainController::handleCheckWizardRunning() {
  if (isTaskRunning(m_taskWizard, m_wizardProcess)) return;
  releaseTimer(m_timerCheckWizardRunning);
  delete m_taskWizard;
  m_taskWizard = nullptr;
  m_wizardProcess = KRDetachedProcess();
  refreshHubAfterTask();

  QVariantMap wizard;
  if (readWizardPlist(&wizard) == kKRWizardPlistNoPath) KR_LOG(QStringLiteral("Failed to getWizardPlistPath"));
  const int connectionWizard = wizard.value(QStringLiteral("ConnectionWizard")).toInt();
  const int wifiTool = wizard.value(QStringLiteral("WiFiTool")).toInt();
  const bool wizardGoesOn = connectionWizard == 1 || connectionWizard == 3;
  const bool toolDone = wifiTool == 1 || wifiTool == 3;
  if (!wizardGoesOn || toolDone) return;
  if (const int st = openWifiTool())
    KR_LOG(QStringLiteral("handleCheckWizardRunning_LSOpenApplication err = %1").arg(st));
}

void KRMainController::handleCheckWizardRunningForFirmUp(const std::optional<QVariantMap>& timerUserInfo) {
  if (isTaskRunning(m_taskWizard, m_wizardProcess)) return;
  // The timer's user info counts only while the timer is still valid.
  const std::optional<QVariantMap> argument = m_timerCheckWizardRunningForFirmUp ? timerUserInfo : std::nullopt;
  releaseTimer(m_timerCheckWizardRunningForFirmUp);
  delete m_taskWizard;
  m_taskWizard = nullptr;
  m_wizardProcess = KRDetachedProcess();
  refreshHubAfterTask();

  if (kr::bundle::mainBundleQt().path().isEmpty()) {
    KR_LOG(QStringLiteral("Failed to get resource path"));
    return;
  }
  const QString path = flashwrightPath();
  if (path.isEmpty()) {
    KR_LOG(QStringLiteral("Failed to get strFlashwrightPath"));
    return;
  }
  if (!QFileInfo::exists(path)) {
    KR_LOG(QStringLiteral("Flashwright.app does not exist"));
    return;
  }
  if (launchFlashwright(path, argument) != 0) KR_LOG(QStringLiteral("Failed to Flashwright.app"));
}

// ----- the running-tool check and the image-filter library --------------------------------

bool KRMainController::checkIfTrawlkitRunning() { return isCommandRunningForAnyUser(kLogCollectorName); }

bool KRMainController::isCommandRunningForAnyUser(const std::string& commandName) {
  std::vector<kr::process::KrProcInfo> processes;
  bool read = false;
  for (int attempt = 1; attempt <= kListAttempts && !read; ++attempt) {
    read = kr::process::listAllProcesses(&processes) == 0;
    if (!read && attempt < kListAttempts) QThread::msleep(kListRetryPauseMs);
  }
  if (!read) return false;
  for (const kr::process::KrProcInfo& p : processes) {
    if (p.isZombie()) continue;
    if (kr::process::hasCommandName(p, commandName)) return true;
  }
  return false;
}

void* KRMainController::loadDylib_MiniDriver() {
  QString path;
  if (GetDylibPath(QLatin1String(kMiniDriverInBundle), &path) != 0) return nullptr;
  const QByteArray fsPath = QFile::encodeName(path);
  if (fsPath.isEmpty() || static_cast<size_t>(fsPath.size()) >= kMaxDylibPathBytes) return nullptr;
  void* handle = dlopen(fsPath.constData(), RTLD_LAZY | RTLD_GLOBAL);
  if (!handle) {
    const char* why = dlerror();
    KR_LOG(QStringLiteral("loadDylib_MiniDriver: ") + QString::fromLocal8Bit(why ? why : "dlopen failed"));
  }
  return handle;
}
