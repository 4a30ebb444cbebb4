// UnitConfig: the carrier-sheet unit's settings (processing mode, page size,
// two positions, up to five custom page sizes), kept in a preferences domain
// of their own, named by the manager's Info.plist key "CFBundleUniteID".
//
// One process-wide dictionary in memory: OpenConfig loads defaults, then the
// domain's values, then validates; a failed read or validation (an invalid
// custom page included) falls back to the defaults of every kind and leaves
// the domain as it is. Changes stay in memory until SaveConfig, except what
// a passing validation repairs at once (a custom-size code of the earlier
// format, ids given to pages without one). Custom pages: unit 0 millimetres,
// 1 inches; ids from 100; an appended page gets one above the largest of the
// stored ids and the ids handed out so far. Status: 0, kFailed, or -50 when
// the user's Preferences folder is not usable. Main thread only, no lock.
#pragma once

#include <QString>

#include <cstdint>

enum Unite_ConfigKinds : short {
  kUniteProcessMode = 0,        // "Process Mode": 1 or 2
  kUnitePositionX = 1,          // "Position X"
  kUnitePositionY = 2,          // "Position Y"
  kUnitePageSizeCode = 3,       // "Page Size Code": 1-4 (mode 1), 1-20 (mode 2)
  kUniteCustomPagesizes = 4,    // "Custom Pagesizes": at most 5 pages
  kUniteCustomPagesizeCode = 5  // "Custom Pagesize Code": 0 or an existing id
};

class UnitConfig {
 public:
  static constexpr int kFailed = static_cast<int>(0xC0000001u);
  static constexpr int kPrefsFolder = -50;

  UnitConfig() = delete;

  static int OpenConfig();
  static void CloseConfig();
  static bool IsOpen();
  static bool IsPreferenceFolderAccessible();
  // The domain's six keys over the dictionary (the ones it holds).
  static int ReadConfig();
  // Defaults of kinds 0, 1, 2, 3 and 5; no custom pages. Always 0.
  static int ResetConfig();
  static int VerifyValidateConfig();
  static int VerifyValidateCustomPages();

  // In memory only; the custom-page array (kind 4) is not an integer and is
  // left alone.
  static void SetConfig(Unite_ConfigKinds kind, long value);
  // 0, then the stored integer; nothing when `value` is null or the store closed.
  static void GetConfig(Unite_ConfigKinds kind, long* value);
  static void GetConfig(Unite_ConfigKinds kind, int* value, int defaultValue);
  // One key into the domain (kind 4 absent: the key is removed).
  static int SaveConfig(Unite_ConfigKinds kind);
  // The six keys in kind order; a missing one other than kind 4 stops the save.
  static int SaveConfig();

  static int GetCustomPagesCount();
  static int GetCustomPageSizeIndexByID(long id);
  static int GetCustomPageSizeIDByIndex(long number);
  static void DeleteCustomPage(long number);
  static void SetCustomPageConfig(long number, const QString& name, double width, double height, signed char unit);
  static void GetCustomPageConfig(long number, QString* name, double* width, double* height, signed char* unit);

  // Keys of kinds 0 to 5, and of page entries (0 name, 1 width, 2 height,
  // 3 id, 4 unit); null otherwise.
  static QString GetKeyString(short kind);
  static QString GetCustomPageKeyString(short key);

  // The highest custom page id handed out in this process.
  static int32_t gLastestCustomPageID;
};
