// krprobe config: opens the configuration store and reads or changes kinds.
// The manager's bundle (KR_MANAGER_APP, else the staged one) names the
// preferences domain. With --domain the store reads a fixture instead: the
// file becomes the domain in a private root that is removed afterwards, so
// the user's own domain is never touched. The store itself writes no domain.
// The store's alert and its request to end the application are answered by
// printing them, so an unusable Preferences folder shows its code and the
// probe goes on to print the result.
#include <QByteArray>
#include <QDir>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "KRAppGlobals.h"
#include "KRConfigHooks.h"
#include "KRConfigListsStore.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrProbe.h"
#include "NConfigMethods.h"

// config pagesizes and config main (group_config_pages.cpp).
int krprobeConfigPages(const krprobe::Args& a, size_t i);
int krprobeConfigMain(const krprobe::Args& a, size_t i);
// config extapps (group_config_extapps.cpp).
int krprobeConfigExtApps(const krprobe::Args& a, size_t i, const QString& domainFile);

namespace {

const char kUsage[] =
    "  config [options] open                    open the configuration; print the result and the current set\n"
    "  config [options] get <kind>...           the kinds through the getters\n"
    "  config [options] set <kind> <value>...   set kinds, then print each as the getters read it back\n"
    "  config [options] raw [ordinary|overhead] the whole settings set (default: the current one)\n"
    "  config [options] version                 the layout version read from the domain\n"
    "  config [options] profiles                the number of profiles, the current one and their names\n"
    "  config [options] apps                    the predefined, extension and user application lists, one\n"
    "                                           line each: popup position, list position, command, name\n"
    "                                           (extension: bundle), location; then the default viewer's\n"
    "                                           command (0: none installed)\n"
    "  config [options] pagesizes [ordinary|overhead]  the custom page sizes: position, id, name, size, unit\n"
    "  config [options] main get <kind>         the user-defaults object's read of a kind (KRMainConfig)\n"
    "  config [options] main set <kind> <value> set a kind there and save it into the domain at once\n"
    "  config [options] extapps <root>          the extension-application discovery pass with KR_ROOT\n"
    "                                           <root> (its extension folders and preferences domain;\n"
    "                                           --domain replaces that domain first), then the list the\n"
    "                                           domain stores: position, command, bundle, type, location,\n"
    "                                           settings file\n"
    "      options: --domain <plist>   read this fixture as the domain (in a private root)\n"
    "               --device <type>    open for this device type (default DEFAULT_DEVICE_TYPE, else 16)\n"
    "               --pickpane <on> <index>   the hub's quick-launch flag and index (default 0 0)\n"
    "               --register         an extension application has registered the manager\n"
    "      the store's alert prints 'alert title/message/help \"...\"' and its end request prints\n"
    "      'end request release engine <0|1>' (an unusable Preferences folder: open 0xC0000003)\n";

bool isStringKind(long kind) { return kind == 2 || kind == 4 || kind == 39 || kind == 42; }

QString quoted(const QString& s) {
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += QLatin1Char('\\');
    out += c;
  }
  return out + QLatin1Char('"');
}

QString describe(const QVariant& v, int indent = 0) {
  const QString pad(indent * 2, QLatin1Char(' '));
  const QString inner((indent + 1) * 2, QLatin1Char(' '));
  switch (v.typeId()) {
    case QMetaType::QString: return quoted(v.toString());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QVariantList: {
      QString out = QStringLiteral("(\n");
      for (const QVariant& e : v.toList()) out += inner + describe(e, indent + 1) + QStringLiteral(",\n");
      return out + pad + QLatin1Char(')');
    }
    case QMetaType::QVariantMap: {
      const QVariantMap m = v.toMap();
      QString out = QStringLiteral("{\n");
      for (auto it = m.constBegin(); it != m.constEnd(); ++it)
        out += inner + quoted(it.key()) + QStringLiteral(" = ") + describe(it.value(), indent + 1) +
               QStringLiteral(";\n");
      return out + pad + QLatin1Char('}');
    }
    default: return v.toString();
  }
}

void print(const QString& s) { std::printf("%s\n", s.toUtf8().constData()); }

// In place of the modal alert and the application's quit: each is printed.
void installPrintingHooks() {
  KRConfigSetAlertHook([](const QString& title, const QString& message, const QString& helpKey) {
    print(QStringLiteral("alert title ") + quoted(title));
    print(QStringLiteral("alert message ") + quoted(message));
    print(QStringLiteral("alert help ") + quoted(helpKey));
  });
  KRConfigSetTerminateHook(
      [](bool releaseEngine) { std::printf("end request release engine %d\n", releaseEngine ? 1 : 0); });
}

QString kindValue(long kind) {
  if (isStringKind(kind)) {
    QString s;
    NConfigMethods::GetConfig(static_cast<unsigned long>(kind), &s);
    return s.isNull() ? QStringLiteral("(none)") : quoted(s);
  }
  long v = 0;
  NConfigMethods::GetConfig(static_cast<unsigned long>(kind), &v);
  return QString::number(v);
}

QString kindLine(long kind) {
  return QStringLiteral("%1 %2 = %3").arg(kind).arg(quoted(KRConfigKeyString(kind)), kindValue(kind));
}

bool parseKind(const std::string& s, long* kind) {
  char* end = nullptr;
  *kind = std::strtol(s.c_str(), &end, 10);
  return end && *end == '\0' && !s.empty() && !KRConfigKeyString(*kind).isNull();
}

const char* setName() {
  if (!gPropertyList) return "none";
  return gPropertyList == gPropertyListLenk ? "overhead" : "ordinary";
}

// One line per entry: "<popup> <position> <command> "<name>" "<location>"".
void printAppList(const char* title, int count, int popupBase,
                  const std::function<void(long, long*, QString*, QString*)>& entry) {
  std::printf("%s %d\n", title, count);
  for (long p = 1; p <= count; ++p) {
    long command = 0;
    QString name, location;
    entry(p, &command, &name, &location);
    std::printf("  %ld %ld %ld %s %s\n", popupBase + p, p, command, quoted(name).toUtf8().constData(),
                quoted(location).toUtf8().constData());
  }
}

int printApps() {
  const int predefined = NConfigMethods::GetAppListCount(true);
  const int extension = NConfigMethods::GetExtensionAppListCount();
  const int user = NConfigMethods::GetAppListCount(false);
  auto plain = [](bool pre) {
    return [pre](long p, long* command, QString* name, QString* location) {
      NConfigMethods::GetAppListConfig(p, kKRAppFieldCommand, command, pre);
      NConfigMethods::GetAppListConfig(p, kKRAppFieldName, name, pre);
      NConfigMethods::GetAppListConfig(p, kKRAppFieldLocation, location, pre);
    };
  };
  printAppList("predefined", predefined, 0, plain(true));
  printAppList("extension", extension, predefined, [](long p, long* command, QString* name, QString* location) {
    NConfigMethods::GetExtensionAppListConfig(p, kKRExtAppFieldCommand, command);
    NConfigMethods::GetExtensionAppListConfig(p, kKRExtAppFieldBundle, name);
    NConfigMethods::GetExtensionAppListConfig(p, kKRExtAppFieldLocation, location);
  });
  printAppList("user", user, predefined + extension, plain(false));
  short dflt = 0;
  const int rc = NConfigMethods::GetPredefApps(dflt);
  std::printf("default %d\n", dflt);
  return rc == 0 ? 0 : 1;
}

int runCommand(const krprobe::Args& a, size_t i, unsigned char device) {
  if (a[i] == "main") return krprobeConfigMain(a, i + 1);
  const int rc = NConfigMethods::OpenConfig(device);
  std::printf("open 0x%08X set %s\n", static_cast<unsigned>(rc), setName());
  if (rc != 0) return 1;
  const std::string& cmd = a[i++];
  if (cmd == "open") return 0;
  if (cmd == "version") {
    std::printf("version %d\n", V1010_PLIST_VERSION);
    return 0;
  }
  if (cmd == "get" || cmd == "set") {
    const bool set = cmd == "set";
    if (i >= a.size() || (set && (a.size() - i) % 2 != 0))
      return krprobe::usageError("config", set ? "set takes <kind> <value> pairs" : "get takes kinds");
    for (; i < a.size(); i += set ? 2 : 1) {
      long kind = 0;
      if (!parseKind(a[i], &kind)) return krprobe::usageError("config", "no such kind '" + a[i] + "'");
      if (set) {
        const QString value = QString::fromStdString(a[i + 1]);
        if (isStringKind(kind)) {
          NConfigMethods::SetConfig(static_cast<unsigned long>(kind), value);
        } else {
          bool ok = false;
          const long n = value.toLong(&ok);
          if (!ok) return krprobe::usageError("config", "kind " + a[i] + " takes an integer");
          NConfigMethods::SetConfig(static_cast<unsigned long>(kind), n);
        }
      }
      print(kindLine(kind));
    }
    return 0;
  }
  if (cmd == "raw") {
    const QVariantMap* set = gPropertyList;
    if (i < a.size() && a[i] == "ordinary") set = gPropertyListFenx;
    else if (i < a.size() && a[i] == "overhead") set = gPropertyListLenk;
    else if (i < a.size()) return krprobe::usageError("config", "raw takes ordinary or overhead");
    print(describe(*set));
    return 0;
  }
  if (cmd == "pagesizes") return krprobeConfigPages(a, i);
  if (cmd == "apps") return printApps();
  if (cmd == "profiles") {
    const int count = NConfigMethods::GetConfigSettingCount();
    long index = 0;
    const int ir = NConfigMethods::GetConfigSettingIndex(&index);
    std::printf("count %d\ncurrent %ld%s\n", count, index, ir == 0 ? "" : " (Setting Index not usable)");
    for (long p = 0; p < count; ++p) {
      QString name;
      NConfigMethods::GetConfigAtIndex(p, 39, &name);
      std::printf("%ld %s\n", p, quoted(name).toUtf8().constData());
    }
    return 0;
  }
  return krprobe::usageError("config", "unknown subcommand '" + cmd + "'");
}

int run(const krprobe::Args& a) {
  QString domainFile;
  unsigned char device = DEFAULT_DEVICE_TYPE ? DEFAULT_DEVICE_TYPE : 16;
  KRUIControllerBase hub;
  hub.construct();
  hub.m_bPickPane = 0;
  hub.m_iPickPane = 0;
  size_t i = 0;
  for (; i < a.size() && a[i].rfind("--", 0) == 0; ++i) {
    const std::string& o = a[i];
    if (o == "--domain" && i + 1 < a.size()) {
      domainFile = QString::fromStdString(a[++i]);
    } else if (o == "--device" && i + 1 < a.size()) {
      device = static_cast<unsigned char>(std::atoi(a[++i].c_str()));
    } else if (o == "--pickpane" && i + 2 < a.size()) {
      hub.m_bPickPane = static_cast<uint8_t>(std::atoi(a[++i].c_str()));
      hub.m_iPickPane = std::atoi(a[++i].c_str());
    } else if (o == "--register") {
      hub.m_bRegisterByExtApp = true;
    } else {
      return krprobe::usageError("config", "unknown option '" + o + "'");
    }
  }
  if (i >= a.size()) return krprobe::usageError("config", "missing subcommand");

  if (kr::bundle::mainBundle().path().empty()) {
    const char* app = std::getenv("KR_MANAGER_APP");
    kr::bundle::setMainBundlePath(app && *app ? app : KR_PROBE_CONFIG_MANAGER_APP);
  }
  if (a[i] == "extapps") {
    installPrintingHooks();
    KRConfigInstallStoreLists();
    return krprobeConfigExtApps(a, i + 1, domainFile);
  }

  QTemporaryDir privateRoot;
  if (!domainFile.isEmpty()) {
    QVariantMap fixture;
    if (kr::plist::readPlistDictionary(domainFile, &fixture) != kr::plist::PlistStatus::Ok) {
      std::fprintf(stderr, "krprobe config: %s is not a property-list dictionary\n", domainFile.toUtf8().constData());
      return 1;
    }
    if (!privateRoot.isValid()) {
      std::fprintf(stderr, "krprobe config: no private root can be made\n");
      return 1;
    }
    setenv("KR_ROOT", privateRoot.path().toUtf8().constData(), 1);
    QString id;
    NConfigMethods::CopyRreferenceID(&id);
    if (kr::prefs::KrPrefsDomain(id).replace(fixture) != kr::prefs::PrefsStatus::Ok) {
      std::fprintf(stderr, "krprobe config: the fixture domain cannot be stored\n");
      return 1;
    }
  }
  installPrintingHooks();
  KRConfigInstallStoreLists();
  const int rc = runCommand(a, i, device);
  NConfigMethods::CloseConfig();
  return rc;
}

const krprobe::KrProbeGroup group("config", kUsage, run);

}  // namespace
