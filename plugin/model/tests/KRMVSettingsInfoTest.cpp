// The settings model against a real preferences domain and real autostart
// entries, all below the test's sandbox.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <QFileInfo>

#include "KRMVSettingsInfo.h"
#include "KRMVTestBundles.h"
#include "KrFolders.h"

using namespace krmv::test;

namespace {

const QString kHostAddress = QStringLiteral("aa:bb:cc:dd:ee:01");

QString homeFolder() { return QString::fromStdString(kr::folders::path(kr::folders::Folder::Home)); }

QVariantMap commonDefaults() {
  return {{"Should Save to Folder", 0}, {"Not Upload To Mavlorin", 0},
          {"Save Folder", homeFolder() + "/Documents"},
          {"Continue Scan", 0},         {"Page Size Code", 0},
          {"CS Process Mode", 0},       {"CS Page Size Code", 0},
          {"PDFLagOcr", 1},             {"Mixed Paper Size Scan", 1},
          {"PowerOff", 4}};
}

QVariantMap typeDefaults(int type) {
  static const int v[4][9] = {{1, 1, 0, 0, 1, 0, 1, 1, 0},
                              {0, 0, 1, 0, 1, 0, 1, 1, 0},
                              {0, 0, 1, 0, 1, 1, 1, 1, 0},
                              {0, 0, 1, 1, 1, 1, 0, 1, 0}};
  const char* keys[9] = {"File Format", "PDFSearchable",     "Resolutions", "Color Mode",          "QTbl",
                         "Button Defination", "Muki Hosei", "Skip Blank Page", "Reduce Bleed Through"};
  QVariantMap m;
  for (int i = 0; i < 9; ++i) m.insert(keys[i], v[type][i]);
  return m;
}

const char* const kTypeKeys[4] = {"Document", "Business Card", "Receipt", "Photograph"};

// A whole valid domain as the plug-in would have written it, with values that
// differ from the defaults, the login item in place.
QVariantMap validDomain() {
  QVariantMap common = commonDefaults();
  common["Save Folder"] = homeFolder() + "/Scans";
  common["PowerOff"] = 8;
  QVariantMap d = {{"ScanMode", 3}, {"Common", common}, {"Launch At Start", 1}, {"Host ID", "11:22:33:44:55:66"}};
  for (int t = 0; t < 4; ++t) {
    QVariantMap p = typeDefaults(t);
    p["Resolutions"] = 4;
    d.insert(kTypeKeys[t], p);
  }
  return d;
}

// Counts the writes of a domain file: each one renames a new file over it.
class DomainWriteCounter {
 public:
  explicit DomainWriteCounter(const QString& file) : name_(QFileInfo(file).fileName().toStdString()) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // The temporary file's IN_MOVED_FROM lies between two IN_MOVED_TO events,
    // so the kernel does not fold identical consecutive events into one.
    if (fd_ >= 0)
      inotify_add_watch(fd_, QFile::encodeName(QFileInfo(file).absolutePath()).constData(),
                        IN_MOVED_FROM | IN_MOVED_TO);
  }
  ~DomainWriteCounter() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int writes() {
    alignas(inotify_event) char buf[8192];
    ssize_t n;
    while ((n = ::read(fd_, buf, sizeof buf)) > 0) {
      for (ssize_t off = 0; off < n;) {
        const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
        if ((e->mask & IN_MOVED_TO) && e->len > 0 && name_ == e->name) ++writes_;
        off += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
      }
    }
    return writes_;
  }

 private:
  std::string name_;
  int fd_ = -1;
  int writes_ = 0;
};

class KRMVSettingsInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bundle_ = useManagerBundle();
    krmv::setWirelessAddressSource([] { return kHostAddress; });
    ASSERT_EQ(globalDomain().replace({{"AppleLanguages", QVariantList{"en-US", "ja"}}}), kr::prefs::PrefsStatus::Ok);
    managerDomain().remove();
    ASSERT_EQ(kr::launch::writeLoginItems({}), 0);
  }
  void TearDown() override { krmv::setWirelessAddressSource({}); }

  void seed(const QVariantMap& d) { ASSERT_EQ(managerDomain().replace(d), kr::prefs::PrefsStatus::Ok); }
  void addLoginItem() { ASSERT_EQ(kr::launch::writeLoginItems({{bundle_, false}}), 0); }

  QString bundle_;
};

TEST_F(KRMVSettingsInfoTest, FirstStartOnAnEmptyDomainWritesTheDefaults) {
  auto model = KRMVSettingsInfo::create();
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->savedOnInit());

  const QVariantMap d = readManagerDomain();
  EXPECT_EQ(d.value("ScanMode"), 0);
  EXPECT_EQ(d.value("Common").toMap(), commonDefaults());
  for (int t = 0; t < 4; ++t) EXPECT_EQ(d.value(kTypeKeys[t]).toMap(), typeDefaults(t)) << kTypeKeys[t];
  EXPECT_EQ(d.value("Launch At Start"), 1);
  EXPECT_EQ(d.value("Host ID"), kHostAddress);
  // Nothing else: the optional keys are written only when set or not empty.
  EXPECT_EQ(d.keys(), QStringList({"Business Card", "Common", "Document", "Host ID", "Launch At Start",
                                   "Photograph", "Receipt", "ScanMode"}));
  // The manager became a login item (an XDG autostart entry), and Documents exists.
  EXPECT_EQ(loginItemPaths(), QStringList{bundle_});
  EXPECT_TRUE(QFileInfo(homeFolder() + "/Documents").isDir());
}

TEST_F(KRMVSettingsInfoTest, NoSystemLanguageLeavesThePdfLanguageOut) {
  seed({});
  ASSERT_EQ(globalDomain().replace({{"AppleLanguages", QVariantList{}}}), kr::prefs::PrefsStatus::Ok);
  auto model = KRMVSettingsInfo::create();
  EXPECT_FALSE(model->commonSettings()->recogLaug().has_value());
  EXPECT_FALSE(readManagerDomain().value("Common").toMap().contains("PDFLagOcr"));
}

TEST_F(KRMVSettingsInfoTest, CommonSavedWithoutALanguageKeepsItsValuesAtTheNextStarts) {
  addLoginItem();
  ASSERT_EQ(globalDomain().replace({{"AppleLanguages", QVariantList{}}}), kr::prefs::PrefsStatus::Ok);
  {
    // A first start without a language; the user then changes "Common".
    auto model = KRMVSettingsInfo::create();
    KRMVCommonSettingsInfo* common = model->commonSettings();
    common->setShouldSaveToFolder(1);
    common->setNotUploadToMavlorin(1);
    common->setStrFolderPath(homeFolder() + "/Scans");
    common->setPowerSaving(8);
    ASSERT_EQ(model->saveInfoPlist(), 0);
  }
  const QVariantMap saved = readManagerDomain().value("Common").toMap();
  ASSERT_FALSE(saved.contains("PDFLagOcr"));

  // Two later starts, still without a language: taken as stored, nothing written.
  for (int start = 0; start < 2; ++start) {
    auto model = KRMVSettingsInfo::create();
    EXPECT_FALSE(model->savedOnInit()) << start;
    const KRMVCommonSettingsInfo* common = model->commonSettings();
    EXPECT_TRUE(common->tookStoredValues()) << start;
    EXPECT_EQ(common->shouldSaveToFolder(), 1) << start;
    EXPECT_EQ(common->notUploadToMavlorin(), 1) << start;
    EXPECT_EQ(common->strFolderPath(), homeFolder() + "/Scans") << start;
    EXPECT_EQ(common->powerSaving(), 8) << start;
    EXPECT_FALSE(common->recogLaug().has_value()) << start;
    EXPECT_EQ(readManagerDomain().value("Common").toMap(), saved) << start;
  }

  // Once the system lists a language again, it fills the gap and is written
  // back beside the kept values.
  ASSERT_EQ(globalDomain().replace({{"AppleLanguages", QVariantList{"ja"}}}), kr::prefs::PrefsStatus::Ok);
  auto model = KRMVSettingsInfo::create();
  EXPECT_TRUE(model->savedOnInit());
  EXPECT_EQ(model->commonSettings()->recogLaug(), 0);
  QVariantMap expected = saved;
  expected.insert("PDFLagOcr", 0);
  EXPECT_EQ(readManagerDomain().value("Common").toMap(), expected);

  // A language of the wrong type is still damage: all of "Common" at its defaults.
  QVariantMap broken = saved;
  broken.insert("PDFLagOcr", QStringLiteral("ja"));
  QVariantMap d = readManagerDomain();
  d.insert("Common", broken);
  seed(d);
  model = KRMVSettingsInfo::create();
  EXPECT_FALSE(model->commonSettings()->tookStoredValues());
  EXPECT_EQ(model->commonSettings()->powerSaving(), 4);
}

TEST_F(KRMVSettingsInfoTest, AValidDomainIsTakenAsStoredAndNotWritten) {
  addLoginItem();
  QVariantMap d = validDomain();
  d.insert("WiFi", QVariantMap{{"Scanner Mac Address", "00:80:92:00:00:01"}});
  d.insert("WiFi Enabled", QVariantList{QVariantMap{{"Scanner Mac Address", "m1"}, {"Scanner IP", "10.0.0.1"}}});
  d.insert("PortID", 54221);
  d.insert("Setting Window Frame", "10 10 500 400");
  seed(d);
  const QDateTime before = QFileInfo(managerDomain().filePath()).lastModified();

  auto model = KRMVSettingsInfo::create();
  EXPECT_FALSE(model->savedOnInit());
  EXPECT_EQ(QFileInfo(managerDomain().filePath()).lastModified(), before);
  EXPECT_EQ(model->scanMode(), 3);
  EXPECT_EQ(model->commonSettings()->strFolderPath(), homeFolder() + "/Scans");
  EXPECT_EQ(model->commonSettings()->powerSaving(), 8);
  EXPECT_EQ(model->receiptSettings()->imageQuality(), 4);
  EXPECT_EQ(model->computerMacAdd(), "11:22:33:44:55:66");
  EXPECT_EQ(model->wifiSettings()->scannerMacAdd(), "00:80:92:00:00:01");
  EXPECT_TRUE(model->wifiSettings()->scannerIP().isNull());
  EXPECT_EQ(model->portID(), 54221);
  EXPECT_EQ(model->windowFrame(), "10 10 500 400");
  EXPECT_EQ(model->arrWiFiEnabled().size(), 1);

  // Saving writes back what was read.
  ASSERT_EQ(model->saveInfoPlist(), 0);
  EXPECT_EQ(readManagerDomain(), d);
}

TEST_F(KRMVSettingsInfoTest, MissingOptionalKeysDoNotCauseASave) {
  addLoginItem();
  QVariantMap d = validDomain();
  d.insert("WiFi", "not a dictionary");
  d.insert("PortID", "54220");
  d.insert("WiFi Enabled", QVariantMap{});
  seed(d);
  auto model = KRMVSettingsInfo::create();
  EXPECT_FALSE(model->savedOnInit());
  EXPECT_FALSE(model->portID().has_value());
  EXPECT_TRUE(model->arrWiFiEnabled().isEmpty());
  EXPECT_TRUE(model->wifiSettings()->dicWiFiSettingsInfo().isEmpty());
}

TEST_F(KRMVSettingsInfoTest, KeysOfOtherOwnersSurviveASave) {
  QVariantMap d = validDomain();
  d.insert("Device Type", 16);
  d.insert("Scanning Settings", QVariantList{QVariantMap{{"Resolution", 2}}});
  d.insert("WiFi Enabled", QVariantList{QVariantMap{{"Scanner Mac Address", "m1"}}});
  d.insert("Setting Window Frame", "frame");
  seed(d);
  auto model = KRMVSettingsInfo::create();
  model->setScanMode(5);
  model->setArrWiFiEnabled({});
  model->setWindowFrame(QString());
  DomainWriteCounter counter(managerDomain().filePath());
  ASSERT_TRUE(counter.ok());
  ASSERT_EQ(model->saveInfoPlist(), 0);
  // One whole-domain write, so no reader sees the new keys beside stale ones.
  EXPECT_EQ(counter.writes(), 1);

  const QVariantMap after = readManagerDomain();
  EXPECT_EQ(after.value("Device Type"), 16);
  EXPECT_EQ(after.value("Scanning Settings"), d.value("Scanning Settings"));
  EXPECT_EQ(after.value("ScanMode"), 5);
  // Plug-in keys that are no longer set leave the domain.
  EXPECT_FALSE(after.contains("WiFi Enabled"));
  EXPECT_FALSE(after.contains("Setting Window Frame"));
}

TEST_F(KRMVSettingsInfoTest, AProfileMissingOneKeyIsRewrittenWholeWithItsDefaults) {
  for (int t = 0; t < 4; ++t) {
    for (const char* missing : {"Reduce Bleed Through", "File Format"}) {
      addLoginItem();
      QVariantMap d = validDomain();
      QVariantMap broken = d.value(kTypeKeys[t]).toMap();
      broken.remove(missing);
      d.insert(kTypeKeys[t], broken);
      seed(d);
      auto model = KRMVSettingsInfo::create();
      EXPECT_TRUE(model->savedOnInit()) << kTypeKeys[t] << " without " << missing;
      const QVariantMap after = readManagerDomain();
      EXPECT_EQ(after.value(kTypeKeys[t]).toMap(), typeDefaults(t)) << kTypeKeys[t] << " without " << missing;
      // The other profiles keep their stored values.
      const int other = (t + 1) % 4;
      EXPECT_EQ(after.value(kTypeKeys[other]), d.value(kTypeKeys[other]));
      EXPECT_EQ(after.value("Common"), d.value("Common"));
    }
  }
}

TEST_F(KRMVSettingsInfoTest, ABlankSaveFolderGivesTheCommonDefaults) {
  struct Case {
    const char* what;
    QString folder;
    bool blank;
  } cases[] = {
      {"the seven blank characters", QString::fromUtf16(u"\t \u3000\n\r\u0085\u2028"), true},
      {"an empty string", QStringLiteral(""), true},
      {"one ideographic space", QString::fromUtf16(u"\u3000"), true},
      {"a no-break space", QString::fromUtf16(u"\u00A0"), false},
      {"blanks around a name", QStringLiteral(" x "), false},
  };
  for (const Case& c : cases) {
    addLoginItem();
    QVariantMap d = validDomain();
    QVariantMap common = d.value("Common").toMap();
    common["Save Folder"] = c.folder;
    d.insert("Common", common);
    seed(d);
    auto model = KRMVSettingsInfo::create();
    const QVariantMap stored = readManagerDomain().value("Common").toMap();
    if (c.blank) {
      EXPECT_EQ(stored, commonDefaults()) << c.what;
      EXPECT_EQ(model->commonSettings()->powerSaving(), 4) << c.what;
    } else {
      EXPECT_EQ(stored, common) << c.what;
      EXPECT_EQ(model->commonSettings()->strFolderPath(), c.folder) << c.what;
    }
  }
}

TEST_F(KRMVSettingsInfoTest, WrongTypedValuesFallBackToTheDefaults) {
  struct Case {
    const char* key;
    QVariant value;
    QVariant expected;  // what the domain holds for the key afterwards
  } cases[] = {
      {"ScanMode", QStringLiteral("2"), 0},
      {"ScanMode", QVariantList{2}, 0},
      {"Host ID", 42, kHostAddress},
      {"Common", QVariantList{}, commonDefaults()},
      {"Document", QStringLiteral("x"), typeDefaults(0)},
      {"Photograph", 7, typeDefaults(3)},
      {"Launch At Start", QStringLiteral("1"), 1},
  };
  for (const Case& c : cases) {
    addLoginItem();
    QVariantMap d = validDomain();
    d.insert(c.key, c.value);
    seed(d);
    auto model = KRMVSettingsInfo::create();
    EXPECT_TRUE(model->savedOnInit()) << c.key;
    EXPECT_EQ(readManagerDomain().value(c.key), c.expected) << c.key;
  }
  // Inside a profile or "Common", one wrong-typed value sends the whole dictionary to its defaults.
  for (const char* key : {"Business Card", "Common"}) {
    addLoginItem();
    QVariantMap d = validDomain();
    QVariantMap m = d.value(key).toMap();
    m[key == QStringLiteral("Common") ? "PowerOff" : "QTbl"] = QStringLiteral("1");
    d.insert(key, m);
    seed(d);
    KRMVSettingsInfo model;
    EXPECT_EQ(readManagerDomain().value(key).toMap(),
              key == QStringLiteral("Common") ? commonDefaults() : typeDefaults(1))
        << key;
  }
  // Each "WiFi" value is taken on its own.
  const QVariantMap stored = {{"Scanner info dictionary", "x"}, {"Scanner Mac Address", "m"}, {"Scanner IP", 10}};
  KRMVWiFiSettingsInfo wifi(&stored);
  EXPECT_FALSE(wifi.scannerInfoDic().has_value());
  EXPECT_EQ(wifi.scannerMacAdd(), "m");
  EXPECT_TRUE(wifi.scannerIP().isNull());
}

TEST_F(KRMVSettingsInfoTest, LaunchAtStartFollowsTheLoginItems) {
  // Removed by hand: the next start stores 0 and does not add the item again.
  seed(validDomain());
  {
    auto model = KRMVSettingsInfo::create();
    EXPECT_TRUE(model->savedOnInit());
    EXPECT_EQ(model->numLaunchAtLogin(), 0);
  }
  EXPECT_EQ(readManagerDomain().value("Launch At Start"), 0);
  EXPECT_TRUE(loginItemPaths().isEmpty());

  // Added by hand while 0 was stored: 1.
  addLoginItem();
  {
    auto model = KRMVSettingsInfo::create();
    EXPECT_TRUE(model->savedOnInit());
  }
  EXPECT_EQ(readManagerDomain().value("Launch At Start"), 1);

  // A save always stores the real state, whatever the model held.
  auto model = KRMVSettingsInfo::create();
  model->setNumLaunchAtLogin(0);
  ASSERT_EQ(model->saveInfoPlist(), 0);
  EXPECT_EQ(readManagerDomain().value("Launch At Start"), 1);
}

TEST_F(KRMVSettingsInfoTest, WiFiEnabledItemsAreReplacedByAddressAndRemoved) {
  addLoginItem();
  QVariantMap d = validDomain();
  const QVariantMap a = {{"Scanner Mac Address", "A"}, {"Scanner IP", "10.0.0.1"}};
  const QVariantMap b = {{"Scanner Mac Address", "B"}, {"Scanner IP", "10.0.0.2"}};
  d.insert("WiFi Enabled", QVariantList{a, b});
  seed(d);
  auto model = KRMVSettingsInfo::create();

  const QVariantMap a2 = {{"Scanner Mac Address", "A"}, {"Scanner IP", "10.0.0.9"}};
  model->addArrWiFiEnabledItems(a2);
  EXPECT_EQ(model->arrWiFiEnabled(), QVariantList({b, a2}));  // replaced and moved to the end
  const QVariantMap c = {{"Scanner Mac Address", "C"}};
  model->addArrWiFiEnabledItems(c);
  model->addArrWiFiEnabledItems({});  // an empty item changes nothing
  EXPECT_EQ(model->arrWiFiEnabled(), QVariantList({b, a2, c}));

  model->deleteArrWiFiEnabledItem({{"Scanner Mac Address", "A"}});
  EXPECT_EQ(model->arrWiFiEnabled(), QVariantList({b, c}));
  model->deleteArrWiFiEnabledItem({{"Scanner Mac Address", "Z"}});
  model->deleteArrWiFiEnabledItem({{"Scanner IP", "10.0.0.2"}});  // no address: matches nothing
  EXPECT_EQ(model->arrWiFiEnabled(), QVariantList({b, c}));
  // Neither call saves.
  EXPECT_EQ(readManagerDomain().value("WiFi Enabled").toList(), QVariantList({a, b}));
  ASSERT_EQ(model->saveInfoPlist(), 0);
  EXPECT_EQ(readManagerDomain().value("WiFi Enabled").toList(), QVariantList({b, c}));
}

TEST_F(KRMVSettingsInfoTest, FormatUpdateAddsNotUploadToCommon) {
  QVariantMap common = commonDefaults();
  common.remove("Not Upload To Mavlorin");
  common["Should Save to Folder"] = 1;
  seed({{"Common", common}, {"Device Type", 16}});
  KRMVSettingsInfo::updatePlistFormat();
  QVariantMap expected = common;
  expected["Not Upload To Mavlorin"] = 0;
  EXPECT_EQ(readManagerDomain(), QVariantMap({{"Common", expected}, {"Device Type", 16}}));

  // Already up to date, or no "Common": nothing is written.
  managerDomain().remove();
  KRMVSettingsInfo::updatePlistFormat();
  QVariantMap none;
  EXPECT_EQ(managerDomain().read(&none), kr::prefs::PrefsStatus::NotFound);
}

TEST_F(KRMVSettingsInfoTest, ADamagedDomainIsReplacedBySavedDefaults) {
  kr::test::writeFile(managerDomain().filePath().toStdString(), "not a property list");
  auto model = KRMVSettingsInfo::create();
  ASSERT_TRUE(model);
  EXPECT_TRUE(model->savedOnInit());
  EXPECT_EQ(readManagerDomain().value("Common").toMap(), commonDefaults());
}

TEST_F(KRMVSettingsInfoTest, NoModelWithoutAUsableDomainName) {
  useManagerBundle(QStringLiteral("bad/identifier"));
  EXPECT_EQ(KRMVSettingsInfo::create(), nullptr);
}

TEST(KRMVDocumentTypeSettingsInfo, ATypeOutsideTheFourKeepsNoValues) {
  const QVariantMap stored = typeDefaults(0);
  KRMVDocumentTypeSettingsInfo info(&stored, 4);
  EXPECT_TRUE(info.dicDocumentTypeSettingsInfo().isEmpty());
  KRMVDocumentTypeSettingsInfo none(nullptr, 2);
  EXPECT_EQ(none.dicDocumentTypeSettingsInfo(), typeDefaults(2));
}

}  // namespace
