// The discovery pass: finds the extension applications the manager can hand
// scanned files to and registers each one (NConfigMethods::AddExternAppByID,
// KRExtAppRegistry.h), in a fixed order: first the applications of the
// product and those known to it (the maker's folder, mail and printing
// applications in the full manager bundle beside this one, the searchable-PDF
// converter beside it, the business-card application, the manager bundle's
// "Contents/ExtAppList.plist", the four tools of the office-conversion OCR
// application and the card-reader application; every path and identifier a
// setting), then the applications that installed a settings file in one of
// the two extension folders.
//
// Extension folders: "/QOR/Korrivan/Korrivan Manager/Extension" in the
// computer-wide and in the user's Application Support folder. An installed
// file "<bundle identifier>.<one more component>.plist" names its application
// under "Launch" / "AppPath" and its version under "Info" / "FileVersion"
// (compared as integers); "<file>.bak" in the user folder is a backup that
// replaces its file at the next pass. The computer-wide folder and each of
// its files count only when they are owned by the user or root and not
// writable by others (not links); every refusal is written to the console.
// A user-folder file whose application is gone is deleted; a computer-wide
// one is passed over. At most 50 installed applications register per pass;
// none while the preferences domain holds no "Extension App List" at all.
//
// Main thread, with no settings set open at start-up (the registrations then
// accumulate in the preferences domain). Nothing here throws.
#pragma once

#include <QString>
#include <QVariantList>

#include <cstdint>

// The number of fixed registrations the last pass placed at the head of the list.
extern int32_t gExtAppCount;

// The whole pass. The result of autoAddExtApp (0, or 4097 without the folder
// paths); 0 when the folder of the manager bundle is not known.
int AddExtAppList();
// Registers the installed applications from list position `start`;
// *counter ends as `start` plus the registrations made. 0 or 4097.
int autoAddExtApp(int start, int* counter);
// Drops from the stored list, from position `start` (0-based) on, the entries
// whose installed settings file is gone or whose application is neither at
// its location nor found by its identifier. Only while no settings set is
// open (an open set keeps the list it read).
void checkExtAppExistFromStartedIndex(int start);
// Splits discovery records ({"BundleID", "AppLocal", "PlistPath"}): those
// whose identifier (any case) is stored at position `start` or later go to
// *old, the others to *added; both stay empty while the domain stores no list.
void departOldAppsAndNewApps(const QVariantList& found, QVariantList* old, QVariantList* added, int start);
// In the user extension folder: every ".bak" replaces the ".plist" files of its identifier.
void arrangeUserPlists();

namespace kr::config::extapps {

inline constexpr int kMaxInstalledPerPass = 50;

// The computer-wide and the user extension folder.
QString localExtensionFolder();
QString userExtensionFolder();

}  // namespace kr::config::extapps
