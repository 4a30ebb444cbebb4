// The start-up switches of the manager, read once by the main controller's
// construct step on the main thread before any worker thread starts:
//
//   DEFAULT_DEVICE_TYPE      Info.plist "DefaultDeviceType": 14, 16, 30 or 40, else 16
//   LOG_MODE                 support-tool property list "LogMode" (0 when missing)
//   OCR_COST_TIMES_LOG_MODE  Info.plist "OCRCostTimesLogMode" (0 when missing)
//   DELETE_FILE_MODE         Info.plist "DeleteFileMode" (0 when missing)
//   LOG_IMAGE_MODE           Info.plist "LogImageMode" (0 when missing)
//   LONG_PAPER_CROP          1 when Info.plist "LongPaperCrop" is 1, else 0
//   g_nBestDepthFunction     low 8 bits of Info.plist "DepthFunction" (0 when missing)
//   g_bIsEnglishLanguageVersion  false only when Contents/version.plist has
//                            "InstallType" = "JP"
//   g_strLocaleID            the system locale's identifier ("en_US")
//   gCriticalSectionRegist   a new critical region (KRCriticalRegion.h)
//
// Numbers are read as the Mac reads an integer from a property-list value: an
// integer, real or boolean as its number, a text by its leading decimal digits.
// A missing, unreadable or damaged list leaves every switch it holds at its
// default; its status is reported and a console line written. KRReleaseStartupGlobals
// deletes the critical region; it runs when the manager ends.
#pragma once

#include "KrBundleQt.h"
#include "KrPlistCore.h"

struct KRStartupGlobalsReport {
  kr::plist::PlistStatus infoPlist = kr::plist::PlistStatus::Ok;
  kr::plist::PlistStatus versionPlist = kr::plist::PlistStatus::Ok;
  kr::plist::PlistStatus supportToolPlist = kr::plist::PlistStatus::Ok;
};

// Sets the switches from `bundle` (the manager's own bundle at run time).
// 0, or -108 when the critical region cannot be made (the other switches are
// set all the same). `report` may be null.
int KRConstructStartupGlobals(const kr::bundle::KrBundleQt& bundle, KRStartupGlobalsReport* report = nullptr);

// Deletes gCriticalSectionRegist and sets it to 0; nothing when it is 0.
void KRReleaseStartupGlobals();
