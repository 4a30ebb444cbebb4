// krprobe config pagesizes and config main: the custom page sizes of an open
// configuration, and the manager's user-defaults object by kind. A plain
// source of the config group (group_config.cpp dispatches to it).
#include <QString>
#include <QVariant>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "KRMainConfig.h"
#include "KrPrefs.h"
#include "KrProbe.h"
#include "NConfigMethods.h"

int krprobeConfigPages(const krprobe::Args& a, size_t i);
int krprobeConfigMain(const krprobe::Args& a, size_t i);

namespace {

std::string utf8(const QString& s) { return s.toUtf8().toStdString(); }

bool parseInt(const std::string& s, long* out) {
  char* end = nullptr;
  *out = std::strtol(s.c_str(), &end, 10);
  return !s.empty() && end && *end == '\0';
}

// How the working copy holds a value, for the line after the read.
std::string stored(const QVariant& v) {
  if (!v.isValid()) return "none";
  switch (v.typeId()) {
    case QMetaType::QString: return "\"" + utf8(v.toString()) + "\"";
    case QMetaType::Bool: return v.toBool() ? "true" : "false";
    case QMetaType::QVariantMap: return "dictionary of " + std::to_string(v.toMap().size());
    case QMetaType::QVariantList: return "array of " + std::to_string(v.toList().size());
    default: return utf8(v.toString());
  }
}

}  // namespace

// Lists the sizes of one set (the current set's kind when none is named).
int krprobeConfigPages(const krprobe::Args& a, size_t i) {
  bool overhead = gPropertyList && gPropertyList == gPropertyListLenk;
  if (i < a.size()) {
    if (a[i] == "ordinary")
      overhead = false;
    else if (a[i] == "overhead")
      overhead = true;
    else
      return krprobe::usageError("config", "pagesizes takes ordinary or overhead");
  }
  const int count = overhead ? NConfigMethods::GetCustomPagesCountLenk() : NConfigMethods::GetCustomPagesCount();
  std::printf("pagesizes %s count %d\n", overhead ? "overhead" : "ordinary", count);
  for (long p = 1; p <= count; ++p) {
    QString name;
    double w = 0, h = 0;
    signed char unit = -1;
    int id = 0;
    if (overhead) {
      NConfigMethods::GetCustomPageConfigLenk(p, &name, &w, &h, &unit);
      id = NConfigMethods::GetCustomPageSizeIDByIndexLenk(p);
    } else {
      NConfigMethods::GetCustomPageConfig(p, &name, &w, &h, &unit);
      id = NConfigMethods::GetCustomPageSizeIDByIndex(p);
    }
    const char* unitName = unit == 0 ? "in" : unit == 1 ? "mm" : "?";
    std::printf("%ld id %d \"%s\" %.17g x %.17g %s\n", p, id, utf8(name).c_str(), w, h, unitName);
  }
  return 0;
}

// get <kind>: the value readIntValueForKey gives and what the working copy
// then holds, and what the domain file holds; set <kind> <value>:
// setConfigValue and the save into the domain first.
int krprobeConfigMain(const krprobe::Args& a, size_t i) {
  if (i >= a.size() || (a[i] != "get" && a[i] != "set"))
    return krprobe::usageError("config", "main takes get <kind> or set <kind> <value>");
  const bool set = a[i] == "set";
  long kind = 0, value = 0;
  if (i + 1 >= a.size() || !parseInt(a[i + 1], &kind) || KRMainConfig::createKeyString(static_cast<int>(kind)).isNull())
    return krprobe::usageError("config", "main " + a[i] + " takes a kind that has a key");
  if (set && (i + 2 >= a.size() || !parseInt(a[i + 2], &value)))
    return krprobe::usageError("config", "main set takes an integer value");
  if (i + (set ? 3 : 2) != a.size()) return krprobe::usageError("config", "main takes one kind");

  KRMainConfig config;
  const unsigned int rc = config.openConfig(16);
  std::printf("main open 0x%08X\n", rc);
  if (rc != 0) return 1;
  const int k = static_cast<int>(kind);
  const std::string key = utf8(KRMainConfig::createKeyString(k));
  if (set) {
    config.setConfigValue(static_cast<int>(value), k);
    std::printf("main save 0x%08X\n", config.saveConfigToPlist());
  }
  const int read = config.readIntValueForKey(k);
  std::printf("%d \"%s\" = %d (working copy %s)\n", k, key.c_str(), read,
              stored(config.readObjectValueForKey(k)).c_str());
  config.closeConfig();
  QString id;
  NConfigMethods::CopyRreferenceID(&id);
  const auto inDomain = kr::prefs::KrPrefsDomain(id).value(KRMainConfig::createKeyString(k));
  std::printf("main domain %s\n", stored(inDomain.value_or(QVariant())).c_str());
  return 0;
}
