// The extension-application look-up over the "Extension App List" of the
// manager's preferences domain (exact bundle match, the install-location
// fallback with its full-path flag, the walk ending at an entry without a
// bundle, each asked output required), the existence check of folder and
// settings file, the active "Scanning" entry of a settings file copied into
// the open configuration (card mode, non-numbers skipped, open failures).
// The manager bundle is the test's own.
#include <gtest/gtest.h>

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "KRConfigKinds.h"
#include "KRScanController.h"
#include "KRScanControllerCombineTestSeam.h"
#include "KRScanControllerTestSupport.h"
#include "KRTempFile.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

namespace fs = std::filesystem;
namespace kind = kr::config::kind;

// The same identifier goes into the test's manager bundle and names the preferences domain that
// writeDomain fills. The look-up finds the list as long as the two agree.
const char kBundleId[] = "com.korrivan.test.ExtApps";

// An empty id leaves the CFBundleIdentifier key out instead of writing an empty string; that is
// how a test gets a manager bundle without an identifier. The id goes in unescaped, so it must
// hold no XML markup characters.
std::string infoPlist(const std::string& id) {
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
  if (!id.empty()) s += "<key>CFBundleIdentifier</key><string>" + id + "</string>";
  return s + "<key>CFBundleName</key><string>Manager</string></dict></plist>\n";
}

// The bundle is inserted after the copy, so it replaces an "Application Bundle" entry that fields
// might already hold. The caller's map is not changed.
QVariantMap registration(const QString& bundle, const QVariantMap& fields) {
  QVariantMap e = fields;
  e.insert("Application Bundle", bundle);
  return e;
}

// Each test gets a fresh controller, but the main bundle path, the preferences domain and the open
// configuration belong to the process. A test therefore writes the domain it needs itself, and
// TearDown undoes what would reach into the next test.
class ExtApps : public ::testing::Test {
 protected:
  void SetUp() override {
    // The bundle path comes first, so that the rest of the set-up and the test body already run
    // under kBundleId.
    kr::bundle::setMainBundlePath(kr::test::makeOwnBundle("ext-apps", infoPlist(kBundleId)).string());
    hub_.m_bPickPane = 0;
    hub_.construct();
    sc_.m_pUIController = &hub_;
    root_ = kr::test::freshDir("ext-apps-files");
  }
  void TearDown() override {
    // The scan-request test installs a function that refers to a local vector of its body. It has
    // to be removed here, because that vector is gone once the body has returned.
    KRSetExtAppScanStartForTesting({});
    NConfigMethods::CloseConfig();
    // hub_ is destroyed with the fixture, so the global must not be left pointing at it.
    g_pUIController = nullptr;
  }

  // The whole domain: what the configuration store needs, and the list.
  void writeDomain(const QVariant& list) {
    // 16 is also the number the configuration tests pass to OpenConfig.
    QVariantMap d{{"Device Type", 16}, {"Plist Version", 6010}};
    // An invalid QVariant leaves the key out, while an empty QVariantList writes an empty list.
    // The "no list" and "an empty list" cases rest on this difference.
    if (list.isValid()) d.insert("Extension App List", list);
    // A failed ASSERT leaves this helper but not the calling test, which carries on with whatever
    // the domain holds.
    ASSERT_EQ(kr::prefs::KrPrefsDomain(QString::fromLatin1(kBundleId)).replace(d), kr::prefs::PrefsStatus::Ok);
  }
  QString makeDir(const std::string& name) {
    fs::create_directories(root_ / name);
    return QString::fromStdString((root_ / name).string());
  }
  // Missing parent folders are made too, so a name like "One.app/Contents/Korrivan.plist" is
  // enough to create the application folder along with the file. The default content serves tests
  // that need the file to exist and do not look inside it.
  QString makeFile(const std::string& name, const QVariant& content = QVariantMap{{"Label", "x"}}) {
    const fs::path p = root_ / name;
    fs::create_directories(p.parent_path());
    // This is an EXPECT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(kr::plist::writePlistFile(QString::fromStdString(p.string()), content, kr::plist::PlistFormat::Xml),
              kr::plist::PlistStatus::Ok);
    return QString::fromStdString(p.string());
  }

  // hub_ is declared before sc_ and so destroyed after it; the pointer stored in sc_ stays valid
  // for the controller's whole life.
  kr::test::KrRecordingUIController hub_;
  KRScanController sc_;
  fs::path root_;
};

// ----- look-up ---------------------------------------------------------------------------------

TEST_F(ExtApps, LookUpMatchesTheBundleExactlyAndReportsEachAskedOutput) {
  // Each entry stands for one combination: One has both settings paths, Two differs in letter
  // case, Three has the install location alone, and Four has no usable path. Reported positions
  // count from 1, so One is 1 and Four is 4.
  writeDomain(QVariantList{
      registration("org.example.One", {{"Application Location", "/apps/One.app"},
                                       {"Application Plist Location", "/Contents/Korrivan.plist"},
                                       {"Application Plist Install Location", "/ignored/when/relative.plist"}}),
      registration("org.Example.Two", {{"Application Location", "/apps/Two.app"},
                                       {"Application Plist Location", "/Contents/Korrivan.plist"}}),
      registration("org.example.Three", {{"Application Location", "/apps/Three.app"},
                                         {"Application Plist Install Location", "/etc/three/Korrivan.plist"}}),
      registration("org.example.Four", {{"Application Plist Location", 7}}),
  });

  QString app = "untouched", plist = "untouched";
  // The flag starts as true, the opposite of the expected answer, so the check shows that the
  // look-up really wrote it.
  bool full = true;
  uint32_t order = 0;
  ASSERT_TRUE(sc_.getExtAppIndex("org.example.One", &app, &plist, &full, &order));
  EXPECT_EQ(app, "/apps/One.app");
  // With both paths registered, "Application Plist Location" wins. It is relative to the
  // application folder, hence the false flag; the caller has to join the two parts.
  EXPECT_EQ(plist, "/Contents/Korrivan.plist");
  EXPECT_FALSE(full);
  EXPECT_EQ(order, 1u);

  // Only the install location: found, as a full path.
  ASSERT_TRUE(sc_.getExtAppIndex("org.example.Three", &app, &plist, &full, &order));
  EXPECT_EQ(app, "/apps/Three.app");
  EXPECT_EQ(plist, "/etc/three/Korrivan.plist");
  EXPECT_TRUE(full);
  EXPECT_EQ(order, 3u);

  // A bundle that differs in letter case only is not found; outputs stay.
  app = plist = "untouched";
  // 0 is no position a found entry can have, so it shows that a miss leaves the output alone.
  order = 0;
  EXPECT_FALSE(sc_.getExtAppIndex("org.example.two", &app, &plist, &full, &order));
  EXPECT_FALSE(sc_.getExtAppIndex("ORG.EXAMPLE.ONE", &app, &plist, &full, &order));
  EXPECT_EQ(app, "untouched");
  EXPECT_EQ(order, 0u);
  // The exact spelling succeeds, which proves that the misses above came from letter case and not
  // from a missing registration. Null is accepted for outputs the caller does not want.
  EXPECT_TRUE(sc_.getExtAppIndex("org.Example.Two", nullptr, nullptr, nullptr, &order));
  EXPECT_EQ(order, 2u);

  // Four has neither a folder nor a settings path (a number is no path): each
  // asked-for output must be there; the position alone is found.
  EXPECT_FALSE(sc_.getExtAppIndex("org.example.Four", &app, nullptr, nullptr, &order));
  EXPECT_FALSE(sc_.getExtAppIndex("org.example.Four", nullptr, &plist, &full, &order));
  EXPECT_TRUE(sc_.getExtAppIndex("org.example.Four", nullptr, nullptr, nullptr, &order));
  EXPECT_EQ(order, 4u);

  EXPECT_FALSE(sc_.getExtAppIndex("", &app, &plist, &full, &order));
  EXPECT_FALSE(sc_.getExtAppIndex("org.example.Missing", &app, &plist, &full, &order));
}

TEST_F(ExtApps, AnEntryWithoutBundleEndsTheWalkAndAMissingListOrIdentifierFindsNothing) {
  // The middle entry has no bundle. One stands before it and is found; After is registered
  // correctly as the third entry but lies behind the point where the walk stops.
  writeDomain(QVariantList{
      registration("org.example.One", {{"Application Location", "/apps/One.app"}}),
      QVariantMap{{"Application Location", "/apps/NoBundle.app"}},
      registration("org.example.After", {{"Application Location", "/apps/After.app"}}),
  });
  uint32_t order = 0;
  EXPECT_TRUE(sc_.getExtAppIndex("org.example.One", nullptr, nullptr, nullptr, &order));
  EXPECT_FALSE(sc_.getExtAppIndex("org.example.After", nullptr, nullptr, nullptr, &order));

  struct Case {
    const char* what;
    QVariant list;
  };
  // Each round replaces the whole domain, so the list of an earlier round cannot help a later one.
  for (const Case& c : {Case{"no list", QVariant()}, Case{"a list that is no array", QVariant("org.example.One")},
                        Case{"an empty list", QVariantList{}}}) {
    SCOPED_TRACE(c.what);
    writeDomain(c.list);
    EXPECT_FALSE(sc_.getExtAppIndex("org.example.One", nullptr, nullptr, nullptr, &order));
  }

  // The list is read from the domain of the manager's own identifier only.
  writeDomain(QVariantList{registration("org.example.One", {{"Application Location", "/apps/One.app"}})});
  // The list just written holds a matching entry and stays in place. Changing the main bundle
  // alone makes the look-up fail, because there is no identifier left to name the domain.
  kr::bundle::setMainBundlePath(kr::test::makeOwnBundle("ext-apps-noid", infoPlist("")).string());
  EXPECT_FALSE(sc_.getExtAppIndex("org.example.One", nullptr, nullptr, nullptr, &order));
}

// ----- existence check -------------------------------------------------------------------------

TEST_F(ExtApps, TheExistenceCheckNeedsTheFolderAndTheSettingsFile) {
  const QString one = makeDir("One.app");
  makeFile("One.app/Contents/Korrivan.plist");
  const QString two = makeDir("Two.app");  // its settings file is never made
  // This settings file lies outside any application folder. Three combines it with the folder of
  // One, which shows that an install location is used as it stands and not joined to the folder.
  const QString installed = makeFile("installed/Three.plist");
  const QString gone = makeDir("Gone.app");
  makeFile("Gone.app/Contents/Korrivan.plist");
  // Gone keeps its settings file outside its folder, so deleting the folder leaves the file in
  // place.
  const QString keptSettings = makeFile("kept/Gone.plist");
  writeDomain(QVariantList{
      registration("org.example.One", {{"Application Location", one},
                                       {"Application Plist Location", "/Contents/Korrivan.plist"}}),
      registration("org.example.Two", {{"Application Location", two},
                                       {"Application Plist Location", "/Contents/Korrivan.plist"}}),
      registration("org.example.Three", {{"Application Location", one},
                                         {"Application Plist Install Location", installed}}),
      registration("org.example.Gone", {{"Application Location", gone},
                                        {"Application Plist Install Location", keptSettings}}),
      registration("org.example.NoPlist", {{"Application Location", one}}),
  });
  fs::remove_all(gone.toStdString());
  // Without this premise the Gone case could fail for a missing settings file and would say
  // nothing about the folder check.
  ASSERT_TRUE(fs::exists(keptSettings.toStdString()));

  const KRAssociatedAPPParam param{};
  uint32_t index = 0;
  EXPECT_TRUE(sc_.checkExAppLocat(param, &index, "org.example.One"));
  EXPECT_EQ(index, 1u);
  EXPECT_TRUE(sc_.checkExAppLocat(param, &index, "org.example.Three"));
  EXPECT_EQ(index, 3u);

  struct Case {
    const char* bundle;
    const char* why;
  };
  for (const Case& c : {Case{"org.example.Two", "the settings file is missing"},
                        Case{"org.example.Gone", "the folder was deleted, its settings file remains"},
                        Case{"org.example.NoPlist", "no settings path is registered"},
                        Case{"org.example.Unknown", "not registered"}, Case{"", "no bundle identifier"}}) {
    SCOPED_TRACE(c.why);
    // 99 is no position in a list of five. Two is entry 2 and can be looked up, yet index must
    // stay 99 because its settings file is missing: the position is handed out after the whole
    // check has passed.
    index = 99;
    EXPECT_FALSE(sc_.checkExAppLocat(param, &index, c.bundle));
    EXPECT_EQ(index, 99u);
  }
}

// ----- active setting --------------------------------------------------------------------------

TEST_F(ExtApps, TheActiveScanningEntryIsCopiedIntoTheConfiguration) {
  // The domain has to be written before OpenConfig, since the store reads its device entries from
  // there.
  writeDomain(QVariant());
  ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
  // These two values are seeds: the folder must be replaced by the active entry, while the format
  // must survive because the file gives it as a string.
  NConfigMethods::SetConfig(kind::SaveFolder, QString("/before"));
  NConfigMethods::SetConfig(kind::FileFormat, 1L);
  // "Searchable" is the double 1.0 and still counts as a number, arriving as 1; the string "2"
  // under "Format" does not. "CardMode" 0 lets the entry's own save folder through.
  const QVariantMap active{{"SaveFolder", "/ext/save"}, {"ScanMode", 3},     {"ColorMode", 2},
                           {"Format", "2"},              {"Deskew", 1},       {"Compression", 4},
                           {"BlankPageSkip", 1},         {"Rotation", 0},     {"Marker OCR", 1},
                           {"Searchable", 1.0},          {"TextOnlyDocument", 1}, {"CardMode", 0}};
  // The index counts from 0, so 1 picks the second entry. Taking the first by mistake would show
  // as "/not/active" and as 1 instead of 3 for the resolution.
  const QString file = makeFile(
      "Ext.app/Contents/Korrivan.plist",
      QVariantMap{{"Active Setting Index", 1},
                  {"Scanning", QVariantList{QVariantMap{{"ScanMode", 1}, {"SaveFolder", "/not/active"}}, active}}});
  ASSERT_EQ(sc_.SetActiveSettingForExtApp(QUrl::fromLocalFile(file)), 0u);

  QString folder;
  NConfigMethods::GetConfig(kind::SaveFolder, &folder);
  EXPECT_EQ(folder, "/ext/save");
  struct Expect {
    unsigned long kind;
    long value;
  };
  // The configuration kinds are named differently from the keys in the file: "ScanMode" 3 arrives
  // in Resolutions and "Compression" 4 in QTbl.
  for (const Expect& e : {Expect{kind::Resolutions, 3}, Expect{kind::ColorMode, 2}, Expect{13, 1},
                          Expect{kind::QTbl, 4}, Expect{kind::SkipBlankPage, 1}, Expect{kind::MukiHosei, 0},
                          Expect{21, 1}, Expect{kind::PDFSearchable, 1}, Expect{11, 1},
                          // "Format" is a string in the file: skipped, the earlier value stays.
                          Expect{kind::FileFormat, 1}}) {
    SCOPED_TRACE(e.kind);
    // -1 matches no expected value, so a kind that is not filled in fails the check instead of
    // passing by chance.
    long value = -1;
    NConfigMethods::GetConfig(e.kind, &value);
    EXPECT_EQ(value, e.value);
  }
}

TEST_F(ExtApps, CardModeSavesIntoTheCardModeFolderAndFailuresChangeNothing) {
  writeDomain(QVariant());
  ASSERT_EQ(NConfigMethods::OpenConfig(16), 0);
  NConfigMethods::SetConfig(kind::SaveFolder, QString("/before"));
  // The card entry below has no "ScanMode", so this 2 has to last through the successful copy as
  // well as through the failures.
  NConfigMethods::SetConfig(kind::Resolutions, 2L);
  // With "CardMode" 1 the entry's own "/ext/save" loses to the temporary folder "CardModeFiles".
  const QString card = makeFile(
      "Card.app/Contents/Korrivan.plist",
      QVariantMap{{"Active Setting Index", 0},
                  {"Scanning", QVariantList{QVariantMap{{"CardMode", 1}, {"SaveFolder", "/ext/save"}}}}});
  ASSERT_EQ(sc_.SetActiveSettingForExtApp(QUrl::fromLocalFile(card)), 0u);
  std::string cardFolder;
  ASSERT_EQ(GetTempFolder(cardFolder, "CardModeFiles"), 0);
  QString folder;
  NConfigMethods::GetConfig(kind::SaveFolder, &folder);
  EXPECT_EQ(folder, QString::fromStdString(cardFolder));

  // The card case has changed the folder, so it is set back to give the failing calls a value they
  // must leave alone.
  NConfigMethods::SetConfig(kind::SaveFolder, QString("/before"));
  kr::test::ConsoleLines console;
  // An empty URL has its own error code. For a file that does not exist, any non-zero answer
  // together with the console line is enough.
  EXPECT_EQ(sc_.SetActiveSettingForExtApp(QUrl()), kKRScanErrMissing);
  EXPECT_NE(sc_.SetActiveSettingForExtApp(QUrl::fromLocalFile(QString::fromStdString((root_ / "none.plist").string()))),
            0u);
  EXPECT_TRUE(console.contains("OpenConfig in SetActiveSettingForExtApp of KRScanController failed")) << console.text();

  // An index past the array, or no index: nothing is written.
  for (const QVariant& index : {QVariant(5), QVariant()}) {
    QVariantMap content{{"Scanning", QVariantList{QVariantMap{{"ScanMode", 4}, {"SaveFolder", "/ext/x"}}}}};
    if (index.isValid()) content.insert("Active Setting Index", index);
    const QString f = makeFile("Bad.app/Contents/Korrivan.plist", content);
    EXPECT_EQ(sc_.SetActiveSettingForExtApp(QUrl::fromLocalFile(f)), 0u);
  }
  long resolution = -1;
  NConfigMethods::GetConfig(kind::Resolutions, &resolution);
  EXPECT_EQ(resolution, 2);
  NConfigMethods::GetConfig(kind::SaveFolder, &folder);
  EXPECT_EQ(folder, "/before");
}

// ----- a registered application's scan request --------------------------------------------------

TEST_F(ExtApps, AScanRequestStartsAJobOnlyForTheLaunchedRegisteredApplicationWithAScannerIdle) {
  const QString app = makeDir("One.app");
  makeFile("One.app/Contents/Korrivan.plist");
  writeDomain(QVariantList{registration("org.example.Two", {{"Application Location", "/gone"}}),
                           registration("org.example.One", {{"Application Location", app},
                                                            {"Application Plist Location", "/Contents/Korrivan.plist"}})});
  std::vector<std::pair<uint32_t, bool>> starts;
  // The recorder takes the place of the real start, so no scan job runs; the test sees the scan
  // type and the continue flag that would have been used.
  KRSetExtAppScanStartForTesting([&](uint32_t type, bool isContinue) { starts.push_back({type, isContinue}); });
  // The file is never created. What counts is its name, whose leading part tells which application
  // was launched.
  hub_.setExtAppPlistPath(QString::fromStdString((root_ / "org.example.One.scan.plist").string()));
  sc_.m_IsDeviceConnected.store(true);
  hub_.setMonitorStatus(kKRMonitorStatusIdle);

  struct Case {
    const char* bundle;
    uint32_t second;
    bool connected;
    uint32_t status;
    uint32_t expected;
    const char* why;
  };
  // Each row spoils one condition and keeps the others right, so every answer belongs to a single
  // cause. For the last row, 0 and 1 are the known sides and 2 is not.
  for (const Case& c : {Case{"", 0, true, kKRMonitorStatusIdle, 153, "no bundle identifier"},
                        Case{"org.example.Other", 0, true, kKRMonitorStatusIdle, 4, "not the launched application"},
                        Case{"org.example.one", 0, true, kKRMonitorStatusIdle, 4, "letter case differs"},
                        Case{"org.example.One", 0, false, kKRMonitorStatusIdle, 6, "no scanner"},
                        Case{"org.example.One", 0, true, kKRMonitorStatusScanning, 1, "the monitor is busy"},
                        Case{"org.example.One", 2, true, kKRMonitorStatusIdle, 5, "an unknown side"}}) {
    SCOPED_TRACE(c.why);
    sc_.m_IsDeviceConnected.store(c.connected);
    hub_.setMonitorStatus(c.status);
    EXPECT_EQ(sc_.doExtAppScan(KRAssociatedAPPParam{0, c.second}, c.bundle), c.expected);
    // The list is not cleared between rows, so a start in any earlier row would show here too.
    EXPECT_TRUE(starts.empty());
  }

  // The launched application, but its registration's folder is gone.
  hub_.setExtAppPlistPath(QString::fromStdString((root_ / "org.example.Two.scan.plist").string()));
  sc_.m_IsDeviceConnected.store(true);
  hub_.setMonitorStatus(kKRMonitorStatusIdle);
  EXPECT_EQ(sc_.doExtAppScan(KRAssociatedAPPParam{}, "org.example.Two"), 5u);

  hub_.setExtAppPlistPath(QString::fromStdString((root_ / "org.example.One.scan.plist").string()));
  // These are leftovers of an earlier job: a cancel flag and seven counted sheets. An accepted
  // request has to reset both, or the new job would begin as canceled.
  sc_.m_bScanCanceled.store(true);
  sc_.m_ulScannedPaperCount.store(7);
  EXPECT_EQ(sc_.doExtAppScan(KRAssociatedAPPParam{0, 1}, "org.example.One"), 0u);
  EXPECT_EQ(sc_.doExtAppScan(KRAssociatedAPPParam{0, 0}, "org.example.One"), 0u);
  // Side 1 becomes scan type 2 and side 0 becomes type 0; neither start continues an earlier job.
  EXPECT_EQ(starts, (std::vector<std::pair<uint32_t, bool>>{{2, false}, {0, false}}));
  EXPECT_FALSE(sc_.m_bScanCanceled.load());
  EXPECT_EQ(sc_.m_ulScannedPaperCount.load(), 0);
}

}  // namespace
