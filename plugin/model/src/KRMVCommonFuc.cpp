/*
 * Supplies the plug-in's shared helpers: console logging, finding its own bundle and localized
 * strings, disk space and private files, application lookup, help pages and user defaults.
 * Localized text, the help link and the display mode all pass through pluginBundle(), which works
 * on one BundleState behind a mutex and hands out pointers that stay valid until exit. The
 * free-space and help hooks share a second mutex and are copied out before they are called.
 * setPluginBundlePath() affects only lookups made after it, so it belongs ahead of the first
 * string lookup.
 */
#include "KRMVCommonFuc.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QUuid>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "KRConsoleLog.h"
#include "KRMVInternal.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrLaunch.h"
#include "KrPrefs.h"

namespace krmv {

// Gates KRMVNSLog only; KRMVConsoleLog prints whatever the flag says.
std::atomic<bool> g_LogOn{false};

namespace {

// Formats in up to two passes: vsnprintf uses up the va_list it is given, so the first pass works
// on a copy and ap is kept for a possible second one.
void vconsole(const char* format, va_list ap) {
  char stackBuf[512];
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(stackBuf, sizeof stackBuf, format, copy);
  va_end(copy);
  if (n < 0) return;
  std::string line;
  // n excludes the terminating NUL: 511 characters still fit in the 512-byte buffer, while 512
  // would be cut and take the branch that sizes the string exactly.
  if (static_cast<size_t>(n) < sizeof stackBuf) {
    line.assign(stackBuf, static_cast<size_t>(n));
  } else {
    line.resize(static_cast<size_t>(n) + 1);
    std::vsnprintf(line.data(), line.size(), format, ap);
    line.resize(static_cast<size_t>(n));
  }
  kr::log::consoleWrite(line + "\n");
}

struct BundleState {
  std::mutex mutex;
  QString explicitPath;
  bool explicitSet = false;
  // Bundles are kept for the life of the process: callers hold pointers.
  std::map<std::string, std::unique_ptr<kr::bundle::KrBundle>> bundles;
};

BundleState& bundleState() {
  static BundleState* s = new BundleState;  // never destroyed: used until exit
  return *s;
}

// The bundle folder of the shared object (or program) that holds this code.
std::string ownBundleFolder() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&ownBundleFolder), &info) == 0 || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  const char* file = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
  return kr::bundle::bundlePathForExecutable(file);
}

std::mutex g_sourceMutex;
KRMVFreeSpaceSource g_freeSpace;
KRMVHelpOpener g_helpOpener;

int64_t statvfsFreeSpace(const QString& path) {
  struct statvfs st {};
  if (::statvfs(QFile::encodeName(path).constData(), &st) != 0) return -1;
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize: 1000 blocks of
  // 4096 bytes give 4096000. The -1 above marks a failed query.
  return static_cast<int64_t>(st.f_bavail) * static_cast<int64_t>(st.f_frsize);
}

}  // namespace

void KRMVNSLog(const char* format, ...) {
  if (!g_LogOn.load() || !format) return;
  va_list ap;
  va_start(ap, format);
  vconsole(format, ap);
  va_end(ap);
}

void KRMVConsoleLog(const char* format, ...) {
  if (!format) return;
  va_list ap;
  va_start(ap, format);
  vconsole(format, ap);
  va_end(ap);
}

// An empty path switches back to detecting the bundle folder. Bundles already handed out stay in
// the map, so earlier pointers remain usable.
void setPluginBundlePath(const QString& bundlePath) {
  BundleState& s = bundleState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.explicitPath = bundlePath;
  s.explicitSet = !bundlePath.isEmpty();
}

QString pluginBundleIdentifier() { return QStringLiteral(KR_PLUGIN_BUNDLE_ID); }

const kr::bundle::KrBundle* pluginBundle() {
  BundleState& s = bundleState();
  std::lock_guard<std::mutex> lock(s.mutex);
  // cleanPath makes spellings such as /a/b/ and /a/b share one map entry.
  const std::string path = s.explicitSet ? QDir::cleanPath(s.explicitPath).toStdString() : ownBundleFolder();
  if (path.empty()) return nullptr;
  auto it = s.bundles.find(path);
  if (it == s.bundles.end()) it = s.bundles.emplace(path, std::make_unique<kr::bundle::KrBundle>(path)).first;
  const kr::bundle::KrBundle* b = it->second.get();
  // Found by its identifier: a bundle that names another one is not the plug-in's.
  const std::optional<std::string> id = b->infoString("CFBundleIdentifier");
  if (!id || *id != KR_PLUGIN_BUNDLE_ID) return nullptr;
  return b;
}

// Returns true when the space does not suffice. A missing path, a failed query (-1) and a full
// volume (0) count as that too; 100 bytes free for 100 wanted gives false.
bool CheckDiskSize(const QString& path, uint64_t byteCount) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return true;
  KRMVFreeSpaceSource source;
  {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    // Copied so that the source runs with the mutex released; one that calls setFreeSpaceSource
    // itself would otherwise deadlock.
    source = g_freeSpace;
  }
  const int64_t free = source ? source(path) : statvfsFreeSpace(path);
  if (free <= 0) return true;
  return static_cast<uint64_t>(free) < byteCount;
}

void setFreeSpaceSource(KRMVFreeSpaceSource source) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_freeSpace = std::move(source);
}

// A blank path yields a positive EINVAL, unlike openPrivateFile, which returns negative codes
// because its other results are descriptors.
int ensurePrivateFolder(const QString& path) {
  if (KRMVCommonFuc::isBlank(path)) return EINVAL;
  return kr::folders::ensurePrivateFolder(QFile::encodeName(path).toStdString());
}

int openPrivateFile(const QString& path, bool exclusive) {
  const QByteArray local = QFile::encodeName(path);
  if (local.isEmpty()) return -EINVAL;
  // Not truncated on open: another user's file must stay as it was.
  const int fd = kr::folders::openOwnFile(local.toStdString(), O_WRONLY | O_CREAT | (exclusive ? O_EXCL : 0), true);
  if (fd < 0) return -errno;
  struct stat st {};
  int err = 0;
  // The first failing step sets err and skips the rest. A file that is already empty is not
  // truncated, and O_NONBLOCK is cleared so that later writes through the descriptor block as
  // usual.
  if (::fstat(fd, &st) != 0)
    err = errno;
  else if (st.st_size != 0 && ::ftruncate(fd, 0) != 0)
    err = errno;
  else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0)
    err = errno;
  if (err != 0) {
    ::close(fd);
    return -err;
  }
  return fd;
}

// Sleeps in slices of at most 10 ms, so a raised flag is noticed within about that time: 25 ms
// becomes 10, 10 and 5. A null flag sleeps the whole time, and zero or negative seconds return at
// once. The steady clock keeps wall-clock changes out of it.
void SleepWithFlag(double seconds, const std::atomic<bool>* flag) {
  using clock = std::chrono::steady_clock;
  const auto end = clock::now() + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
  while (!(flag && flag->load())) {
    const auto now = clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<clock::duration>(std::chrono::milliseconds(10), end - now));
  }
}

int FindApplicationForInfo(uint32_t creator, const QString& bundleId, const QString& name, QString* outRef,
                           QUrl* outUrl) {
  if (bundleId.isEmpty() && creator == 0 && name.isEmpty()) return kr::launch::kLaunchParamErr;
  kr::launch::KrDesktopEntry entry;
  // Starts as not found so that the creator and name steps still run when no bundle id is given.
  // Bundle id ranks over creator, and creator over name.
  int st = kKRMVErrAppNotFound;
  if (!bundleId.isEmpty()) st = kr::launch::findApplicationByBundleId(bundleId, &entry);
  if (st != 0 && creator != 0) st = kr::launch::findApplicationByCreator(creator, &entry);
  if (st != 0 && !name.isEmpty()) st = kr::launch::findApplicationByName(name, &entry);
  if (st != 0) return kKRMVErrAppNotFound;
  const QString app = entry.applicationPath();
  if (outRef) {
    // With outRef given, a hit in the Trash counts as not found, and neither output is written.
    if (kr::launch::isInTrash(app) || kr::launch::isInTrash(entry.filePath)) return kKRMVErrAppNotFound;
    *outRef = app;
  }
  if (outUrl) *outUrl = QUrl::fromLocalFile(app);
  return 0;
}

QString CopyCurrentLocaleNumberSeparator(bool decimal) {
  const QLocale loc;
  if (decimal) return loc.decimalPoint();
  if (loc.numberOptions() & QLocale::OmitGroupSeparator) return QString(QLatin1String(""));
  return loc.groupSeparator();
}

void setHelpOpener(KRMVHelpOpener opener) {
  std::lock_guard<std::mutex> lock(g_sourceMutex);
  g_helpOpener = std::move(opener);
}

// Builds the page address from the bundle's HELP_LINK text: a base path /help and a page
// //index.html become /help/index.html. Returns 0, -43 when no usable address results, or -38 when
// opening it failed.
int LocateHelpPage(const QString& pageName) {
  const kr::bundle::KrBundle* b = pluginBundle();
  const std::optional<std::string> base = b ? b->localizedString("HELP_LINK") : std::nullopt;
  if (!base || base->empty()) {
    KRMVConsoleLog("get help link failed");
    return -43;
  }
  QUrl url(QString::fromStdString(*base), QUrl::StrictMode);
  if (!url.isValid() || url.scheme().isEmpty()) {
    KRMVConsoleLog("get help URL failed");
    return -43;
  }
  // Appended as one path component.
  QString path = url.path();
  if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
  QString page = pageName;
  while (page.startsWith(QLatin1Char('/'))) page.remove(0, 1);
  // setPath takes the text as decoded, so a ? in the page name stays part of the path and does not
  // start a query.
  url.setPath(path + page);
  if (!url.isValid()) {
    KRMVConsoleLog("get help URL failed");
    return -43;
  }
  KRMVHelpOpener opener;
  {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    opener = g_helpOpener;
  }
  const bool opened = opener ? opener(url)
                             : QProcess::startDetached(QStringLiteral("xdg-open"), {url.toString(QUrl::FullyEncoded)});
  if (!opened) {
    KRMVConsoleLog("open help URL failed, URL = %s", url.toString().toUtf8().constData());
    return -38;
  }
  return 0;
}

int getDefaultDisplayMode() {
  const kr::bundle::KrBundle* b = pluginBundle();
  const std::optional<std::string> v = b ? b->localizedString("IDS_RESOURCE_LANG_ID") : std::nullopt;
  if (!v) return 0;
  // toInt gives 0 for text that is not a number, the same result as for a missing string; " 2 "
  // reads as 2.
  return QString::fromStdString(*v).trimmed().toInt();
}

namespace detail {

QString managerDomainName() {
  return QString::fromStdString(kr::bundle::mainBundleIdentifierOr(KR_MANAGER_BUNDLE_ID));
}

QVariant userDefault(const QString& key) {
  for (const QString& domain : {managerDomainName(), QStringLiteral(".GlobalPreferences")}) {
    if (!kr::prefs::KrPrefsDomain::isValidName(domain)) continue;
    if (auto v = kr::prefs::KrPrefsDomain(domain).value(key)) return *v;
  }
  return {};
}

}  // namespace detail

}  // namespace krmv

// ---- KRMVCommonFuc ---------------------------------------------------------

QString KRMVCommonFuc::localizedString(const QString& key) {
  const kr::bundle::KrBundle* b = krmv::pluginBundle();
  if (!b) return QString();
  if (key.isNull()) return QString();
  return QString::fromStdString(b->localizedStringOrKey(key.toStdString()));
}

const QString& KRMVCommonFuc::blankAndNewLineCharacters() {
  static const QString chars = QString::fromUtf16(u"\t \u3000\n\r\u0085\u2028");
  return chars;
}

bool KRMVCommonFuc::isBlank(const QString& text) {
  if (text.isNull()) return true;
  const QString& blanks = blankAndNewLineCharacters();
  for (const QChar c : text)
    if (!blanks.contains(c)) return false;
  return true;
}

bool KRMVCommonFuc::isPathExists(const QString& path, int pathKind) {
  if (isBlank(path)) return false;
  const QFileInfo fi(path);
  switch (pathKind) {
    case 0: return fi.exists();
    case 1: return fi.exists() && !fi.isDir();
    case 2: return fi.isDir();
    default: return false;
  }
}

// Not a pure test: a missing folder is created with mode 0700 and then checked again, so true
// means the folder is there now.
bool KRMVCommonFuc::checkDocumentFolderIsExists(const QString& path) {
  if (isBlank(path)) return false;
  if (QFileInfo(path).isDir()) return true;
  return kr::folders::makeDirs(QFile::encodeName(path).toStdString(), 0700) == 0 && QFileInfo(path).isDir();
}

bool KRMVCommonFuc::checkWritableWithPath(const QString& path) {
  if (path.isEmpty() || !QFileInfo::exists(path)) return false;
  return ::access(QFile::encodeName(path).constData(), W_OK) == 0;
}

QString KRMVCommonFuc::mvscanFileName() {
  return QStringLiteral("%1.mvscan").arg(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
}

QString KRMVCommonFuc::tempCacheFolderPath() {
  const QString product = QStringLiteral("/QOR/KorrivanMavlorinEdition");
  const QString caches = QString::fromStdString(kr::folders::path(kr::folders::Folder::UserCaches));
  if (caches.isEmpty())
    return QString::fromStdString(kr::folders::path(kr::folders::Folder::Home)) + product;
  return QStringLiteral("%1/TemporaryItems%2/%3").arg(caches, product, QStringLiteral("mvscan temp"));
}

bool KRMVCommonFuc::hasDarkTheme() {
  const QVariant v = krmv::detail::userDefault(QStringLiteral("AppleInterfaceStyle"));
  // The type is tested because toString would also convert other types; a missing value is invalid
  // and so counts as not dark.
  return v.typeId() == QMetaType::QString && v.toString() == QLatin1String("Dark");
}
