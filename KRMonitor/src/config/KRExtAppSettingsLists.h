// Settings that extension applications keep per profile, and what the
// manager hands them at launch.
//
// A profile (the top of the current set for profile 0, an entry of "Scanning
// Settings" above) or, in quick-launch mode, "Pickpane Settings" holds
// "Extension App Settings" (bundle identifier -> the application's own
// dictionary) and "AppSettingsFolder" (five decimal digits, "00001" to
// "99999"): the name of its private folder below the settings root, the
// user's Application Support folder + "/QOR/Korrivan/Korrivan Manager/AppSettings".
// A stored name that is not exactly five digits counts as absent.
//
// The exchange file is a property list of the user's Preferences folder
// named by the application's "SettingFile": {"Korrivan Settings": the
// application's dictionary, "Manager Settings": the manager's own settings
// (for applications with "OCRValidity" 1), "LaunchMode": 1}; keys of other
// writers are kept. NConfigMethods::WriteExtAppSettingList and
// ReadExtAppSettingList (NConfigMethods.h) write and read it.
//
// A settings-file name is one path component (not empty, no "/" or NUL, not
// "." or ".."), and what it names, links resolved, must lie directly in the
// Preferences folder; any other name is refused with 4097.
//
// Main thread. Nothing here throws.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The settings root; never empty (the folder lookup always answers).
QString getAppSettingsFolderPrefix();
// Creates the first private folder whose name no profile of the current set
// uses and that does not exist yet; its full path, or a null QString (with a
// console line) when it cannot be made or all 99999 names are taken.
QString getAppSettingsFolder();
// The folder names the current set uses (its top, "Pickpane Settings", then
// each profile); nullopt while the configuration is closed.
std::optional<QStringList> createAppSettingsFolderListInProperty();
// Copies every entry of one private folder into another under its own name
// (links copied as links); nothing when either folder is missing. Each
// failure is written to the console.
void moveFiles(const QString& fromFolder, const QString& toFolder);

namespace kr::config::extapps {

// A plain file name: one path component, not "." or "..".
bool isPlainFileName(const QString& name);
// The path of `name` directly inside `folder` (which must exist), refusing
// a name that is not plain or whose file, links resolved, lies elsewhere; a
// null QString when refused.
QString fileInsideFolder(const QString& folder, const QString& name);
// A settings file of the user's Preferences folder: 0 and *path, or 4097.
int preferencesFile(const QString& name, QString* path);
// Exactly five decimal digits.
bool isAppSettingsFolderName(const QString& name);

}  // namespace kr::config::extapps
