// The manager's readers of the partner profile settings that the plug-in
// keeps in the manager's preferences domain: the four document profiles
// converted into the manager's scan-setting values (KRProfileScanSettings),
// the "Common" dictionary, the scan mode and the launch-at-start switch.
//
// The domain is the persistent preferences domain named by the main bundle's
// identifier (KR_MANAGER_BUNDLE_ID when the program has none), read afresh at
// every call (so a save the plug-in made just before is seen). Nothing here
// writes the domain, keeps state or takes a lock; every function may be called
// from any thread and never throws.
//
// Stored values are read as the manager reads integers: a number (integer,
// real cut toward zero, boolean) or a string's leading decimal integer, taken
// as a signed 32-bit value; anything else, and a missing entry, reads as 0.
#pragma once

#include <QVariantList>
#include <QVariantMap>

#include <optional>

// One profile in the manager's value space: exactly ten entries, each a
// 32-bit signed integer ("File Format", "PDFSearchable", "Color Mode",
// "Resolutions", "Resolutions Mode", "QTbl", "Button Defination",
// "Muki Hosei", "Skip Blank Page", "Reduce Bleed Through").
using KRProfileScanSettings = QVariantMap;

// The output key that the plug-in's profiles do not have.
inline constexpr const char kKRProfileKeyResolutionsMode[] = "Resolutions Mode";

// Array indexes of the four profiles (also the "Document Type" of a delivered file).
inline constexpr int kKRProfileIndexDocument = 0;
inline constexpr int kKRProfileIndexBusinessCard = 1;
inline constexpr int kKRProfileIndexReceipt = 2;
inline constexpr int kKRProfileIndexPhotograph = 3;

// Fills *out (cleared first) with the four converted profiles in the order
// Document, Business Card, Receipt, Photograph; leaves it empty, and writes
// "createMavlorinSetting.....error:nil" to the console, when any of the four
// is missing or not a dictionary. True when it holds four. Null `out`: false.
bool createMavlorinSetting(QVariantList* out);

// Fills *out with a copy of the stored "Common" dictionary; an empty one when
// it is missing or not a dictionary. Null `out`: nothing.
void createMavlorinCommonSetting(QVariantMap* out);

// "ScanMode" (0 automatic, 1 documents as PDF, 2 documents as JPEG, 3 business
// cards, 4 receipts, 5 photographs); 0 when missing.
int getMavlorinScanMode();

// "Launch At Start"; 0 when missing.
int getMavlorinLaunchAtStart();

// Converts one stored profile; std::nullopt for a null profile. Reads only the
// nine input keys.
std::optional<KRProfileScanSettings> getSeperatedSettingDict(const QVariantMap* profile);

// The profile index a scan mode uses: 0 for modes 1 and 2, 1 for 3, 2 for 4,
// 3 for 5; -1 for automatic (chosen per sheet) and unknown modes.
int KRProfileIndexForScanMode(int scanMode);
