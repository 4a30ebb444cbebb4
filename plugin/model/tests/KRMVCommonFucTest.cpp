// The plug-in's common functions: texts, checks, folders, waiting, look-ups,
// login items and the keychain item (over the recording keychain backend).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLocale>
#include <QRegularExpression>

#include <chrono>
#include <thread>

#include "KRConsoleLog.h"
#include "KRKeychain.h"
#include "KRMVCommonFuc.h"
#include "KRMVTestBundles.h"
#include "KrFolders.h"
#include "KrKeychainRecording.h"

using namespace krmv::test;
using Clock = std::chrono::steady_clock;

namespace {

struct ConsoleCapture {
  std::string text;
  ConsoleCapture() {
    kr::log::setConsoleSink([](const std::string& t, void* c) { static_cast<ConsoleCapture*>(c)->text += t; }, this);
  }
  ~ConsoleCapture() { kr::log::setConsoleSink(nullptr, nullptr); }
};

TEST(KRMVCommonFuc, BlankStrings) {
  struct Case {
    QString text;
    bool blank;
  } cases[] = {
      {QString(), true},
      {QStringLiteral(""), true},
      {QString::fromUtf16(u"\t\u3000\u2028"), true},
      {QString::fromUtf16(u"\t \u3000\n\r\u0085\u2028"), true},
      {QString::fromUtf16(u"\u00A0"), false},  // no-break space
      {QString::fromUtf16(u"\u000B"), false},  // vertical tab is not among them
      {QString::fromUtf16(u"\u2029"), false},  // nor the paragraph separator
      {QStringLiteral(" a "), false},
  };
  for (const Case& c : cases) EXPECT_EQ(KRMVCommonFuc::isBlank(c.text), c.blank) << c.text.toStdString();
  EXPECT_EQ(KRMVCommonFuc::blankAndNewLineCharacters().size(), 7);
}

TEST(KRMVCommonFuc, PathChecks) {
  const auto dir = kr::test::freshDir("paths");
  kr::test::writeFile(dir / "file", "x");
  const QString d = qpath(dir), f = qpath(dir / "file"), missing = qpath(dir / "missing");
  struct Case {
    QString path;
    int kind;
    bool exists;
  } cases[] = {
      {d, 0, true},        {d, 1, false},      {d, 2, true},      {f, 0, true}, {f, 1, true},
      {f, 2, false},       {missing, 0, false}, {d, 3, false},     {f, -1, false},
      {QStringLiteral(" \t"), 0, false},        {QString(), 0, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KRMVCommonFuc::isPathExists(c.path, c.kind), c.exists) << c.path.toStdString() << " kind " << c.kind;

  EXPECT_TRUE(KRMVCommonFuc::checkDocumentFolderIsExists(d + "/a/b/c"));
  EXPECT_TRUE(QFileInfo(d + "/a/b/c").isDir());
  EXPECT_FALSE(KRMVCommonFuc::checkDocumentFolderIsExists(f));
  EXPECT_FALSE(KRMVCommonFuc::checkDocumentFolderIsExists(f + "/below"));
  EXPECT_FALSE(KRMVCommonFuc::checkDocumentFolderIsExists(QString()));

  EXPECT_FALSE(KRMVCommonFuc::checkWritableWithPath(QString()));
  EXPECT_FALSE(KRMVCommonFuc::checkWritableWithPath(missing));
  EXPECT_TRUE(KRMVCommonFuc::checkWritableWithPath(d));
  if (geteuid() != 0) {  // root may write anywhere
    QFile::setPermissions(f, QFileDevice::ReadOwner);
    EXPECT_FALSE(KRMVCommonFuc::checkWritableWithPath(f));
  }
}

// Sets the process's umask for one scope.
struct UmaskScope {
  explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
  ~UmaskScope() { ::umask(old); }
  mode_t old;
};

mode_t modeOf(const std::filesystem::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 07777;
}

// Gives `p` to another user id; false when this process may not (not root).
bool giveToAnotherUser(const std::filesystem::path& p) { return ::lchown(p.c_str(), 12345, 12345) == 0; }

TEST(KRMVCommonFuc, PrivateFoldersAreMade0700AndNarrowedOnlyWhenOurs) {
  const auto dir = kr::test::freshDir("private");
  {
    // A permissive umask would widen nothing: folders come out 0700 at most.
    UmaskScope mask(0);
    ASSERT_EQ(krmv::ensurePrivateFolder(qpath(dir / "a/b/c")), 0);
    for (const char* p : {"a", "a/b", "a/b/c"}) EXPECT_EQ(modeOf(dir / p), 0700u) << p;
    ASSERT_TRUE(KRMVCommonFuc::checkDocumentFolderIsExists(qpath(dir / "docs/sub")));
    EXPECT_EQ(modeOf(dir / "docs"), 0700u);
    EXPECT_EQ(modeOf(dir / "docs/sub"), 0700u);
  }

  // An existing folder of ours loses group and other rights, and keeps its
  // owner's own; its parents are left alone.
  const struct {
    mode_t before, after;
  } narrowed[] = {{0755, 0700}, {0777, 0700}, {0750, 0700}, {0700, 0700}, {0555, 0500}};
  for (const auto& c : narrowed) {
    const auto parent = kr::test::freshDir("wide");
    const auto folder = parent / "export";
    std::filesystem::create_directory(folder);
    ::chmod(parent.c_str(), 0755);
    ::chmod(folder.c_str(), c.before);
    EXPECT_EQ(krmv::ensurePrivateFolder(qpath(folder)), 0) << std::oct << c.before;
    EXPECT_EQ(modeOf(folder), c.after) << std::oct << c.before;
    EXPECT_EQ(modeOf(parent), 0755u);
    ::chmod(folder.c_str(), 0700);
  }

  // A link, a file, or another user's folder: refused and left as it was.
  const auto target = kr::test::freshDir("target");
  ::chmod(target.c_str(), 0755);
  std::filesystem::create_directory_symlink(target, dir / "link");
  EXPECT_EQ(krmv::ensurePrivateFolder(qpath(dir / "link")), EPERM);
  EXPECT_EQ(modeOf(target), 0755u);
  kr::test::writeFile(dir / "file", "x");
  EXPECT_NE(krmv::ensurePrivateFolder(qpath(dir / "file")), 0);
  EXPECT_NE(krmv::ensurePrivateFolder(QString()), 0);

  const auto theirs = dir / "theirs";
  std::filesystem::create_directory(theirs);
  ::chmod(theirs.c_str(), 0777);
  if (!giveToAnotherUser(theirs)) GTEST_SKIP() << "only root can give a folder to another user id";
  EXPECT_EQ(krmv::ensurePrivateFolder(qpath(theirs)), EPERM);
  EXPECT_EQ(modeOf(theirs), 0777u);
}

TEST(KRMVCommonFuc, PrivateFilesAre0600WhateverTheUmask) {
  const auto dir = kr::test::freshDir("files");
  for (const mode_t mask : {mode_t(0), mode_t(022), mode_t(0277)}) {
    UmaskScope scope(mask);
    const auto p = dir / ("new-" + std::to_string(mask));
    const int fd = krmv::openPrivateFile(qpath(p), true);
    ASSERT_GE(fd, 0) << std::oct << mask;
    EXPECT_EQ(::write(fd, "abc", 3), 3);
    ::close(fd);
    EXPECT_EQ(modeOf(p), 0600u) << std::oct << mask;
    EXPECT_EQ(kr::test::readFile(p), "abc");
    // Exclusive: an existing file is not touched.
    EXPECT_EQ(krmv::openPrivateFile(qpath(p), true), -EEXIST);
    EXPECT_EQ(kr::test::readFile(p), "abc");
  }

  // An existing file of ours is emptied and narrowed.
  const auto ours = dir / "ours";
  kr::test::writeFile(ours, "old text");
  ::chmod(ours.c_str(), 0644);
  const int fd = krmv::openPrivateFile(qpath(ours), false);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(modeOf(ours), 0600u);
  EXPECT_EQ(std::filesystem::file_size(ours), 0u);

  // A link or a FIFO is refused (a FIFO without a reader does not block).
  const auto target = dir / "target";
  kr::test::writeFile(target, "kept");
  ::chmod(target.c_str(), 0644);
  std::filesystem::create_symlink(target, dir / "link");
  EXPECT_EQ(krmv::openPrivateFile(qpath(dir / "link"), false), -ELOOP);
  EXPECT_EQ(kr::test::readFile(target), "kept");
  EXPECT_EQ(modeOf(target), 0644u);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_LT(krmv::openPrivateFile(qpath(dir / "fifo"), false), 0);

  // Another user's file keeps its bytes and its mode.
  const auto theirs = dir / "theirs";
  kr::test::writeFile(theirs, "their text");
  ::chmod(theirs.c_str(), 0666);
  if (!giveToAnotherUser(theirs)) GTEST_SKIP() << "only root can give a file to another user id";
  EXPECT_EQ(krmv::openPrivateFile(qpath(theirs), false), -EPERM);
  EXPECT_EQ(kr::test::readFile(theirs), "their text");
  EXPECT_EQ(modeOf(theirs), 0666u);
}

TEST(KRMVCommonFuc, ExportFolderAndFileName) {
  EXPECT_EQ(KRMVCommonFuc::tempCacheFolderPath(),
            QString::fromStdString(kr::folders::path(kr::folders::Folder::UserCaches)) +
                "/TemporaryItems/QOR/KorrivanMavlorinEdition/mvscan temp");
  EXPECT_TRUE(KRMVCommonFuc::tempCacheFolderPath().startsWith(qpath(kr::test::sandboxRoot())));
  const QString a = KRMVCommonFuc::mvscanFileName(), b = KRMVCommonFuc::mvscanFileName();
  const QRegularExpression form(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mvscan$"));
  EXPECT_TRUE(form.match(a).hasMatch()) << a.toStdString();
  EXPECT_NE(a, b);
}

TEST(KRMVCommonFuc, DiskSize) {
  const QString dir = qpath(kr::test::freshDir("disk"));
  EXPECT_FALSE(krmv::CheckDiskSize(dir, 0));
  EXPECT_TRUE(krmv::CheckDiskSize(dir + "/missing", 0));
  EXPECT_TRUE(krmv::CheckDiskSize(QString(), 0));

  krmv::setFreeSpaceSource([](const QString&) -> int64_t { return 1000; });
  EXPECT_FALSE(krmv::CheckDiskSize(dir, 1000));
  EXPECT_TRUE(krmv::CheckDiskSize(dir, 1001));
  krmv::setFreeSpaceSource([](const QString&) -> int64_t { return 0; });
  EXPECT_TRUE(krmv::CheckDiskSize(dir, 0));  // a volume that reports no free byte
  krmv::setFreeSpaceSource([](const QString&) -> int64_t { return -1; });
  EXPECT_TRUE(krmv::CheckDiskSize(dir, 0));  // unknown
  krmv::setFreeSpaceSource({});
}

TEST(KRMVCommonFuc, SleepWithFlag) {
  std::atomic<bool> flag{true};
  auto t0 = Clock::now();
  krmv::SleepWithFlag(30.0, &flag);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(1));

  flag = false;
  t0 = Clock::now();
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    flag = true;
  });
  krmv::SleepWithFlag(30.0, &flag);
  setter.join();
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(5));

  t0 = Clock::now();
  krmv::SleepWithFlag(0.05, nullptr);
  EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(50));
}

TEST(KRMVCommonFuc, LocalizedTextsFromThePlugInBundleOnly) {
  const QVariantMap strings = {{"IDS_X", "text"}, {"IDS_RESOURCE_LANG_ID", "11"}};
  usePluginBundle(&strings);
  EXPECT_EQ(KRMVCommonFuc::localizedString("IDS_X"), "text");
  EXPECT_EQ(KRMVCommonFuc::localizedString("IDS_MISSING"), "IDS_MISSING");
  EXPECT_EQ(krmv::getDefaultDisplayMode(), 11);

  // A bundle naming another identifier is not the plug-in's.
  usePluginBundle(&strings, QStringLiteral("com.example.other"));
  EXPECT_TRUE(KRMVCommonFuc::localizedString("IDS_X").isNull());
  EXPECT_EQ(krmv::getDefaultDisplayMode(), 0);
  // Without a named path the test program itself is not inside a bundle.
  krmv::setPluginBundlePath(QString());
  EXPECT_EQ(krmv::pluginBundle(), nullptr);
  EXPECT_TRUE(KRMVCommonFuc::localizedString("IDS_X").isNull());
}

TEST(KRMVCommonFuc, HelpPages) {
  QList<QUrl> opened;
  bool answer = true;
  krmv::setHelpOpener([&](const QUrl& u) {
    opened << u;
    return answer;
  });
  QVariantMap strings = {{"HELP_LINK", "https://help.example/mv/"}};
  usePluginBundle(&strings);
  ConsoleCapture console;
  EXPECT_EQ(krmv::LocateHelpPage("settings.html"), 0);
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toString(), "https://help.example/mv/settings.html");

  answer = false;
  EXPECT_EQ(krmv::LocateHelpPage("settings.html"), -38);
  EXPECT_NE(console.text.find("open help URL failed, URL = https://help.example/mv/settings.html"), std::string::npos);

  strings = {{"HELP_LINK", "not a url"}};
  usePluginBundle(&strings);
  EXPECT_EQ(krmv::LocateHelpPage("a"), -43);
  EXPECT_NE(console.text.find("get help URL failed"), std::string::npos);
  strings = {{"OTHER", "x"}};
  usePluginBundle(&strings);
  EXPECT_EQ(krmv::LocateHelpPage("a"), -43);
  EXPECT_NE(console.text.find("get help link failed"), std::string::npos);
  EXPECT_EQ(opened.size(), 2);
  krmv::setHelpOpener({});
}

TEST(KRMVCommonFuc, ConsoleLogFollowsTheSwitch) {
  ConsoleCapture console;
  krmv::g_LogOn = false;
  krmv::KRMVNSLog("hidden %d", 1);
  EXPECT_EQ(console.text, "");
  krmv::g_LogOn = true;
  krmv::KRMVNSLog("shown %d", 2);
  krmv::g_LogOn = false;
  EXPECT_NE(console.text.find("shown 2"), std::string::npos);
  EXPECT_EQ(console.text.find("hidden"), std::string::npos);
}

TEST(KRMVCommonFuc, FindTheApplicationByBundleIdentifier) {
  const auto apps = std::filesystem::path(kr::launch::applicationFolders().first().toStdString());
  kr::test::writeFile(apps / "com.example.partner.desktop",
                      "[Desktop Entry]\nType=Application\nName=Partner\nExec=/bin/true %f\n");
  QString ref;
  QUrl url;
  EXPECT_EQ(krmv::FindApplicationForInfo(0, "com.example.partner", QString(), &ref, &url), 0);
  EXPECT_EQ(ref, qpath(apps / "com.example.partner.desktop"));
  EXPECT_EQ(url, QUrl::fromLocalFile(ref));
  EXPECT_EQ(krmv::FindApplicationForInfo(0, "com.example.partner", QString(), nullptr, nullptr), 0);
  EXPECT_EQ(krmv::FindApplicationForInfo(0, "com.example.absent", QString(), nullptr, nullptr), -10814);
  EXPECT_EQ(krmv::FindApplicationForInfo(0, QString(), QString(), nullptr, nullptr), -50);
}

TEST(KRMVCommonFuc, LoginItemsOfTheManager) {
  ASSERT_EQ(kr::launch::writeLoginItems({{"/opt/other/Other.app", false}}), 0);
  kr::bundle::setMainBundlePath(std::string());  // the test program: no bundle
  EXPECT_FALSE(krmv::JudgeOrRemoveAppFromLaunchList(false));
  krmv::AddLaunchWhenWindowStart();
  EXPECT_EQ(loginItemPaths(), QStringList{"/opt/other/Other.app"});

  const QString app = useManagerBundle();
  EXPECT_FALSE(krmv::JudgeOrRemoveAppFromLaunchList(false));
  krmv::AddLaunchWhenWindowStart();
  EXPECT_EQ(loginItemPaths(), QStringList({"/opt/other/Other.app", app}));  // appended last
  EXPECT_TRUE(krmv::JudgeOrRemoveAppFromLaunchList(false));
  EXPECT_EQ(loginItemPaths().size(), 2);
  EXPECT_TRUE(krmv::JudgeOrRemoveAppFromLaunchList(true));
  EXPECT_EQ(loginItemPaths(), QStringList{"/opt/other/Other.app"});
  EXPECT_FALSE(krmv::JudgeOrRemoveAppFromLaunchList(true));
  ASSERT_EQ(kr::launch::writeLoginItems({}), 0);
}

TEST(KRMVCommonFuc, DarkThemeAndSystemLanguage) {
  useManagerBundle();
  struct Style {
    QVariant value;
    bool dark;
  } styles[] = {{"Dark", true}, {"Light", false}, {"dark", false}, {1, false}, {QVariant(), false}};
  for (const Style& s : styles) {
    QVariantMap g;
    if (s.value.isValid()) g.insert("AppleInterfaceStyle", s.value);
    ASSERT_EQ(globalDomain().replace(g), kr::prefs::PrefsStatus::Ok);
    EXPECT_EQ(KRMVCommonFuc::hasDarkTheme(), s.dark) << s.value.toString().toStdString();
  }
  // The manager's own domain comes first.
  ASSERT_EQ(managerDomain().replace({{"AppleInterfaceStyle", "Dark"}}), kr::prefs::PrefsStatus::Ok);
  EXPECT_TRUE(KRMVCommonFuc::hasDarkTheme());
  managerDomain().remove();

  struct Lang {
    const char* code;
    int number;
  } langs[] = {{"ja", 0}, {"JA", 0}, {"en-GB", 1}, {"fr-CA", 2}, {"de", 3}, {"it", 4}, {"es", 5},
               {"zh-Hans", 6}, {"zh-Hant", 7}, {"ko-KR", 8}, {"ru", 9}, {"pt-BR", 10}, {"nl", 11},
               {"da", 12}, {"fi", 13}, {"sv", 14}, {"de-AT", 1}, {"xx", 1}};
  for (const Lang& l : langs) {
    ASSERT_EQ(globalDomain().replace({{"AppleLanguages", QVariantList{l.code, "ja"}}}), kr::prefs::PrefsStatus::Ok);
    int n = -1;
    EXPECT_TRUE(krmv::GetCurSysLanguage(&n));
    EXPECT_EQ(n, l.number) << l.code;
  }
  ASSERT_EQ(globalDomain().replace({{"AppleLanguages", QVariantList{}}}), kr::prefs::PrefsStatus::Ok);
  EXPECT_FALSE(krmv::GetCurSysLanguage(nullptr));
  globalDomain().remove();
}

TEST(KRMVCommonFuc, NumberSeparatorsOfTheLocale) {
  const QLocale saved;
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(krmv::CopyCurrentLocaleNumberSeparator(true), ",");
  EXPECT_EQ(krmv::CopyCurrentLocaleNumberSeparator(false), ".");
  QLocale noGroups(QLocale::English, QLocale::UnitedStates);
  noGroups.setNumberOptions(QLocale::OmitGroupSeparator);
  QLocale::setDefault(noGroups);
  EXPECT_EQ(krmv::CopyCurrentLocaleNumberSeparator(true), ".");
  EXPECT_EQ(krmv::CopyCurrentLocaleNumberSeparator(false), "");
  QLocale::setDefault(saved);
}

class KRMVKeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keychain_ = std::make_shared<kr::keychain::KrKeychainRecording>();
    kr::keychain::setDefaultKeychain(keychain_);
  }
  void TearDown() override { kr::keychain::setDefaultKeychain(nullptr); }
  std::shared_ptr<kr::keychain::KrKeychainRecording> keychain_;
};

TEST_F(KRMVKeychainTest, SaveAddsOnlyWithTheIdentityAsGiven) {
  ConsoleCapture console;
  EXPECT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername("00:80:92:ab:cd:ef", "secret-1"), 0);
  ASSERT_EQ(keychain_->items().size(), 1u);
  const auto item = keychain_->items()[0];
  EXPECT_EQ(item.item.label, "00:80:92:ab:cd:ef");
  EXPECT_EQ(item.item.account, "00:80:92:ab:cd:ef");
  EXPECT_EQ(item.item.description, "Korrivan Manager Mavlorin Edition Password");
  EXPECT_EQ(item.secret, kr::keychain::KcSecret(std::string("secret-1")));

  // A second save does not replace the password.
  EXPECT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername("00:80:92:ab:cd:ef", "secret-2"), -25299);
  ASSERT_EQ(keychain_->items().size(), 1u);
  EXPECT_EQ(keychain_->items()[0].secret, kr::keychain::KcSecret(std::string("secret-1")));

  EXPECT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername(QString(), "p"), -1001);
  EXPECT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername("id", QString()), -1001);
  EXPECT_NE(console.text.find("error keychain username or password is nil"), std::string::npos);
  EXPECT_EQ(console.text.find("secret"), std::string::npos);
  EXPECT_EQ(keychain_->items().size(), 1u);
}

TEST_F(KRMVKeychainTest, FindAndDelete) {
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(QString()), -25300);
  ASSERT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername("AA", "p"), 0);
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername("AA"), 0);
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername("aa"), -25300);  // label as given
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername(QString()), 0);  // by the description

  ConsoleCapture console;
  EXPECT_EQ(KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername(QString()), -1001);
  EXPECT_NE(console.text.find("error keychain username is nil"), std::string::npos);
  EXPECT_EQ(KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername("BB"), -25300);
  EXPECT_EQ(KRMVCommonFuc::deleteWiFiEnableKeychainItemWithUsername("AA"), 0);
  EXPECT_TRUE(keychain_->items().empty());
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername("AA"), -25300);

  // A failing service passes its status through.
  keychain_->failWith("*", kr::keychain::KcStatus::Locked);
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername("AA"), kr::keychain::kKcErrInteractionNotAllowed);
  EXPECT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername("AA", "p"), kr::keychain::kKcErrInteractionNotAllowed);
}

TEST_F(KRMVKeychainTest, TheManagerReadsThePlugInsItem) {
  // The Wi-Fi pane passes the scanner's address as the manager stores it.
  ASSERT_EQ(KRMVCommonFuc::saveWiFiEnableKeychainItemWithUsername("00:80:92:AB:CD:EF", "pw"), 0);
  QString password;
  EXPECT_EQ(copyPassword(&password, "00:80:92:ab:cd:ef", "00:80:92:ab:cd:ef"), 0);
  EXPECT_EQ(password, "pw");
  // And the plug-in finds the manager's.
  ASSERT_EQ(savePassword("pw2", "00:80:92:00:00:01", "00:80:92:00:00:01"), 0);
  EXPECT_EQ(KRMVCommonFuc::findWiFiEnableKeychainItemWithUsername("00:80:92:00:00:01"), 0);
}

}  // namespace
