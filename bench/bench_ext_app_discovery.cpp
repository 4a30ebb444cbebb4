// The extension-application discovery pass at start-up over 100 installed
// settings files: 50 in the computer-wide and 50 in the user's extension
// folder (80 applications, 20 of them installed in both, each file with its
// launch, label, language and scanning entries as applications ship them).
// Each pass starts from an empty stored list, as the first start after the
// installation does, and registers the limit of 50. Prints the median and
// the slowest of N passes in milliseconds (the target is well under 200 ms)
// and the peak resident memory. Runs in KR_ROOT, or in a temporary root it removes.
//
//   bench_ext_app_discovery [passes=20]
#include <QDir>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "KRConfigListsStore.h"
#include "KRExtAppDiscovery.h"
#include "KRUIControllerBase.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"

namespace {

const QString kBundleId = QStringLiteral("com.korrivan.bench.ExtAppDiscovery");

bool plist(const QString& path, const QVariantMap& content) {
  QDir().mkpath(path.left(path.lastIndexOf('/')));
  return kr::plist::writePlistFile(path, content, kr::plist::PlistFormat::Xml) == kr::plist::PlistStatus::Ok;
}

// Application n: its bundle and one installed settings file in `folder`.
bool install(const QString& base, const QString& folder, int n, int version) {
  const QString id = QString("org.example.scanapp%1").arg(n, 3, 10, QChar('0'));
  const QString app = base + "/apps/" + id + ".app";
  if (!plist(app + "/Contents/Info.plist",
             {{"CFBundleIdentifier", id}, {"CFBundleName", id}, {"CFBundleVersion", "2.4.1"}}))
    return false;
  const QVariantMap file{
      {"Launch", QVariantMap{{"AppPath", app}, {"Label", QString("Scan App %1").arg(n)}, {"HideAppList", 0},
                             {"WithoutLaunch", 0}, {"Bundle", id}}},
      {"Info", QVariantMap{{"FileVersion", version}}},
      {"Label", QString("Scan App %1").arg(n)},
      {"Languages", QVariantMap{{"English", QVariantMap{{"Label", QString("Scan App %1").arg(n)}}},
                                {"Japanese", QVariantMap{{"Label", QString("Scan App %1 (ja)").arg(n)}}}}},
      {"Application", QVariantMap{{"SettingFile", id + ".exchange.plist"}, {"Wait", 1}}},
      {"Scanning", QVariantMap{{"ScanMode", 2}, {"ColorMode", 1}, {"Format", 1}, {"BlankPageSkip", 1},
                               {"Compression", 3}, {"PaperSize", 0}, {"Searchable", 1}, {"SearchableLang", 0}}},
      {"OCRValidity", 1}};
  return plist(folder + "/" + id + ".settings.plist", file);
}

}  // namespace

int main(int argc, char** argv) {
  const int passes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  const QString base = QString::fromUtf8(std::getenv("KR_ROOT"));
  const QString manager = base + "/Bench/Manager.app";
  if (!plist(manager + "/Contents/Info.plist", {{"CFBundleIdentifier", kBundleId}, {"CFBundleName", "Bench"}}))
    return 1;
  kr::bundle::setMainBundlePath(manager.toStdString());

  const QString local = kr::config::extapps::localExtensionFolder();
  const QString user = kr::config::extapps::userExtensionFolder();
  for (int n = 0; n < 50; ++n)
    if (!install(base, local, n, 1)) return 1;
  for (int n = 30; n < 80; ++n)
    if (!install(base, user, n, 2)) return 1;

  KRUIControllerBase hub;
  hub.construct();
  KRConfigInstallStoreLists();
  kr::prefs::KrPrefsDomain domain(kBundleId);

  std::vector<double> ms;
  long registered = 0;
  kr::bench::resetPeak();
  const long before = kr::bench::statusKb("VmRSS");
  for (int i = 0; i < passes; ++i) {
    if (domain.replace({{"Extension App List", QVariantList{}}}) != kr::prefs::PrefsStatus::Ok) return 1;
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = AddExtAppList();
    const auto t1 = std::chrono::steady_clock::now();
    registered = domain.value("Extension App List").value_or(QVariant()).toList().size();
    if (rc != 0 || registered != 50) {
      std::fprintf(stderr, "pass failed: 0x%08X, %ld registered\n", static_cast<unsigned>(rc), registered);
      return 1;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  std::printf("discovery, 100 installed files (80 applications), %ld registered: median %.2f ms, slowest %.2f ms "
              "over %d passes (target: well under 200 ms)\n",
              registered, ms[ms.size() / 2], ms.back(), passes);
  std::printf("peak resident memory %ld kB (%ld kB before the passes)\n", kr::bench::statusKb("VmHWM"), before);
  if (!ownRoot.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(ownRoot, ec);
  }
  return 0;
}
