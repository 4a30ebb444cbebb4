/*
 * Builds the surroundings in which the configuration tests run: a manager bundle on disk, a
 * preferences domain of its own, application lists held in memory and short readers for stored
 * values. NConfig::SetUp points the process at a fresh bundle, empties the domain and sets the
 * shared globals, which leaves the test to write a domain, install FakeLists and open the
 * configuration. TearDown closes it and takes the hooks out again. Bundle path, globals and hooks
 * belong to the whole process, so these tests must run one after another within it.
 */
#include "KRConfigTestUtil.h"

#include <QFile>

#include "KRAppGlobals.h"
#include "KRCommonOCR.h"
#include "KRConfigHooks.h"
#include "KRLogGlobals.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace kr::test {

namespace fs = std::filesystem;

fs::path makeManagerBundle(const fs::path& dir, int appLanguage, bool withIdentifier) {
  const fs::path app = dir / "Manager.app";
  QVariantMap info{{"CFBundleName", "Manager"}, {"CFBundleExecutable", "Manager"}};
  if (withIdentifier) info.insert("CFBundleIdentifier", kTestBundleId);
  // Making the deepest folder also makes Contents, which the Info.plist write below needs.
  fs::create_directories(app / "Contents/Resources/en.lproj");
  EXPECT_EQ(kr::plist::writePlistFile(QString::fromStdString((app / "Contents/Info.plist").string()), info,
                                      kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  // A strings table maps text to text, so the language number is stored as a string.
  const QVariantMap strings{{"AppLanguage", QString::number(appLanguage)},
                            {"FileNameNoTitle", "Scan"},
                            {"DefaultSettingName", "Standard"},
                            {"QorKrMon", "Manager"},
                            {"FailToGetDataFile", "Preferences unusable (0x%08X)"},
                            {"AlertFailToGetDataFileURL", "prefs.html"}};
  EXPECT_EQ(kr::plist::writePlistFile(
                QString::fromStdString((app / "Contents/Resources/en.lproj/Localizable.strings").string()), strings,
                kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  return app;
}

// An empty dictionary removes the domain instead of storing an empty one. That status is not
// checked, so clearing a domain that is already gone fails no test.
void writeDomain(const QVariantMap& domain) {
  kr::prefs::KrPrefsDomain d(kTestBundleId);
  if (domain.isEmpty()) {
    d.remove();
    return;
  }
  // On failure ASSERT_EQ leaves this function only; the calling test records the failure and goes
  // on.
  ASSERT_EQ(d.replace(domain), kr::prefs::PrefsStatus::Ok);
}

QVariantMap readDomainFile() {
  QVariantMap m;
  kr::prefs::KrPrefsDomain(kTestBundleId).read(&m);
  return m;
}

QVariantMap storedDomain(const QVariantMap& extra, int deviceType) {
  QVariantMap d{{"Device Type", deviceType}, {"Plist Version", 6010}};
  // The extra entries go in last, so one named "Device Type" or "Plist Version" replaces the
  // default.
  for (auto it = extra.constBegin(); it != extra.constEnd(); ++it) d.insert(it.key(), it.value());
  return d;
}

// Gives nearly every keyed kind from 0 to 42 the value 1, then replaces the entries that need text
// or another number. The loop must come first, because a later insert overwrites the earlier
// value.
QVariantMap storedProfile(const QString& name) {
  QVariantMap p;
  for (long k = 0; k <= 42; ++k) {
    const QString key = KRConfigKeyString(k);
    if (key.isNull() || k == 40 || k == 42) continue;
    p.insert(key, 1);
  }
  p.insert("Save Folder", "/srv/scans");
  p.insert("File name head", "Head");
  p.insert("Setting Name", name);
  p.insert("Application ID", 0);
  p.insert("Custom Pagesize Code", 0);
  p.insert("MMR2", 0);
  p.insert("File index digits", 3);
  return p;
}

// Answers from the vectors the test filled and ignores the dictionary, so editing a stored list
// does not change the count.
int FakeLists::appCount(const QVariantMap&, AppList list) const {
  switch (list) {
    case AppList::Predefined: return static_cast<int>(predefined.size());
    case AppList::Extension: return static_cast<int>(extension.size());
    case AppList::User: return static_cast<int>(user.size());
  }
  return 0;
}

bool FakeLists::appCommand(const QVariantMap&, AppList list, int position, long* command) const {
  const std::vector<long>& v = list == AppList::Predefined ? predefined : list == AppList::Extension ? extension : user;
  // Positions start at 1: position 1 reads v[0]. For 0 or size + 1 the result is false and
  // *command stays untouched.
  if (position < 1 || position > static_cast<int>(v.size())) return false;
  *command = v[position - 1];
  return true;
}

bool FakeLists::extensionCommandForBundle(const QVariantMap&, const QString& bundleId, long* command) const {
  // The id is put in lower case before the lookup, so tests must fill extensionByBundle with
  // lower-case keys.
  const auto it = extensionByBundle.find(bundleId.toLower());
  if (it == extensionByBundle.end()) return false;
  *command = it->second;
  return true;
}

QString FakeLists::predefinedNameForLocation(const QVariantMap&, const QString& location) const {
  const auto it = predefinedNames.find(location);
  return it == predefinedNames.end() ? QString() : it->second;
}

int FakeLists::rebuildPredefinedApps(QVariantMap* ordinary, short* defaultCommand) {
  // Counted so that a test can tell whether, and how often, a rebuild was asked for.
  ++rebuildCalls;
  *defaultCommand = defaultViewer;
  if (ordinary) ordinary->remove("Predefine App List");
  return 0;
}

QVariant FakeLists::filterExtensionAppList(const QVariant& stored) const {
  // Anything but a list gives an invalid QVariant, which differs from the empty list returned when
  // every entry is hidden.
  if (stored.typeId() != QMetaType::QVariantList) return QVariant();
  QVariantList kept;
  for (const QVariant& entry : stored.toList())
    if (!hidden.count(entry.toMap().value("Application Bundle").toString())) kept.append(entry);
  return kept;
}

int FakeLists::customPageCount(const QVariantMap& set) const {
  // The set is told by its address, not its content: a copy of *gPropertyListLenk would count as
  // the ordinary set.
  return &set == gPropertyListLenk ? customOverhead : customOrdinary;
}

bool FakeLists::customPageIdExists(const QVariantMap& set, long id) const {
  const std::vector<long>& ids = &set == gPropertyListLenk ? customIdsOverhead : customIdsOrdinary;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

QString FakeLists::findApplication(const QStringList&, const QString& bundleId, bool) const {
  // Matches the id exactly, unlike extensionCommandForBundle; the folder list and the flag play no
  // part.
  const auto it = found.find(bundleId);
  return it == found.end() ? QString() : it->second;
}

QString FakeLists::applicationLabel(const QString& location, const QString& labelPlist) const {
  // The key is both parts joined without a separator, so a label must be registered under that
  // same joined text.
  const auto it = labels.find(location + labelPlist);
  return it == labels.end() ? QString() : it->second;
}

void NConfig::SetUp() {
  bundle = makeManagerBundle(freshDir("bundle"), 0);
  kr::bundle::setMainBundlePath(bundle.string());
  // Clears what a run that ended before its TearDown may have left behind.
  writeDomain({});
  hub.construct();
  hub.m_bPickPane = 0;
  hub.m_iPickPane = 0;
  hub.m_bRegisterByExtApp = false;
  hub.m_bAppExitError = false;
  scan.install();
  scan.m_ucHardWareType = 16;
  DEFAULT_DEVICE_TYPE = 16;
  g_bIsEnglishLanguageVersion = true;
  g_StructOCRParam = _STRUCTOCRPARM{};
  LANG_ID = 11;
  KRConfigSetLists(nullptr);
}

// Empty hooks replace those of the test, so no callback that refers to its finished locals can be
// called later.
void NConfig::TearDown() {
  NConfigMethods::CloseConfig();
  KRConfigSetLists(nullptr);
  KRConfigSetAlertHook({});
  KRConfigSetTerminateHook({});
  KRConfigSetManagerSettingsSource({});
  writeDomain({});
}

void NConfig::open(unsigned char deviceType) { ASSERT_EQ(NConfigMethods::OpenConfig(deviceType), 0); }

// The returned pointer shares the installed object, so a test can still fill its vectors after
// this call and read rebuildCalls at the end.
std::shared_ptr<FakeLists> NConfig::useFakeLists() {
  auto lists = std::make_shared<FakeLists>();
  KRConfigSetLists(lists);
  return lists;
}

long intOf(const QVariantMap& dict, unsigned long kind) {
  // -99999 marks a missing key, which a default of 0 would hide; an entry that is not a number
  // reads as 0.
  return dict.value(KRConfigKeyString(static_cast<long>(kind)), -99999).toLongLong();
}

long getLong(unsigned long kind) {
  // The status is ignored; getting -12345 back means that GetConfig never wrote the output.
  long v = -12345;
  NConfigMethods::GetConfig(kind, &v);
  return v;
}

QString getString(unsigned long kind) {
  // "unset" keeps an untouched output apart from a null QString written by the call.
  QString v = QStringLiteral("unset");
  NConfigMethods::GetConfig(kind, &v);
  return v;
}

// `set` must not be null; a missing or wrongly typed entry gives an empty list.
QVariantList profilesOf(const QVariantMap* set) { return set->value("Scanning Settings").toList(); }

}  // namespace kr::test
