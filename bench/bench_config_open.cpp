// Opening the configuration store for a domain with 20 profiles (profile 0
// and 19 stored ones, each with every profile kind), a quick-launch
// dictionary and an overhead dictionary: prints the median and the slowest of
// N opens in milliseconds. The target is well under 50 ms per open. A second
// run installs 200 desktop entries (the predefined viewers among them, one as
// an application bundle) and prints what reading the predefined applications
// adds to every open; the target is well under 20 ms. Runs in KR_ROOT, or in
// a temporary root it removes.
//
//   bench_config_open [opens=50]
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KRConfigKinds.h"
#include "KRConfigListsStore.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrFolders.h"
#include "NConfigMethods.h"

namespace {

QVariantMap profile(int n) {
  QVariantMap p;
  for (long k = 0; k <= 42; ++k) {
    const QString key = KRConfigKeyString(k);
    if (!key.isNull() && k != 40 && k != 42) p.insert(key, 1);
  }
  p.insert("Application ID", 0);
  p.insert("Custom Pagesize Code", 0);
  p.insert("MMR2", 0);
  p.insert("Save Folder", "/srv/scans/profile" + QString::number(n));
  p.insert("File name head", "Scan" + QString::number(n));
  p.insert("Setting Name", "Profile " + QString::number(n));
  p.insert("Extension App Settings", QVariantMap{{"Plist", "settings.plist"}, {"Index", n}});
  return p;
}

void writeFile(const QString& path, const QByteArray& text) {
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(text);
}

// 200 entries in the user's applications folder: 195 unrelated ones, the
// image viewer, two PDF readers, the photo library (version 5.0) and a PDF
// editor inside a bundle.
void installDesktopEntries(const QString& root) {
  const QString apps = root + "/home/.local/share/applications";
  QDir().mkpath(apps);
  auto entry = [&](const QString& id, const QString& name, const QString& exec, const QString& extra = {}) {
    writeFile(apps + "/" + id + ".desktop",
              ("[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + " %f\n" + extra).toUtf8());
  };
  for (int n = 0; n < 195; ++n)
    entry(QString("org.example.Tool%1").arg(n), QString("Tool %1").arg(n), QString("/usr/bin/tool%1").arg(n));
  entry("org.gnome.eog", "Image Viewer", "/usr/bin/eog");
  entry("org.gnome.Evince", "Document Viewer", "/usr/bin/evince");
  entry("org.gnome.Papers", "Papers", "/usr/bin/papers");
  entry("org.gnome.Shotwell", "Shotwell", "/usr/bin/shotwell", "X-CFBundleVersion=5.0\n");
  const QString bundle = root + "/Applications/PDF Editor.app";
  QDir().mkpath(bundle + "/Contents/MacOS");
  writeFile(bundle + "/Contents/MacOS/editor", "#!/bin/sh\n");
  kr::plist::writePlistFile(bundle + "/Contents/Info.plist",
                            QVariantMap{{"CFBundleIdentifier", "org.kde.okular"}, {"CFBundleName", "PDF Editor"},
                                        {"CFBundleVersion", "3.1"}},
                            kr::plist::PlistFormat::Xml);
  entry("org.kde.okular", "PDF Editor", "\"" + bundle + "/Contents/MacOS/editor\"");
}

// Median and slowest of `opens` opens; false when an open fails.
bool timeOpens(int opens, std::vector<double>* ms) {
  ms->clear();
  for (int i = 0; i < opens; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = NConfigMethods::OpenConfig(16);
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0 || NConfigMethods::GetConfigSettingCount() != 20) {
      std::fprintf(stderr, "open failed: 0x%08X, %d profiles\n", static_cast<unsigned>(rc),
                   NConfigMethods::GetConfigSettingCount());
      return false;
    }
    NConfigMethods::CloseConfig();
    ms->push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms->begin(), ms->end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int opens = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
  QTemporaryDir ownRoot;
  const char* root = std::getenv("KR_ROOT");
  if (!root || !*root) {
    if (!ownRoot.isValid()) return 1;
    setenv("KR_ROOT", ownRoot.path().toUtf8().constData(), 1);
  }
  const QString base = QString::fromUtf8(std::getenv("KR_ROOT"));
  const QString app = base + "/Bench Manager.app";
  const QVariantMap info{{"CFBundleIdentifier", "com.korrivan.bench.ConfigOpen"}, {"CFBundleName", "Bench"}};
  QDir().mkpath(app + "/Contents");
  if (kr::plist::writePlistFile(app + "/Contents/Info.plist", info, kr::plist::PlistFormat::Xml) !=
      kr::plist::PlistStatus::Ok)
    return 1;
  kr::bundle::setMainBundlePath(app.toStdString());

  QVariantList profiles;
  for (int n = 1; n <= 19; ++n) profiles.append(profile(n));
  const QVariantMap domain{{"Device Type", 16},
                           {"Plist Version", 6010},
                           {"Setting Index", 7},
                           {"Scanning Settings", profiles},
                           {"Pickpane Settings", profile(0)},
                           {"Settings For Lenk", QVariantMap{{"Resolutions", 4}, {"Pickpane Settings", profile(20)}}}};
  if (kr::prefs::KrPrefsDomain("com.korrivan.bench.ConfigOpen").replace(domain) != kr::prefs::PrefsStatus::Ok)
    return 1;

  KRUIControllerBase hub;
  hub.construct();
  hub.m_bPickPane = 1;
  hub.m_iPickPane = 1;
  KRConfigInstallStoreLists();
  std::vector<double> ms;
  if (!timeOpens(opens, &ms)) return 1;
  const double bare = ms[ms.size() / 2];
  std::printf("config open, 20 profiles: median %.2f ms, slowest %.2f ms over %d opens (target: well under 50 ms)\n",
              bare, ms.back(), opens);

  installDesktopEntries(base);
  if (!timeOpens(opens, &ms)) return 1;
  NConfigMethods::OpenConfig(16);
  const int listed = NConfigMethods::GetAppListCount(true);
  NConfigMethods::CloseConfig();
  if (listed != 5) {
    std::fprintf(stderr, "expected 5 predefined applications, found %d\n", listed);
    return 1;
  }
  std::printf("config open, 20 profiles, 200 desktop entries (5 predefined viewers listed): median %.2f ms, "
              "slowest %.2f ms; reading the predefined applications adds %.2f ms per open (target: well under "
              "20 ms)\n",
              ms[ms.size() / 2], ms.back(), ms[ms.size() / 2] - bare);
  return 0;
}
