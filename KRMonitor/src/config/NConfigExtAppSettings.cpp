// Extension-application settings lists: the exchange file, the settings kept
// in the profiles and the profiles' private folders.
#include <QDir>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

#include "KRCommonFiles.h"
#include "KRConfigInternal.h"
#include "KRConsoleLog.h"
#include "KRExtAppSettingsLists.h"
#include "KrFolders.h"
#include "KrPlistQt.h"
#include "NConfigMethods.h"
#include "NExtAppConfigMethods.h"

using namespace kr::config;
namespace ext = kr::config::extapps;

namespace {

// The largest number that fits the five digits isAppSettingsFolderName demands.
constexpr int kLastFolderNumber = 99999;
const char kSettingsRoot[] = "/QOR/Korrivan/Korrivan Manager/AppSettings";

void console(const QString& line) { kr::log::consoleWrite(line.toStdString() + "\n"); }

QString extKey() { return KRConfigKeyString(kind::ExtAppSettings); }
QString folderKey() { return KRConfigKeyString(kind::AppSettingsFolder); }

// Where a dictionary the settings go into lives in the current set.
struct Target {
  enum class Where { Top, Profile, Pickpane } where = Where::Top;
  long profile = 0;  // for Where::Profile: the profile index (1 or more)
  // A copy of the dictionary: changes to it reach the set only through storeTarget.
  QVariantMap dict;
};

// The target of the current set: "Pickpane Settings" when `pickPane`, else the
// current profile. 0 or 0xC0000001. The caller holds the write lock.
int findTarget(QVariantMap* set, bool pickPane, Target* t) {
  if (pickPane) {
    const QVariant pp = set->value(KRConfigKeyString(kind::PickpaneSettings));
    if (!isDictionary(pp)) return kKRConfigFailed;
    t->where = Target::Where::Pickpane;
    t->dict = pp.toMap();
    return 0;
  }
  // Index 0 means that the settings at the top level of the set are the current ones, so the whole
  // set becomes the target.
  const long index = currentProfile(*set);
  if (index == 0) {
    t->where = Target::Where::Top;
    t->dict = *set;
    return 0;
  }
  t->where = Target::Where::Profile;
  t->profile = index;
  return profileAt(*set, index, &t->dict) ? 0 : kKRConfigFailed;
}

// For Where::Top the copy replaces the whole set, so a change made to the set after findTarget
// would be lost. Callers therefore keep one write lock from findTarget to the last store.
void storeTarget(QVariantMap* set, const Target& t) {
  switch (t.where) {
    case Target::Where::Top:
      *set = t.dict;
      break;
    case Target::Where::Pickpane:
      set->insert(KRConfigKeyString(kind::PickpaneSettings), t.dict);
      break;
    case Target::Where::Profile:
      storeProfileAt(set, t.profile, t.dict);
      break;
  }
}

// Makes sure the target names an existing private folder: the named one is
// made again when missing; without a usable name a new folder is made and
// its name stored (the target put back into the set). `caller` prefixes the
// console line of a failed creation. The caller holds the write lock.
void ensurePrivateFolder(QVariantMap* set, Target* t, const char* caller) {
  const QVariant named = t->dict.value(folderKey());
  // Only a string of five digits is used, so a stored name can bring no slash or dots into the
  // path.
  if (isString(named) && ext::isAppSettingsFolderName(named.toString())) {
    const QString path = getAppSettingsFolderPrefix() + QLatin1Char('/') + named.toString();
    // A failed creation is only logged; the name stays in the target and the folder is tried again
    // at the next call.
    if (!QFileInfo::exists(path) && GenerateFolderAsPath(path) != 0)
      console(QStringLiteral("%1_Failed to create %2.").arg(QString::fromLatin1(caller), path));
    return;
  }
  const QString path = getAppSettingsFolder();
  // Either no number is free or the creation failed. The target stays without a new name, and the
  // caller is not told.
  if (path.isNull()) return;
  // Only the last path component is stored; the prefix is worked out afresh at each use.
  t->dict.insert(folderKey(), QFileInfo(path).fileName());
  storeTarget(set, *t);
  // The preferences form of the change (checked, not written).
  switch (t->where) {
    case Target::Where::Pickpane:
      NConfigMethods::SaveConfig(folderKey(), KRConfigKeyString(kind::PickpaneSettings), QFileInfo(path).fileName());
      break;
    case Target::Where::Profile:
      // The profile index counts from 1 and the stored array from 0, so profile 1 is element 0.
      NConfigMethods::SaveConfig(folderKey(), KRConfigKeyString(kind::ScanningSettings),
                                 static_cast<int>(t->profile - 1), QFileInfo(path).fileName());
      break;
    case Target::Where::Top:
      NConfigMethods::SaveConfig(kind::AppSettingsFolder);
      break;
  }
}

}  // namespace

namespace kr::config::extapps {

// Accepts a single path component. "a..b" passes, while "a/b", "..", an empty name and a name with
// a NUL character, which would cut the path short in C calls, do not.
bool isPlainFileName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0)) &&
         name != QLatin1String(".") && name != QLatin1String("..");
}

// Returns the path of a name directly inside the folder, or a null QString when it is refused. The
// file need not exist, so the result can also serve to create it.
QString fileInsideFolder(const QString& folder, const QString& name) {
  if (!isPlainFileName(name)) return QString();
  // Resolving the folder first keeps links in its own path from upsetting the comparison below. A
  // folder that does not exist gives an empty string and is refused.
  const QString dir = QFileInfo(folder).canonicalFilePath();
  if (dir.isEmpty()) return QString();
  const QString path = dir + QLatin1Char('/') + name;
  const QFileInfo file(path);
  // exists() follows links and is false for a dangling one, so isSymLink() is needed to catch that
  // case.
  if (file.exists() || file.isSymLink()) {
    // A link is followed to where it leads; a dangling one could create a file anywhere.
    const QString resolved = file.canonicalFilePath();
    // With the folder /a/b, a link that leads to /a/c/x has the parent /a/c and is refused; one
    // that leads to /a/b/x passes.
    if (resolved.isEmpty() || QFileInfo(resolved).absolutePath() != dir) return QString();
  }
  return path;
}

// The folder must be available before the name can be checked. On a refusal *path is left null.
int preferencesFile(const QString& name, QString* path) {
  std::string dir;
  if (kr::folders::ensure(kr::folders::Folder::UserPreferences, &dir) != 0) return kKRExtAppFailed;
  *path = fileInsideFolder(QString::fromStdString(dir), name);
  if (path->isNull()) {
    console(QStringLiteral("The settings file name [%1] is refused.").arg(name));
    return kKRExtAppFailed;
  }
  return 0;
}

// Takes the digits 0 to 9 only, not the digits of other scripts. "00012" passes, "12" and "0001a"
// do not.
bool isAppSettingsFolderName(const QString& name) {
  if (name.size() != 5) return false;
  for (QChar c : name)
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
  return true;
}

}  // namespace kr::config::extapps

QString getAppSettingsFolderPrefix() {
  return QString::fromStdString(kr::folders::path(kr::folders::Folder::UserApplicationSupport)) +
         QString::fromLatin1(kSettingsRoot);
}

// Collects the folder names in use at the top level, in the quick-launch dictionary and in the
// profiles. No value means that the configuration is closed, an empty list that no name is stored.
std::optional<QStringList> createAppSettingsFolderListInProperty() {
  ReadGuard guard;
  if (!gPropertyList) return std::nullopt;
  QStringList names;
  auto take = [&](const QVariant& dict) {
    const QVariant v = dict.toMap().value(folderKey());
    // For a value that is no dictionary the lookup above ran on an empty map, and the test here
    // drops it.
    if (isDictionary(dict) && isString(v)) names.append(v.toString());
  };
  take(*gPropertyList);
  take(gPropertyList->value(KRConfigKeyString(kind::PickpaneSettings)));
  const QVariant profiles = gPropertyList->value(KRConfigKeyString(kind::ScanningSettings));
  if (isArray(profiles))
    for (const QVariant& p : profiles.toList()) take(p);
  return names;
}

// Creates and returns the folder with the lowest number that neither the current set nor the disk
// uses. With 00001 and 00003 in the set and 00002 on disk, it makes 00004. The name is not
// recorded here; the caller must store it, or the folder belongs to no profile.
QString getAppSettingsFolder() {
  const QString root = getAppSettingsFolderPrefix();
  // With the configuration closed no name counts as used, and the disk alone decides.
  const QStringList used = createAppSettingsFolderListInProperty().value_or(QStringList());
  for (int n = 1; n <= kLastFolderNumber; ++n) {
    const QString name = QStringLiteral("%1").arg(n, 5, 10, QLatin1Char('0'));
    // A name in the set stays reserved even when its folder is missing, because
    // ensurePrivateFolder makes that folder again for its owner.
    if (used.contains(name)) continue;
    const QString path = root + QLatin1Char('/') + name;
    const QFileInfo existing(path);
    // A dangling link also counts as taken.
    if (existing.exists() || existing.isSymLink()) continue;
    // A failure ends the search instead of trying the next number.
    if (const int err = GenerateFolderAsPath(path)) {
      console(QStringLiteral("getAppSettingsFolder_Failed to create GenerateFolderAsPath err = %1.").arg(err));
      return QString();
    }
    return path;
  }
  return QString();
}

// Copies the entries; the originals stay in fromFolder. Both folders must exist, otherwise nothing
// happens.
void moveFiles(const QString& fromFolder, const QString& toFolder) {
  if (fromFolder.isEmpty() || toFolder.isEmpty() || !QFileInfo(fromFolder).isDir() || !QFileInfo(toFolder).isDir())
    return;
  namespace fs = std::filesystem;
  // Hidden and System bring in dot files and broken links, which a plain listing leaves out.
  const QStringList names =
      QDir(fromFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  for (const QString& name : names) {
    const QString from = fromFolder + QLatin1Char('/') + name, to = toFolder + QLatin1Char('/') + name;
    std::error_code ec;
    // Links are copied as links, not followed. No overwrite option is given, so a file already
    // present in the target is kept and reported as an error; the loop then goes on with the next
    // entry.
    fs::copy(fs::path(from.toStdString()), fs::path(to.toStdString()),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) console(QStringLiteral("moveFiles_Failed to move file from %1 to %2").arg(from, to));
  }
}

// Works in two steps: under the write lock it takes a copy of the application's settings and sees
// to the private folder, then with the lock released it reads and writes the exchange file.
int NConfigMethods::WriteExtAppSettingList(const QString& settingFile, const QString& bundleID,
                                           const QVariantMap& launchOptions, bool writeFile) {
  if (bundleID.isNull() || (writeFile && settingFile.isNull())) return 0;
  QVariant appSettings;
  QString exchange;
  {
    WriteGuard guard;
    QVariantMap* set = gPropertyList;
    if (!set) return 0;
    // The name is checked before the set is touched, so a refused one changes nothing.
    if (writeFile && ext::preferencesFile(settingFile, &exchange) != 0) return kKRExtAppFailed;
    Target target;
    if (const int rc = findTarget(set, hubPickPane() == 1, &target)) return rc;
    // An application without stored settings gives an invalid value here, which becomes an empty
    // dictionary in the file.
    appSettings = target.dict.value(extKey()).toMap().value(bundleID);
    ensurePrivateFolder(set, &target, "WriteExtAppSettingList");
  }
  if (!writeFile) return 0;

  QVariantMap file;
  // An exchange file that cannot be parsed is treated as empty and replaced. From a readable one,
  // the keys not set below are kept.
  if (QFileInfo::exists(exchange) && kr::plist::readPlistDictionary(exchange, &file) != kr::plist::PlistStatus::Ok)
    file.clear();
  int32_t ocr = 0;
  if (readInt32(launchOptions.value(QStringLiteral("OCRValidity")), &ocr) && ocr == 1) {
    const QVariant old = file.value(QStringLiteral("Manager Settings"));
    QVariantMap manager = isDictionary(old) ? old.toMap() : QVariantMap();
    // When the manager settings cannot be had, the entry already in the file stays as it was.
    if (GetManagerSettings(&manager, false) == 0) file.insert(QStringLiteral("Manager Settings"), manager);
  }
  file.insert(QStringLiteral("Korrivan Settings"), isDictionary(appSettings) ? appSettings.toMap() : QVariantMap());
  file.insert(QStringLiteral("LaunchMode"), number(1));
  return WritePropertyListToFile(QVariant(file), QUrl::fromLocalFile(exchange)) == 0 ? 0 : kKRExtAppFailed;
}

// Reads the file between two locks, so the set is not held during file access. Unlike the writing
// method it targets the current profile even in quick-launch mode.
int NConfigMethods::ReadExtAppSettingList(const QString& settingFile, const QString& bundleID) {
  if (settingFile.isNull() || bundleID.isNull()) return 0;
  {
    ReadGuard guard;
    if (!gPropertyList) return 0;
  }
  QString exchange;
  if (ext::preferencesFile(settingFile, &exchange) != 0) return kKRExtAppFailed;
  if (!QFileInfo::exists(exchange)) return 0;
  QVariantMap file;
  if (kr::plist::readPlistDictionary(exchange, &file) != kr::plist::PlistStatus::Ok) return kKRExtAppFailed;
  const QVariant settings = file.value(QStringLiteral("Korrivan Settings"));
  if (!isDictionary(settings)) return 0;

  WriteGuard guard;
  QVariantMap* set = gPropertyList;
  // Checked again because the configuration may have been closed while no lock was held.
  if (!set) return 0;
  Target target;
  if (const int rc = findTarget(set, false, &target)) return rc;
  const QVariant stored = target.dict.value(extKey());
  QVariantMap all = isDictionary(stored) ? stored.toMap() : QVariantMap();
  // Replaces the whole entry of this application; the entries of other applications are kept.
  all.insert(bundleID, settings);
  target.dict.insert(extKey(), all);
  // Must come before ensurePrivateFolder, which stores the target only when it makes a new folder.
  // With a usable folder name already there, the new settings would otherwise never reach the set.
  storeTarget(set, target);
  ensurePrivateFolder(set, &target, "ReadExtAppSettingList");
  return 0;
}

// The index counts from 0. The change is made in copies that end with the call, so only the return
// value tells the caller something.
int NConfigMethods::SaveConfig(const QString& key, const QString& arrayKey, int index, const QString& value) {
  QVariantMap domain;
  if (key.isEmpty() || !readDomain(&domain)) return kKRConfigFailed;
  const QVariant stored = domain.value(arrayKey);
  if (!isArray(stored)) return kKRConfigFailed;
  QVariantList copy = stored.toList();
  if (index < 0 || index >= copy.size() || !isDictionary(copy[index])) return kKRConfigFailed;
  QVariantMap element = copy[index].toMap();
  element.insert(key, value);
  copy[index] = element;
  return 0;
}

int NConfigMethods::SaveConfig(const QString& key, const QString& dictionaryKey, const QString& value) {
  QVariantMap domain;
  if (key.isEmpty() || !readDomain(&domain)) return kKRConfigFailed;
  const QVariant stored = domain.value(dictionaryKey);
  // Unlike the array form, a missing dictionary is no failure: the value goes into an empty one.
  QVariantMap copy = isDictionary(stored) ? stored.toMap() : QVariantMap();
  copy.insert(key, value);
  return 0;
}
