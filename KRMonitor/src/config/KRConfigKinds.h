// The numbered settings kinds of the manager (`KR_ConfigKinds`, 0 to 93):
// each names one key of the manager's preferences domain. This header gives
// the key table, the kinds held in both settings sets, the result codes of
// the configuration store and named constants for the kinds the store's own
// rules refer to. Plain data and pure functions; safe from any thread.
#pragma once

#include <QString>

#include <cstdint>

// Results of the configuration store.
inline constexpr int kKRConfigFailed = static_cast<int>(0xC0000001u);        // general failure
inline constexpr int kKRConfigReplaced = static_cast<int>(0xC0000002u);      // inside validation only
inline constexpr int kKRConfigPrefsFolder = static_cast<int>(0xC0000003u);   // Preferences folder not usable
inline constexpr int kKRConfigNoMainBundle = static_cast<int>(0xC0000004u);
inline constexpr int kKRConfigNoInfoDictionary = static_cast<int>(0xC0000005u);
inline constexpr int kKRConfigNoBundleIdentifier = static_cast<int>(0xC0000006u);
inline constexpr int kKRConfigNoSettingsSet = static_cast<int>(0xC0000007u);
inline constexpr int kKRConfigResetFailed = static_cast<int>(0xC0000008u);
inline constexpr int kKRConfigArrayFailed = static_cast<int>(0xF0000001u);   // AddConfigInArray

// The enumeration's range; its members have no names of their own.
using KR_ConfigKinds = unsigned long;
inline constexpr int kKRConfigKindCount = 94;

// The overhead scanner's device type: it has a settings set of its own.
inline constexpr unsigned char kKRDeviceTypeOverhead = 40;

// Kinds the store's rules name (the key is in the comment).
namespace kr::config::kind {
inline constexpr unsigned long NonViewer = 0;             // "Non Viewer"
inline constexpr unsigned long ApplicationID = 1;         // "Application ID"
inline constexpr unsigned long SaveFolder = 2;            // "Save Folder"
inline constexpr unsigned long FileNamingMethod = 3;      // "File naming method"
inline constexpr unsigned long FileNameHead = 4;          // "File name head"
inline constexpr unsigned long FileIndexStart = 6;        // "File index start"
inline constexpr unsigned long Resolutions = 7;           // "Resolutions"
inline constexpr unsigned long ColorMode = 8;             // "Color Mode"
inline constexpr unsigned long ButtonDefination = 9;      // "Button Defination"
inline constexpr unsigned long MMR2 = 10;                 // "MMR2"
inline constexpr unsigned long SkipBlankPage = 12;        // "Skip Blank Page"
inline constexpr unsigned long MukiHosei = 14;            // "Muki Hosei"
inline constexpr unsigned long BWBrightness = 17;         // "BW Brightness Setting"
inline constexpr unsigned long FileFormat = 18;           // "File Format"
inline constexpr unsigned long FileSplit = 19;            // "File Split"
inline constexpr unsigned long SplitPageNumber = 20;      // "Split Page Number"
inline constexpr unsigned long PDFSearchable = 23;        // "PDFSearchable"
inline constexpr unsigned long PDFPageOcr = 24;           // "PDFPageOcr"
inline constexpr unsigned long PDFLagOcr = 25;            // "PDFLagOcr"
inline constexpr unsigned long PageSizeCode = 26;         // "Page Size Code", ordinary set
inline constexpr unsigned long PageSizeCodeLenk = 27;     // "Page Size Code", overhead set
inline constexpr unsigned long CustomPagesizeCode = 28;   // "Custom Pagesize Code", ordinary set
inline constexpr unsigned long CustomPagesizeCodeLenk = 29;
inline constexpr unsigned long MixedPaperSize = 31;       // "Mixed Paper Size Scan"
inline constexpr unsigned long MixedPaperSizeMultifeed = 32;
inline constexpr unsigned long QTbl = 33;                 // "QTbl"
inline constexpr unsigned long SettingName = 39;          // "Setting Name"
inline constexpr unsigned long ExtAppSettings = 40;       // "Extension App Settings"
inline constexpr unsigned long AppSettingsFolder = 42;    // "AppSettingsFolder"
inline constexpr unsigned long LastProfileKind = 42;
inline constexpr unsigned long FirstTopLevelKind = 44;
inline constexpr unsigned long SettingIndex = 45;         // "Setting Index"
inline constexpr unsigned long FirstLaunchList = 48;      // "First Launch List"
inline constexpr unsigned long StatusWindowLeft = 58;
inline constexpr unsigned long StatusWindowTop = 59;
inline constexpr unsigned long PredefineAppList = 65;     // "Predefine App List"
inline constexpr unsigned long ApplicationList = 66;      // "Application List"
inline constexpr unsigned long CustomPagesizes = 67;      // "Custom Pagesizes", ordinary set
inline constexpr unsigned long CustomPagesizesLenk = 68;
inline constexpr unsigned long ExtensionAppList = 69;     // "Extension App List"
inline constexpr unsigned long PickpaneSettings = 70;     // "Pickpane Settings"
inline constexpr unsigned long ScanningSettings = 71;     // "Scanning Settings"
inline constexpr unsigned long ExternAppIndex = 73;       // "Extern App Index"
inline constexpr unsigned long LastStoredKind = 73;
inline constexpr unsigned long PPPreSettings = 75;        // "Korrivan PPPreSettings"
inline constexpr unsigned long CropReport = 76;           // "Crop Report"
inline constexpr unsigned long DeviceType = 77;           // "Device Type"
inline constexpr unsigned long SettingsFor = 93;          // "Settings For " (+ "Lenk")
}  // namespace kr::config::kind

// The key of a kind; a null QString for 43, 74, 82 to 85, 92 and every
// number outside 0 to 93 (callers then treat the kind as unknown).
QString KRConfigKeyString(long kind);
// The key with "Lenk" appended for device type 40; null when the kind has no key.
QString KRConfigKeyString(long kind, unsigned char deviceType);

// 1 for the kinds held in both settings sets (0 to 38, 40 to 42, 68, 70, 71), else 0.
int IsInDeviceSettingsDictionary(unsigned long kind);

// The default "Resolutions" of a device type: 5 for 14 to 19, 30 to 149, 154
// and 170, else 1.
long KRConfigDefaultResolutions(unsigned char deviceType);

namespace kr::config {

// "Page Size Code" between the paper-size popup position callers use and the
// stored code, while the interface language is 0 (other languages pass the
// value unchanged; so do values outside the tables).
long pageSizeStoredToPopup(long stored, int languageId);
long pageSizePopupToStored(long position, int languageId);
long pageSizePopupToStoredLenk(long position, int languageId);

}  // namespace kr::config
