// The extension-application registry: the list "Extension App List" of the
// ordinary settings set, whose entries name the applications outside the
// manager that scanned files can be handed to (fields: kKRExtAppField* of
// NConfigMethods.h; ids 200 to 299). NConfigMethods offers the registration,
// the launch-bundle check, validation and deletion; the free functions below
// make the filtered copy the store reads, the profiles an application asks
// for and the paths of the manager bundle's own lists.
//
// Persistence. While a settings set is open a registration starts from the
// open ordinary set's list (and its "Extern App Index") and puts its result
// there only (dropped at the close, as every change of the store). While none
// is open it starts from the list stored in the manager's preferences domain
// and writes its result back into the domain's "Extension App List" (that one
// key, merged). Either way the registrations of one discovery pass, and those
// of every start, accumulate.
//
// The core functions in kr::config::extapps work on dictionaries handed over
// (the caller holds the store's lock where that matters) and never call back
// into NConfigMethods; the lists backend (KRConfigListsStore.h) uses them.
// Main thread. Nothing here throws.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

#include "KRConfigLists.h"

// Registration results besides 0 (success, or a full list) and -50 (no
// bundle identifier): 4099 a missing argument, an unreadable settings file, a
// failed launch-bundle check, no own bundle identifier or an unusable
// Preferences folder; 4100 the location does not exist; 4101 the settings
// file does not exist.
inline constexpr int kKRExtAppRegFailed = 4099;
inline constexpr int kKRExtAppNoLocation = 4100;
inline constexpr int kKRExtAppNoPlist = 4101;

// The POSIX path of `relativePath` inside the manager bundle; a null QString
// without a bundle.
QString createExAppListPlistPath2(const QString& relativePath);
// The file URL of the settings file of entry `index` (0-based) of a list file
// in the manager bundle: the entry's "Application Location" followed by
// "/Contents/KorrivanInfo.plist"; empty when the file, its array or one of the
// entry's three strings is missing.
QUrl createPathOfExtAppInPlist(long index, const QString& relativePath);
// A copy of a stored list without the entries whose installed settings file
// says "HideAppList" 1; an invalid QVariant for anything but an array.
QVariant createExtAppList(const QVariant& list);

// A profile named after the label of the registered application `bundleID`
// (matched without regard to case), handing its files to that application.
// addExtensionApp2Profile: 0 when done or nothing is to be done (20 profiles,
// an entry without location or settings file, a profile of that name), 0xF0000001 when
// the application is not registered, 4097 when it has no label.
// addExtensionAppProfile: the same as false (done or nothing to do) or true,
// and the new profile also gets the settings of the partner scan-to applications.
int addExtensionApp2Profile(const QString& bundleID);
bool addExtensionAppProfile(const QString& bundleID);
// Profiles for the entries of a list file in the manager bundle whose
// settings file sets "NeedAddProfile" and "NeedUpdateProfile" and that are not
// yet in "First Launch List"; each profile made adds its identifier there.
// The status of the last entry's settings file (0 without entries).
int autoAddProfile(const QString& relativePath, const QString& listKey);

namespace kr::config::extapps {

// ----- settings -------------------------------------------------------------
// The maker's partner scan-to applications (the profiles made for them get
// settings of their own) and the former identifiers of its folder, mail and
// printing applications, given their current ones when a list is read.
extern const char* const kPartnerScanToId;
extern const char* const kPartnerScanTo2Id;
struct FormerIdentifier {
  const char* former;
  const char* current;
};
extern const FormerIdentifier kFormerIdentifiers[3];
// The maker's folder, mail and printing applications, in that order: inside
// the full manager bundle that lies beside this one (paths relative to the
// folder holding the manager bundle). The discovery pass registers them and
// the default profiles are made for them from these same places.
struct OfficeApp {
  const char* path;
  const char* bundleId;
};
inline constexpr OfficeApp kOfficeApps[3] = {
    {"Korrivan Manager.app/Contents/Resources/Office/Korrivan Folder.app", "com.korrivan.KorrivanFolder"},
    {"Korrivan Manager.app/Contents/Resources/Office/Korrivan Mail.app", "com.korrivan.KorrivanMail"},
    {"Korrivan Manager.app/Contents/Resources/Office/Korrivan Print.app", "com.korrivan.KorrivanPrint"},
};
// The maker's business-card application.
inline constexpr OfficeApp kCardApp = {"/Applications/Brisko/Brisko.app", "com.korrivan.Brisko"};
// The office-conversion OCR application's tools (word processor, spreadsheet,
// presentation, searchable PDF; the last under the edition's own identifier)
// and their two settings files; the presentation tool has only the first.
struct ConvertTool {
  OfficeApp app;
  bool secondSettingsFile;
};
inline constexpr ConvertTool kConvertTools[4] = {
    {{"/Applications/Korrivan Convert/Convert to Document.app", "com.korrivan.convert.document"}, true},
    {{"/Applications/Korrivan Convert/Convert to Spreadsheet.app", "com.korrivan.convert.spreadsheet"}, true},
    {{"/Applications/Korrivan Convert/Convert to Presentation.app", "com.korrivan.convert.presentation"}, false},
    {{"/Applications/Korrivan Convert/Convert to Searchable PDF.app", "com.korrivan.convert.scantopdf"}, true},
};
inline constexpr const char* kConvertSettingsFile = "/Contents/Resources/korrivan2.plist";
inline constexpr const char* kConvertSettingsFile2 = "/Contents/Resources/korrivan.plist";
// The card-reader application made for the scanner: its current and its 3.6
// edition's place, its identifier and settings file.
inline constexpr const char* kReaderPaths[2] = {"/Applications/Card Reader for Korrivan.app",
                                                "/Applications/Card Reader/Card Reader for Korrivan.app"};
inline constexpr const char* kReaderId = "com.korrivan.cardreader";
inline constexpr const char* kReaderSettingsFile = "/Contents/korrivan.plist";
// The settings file a registration defaults to, and the one profiles take their label from.
inline constexpr const char* kDefaultSettingsFile = "/Contents/Korrivan.plist";
inline constexpr const char* kInfoSettingsFile = "/Contents/KorrivanInfo.plist";
// The manager bundle's list files and their array key.
inline constexpr const char* kBundleList = "Contents/ExtAppList.plist";
inline constexpr const char* kBundleList2 = "Contents/ExtAppList2.plist";
inline constexpr const char* kBundleListKey = "Extension App List";

// A path a settings table or list file spells in the Mac form ("/Applications/x",
// "~/x") as the folder lookup places it; any other path unchanged; empty for
// one with a ".." component.
QString installPath(const QString& macPath);

// The entries of the array `listKey` of a list file in the manager bundle
// (empty when the file or the array is missing).
QVariantList bundleListEntries(const QString& relativePath, const QString& listKey);
// One entry's three strings, the location placed by installPath; false when one is missing.
bool bundleListEntry(const QVariant& entry, QString* bundleId, QString* location, QString* infoPlist);

// The launch-bundle check (NConfigMethods::CreateExtAppURL) without the lock.
bool createExtAppUrl(const QString& bundleId, const QString& location, const QString& plistPath, QUrl* outLocation,
                     bool absolutePlist);
// 0 when the path can be read: as a settings file (a regular file) when
// `settingsFile`, else as a file or a folder; 4099 (with the console line
// "<path> has no access!") when it exists and cannot; 4101 when it does not exist.
int checkReadable(const QString& path, bool settingsFile);
// The next extension id after `last` (last + 1 inside 199..298, else 200),
// passing over the ids in `used`; 0 when every id is used.
long nextId(long last, const std::vector<long>& used);

// The lists backend's members.
QVariant filterList(const QVariant& stored);
// VerifyValidateExAppList over `ordinary`, with "Extern App Index" of `set`.
void validateList(QVariantMap* ordinary, QVariantMap* set);
std::vector<KRBundledExtApp> bundledApps();

// The stored list of the preferences domain (empty when it is not an array;
// *present tells whether it is one) with its "Extern App Index", and its store
// (the domain's one key); false when the domain cannot be read or written.
bool readStoredList(QVariantList* out, long* externIndex = nullptr, bool* present = nullptr);
bool writeStoredList(const QVariantList& list);

// Keeps the stored list in memory while it lives (one discovery pass):
// readStoredList and writeStoredList then read and change that copy, and the
// last batch to end stores it into the domain once when it changed. Batches
// nest. Main thread.
class StoredListBatch {
 public:
  StoredListBatch();
  ~StoredListBatch();
  StoredListBatch(const StoredListBatch&) = delete;
  StoredListBatch& operator=(const StoredListBatch&) = delete;
};

}  // namespace kr::config::extapps
