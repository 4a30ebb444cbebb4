// krprobe config apps prints the three application lists as the store reads
// them: the same desktop entries and domain read here in-process give the
// same lines.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <string>

#include "KRConfigListsStore.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

namespace {

// One application line: popup number, position within its own list, command, then the two quoted
// texts. Text beyond the 511 characters that fit in the buffer is cut off.
std::string line(long popup, long position, long command, const QString& name, const QString& location) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "  %ld %ld %ld \"%s\" \"%s\"\n", popup, position, command, name.toUtf8().constData(),
                location.toUtf8().constData());
  return buf;
}

// The probe's lines, from the library's own answers.
std::string inProcess() {
  std::string out;
  // The lists are read between this open and the CloseConfig below. The bundle path, the domain
  // and the store lists must be set up before the call. EXPECT is used because an ASSERT can't
  // return from a function that yields a string.
  EXPECT_EQ(NConfigMethods::OpenConfig(16), 0);
  const int p = NConfigMethods::GetAppListCount(true), e = NConfigMethods::GetExtensionAppListCount(),
            u = NConfigMethods::GetAppListCount(false);
  // Prints a plain list, predefined or user, chosen by pre. Positions start at 1 in each list
  // while popup numbers run on across all three, so base is the number of entries printed before.
  auto plain = [&](const char* title, int count, int base, bool pre) {
    out += std::string(title) + " " + std::to_string(count) + "\n";
    for (long i = 1; i <= count; ++i) {
      // Declared inside the loop, so a value from the previous item can't carry over into this
      // line.
      long command = 0;
      QString name, location;
      NConfigMethods::GetAppListConfig(i, kKRAppFieldCommand, &command, pre);
      NConfigMethods::GetAppListConfig(i, kKRAppFieldName, &name, pre);
      NConfigMethods::GetAppListConfig(i, kKRAppFieldLocation, &location, pre);
      out += line(base + i, i, command, name, location);
    }
  };
  plain("predefined", p, 0, true);
  out += "extension " + std::to_string(e) + "\n";
  for (long i = 1; i <= e; ++i) {
    long command = 0;
    QString bundle, location;
    NConfigMethods::GetExtensionAppListConfig(i, kKRExtAppFieldCommand, &command);
    NConfigMethods::GetExtensionAppListConfig(i, kKRExtAppFieldBundle, &bundle);
    NConfigMethods::GetExtensionAppListConfig(i, kKRExtAppFieldLocation, &location);
    out += line(p + i, i, command, bundle, location);
  }
  // User entries follow the predefined and extension ones: with p = 3 and e = 1, the second user
  // entry gets popup number 4 + 2 = 6.
  plain("user", u, p + e, false);
  short dflt = 0;
  NConfigMethods::GetPredefApps(dflt);
  out += "default " + std::to_string(dflt) + "\n";
  NConfigMethods::CloseConfig();
  return out;
}

// Seeds desktop entries and a preferences domain, reads them through the library, then expects the
// probe to print the same text after its own open line.
TEST(KrProbeConfigApps, PrintsTheThreeListsAsTheStoreReadsThem) {
  // The same bundle is named to the probe through KR_MANAGER_APP, so both sides work from one
  // manager application.
  kr::bundle::setMainBundlePath(kr::test::managerApp().string());
  const QString apps = kr::launch::applicationFolders().first();
  QDir().mkpath(apps);
  // The file is closed when f goes out of scope at the end of the lambda, so its content is on
  // disk before anything reads the folder. A failed ASSERT here leaves only the lambda, not the
  // test.
  auto entry = [&](const QString& id, const QString& name, const QString& extra) {
    QFile f(apps + "/" + id + ".desktop");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/usr/bin/" + id + "\n" + extra).toUtf8());
  };
  // These three entries are the predefined applications expected below. Documents is written last
  // yet expected first, so the order doesn't follow the writing of the files.
  entry("org.gnome.eog", "Image Viewer", "");
  entry("org.gnome.Shotwell", "Photos", "X-CFBundleVersion=5.0\n");
  entry("org.gnome.Evince", "Documents", "");
  QString id;
  NConfigMethods::CopyRreferenceID(&id);
  ASSERT_FALSE(id.isEmpty());
  // The second entry has no command on purpose: with Custom App Index 150 in the domain, it is
  // expected to come out as 151.
  const QVariantList user{QVariantMap{{"Application Name", "Archive"}, {"Application Location", "/opt/archive"},
                                      {"Application Command", 130}, {"Support Format", 1}},
                          QVariantMap{{"Application Name", "Later"}, {"Application Location", "/opt/later"}}};
  // An extension application that is there, so that the open's validation keeps it.
  const QString sorter = QString::fromStdString(kr::test::freshDir("ext").string()) + "/Sorter.app";
  QDir().mkpath(sorter + "/Contents");
  ASSERT_EQ(kr::plist::writePlistFile(sorter + "/Contents/Korrivan.plist", QVariantMap{{"Label", "Sorter"}},
                                      kr::plist::PlistFormat::Xml),
            kr::plist::PlistStatus::Ok);
  // The plist location is relative to the application: joined to the sorter path it names the file
  // just written.
  const QVariantList ext{QVariantMap{{"Application Bundle", "org.example.sorter"},
                                     {"Application Location", sorter},
                                     {"Application Plist Location", "/Contents/Korrivan.plist"},
                                     {"Application Command", 204}}};
  // The domain must be in place before inProcess opens the configuration, since that open reads
  // and validates it.
  ASSERT_EQ(kr::prefs::KrPrefsDomain(id).replace({{"Device Type", 16}, {"Plist Version", 6010},
                                                  {"Application List", user}, {"Extension App List", ext},
                                                  {"Custom App Index", 150}}),
            kr::prefs::PrefsStatus::Ok);

  KRUIControllerBase hub;
  hub.construct();
  hub.m_bPickPane = 0;
  hub.m_iPickPane = 0;
  KRConfigInstallStoreLists();
  // inProcess has closed the configuration again before the probe opens the same domain.
  const std::string expected = inProcess();
  // What the store must read here, so that agreeing with it means something.
  EXPECT_NE(expected.find("predefined 3\n  1 1 53 \"Documents\""), std::string::npos) << expected;
  // Popup 6 is 3 predefined plus 1 extension plus position 2 in the user list.
  EXPECT_NE(expected.find("  6 2 151 \"Later\" \"/opt/later\"\n"), std::string::npos) << expected;
  // 53 is the command of Documents, the first predefined application.
  EXPECT_NE(expected.find("default 53\n"), std::string::npos) << expected;

  const krprobetest::ProbeRun run = krprobetest::probe(
      {"config", "--device", "16", "apps"}, krprobetest::Env{{"KR_MANAGER_APP", kr::test::managerApp().string()}});
  EXPECT_EQ(run.status, 0) << run.err;
  // The open line comes from the probe alone; inProcess starts its text with the predefined list.
  EXPECT_EQ(run.out, "open 0x00000000 set ordinary\n" + expected);
  // Keeps the seeded lists from reaching later tests that use this domain. The EXPECTs above don't
  // return, so this runs even when the outputs differ.
  kr::prefs::KrPrefsDomain(id).remove();
}

}  // namespace
