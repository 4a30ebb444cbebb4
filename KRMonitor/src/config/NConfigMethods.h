// The configuration store: the manager's settings by numbered kind
// (KRConfigKinds.h), served from two in-memory settings sets built from the
// manager's preferences domain with defaults, migration and validation.
//
// Life cycle. OpenConfig(deviceType) builds the ordinary set (every device
// type but 40) and the overhead set (device type 40) and makes the set of the
// device type current; CloseConfig() drops both. Nothing here writes the
// preferences domain but the extension-application registrations made while
// the configuration is closed (KRExtAppRegistry.h): the save operations only
// check that values are present, and every change made in memory is dropped
// at the close.
//
// Threads. Opening, closing, switching sets and every change run on the main
// thread; device threads read kinds with the getters while a scan keeps the
// configuration open. A store-wide reader-writer lock (writers first) makes every operation
// atomic against the others: readers share it, open, close, switches and
// changes hold it alone. Getters serve a kind from the set its routing
// chooses without making that set current, so a read never moves the current
// set under another thread. A call on a closed configuration does nothing:
// getters leave their outputs as they are.
//
// Strings are QString (a null QString stands for null); dictionaries and
// arrays are QVariantMap and QVariantList; integers are stored as signed
// 32-bit numbers. Nothing here throws.
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

#include "KRConfigKinds.h"

// The ordinary set, the overhead set and the current one (one of the two);
// all null while the configuration is closed. Touch them only on the main
// thread; other threads use the getters.
extern QVariantMap* gPropertyListFenx;
extern QVariantMap* gPropertyListLenk;
extern QVariantMap* gPropertyList;
// Layout version of the stored values, set by each read of the domain.
extern int32_t V1010_PLIST_VERSION;
// 1 during the recovery reset of an open: the reset then creates the default
// profiles and profile insertion acts on the current set alone.
extern uint8_t gbNeedAddDefaultSetting;

// Field indexes of the application lists' entries.
inline constexpr unsigned long kKRAppFieldName = 0;         // "Application Name"
inline constexpr unsigned long kKRAppFieldLocation = 1;     // "Application Location"
inline constexpr unsigned long kKRAppFieldCommand = 2;      // "Application Command"
inline constexpr unsigned long kKRAppFieldSupportFormat = 3;  // "Support Format" (user list)
inline constexpr unsigned long kKRAppFieldDescription = 4;  // "Application Description" (user list)
// Field indexes of the extension-application list's entries.
inline constexpr unsigned long kKRExtAppFieldBundle = 0;               // "Application Bundle"
inline constexpr unsigned long kKRExtAppFieldPlistLocation = 1;        // "Application Plist Location"
inline constexpr unsigned long kKRExtAppFieldPlistInstallLocation = 2; // "Application Plist Install Location"
inline constexpr unsigned long kKRExtAppFieldLocation = 3;             // "Application Location"
inline constexpr unsigned long kKRExtAppFieldCommand = 4;              // "Application Command"
inline constexpr unsigned long kKRExtAppFieldType = 5;                 // "Application Type"

class NConfigMethods {
 public:
  NConfigMethods() = delete;

  // ----- kinds ----------------------------------------------------------------
  static QString GetKeyString(short kind);
  static QString GetKeyString(short kind, unsigned char deviceType);

  // ----- opening, reading, versioning -----------------------------------------
  // 0, or 0xC0000001 (the read and the recovery reset failed), 0xC0000003
  // (Preferences folder not usable: alert shown, the application asked to
  // end), 0xC0000004 to 0xC0000006 (no main bundle, Info dictionary or
  // identifier), 0xC0000007, 0xC0000008. A failed open leaves it closed.
  static int OpenConfig(unsigned char deviceType);
  static void CloseConfig();
  // The overhead set for device type 40, the ordinary set otherwise.
  static void ChangeConfigWithDevice(unsigned char deviceType);
  // The domain into the current set; the overhead dictionary into it (type 40 only).
  static int ReadConfig();
  static int ReadConfigWithDevice(unsigned char deviceType);
  // Copies the profile and top-level kinds of `source` over `target`.
  static int ReadConfig(const QVariantMap& source, QVariantMap* target);
  static bool IsPreferenceFolderAccessible();
  // The main bundle's "CFBundleIdentifier"; `out` unchanged when there is none.
  static void CopyRreferenceID(QString* out);
  // The current set as an XML property list; -50 without a set or URL.
  static int WriteGPropertyListToFile(const QUrl& url);

  // ----- defaults and validation ------------------------------------------------
  static int ResetConfig(unsigned char deviceType, QVariantMap* dictionary);
  static int ResetConfig(unsigned char deviceType);
  static int ResetResolutions(unsigned char deviceType);
  // Checks and repairs one dictionary (a profile or a quick-launch
  // dictionary; the current set itself when it is the current set's map).
  static int VerifyValidateConfig(QVariantMap* dictionary);
  static int VerifyValidateConfig();
  static int VerifyValidateConfigList();

  // ----- settings by kind ---------------------------------------------------------
  static void GetConfig(unsigned long kind, long* value);
  static void GetConfig(unsigned long kind, QString* value);
  static void SetConfig(unsigned long kind, long value);
  static void SetConfig(unsigned long kind, const QString& value);
  static void GetConfig(unsigned long kind, long* value, const QVariantMap* dictionary);
  static void GetConfig(unsigned long kind, QString* value, const QVariantMap* dictionary);
  static void SetConfig(unsigned long kind, long value, QVariantMap* dictionary);
  static void SetConfig(unsigned long kind, const QString& value, QVariantMap* dictionary);
  static void SetConfigWithDevice(unsigned long kind, long value, unsigned char deviceType);
  static void SetConfigWithDevice(unsigned long kind, const QString& value, unsigned char deviceType);

  // A copy of the array under the kind; an invalid QVariant when there is none.
  static QVariant GetArrayForKey(KR_ConfigKinds kind);
  static int AddConfigInArray(KR_ConfigKinds kind, const QString& value);

  // Save checks: nothing is written.
  static int SaveConfig(unsigned long kind);
  static int SaveConfig();
  static int SaveConfigWithDevice(unsigned long kind, unsigned long dictionaryKind, unsigned char deviceType);
  static int SaveConfigWithDevice(unsigned char deviceType);
  static int SaveStatusWndConfig();
  static int SaveApplicationID();

  // Values read from the domain at each call.
  static int SetDeviceType(unsigned char deviceType);
  static int GetDeviceType(unsigned char* deviceType);
  static int SetCropReport(long value);
  static int GetCropReport(long* value);

  // "Manager Settings" for an extension application.
  static int GetManagerSettings(QVariantMap* target, bool pickPane);

  // ----- scanning profiles -----------------------------------------------------------
  static int GetConfigSettingCount();
  static int GetConfigSettingIndex(long* index);
  static int SetConfigSettingIndex(long index);
  static int GetConfigRepeatSettingIndex(const QString& name, long* index);
  static int GetConfigAtIndex(long profile, unsigned long kind, QString* value);
  static int GetConfigAtIndex(long profile, unsigned long kind, long* value);
  static int SetConfigAtIndex(long profile, unsigned long kind, const QString& value);
  static int SetConfigAtIndex(long profile, unsigned long kind, long value);
  static int AddConfigSettingAtIndex(long position, const QString& name);
  static int InsertConfigSettingAtIndex(long position, const QVariantMap& profile);
  static int DeleteConfigSettingAtIndex(long profile);
  static int ReplaceConfigSettingAtIndex(long from, long to);
  static int MoveConfigSettingAtIndex(long from, long to);

  // ----- quick-launch settings -----------------------------------------------------
  static void SetPredefPPListConfig(unsigned char deviceType);
  static void GetPPPredefSettingListValue(unsigned long index, unsigned long kind, long* value);
  static void GetPPPredefSettingListStringValue(unsigned long index, unsigned long kind, QString* value);
  static void SetPPPredefToPPCustom(unsigned long index);
  static int SavePPConfig(unsigned long kind, const QVariantMap* dictionary);
  static int SetPickPaneMode(unsigned char on, long index);
  static int GetPickPaneMode(unsigned char* on, long* index);

  // ----- application lists (all in the ordinary set) -------------------------------
  // Positions are 1-based. "Predefine App List" (predefined) or "Application
  // List" (the user's); fields 0 to 4: kKRAppField*.
  static QString GetAppListKeyString(short field);
  static int GetAppListCount(bool predefined);
  // The integer form leaves *value as it is for a position outside the list,
  // a missing field or no open set; the string form gives a null QString.
  static void GetAppListConfig(long position, unsigned long field, long* value, bool predefined);
  static void GetAppListConfig(long position, unsigned long field, QString* value, bool predefined);
  // Writes an entry at 1..10 (replacing, or appending past the end); other
  // positions trace "Out of app list array range" and change nothing.
  static void SetAppListConfig(long position, const QString& name, const QString& location, long supportFormat,
                               const QString& description, long command, bool predefined);
  static void SetPredefAppListConfig(long position, long command, const QString& name, const QString& location);
  static void DeleteAppListItem(long position, bool predefined);
  // Rebuilds the predefined list from the installed viewers; *defaultCommand
  // gets the default viewer's command (0 when none). 0 or 0xC0000001.
  static int GetPredefApps(short& defaultCommand);
  // The popup position of an application ID (0 when not found).
  static int GetAppListPopupButtonIndex(long applicationID);
  // The location of the application at a popup position; 0, 0xC0000001 for
  // an entry without one (beyond the popup: 0 and a null QString).
  static int GetAppLocationByID(long popupIndex, QString* location);
  // Validation of one list (always 0): an invalid list is removed whole.
  static int VerifyValidateAppList(bool predefined);
  // The "File Format" of the next scan; *fileFormat untouched with no open set.
  static void GetFileFormatConfig(long* fileFormat);

  // ----- extension-application list: reading ("Extension App List") ----------------
  // Fields 0 to 5: kKRExtAppField*.
  static QString GetExAppListKeyString(short field);
  static int GetExtensionAppListCount();
  // A position below 1 or no open set leaves the output as it is; the string
  // form then gives a null QString for a missing entry or field.
  static void GetExtensionAppListConfig(long position, unsigned long field, long* value);
  static void GetExtensionAppListConfig(long position, unsigned long field, QString* value);

  // ----- extension-application list: the registry (KRExtAppRegistry.h) ----------------
  // Registers one application at a 0-based position. A null location looks
  // the application up by its bundle identifier (a failed look-up returns its
  // status); a null plist path is "/Contents/Korrivan.plist" inside the
  // location. `absolutePlist`: the plist path is an installed settings file.
  // 0 (also for a full list), -50 without a bundle identifier, 4099, 4100 or
  // 4101 (KRExtAppRegistry.h). An unusable Preferences folder shows the
  // store's alert and asks the application to end (KRConfigHooks.h) first.
  static int AddExternAppByID(const QString& bundleID, const QString& plistPath, const QString& location,
                              int position, bool absolutePlist);
  static int SetExtensionAppList(const QString& bundleID, const QString& plistPath, const QString& location,
                                 int position, bool absolutePlist);
  // The launch-bundle check: the location exists, the settings file opens and
  // one of its "LaunchBundle" applications (when it names any) is installed.
  // On success *outLocation (when not null) gets the location's file URL.
  static bool CreateExtAppURL(const QString& bundleID, const QString& location, const QString& plistPath,
                              QUrl* outLocation, bool absolutePlist);
  // "Contents/ExtAppList.plist" of the manager bundle; a null QString without one.
  static QString CreateExAppListPlistPath();
  // Removes the entries that no longer point at an application and repairs
  // missing ids and types (the ids after "Extern App Index"). Always 0.
  static int VerifyValidateExAppList();
  // Ignored outside 1..count or with no open set.
  static void DeleteExAppListItem(long position);

  // ----- extension-application settings lists (KRExtAppSettingsLists.h) --------------
  // Makes sure the current profile (the quick-launch settings while
  // quick-launch mode is on) has a private folder and, with `writeFile`,
  // writes the exchange file `settingFile` of the user's Preferences folder
  // for `bundleID`. 0 (also when there is nothing to do), 0xC0000001 for a
  // missing profile, 4097 for a refused file name or a failed write.
  static int WriteExtAppSettingList(const QString& settingFile, const QString& bundleID,
                                    const QVariantMap& launchOptions, bool writeFile);
  // Copies "Korrivan Settings" of the exchange file into the current profile.
  // 0 (also without file or entry), 0xC0000001, 4097 for a refused name or a
  // file that cannot be read or parsed.
  static int ReadExtAppSettingList(const QString& settingFile, const QString& bundleID);
  // The preferences-domain form of a folder-name change, checked but not
  // written: `key` set to `value` in element `index` of the stored array
  // `arrayKey`, or in the stored dictionary `dictionaryKey`. 0 when the copy
  // changed, else 0xC0000001.
  static int SaveConfig(const QString& key, const QString& arrayKey, int index, const QString& value);
  static int SaveConfig(const QString& key, const QString& dictionaryKey, const QString& value);

  // ----- custom page sizes ------------------------------------------------------------
  // "Custom Pagesizes" of the current set (kind 67; the overhead set's own
  // list while it is the current one) and, for the names ending in Lenk, of
  // the overhead set (kind 68). Positions are 1-based, at most 10
  // sizes; unit 0 inches, 1 millimetres; ids 100 and above. Appending gives
  // 100 to an empty list and otherwise one above the largest of the stored ids
  // and the set's counter in the hub. Out-of-range positions and missing
  // fields are traced and change nothing.
  static QString GetCustomPageKeyString(short field);
  static QString GetCustomPageKeyStringLenk(short field);
  static void SetCustomPageConfig(long position, const QString& name, double width, double height, signed char unit);
  static void SetCustomPageConfigLenk(long position, const QString& name, double width, double height,
                                      signed char unit);
  // Each output may be null; reading stops at the first missing field.
  static void GetCustomPageConfig(long position, QString* name, double* width, double* height, signed char* unit);
  static void GetCustomPageConfigLenk(long position, QString* name, double* width, double* height,
                                      signed char* unit);
  static int GetCustomPagesCount();
  static int GetCustomPagesCountLenk();
  static int GetCustomPageSizeIndexByID(long id);
  static int GetCustomPageSizeIndexByIDLenk(long id);
  static int GetCustomPageSizeIDByIndex(long position);
  static int GetCustomPageSizeIDByIndexLenk(long position);
  static void DeleteCustomPage(long position);
  static void DeleteCustomPageLenk(long position);
  // An invalid list is removed whole; entries without an id get 100 + index. Always 0.
  static int VerifyValidateCustomPages();
  static int VerifyValidateCustomPagesLenk();
};

// "Page Size Code" between the stored value and the paper-size popup while
// LANG_ID is 0 (other languages, and values outside the tables, unchanged).
long convertPaperSizeFromPlistValueToPopupButtonIndex(long value);
long convertPaperSizeFromPopupButtonIndexToPlistValue(long position);
long convertPaperSizeFromPopupButtonIndexToPlistValueForLenk(long position);
// The overhead set's stored values are shown as they are: the value unchanged.
long convertPaperSizeFromPlistValueToPopupButtonIndexForLenk(long value);

// Whether a value names an extension application: an application ID (50 or
// more) in 200..299, or a popup position plus one (below 50) inside the
// extension block of the popup.
bool IsExtensionApp(int value);
// Opens the settings file of the extension entry at a 1-based position with
// KRExtAppConfigController: its open result, or 0xF0000001 when the entry has
// no location or no settings-file path.
int checkExtAppKorrivanInfoPlist(long position);
