// krprobe config extapps: the extension-application discovery pass over a
// root folder given (KR_ROOT for the pass: its extension folders, its
// Preferences folder and the domain stored there), then the registry as the
// domain stores it. A plain source of the config group (group_config.cpp
// dispatches to it).
#include <QDir>
#include <QFileInfo>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "KRExtAppDiscovery.h"
#include "KrPlistQt.h"
#include "KrPrefs.h"
#include "KrProbe.h"
#include "NConfigMethods.h"

int krprobeConfigExtApps(const krprobe::Args& a, size_t i, const QString& domainFile);

namespace {

std::string quoted(const QString& s) {
  std::string out = "\"";
  for (QChar c : s) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) out += '\\';
    out += QString(c).toUtf8().toStdString();
  }
  return out + "\"";
}

QString text(const QVariantMap& m, const char* key) {
  const QVariant v = m.value(QString::fromLatin1(key));
  return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

std::string number(const QVariantMap& m, const char* key) {
  const QVariant v = m.value(QString::fromLatin1(key));
  bool ok = false;
  const int n = v.toInt(&ok);
  return v.isValid() && v.typeId() != QMetaType::QString && ok ? std::to_string(n) : std::string("-");
}

}  // namespace

// `config extapps <root>`: the pass's result and fixed registrations, then one
// line per stored entry: position, command, bundle, type, location, settings file.
int krprobeConfigExtApps(const krprobe::Args& a, size_t i, const QString& domainFile) {
  if (i + 1 != a.size()) return krprobe::usageError("config", "extapps takes one root folder");
  const QString root = QDir(QString::fromStdString(a[i])).absolutePath();
  if (!QFileInfo(root).isDir()) return krprobe::usageError("config", "extapps: no folder '" + a[i] + "'");
  setenv("KR_ROOT", root.toUtf8().constData(), 1);

  QString id;
  NConfigMethods::CopyRreferenceID(&id);
  if (id.isEmpty()) {
    std::fprintf(stderr, "krprobe config: the manager bundle has no identifier\n");
    return 1;
  }
  const kr::prefs::KrPrefsDomain domain(id);
  if (!domainFile.isEmpty()) {
    QVariantMap fixture;
    if (kr::plist::readPlistDictionary(domainFile, &fixture) != kr::plist::PlistStatus::Ok ||
        kr::prefs::KrPrefsDomain(id).replace(fixture) != kr::prefs::PrefsStatus::Ok) {
      std::fprintf(stderr, "krprobe config: %s cannot be stored as the domain\n", domainFile.toUtf8().constData());
      return 1;
    }
  }

  const int rc = AddExtAppList();
  std::printf("discovery 0x%08X fixed %d\n", static_cast<unsigned>(rc), gExtAppCount);
  const std::optional<QVariant> stored = domain.value(QStringLiteral("Extension App List"));
  if (!stored || stored->typeId() != QMetaType::QVariantList) {
    std::printf("stored none\n");
    return rc == 0 ? 0 : 1;
  }
  const QVariantList list = stored->toList();
  std::printf("stored %lld\n", static_cast<long long>(list.size()));
  for (qsizetype n = 0; n < list.size(); ++n) {
    if (list[n].typeId() != QMetaType::QVariantMap) {
      std::printf("  %lld (not a dictionary)\n", static_cast<long long>(n + 1));
      continue;
    }
    const QVariantMap m = list[n].toMap();
    const QString relative = text(m, "Application Plist Location");
    std::printf("  %lld %s %s type %s %s %s\n", static_cast<long long>(n + 1),
                number(m, "Application Command").c_str(), quoted(text(m, "Application Bundle")).c_str(),
                number(m, "Application Type").c_str(), quoted(text(m, "Application Location")).c_str(),
                quoted(relative.isEmpty() ? text(m, "Application Plist Install Location") : relative).c_str());
  }
  return rc == 0 ? 0 : 1;
}
