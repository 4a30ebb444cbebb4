// The delegate's handlers of the companion programs: the quick-launch menu's
// end, the check-scan message, the extension applications' requests, the crop
// tool's events, the workspace notices of launched applications, and the
// watch of a settings application started on the user's behalf.
#include "KRMainController.h"

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QUrl>
#include <QVariant>

#include <cerrno>
#include <cstring>
#include <string>

#include "KRCommonApps.h"
#include "KRCommonFiles.h"
#include "KRConsoleLog.h"
#include "KRMonitorBridge.h"
#include "KRScanControllerIface.h"
#include "KRTempFile.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrKeyedArchive.h"
#include "KrLaunch.h"
#include "KrMessageClient.h"
#include "KrPlistQt.h"
#include "KrProcInfo.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

#ifndef KR_PICKPANE_BUNDLE_ID
#error "KR_PICKPANE_BUNDLE_ID is a build setting"
#endif

namespace {

using kr::fourCC;
using kr::messages::KrAppleEvent;

// Each message goes to ConsoleLogPrint as UTF-8 with this file's name; the code stays 0 for
// callers that leave it out, as KR_LOG does.
void logLine(uint16_t line, const char* function, const QString& text, uint32_t code = 0) {
  ConsoleLogPrint(line, __FILE__, function, code, text.toUtf8().constData());
}
// A macro, so that __LINE__ and __func__ are taken where the message is logged and not inside
// logLine. In the lambda of staticAEEventHandlerCallback, __func__ names the lambda's call
// operator, not the handler.
#define KR_LOG(text) logLine(__LINE__, __func__, (text))

// Parameters and replies of the companion programs' events.
constexpr uint32_t kPPCloseDataKeyword = fourCC("PPPa");
constexpr uint32_t kCheckScanReplyKeyword = fourCC("csrk");
constexpr uint32_t kExtAppCommandKeyword = fourCC("aapk");
constexpr uint32_t kExtAppResultKeyword = fourCC("rcpk");
constexpr uint32_t kPickPaneCheckResultKeyword = fourCC("sfrc");
constexpr uint32_t kCropResultKeyword = fourCC("rsl2");
constexpr uint32_t kCropDirectionKeyword = fourCC("gtdx");
constexpr uint32_t kCropPathKeyword = fourCC("path");
constexpr uint32_t kCropDeleteKeyword = fourCC("kdif");
constexpr uint32_t kCropFinishReplyKeyword = fourCC("rsl1");
// The event that tells the quick-launch menu an extension application ended.
constexpr uint32_t kPickPaneEventClass = fourCC("krec");
constexpr uint32_t kPickPaneCheckEventId = fourCC("krwt");

const QString kPPReopenError = QStringLiteral("PPREOPENERROR");
const QString kPPReturnCode = QStringLiteral("PPReturnCode");
const QString kPPCloseData = QStringLiteral("PPCloseData");
const QString kPSNHigh = QStringLiteral("NSApplicationProcessSerialNumberHigh");
const QString kPSNLow = QStringLiteral("NSApplicationProcessSerialNumberLow");
const QString kAppPath = QStringLiteral("NSApplicationPath");

// "PPREOPENERROR" when the menu was reopened: counts as code 0.
constexpr qlonglong kPPReopened = 0x10000001;
// Quick-launch return codes: the user chose the settings (on the scan or the
// application tab), or the scan was discarded.
constexpr qlonglong kPPCodeApplicationTab = 17;
constexpr qlonglong kPPCodeScanTab = 34;
constexpr qlonglong kPPCodeDiscarded = 65544;
constexpr long kTabApplication = 3;
constexpr long kTabScan = 4;

// Configuration kinds the handlers set or read.
constexpr unsigned long kKindRename = 41;           // "Rename"
constexpr unsigned long kKindTabID = 50;            // "TAB ID"
constexpr unsigned long kKindShowContentView = 60;  // "Show Content View"

// Results of the extension-application request.
constexpr int32_t kExtAppNotRegistered = 4;
constexpr int32_t kExtAppBadCommand = 5;
constexpr int32_t kExtAppUnknownSender = 153;
// The crop tool's finish without a temporary folder.
constexpr int32_t kCropNoTempFolder = 113;
// The continue-scan dialog's window type, which the crop tool's finish enables again.
constexpr int kCropFinishEnabledWindow = kKRWindowTypeScanWindow;

// The pid a process-number dictionary names; 0 when none.
pid_t pidOf(const std::optional<QVariantMap>& dict) { return dict ? KRProcessIdFromDictionary(*dict) : 0; }

// Joins the two 32-bit halves and accepts 1 to 0x7fffffff: high 0 and low 4242 give pid 4242,
// while high 1 gives a value above the range and so 0, which callers read as "no process".
pid_t pidOf(const KRProcessSerialNumber& psn) {
  const uint64_t pid = (static_cast<uint64_t>(psn.highLongOfPSN) << 32) | psn.lowLongOfPSN;
  return pid > 0 && pid <= 0x7fffffffull ? static_cast<pid_t>(pid) : 0;
}

// The inverse of pidOf for a valid pid: 4242 becomes a high half of 0 and a low half of 4242. The
// upper half matters to the wire format alone, since a positive pid fits in the lower one.
KRProcessSerialNumber psnOf(pid_t pid) {
  const uint64_t value = static_cast<uint64_t>(pid);
  return KRProcessSerialNumber{static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value & 0xffffffffu)};
}

// Where the sender of an event is installed: the bundle around its executable
// and that bundle's identifier. The step that failed is named in *failure.
enum class SenderFailure { None, NoProcess, NoBundle, NoIdentifier };
// bundleID is filled only when failure is None, and error is set only with NoProcess, so callers
// must look at failure before they use either.
struct KRSenderBundle {
  SenderFailure failure = SenderFailure::None;
  int error = 0;
  QString bundleID;
};

// Goes from the pid to the executable, from there to the enclosing bundle and then to its
// CFBundleIdentifier, and stops at the first step that yields nothing. The identity thus comes
// from the running process, not from anything the event's parameters say.
KRSenderBundle senderBundle(pid_t pid) {
  KRSenderBundle out;
  kr::process::KrProcInfo info;
  // A pid of 0 or less is reported as ESRCH without a lookup.
  const int st = pid > 0 ? kr::process::readProcInfo(pid, &info) : ESRCH;
  if (st != 0 || info.executable.empty()) {
    out.failure = SenderFailure::NoProcess;
    // The lookup can succeed and still give no executable path; ENOENT then stands in, so that
    // NoProcess comes with a non-zero error.
    out.error = st != 0 ? st : ENOENT;
    return out;
  }
  const std::string bundlePath = kr::bundle::bundlePathForExecutable(info.executable);
  if (bundlePath.empty()) {
    out.failure = SenderFailure::NoBundle;
    return out;
  }
  kr::bundle::KrBundle bundle(bundlePath);
  const std::optional<std::string> id = bundle.infoString("CFBundleIdentifier");
  if (!id || id->empty()) {
    out.failure = SenderFailure::NoIdentifier;
    return out;
  }
  out.bundleID = QString::fromStdString(*id);
  return out;
}

// A 32-bit integer parameter; `fallback` when it is missing or not a number.
int32_t intParam(const KrAppleEvent& event, uint32_t keyword, int32_t fallback) {
  if (!event.hasParam(keyword)) return fallback;
  bool ok = false;
  // The conversion is QVariant's, so text such as "12" counts as 12, while "abc" clears ok and
  // yields the fallback.
  const qlonglong v = event.param(keyword).toLongLong(&ok);
  return ok ? static_cast<int32_t>(v) : fallback;
}

// Cleaning is purely textual: "/tmp/a/../b.jpg" becomes "/tmp/b.jpg", and symbolic links are not
// resolved. A URL that is not local gives an empty string, which callers have to rule out before
// comparing paths.
QString cleanLocalPath(const QUrl& url) { return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString(); }

// The quick-launch code of a close dictionary.
qlonglong quickLaunchCode(const QVariantMap& data) {
  // The reopen marker is tested first and wins over any return code in the same dictionary. A
  // missing key reads as 0, so an empty dictionary also ends up as code 0.
  if (data.value(kPPReopenError).toLongLong() == kPPReopened) return 0;
  return data.value(kPPReturnCode).toLongLong();
}

// Decides about the scanned files alone. Another non-zero code, say 1, keeps them, yet
// finishQuickLaunchClose still deletes the settings files named after the scan-result file.
bool deletesJobFiles(qlonglong code) {
  return code == kPPCodeApplicationTab || code == kPPCodeScanTab || code == kPPCodeDiscarded;
}

// The configuration open for the scan controller's device type while this
// object lives: opened here only when it was closed (and closed again here).
class KRConfigSession {
 public:
  explicit KRConfigSession(const KRScanControllerIface* scan) {
    // Somebody further up already has the configuration open: opened_ stays false, so the
    // destructor leaves it open for them. This lets sessions nest.
    if (gPropertyList) {
      ok_ = true;
      return;
    }
    // Without a scan controller the configuration is opened for type 0.
    const unsigned char type = scan ? scan->hardwareType() : 0;
    ok_ = NConfigMethods::OpenConfig(type) == 0;
    opened_ = ok_;
  }
  ~KRConfigSession() {
    if (opened_) NConfigMethods::CloseConfig();
  }
  // A copy would carry opened_ along and close the configuration a second time.
  KRConfigSession(const KRConfigSession&) = delete;
  KRConfigSession& operator=(const KRConfigSession&) = delete;
  bool ok() const { return ok_; }

 private:
  bool ok_ = false;
  bool opened_ = false;
};

}  // namespace

// ----- the quick-launch menu's end ------------------------------------------------------------

namespace {

// Steps 2 to 7 of the menu's end, once the files to delete are known.
void finishQuickLaunchClose(KRUIController* hub, KRScanControllerIface* scan, qlonglong code,
                            const QList<QUrl>& filesToDelete) {
  // Each URL is copied because DeleteFile takes a pointer to a non-const QUrl and the list is
  // const.
  for (QUrl url : filesToDelete) DeleteFile(&url);
  if (code != 0 && !hub->m_urlScanResultFilePath.isEmpty()) {
    // deleteExtAppSettingFiles is given the bare file name, without its folder; an empty name is
    // held back.
    const QByteArray name = QFileInfo(hub->m_urlScanResultFilePath.toLocalFile()).fileName().toUtf8();
    if (!name.isEmpty()) deleteExtAppSettingFiles(name.constData());
  }
  if (scan) {
    // The callers collected filesToDelete into a list of their own beforehand, so emptying the
    // controller's lists here does not disturb the deletion. Asking the controller for its files
    // after this point would come too late.
    scan->removeAllArrayFilesURL();
    scan->releaseSheetArray(true);
    scan->m_arrBizTempFile.clear();
  }
  hub->m_bPPLaunched = false;
  hub->updateMonitorStatus();
  if (code == kPPCodeScanTab || code == kPPCodeApplicationTab) {
    // The session lasts to the end of this block, so the main window is opened while the
    // configuration is still open, and a configuration opened here is closed after openMainWindow
    // returns. If it cannot be opened, the window is not opened either.
    KRConfigSession config(scan);
    if (!config.ok()) {
      // The function name is given by hand because this helper serves both PPNotification and the
      // terminate event; failures of either route are logged under PPNotification.
      logLine(__LINE__, "PPNotification",
              QStringLiteral("NConfigMethods::OpenConfig in PPNotification of KRMainController failed"));
    } else {
      NConfigMethods::SetConfig(kKindShowContentView, 1L);
      NConfigMethods::SaveConfig(kKindShowContentView);
      // Code 34 stores tab 4 and code 17 stores tab 3; the enclosing condition lets no other code
      // reach this line. Each kind is set and then saved on its own.
      NConfigMethods::SetConfig(kKindTabID, code == kPPCodeScanTab ? kTabScan : kTabApplication);
      NConfigMethods::SaveConfig(kKindTabID);
    }
    if (config.ok()) hub->openMainWindow();
  }
}

// Step 7 of the menu's end.
void refreshAfterQuickLaunch(KRUIController* hub) {
  KRUIController::addDeviceByController();
  hub->updateDockIcon();
  hub->updateDockMenu();
}

}  // namespace

// The notification route of the menu's end. Missing user info becomes an empty dictionary and so
// code 0: no file is deleted and no window opened, but the controller's lists are still emptied
// and the displays refreshed.
void KRMainController::PPNotification(const KRNotification& notification) {
  KRUIController* hub = m_pUIController;
  if (!hub) return;
  const QVariantMap data = notification.userInfo.value_or(QVariantMap{});
  hub->makePickPaneTaskTerminate();
  const qlonglong code = quickLaunchCode(data);
  QList<QUrl> files;
  // Must be read before finishQuickLaunchClose, which empties the controller's list. Here every
  // file the controller reports is deleted, with no comparison against the scan-result file as in
  // the event route.
  if (deletesJobFiles(code) && m_pScanController) files = m_pScanController->getResultFileURLs();
  finishQuickLaunchClose(hub, m_pScanController, code, files);
  refreshAfterQuickLaunch(hub);
}

// The event route of the menu's end: the close dictionary arrives archived in a parameter, and the
// files to delete are those named both by the scan-result file and by the controller. Every path
// returns 0, so the outcome shows in the log and the hub's state, not in the return value.
int KRMainController::handlePickPaneTerminateAEEventCallback(const KrAppleEvent& event, KrAppleEvent* /*reply*/) {
  KRUIController* hub = m_pUIController;
  if (!hub) return 0;
  QVariantMap top;
  const QVariant closeData = kr::archive::unarchive(event.param(kPPCloseDataKeyword).toByteArray(), &top) ==
                                     kr::archive::kArchiveOk
                                 ? top.value(kPPCloseData)
                                 : QVariant();
  // Covers a failed unarchive, a missing key and a value of another type alike. With no code to
  // act on, this branch clears the launched flag and refreshes the displays, leaving the job's
  // files and the controller's lists as they are.
  if (closeData.typeId() != QMetaType::QVariantMap) {
    KR_LOG(QStringLiteral("The quick-launch menu's close data cannot be read"));
    hub->m_bPPLaunched = false;
    hub->updateMonitorStatus();
    refreshAfterQuickLaunch(hub);
    return 0;
  }
  hub->makePickPaneTaskTerminate();
  const qlonglong code = quickLaunchCode(closeData.toMap());
  QList<QUrl> files;
  if (deletesJobFiles(code) && !hub->m_urlScanResultFilePath.isEmpty()) {
    // Only what the job itself wrote is deleted: the scan-result file is the
    // receiving application's to edit, and a path it adds stays untouched.
    QSet<QString> jobFiles;
    // Without a controller the set stays empty, so every path listed in the scan-result file is
    // kept.
    if (m_pScanController)
      for (const QUrl& url : m_pScanController->getResultFileURLs())
        if (const QString p = cleanLocalPath(url); !p.isEmpty()) jobFiles.insert(p);
    QVariantMap resultFile;
    // The result is not checked: without a FILES list the loop below has nothing to walk, and no
    // file is deleted.
    kr::plist::readPlistDictionary(hub->m_urlScanResultFilePath.toLocalFile(), &resultFile);
    for (const QVariant& entry : resultFile.value(QStringLiteral("FILES")).toList()) {
      if (entry.typeId() != QMetaType::QString) continue;
      // Cleaned the same way as the entries of jobFiles, because the match is by text:
      // "/tmp/job/./1.jpg" in the list then finds "/tmp/job/1.jpg" in the set.
      const QString path = QDir::cleanPath(entry.toString());
      if (jobFiles.contains(path))
        files.append(QUrl::fromLocalFile(path));
      else
        KR_LOG(QStringLiteral("Not a file of the job, kept: %1").arg(path));
    }
  }
  finishQuickLaunchClose(hub, m_pScanController, code, files);
  refreshAfterQuickLaunch(hub);
  return 0;
}

int KRMainController::handleReopenPickPaneAEEventCallback(const KrAppleEvent& /*event*/, KrAppleEvent* /*reply*/) {
  if (m_pUIController) m_pUIController->reOpenPickPane();
  return 0;
}

// ----- the check-scan message ----------------------------------------------------------------------

int KRMainController::checkScanMessageClosedCallbak(const KrAppleEvent& /*event*/, KrAppleEvent* /*reply*/) {
  if (m_pUIController) m_pUIController->setCheckScanMassageOpenning(false);
  return 0;
}

// Answers with an archived dictionary whose ManagerStatus is 1 when the hub allows a scan and 0
// when it does not. Without a hub, or when archiving fails, the reply gets no parameter although
// the handler returns 0, so an absent status is different from 0.
int KRMainController::checkCanScanAEEventCallback(const KrAppleEvent& /*event*/, KrAppleEvent* reply) {
  if (!m_pUIController) return 0;
  const int status = m_pUIController->checkCanScan() ? 1 : 0;
  QByteArray data;
  if (kr::archive::archive({{QStringLiteral("ManagerStatus"), status}}, &data) != kr::archive::kArchiveOk) {
    KR_LOG(QStringLiteral("The manager status cannot be archived"));
    return 0;
  }
  if (reply)
    reply->setParam(kCheckScanReplyKeyword, data);
  else
    KR_LOG(QStringLiteral("replyEvent is NULL"));
  return 0;
}

// ----- extension applications -------------------------------------------------------------------

int KRMainController::staticAEEventHandlerCallback(const KrAppleEvent& event, KrAppleEvent* reply) {
  // The lambda gathers all early exits into one value, so that a refusal reaches the sender
  // through the reply just as a command's result does. The handler's own return value is 0 in
  // either case.
  const int32_t result = [&]() -> int32_t {
    // Checked before the sender is looked up, so an event without a command gets 5 even from a
    // process that cannot be identified.
    if (!event.hasParam(kExtAppCommandKeyword)) return kExtAppBadCommand;
    const KRSenderBundle sender = senderBundle(event.senderPid);
    switch (sender.failure) {
      case SenderFailure::NoProcess:
        KR_LOG(QStringLiteral("staticAEEventHandlerCallback_GetProcessBundleLocation err = %1").arg(sender.error));
        return kExtAppUnknownSender;
      case SenderFailure::NoBundle:
        KR_LOG(QStringLiteral("staticAEEventHandlerCallback_bundleExtApp is NULL"));
        return kExtAppUnknownSender;
      case SenderFailure::NoIdentifier:
        KR_LOG(QStringLiteral("staticAEEventHandlerCallback_strBundleID is NULL"));
        return kExtAppUnknownSender;
      case SenderFailure::None:
        break;
    }
    const QVariant param = event.param(kExtAppCommandKeyword);
    // Another type is turned into an empty array rather than converted, so text that happens to be
    // eight characters long fails the size check below.
    const QByteArray bytes = param.typeId() == QMetaType::QByteArray ? param.toByteArray() : QByteArray();
    // The command is exactly two 32-bit words, 8 bytes. A shorter or longer block is answered with
    // 153, the same result as an unknown sender.
    if (bytes.size() != static_cast<qsizetype>(2 * sizeof(uint32_t))) {
      KR_LOG(QStringLiteral("Size of descSize is wrong."));
      return kExtAppUnknownSender;
    }
    unsigned char raw[2 * sizeof(uint32_t)];
    for (size_t i = 0; i < sizeof raw; ++i) raw[i] = static_cast<unsigned char>(bytes.at(static_cast<qsizetype>(i)));
    KRAssociatedAPPParam command;
    // memcpy reads the words in the machine's own byte order and needs no alignment: on a
    // little-endian machine 01 00 00 00 02 00 00 00 gives first = 1 and second = 2.
    std::memcpy(&command.first, raw, sizeof(uint32_t));
    std::memcpy(&command.second, raw + sizeof(uint32_t), sizeof(uint32_t));
    KRUIController* hub = m_pUIController;
    switch (command.first) {
      case kKRExtAppCommandScan:
        // A scan needs a registration already in place as well as a controller; otherwise the
        // sender gets 4. The whole command is passed on, so its second word is for doExtAppScan to
        // interpret.
        if (!hub || !hub->isRegisterByExtApp() || !m_pScanController) return kExtAppNotRegistered;
        return static_cast<int32_t>(m_pScanController->doExtAppScan(command, sender.bundleID));
      case kKRExtAppCommandRelease:
        return hub ? static_cast<int32_t>(hub->releaseMainWindowWithSettings(sender.bundleID))
                   : static_cast<int32_t>(kKRShellGeneralFailure);
      case kKRExtAppCommandRegister:
        return hub ? static_cast<int32_t>(hub->registerMainWindowWithSettings(sender.bundleID))
                   : static_cast<int32_t>(kKRShellGeneralFailure);
      default:
        return kExtAppBadCommand;
    }
  }();
  if (reply)
    reply->setParam(kExtAppResultKeyword, result);
  else
    KR_LOG(QStringLiteral("replyEvent is NULL"));
  return 0;
}

// Three cases in a fixed order: a running quick-launch menu gets the message forwarded, a recorded
// launching process is compared by pid, and failing both the sender's bundle identifier is
// compared with the launched application's. Each case returns by itself and does not fall through
// to the next.
int KRMainController::staticAEEventHandlerFor3rdExtAppCallback(const KrAppleEvent& event, KrAppleEvent* /*reply*/) {
  KRUIController* hub = m_pUIController;
  const pid_t sender = event.senderPid;
  if (!hub || sender <= 0) return 0;
  if (hub->isPickPaneRunning()) {
    const KRProcessSerialNumber psn = psnOf(sender);
    QByteArray data;
    // st carries the archive's status first and the send's status afterwards, so the single log
    // line below reports whichever step failed; nothing is sent when archiving fails.
    int st = kr::archive::archive({{QStringLiteral("CheckResult"), 1},
                                   {kPSNLow, static_cast<qlonglong>(psn.lowLongOfPSN)},
                                   {kPSNHigh, static_cast<qlonglong>(psn.highLongOfPSN)}},
                                  &data);
    if (st == kr::archive::kArchiveOk) {
      KrAppleEvent check(kPickPaneEventClass, kPickPaneCheckEventId);
      check.setParam(kPickPaneCheckResultKeyword, data);
      st = kr::messages::sendEventToBundle(KR_PICKPANE_BUNDLE_ID, check);
    }
    if (st != 0) KR_LOG(QStringLiteral("staticAEEventHandlerFor3rdExtAppCallback_err = %1").arg(st));
    return 0;
  }
  // A recorded pid settles the matter: with 4242 recorded, a message from 5000 is dropped without
  // trying the bundle identifier.
  if (const pid_t launching = pidOf(hub->m_psnLaunching); launching != 0) {
    // The sender has been matched here, so no dictionary is passed and noteApplicationDidTermainal
    // skips its own pid comparison. Once that method has reset the waiting count, a repeated
    // message does nothing.
    if (launching == sender && hub->m_iExtAppWaiting > 0) noteApplicationDidTermainal(std::nullopt);
    return 0;
  }
  const KRSenderBundle bundle = senderBundle(sender);
  switch (bundle.failure) {
    case SenderFailure::NoProcess:
      KR_LOG(QStringLiteral("staticAEEventHandlerFor3rdExtAppCallback_GetProcessBundleLocation err = %1")
                 .arg(bundle.error));
      return 0;
    case SenderFailure::NoBundle:
      KR_LOG(QStringLiteral("staticAEEventHandlerFor3rdExtAppCallback_bundleExtApp is NULL."));
      return 0;
    case SenderFailure::NoIdentifier:
      KR_LOG(QStringLiteral("staticAEEventHandlerFor3rdExtAppCallback_strBundleID is NULL."));
      return 0;
    case SenderFailure::None:
      break;
  }
  const QString launched = m_pScanController ? m_pScanController->m_strAppBundleID : QString();
  if (launched.isEmpty()) {
    KR_LOG(QStringLiteral("staticAEEventHandlerFor3rdExtAppCallback_m_strAppBundleID is NULL."));
    return 0;
  }
  // Letter case is ignored, so "com.example.App" and "com.example.app" are the same application.
  if (bundle.bundleID.compare(launched, Qt::CaseInsensitive) != 0) {
    KR_LOG(QStringLiteral("staticAEEventHandlerFor3rdExtAppCallback_strBundleID is not equal to m_strAppBundleID."));
    return 0;
  }
  if (hub->m_iExtAppWaiting > 0) noteApplicationDidTermainal(std::nullopt);
  return 0;
}

int KRMainController::ExtAppCheckFinishedAECallback(const KrAppleEvent& /*event*/, KrAppleEvent* /*reply*/) {
  if (m_pUIController && m_pUIController->m_iExtAppWaiting > 0) noteApplicationDidTermainal(std::nullopt);
  return 0;
}

// ----- the crop tool ------------------------------------------------------------------------------

int KRMainController::handleCropOpenIndicatorAEEventCallback(const KrAppleEvent& /*event*/, KrAppleEvent* /*reply*/) {
  if (!m_pUIController) return 0;
  m_pUIController->setFrontProcess();
  m_pUIController->setWindowTypeWhenWindowClose();
  return 0;
}

int KRMainController::handleCropQuitAEEventCallback(const KrAppleEvent& event, KrAppleEvent* /*reply*/) {
  KRUIController* hub = m_pUIController;
  KRScanControllerIface* scan = m_pScanController;
  if (!hub || !scan) return 0;
  // A missing or non-numeric result counts as 0 and therefore takes the branch that finishes the
  // scan normally.
  const int32_t result = intParam(event, kCropResultKeyword, 0);
  // Cleared first: the crop tool's end must not finish the job by itself here.
  scan->setQuitCropDoFinishScan(false);
  hub->waitCropExit();
  if (result != 0) {
    hub->setFrontProcess();
    hub->setWindowTypeWhenWindowClose();
    scan->modifySheetImgFromIndexToEnd(scan->getLenkImgIndex());
    // The error is stored in the controller and in the hub before the notification is queued, so
    // that its receiver finds both in place.
    scan->m_lastKRReturn = static_cast<uint32_t>(result);
    hub->setCropErrorCode(result);
    SendNotificationQueueToMonitor(fourCC("soer"), 2);
  } else {
    scan->finishScan(false, false, true);
  }
  return 0;
}

int KRMainController::handleGetInfoAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply) {
  if (!m_pUIController) return 0;
  // A missing direction is passed to the hub as -1. If the hub returns no path, the reply is left
  // without the path parameter, which is how the crop tool can tell that there is no page to show.
  const int32_t direction = intParam(event, kCropDirectionKeyword, -1);
  const QString path = m_pUIController->createCropPlistPathWithBeforeOrNextPage(direction);
  if (path.isEmpty()) return 0;
  if (reply)
    reply->setParam(kCropPathKeyword, path);
  else
    KR_LOG(QStringLiteral("replyEvent is NULL"));
  return 0;
}

int KRMainController::handleCropFinishAEEventCallback(const KrAppleEvent& event, KrAppleEvent* reply) {
  KRUIController* hub = m_pUIController;
  if (!hub) return 0;
  const int32_t deleteFlag = intParam(event, kCropDeleteKeyword, 0);
  std::string tempFolder;
  int32_t result = 0;
  // The folder's path itself is not used afterwards; its existence is the condition for finishing
  // the crop. Without it the hub's finish is skipped and the tool is answered with 113.
  if (GetTempFolder(tempFolder, nullptr) == 0 && !tempFolder.empty()) {
    hub->doCropFinishedWithDeleteOrNot(deleteFlag);
  } else {
    KR_LOG(QStringLiteral("Crop plist file path is null"));
    result = kCropNoTempFolder;
  }
  if (reply)
    reply->setParam(kCropFinishReplyKeyword, result);
  else
    KR_LOG(QStringLiteral("replyEvent is NULL"));
  // Reached on both outcomes, so the window is enabled again even when the temporary folder was
  // missing.
  hub->setKorrivanWindow(kCropFinishEnabledWindow, true);
  hub->m_MonitorStatus = kKRMonitorStatusError;
  return 0;
}

// ----- launched applications --------------------------------------------------------------------------

namespace {

// The extension application's settings lists read back from the files it
// wrote, and its temporary settings files deleted (the configuration is open).
void rereadExtAppSettings(KRUIController* hub, const QString& bundleID) {
  // Each file is read into the configuration before it is deleted, since it holds the settings
  // being taken over. Callers must have the configuration open: one holds a KRConfigSession, the
  // other tests gPropertyList.
  for (const QString& file : hub->getExtAppSettingFile()) {
    NConfigMethods::ReadExtAppSettingList(file, bundleID);
    const QByteArray name = QFileInfo(file).fileName().toUtf8();
    if (!name.isEmpty()) deleteExtAppSettingFiles(name.constData());
  }
}

}  // namespace

// Ends the wait for a launched application. Workspace notices pass the process's dictionary and
// must match the recorded pid; the event handlers pass nothing and have made their own checks. In
// the main-window state it returns at once and leaves the waiting state untouched.
void KRMainController::noteApplicationDidTermainal(const std::optional<QVariantMap>& application) {
  KRUIController* hub = m_pUIController;
  if (!hub || hub->m_MonitorStatus == EStatusMainWindow) return;
  const pid_t launching = pidOf(hub->m_psnLaunching);
  // With 4242 recorded, a notice about 5000 is ignored, as is every notice while no launching
  // process is recorded.
  if (application && (launching == 0 || pidOf(application) != launching)) return;
  // Copied before clearLaunchedExtAppInfo runs, so that rereadExtAppSettings below still has the
  // identifier whatever that call resets.
  const QString bundleID = m_pScanController ? m_pScanController->m_strAppBundleID : QString();
  hub->clearLaunchingProcess();
  if (m_pScanController) m_pScanController->clearLaunchedExtAppInfo();
  hub->m_iExtAppWaiting = 0;
  KRUIController::addDeviceByController();
  if (!hub->getExtAppPlistPath().isEmpty()) {
    KRConfigSession config(m_pScanController);
    if (!config.ok()) {
      KR_LOG(QStringLiteral("NConfigMethods::OpenConfig in noteApplicationDidTerminal of KRMainController failed"));
    } else {
      rereadExtAppSettings(hub, bundleID);
      long rename = 0;
      NConfigMethods::GetConfig(kKindRename, &rename);
      const bool extOpenedHere = !gDict;
      // The open is attempted only when gDict is not set. The else branch therefore runs with the
      // application's configuration open either way, and closes it only if it was opened here.
      if (extOpenedHere && NExtAppConfigMethods::OpenConfig(QUrl::fromLocalFile(hub->getExtAppPlistPath())) != 0) {
        KR_LOG(QStringLiteral(
            "NExtAppConfigMethods::OpenConfig in noteApplicationDidTerminal of KRMainController failed"));
      } else {
        // The configuration is the manager's own for kind 41, but gIntApplicationType is read once
        // the application's configuration is open; keep that order.
        if (rename == 1 && gIntApplicationType != 0 && !hub->m_urlScanResultFilePath.isEmpty()) {
          const QByteArray name = QFileInfo(hub->m_urlScanResultFilePath.toLocalFile()).fileName().toUtf8();
          if (!name.isEmpty()) deleteExtAppSettingFiles(name.constData());
        }
        if (extOpenedHere) NExtAppConfigMethods::CloseConfig();
      }
    }
  }
  hub->updateMonitorStatus();
  hub->updateDockMenu();
}

void KRMainController::noteApplicationDidLaunch(const std::optional<QVariantMap>& application) {
  KRUIController* hub = m_pUIController;
  if (!hub || hub->m_MonitorStatus == EStatusMainWindow) return;
  const pid_t pid = pidOf(application);
  // Applications started by someone else are ignored, as is a notice without a usable pid. Past
  // this point the dictionary is known to exist, which the application-> access below relies on.
  if (pid <= 0 || !kr::launch::wasLaunchedHere(pid)) return;
  if (!hub->m_bPPLaunched) {
    KRConfigSession config(m_pScanController);
    if (!config.ok()) {
      KR_LOG(QStringLiteral("NConfigMethods::OpenConfig in noteApplicationDidLaunch of KRMainController failed"));
    } else {
      long applicationID = 0;
      NConfigMethods::GetConfig(kr::config::kind::ApplicationID, &applicationID);
      QString location;
      // The stored identifier is first turned into its place in the application list, and that
      // place into the installed location.
      NConfigMethods::GetAppLocationByID(NConfigMethods::GetAppListPopupButtonIndex(applicationID), &location);
      const QString launchedPath = cleanLocalPath(application->value(kAppPath).toUrl());
      // The empty test is needed because a notice without a local path also gives an empty
      // launchedPath, and two empty strings would compare as equal.
      if (!location.isEmpty() && QDir::cleanPath(location) == launchedPath) {
        // The chosen application's own settings file decides (its kind 41).
        const bool extOpenedHere = !gDict;
        if (extOpenedHere && !KRUIController::openExtAppSettingsForApplication(applicationID)) {
          KR_LOG(QStringLiteral(
              "NExtAppConfigMethods::OpenConfig in noteApplicationDidLaunch of KRMainController failed"));
        } else {
          long wait = 0;
          // The same number, 41, is looked up here in the application's configuration, whereas
          // noteApplicationDidTermainal looks it up in the manager's own.
          NExtAppConfigMethods::GetConfig(kKindRename, &wait);
          // Recording the pid is what lets a later end notice or message be matched to this
          // application. With a wait of 0 nothing is recorded, and its end notice is ignored.
          if (wait != 0) hub->m_psnLaunching = psnOf(pid);
          if (extOpenedHere) NExtAppConfigMethods::CloseConfig();
        }
      }
    }
  }
  hub->updateMonitorStatus();
  hub->updateDockMenu();
}

// ----- the settings application's watch -----------------------------------------------------------

bool KRMainController::applicationSettingTerminal(const std::optional<QVariantMap>& dictUserInfo) {
  // True means there is nothing left to watch: a missing dictionary or an unusable pid counts as
  // finished, just like a process that has ended.
  if (!dictUserInfo) {
    KR_LOG(QStringLiteral("dictUserInfo is null"));
    return true;
  }
  const pid_t pid = pidOf(dictUserInfo);
  if (pid <= 0) {
    KR_LOG(QStringLiteral("ProcessSerialNumber is null"));
    return true;
  }
  if (!kr::process::isRunning(pid)) {
    KR_LOG(QStringLiteral("process is finished"));
    return true;
  }
  return false;
}

// Doubtful cases are answered with false here, the reverse of applicationSettingTerminal. The
// launch layer is asked as well as the parent pid because a detached program is no longer a child
// of this process.
bool KRMainController::applicationSettingLaunchedByKorrivan(const std::optional<QVariantMap>& dictAppInfo) {
  if (!dictAppInfo) {
    KR_LOG(QStringLiteral("dictAppInfo is null"));
    return false;
  }
  const pid_t pid = pidOf(dictAppInfo);
  if (pid <= 0) {
    KR_LOG(QStringLiteral("ProcessSerialNumber is null"));
    return false;
  }
  kr::process::KrProcInfo info;
  // The process may end between the two calls, so a failed read is treated the same as one that is
  // not running.
  if (!kr::process::isRunning(pid) || kr::process::readProcInfo(pid, &info) != 0) {
    KR_LOG(QStringLiteral("process is finished"));
    return false;
  }
  // Started by this manager: through the launch layer, or as its own child.
  return kr::launch::wasLaunchedHere(pid) || info.ppid == getpid();
}

void KRMainController::handleApplicationSettingDidLaunch(const KRNotification& notification) {
  if (!notification.userInfo) {
    KR_LOG(QStringLiteral("userInfo is null"));
    return;
  }
  const pid_t pid = pidOf(notification.userInfo);
  if (pid <= 0) {
    KR_LOG(QStringLiteral("the objects of userInfo is null"));
    return;
  }
  // Set before the activation and kept if that fails: the application is running even when it
  // cannot be brought forward. handleApplicationSettingDidTermainal clears it.
  if (m_pUIController) m_pUIController->m_bAppSetWndLaunched = true;
  if (const int st = kr::messages::sendActivate(pid); st != 0)
    KR_LOG(QStringLiteral("The settings application cannot be brought to the front: %1").arg(st));
}

// Resets the same waiting state as noteApplicationDidTermainal, but without a pid comparison or a
// main-window check, and it leaves the recorded launching process alone.
void KRMainController::handleApplicationSettingDidTermainal(const KRNotification& /*notification*/) {
  KRUIController* hub = m_pUIController;
  if (!hub) return;
  const QString bundleID = m_pScanController ? m_pScanController->m_strAppBundleID : QString();
  if (m_pScanController) m_pScanController->clearLaunchedExtAppInfo();
  hub->m_iExtAppWaiting = 0;
  KRUIController::addDeviceByController();
  // Unlike noteApplicationDidTermainal, this does not open the configuration itself: when it is
  // closed, the settings files are neither read back nor deleted.
  if (gPropertyList) rereadExtAppSettings(hub, bundleID);
  hub->m_bAppSetWndLaunched = false;
  hub->updateMonitorStatus();
  hub->updateDockMenu();
}
