// The timer-scan countdown, extension-application registration and the
// look-up of running applications.
//
// The countdown counts tenths of a second on a 100 ms main-thread timer and
// tells the scan controller when to switch the light on and when to scan.
// Running applications are the programs of the process registry (our stand-in
// for the system's process list): a program counts as the bundle at a path
// when its creator code is the bundle's signature and its executable lies in
// that bundle.
#include <sys/types.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QTimer>
#include <string>
#include <utility>

#include "KRConsoleLog.h"
#include "KRMonitorSend.h"
#include "KRScanControllerIface.h"
#include "KRUIController.h"
#include "KRUIControllerTimerScanTestSeam.h"
#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrMessageClient.h"
#include "KrProcessRegistry.h"
#include "NConfigMethods.h"

namespace {

constexpr int kCountdownTickMs = 100;
// Tenths of a second left when the light is switched on.
constexpr int32_t kLightOnTenths = 40;
constexpr unsigned long kKindFirstTimesScanInterval = 62;
constexpr unsigned long kKindSecondTimesScanInterval = 63;

// Registration and release results.
constexpr uint32_t kRegisterOK = 0;
constexpr uint32_t kRegisterBusy = 1;
constexpr uint32_t kRegisterNotListed = 2;
constexpr uint32_t kRegisterAlready = 3;
constexpr uint32_t kReleaseNotRegistered = 4;
constexpr uint32_t kRegisterOther = 7;
constexpr uint32_t kRegisterNoBundle = 153;

// Set while the countdown timer delivers a tick (main thread only).
bool g_inCountdownTick = false;

std::function<std::vector<kr::process::KrRegistryEntry>()>& processWalk() {
  static std::function<std::vector<kr::process::KrRegistryEntry>()> walk;
  return walk;
}

void logLine(const char* function, int line, const char* text, uint32_t code = 0) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text);
}

// `location` joined with `relative` (one separator between them); empty when
// either is missing.
QString joinedPath(const QString& location, const QString& relative) {
  if (location.isEmpty() || relative.isEmpty()) return {};
  return location + (relative.startsWith(QLatin1Char('/')) ? relative : QLatin1Char('/') + relative);
}

// The file name of `path` without its last two extensions.
QString registeredName(const QString& path) {
  QString name = QFileInfo(path).fileName();
  for (int i = 0; i < 2; ++i) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
  }
  return name;
}

// A path with "." and ".." and doubled separators resolved, without a trailing separator.
QString cleanPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

pid_t pidOf(const KRProcessSerialNumber& psn) {
  return static_cast<pid_t>((static_cast<uint64_t>(psn.highLongOfPSN) << 32) | psn.lowLongOfPSN);
}

}  // namespace

std::vector<kr::process::KrRegistryEntry> KRRunningProcesses() {
  if (processWalk()) return processWalk()();
  return kr::process::registeredProcesses();
}

void KRSetRunningProcessesForTest(std::function<std::vector<kr::process::KrRegistryEntry>()> walk) {
  processWalk() = std::move(walk);
}

// ----- the countdown -----------------------------------------------------------------------

void KRUIController::startFeedingWithScanningSide(int) {
  // Only the question is asked; the answer changes nothing in this edition.
  (void)isTimerScan();
}

void KRUIController::timerScanCountdownStart() {
  if (m_iTimerScanInterval < 0) {
    long seconds = 0;
    NConfigMethods::GetConfig(kKindSecondTimesScanInterval, &seconds);
    m_iTimerScanInterval = static_cast<int32_t>(seconds);
  }
  countDownStartWithSecounds(m_iTimerScanInterval);
}

void KRUIController::LenkScanCountdownStart() {
  long seconds = 0;
  NConfigMethods::GetConfig(kKindFirstTimesScanInterval, &seconds);
  countDownStartWithSecounds(static_cast<int>(seconds));
}

void KRUIController::countDownStartWithSecounds(int seconds) {
  m_iTimerScanCountdownTime = seconds * 10;
  if (m_timerScanCountDown) {
    m_timerScanCountDown->stop();
    if (g_inCountdownTick)
      m_timerScanCountDown->deleteLater();
    else
      delete m_timerScanCountDown;
    m_timerScanCountDown = nullptr;
  }
  // Owned by the hub; parented to the application so that none outlives it.
  auto* timer = new QTimer(QCoreApplication::instance());
  timer->setInterval(kCountdownTickMs);
  timer->setSingleShot(false);
  QObject::connect(timer, &QTimer::timeout, timer, [this] {
    const bool outer = g_inCountdownTick;  // a nested event loop may tick again
    g_inCountdownTick = true;
    timerFireMethod();
    g_inCountdownTick = outer;
  });
  m_timerScanCountDown = timer;
  timer->start();
}

void KRUIController::timerFireMethod() {
  KRScanControllerIface* sc = g_pScanController;
  if (m_iTimerScanCountdownTime < 0) {
    timerScanStopTimer();
    if (sc) sc->setTimerScanFlagAsScanStartFlag();
  } else if (m_iTimerScanCountdownTime == kLightOnTenths) {
    if (sc) sc->setTimerScanFlagAsLightFlag();
  }
  --m_iTimerScanCountdownTime;
}

void KRUIController::cancelTimerScan() {
  timerScanStopTimer();
  setTimerScanStopFlag(2);
  if (KRScanControllerIface* sc = g_pScanController) sc->cancelScan();
}

void KRUIController::timerScanStopTimer() {
  // Released here: a stopped countdown is never restarted, a new one makes its own timer.
  for (QTimer** timer : {&m_timerScanCountDown, &m_timerLightCountDown}) {
    if (!*timer) continue;
    (*timer)->stop();
    // Stopped from inside its own tick, the timer goes once that tick has returned.
    if (g_inCountdownTick)
      (*timer)->deleteLater();
    else
      delete *timer;
    *timer = nullptr;
  }
}

void KRUIController::timerScanStoped() {
  timerScanStopTimer();
  SendNotificationQueueToMonitor(kr::fourCC("scfn"), 2);
}

// ----- registration of an extension application ------------------------------------------

uint32_t KRUIController::registerMainWindowWithSettings(const QString& bundleID) {
  if (bundleID.isEmpty()) return kRegisterNoBundle;
  if (m_bRegisterByExtApp) {
    const kr::bundle::KrBundle registered(m_strExtAppLocation.toStdString());
    if (m_strExtAppLocation.isEmpty() || !registered.hasInfoPlist()) return kRegisterNoBundle;
    const QString identifier =
        QString::fromStdString(registered.infoString("CFBundleIdentifier").value_or(std::string()));
    return identifier.compare(bundleID, Qt::CaseInsensitive) == 0 ? kRegisterAlready : kRegisterOther;
  }
  if (m_MonitorStatus.load() != kKRMonitorStatusIdle) return kRegisterBusy;
  KRScanControllerIface* sc = g_pScanController;
  if (sc && sc->m_bExtAppScan) return kRegisterBusy;

  QString appPath, plistPath;
  bool fullPlistPath = false;
  uint32_t order = 0;
  if (!sc || !sc->getExtAppIndex(bundleID, &appPath, &plistPath, &fullPlistPath, &order)) return kRegisterNotListed;

  m_bRegisterByExtApp = true;
  const bool opened = gPropertyList == nullptr;
  if (opened) {
    const std::vector<KRDevCtl*> devices = createCurrentDeviceList();
    const int deviceType = getDeviceTypeForDeviceList(&devices);
    if (const int st = NConfigMethods::OpenConfig(static_cast<unsigned char>(deviceType)); st != 0) {
      m_bRegisterByExtApp = false;
      return static_cast<uint32_t>(st);
    }
  }
  long id = 0;
  NConfigMethods::GetExtensionAppListConfig(static_cast<long>(order), kKRExtAppFieldCommand, &id);
  m_iRegisterExtAppID = static_cast<int32_t>(id);
  if (opened) NConfigMethods::CloseConfig();

  const QString settingsPath = fullPlistPath ? plistPath : joinedPath(appPath, plistPath);
  if (settingsPath.isEmpty()) {
    // A registration without a settings file could never be released by
    // name: it is refused rather than reported as made.
    m_bRegisterByExtApp = false;
    logLine(__func__, __LINE__, "The settings file of the extension application is unknown", kKRShellGeneralFailure);
    return kKRShellGeneralFailure;
  }
  m_strExtAppPlistPath = settingsPath;
  m_strExtAppLocation = appPath;
  m_bRegisterByExtApp = true;
  m_bPickPane = 0;
  return kRegisterOK;
}

uint32_t KRUIController::releaseMainWindowWithSettings(const QString& name) {
  if (name.isEmpty()) return kRegisterNoBundle;
  const uint32_t status = m_MonitorStatus.load();
  if (status != kKRMonitorStatusIdle && status != kKRMonitorStatusScanning && status != kKRMonitorStatusError &&
      status != kKRMonitorStatusBusy)
    return kRegisterBusy;
  const QString registered = registeredName(m_strExtAppPlistPath);
  if (!m_bRegisterByExtApp || registered.isEmpty() || registered != name) return kReleaseNotRegistered;
  if (status != kKRMonitorStatusIdle) {
    m_bNeedDoExtAppRelease = true;
    return kRegisterOK;
  }
  releaseRegistration();
  return kRegisterOK;
}

void KRUIController::updateRegisterStatusAfterScan() {
  if (!m_bNeedDoExtAppRelease) return;
  m_bNeedDoExtAppRelease = false;
  releaseRegistration();
}

// The registration ends: the quick-launch mode is read again and both paths are forgotten.
void KRUIController::releaseRegistration() {
  m_bRegisterByExtApp = false;
  unsigned char pickPane = m_bPickPane;
  long index = m_iPickPane;
  NConfigMethods::GetPickPaneMode(&pickPane, &index);
  m_bPickPane = pickPane;
  m_strExtAppPlistPath.clear();
  m_strExtAppLocation.clear();
}

// ----- running applications --------------------------------------------------------------

QString KRUIController::getAppSign(const QString& bundlePath) {
  if (bundlePath.isEmpty()) return {};
  const kr::bundle::KrBundle bundle(bundlePath.toStdString());
  if (!bundle.hasInfoPlist()) return {};
  const std::optional<std::string> signature = bundle.infoString("CFBundleSignature");
  return signature ? QString::fromStdString(*signature) : QString();
}

bool KRUIController::isAppLaunched(const QString& bundlePath, KRProcessSerialNumber* psn) {
  if (bundlePath.isEmpty()) return false;
  const QString signature = getAppSign(bundlePath);
  if (signature.isEmpty()) return false;
  // The signature's characters packed first character highest, as a creator code.
  uint32_t creator = 0;
  const QByteArray chars = signature.toLatin1();
  for (qsizetype i = 0; i < chars.size() && i < 4; ++i)
    creator |= static_cast<uint32_t>(static_cast<unsigned char>(chars[i])) << (24 - 8 * i);

  const QString wanted = cleanPath(bundlePath);
  for (const kr::process::KrRegistryEntry& entry : KRRunningProcesses()) {
    if (entry.creator != creator) continue;
    const std::string location = kr::bundle::bundlePathForExecutable(entry.executable);
    if (location.empty()) {
      logLine(__func__, __LINE__, "IsAppLaunched GetProcessBundleLocation failed. errCode:[-600]",
              static_cast<uint32_t>(kr::messages::kMsgNoSuchProcess));
      continue;
    }
    if (cleanPath(QString::fromStdString(location)) != wanted) continue;
    if (psn) {
      const uint64_t pid = static_cast<uint64_t>(entry.pid);
      psn->highLongOfPSN = static_cast<uint32_t>(pid >> 32);
      psn->lowLongOfPSN = static_cast<uint32_t>(pid & 0xffffffffu);
    }
    return true;
  }
  return false;
}

void KRUIController::setExtAppActive() {
  if (m_psnLaunching.highLongOfPSN == 0 && m_psnLaunching.lowLongOfPSN == 0) return;
  kr::messages::sendActivate(pidOf(m_psnLaunching));
}

void KRUIController::setOriginalImagePreviewForLenk(const KRNotification& notification) {
  // The preview path is read; this edition has no preview to show it in.
  if (notification.userInfo) (void)notification.userInfo->value(QStringLiteral("Original Image Preview Path"));
}
