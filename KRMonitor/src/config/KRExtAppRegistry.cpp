// The registry's lock-free cores: the manager bundle's list files, the
// launch-bundle check, the hidden-entry filter, the validation of a stored
// list and the stored list of the preferences domain.
#include "KRExtAppRegistry.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "KRCommonApps.h"
#include "KRCommonPaths.h"
#include "KRConfigAppLists.h"
#include "KRConfigInternal.h"
#include "KRConsoleLog.h"
#include "KRExtAppConfigController.h"
#include "KrFolders.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "NConfigMethods.h"

namespace kr::config::extapps {

// ----- settings -------------------------------------------------------------
const char* const kPartnerScanToId = "com.korrivan.ScanToPartner";
const char* const kPartnerScanTo2Id = "com.korrivan.ScanToPartner2";
const FormerIdentifier kFormerIdentifiers[3] = {
    {"com.korrivan.ScanToMail", "com.korrivan.KorrivanMail"},
    {"com.korrivan.ScanToPrint", "com.korrivan.KorrivanPrint"},
    {"com.korrivan.ScanToFolder", "com.korrivan.KorrivanFolder"},
};

namespace {

namespace apps = kr::config::apps;

// Settings-file kinds the registry reads.
constexpr unsigned kHideAppList = 48;
constexpr unsigned kNeedAddProfile = 61;

void console(const QString& line) { kr::log::consoleWrite(line.toStdString() + "\n"); }

QString field(unsigned long f) { return apps::extFieldKey(f); }

// A present string that is not empty.
bool nonEmptyString(const QVariantMap& m, const QString& key, QString* out) {
  const QVariant v = m.value(key);
  if (!isString(v) || v.toString().isEmpty()) return false;
  *out = v.toString();
  return true;
}

bool exists(const QString& path) { return !path.isEmpty() && QFileInfo::exists(path); }

}  // namespace

QString installPath(const QString& macPath) {
  if (macPath.startsWith(QLatin1String("/Applications/")) || macPath.startsWith(QLatin1String("~/")))
    return QString::fromStdString(kr::folders::mapMacPath(macPath.toStdString()));
  if (macPath.split(QLatin1Char('/')).contains(QLatin1String(".."))) return QString();
  return macPath;
}

QVariantList bundleListEntries(const QString& relativePath, const QString& listKey) {
  const QString path = createExAppListPlistPath2(relativePath);
  QVariantMap file;
  if (path.isEmpty() || kr::plist::readPlistDictionary(path, &file) != kr::plist::PlistStatus::Ok) return {};
  const QVariant list = file.value(listKey);
  return isArray(list) ? list.toList() : QVariantList();
}

bool bundleListEntry(const QVariant& entry, QString* bundleId, QString* location, QString* infoPlist) {
  if (!isDictionary(entry)) return false;
  const QVariantMap m = entry.toMap();
  QString where;
  if (!nonEmptyString(m, field(kKRExtAppFieldBundle), bundleId) ||
      !nonEmptyString(m, field(kKRExtAppFieldLocation), &where) ||
      !nonEmptyString(m, QStringLiteral("Application Infoplist"), infoPlist))
    return false;
  *location = installPath(where);
  return !location->isEmpty();
}

int checkReadable(const QString& path, bool settingsFile) {
  const QByteArray p = QFile::encodeName(path);
  struct stat st {};
  if (path.isEmpty() || ::stat(p.constData(), &st) != 0) {
    if (path.isEmpty() || errno == ENOENT || errno == ENOTDIR) return kKRExtAppNoPlist;
    console(path + QStringLiteral(" has no access!"));
    return kKRExtAppRegFailed;
  }
  bool readable = false;
  if (S_ISDIR(st.st_mode)) {
    readable = !settingsFile && ::access(p.constData(), R_OK | X_OK) == 0;
  } else {
    // Opened as the reader will open it: a file in place of which a folder, a
    // device or a pipe stands cannot be read as a settings file.
    const int fd = ::open(p.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      struct stat opened {};
      readable = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
      ::close(fd);
    }
  }
  if (readable) return 0;
  console(path + QStringLiteral(" has no access!"));
  return kKRExtAppRegFailed;
}

long nextId(long last, const std::vector<long>& used) {
  for (int tries = 0; tries <= apps::kLastExtensionId - apps::kFirstExtensionId; ++tries) {
    const long id = last >= apps::kFirstExtensionId - 1 && last <= apps::kLastExtensionId - 1 ? last + 1
                                                                                              : apps::kFirstExtensionId;
    if (std::find(used.begin(), used.end(), id) == used.end()) return id;
    last = id;
  }
  return 0;
}

bool createExtAppUrl(const QString& bundleId, const QString& location, const QString& plistPath, QUrl* outLocation,
                     bool absolutePlist) {
  if (bundleId.isEmpty() || location.isEmpty() || plistPath.isEmpty() || !exists(location)) return false;
  const QUrl plist = QUrl::fromLocalFile(absolutePlist ? plistPath : location + plistPath);
  KRExtAppConfigController controller;
  if (controller.openConfig(plist) != 0) {
    console(QStringLiteral("OpenConfig in NConfigMethods::CreateExtAppURL of KRMonitorConfig failed \n ") +
            plist.toString());
    return false;
  }
  const QVariantMap* dict = controller.getConfigDictionary();
  int32_t count = 0;
  if (dict && readInt32(dict->value(QStringLiteral("LaunchBundle")), &count) && count > 0) {
    bool found = false;
    for (int32_t k = count; k >= 1 && !found; --k) {
      const QString key = k == 1 ? QStringLiteral("LaunchBundleID") : QStringLiteral("LaunchBundleID%1").arg(k);
      const QVariant id = dict->value(key);
      QString ref;
      QUrl url;
      found = isString(id) && KRFindApplicationForInfo(0, id.toString(), QString(), &ref, &url) == 0;
    }
    if (!found) return false;
  }
  if (outLocation) *outLocation = QUrl::fromLocalFile(location);
  return true;
}

QVariant filterList(const QVariant& stored) {
  if (!isArray(stored)) return QVariant();
  QVariantList kept;
  for (const QVariant& e : stored.toList()) {
    QString installed;
    if (isDictionary(e) && nonEmptyString(e.toMap(), field(kKRExtAppFieldPlistInstallLocation), &installed)) {
      KRExtAppConfigController controller;
      int hide = 0;
      if (controller.openConfig(QUrl::fromLocalFile(installed)) == 0 &&
          controller.getIntConfig(kHideAppList, &hide) == 0 && hide == 1)
        continue;
    }
    kept.append(e);
  }
  return kept;
}

namespace {

// Whether a stored entry passes validation as it stands.
bool entryValid(const QVariant& e, const QStringList& listedInBundle) {
  if (!isDictionary(e)) return false;
  const QVariantMap m = e.toMap();
  QString bundle, location, relative, installed;
  if (!nonEmptyString(m, field(kKRExtAppFieldBundle), &bundle) ||
      !nonEmptyString(m, field(kKRExtAppFieldLocation), &location))
    return false;
  const QString relKey = field(kKRExtAppFieldPlistLocation), instKey = field(kKRExtAppFieldPlistInstallLocation);
  const bool hasRel = m.contains(relKey), hasInst = m.contains(instKey);
  if (!hasRel && !hasInst) return false;
  if (hasRel && !nonEmptyString(m, relKey, &relative)) return false;
  if (hasInst && !nonEmptyString(m, instKey, &installed)) return false;
  if (!exists(location)) return false;
  if (hasRel && checkReadable(location + relative, true) != 0) return false;
  if (hasInst && !exists(installed)) return false;
  const QString plist = hasRel ? relative : installed;
  if (listedInBundle.contains(bundle) && !createExtAppUrl(bundle, location, plist, nullptr, !hasRel)) return false;
  const QString cmdKey = field(kKRExtAppFieldCommand);
  if (m.contains(cmdKey)) {
    int32_t command = 0;
    if (!readInt32(m.value(cmdKey), &command) || command < apps::kFirstExtensionId || command > apps::kLastExtensionId)
      return false;
  }
  long type = 0;
  if (apps::intField(m, field(kKRExtAppFieldType), &type) && type == 1 &&
      !createExtAppUrl(bundle, location, plist, nullptr, !hasRel))
    return false;
  return true;
}

std::vector<long> usedIds(const QVariantList& l) {
  std::vector<long> ids;
  for (const QVariant& e : l) {
    long c = 0;
    if (isDictionary(e) && apps::intField(e.toMap(), field(kKRExtAppFieldCommand), &c)) ids.push_back(c);
  }
  return ids;
}

}  // namespace

void validateList(QVariantMap* ordinary, QVariantMap* set) {
  if (!ordinary) return;
  const QString key = apps::listKey(apps::List::Extension);
  const auto it = ordinary->constFind(key);
  if (it == ordinary->constEnd()) return;
  if (!isArray(*it)) {
    ordinary->remove(key);
    return;
  }
  QVariantList l = it->toList();
  QStringList listed;
  for (const QVariant& e : bundleListEntries(QString::fromLatin1(kBundleList), QString::fromLatin1(kBundleListKey))) {
    const QVariant id = e.toMap().value(field(kKRExtAppFieldBundle));
    if (isDictionary(e) && isString(id)) listed.append(id.toString());
  }
  const QString externKey = KRConfigKeyString(kind::ExternAppIndex);
  bool changed = false;
  qsizetype i = 0;
  while (i < l.size()) {
    if (!entryValid(l[i], listed)) {
      l.removeAt(i);
      changed = true;
      continue;
    }
    QVariantMap m = l[i].toMap();
    long command = 0, type = 0;
    if (!apps::intField(m, field(kKRExtAppFieldCommand), &command)) {
      // An id after "Extern App Index" that no other entry holds.
      const long id = nextId(set ? intValue(*set, externKey, 0) : 0, usedIds(l));
      m.insert(field(kKRExtAppFieldCommand), number(id));
      if (set) set->insert(externKey, number(id));
    } else if (!apps::intField(m, field(kKRExtAppFieldType), &type)) {
      // The type follows from the settings file the entry names.
      m.insert(field(kKRExtAppFieldType), number(m.contains(field(kKRExtAppFieldPlistLocation)) ? 0 : 1));
      if (set) set->insert(externKey, number(command));
    } else {
      ++i;
      continue;
    }
    l[i] = m;  // checked again as repaired
    changed = true;
  }
  if (changed) ordinary->insert(key, l);
}

std::vector<KRBundledExtApp> bundledApps() {
  std::vector<KRBundledExtApp> out;
  const QString rel = QString::fromLatin1(kBundleList);
  const QVariantList entries = bundleListEntries(rel, QString::fromLatin1(kBundleListKey));
  for (qsizetype n = 0; n < entries.size(); ++n) {
    KRBundledExtApp app;
    if (!bundleListEntry(entries[n], &app.bundleId, &app.location, &app.labelPlist) ||
        !createExtAppUrl(app.bundleId, app.location, app.labelPlist, nullptr, false))
      continue;
    KRExtAppConfigController controller;
    int add = 0;
    if (controller.openConfig(QUrl::fromLocalFile(app.location + QString::fromLatin1(kInfoSettingsFile))) != 0) {
      console(QStringLiteral("brisko openConfig in ResetConfig of KRMonitorConfig failed"));
      continue;
    }
    if (controller.getIntConfig(kNeedAddProfile, &add) == 0 && add != 0) out.push_back(app);
  }
  return out;
}

namespace {

bool readFromDomain(QVariantList* out, long* externIndex, bool* present) {
  out->clear();
  *externIndex = 0;
  *present = false;
  QVariantMap domain;
  if (!readDomain(&domain)) return false;
  const QVariant list = domain.value(apps::listKey(apps::List::Extension));
  if (isArray(list)) *out = list.toList();
  *present = isArray(list);
  *externIndex = intValue(domain, KRConfigKeyString(kind::ExternAppIndex), 0);
  return true;
}

bool writeToDomain(const QVariantList& list) {
  QString id;
  if (mainBundleIdentifier(&id) != 0) return false;
  return kr::prefs::KrPrefsDomain(id).setValue(apps::listKey(apps::List::Extension), list) ==
         kr::prefs::PrefsStatus::Ok;
}

// The list a batch holds.
struct Batch {
  int depth = 0;
  bool loaded = false, readable = false, present = false, changed = false;
  QVariantList list;
  long externIndex = 0;
};

Batch& batch() {
  static Batch b;
  return b;
}

}  // namespace

bool readStoredList(QVariantList* out, long* externIndex, bool* present) {
  Batch& b = batch();
  QVariantList list;
  long index = 0;
  bool isPresent = false, ok = false;
  if (b.depth > 0) {
    if (!b.loaded) {
      b.readable = readFromDomain(&b.list, &b.externIndex, &b.present);
      b.loaded = true;
    }
    list = b.list;
    index = b.externIndex;
    isPresent = b.present;
    ok = b.readable;
  } else {
    ok = readFromDomain(&list, &index, &isPresent);
  }
  *out = list;
  if (externIndex) *externIndex = index;
  if (present) *present = isPresent;
  return ok;
}

bool writeStoredList(const QVariantList& list) {
  Batch& b = batch();
  if (b.depth == 0) return writeToDomain(list);
  if (!b.loaded) {
    QVariantList ignored;
    b.readable = readFromDomain(&ignored, &b.externIndex, &b.present);
    b.loaded = true;
  }
  b.list = list;
  b.present = b.changed = true;
  return true;
}

StoredListBatch::StoredListBatch() { ++batch().depth; }

StoredListBatch::~StoredListBatch() {
  Batch& b = batch();
  if (--b.depth > 0) return;
  if (b.changed && !writeToDomain(b.list)) console(QStringLiteral("Failed to store the extension application list."));
  b = Batch{};
}

}  // namespace kr::config::extapps

namespace ext = kr::config::extapps;

QString createExAppListPlistPath2(const QString& relativePath) {
  QString path;
  if (relativePath.isEmpty() || GetDylibPath(relativePath, &path) != 0) return QString();
  return path;
}

QUrl createPathOfExtAppInPlist(long index, const QString& relativePath) {
  const QVariantList entries = ext::bundleListEntries(relativePath, QString::fromLatin1(ext::kBundleListKey));
  QString bundle, location, info;
  if (index < 0 || index >= entries.size() || !ext::bundleListEntry(entries[index], &bundle, &location, &info))
    return QUrl();
  return QUrl::fromLocalFile(location + QString::fromLatin1(ext::kInfoSettingsFile));
}

QVariant createExtAppList(const QVariant& list) { return ext::filterList(list); }
