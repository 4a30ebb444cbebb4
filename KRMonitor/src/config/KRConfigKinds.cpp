/*
 * Maps kind numbers to preference keys and holds the small rules that depend on a kind, a device
 * type or the interface language. A kind's position in the key table is its number, so an entry
 * inserted or removed in the middle would shift the keys after it. Some neighbouring kinds share a
 * key, such as 26 and 27, so a key alone does not identify its kind. The page-size conversions
 * search paired tables that must stay aligned index by index.
 */
#include "KRConfigKinds.h"

namespace {

// The key of every kind, by number; null where the kind has no key here.
constexpr const char* kKeys[kKRConfigKindCount] = {
    "Non Viewer",                             // 0
    "Application ID",                         // 1
    "Save Folder",                            // 2
    "File naming method",                     // 3
    "File name head",                         // 4
    "File index digits",                      // 5
    "File index start",                       // 6
    "Resolutions",                            // 7
    "Color Mode",                             // 8
    "Button Defination",                      // 9
    "MMR2",                                   // 10
    "Document mode",                          // 11
    "Skip Blank Page",                        // 12
    "Katamuki Hosei",                         // 13
    "Muki Hosei",                             // 14
    "Senmei hosei",                           // 15
    "Reduce Bleed Through",                   // 16
    "BW Brightness Setting",                  // 17
    "File Format",                            // 18
    "File Split",                             // 19
    "Split Page Number",                      // 20
    "DoMarkerOCR",                            // 21
    "MarkerMode",                             // 22
    "PDFSearchable",                          // 23
    "PDFPageOcr",                             // 24
    "PDFLagOcr",                              // 25
    "Page Size Code",                         // 26
    "Page Size Code",                         // 27
    "Custom Pagesize Code",                   // 28
    "Custom Pagesize Code",                   // 29
    "Multi crop",                             // 30
    "Mixed Paper Size Scan",                  // 31
    "Mixed Paper Size Scan With Multifeed",   // 32
    "QTbl",                                   // 33
    "Continue Scan",                          // 34
    "Continue Scan For Kiber",                // 35
    "CS Process Mode",                        // 36
    "CS Page Size Code",                      // 37
    "CS Custom Pagesize Code",                // 38
    "Setting Name",                           // 39
    "Extension App Settings",                 // 40
    "Rename",                                 // 41
    "AppSettingsFolder",                      // 42
    nullptr,                                  // 43
    "Multifeed Delete Scanned File",          // 44
    "Setting Index",                          // 45
    "First Launch Mavlorin2",                 // 46
    "First Launch Mavlorin1",                 // 47
    "First Launch List",                      // 48
    "First Connect",                          // 49
    "TAB ID",                                 // 50
    "Setting Window left",                    // 51
    "Setting Window top",                     // 52
    "Compress Rate 1",                        // 53
    "Compress Rate 2",                        // 54
    "Compress Rate 3",                        // 55
    "Compress Rate 4",                        // 56
    "Compress Rate 5",                        // 57
    "Status window left",                     // 58
    "Status window top",                      // 59
    "Show Content View",                      // 60
    "Show Scan Window",                       // 61
    "First TimesScan Interval",               // 62
    "Second TimesScan Interval",              // 63
    "Auto Connect",                           // 64
    "Predefine App List",                     // 65
    "Application List",                       // 66
    "Custom Pagesizes",                       // 67
    "Custom Pagesizes",                       // 68
    "Extension App List",                     // 69
    "Pickpane Settings",                      // 70
    "Scanning Settings",                      // 71
    "Custom App Index",                       // 72
    "Extern App Index",                       // 73
    nullptr,                                  // 74
    "Korrivan PPPreSettings",                 // 75
    "Crop Report",                            // 76
    "Device Type",                            // 77
    "Last Connected Devices",                 // 78
    "Connect Message",                        // 79
    "PowerOff",                               // 80
    "PowerOffTime",                           // 81
    nullptr,                                  // 82
    nullptr,                                  // 83
    nullptr,                                  // 84
    nullptr,                                  // 85
    "Auto Connect Wifi",                      // 86
    "Wifi Info",                              // 87
    "PC Wifi Window Left",                    // 88
    "PC Wifi Window Top",                     // 89
    "Specified IP",                           // 90
    "Reception Port",                         // 91
    nullptr,                                  // 92
    "Settings For ",                          // 93
};

// Finds `value` in `from` and returns the entry at the same index of `to`; a value that is not
// found comes back unchanged. Both arrays need at least `n` entries.
long lookUp(const long* from, const long* to, int n, long value) {
  for (int i = 0; i < n; ++i)
    if (from[i] == value) return to[i];
  return value;
}

// Read as pairs with the next table: stored code 2 is at index 1, where the popup table holds
// position 4. Each table has the numbers 1 to 10 once, so the two directions undo each other.
constexpr long kOrdinaryStored[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr long kOrdinaryPopup[] = {1, 4, 5, 6, 7, 8, 9, 10, 2, 3};
constexpr long kLenkPopup[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
// Popup position 3 stands for stored code 12, and position 6 for code 3. Position 13, which the
// default profiles pass for the overhead set when the language is 0, is stored as 10.
constexpr long kLenkStored[] = {1, 2, 12, 13, 14, 3, 4, 5, 6, 7, 8, 9, 10, 11};

}  // namespace

QString KRConfigKeyString(long kind) {
  // The range is tested before the table is indexed, which keeps negative numbers and 94 upwards
  // from reading outside it. The null string returned here differs from an empty one, and the
  // device-type overload relies on that through isNull().
  if (kind < 0 || kind >= kKRConfigKindCount || !kKeys[kind]) return QString();
  // The keys are plain ASCII, so their Mac Roman form is their Latin-1 form.
  return QString::fromLatin1(kKeys[kind]);
}

QString KRConfigKeyString(long kind, unsigned char deviceType) {
  QString key = KRConfigKeyString(kind);
  // Without the null test, a kind that has no key would yield the bare string "Lenk" and look like
  // a known one. Kind 93 with device type 40 gives "Settings For Lenk".
  if (!key.isNull() && deviceType == kKRDeviceTypeOverhead) key += QLatin1String("Lenk");
  return key;
}

int IsInDeviceSettingsDictionary(unsigned long kind) {
  // Kind 39, the profile name, is left out of the run of profile kinds. Kinds 67 and 68 share the
  // key "Custom Pagesizes", yet only 68 counts here, so the answer must come from the number and
  // not from the key.
  return (kind <= 38 || (kind >= 40 && kind <= 42) || kind == 68 || kind == 70 || kind == 71) ? 1 : 0;
}

long KRConfigDefaultResolutions(unsigned char t) {
  // Both ends of each range are included: 14 and 19 give 5, while 13 and 20 give 1. The overhead
  // type 40 falls in the second range and gets 5.
  return ((t >= 14 && t <= 19) || (t >= 30 && t <= 149) || t == 154 || t == 170) ? 5 : 1;
}

namespace kr::config {

long pageSizeStoredToPopup(long stored, int languageId) {
  // With language 0, stored 8 is shown at position 10 and stored 9 at position 2. With another
  // language both come back as they are.
  return languageId == 0 ? lookUp(kOrdinaryStored, kOrdinaryPopup, 10, stored) : stored;
}

long pageSizePopupToStored(long position, int languageId) {
  // The same two tables searched the other way: with language 0, position 10 becomes stored 8,
  // which pageSizeStoredToPopup turns back into 10. Converting a value twice would change it
  // again, for example 10 to 8 and then to 6.
  return languageId == 0 ? lookUp(kOrdinaryPopup, kOrdinaryStored, 10, position) : position;
}

long pageSizePopupToStoredLenk(long position, int languageId) {
  // The overhead set has its own 14-entry pair, so a position must be converted with the function
  // of its own set: with language 0, position 10 gives 7 here but 8 in the ordinary set.
  return languageId == 0 ? lookUp(kLenkPopup, kLenkStored, 14, position) : position;
}

}  // namespace kr::config
