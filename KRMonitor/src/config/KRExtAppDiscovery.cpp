// The discovery pass: the fixed registrations, the installed settings files of
// the two extension folders, their backups and versions.
#include "KRExtAppDiscovery.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "KRCommonApps.h"
#include "KRCommonFiles.h"
#include "KRCommonPaths.h"
#include "KRConfigAppLists.h"
#include "KRConfigInternal.h"
#include "KRConsoleLog.h"
#include "KRExtAppRegistry.h"
#include "KrFolders.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "NConfigMethods.h"

int32_t gExtAppCount = 0;

namespace ext = kr::config::extapps;
namespace apps = kr::config::apps;
using kr::config::isDictionary;
using kr::config::isString;

namespace {

// ----- settings: the fixed registrations ------------------------------------
struct FixedApp {
  const char* path;
  const char* bundleId;
};
// Inside the folder that holds the manager bundle: the maker's folder, mail
// and printing applications (kOfficeApps, KRExtAppRegistry.h), and the searchable-PDF converter.
constexpr FixedApp kConverter = {"TextLayerPress.app", "com.korrivan.TextLayerPress"};
// Below each Application Support folder.
constexpr const char* kExtensionFolder = "/QOR/Korrivan/Korrivan Manager/Extension";

QString text(const char* s) { return QString::fromUtf8(s); }
void console(const QString& line) { kr::log::consoleWrite(line.toStdString() + "\n"); }

// A registration at the pass's next position: each success moves it on. A
// registration refused for an unusable Preferences folder (the alert was
// shown, the application asked to end) ends the pass.
class Registrar {
 public:
  explicit Registrar(int start) : count_(start) {}

  bool add(const QString& bundleId, const QString& plist, const QString& location, bool absolute) {
    if (stopped_) return false;
    const int rc = NConfigMethods::AddExternAppByID(bundleId, plist, location, count_, absolute);
    if (rc == 0) {
      ++count_;
      return true;
    }
    if (rc == kKRExtAppRegFailed && !NConfigMethods::IsPreferenceFolderAccessible()) stopped_ = true;
    return false;
  }
  // At `path` (when given), else found by identifier.
  bool addAtOrById(const QString& bundleId, const QString& plist, const QString& path) {
    return add(bundleId, plist, path, false) || add(bundleId, plist, QString(), false);
  }

  int count() const { return count_; }
  bool stopped() const { return stopped_; }

 private:
  int count_;
  bool stopped_ = false;
};

// "a.b.c" without its last `n` extensions (a leading dot is not one).
QString withoutExtensions(QString name, int n) {
  for (int i = 0; i < n; ++i) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0) break;
    name.truncate(dot);
  }
  return name;
}

bool regularFile(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// A computer-wide folder or file that counts: not a link, owned by this user
// or root, not writable by others. A refusal is written to the console.
bool trusted(const QString& path, bool folder) {
  struct stat st {};
  const char* why = nullptr;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
    why = "cannot be read";
  else if (folder ? !S_ISDIR(st.st_mode) : !S_ISREG(st.st_mode))
    why = folder ? "is not a folder" : "is not a regular file";
  else if (st.st_uid != ::geteuid() && st.st_uid != 0)
    why = "is owned by another user";
  else if (st.st_mode & S_IWOTH)
    why = "is writable by others";
  if (!why) return true;
  console(QStringLiteral("autoAddExtApp_Refused %1: it %2.").arg(path, QString::fromLatin1(why)));
  return false;
}

// The identifier of the bundle (or entry) at a path; empty when it has none.
QString identifierAt(const QString& appPath) {
  QVariantMap info;
  if (kr::launch::infoDictionaryAtPath(appPath, &info) != 0) return QString();
  const QVariant id = info.value(QStringLiteral("CFBundleIdentifier"));
  return isString(id) ? id.toString() : QString();
}

QString foundByIdentifier(const QString& bundleId) {
  QString ref;
  QUrl url;
  if (KRFindApplicationForInfo(0, bundleId, QString(), &ref, &url) != 0) return QString();
  return url.isLocalFile() ? url.toLocalFile() : ref;
}

// One installed settings file found in an extension folder.
struct Record {
  QString bundleId, appLocal, plistPath;
  bool readable = false;
  long version = 0;
};

// "FileVersion" as an integer: a number, or the leading digits of a string.
long fileVersion(const QVariantMap& plist) {
  const QVariant v = plist.value(QStringLiteral("Info")).toMap().value(QStringLiteral("FileVersion"));
  int32_t n = 0;
  if (kr::config::readInt32(v, &n)) return n;
  if (!isString(v)) return 0;
  const QString s = v.toString().trimmed();
  qsizetype end = 0;
  while (end < s.size() && s[end].isDigit()) ++end;
  return s.left(end).toLong();
}

// The records of one folder, in name order. In the user folder a file whose
// application is gone is deleted; in the computer-wide one each file must be trusted.
std::vector<Record> collect(const QString& folder, bool userFolder) {
  std::vector<Record> out;
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  for (const QFileInfo& f : files) {
    if (f.suffix() != QLatin1String("plist")) continue;
    const QString path = f.absoluteFilePath();
    if (!userFolder && !trusted(path, false)) continue;
    Record r;
    r.bundleId = withoutExtensions(f.fileName(), 2);
    r.plistPath = path;
    QVariantMap plist;
    r.readable = kr::plist::readPlistDictionary(path, &plist) == kr::plist::PlistStatus::Ok;
    r.version = fileVersion(plist);
    const QVariant appPath = plist.value(QStringLiteral("Launch")).toMap().value(QStringLiteral("AppPath"));
    if (isString(appPath) && QFileInfo::exists(appPath.toString()) &&
        identifierAt(appPath.toString()).compare(r.bundleId, Qt::CaseInsensitive) == 0)
      r.appLocal = appPath.toString();
    else
      r.appLocal = foundByIdentifier(r.bundleId);
    if (r.appLocal.isEmpty()) {
      if (userFolder && !QFile::remove(path)) console(QStringLiteral("autoAddExtApp_Failed to delete path."));
      continue;
    }
    out.push_back(r);
  }
  return out;
}

bool sameId(const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }

QVariantMap recordMap(const Record& r) {
  return {{QStringLiteral("BundleID"), r.bundleId},
          {QStringLiteral("AppLocal"), r.appLocal},
          {QStringLiteral("PlistPath"), r.plistPath}};
}

}  // namespace

namespace kr::config::extapps {

QString localExtensionFolder() {
  return QString::fromStdString(kr::folders::path(kr::folders::Folder::LocalApplicationSupport)) +
         text(kExtensionFolder);
}

QString userExtensionFolder() {
  return QString::fromStdString(kr::folders::path(kr::folders::Folder::UserApplicationSupport)) +
         text(kExtensionFolder);
}

}  // namespace kr::config::extapps

void arrangeUserPlists() {
  const QString folder = ext::userExtensionFolder();
  if (!QFileInfo(folder).isDir()) return;
  const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
  std::vector<QFileInfo> backups;
  QStringList ids;
  for (const QFileInfo& f : files)
    if (f.suffix() == QLatin1String("bak") && regularFile(f.absoluteFilePath())) {
      backups.push_back(f);
      ids.append(withoutExtensions(f.fileName(), 3));
    }
  if (backups.empty()) return;
  for (const QFileInfo& f : files)
    if (f.suffix() == QLatin1String("plist") && regularFile(f.absoluteFilePath()) &&
        ids.contains(withoutExtensions(f.fileName(), 2)) && !QFile::remove(f.absoluteFilePath()))
      console(QStringLiteral("arrangeUserPlists_Failed to delete path."));
  for (const QFileInfo& b : backups) {
    const QString target = b.absolutePath() + QLatin1Char('/') + b.completeBaseName();
    if (QFileInfo(target).isSymLink() || !QFile::copy(b.absoluteFilePath(), target)) {
      // The backup stays for the next pass.
      console(QStringLiteral("arrangeUserPlists_Failed_Failed to copy file."));
      continue;
    }
    if (!QFile::remove(b.absoluteFilePath())) console(QStringLiteral("arrangeUserPlists_Failed to delete .bak file."));
  }
}

void checkExtAppExistFromStartedIndex(int start) {
  {
    kr::config::ReadGuard guard;
    if (gPropertyListFenx) return;
  }
  QVariantList list;
  if (!ext::readStoredList(&list)) return;
  bool changed = false;
  for (qsizetype i = list.size() - 1; i >= std::max(0, start); --i) {
    if (!isDictionary(list[i])) continue;
    const QVariantMap m = list[i].toMap();
    QString bundle, location, installed;
    apps::stringField(m, apps::extFieldKey(kKRExtAppFieldBundle), &bundle);
    apps::stringField(m, apps::extFieldKey(kKRExtAppFieldLocation), &location);
    const bool plistGone = apps::stringField(m, apps::extFieldKey(kKRExtAppFieldPlistInstallLocation), &installed) &&
                           !QFileInfo::exists(installed);
    const bool appGone =
        (location.isEmpty() || !QFileInfo::exists(location)) && (bundle.isEmpty() || foundByIdentifier(bundle).isEmpty());
    if (plistGone || appGone) {
      list.removeAt(i);
      changed = true;
    }
  }
  if (changed && !ext::writeStoredList(list)) console(QStringLiteral("checkExtAppExistFromStartedIndex_Failed to store the list."));
}

void departOldAppsAndNewApps(const QVariantList& found, QVariantList* old, QVariantList* added, int start) {
  old->clear();
  added->clear();
  QVariantList stored;
  bool present = false;
  if (!ext::readStoredList(&stored, nullptr, &present) || !present) return;
  QStringList storedIds;
  for (qsizetype i = std::max(0, start); i < stored.size(); ++i) {
    QString bundle;
    if (isDictionary(stored[i]) && apps::stringField(stored[i].toMap(), apps::extFieldKey(kKRExtAppFieldBundle), &bundle))
      storedIds.append(bundle);
  }
  for (const QVariant& r : found) {
    const QString id = r.toMap().value(QStringLiteral("BundleID")).toString();
    const bool isOld = std::any_of(storedIds.begin(), storedIds.end(), [&](const QString& s) { return sameId(s, id); });
    (isOld ? old : added)->append(r);
  }
}

int autoAddExtApp(int start, int* counter) {
  ext::StoredListBatch batch;
  const QString local = ext::localExtensionFolder(), user = ext::userExtensionFolder();
  if (local.isEmpty() || user.isEmpty()) return kKRFolderFailed;
  const bool hasLocal = QFileInfo(local).isDir(), hasUser = QFileInfo(user).isDir();
  if (!hasLocal && !hasUser) return 0;
  if (counter) *counter = start;
  checkExtAppExistFromStartedIndex(start);

  std::vector<Record> localRecords, userRecords;
  if (hasLocal && trusted(local, true)) localRecords = collect(local, false);
  if (hasUser) {
    arrangeUserPlists();
    userRecords = collect(user, true);
  }

  // A readable user file replaces every computer-wide one of its identifier.
  std::vector<Record> merged;
  if (!hasLocal) {
    merged = userRecords;
  } else {
    std::vector<Record> users;
    for (const Record& u : userRecords) {
      if (!u.readable) continue;
      localRecords.erase(std::remove_if(localRecords.begin(), localRecords.end(),
                                        [&](const Record& l) { return sameId(l.bundleId, u.bundleId); }),
                         localRecords.end());
      users.push_back(u);
    }
    merged = localRecords;
    merged.insert(merged.end(), users.begin(), users.end());
  }

  // One record per identifier: the highest "FileVersion", the first on a tie.
  std::vector<Record> kept;
  for (const Record& r : merged) {
    if (!r.readable) continue;
    const auto it = std::find_if(kept.begin(), kept.end(), [&](const Record& k) { return sameId(k.bundleId, r.bundleId); });
    if (it == kept.end())
      kept.push_back(r);
    else if (r.version > it->version)
      *it = r;
  }

  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  std::stable_sort(kept.begin(), kept.end(),
                   [&](const Record& a, const Record& b) { return collator.compare(a.bundleId, b.bundleId) < 0; });

  QVariantList found, old, added;
  for (const Record& r : kept) found.append(recordMap(r));
  departOldAppsAndNewApps(found, &old, &added, start);

  Registrar reg(start);
  for (const QVariantList* group : {&old, &added})
    for (const QVariant& v : *group) {
      if (reg.stopped() || reg.count() - start >= ext::kMaxInstalledPerPass) break;
      const QVariantMap r = v.toMap();
      const QString id = r.value(QStringLiteral("BundleID")).toString();
      const QString plist = r.value(QStringLiteral("PlistPath")).toString();
      if (!reg.add(id, plist, r.value(QStringLiteral("AppLocal")).toString(), true)) reg.add(id, plist, QString(), true);
    }
  if (counter) *counter = reg.count();
  return 0;
}

int AddExtAppList() {
  QUrl folderUrl;
  GetKRMainAppFolderURL(&folderUrl);
  if (folderUrl.isEmpty() || !folderUrl.isLocalFile()) {
    console(QStringLiteral("Get Main application folder url failed!"));
    return 0;
  }
  const QString folder = folderUrl.toLocalFile();
  const QString info = text(ext::kInfoSettingsFile);
  // The registrations of the pass meet one copy of the stored list, stored once at the end.
  ext::StoredListBatch batch;
  Registrar reg(0);

  // The applications beside the manager, each only where it is.
  auto besideManager = [&](const char* path, const char* bundleId) {
    const QString location = QDir(folder).filePath(text(path));
    if (QFileInfo::exists(location)) reg.add(text(bundleId), info, location, false);
  };
  for (const ext::OfficeApp& app : ext::kOfficeApps) besideManager(app.path, app.bundleId);
  besideManager(kConverter.path, kConverter.bundleId);
  reg.addAtOrById(text(ext::kCardApp.bundleId), info, ext::installPath(text(ext::kCardApp.path)));

  // The manager bundle's own list.
  const QString listPath = NConfigMethods::CreateExAppListPlistPath();
  QVariantMap listFile;
  if (listPath.isEmpty()) {
    console(QStringLiteral("Get strExtAppListPlistPath failed!"));
  } else if (kr::plist::readPlistDictionary(listPath, &listFile) != kr::plist::PlistStatus::Ok) {
    console(QStringLiteral("Get dictExtAppListPlist failed!"));
  } else {
    for (const QVariant& e : listFile.value(text(ext::kBundleListKey)).toList()) {
      QString bundle, location, plist;
      if (!ext::bundleListEntry(e, &bundle, &location, &plist)) {
        console(QStringLiteral("Get strAppBundleID or strAppLocation or strAppInfoplist failed!"));
        continue;
      }
      if (ext::createExtAppUrl(bundle, location, plist, nullptr, false)) reg.add(bundle, plist, location, false);
    }
  }

  // The OCR tools: at their path unless an older copy lies there, else by identifier.
  for (const ext::ConvertTool& tool : ext::kConvertTools) {
    const QString id = text(tool.app.bundleId), path = ext::installPath(text(tool.app.path));
    const QString first = text(ext::kConvertSettingsFile), second = text(ext::kConvertSettingsFile2);
    if (IsFindExtAppByPath(path, id) != 0) {
      if (reg.addAtOrById(id, first, path)) continue;
      if (tool.secondSettingsFile) reg.addAtOrById(id, second, path);
    } else if (!reg.add(id, first, QString(), false) && tool.secondSettingsFile) {
      reg.add(id, second, QString(), false);
    }
  }

  // The card reader: its current edition, then the 3.6 edition, then by identifier.
  const QString readerId = text(ext::kReaderId), readerPlist = text(ext::kReaderSettingsFile);
  const QString current = ext::installPath(text(ext::kReaderPaths[0]));
  const QString older = ext::installPath(text(ext::kReaderPaths[1]));
  if (!(IsFindExtAppByPath(current, readerId) != 0 && reg.add(readerId, readerPlist, current, false)) &&
      !(IsFindExtAppByPath(older, readerId) != 0 && reg.addAtOrById(readerId, readerPlist, older)))
    reg.add(readerId, readerPlist, QString(), false);

  gExtAppCount = reg.count();
  if (reg.stopped()) return 0;
  int counter = reg.count();
  return autoAddExtApp(counter, &counter);
}
