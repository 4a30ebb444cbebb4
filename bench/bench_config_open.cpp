// Opening the configuration store for a domain with 20 profiles (profile 0
// and 19 stored ones, each with every profile kind), a quick-launch
// dictionary and an overhead dictionary: prints the median and the slowest of
// N opens in milliseconds. The target is well under 50 ms per open. Runs in
// KR_ROOT, or in a temporary root it removes.
//
//   bench_config_open [opens=50]
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "KRConfigKinds.h"
#include "KRUIController.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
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

  KRUIController hub;
  hub.construct();
  hub.m_bPickPane = 1;
  hub.m_iPickPane = 1;
  std::vector<double> ms;
  for (int i = 0; i < opens; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = NConfigMethods::OpenConfig(16);
    const auto t1 = std::chrono::steady_clock::now();
    if (rc != 0 || NConfigMethods::GetConfigSettingCount() != 20) {
      std::fprintf(stderr, "open failed: 0x%08X, %d profiles\n", static_cast<unsigned>(rc),
                   NConfigMethods::GetConfigSettingCount());
      return 1;
    }
    NConfigMethods::CloseConfig();
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("config open, 20 profiles: median %.2f ms, slowest %.2f ms over %d opens (target: well under 50 ms)\n",
              ms[ms.size() / 2], ms.back(), opens);
  return 0;
}
