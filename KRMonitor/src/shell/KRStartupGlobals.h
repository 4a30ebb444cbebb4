// The start-up switches of the manager, read by the application delegate's
// construct on the main thread before any worker thread starts (the order of
// the reads is the order below):
//
//   LOG_MODE                 support-tool property list "LogMode" (0 when missing)
//   DELETE_FILE_MODE         Info.plist "DeleteFileMode" (0 when missing)
//   LOG_IMAGE_MODE           Info.plist "LogImageMode" (0 when missing)
//   OCR_COST_TIMES_LOG_MODE  Info.plist "OCRCostTimesLogMode" (0 when missing)
//   g_WifiTimerSendBroadcastTimeInterval  Info.plist "WifiConnectTimeInterval";
//                            180 when it is missing or 0
//   DEFAULT_DEVICE_TYPE      Info.plist "DefaultDeviceType": 14, 16, 22, 23, 30
//                            or 40, else 16
//   MIDDLE_IMAGE_FILE_OUT    Info.plist "MiddleImageFileOut" (0 when missing)
//   MIDDLE_IMAGE_PROCESS_TIME  Info.plist "MiddleImageProcessTime" (0 when missing)
//   TEST_IMAGE               low 8 bits of Info.plist "TestImage" (0 when missing)
//   LONG_PAPER_CROP          1 when Info.plist "LongPaperCrop" is 1, else 0
//   USB_ERROR_TIMES          Info.plist "USBErrorTimes" when it holds a number
//                            from 0 up; otherwise it keeps 20
//   g_nBestDepthFunction     low 8 bits of Info.plist "DepthFunction" (0 when missing)
//
// and, in the delegate's first step, g_bIsEnglishLanguageVersion (false only
// when Contents/version.plist has "InstallType" = "JP") and g_strLocaleID (the
// system locale's identifier, "en_US").
//
// Numbers are read as the Mac reads an integer from a property-list value: an
// integer, real or boolean as its number, a text by its leading decimal digits.
// A list that is missing, unreadable or damaged is reported in its status and
// a console line (the missing Info.plist only in the status: the caller logs
// it); the switches it holds then take their defaults. The critical region
// of the image framework is not made here: the application delegate owns it.
//
// At the end, the shared readers the manager uses after the start-up: one
// number of the Info.plist, and the manager's user defaults.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <optional>

#include "KrBundleQt.h"
#include "KrPlistCore.h"
#include "KrPrefs.h"

struct KRStartupGlobalsReport {
  kr::plist::PlistStatus infoPlist = kr::plist::PlistStatus::Ok;
  kr::plist::PlistStatus versionPlist = kr::plist::PlistStatus::Ok;
  kr::plist::PlistStatus supportToolPlist = kr::plist::PlistStatus::Ok;
};

// The result of KRReadStartupSwitches when the bundle has no information
// dictionary (no Info.plist, or one that cannot be read as a dictionary).
inline constexpr int kKRStartupNoInfoPlist = -43;

// False only when `bundle`'s Contents/version.plist says "InstallType" = "JP".
// `status` (may be null) gets the list's read status.
bool KRCheckManagerVersion(const kr::bundle::KrBundleQt& bundle, kr::plist::PlistStatus* status = nullptr);

// The switches of the table above from `bundle`'s Info.plist and the
// support-tool list. 0; or kKRStartupNoInfoPlist when `bundle` has no
// information dictionary: the support-tool list is not read then and every
// switch takes its default. `report` may be null (its versionPlist is left alone).
int KRReadStartupSwitches(const kr::bundle::KrBundleQt& bundle, KRStartupGlobalsReport* report = nullptr);

// Everything above at once, for the tools that act as the manager:
// g_bIsEnglishLanguageVersion, g_strLocaleID and the switches. The result of
// KRReadStartupSwitches.
int KRConstructStartupGlobals(const kr::bundle::KrBundleQt& bundle, KRStartupGlobalsReport* report = nullptr);

// Clears g_strLocaleID (the manager's shutdown releases it).
void KRReleaseStartupGlobals();

// One number of the main bundle's Info.plist, read afresh (so a changed list
// is seen) and taken as the switches above are; std::nullopt when the list
// cannot be read, the key is absent or its value holds no number. The
// manager's later readers of Info.plist numbers ("PowerOff", "AutoPowerOff",
// "DisableWiFi") use this one reader. Any thread.
std::optional<int32_t> KRReadInfoPlistNumber(const QString& key);

// The manager's user defaults: the preferences domain named by the main
// bundle's identifier (KR_MANAGER_BUNDLE_ID when the program has none).
kr::prefs::KrPrefsDomain KRManagerUserDefaults();

// The whole of the manager's user defaults, read afresh; std::nullopt when
// they cannot be had (a domain name that is not usable, or a file that exists
// but cannot be read). A domain without a file, or a damaged one, reads as
// empty. The hub and the delegate read them through this one reader, so they
// agree on when the defaults are missing. Any thread.
std::optional<QVariantMap> KRReadManagerUserDefaults();
