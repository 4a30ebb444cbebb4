/*
 * Keeps three lists of applications inside a settings map: viewers found on the machine,
 * applications added by the user, and extensions. Positions in the lists count from 1, and 0 means
 * not found. Stored plain lists are checked and repaired by one function, while another throws the
 * predefined list away and builds it anew from a scan of installed viewers. That scan is cached
 * under a mutex and reused as long as the files it depends on keep the same stamps.
 */
#include "KRConfigAppLists.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QUrl>

#include <sys/stat.h>

#include <mutex>
#include <vector>

#include "KRCommonApps.h"
#include "KRConfigInternal.h"
#include "KRConfigKinds.h"
#include "KrLaunch.h"
#include "NConfigMethods.h"

namespace kr::config::apps {

// ----- settings: the desktop's stand-ins for the predefined viewers --------
const PredefinedViewer kPredefinedViewers[6] = {
    {"org.kde.okular", 51, true, false},                  // PDF editor, standard edition
    {"com.github.xournalpp.xournalpp", 52, true, false},  // PDF editor, professional edition
    {"org.gnome.Evince", 53, true, false},                // free PDF reader
    {"org.gnome.Papers", 54, false, false},               // the free reader's second identifier
    {"org.gnome.eog", 55, true, false},                   // the system's PDF and image viewer
    {"org.gnome.Shotwell", 56, false, true},              // the system's photo library
};

namespace {

// The value doesn't fit a signed int, so the cast makes it negative; callers can tell it from the
// success value 0.
constexpr int kFailed = static_cast<int>(0xC0000001u);
// The array index is the field number that appFieldKey takes, so the order matters. The strings
// are the keys used in stored entries, and changing one would make existing entries unreadable.
constexpr const char* kAppKeys[5] = {"Application Name", "Application Location", "Application Command",
                                     "Support Format", "Application Description"};
constexpr const char* kExtKeys[6] = {"Application Bundle", "Application Plist Location",
                                     "Application Plist Install Location", "Application Location",
                                     "Application Command", "Application Type"};

QString key(const char* s) { return QString::fromUtf8(s); }

// The leading integer of a version string ("4.0.3" reads 4), as a plain
// string-to-integer read does; 0 when it starts with no digit.
long leadingInteger(const QString& s) {
  // One sign is accepted: "-2b" reads -2. A lone sign or a number too large for long fails the
  // conversion and gives 0.
  const QString t = s.trimmed();
  qsizetype n = 0;
  if (n < t.size() && (t[n] == QLatin1Char('-') || t[n] == QLatin1Char('+'))) ++n;
  while (n < t.size() && t[n].isDigit()) ++n;
  bool ok = false;
  const long v = t.left(n).toLong(&ok);
  return ok ? v : 0;
}

// ----- look-ups of the viewers, cached against the files they read -------

struct Found {
  long command = 0;
  bool mayBeDefault = false;
  // A viewer that fails the test stays in the scan, because it can still supply the default
  // command.
  bool listed = false;  // passes its version test
  QString path;
  QString name;         // display name, else "CFBundleName"
  bool hasInfo = false;
};

struct Scan {
  std::vector<Found> found;  // in look-up order
};

// Everything a look-up of the viewers depends on: the applications folders,
// each candidate entry file and the bundle Info.plist it leads to.
QString stamp(const QString& path) {
  // A missing file has a stamp too, so its later appearance changes the fingerprint. Nanoseconds,
  // size and inode also catch a file replaced within the same second.
  struct stat st {};
  const QByteArray p = QFile::encodeName(path);
  if (::stat(p.constData(), &st) != 0) return QStringLiteral("-|");
  return QStringLiteral("%1.%2:%3:%4|")
      .arg(st.st_mtim.tv_sec)
      .arg(st.st_mtim.tv_nsec)
      .arg(st.st_size)
      .arg(st.st_ino);
}

QString fingerprint(const std::vector<QString>& bundles) {
  QString f;
  const QStringList folders = kr::launch::applicationFolders();
  // Entries are stamped for every viewer in every folder, installed or not, so that installing one
  // later invalidates the cached scan.
  for (const PredefinedViewer& v : kPredefinedViewers)
    for (const QString& dir : folders) {
      const QString entry = dir + QLatin1Char('/') + key(v.bundleId) + QStringLiteral(".desktop");
      f += entry + QLatin1Char('=') + stamp(entry);
    }
  for (const QString& b : bundles) f += b + QLatin1Char('=') + stamp(b + QStringLiteral("/Contents/Info.plist"));
  return f;
}

Scan lookUp(std::vector<QString>* bundles) {
  Scan scan;
  for (const PredefinedViewer& v : kPredefinedViewers) {
    QString ref;
    QUrl url;
    // A viewer that isn't found is left out of the scan altogether, unlike one that is found but
    // fails its version test.
    if (KRFindApplicationForInfo(0, key(v.bundleId), QString(), &ref, &url) != 0) continue;
    Found f;
    f.command = v.command;
    f.mayBeDefault = v.mayBeDefault;
    f.path = url.isLocalFile() ? url.toLocalFile() : ref;
    kr::launch::KrDesktopEntry entry;
    QVariantMap info;
    if (kr::launch::findApplicationByBundleId(key(v.bundleId), &entry) == 0) {
      f.name = entry.name();
      info = kr::launch::infoDictionary(entry);
      // Reported to the caller so that the fingerprint also covers this bundle's Info.plist.
      if (!entry.bundlePath.isEmpty()) bundles->push_back(entry.bundlePath);
    }
    // Falls back to the application's path when the desktop entry was not found or carried no
    // information.
    if (info.isEmpty()) kr::launch::infoDictionaryAtPath(f.path, &info);
    f.hasInfo = !info.isEmpty();
    if (f.name.isEmpty() && isString(info.value(QStringLiteral("CFBundleName"))))
      f.name = info.value(QStringLiteral("CFBundleName")).toString();
    f.listed = true;
    if (v.versionTest) {
      const QVariant version = info.value(QStringLiteral("CFBundleVersion"));
      const QVariant id = info.value(QStringLiteral("CFBundleIdentifier"));
      // "4.0.3" fails and "5.1" passes. A missing version or an empty identifier fails as well.
      f.listed = isString(version) && leadingInteger(version.toString()) > 4 && isString(id) &&
                 !id.toString().isEmpty();
    }
    scan.found.push_back(f);
  }
  return scan;
}

// Guards the three variables below. It stays locked during the look-up, so concurrent callers wait
// for one scan instead of each running their own.
std::mutex g_scanMutex;
QString g_scanStamp;
Scan g_scan;
bool g_scanValid = false;

Scan viewers() {
  std::lock_guard<std::mutex> lock(g_scanMutex);
  if (g_scanValid) {
    std::vector<QString> bundles;
    for (const Found& f : g_scan.found)
      if (f.path.endsWith(QStringLiteral(".app"))) bundles.push_back(f.path);
    // Any difference, whatever its cause, just leads to a fresh look-up.
    if (fingerprint(bundles) == g_scanStamp) return g_scan;
  }
  std::vector<QString> bundles;
  g_scan = lookUp(&bundles);
  g_scanStamp = fingerprint(bundles);
  g_scanValid = true;
  return g_scan;
}

}  // namespace

// A field number past the end gives a null string instead of reading outside the table.
QString appFieldKey(unsigned long field) { return field < 5 ? key(kAppKeys[field]) : QString(); }
QString extFieldKey(unsigned long field) { return field < 6 ? key(kExtKeys[field]) : QString(); }

QString listKey(List list) {
  switch (list) {
    case List::Predefined: return KRConfigKeyString(kind::PredefineAppList);
    case List::User: return KRConfigKeyString(kind::ApplicationList);
    case List::Extension: return KRConfigKeyString(kind::ExtensionAppList);
  }
  return QString();
}

// A missing key or a value of another type reads as an empty list. The result is a copy, so a
// caller that changes it must insert it again.
QVariantList entries(const QVariantMap& ordinary, List list) {
  const QVariant v = ordinary.value(listKey(list));
  return isArray(v) ? v.toList() : QVariantList();
}

int count(const QVariantMap& ordinary, List list) { return static_cast<int>(entries(ordinary, list).size()); }

// Position 1 is the first entry. On failure the output is left untouched, as it is in the two
// field readers below.
bool entryAt(const QVariantMap& ordinary, List list, long position, QVariantMap* out) {
  const QVariantList l = entries(ordinary, list);
  if (position < 1 || position > l.size() || !isDictionary(l[position - 1])) return false;
  *out = l[position - 1].toMap();
  return true;
}

bool intField(const QVariantMap& entry, const QString& k, long* out) {
  int32_t n = 0;
  if (!readInt32(entry.value(k), &n)) return false;
  *out = n;
  return true;
}

bool stringField(const QVariantMap& entry, const QString& k, QString* out) {
  const QVariant v = entry.value(k);
  if (!isString(v)) return false;
  *out = v.toString();
  return true;
}

// Extension entries keep their command under a different key. When several entries share a
// command, the first one wins.
long positionOfCommand(const QVariantMap& ordinary, List list, long command) {
  const QVariantList l = entries(ordinary, list);
  const QString k = list == List::Extension ? extFieldKey(4) : appFieldKey(kKRAppFieldCommand);
  for (qsizetype i = 0; i < l.size(); ++i) {
    long c = 0;
    if (isDictionary(l[i]) && intField(l[i].toMap(), k, &c) && c == command) return static_cast<long>(i + 1);
  }
  return 0;
}

// Checking is all or nothing: one bad entry removes the whole list. Repairs come afterwards, for
// the user list only, and therefore can rely on every entry being a dictionary.
void validatePlainList(QVariantMap* ordinary, QVariantMap* set, bool predefined) {
  if (!ordinary) return;
  const List list = predefined ? List::Predefined : List::User;
  const QString lk = listKey(list);
  const auto it = ordinary->constFind(lk);
  if (it == ordinary->constEnd()) return;
  if (!isArray(*it)) {
    ordinary->remove(lk);
    return;
  }
  QVariantList l = it->toList();
  // The two ranges for command ids depend on the list; a stored id outside its own range makes the
  // list invalid.
  const long lo = predefined ? 50 : kFirstUserId;
  const long hi = predefined ? 99 : kLastUserId;
  bool valid = predefined || l.size() <= kMaxPlainEntries;
  for (const QVariant& e : l) {
    if (!valid) break;
    if (!isDictionary(e) || e.toMap().size() < 2) {
      valid = false;
      break;
    }
    const QVariantMap m = e.toMap();
    QString name, location;
    long command = 0;
    // Name and location are required, but a missing command passes, since the repair step below
    // gives user entries a new one.
    valid = stringField(m, appFieldKey(0), &name) && name.size() <= kMaxAppName &&
            stringField(m, appFieldKey(1), &location) &&
            (!intField(m, appFieldKey(kKRAppFieldCommand), &command) || (command >= lo && command <= hi));
  }
  if (!valid) {
    ordinary->remove(lk);
    return;
  }
  if (predefined) return;

  // Repairs: "Support Format" 0, and an id after "Custom App Index" that no
  // other entry uses.
  const QString indexKey = KRConfigKeyString(72);
  // Reads the list as it stands during the loop, so ids handed out to earlier entries count as
  // used too.
  auto inUse = [&](long id) {
    for (const QVariant& e : l) {
      long c = 0;
      if (intField(e.toMap(), appFieldKey(kKRAppFieldCommand), &c) && c == id) return true;
    }
    return false;
  };
  bool changed = false;
  for (qsizetype i = 0; i < l.size(); ++i) {
    QVariantMap m = l[i].toMap();
    long v = 0;
    bool repaired = false;
    if (!intField(m, appFieldKey(3), &v)) {
      m.insert(appFieldKey(3), number(0));
      repaired = true;
    }
    if (!intField(m, appFieldKey(kKRAppFieldCommand), &v)) {
      long last = set ? intValue(*set, indexKey, 0) : 0;
      long id = 0;
      // The limit equals the number of ids in the range, so the search ends even if all are taken.
      for (int tries = 0; tries <= kLastUserId - kFirstUserId; ++tries) {
        // Continues after the last id given out. The end of the range, or an index outside it,
        // wraps to kFirstUserId; without a settings map the search starts there as well.
        id = last >= kFirstUserId - 1 && last <= kLastUserId - 1 ? last + 1 : kFirstUserId;
        if (!inUse(id)) break;
        last = id;
      }
      m.insert(appFieldKey(kKRAppFieldCommand), number(id));
      // Storing the new id makes the next repair continue after it.
      if (set) set->insert(indexKey, number(id));
      repaired = true;
    }
    if (repaired) {
      l[i] = m;
      changed = true;
    }
  }
  if (changed) ordinary->insert(lk, l);
}

// A position beyond the end appends right after the last entry: position 5 in a list of two
// becomes the third entry, leaving no gap.
bool putPredefined(QVariantMap* ordinary, long position, long command, const QString& name, const QString& location) {
  if (!ordinary || position < 1 || position > kMaxPlainEntries) return false;
  QVariantList l = entries(*ordinary, List::Predefined);
  const QVariantMap entry{{appFieldKey(0), name.isNull() ? QString(QLatin1String("")) : name},
                          {appFieldKey(1), location.isNull() ? QString(QLatin1String("")) : location},
                          {appFieldKey(kKRAppFieldCommand), number(command)}};
  if (position <= l.size())
    l[position - 1] = entry;
  else
    l.append(entry);
  ordinary->insert(listKey(List::Predefined), l);
  return true;
}

int rebuildPredefined(QVariantMap* ordinary, short* defaultCommand) {
  short dflt = 0;
  if (ordinary) ordinary->remove(listKey(List::Predefined));
  const Scan scan = viewers();
  // The first match in table order wins, whether or not it passed its version test; 0 means no
  // candidate was found.
  for (const Found& f : scan.found)
    if (f.mayBeDefault && dflt == 0) dflt = static_cast<short>(f.command);
  if (defaultCommand) *defaultCommand = dflt;
  // A null map is allowed and asks for the default command alone.
  if (!ordinary) return 0;
  long position = 0;
  for (const Found& f : scan.found) {
    if (!f.listed) continue;
    // An entry needs a path, and a name or at least bundle information. On failure the entries
    // already put stay in the map, and the default has already been handed out.
    if (f.path.isEmpty() || (f.name.isEmpty() && !f.hasInfo)) return kFailed;
    // The position advances for listed viewers only, so skipped ones leave no holes.
    putPredefined(ordinary, ++position, f.command, f.name, f.path);
  }
  return 0;
}

}  // namespace kr::config::apps
