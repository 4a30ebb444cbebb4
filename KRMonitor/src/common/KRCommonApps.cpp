/*
 * Finds, starts and watches other applications, sends them messages, and keeps this application's
 * entry in the login items. Lookups and launches go through kr::launch and mostly report Mac-style
 * status numbers, with 0 for success. Starting the settings application also starts a detached
 * thread, which tells the monitor when that process is up and when it has ended. The login item
 * functions read the whole list, change it in memory and write it back, so a failed check leaves
 * the stored list as it was.
 */
#include "KRCommonApps.h"

#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <cstdio>
#include <thread>

#include "KRLog.h"
#include "KRMonitorBridge.h"
#include "KRScanControllerIface.h"
#include "KrBundleCore.h"
#include "KrFourCC.h"
#include "KrKeyedArchive.h"
#include "KrLaunch.h"
#include "KrMessageClient.h"

namespace {

constexpr int kParamErr = -50;
constexpr int kAppNotFound = -10814;
// LauchApplication and RegistScan2xxx turn this into 0: an application that is already starting
// counts as started.
constexpr int kLaunchInProgress = -10818;

const QString kPSNHigh = QStringLiteral("NSApplicationProcessSerialNumberHigh");
const QString kPSNLow = QStringLiteral("NSApplicationProcessSerialNumberLow");
const QString kAppPath = QStringLiteral("NSApplicationPath");

void console(int line, const char* function, uint32_t code, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, code, text);
}

QString bundlePath() { return QString::fromStdString(kr::bundle::mainBundle().path()); }

// Gives two spellings of a path one form for comparing: "/opt/x/../K.app/" becomes "/opt/K.app".
// It works on the text alone, so symbolic links are not resolved.
QString normalised(const QString& p) {
  return QUrl::fromLocalFile(p).adjusted(QUrl::StripTrailingSlash | QUrl::NormalizePathSegments).toLocalFile();
}

}  // namespace

// Tries the bundle id, then the creator, then the name, each only if those before it found
// nothing. A hit that lies in the trash or no longer exists ends the search as not found, without
// trying the next key. The outputs are written only on success, and either may be null.
int KRFindApplicationForInfo(uint32_t creator, const QString& bundleId, const QString& name, QString* outRef,
                             QUrl* outUrl) {
  if (creator == 0 && bundleId.isEmpty() && name.isEmpty()) return kParamErr;
  kr::launch::KrDesktopEntry e;
  int st = kAppNotFound;
  if (!bundleId.isEmpty()) st = kr::launch::findApplicationByBundleId(bundleId, &e);
  if (st != 0 && creator != 0) st = kr::launch::findApplicationByCreator(creator, &e);
  if (st != 0 && !name.isEmpty()) st = kr::launch::findApplicationByName(name, &e);
  if (st != 0) return kAppNotFound;
  const QString app = e.applicationPath();
  if (kr::launch::isInTrash(app) || !QFileInfo::exists(app)) return kAppNotFound;
  if (outRef) *outRef = app;
  if (outUrl) *outUrl = QUrl::fromLocalFile(app);
  return 0;
}

// True when the application installed under bundleId shows exactly this name, case included.
// CFBundleName is consulted only if the desktop entry has no name of its own.
bool CheckAppIsPreApp(const QString& name, const QString& bundleId) {
  if (name.isNull() || bundleId.isEmpty()) return false;
  kr::launch::KrDesktopEntry e;
  if (kr::launch::findApplicationByBundleId(bundleId, &e) != 0) return false;
  QString shown = e.name();
  if (shown.isEmpty()) shown = kr::launch::infoDictionary(e).value(QStringLiteral("CFBundleName")).toString();
  return shown == name;
}

// Returns 0 only when the copy at path has a lower version text than the installed one, say "1.2"
// against "1.3". Equal or higher versions give 1, and so does any failure: empty input, an
// unreadable bundle, or a version that is not a string.
int IsFindExtAppByPath(const QString& path, const QString& bundleId) {
  if (path.isEmpty() || bundleId.isEmpty()) return 1;
  QVariantMap atPath;
  if (kr::launch::infoDictionaryAtPath(path, &atPath) != 0) return 1;
  kr::launch::KrDesktopEntry e;
  if (kr::launch::findApplicationByBundleId(bundleId, &e) != 0) return 1;
  const QVariantMap installed = kr::launch::infoDictionary(e);
  const QVariant a = atPath.value(QStringLiteral("CFBundleVersion"));
  const QVariant b = installed.value(QStringLiteral("CFBundleVersion"));
  if (a.typeId() != QMetaType::QString || b.typeId() != QMetaType::QString) return 1;
  return a.toString().compare(b.toString(), Qt::CaseSensitive) < 0 ? 0 : 1;
}

// Joins the two 32-bit halves into a process id; 0 means there is none. High 0 and low 4321 give
// 4321, while high 1 gives a number beyond 0x7fffffff and so 0. A missing or non-numeric half also
// gives 0.
pid_t KRProcessIdFromDictionary(const QVariantMap& dict) {
  bool okH = false, okL = false;
  const qulonglong high = dict.value(kPSNHigh).toULongLong(&okH);
  const qulonglong low = dict.value(kPSNLow).toULongLong(&okL);
  if (!okH || !okL) return 0;
  const qulonglong pid = (high << 32) | (low & 0xffffffffull);
  return pid > 0 && pid <= 0x7fffffffull ? static_cast<pid_t>(pid) : 0;
}

// Blocks the calling thread until the watched process has ended, so it must not run on the main
// thread; LauchAppSetting gives it a thread of its own. Process ids that were not launched from
// here are ignored.
void KRCheckApplicationSettingStatus(const QVariantMap* dictUserInfo) {
  if (!dictUserInfo) {
    console(__LINE__, __func__, 0, "dictUserInfo is null");
    return;
  }
  const pid_t pid = KRProcessIdFromDictionary(*dictUserInfo);
  if (pid <= 0 || !kr::launch::wasLaunchedHere(pid)) return;
  // The monitor gets 'asdl' before the wait and 'asdt' after it, both with the same dictionary, so
  // it can match the end to the start.
  SendNotificationQueueToMonitorToUSerInfo(kr::fourCC("asdl"), 2, dictUserInfo);
  while (kr::launch::isLaunchedProcessRunning(pid))
    std::this_thread::sleep_for(std::chrono::milliseconds(kKRAppSettingPollMs));
  SendNotificationQueueToMonitorToUSerInfo(kr::fourCC("asdt"), 2, dictUserInfo);
}

int LauchAppSetting(const QUrl& appUrl, int /*ignored*/, bool /*withReference*/, const QUrl* document) {
  if (appUrl.isEmpty() || !appUrl.isLocalFile()) return kParamErr;
  // Cleaning drops a trailing slash; without that, "/opt/K.app/" would give an empty file name
  // below.
  const QString path = QDir::cleanPath(appUrl.toLocalFile());
  const QString last = QFileInfo(path).fileName();
  kr::launch::KrDesktopEntry byName;
  const bool foundByName = kr::launch::findApplicationByName(last, &byName) == 0;
  // A name the lookup does not know is accepted only if it looks like a bundle; otherwise the
  // result is 1 and nothing is launched.
  if (!foundByName && !last.endsWith(QStringLiteral(".app"))) return 1;
  QStringList args;
  if (document && document->isLocalFile()) args << document->toLocalFile();
  pid_t pid = 0;
  // The given path wins if it exists. If it does not, the application found by name takes its
  // place; with no such application the path is tried as it stands.
  const QString target = (QFileInfo::exists(path) || !foundByName) ? path : byName.applicationPath();
  const int st = kr::launch::launchAtPath(target, args, &pid);
  if (st != 0) return st;
  QVariantMap dict;
  // Splits the process id the way KRProcessIdFromDictionary joins it: 4321 is stored as high 0 and
  // low 4321.
  dict.insert(kPSNHigh, static_cast<qlonglong>((static_cast<uint64_t>(pid) >> 32) & 0xffffffffu));
  dict.insert(kPSNLow, static_cast<qlonglong>(static_cast<uint64_t>(pid) & 0xffffffffu));
  dict.insert(kAppPath, QUrl::fromLocalFile(target));
  // The thread outlives this call, so it captures the dictionary by value and passes on the
  // address of its own copy.
  std::thread([dict] { KRCheckApplicationSettingStatus(&dict); }).detach();
  return 0;
}

// Opens files with an application. Entries that are not existing local files are left out without
// an error, but if none remains the call is refused and nothing is launched.
int LauchApplication(const QUrl& appUrl, const QList<QUrl>& files, int /*ignored*/, bool /*withReference*/) {
  if (appUrl.isEmpty() || !appUrl.isLocalFile()) return kParamErr;
  QStringList paths;
  for (const QUrl& u : files)
    if (u.isLocalFile() && QFileInfo(u.toLocalFile()).isFile()) paths << u.toLocalFile();
  if (paths.isEmpty()) return kParamErr;
  const int st = kr::launch::launchAtPath(appUrl.toLocalFile(), paths);
  return st == kLaunchInProgress ? 0 : st;
}

int RegistScan2xxx(const QUrl& appUrl, bool /*withReference*/) {
  if (appUrl.isEmpty() || !appUrl.isLocalFile()) return kParamErr;
  const int st = kr::launch::launchAtPath(appUrl.toLocalFile(), {});
  return st == kLaunchInProgress ? 0 : st;
}

// Needs a target and numeric values under both descKey and descData. The value is archived as a
// dictionary with the single key "code" and attached under the keyword from descKey.
int sendAppleEvent(const QString& bundleId, uint32_t eventClass, uint32_t eventId, uint8_t returnId,
                   int32_t transactionId, const QVariantMap* params) {
  if (bundleId.isEmpty() || !params || !params->contains(QStringLiteral("descKey")) ||
      !params->contains(QStringLiteral("descData")))
    return kParamErr;
  bool okKey = false, okCode = false;
  const qlonglong keyword = params->value(QStringLiteral("descKey")).toLongLong(&okKey);
  const qlonglong code = params->value(QStringLiteral("descData")).toLongLong(&okCode);
  if (!okKey || !okCode) return kParamErr;
  QByteArray archived;
  if (kr::archive::archive({{QStringLiteral("code"), code}}, &archived) != kr::archive::kArchiveOk) return kParamErr;
  kr::messages::KrAppleEvent event(eventClass, eventId);
  // The byte is reinterpreted as signed, so the 255 passed by sendAppleEventToReisdingApp becomes
  // -1.
  event.returnId = static_cast<int8_t>(returnId);
  event.transactionId = transactionId;
  event.setParam(static_cast<uint32_t>(keyword), archived);
  return kr::messages::sendEventToBundle(bundleId.toStdString(), event);
}

// Notifies the configured application, if there is one. A missing controller or configuration, a
// setting other than 1 or an empty bundle id ends the call silently, since the notification is
// optional.
void sendAppleEventToReisdingApp(int code) {
  KRScanControllerIface* scan = g_pScanController;
  KRExtAppConfigIface* cfg = scan ? scan->extAppConfig() : nullptr;
  if (!cfg) return;
  int need = 0;
  if (cfg->getIntConfig(kKRExtAppNeedAENotify, &need) != 0 || need != 1) return;
  QString bundleId;
  if (cfg->getStringConfig(kKRExtAppAENotifyBundleID, &bundleId) != 0 || bundleId.isEmpty()) return;
  const QVariantMap params{{QStringLiteral("descKey"), static_cast<qlonglong>(kKRResidentKeyword)},
                           {QStringLiteral("descData"), code}};
  const int st = sendAppleEvent(bundleId, kKRResidentEventClass, kKRResidentEventId, 255, 0, &params);
  // That the target is not running is an expected case and is not logged.
  if (st != 0 && st != kr::messages::kMsgNoSuchProcess) {
    char text[96];
    std::snprintf(text, sizeof text, "Fail to send apple event to Posthand err = %d", st);
    console(__LINE__, __func__, static_cast<uint32_t>(st), text);
  }
}

// Yields maps with "Path" and "Hide", the form SaveStartupInfoLst takes as its list.
QVariantList KRCopyStartupInfoList() {
  QVariantList out;
  for (const kr::launch::KrLoginItem& item : kr::launch::readLoginItems())
    out << QVariantMap{{QStringLiteral("Path"), item.path}, {QStringLiteral("Hide"), item.hide}};
  return out;
}

int SaveStartupInfoLst(const QVariant& list, const QString& path, const QString& name, bool remove) {
  if (path.isNull() || name.isNull()) return kParamErr;
  QVariantList items;
  // An invalid variant stands for an empty list; any other type than a list is refused.
  if (list.isValid()) {
    if (list.typeId() != QMetaType::QVariantList) return kParamErr;
    items = list.toList();
  }
  const QString wanted = normalised(path);
  // Runs from the end, because removeAt shifts the entries behind i, and those have already been
  // checked.
  for (qsizetype i = items.size() - 1; i >= 0; --i) {
    const QVariant& entry = items[i];
    if (!entry.isValid()) continue;
    if (entry.typeId() != QMetaType::QVariantMap) return kParamErr;
    const QVariantMap m = entry.toMap();
    if (!m.contains(QStringLiteral("Path"))) continue;
    const QVariant p = m.value(QStringLiteral("Path"));
    if (p.typeId() != QMetaType::QString) return kParamErr;
    const QString entryPath = p.toString();
    const bool drop = remove ? normalised(entryPath).compare(wanted, Qt::CaseInsensitive) == 0
                             : QFileInfo(QDir::cleanPath(entryPath)).fileName().compare(name, Qt::CaseInsensitive) == 0;
    if (drop) items.removeAt(i);
  }
  // The new entry starts with Hide off, whatever a replaced entry had.
  if (!remove) items << QVariantMap{{QStringLiteral("Hide"), false}, {QStringLiteral("Path"), path}};
  std::vector<kr::launch::KrLoginItem> store;
  for (const QVariant& entry : items) {
    const QVariantMap m = entry.toMap();
    if (!m.contains(QStringLiteral("Path"))) continue;  // an autostart entry needs a path
    store.push_back({m.value(QStringLiteral("Path")).toString(), m.value(QStringLiteral("Hide")).toBool()});
  }
  if (kr::launch::writeLoginItems(store) != 0) {
    std::printf("CFPreferencesAppSynchronize failed!\n");
    return kParamErr;
  }
  return 0;
}

// Adds or removes this application's own bundle in the current login items; without a bundle path
// nothing is read or written.
int SaveKorrivanRegistInfo(bool remove) {
  const QString b = bundlePath();
  if (b.isEmpty()) return kParamErr;
  return SaveStartupInfoLst(KRCopyStartupInfoList(), b, QFileInfo(b).fileName(), remove);
}

void RegistKorrivan() { SaveKorrivanRegistInfo(false); }
void UnRegistKorrivan() { SaveKorrivanRegistInfo(true); }

// False has two meanings, which outCode tells apart: 0 when the application is simply not in the
// login items, -50 when its own bundle path is unknown. Entries are compared by normalised path
// without regard to case, as on removal.
bool FindCurrentAppStartupInfo(int* outCode) {
  const QString b = bundlePath();
  if (b.isEmpty()) {
    if (outCode) *outCode = kParamErr;
    return false;
  }
  if (outCode) *outCode = 0;
  const QString wanted = normalised(b);
  for (const kr::launch::KrLoginItem& item : kr::launch::readLoginItems())
    if (normalised(item.path).compare(wanted, Qt::CaseInsensitive) == 0) return true;
  return false;
}
