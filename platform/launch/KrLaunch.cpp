/*
 * Finds, describes and starts applications from .desktop entries and application bundles, and
 * keeps login items as files in the autostart folder. Lookups read entries from
 * applicationFolders() in order of priority. Opening one takes its Exec line through splitExec()
 * and commandsFor() to startDetached(), which records the pid and start time in a mutex-guarded
 * map that isLaunchedProcessRunning() and wasLaunchedHere() consult later. Login items are written
 * with quoteExec() and escapeValue(), which splitExec() and unescapeValue() undo on reading.
 */
#include "KrLaunch.h"

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>
#include <map>
#include <mutex>
#include <string_view>

#include "KrBundleCore.h"
#include "KrFnv1a.h"
#include "KrFolders.h"
#include "KrFourCC.h"
#include "KrPlistQt.h"
#include "KrProcInfo.h"

namespace kr::launch {
namespace {

const QString kDesktopSuffix = QStringLiteral(".desktop");
const QString kLoginPathKey = QStringLiteral("X-Korrivan-LoginItem-Path");
const QString kLoginHideKey = QStringLiteral("X-Korrivan-LoginItem-Hide");
const QString kLoginOrderKey = QStringLiteral("X-Korrivan-LoginItem-Order");

QString fromStd(const std::string& s) { return QString::fromStdString(s); }

// Accepts absolute paths only. An unset, empty or relative value gives an empty string, which
// callers take as not set.
QString envPath(const char* name) {
  const QString v = qEnvironmentVariable(name);
  return (!v.isEmpty() && v.startsWith(QLatin1Char('/'))) ? QDir::cleanPath(v) : QString();
}

QString rootDir() { return fromStd(kr::folders::root()); }
QString homeDir() { return fromStd(kr::folders::path(kr::folders::Folder::Home)); }

// With a root folder set, the environment variable is ignored and the path always derives from
// homeDir().
QString dataHome() {
  if (rootDir().isEmpty())
    if (QString v = envPath("XDG_DATA_HOME"); !v.isEmpty()) return v;
  return homeDir() + QStringLiteral("/.local/share");
}

QString configHome() {
  if (rootDir().isEmpty())
    if (QString v = envPath("XDG_CONFIG_HOME"); !v.isEmpty()) return v;
  return homeDir() + QStringLiteral("/.config");
}

// Relative elements are skipped. When none is left, or a root is set, the two standard folders
// below the root are used: root "/tmp/r" gives "/tmp/r/usr/local/share", then "/tmp/r/usr/share".
QStringList dataDirs() {
  const QString root = rootDir();
  QStringList out;
  if (root.isEmpty()) {
    for (const QString& d : qEnvironmentVariable("XDG_DATA_DIRS").split(QLatin1Char(':'), Qt::SkipEmptyParts))
      if (d.startsWith(QLatin1Char('/'))) out << QDir::cleanPath(d);
  }
  if (out.isEmpty()) out << root + QStringLiteral("/usr/local/share") << root + QStringLiteral("/usr/share");
  return out;
}

// Key-file value escapes: \s \n \t \r \\ (others are kept as written).
QString unescapeValue(const QString& v) {
  QString out;
  out.reserve(v.size());
  for (qsizetype i = 0; i < v.size(); ++i) {
    const QChar c = v[i];
    // A backslash at the very end has no partner and is kept as it is.
    if (c != QLatin1Char('\\') || i + 1 >= v.size()) {
      out += c;
      continue;
    }
    const QChar n = v[++i];
    switch (n.unicode()) {
      case 's': out += QLatin1Char(' '); break;
      case 'n': out += QLatin1Char('\n'); break;
      case 't': out += QLatin1Char('\t'); break;
      case 'r': out += QLatin1Char('\r'); break;
      case '\\': out += QLatin1Char('\\'); break;
      default: out += QLatin1Char('\\'); out += n; break;
    }
  }
  return out;
}

// Writes what unescapeValue() reads back. A leading space becomes \s because readGroup() trims the
// raw value before unescaping it, which would swallow a plain one.
QString escapeValue(const QString& v) {
  QString out;
  for (qsizetype i = 0; i < v.size(); ++i) {
    const QChar c = v[i];
    if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
    else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
    else if (c == QLatin1Char('\t')) out += QStringLiteral("\\t");
    else if (c == QLatin1Char('\r')) out += QStringLiteral("\\r");
    else if (c == QLatin1Char(' ') && i == 0) out += QStringLiteral("\\s");
    else out += c;
  }
  return out;
}

// The [Desktop Entry] group of a key file; false when the file cannot be read
// or has no such group.
bool readGroup(const QString& path, QMap<QString, QString>* keys) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  // Files above 1 MiB are refused before their contents are read into memory.
  if (f.size() > 1024 * 1024) return false;
  const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  bool inGroup = false, seen = false;
  for (QString line : lines) {
    if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
    const QString t = line.trimmed();
    if (t.isEmpty() || t.startsWith(QLatin1Char('#'))) continue;
    if (t.startsWith(QLatin1Char('['))) {
      // Any other group header switches collecting off, so keys of action groups, for example, do
      // not mix with the main ones.
      inGroup = (t == QStringLiteral("[Desktop Entry]"));
      seen = seen || inGroup;
      continue;
    }
    if (!inGroup) continue;
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips lines without "=" (-1) and lines with nothing before it (0).
    if (eq <= 0) continue;
    const QString key = line.left(eq).trimmed();
    if (key.contains(QLatin1Char('['))) continue;  // localized forms
    // The first occurrence of a key wins. Trimming comes before unescaping so that an escaped
    // space at either end survives.
    if (!keys->contains(key)) keys->insert(key, unescapeValue(line.mid(eq + 1).trimmed()));
  }
  return seen;
}

// The id becomes a file name in findApplicationByBundleId(), so anything that could lead out of
// the folder or cut the name short is refused.
bool isUsableId(const QString& id) {
  return !id.isEmpty() && !id.contains(QLatin1Char('/')) && !id.contains(QChar(0)) && id != QStringLiteral(".") &&
         id != QStringLiteral("..");
}

// The entries of every applications folder, in search order; an id found in
// an earlier folder hides later ones.
template <typename Pred>
int findEntry(Pred match, KrDesktopEntry* out) {
  QStringList seenIds;
  for (const QString& dir : applicationFolders()) {
    QDir d(dir);
    const QStringList files = d.entryList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable, QDir::Name);
    for (const QString& file : files) {
      const QString id = file.chopped(kDesktopSuffix.size());
      if (seenIds.contains(id)) continue;
      // Noted before the entry is read, so even one that is rejected below hides the same id in
      // later folders.
      seenIds << id;
      KrDesktopEntry e;
      if (readDesktopEntry(d.filePath(file), &e) != 0) continue;
      if (isInTrash(e.filePath) || isInTrash(e.applicationPath())) continue;
      if (!QFileInfo::exists(e.applicationPath())) continue;
      if (match(e)) {
        // Callers may pass null when they only want to know whether an entry exists.
        if (out) *out = e;
        return kLaunchOk;
      }
    }
  }
  return kLaunchAppNotFound;
}

// The processes started here: pid -> start time, 0 when it had already ended
// when it was recorded. Never destroyed, so that watcher threads still polling
// at exit do not reach a destroyed lock.
struct Launched {
  std::mutex mutex;
  std::map<pid_t, uint64_t> starts;
};
Launched& launched() {
  // The static's initialization is thread-safe, so two threads making the first call still share
  // one object.
  static Launched* l = new Launched;
  return *l;
}

// Records the pid even when the process cannot be read or is already a zombie, with start time 0.
// A pid that the system hands out again overwrites its older record. The process is looked up
// before the lock is taken, which keeps the locked part short.
void rememberLaunched(pid_t pid) {
  kr::process::KrProcInfo info;
  const uint64_t start =
      kr::process::readProcInfo(pid, &info) == 0 && !info.isZombie() ? info.startTime : 0;
  std::lock_guard<std::mutex> lock(launched().mutex);
  launched().starts[pid] = start;
}

// Files as whole absolute paths, so that none can be taken for an option.
QStringList absolutePaths(const QStringList& files) {
  QStringList out;
  // In /tmp a file named "-v" becomes "/tmp/-v". Empty names stay empty, so the list keeps its
  // length and order.
  for (const QString& f : files) out << (f.isEmpty() ? f : QFileInfo(f).absoluteFilePath());
  return out;
}

// Whether an argument word holds the field code `code` (a "%%" pair is a
// literal percent sign, not the start of a code).
bool hasFieldCode(const QString& w, QChar code) {
  for (qsizetype i = 0; i + 1 < w.size(); ++i) {
    if (w[i] != QLatin1Char('%')) continue;
    if (w[i + 1] == code) return true;
    // Steps over the second character as well: in "%%f" the pair is consumed first, so its second
    // "%" is not joined with the "f".
    ++i;
  }
  return false;
}

int startDetached(const QStringList& command, pid_t* pid) {
  if (command.isEmpty() || command.first().isEmpty()) return kLaunchParamErr;
  qint64 p = 0;
  QProcess proc;
  proc.setProgram(command.first());
  proc.setArguments(command.mid(1));
  // The child reads end-of-file instead of sharing this process's standard input.
  proc.setStandardInputFile(QProcess::nullDevice());
  if (!proc.startDetached(&p) || p <= 0) return kLaunchFailed;
  // Recorded before the caller learns the pid, so an immediate isLaunchedProcessRunning() finds
  // it.
  rememberLaunched(static_cast<pid_t>(p));
  if (pid) *pid = static_cast<pid_t>(p);
  return kLaunchOk;
}

// Only builds the path and does not check that the file exists. A failed plist read leaves the map
// empty and leads to the same fallback as a missing name: "/x/Foo.app" gives
// "/x/Foo.app/Contents/MacOS/Foo".
QString bundleExecutable(const QString& bundle) {
  QVariantMap info;
  kr::plist::readPlistDictionary(bundle + QStringLiteral("/Contents/Info.plist"), &info);
  QString exe = info.value(QStringLiteral("CFBundleExecutable")).toString();
  // A name with a slash could point outside Contents/MacOS, so it is not used.
  if (exe.isEmpty() || exe.contains(QLatin1Char('/'))) {
    exe = QFileInfo(bundle).completeBaseName();
  }
  return bundle + QStringLiteral("/Contents/MacOS/") + exe;
}

}  // namespace

// The order is the priority of the search: the user's data folder, the Applications folder, then
// the system folders. Removing duplicates keeps the first occurrence and thus the order.
QStringList applicationFolders() {
  QStringList out;
  out << dataHome() + QStringLiteral("/applications");
  out << fromStd(kr::folders::path(kr::folders::Folder::Applications)) + QStringLiteral("/share/applications");
  for (const QString& d : dataDirs()) out << d + QStringLiteral("/applications");
  out.removeDuplicates();
  return out;
}

QString autostartFolder() { return configHome() + QStringLiteral("/autostart"); }

// Judges by the path's text alone, without touching the disk. ".Trash" and names like
// ".Trash-1000" count at any depth, while plain "Trash" counts only directly below .local/share:
// "/home/u/.local/share/Trash/files/a" is in the trash and "/data/Trash/a" is not.
bool isInTrash(const QString& path) {
  const QStringList parts = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  for (qsizetype i = 0; i < parts.size(); ++i) {
    const QString& p = parts[i];
    if (p == QStringLiteral(".Trash") || p.startsWith(QStringLiteral(".Trash-"))) return true;
    if (p == QStringLiteral("Trash") && i >= 2 && parts[i - 1] == QStringLiteral("share") &&
        parts[i - 2] == QStringLiteral(".local"))
      return true;
  }
  return false;
}

// Writes *out only after all checks have passed. A wrong type, a hidden entry and an unusable Exec
// line all give kLaunchParamErr; only a missing file gives kLaunchFileNotFound.
int readDesktopEntry(const QString& path, KrDesktopEntry* out) {
  if (path.isEmpty() || !out) return kLaunchParamErr;
  if (!QFileInfo::exists(path)) return kLaunchFileNotFound;
  KrDesktopEntry e;
  if (!readGroup(path, &e.keys)) return kLaunchParamErr;
  if (e.value(QStringLiteral("Type")) != QStringLiteral("Application")) return kLaunchParamErr;
  if (e.value(QStringLiteral("Hidden")) == QStringLiteral("true")) return kLaunchParamErr;
  QStringList words;
  // Splitting here as well means that an entry this function returns has a command line that can
  // be parsed.
  if (e.exec().isEmpty() || !splitExec(e.exec(), &words) || words.isEmpty()) return kLaunchParamErr;
  e.filePath = QFileInfo(path).absoluteFilePath();
  e.id = QFileInfo(path).fileName();
  if (e.id.endsWith(kDesktopSuffix)) e.id.chop(kDesktopSuffix.size());
  // A bare program name such as "foo" has no location to derive a bundle from, so bundlePath stays
  // empty.
  if (words.first().startsWith(QLatin1Char('/')))
    e.bundlePath = fromStd(kr::bundle::bundlePathForExecutable(QDir::cleanPath(words.first()).toStdString()));
  *out = e;
  return kLaunchOk;
}

// Goes straight to the file named after the id in each folder instead of listing the folders, as
// findEntry() does.
int findApplicationByBundleId(const QString& bundleId, KrDesktopEntry* out) {
  if (!isUsableId(bundleId)) return kLaunchParamErr;
  for (const QString& dir : applicationFolders()) {
    const QString file = dir + QLatin1Char('/') + bundleId + kDesktopSuffix;
    if (!QFileInfo::exists(file)) continue;
    KrDesktopEntry e;
    if (readDesktopEntry(file, &e) != 0) continue;
    if (isInTrash(e.filePath) || isInTrash(e.applicationPath()) || !QFileInfo::exists(e.applicationPath()))
      return kLaunchAppNotFound;  // the first entry of an id hides later ones
    if (out) *out = e;
    return kLaunchOk;
  }
  return kLaunchAppNotFound;
}

// "Foo" and "Foo.app" both find an entry named "Foo", and so does the file name of its application
// path. With several matches, the first in search order wins.
int findApplicationByName(const QString& name, KrDesktopEntry* out) {
  if (name.isEmpty()) return kLaunchParamErr;
  return findEntry(
      [&](const KrDesktopEntry& e) {
        return QFileInfo(e.applicationPath()).fileName() == name || e.name() == name ||
               (e.name() + QStringLiteral(".app")) == name;
      },
      out);
}

// Zero stands for no creator and is refused. Entries whose creator value does not parse as a
// four-character code never match.
int findApplicationByCreator(uint32_t creator, KrDesktopEntry* out) {
  if (creator == 0) return kLaunchParamErr;
  return findEntry(
      [&](const KrDesktopEntry& e) {
        uint32_t c = 0;
        return kr::fourCCFromString(e.value(QStringLiteral("X-Korrivan-Creator")).toLatin1().toStdString(), &c) &&
               c == creator;
      },
      out);
}

// A bundle's own Info.plist is the source when there is one, and a failed read then gives an empty
// map. Otherwise the dictionary is put together from the entry, where X-CFBundleVersion, for
// instance, supplies CFBundleVersion.
QVariantMap infoDictionary(const KrDesktopEntry& e) {
  QVariantMap info;
  if (!e.bundlePath.isEmpty()) {
    kr::plist::readPlistDictionary(e.bundlePath + QStringLiteral("/Contents/Info.plist"), &info);
    return info;
  }
  info.insert(QStringLiteral("CFBundleIdentifier"), e.id);
  const QString name = e.keys.contains(QStringLiteral("X-CFBundleName")) ? e.value(QStringLiteral("X-CFBundleName"))
                                                                          : e.name();
  if (!name.isEmpty()) info.insert(QStringLiteral("CFBundleName"), name);
  for (const char* k : {"CFBundleVersion", "CFBundleShortVersionString"}) {
    const QString key = QStringLiteral("X-") + QLatin1String(k);
    if (e.keys.contains(key)) info.insert(QLatin1String(k), e.value(key));
  }
  return info;
}

int infoDictionaryAtPath(const QString& appPath, QVariantMap* out) {
  if (appPath.isEmpty() || !out) return kLaunchParamErr;
  if (!QFileInfo::exists(appPath)) return kLaunchFileNotFound;
  if (appPath.endsWith(kDesktopSuffix)) {
    KrDesktopEntry e;
    if (int st = readDesktopEntry(appPath, &e)) return st;
    *out = infoDictionary(e);
    return kLaunchOk;
  }
  QVariantMap info;
  // Here, unlike in infoDictionary(), a plist that cannot be read is an error, and *out stays
  // untouched.
  if (kr::plist::readPlistDictionary(appPath + QStringLiteral("/Contents/Info.plist"), &info) !=
      kr::plist::PlistStatus::Ok)
    return kLaunchParamErr;
  *out = info;
  return kLaunchOk;
}

// Splits at blanks outside double quotes and leaves field codes for commandsFor() to expand. The
// line: a "b c"d "" gives three words: "a", "b cd" and an empty one. On false *words is unchanged;
// a null pointer makes this a mere syntax check.
bool splitExec(const QString& exec, QStringList* words) {
  QStringList out;
  QString cur;
  // inWord is kept apart from cur being empty, so that "" yields an empty argument while a run of
  // blanks yields none.
  bool inWord = false, quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      if (c == QLatin1Char('"')) {
        quoted = false;
      } else if (c == QLatin1Char('\\')) {
        if (i + 1 >= exec.size()) return false;
        const QChar n = exec[++i];
        // Inside quotes a backslash may precede only these four characters; anything else makes
        // the whole line invalid.
        if (n != QLatin1Char('"') && n != QLatin1Char('`') && n != QLatin1Char('$') && n != QLatin1Char('\\'))
          return false;
        cur += n;
      } else {
        cur += c;
      }
      continue;
    }
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) {
      if (inWord) out << cur;
      cur.clear();
      inWord = false;
    } else if (c == QLatin1Char('"')) {
      quoted = inWord = true;
    } else {
      cur += c;
      inWord = true;
    }
  }
  if (quoted) return false;
  if (inWord) out << cur;
  if (words) *words = out;
  return true;
}

// Turns an entry and its files into argument lists, one per process to start, without a shell.
// *commands is cleared first, so it is empty after a failure in parsing. An Exec line without file
// codes gives one command that does not mention the files.
bool commandsFor(const KrDesktopEntry& entry, const QStringList& givenFiles, std::vector<QStringList>* commands) {
  if (!commands) return false;
  commands->clear();
  QStringList words;
  if (!splitExec(entry.exec(), &words) || words.isEmpty()) return false;
  const QStringList files = absolutePaths(givenFiles);
  QStringList urls;
  for (const QString& f : files) urls << QUrl::fromLocalFile(f).toString(QUrl::FullyEncoded);

  // Which single-file code the arguments use decides how many processes start.
  bool single = false, singleIsUrl = false;
  // Starts at 1 because the program word takes no field codes.
  for (qsizetype wi = 1; wi < words.size(); ++wi) {
    if (hasFieldCode(words[wi], QLatin1Char('f'))) single = true;
    if (hasFieldCode(words[wi], QLatin1Char('u'))) single = singleIsUrl = true;
  }
  // With three files, "app %f" makes three commands of one file each, whereas "app %F" makes one
  // command with all three. Without files there is still one run.
  const int runs = (single && files.size() > 1) ? static_cast<int>(files.size()) : 1;
  for (int run = 0; run < runs; ++run) {
    QStringList cmd;
    for (qsizetype wi = 0; wi < words.size(); ++wi) {
      const QString& w = words[wi];
      if (wi > 0 && (w == QStringLiteral("%F") || w == QStringLiteral("%U"))) {
        // Adds one argument per file, and none for an empty list.
        cmd << (w == QStringLiteral("%F") ? files : urls);
        continue;
      }
      if (wi > 0 && w == QStringLiteral("%i")) {
        // Becomes two arguments, or none when the entry has no icon.
        if (!entry.value(QStringLiteral("Icon")).isEmpty()) cmd << QStringLiteral("--icon") << entry.value(QStringLiteral("Icon"));
        continue;
      }
      QString out;
      bool dropWord = false;
      for (qsizetype i = 0; i < w.size(); ++i) {
        // Ordinary characters, and a "%" at the end of the word, are copied unchanged.
        if (w[i] != QLatin1Char('%') || i + 1 >= w.size()) {
          out += w[i];
          continue;
        }
        const QChar code = w[++i];
        if (wi == 0) {  // the program: only "%%" means something there
          // "%%" gives "%" here, and "%f" stays "%f".
          out += QLatin1Char('%');
          if (code != QLatin1Char('%')) out += code;
          continue;
        }
        switch (code.unicode()) {
          case '%': out += QLatin1Char('%'); break;
          case 'f':
          case 'u':
            if (files.isEmpty()) {
              // Without files a word that is just the code disappears, while "--file=%f" stays as
              // "--file=".
              if (w.size() == 2) dropWord = true;
            } else {
              const QString one = singleIsUrl && code == QLatin1Char('u') ? urls.value(run) : files.value(run);
              out += one;
            }
            break;
          case 'c': out += entry.name(); break;
          case 'k': out += entry.filePath; break;
          default: break;  // %F/%U inside a word, deprecated and unknown codes: dropped
        }
      }
      // A word that began with a code and expanded to nothing is left out, but an empty argument
      // written as "" in the Exec line is kept.
      if (!dropWord && !(out.isEmpty() && w.startsWith(QLatin1Char('%')))) cmd << out;
    }
    commands->push_back(cmd);
  }
  return true;
}

// Stops at the first command that fails to start. Processes started before it keep running, and
// *firstPid already holds the first one's pid.
int openWith(const KrDesktopEntry& entry, const QStringList& files, pid_t* firstPid) {
  std::vector<QStringList> commands;
  if (!commandsFor(entry, files, &commands) || commands.empty()) return kLaunchParamErr;
  bool first = true;
  for (const QStringList& cmd : commands) {
    pid_t pid = 0;
    if (int st = startDetached(cmd, &pid)) return st;
    if (first && firstPid) *firstPid = pid;
    first = false;
  }
  return kLaunchOk;
}

// Handles three kinds of path: a .desktop file goes through its Exec line, a folder is taken as a
// bundle, and any other file must be executable and is started directly.
int launchAtPath(const QString& appPath, const QStringList& files, pid_t* firstPid) {
  if (appPath.isEmpty()) return kLaunchParamErr;
  const QFileInfo fi(appPath);
  if (!fi.exists()) return kLaunchFileNotFound;
  if (appPath.endsWith(kDesktopSuffix)) {
    KrDesktopEntry e;
    if (int st = readDesktopEntry(appPath, &e)) return st;
    return openWith(e, files, firstPid);
  }
  if (fi.isDir()) {
    const QString bundle = QDir::cleanPath(fi.absoluteFilePath());
    QVariantMap info;
    kr::plist::readPlistDictionary(bundle + QStringLiteral("/Contents/Info.plist"), &info);
    KrDesktopEntry e;
    const QString id = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    // An entry is used only when it leads back to this very bundle; another copy with the same
    // identifier would otherwise start in its place. Going through the entry applies the arguments
    // of its Exec line.
    if (isUsableId(id) && findApplicationByBundleId(id, &e) == 0 && QDir::cleanPath(e.bundlePath) == bundle)
      return openWith(e, files, firstPid);
    const QString exe = bundleExecutable(bundle);
    // isExecutable() is also true for a folder that can be searched, hence the extra isFile()
    // check.
    if (!QFileInfo(exe).isExecutable() || !QFileInfo(exe).isFile()) return kLaunchAppNotFound;
    return startDetached(QStringList{exe} + absolutePaths(files), firstPid);
  }
  if (!fi.isExecutable()) return kLaunchAppNotFound;
  return startDetached(QStringList{fi.absoluteFilePath()} + absolutePaths(files), firstPid);
}

// A pid alone is not enough, since the system reuses pids. The process counts as running only if
// its present start time equals the recorded one. The lock covers just the map lookup, not the
// reading of process data.
bool isLaunchedProcessRunning(pid_t pid) {
  uint64_t start = 0;
  {
    std::lock_guard<std::mutex> lock(launched().mutex);
    auto it = launched().starts.find(pid);
    if (it == launched().starts.end()) return false;
    start = it->second;
  }
  // Without a start time the process had ended before it was recorded; any
  // process with that pid now is another one.
  if (start == 0) return false;
  kr::process::KrProcInfo info;
  if (kr::process::readProcInfo(pid, &info) != 0 || info.isZombie()) return false;
  return info.startTime == start;
}

// Stays true after the process has ended, because records are not erased.
bool wasLaunchedHere(pid_t pid) {
  std::lock_guard<std::mutex> lock(launched().mutex);
  return launched().starts.count(pid) != 0;
}

// Writes words that splitExec() gives back unchanged, apart from "%", which is doubled so that
// commandsFor() takes it literally: 50% becomes "50%%". Every argument is quoted, so an empty one
// survives as "".
QString quoteExec(const QStringList& args) {
  QStringList quoted;
  for (const QString& a : args) {
    QString q = QStringLiteral("\"");
    for (const QChar c : a) {
      if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
        q += QLatin1Char('\\');
      if (c == QLatin1Char('%')) q += QLatin1Char('%');
      q += c;
    }
    q += QLatin1Char('"');
    quoted << q;
  }
  return quoted.join(QLatin1Char(' '));
}

std::vector<KrLoginItem> readLoginItems() {
  struct Ordered {
    int order;
    QString file;
    KrLoginItem item;
  };
  std::vector<Ordered> found;
  QDir d(autostartFolder());
  for (const QString& file : d.entryList({QStringLiteral("korrivan-login-*.desktop")}, QDir::Files, QDir::Name)) {
    QMap<QString, QString> keys;
    // A file without the path key is no login item of ours even if its name fits;
    // writeLoginItems() leaves such files alone too.
    if (!readGroup(d.filePath(file), &keys) || !keys.contains(kLoginPathKey)) continue;
    found.push_back({keys.value(kLoginOrderKey).toInt(), file,
                     {keys.value(kLoginPathKey), keys.value(kLoginHideKey) == QStringLiteral("true")}});
  }
  // A missing or malformed order reads as 0. The stable sort keeps items of equal order in the
  // file-name order of the listing.
  std::stable_sort(found.begin(), found.end(), [](const Ordered& a, const Ordered& b) { return a.order < b.order; });
  std::vector<KrLoginItem> out;
  for (const Ordered& o : found) out.push_back(o.item);
  return out;
}

// Replaces the stored list with the given one. New files are written before outdated ones are
// removed, so a failure while writing returns with the outdated files still in place.
int writeLoginItems(const std::vector<KrLoginItem>& items) {
  const QString dir = autostartFolder();
  if (kr::folders::makeDirs(dir.toStdString(), 0700) != 0) return kLaunchParamErr;
  QDir d(dir);
  QStringList keep;
  int order = 0;
  for (const KrLoginItem& item : items) {
    if (item.path.isEmpty()) continue;
    // Paths that differ only in case or in redundant slashes get the same file, and the later item
    // overwrites the earlier.
    const QByteArray key = QDir::cleanPath(item.path).toLower().toUtf8();
    // One file per item, named by the FNV-1a of its lower-case path.
    const uint64_t h = kr::fnv1a64(std::string_view(key.constData(), static_cast<size_t>(key.size())));
    // Padded to 16 hex digits, so a hash of 0xab gives "korrivan-login-00000000000000ab.desktop".
    const QString file = QStringLiteral("korrivan-login-%1.desktop").arg(h, 16, 16, QLatin1Char('0'));
    QString program = item.path;
    // Exec needs a program to run, so a bundle folder is replaced by its executable; the path key
    // keeps the item's path as given.
    if (QFileInfo(item.path).isDir()) program = bundleExecutable(QDir::cleanPath(item.path));
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\n");
    text += QStringLiteral("Name=") + escapeValue(QFileInfo(item.path).completeBaseName()) + QLatin1Char('\n');
    // The two layers go on in the reverse of reading order: /a$b is quoted to "/a\$b" and then
    // escaped to "/a\\$b". readGroup() takes off the outer layer and splitExec() the inner.
    text += QStringLiteral("Exec=") + escapeValue(quoteExec({program})) + QLatin1Char('\n');
    text += kLoginPathKey + QLatin1Char('=') + escapeValue(item.path) + QLatin1Char('\n');
    text += kLoginHideKey + QLatin1Char('=') + (item.hide ? QStringLiteral("true") : QStringLiteral("false")) +
            QLatin1Char('\n');
    // The number rises only for items that are written, so skipped empty paths leave no gaps.
    text += kLoginOrderKey + QLatin1Char('=') + QString::number(order++) + QLatin1Char('\n');
    // QSaveFile writes to a temporary file and renames it on commit(), so a reader never meets a
    // half-written entry. commit() also reports errors of the earlier write.
    QSaveFile out(d.filePath(file));
    if (!out.open(QIODevice::WriteOnly)) return kLaunchParamErr;
    out.write(text.toUtf8());
    if (!out.commit()) return kLaunchParamErr;
    keep << file;
  }
  for (const QString& file : d.entryList({QStringLiteral("korrivan-login-*.desktop")}, QDir::Files)) {
    if (keep.contains(file)) continue;
    QMap<QString, QString> keys;
    // The file is read first, so that only files holding our path key are deleted.
    if (readGroup(d.filePath(file), &keys) && keys.contains(kLoginPathKey) && !d.remove(file)) return kLaunchParamErr;
  }
  return kLaunchOk;
}

}  // namespace kr::launch
