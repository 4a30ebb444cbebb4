// Finding and starting applications, and login items, over XDG desktop entries.
//
// An application is known by its desktop entry "<bundle identifier>.desktop"
// (Type=Application, not Hidden=true) in the applications folders, searched
// in this order, the first hit winning:
//   <data home>/applications        ($XDG_DATA_HOME, else ~/.local/share)
//   <install prefix>/share/applications   (the folder standing for /Applications)
//   <each data dir>/applications    ($XDG_DATA_DIRS, else /usr/local/share:/usr/share)
// Under KR_ROOT the XDG variables are ignored and every folder lies below the
// root (<root>/home/.local/share, <root><prefix>, <root>/usr/local/share, <root>/usr/share).
//
// What an entry stands for: when the first word of its Exec line is an
// executable inside a bundle (".../X.app/Contents/MacOS/x"), the application
// is that bundle and its Info dictionary is the bundle's Contents/Info.plist;
// otherwise the application is the entry file itself and its Info dictionary
// is made from the entry: "CFBundleIdentifier" (the entry's name without
// ".desktop"), "CFBundleName" (X-CFBundleName, else Name), "CFBundleVersion"
// (X-CFBundleVersion) and "CFBundleShortVersionString" (X-CFBundleShortVersionString),
// each only when present. An entry whose file or application lies in a trash
// folder (".../Trash/...", ".Trash", ".Trash-<uid>") is not found.
//
// Starting: the Exec line is split into words as the desktop-entry format
// says (double quotes, backslash escapes inside them) and its field codes are
// expanded: %f one file path, %F every path, %u one file URL, %U every URL,
// %i "--icon <Icon>", %c the Name, %k the entry's path, %% a percent sign; the
// deprecated %d %D %n %N %v %m are dropped. With %f or %u and several files the
// program is started once per file; without any file code the files are not
// passed. The first word, taken from the entry and never from a file name, is
// the program; it runs without a shell (QProcess::startDetached), each file
// name one whole argument made absolute (so none can pass for an option), so
// no file name can change what is run. A bundle
// without an entry is started by its Contents/MacOS/<CFBundleExecutable> with
// the files as its arguments.
//
// Login items are autostart entries "<config home>/autostart/korrivan-login-<hash>.desktop"
// ($XDG_CONFIG_HOME, else ~/.config; <root>/home/.config under KR_ROOT) that
// carry X-Korrivan-LoginItem-Path (the item's path), -Hide and -Order; entries
// of other programs in that folder are never read or touched.
//
// Statuses: 0, -50 bad argument, -43 no such file, -10814 application not
// found, -10810 the program could not be started. Nothing here throws; every
// function may be called from any thread.
#pragma once

#include <sys/types.h>

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <vector>

namespace kr::launch {

inline constexpr int kLaunchOk = 0;
inline constexpr int kLaunchParamErr = -50;
inline constexpr int kLaunchFileNotFound = -43;
inline constexpr int kLaunchAppNotFound = -10814;
inline constexpr int kLaunchFailed = -10810;

struct KrDesktopEntry {
  QString filePath;             // the .desktop file
  QString id;                   // its file name without ".desktop"
  QMap<QString, QString> keys;  // the [Desktop Entry] group, values unescaped; localized keys left out
  QString bundlePath;           // the bundle of the Exec program, empty when none

  QString value(const QString& key) const { return keys.value(key); }
  QString name() const { return value(QStringLiteral("Name")); }
  QString exec() const { return value(QStringLiteral("Exec")); }
  // The bundle when there is one, else the entry file.
  QString applicationPath() const { return bundlePath.isEmpty() ? filePath : bundlePath; }
};

// The applications folders in search order; the autostart folder.
QStringList applicationFolders();
QString autostartFolder();

// True when a path lies in a trash folder.
bool isInTrash(const QString& path);

// Reads one entry file. 0; -43 when missing; -50 when it is not a readable
// application entry (no [Desktop Entry] group, another Type, Hidden=true, no Exec).
int readDesktopEntry(const QString& path, KrDesktopEntry* out);

// Look-ups. 0 and *out filled, -50 for an empty or unusable key, -10814 when
// nothing is found (trash included).
int findApplicationByBundleId(const QString& bundleId, KrDesktopEntry* out);
// By the application's file name ("X.app", or the entry's file name) or its Name.
int findApplicationByName(const QString& name, KrDesktopEntry* out);
// By the entry key X-Korrivan-Creator (four characters).
int findApplicationByCreator(uint32_t creator, KrDesktopEntry* out);

// The Info dictionary of an entry's application (see above).
QVariantMap infoDictionary(const KrDesktopEntry& entry);
// The Info dictionary of an application path: a bundle's Contents/Info.plist,
// or the dictionary of an entry file. 0, -43 when missing, -50 when unreadable.
int infoDictionaryAtPath(const QString& appPath, QVariantMap* out);

// Splits an Exec value into words (quoting rules only). False for a malformed
// line (an unclosed quote, a bad escape).
bool splitExec(const QString& exec, QStringList* words);
// The command lines that open `files` with the entry (one per process).
// False for a malformed Exec line or one without a program.
bool commandsFor(const KrDesktopEntry& entry, const QStringList& files, std::vector<QStringList>* commands);

// Starts the entry's program with `files` (local paths). *firstPid (when not
// null) gets the first process's pid. 0, -50 malformed entry, -10810.
int openWith(const KrDesktopEntry& entry, const QStringList& files, pid_t* firstPid = nullptr);

// Starts the application at `appPath`: an entry file, a bundle (through its
// entry when one with that bundle's identifier names it, else its executable)
// or an executable file. 0, -50, -43 when the path does not exist, -10814
// when a bundle has no executable, -10810.
int launchAtPath(const QString& appPath, const QStringList& files, pid_t* firstPid = nullptr);

// True while a process this process started (openWith, launchAtPath) runs:
// the same pid and start time, not a zombie. A process that had ended before
// its start time could be read is not running, whatever now has its pid.
bool isLaunchedProcessRunning(pid_t pid);
// True when this process started `pid` (it need not run any more).
bool wasLaunchedHere(pid_t pid);

struct KrLoginItem {
  QString path;
  bool hide = false;
};
// The login items in their stored order.
std::vector<KrLoginItem> readLoginItems();
// Replaces the login items with `items` (in this order). 0, or -50 when the
// folder or an entry cannot be written.
int writeLoginItems(const std::vector<KrLoginItem>& items);

// Writes `args` as an Exec value: every word quoted, '%' doubled.
QString quoteExec(const QStringList& args);

}  // namespace kr::launch
