// The system's preferred language and the default wireless interface.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QVariantList>

#include <algorithm>
#include <mutex>
#include <vector>

#include "KRMVCommonFuc.h"
#include "KRMVInternal.h"

namespace krmv {

namespace {

struct LanguageRow {
  bool prefix;  // a case-sensitive prefix test, else a case-insensitive comparison
  const char* code;
  int number;
};

// The fixed order of the tests.
constexpr LanguageRow kLanguages[] = {
    {true, "en", 1},       {true, "fr", 2},        {false, "ja", 0},  {false, "de", 3},  {false, "es", 5},
    {false, "it", 4},      {true, "pt", 10},       {true, "ru", 9},   {true, "ko", 8},   {false, "zh-Hans", 6},
    {false, "zh-Hant", 7}, {false, "nl", 11},      {false, "da", 12}, {false, "fi", 13}, {false, "sv", 14},
};

std::mutex g_wirelessMutex;
KRMVWirelessAddressSource g_wirelessSource;

QString readTrimmed(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return QString::fromLatin1(f.readAll()).trimmed();
}

// The first wireless interface of the kernel's list (interface-index order)
// that has a hardware address.
QString kernelWirelessAddress() {
  const QString root = QStringLiteral("/sys/class/net");
  struct Candidate {
    int index;
    QString address;
  };
  std::vector<Candidate> found;
  for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
    const QString dir = root + QLatin1Char('/') + name;
    if (!QFileInfo(dir + QStringLiteral("/wireless")).isDir() && !QFileInfo::exists(dir + QStringLiteral("/phy80211")))
      continue;
    const QString address = readTrimmed(dir + QStringLiteral("/address")).toLower();
    if (address.isEmpty() || address == QLatin1String("00:00:00:00:00:00")) continue;
    found.push_back({readTrimmed(dir + QStringLiteral("/ifindex")).toInt(), address});
  }
  if (found.empty()) return QString(QLatin1String(""));
  std::stable_sort(found.begin(), found.end(), [](const Candidate& a, const Candidate& b) { return a.index < b.index; });
  return found.front().address;
}

}  // namespace

int ConvertLanguageStringToNumber(const QString& code) {
  if (code.isNull()) return 1;
  for (const LanguageRow& r : kLanguages) {
    const QString c = QLatin1String(r.code);
    if (r.prefix ? code.startsWith(c, Qt::CaseSensitive) : code.compare(c, Qt::CaseInsensitive) == 0) return r.number;
  }
  return 1;
}

bool GetCurSysLanguage(int* outNumber) {
  QStringList languages;
  const QVariant stored = detail::userDefault(QStringLiteral("AppleLanguages"));
  if (stored.typeId() == QMetaType::QVariantList) {
    for (const QVariant& e : stored.toList())
      if (e.typeId() == QMetaType::QString) languages << e.toString();
  } else {
    languages = QLocale::system().uiLanguages();
  }
  if (languages.isEmpty()) return false;
  if (outNumber) *outNumber = ConvertLanguageStringToNumber(languages.first());
  return true;
}

QString DefaultWirelessHardwareAddress() {
  KRMVWirelessAddressSource source;
  {
    std::lock_guard<std::mutex> lock(g_wirelessMutex);
    source = g_wirelessSource;
  }
  QString address = source ? source() : kernelWirelessAddress();
  if (address.isNull()) address = QString(QLatin1String(""));
  return address;
}

void setWirelessAddressSource(KRMVWirelessAddressSource source) {
  std::lock_guard<std::mutex> lock(g_wirelessMutex);
  g_wirelessSource = std::move(source);
}

}  // namespace krmv
