// The plug-in's common functions: localized texts from the plug-in's own
// bundle, blank and path checks, the export folder and file name, disk space,
// waiting with a stop flag, finding the partner application, login items,
// number separators, help pages, the Wi-Fi password keychain item, the dark
// menu bar test and the plug-in's switchable console log.
//
// KRMVCommonFuc is a class of static members only. The free functions live in
// namespace krmv: the manager has functions of the same names (the plug-in is
// loaded into the manager, which exports its symbols), and the plug-in's own
// ones behave differently.
//
// The plug-in's bundle is the bundle folder of the library that holds this
// code (".../KorrivanMavlorinEdition.bundle/Contents/MacOS/<library>") when its
// Info.plist names the plug-in's bundle identifier (the build setting
// KR_PLUGIN_BUNDLE_ID); krmv::setPluginBundlePath() names it explicitly
// (tests, or a loader that knows the path).
//
// Every function may be called from any thread, reports failure by its result
// (false, a null string, a negative status or the keychain's status) and never
// throws. Nothing here logs a password.
#pragma once

#include <QString>
#include <QUrl>

#include <atomic>
#include <cstdint>
#include <functional>

class QImage;
class QPixmap;

namespace kr::bundle {
class KrBundle;
}

class KRMVCommonFuc {
 public:
  KRMVCommonFuc() = delete;

  // The text of `key` in the plug-in bundle's "Localizable" table; the key
  // itself when the table lacks it; a null QString when the plug-in's bundle
  // is not found.
  static QString localizedString(const QString& key);

  // Tab, space, ideographic space (U+3000), line feed, carriage return, next
  // line (U+0085) and line separator (U+2028).
  static const QString& blankAndNewLineCharacters();
  // True for a null string and for one made only of those characters.
  static bool isBlank(const QString& text);

  // Kind 0 any item, 1 an item that is not a directory, 2 a directory; false
  // for a blank path or another kind. Links are followed.
  static bool isPathExists(const QString& path, int pathKind);
  // True when `path` is a directory or could be created with its parents
  // (each folder made here gets mode 0700 at most: umask can only narrow it).
  static bool checkDocumentFolderIsExists(const QString& path);
  // False for a null or missing path; else whether this process may write there.
  static bool checkWritableWithPath(const QString& path);

  // The image's bitmap for its whole size (a null image for a null pixmap).
  // Defined in kr_plugin_message, the library with Qt's GUI module.
  static QImage nsImageToCGImageRef(const QPixmap& image);

  // A new UUID in upper-case standard text form followed by ".mvscan".
  static QString mvscanFileName();
  // The export folder: "<caches>/TemporaryItems/QOR/KorrivanMavlorinEdition/mvscan temp"
  // (the user's caches folder of kr::folders). Computed only; not created.
  static QString tempCacheFolderPath();

  // True when the user default "AppleInterfaceStyle" (the manager's domain,
  // then the global domain) is the string "Dark". Read at each call.
  static bool hasDarkTheme();

  // The Wi-Fi password item, shared with the manager: generic password, label
  // and account both `username` exactly as given, the description
  // "Korrivan Manager Mavlorin Edition Password", the password's UTF-8 bytes.
  // Adds only: -25299 (duplicate item) when an item with that account exists.
  // -1001 for a null username or password (logged, without the password).
  static int saveWiFiEnableKeychainItemWithUsername(const QString& username, const QString& password);
  // 0 when an item with that label exists (a null username: one with the
  // description); -25300 when none; else the keychain's failure status.
  static int findWiFiEnableKeychainItemWithUsername(const QString& username);
  // Removes the items with that label: 0, -25300 when none, -1001 for a null
  // username, else the keychain's failure status.
  static int deleteWiFiEnableKeychainItemWithUsername(const QString& username);
};

namespace krmv {

// The plug-in's status codes of this header.
inline constexpr int kKRMVErrNilArgument = -1001;
// FindApplicationForInfo: no such application (also one in a trash folder).
inline constexpr int kKRMVErrAppNotFound = -10814;

// The plug-in's log switch (from the plug-in's Info.plist key "KRMVLogOn";
// the principal class sets it at load). False by default.
extern std::atomic<bool> g_LogOn;

// Writes a console line (printf format) only when g_LogOn is set.
void KRMVNSLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Writes a console line (printf format) whatever g_LogOn holds.
void KRMVConsoleLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Names the plug-in's bundle folder; an empty path returns to finding it
// from the library's own file. The bundle is read once per path.
void setPluginBundlePath(const QString& bundlePath);
// The plug-in's bundle, or nullptr when it is not found. The object lives as
// long as the process.
const kr::bundle::KrBundle* pluginBundle();
// The plug-in's bundle identifier (KR_PLUGIN_BUNDLE_ID).
QString pluginBundleIdentifier();

// True when there is not enough space: a null or empty path, a missing path,
// the volume's free bytes below `byteCount`, or no free byte at all.
bool CheckDiskSize(const QString& path, uint64_t byteCount);
// The free-space figure that CheckDiskSize uses (bytes, or -1 when unknown).
// Tests install their own; an empty function restores statvfs.
using KRMVFreeSpaceSource = std::function<int64_t(const QString& path)>;
void setFreeSpaceSource(KRMVFreeSpaceSource source);

// The export folder and its files hold the user's scans, so they are kept
// from other users whatever the umask.
//
// Makes `path` and its missing parents (each new folder 0700 at most) and
// checks the folder itself: a real folder, not a link, owned by this user
// (geteuid). Group and other rights on it are taken away; the parents are
// left as they are. 0, or the errno of the failing step (EPERM: a link, not
// a folder, or another user's folder, left unchanged).
int ensurePrivateFolder(const QString& path);
// Opens `path` for writing as this user's regular file of mode exactly 0600
// (set with fchmod, so the umask does not matter): made when missing, and
// with `exclusive` it must not exist yet. An existing file of this user is
// emptied; a link, a FIFO or other non-regular file, or another user's file
// is refused (-EPERM, -ELOOP or -ENXIO) and left as it was. The descriptor
// (close-on-exec, blocking), or -errno.
int openPrivateFile(const QString& path, bool exclusive);

// Waits until `seconds` have passed since the call (monotonic clock), in steps
// of 0.01 s; returns as soon as *flag is true (flag may be null).
void SleepWithFlag(double seconds, const std::atomic<bool>* flag);

// Looks the application up by bundle identifier (then creator, then name,
// each when given) among the XDG desktop entries. 0 found; -50 when nothing
// is given; -10814 not found. With `outRef` asked for, an application in a
// trash folder counts as not found. `outRef` gets the application's path,
// `outUrl` its file URL; either may be null.
int FindApplicationForInfo(uint32_t creator, const QString& bundleId, const QString& name, QString* outRef,
                           QUrl* outUrl);

// Login items (XDG autostart entries) for the manager's bundle
// (kr::bundle::mainBundle()).
// Adds the manager's bundle path as the last login item; nothing when the
// program has no bundle or the items cannot be written.
void AddLaunchWhenWindowStart();
// True when the manager's bundle path (compared as text) is a login item;
// with `remove`, the first matching item is removed. False without a bundle.
bool JudgeOrRemoveAppFromLaunchList(bool remove);

// The current locale's decimal separator (decimal true), or its grouping
// separator (an empty string when the locale does not group digits).
QString CopyCurrentLocaleNumberSeparator(bool decimal);

// Opens the help page `pageName` below the plug-in's localized "HELP_LINK"
// with the help opener: 0; -43 no base address or no valid URL; -38 the
// opener failed. These lines always go to the console.
int LocateHelpPage(const QString& pageName);
// Opens `url`; true when it was handed over. Default: xdg-open, started
// detached without a shell. Tests install their own.
using KRMVHelpOpener = std::function<bool(const QUrl& url)>;
void setHelpOpener(KRMVHelpOpener opener);

// The integer value of the localized "IDS_RESOURCE_LANG_ID"; 0 when missing.
int getDefaultDisplayMode();

// The language number of the system's first preferred language ("AppleLanguages"
// of the manager's domain, then of the global domain, then the locale's
// interface languages): ja 0, en 1, fr 2, de 3, it 4, es 5, zh-Hans 6,
// zh-Hant 7, ko 8, ru 9, pt 10, nl 11, da 12, fi 13, sv 14, others 1.
// False when the system lists no language.
bool GetCurSysLanguage(int* outNumber);
int ConvertLanguageStringToNumber(const QString& code);

// The hardware address text ("aa:bb:cc:dd:ee:ff") of the default wireless
// interface, or an empty string when there is none. Tests install their own
// source; an empty function restores the kernel's interface list.
QString DefaultWirelessHardwareAddress();
using KRMVWirelessAddressSource = std::function<QString()>;
void setWirelessAddressSource(KRMVWirelessAddressSource source);

}  // namespace krmv
