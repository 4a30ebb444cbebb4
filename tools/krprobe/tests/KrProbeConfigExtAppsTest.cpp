// krprobe config extapps runs the discovery pass over the root it is given
// and prints the list the domain then stores.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <string>

#include "KRExtAppDiscovery.h"
#include "KrFolders.h"
#include "KrPlistQt.h"
#include "KrProbeTestSupport.h"
#include "KrTestSandbox.h"

namespace {

// A folder of this process's root placed below `root` instead.
QString below(const QString& root, const std::string& folderHere) {
  // folderHere must lie below the sandbox root, because only the length of that root is cut off:
  // with a sandbox root /s, the folder /s/home/x becomes root + "/home/x".
  const QString here = QString::fromStdString(folderHere);
  return root + here.mid(QString::fromStdString(kr::test::sandboxRoot().string()).size());
}

// Creates the parent folders first, so callers can name files in folders that don't exist yet. A
// failed ASSERT returns from this helper only; the test carries on.
void plist(const QString& path, const QVariantMap& content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  ASSERT_EQ(kr::plist::writePlistFile(path, content, kr::plist::PlistFormat::Xml), kr::plist::PlistStatus::Ok);
}

// Makes a minimal application bundle, just an Info.plist with the identifier, and returns its path
// for use as an AppPath.
QString app(const QString& root, const QString& id) {
  const QString path = root + "/apps/" + id + ".app";
  plist(path + "/Contents/Info.plist", {{"CFBundleIdentifier", id}});
  return path;
}

// Runs the pass three times on one root: with an empty stored list, with the list the first run
// left, and with a domain that has no list at all.
TEST(KrProbeConfigExtApps, RunsThePassOverTheGivenRootAndPrintsTheStoredList) {
  const QString root = QString::fromStdString(kr::test::freshDir("extapps-root").string());
  // The extension folders are computed for this process's own root and then moved below the
  // separate root the probe is given.
  const QString local = below(root, kr::config::extapps::localExtensionFolder().toStdString());
  const QString user = below(root, kr::config::extapps::userExtensionFolder().toStdString());
  const QString one = app(root, "org.example.one"), two = app(root, "org.example.two");
  const QString oneFile = local + "/org.example.one.settings.plist", twoFile = user + "/org.example.two.settings.plist";
  const QString staleFile = user + "/org.example.gone.settings.plist";
  plist(oneFile, {{"Launch", QVariantMap{{"AppPath", one}}}, {"Info", QVariantMap{{"FileVersion", 1}}}});
  plist(twoFile, {{"Launch", QVariantMap{{"AppPath", two}}}, {"Info", QVariantMap{{"FileVersion", 1}}}});
  // This AppPath names an application that is never created, so the pass is expected to delete the
  // settings file.
  plist(staleFile, {{"Launch", QVariantMap{{"AppPath", root + "/apps/gone.app"}}}});
  const QString seed = root + "/seed.plist";
  // The list is present but empty, which differs from having no list: only with the key there are
  // the two applications expected to be registered.
  plist(seed, {{"Extension App List", QVariantList{}}});
  const krprobetest::Env env{{"KR_MANAGER_APP", kr::test::managerApp().string()}};

  const krprobetest::ProbeRun run =
      krprobetest::probe({"config", "--domain", seed.toStdString(), "extapps", root.toStdString()}, env);
  EXPECT_EQ(run.status, 0) << run.err;
  // One settings file lies in the local folder and one in the user folder; the local one is
  // expected first with 200, the user one next with 201.
  const std::string expected = "discovery 0x00000000 fixed 0\nstored 2\n  1 200 \"org.example.one\" type 1 \"" +
                               one.toStdString() + "\" \"" + oneFile.toStdString() +
                               "\"\n  2 201 \"org.example.two\" type 1 \"" + two.toStdString() + "\" \"" +
                               twoFile.toStdString() + "\"\n";
  EXPECT_EQ(run.out, expected);
  // The stale file is gone while the settings file of an existing application is left alone.
  EXPECT_FALSE(QFileInfo::exists(staleFile));
  EXPECT_TRUE(QFileInfo::exists(oneFile));

  // The stored list is the domain's: a second pass keeps both ids.
  const krprobetest::ProbeRun again = krprobetest::probe({"config", "extapps", root.toStdString()}, env);
  // No --domain this time, so the pass starts from what the first run stored; equal output shows
  // that nothing is registered twice or renumbered.
  EXPECT_EQ(again.out, expected);
  // A domain without a list: nothing installed registers.
  plist(seed, {{"Plist Version", 6010}});
  const krprobetest::ProbeRun none =
      krprobetest::probe({"config", "--domain", seed.toStdString(), "extapps", root.toStdString()}, env);
  // "stored none" stands for a missing list, as opposed to a count of entries.
  EXPECT_EQ(none.out, "discovery 0x00000000 fixed 0\nstored none\n");
  // Leaving out the root, or naming one that doesn't exist, is a usage error with status 2.
  EXPECT_EQ(krprobetest::probe({"config", "extapps"}, env).status, 2);
  EXPECT_EQ(krprobetest::probe({"config", "extapps", (root + "/missing").toStdString()}, env).status, 2);
}

}  // namespace
