// krprobe common: the manager's common helpers (languages, units, picture
// paths, Info.plist switches, application look-up and launch, the resident
// notice) in the current KR_ROOT.
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "KRCommon.h"
#include "KrBundleCore.h"
#include "KrKeyedArchive.h"
#include "KrLaunch.h"
#include "KrMessageServer.h"
#include "KrProbe.h"
#include "KrProcessRegistry.h"

namespace {

const char kUsage[] =
    "  common lang <code>                       language number, name and old code of a language code\n"
    "  common inch <millimetres>                GetInch (cut to two decimals)\n"
    "  common mm <inches>                       GetMM\n"
    "  common picture <bundle> <type> <file> [--model]   CreatePicturePath in that bundle\n"
    "  common switches <bundle>                 DoUSM, DeviceOccupy present, DeviceOccupy set\n"
    "  common findapp <bundle id>               the application's path, name and CFBundleVersion\n"
    "  common findext <path> <bundle id> [version]   IsFindExtAppByPath: the two CFBundleVersion texts and\n"
    "                                           the result; with a version, the application found by the\n"
    "                                           bundle id is a stand-in of that version in a private root\n"
    "  common open <bundle id|app path> <file>...   opens the files with the application\n"
    "  common notify <bundle id> <code>         sends the resident notice 'krsm'/'eced' with the code\n"
    "  common resident <bundle id> [count]      registers as that bundle id and prints each resident\n"
    "                                           notice received, ending after count (default 1)\n";

QString qs(const std::string& s) { return QString::fromStdString(s); }

bool toInt(const std::string& s, long* out) {
  char* end = nullptr;
  *out = std::strtol(s.c_str(), &end, 0);
  return !s.empty() && end && *end == '\0';
}

int lang(const krprobe::Args& a) {
  const QString code = qs(a[1]);
  std::printf("number %d\nname %s\nold %s\n", ConvertLanguageStringToNnmber(code),
              qPrintable(ConvertLanguageString(code)), qPrintable(ConvertOldLanguageString(code)));
  return 0;
}

int picture(const krprobe::Args& a) {
  long type = 0;
  if (!toInt(a[2], &type)) return krprobe::usageError("common", "the hardware type is a number");
  kr::bundle::setMainBundlePath(a[1]);
  std::printf("%s\n", qPrintable(CreatePicturePath(static_cast<int>(type), qs(a[3]), a.size() > 4 && a[4] == "--model")));
  return 0;
}

int switches(const krprobe::Args& a) {
  kr::bundle::setMainBundlePath(a[1]);
  std::printf("DoUSM %u\nDeviceOccupy present %d\nDeviceOccupy set %d\n", static_cast<unsigned>(getDoUSMMode()),
              getMobileDebugMode() ? 1 : 0, getMobileOccupyStatus() ? 1 : 0);
  return 0;
}

int findapp(const krprobe::Args& a) {
  kr::launch::KrDesktopEntry e;
  const int st = kr::launch::findApplicationByBundleId(qs(a[1]), &e);
  std::printf("status %d\n", st);
  if (st != 0) return 1;
  const QVariantMap info = kr::launch::infoDictionary(e);
  std::printf("entry %s\npath %s\nname %s\nversion %s\n", qPrintable(e.filePath), qPrintable(e.applicationPath()),
              qPrintable(e.name()), qPrintable(info.value(QStringLiteral("CFBundleVersion")).toString()));
  return 0;
}

QString versionText(const QVariantMap& info) {
  const QVariant v = info.value(QStringLiteral("CFBundleVersion"));
  return v.typeId() == QMetaType::QString ? QLatin1Char('"') + v.toString() + QLatin1Char('"') : QStringLiteral("none");
}

// A key-file value holding `text` exactly: backslashes and spaces escaped.
QString desktopValue(const QString& text) {
  QString out;
  for (QChar c : text) {
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char(' ')) out += QStringLiteral("\\s");
    else out += c;
  }
  return out;
}

// Installs, below a fresh KR_ROOT, a desktop entry for `bundleId` whose
// application has the CFBundleVersion `version`.
bool installStandIn(const QTemporaryDir& root, const QString& bundleId, const QString& version) {
  setenv("KR_ROOT", QFile::encodeName(root.path()).constData(), 1);
  const QString folder = kr::launch::applicationFolders().first();
  QFile entry(folder + QLatin1Char('/') + bundleId + QStringLiteral(".desktop"));
  if (!QDir().mkpath(folder) || !entry.open(QIODevice::WriteOnly)) return false;
  const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=Stand-in\nExec=/bin/true\n"
                                      "X-CFBundleVersion=") +
                       desktopValue(version) + QLatin1Char('\n');
  return entry.write(text.toUtf8()) > 0 && entry.flush();
}

int findext(const krprobe::Args& a) {
  const QString path = qs(a[1]);
  const QString bundleId = qs(a[2]);
  std::optional<QTemporaryDir> privateRoot;
  if (a.size() == 4) {
    const QString version = qs(a[3]);
    if (bundleId.isEmpty() || bundleId.contains(QLatin1Char('/')) || bundleId.startsWith(QLatin1Char('.')))
      return krprobe::usageError("common", "a stand-in needs a bundle id usable as a file name");
    for (QChar c : version)
      if (c.category() == QChar::Other_Control)
        return krprobe::usageError("common", "the version holds a control character");
    QDir().mkpath(QDir::tempPath());
    privateRoot.emplace();
    if (!privateRoot->isValid() || !installStandIn(*privateRoot, bundleId, version)) {
      std::fprintf(stderr, "krprobe common: the stand-in application cannot be made\n");
      return 1;
    }
  }
  QVariantMap atPath;
  kr::launch::infoDictionaryAtPath(path, &atPath);
  std::printf("path version %s\n", qPrintable(versionText(atPath)));
  kr::launch::KrDesktopEntry e;
  if (kr::launch::findApplicationByBundleId(bundleId, &e) == 0)
    std::printf("installed %s\ninstalled version %s\n", qPrintable(e.applicationPath()),
                qPrintable(versionText(kr::launch::infoDictionary(e))));
  else
    std::printf("installed none\n");
  std::printf("result %d\n", IsFindExtAppByPath(path, bundleId));
  return 0;
}

int open(const krprobe::Args& a) {
  QString app = qs(a[1]);
  if (!app.contains(QLatin1Char('/'))) {
    QString ref;
    const int st = KRFindApplicationForInfo(0, app, QString(), &ref, nullptr);
    if (st != 0) {
      std::printf("status %d\n", st);
      return 1;
    }
    app = ref;
  }
  QList<QUrl> files;
  for (size_t i = 2; i < a.size(); ++i) files << QUrl::fromLocalFile(QFileInfo(qs(a[i])).absoluteFilePath());
  const int st = LauchApplication(QUrl::fromLocalFile(app), files, 0, false);
  std::printf("status %d\napp %s\n", st, qPrintable(app));
  return st == 0 ? 0 : 1;
}

int notify(const krprobe::Args& a) {
  long code = 0;
  if (!toInt(a[2], &code)) return krprobe::usageError("common", "the code is a number");
  const QVariantMap params{{QStringLiteral("descKey"), static_cast<qlonglong>(kKRResidentKeyword)},
                           {QStringLiteral("descData"), static_cast<qlonglong>(code)}};
  const int st = sendAppleEvent(qs(a[1]), kKRResidentEventClass, kKRResidentEventId, 255, 0, &params);
  std::printf("status %d\n", st);
  return st == 0 ? 0 : 1;
}

int resident(const krprobe::Args& a) {
  long count = 1;
  if (a.size() > 2 && (!toInt(a[2], &count) || count < 1)) return krprobe::usageError("common", "bad count");
  int argc = 1;
  char name[] = "krprobe";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  KrMessageServer server;
  if (server.listen() != 0 || kr::process::registerProcess(0, a[1]) != 0) {
    std::fprintf(stderr, "cannot listen as %s\n", a[1].c_str());
    return 1;
  }
  std::printf("listening pid %d as %s\n", static_cast<int>(getpid()), a[1].c_str());
  std::fflush(stdout);
  long seen = 0;
  server.handle(kKRResidentEventClass, kKRResidentEventId, [&](const kr::messages::KrAppleEvent& e, auto*) {
    QVariantMap top;
    const int st = kr::archive::unarchive(e.param(kKRResidentKeyword).toByteArray(), &top);
    if (st == 0 && top.contains(QStringLiteral("code")))
      std::printf("notice code %lld\n", top.value(QStringLiteral("code")).toLongLong());
    else
      std::printf("notice without code (%s)\n", kr::archive::archiveStatusText(st));
    std::fflush(stdout);
    if (++seen >= count) QCoreApplication::quit();
    return 0;
  });
  const int rc = app.exec();
  kr::process::unregisterProcess();
  return rc;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("common", "missing subcommand");
  const std::string& c = a[0];
  if (c == "lang" && a.size() == 2) return lang(a);
  if (c == "inch" && a.size() == 2) return std::printf("%.2f\n", GetInch(std::atof(a[1].c_str()))), 0;
  if (c == "mm" && a.size() == 2) return std::printf("%g\n", GetMM(std::atof(a[1].c_str()))), 0;
  if (c == "picture" && (a.size() == 4 || a.size() == 5)) return picture(a);
  if (c == "switches" && a.size() == 2) return switches(a);
  if (c == "findapp" && a.size() == 2) return findapp(a);
  if (c == "findext" && (a.size() == 3 || a.size() == 4)) return findext(a);
  if (c == "open" && a.size() >= 2) return open(a);
  if (c == "notify" && a.size() == 3) return notify(a);
  if (c == "resident" && (a.size() == 2 || a.size() == 3)) return resident(a);
  return krprobe::usageError("common", "unknown subcommand or wrong arguments");
}

krprobe::KrProbeGroup group("common", kUsage, run);

}  // namespace
