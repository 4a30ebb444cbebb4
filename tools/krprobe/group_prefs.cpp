// krprobe prefs: reads and changes preferences domains from the command line.
// A domain argument holding "/" is taken as the path of a property-list file.
#include <QByteArray>
#include <QDateTime>
#include <QStringList>

#include <cstdio>

#include "KrPrefs.h"
#include "KrProbe.h"

namespace {

using kr::prefs::KrPrefsDomain;
using kr::prefs::PrefsStatus;

const char kUsage[] =
    "  prefs read <domain>                                 print the whole domain\n"
    "  prefs get <domain> <key>                            print one value\n"
    "  prefs set <domain> <key> <int|string value> [--string]\n"
    "                                                      set one key (an integer unless --string\n"
    "                                                      or the value is not a number)\n"
    "      <domain> is a domain name in the user's Preferences folder, or a file path holding \"/\"\n";

// The switch has no default, which lets a compiler warn when a new status is left out; the return
// after it serves values outside the enum.
const char* statusName(PrefsStatus s) {
  switch (s) {
    case PrefsStatus::Ok: return "ok";
    case PrefsStatus::NotFound: return "not found";
    case PrefsStatus::Unreadable: return "unreadable";
    case PrefsStatus::Damaged: return "damaged";
    case PrefsStatus::WriteFailed: return "write failed";
    case PrefsStatus::ParamErr: return "bad domain, key or value (-50)";
  }
  return "unknown";
}

// A file in the current directory needs "./" in front: "x.plist" is taken as a domain name,
// "./x.plist" as a path.
KrPrefsDomain domainFor(const std::string& arg) {
  QString a = QString::fromStdString(arg);
  return a.contains(QLatin1Char('/')) ? KrPrefsDomain::atPath(a) : KrPrefsDomain(a);
}

// Gives a one-line form in which text and escapes can't be confused: a real line break prints as
// \n, while a backslash followed by n prints as \\n.
QString quoted(const QString& s) {
  QString out = QStringLiteral("\"");
  for (QChar c : s) {
    if (c == QLatin1Char('"') || c == QLatin1Char('\\')) {
      out += QLatin1Char('\\');
      out += c;
    } else if (c == QLatin1Char('\n')) {
      out += QLatin1String("\\n");
    } else if (c == QLatin1Char('\t')) {
      out += QLatin1String("\\t");
    } else if (c.unicode() < 0x20) {
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
    } else {
      out += c;
    }
  }
  return out + QLatin1Char('"');
}

// A readable, nested form: strings quoted, dates in ISO form (UTC), data in hex.
QString describe(const QVariant& v, int indent = 0) {
  // Closing brackets line up at pad and elements sit one step deeper at inner; at indent 1 that is
  // 4 and 8 spaces.
  const QString pad(indent * 4, QLatin1Char(' '));
  const QString inner((indent + 1) * 4, QLatin1Char(' '));
  // Chosen by the exact stored type, not by what the value could convert to, so the text "5"
  // prints with quotes and the integer 5 without. Lists and maps call this function again for each
  // element.
  switch (v.typeId()) {
    case QMetaType::QString: return quoted(v.toString());
    case QMetaType::Bool: return v.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::LongLong: return QString::number(v.toLongLong());
    // 17 significant digits are enough to read the same double back; 0.1 therefore prints as
    // 0.10000000000000001.
    case QMetaType::Double: return QString::number(v.toDouble(), 'g', 17);
    case QMetaType::QDateTime: return v.toDateTime().toUTC().toString(Qt::ISODateWithMs);
    case QMetaType::QByteArray: return QLatin1Char('<') + QString::fromLatin1(v.toByteArray().toHex()) + QLatin1Char('>');
    case QMetaType::QVariantList: {
      const QVariantList list = v.toList();
      if (list.isEmpty()) return QStringLiteral("()");
      QString out = QStringLiteral("(\n");
      for (int i = 0; i < list.size(); ++i)
        out += inner + describe(list[i], indent + 1) + (i + 1 < list.size() ? QStringLiteral(",\n") : QStringLiteral("\n"));
      return out + pad + QLatin1Char(')');
    }
    case QMetaType::QVariantMap: {
      const QVariantMap map = v.toMap();
      if (map.isEmpty()) return QStringLiteral("{}");
      QString out = QStringLiteral("{\n");
      // QVariantMap iterates in key order, so the same content prints in the same order each time.
      for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        out += inner + quoted(it.key()) + QStringLiteral(" = ") + describe(it.value(), indent + 1) + QStringLiteral(";\n");
      return out + pad + QLatin1Char('}');
    }
    default: return v.toString();
  }
}

// Returns the exit status, so a caller can report and leave in one statement. The message goes to
// stderr, which keeps stdout for values.
int fail(const char* what, const std::string& domain, PrefsStatus s) {
  std::fprintf(stderr, "krprobe prefs %s: %s: %s\n", what, domain.c_str(), statusName(s));
  return 1;
}

int run(const krprobe::Args& a) {
  if (a.empty()) return krprobe::usageError("prefs", "missing subcommand");
  const std::string& cmd = a[0];
  if (cmd == "read") {
    if (a.size() != 2) return krprobe::usageError("prefs", "read takes <domain>");
    QVariantMap m;
    PrefsStatus s = domainFor(a[1]).read(&m);
    if (s != PrefsStatus::Ok) return fail("read", a[1], s);
    std::printf("%s\n", describe(m).toUtf8().constData());
    return 0;
  }
  if (cmd == "get") {
    if (a.size() != 3) return krprobe::usageError("prefs", "get takes <domain> <key>");
    QVariant v;
    PrefsStatus s = domainFor(a[1]).copyValue(QString::fromStdString(a[2]), &v);
    // Handled apart from the other failures because fail() names only the domain, and here the key
    // is what the user needs to see.
    if (s == PrefsStatus::NotFound) {
      std::fprintf(stderr, "krprobe prefs get: %s: no key \"%s\"\n", a[1].c_str(), a[2].c_str());
      return 1;
    }
    if (s != PrefsStatus::Ok) return fail("get", a[1], s);
    std::printf("%s\n", describe(v).toUtf8().constData());
    return 0;
  }
  if (cmd == "set") {
    // The option counts only as the fifth and last word; any other fifth word fails the size check
    // below.
    bool asString = a.size() == 5 && a[4] == "--string";
    if (a.size() != 4 && !asString) return krprobe::usageError("prefs", "set takes <domain> <key> <value> [--string]");
    QString text = QString::fromStdString(a[3]);
    bool isInt = false;
    // The whole text must be a decimal number that fits 64 bits. "12" is stored as an integer,
    // while "1.5", "12ab" and 9223372036854775808 stay strings. "007" would become 7, so --string
    // is needed to keep its zeros.
    qlonglong n = text.toLongLong(&isInt);
    QVariant value = !asString && isInt ? QVariant(n) : QVariant(text);
    PrefsStatus s = domainFor(a[1]).setValue(QString::fromStdString(a[2]), value);
    if (s != PrefsStatus::Ok) return fail("set", a[1], s);
    // Prints the value built above, not one read back; the quotes show which type was chosen, as
    // in "k" = 5 against "k" = "5".
    std::printf("%s = %s\n", quoted(QString::fromStdString(a[2])).toUtf8().constData(), describe(value).toUtf8().constData());
    return 0;
  }
  return krprobe::usageError("prefs", "unknown subcommand '" + cmd + "'");
}

// Built during static initialisation; this object is what hands run to the probe, as nothing else
// here calls it.
const krprobe::KrProbeGroup group("prefs", kUsage, run);

}  // namespace
