// The configuration store: the manager's settings by numbered kind
// (KRConfigKinds.h), served from two in-memory settings sets built from the
// manager's preferences domain with defaults, migration and validation.
//
// Life cycle. OpenConfig(deviceType) builds the ordinary set (every device
// type but 40) and the overhead set (device type 40) and makes the set of the
// device type current; CloseConfig() drops both. Nothing here writes the
// preferences domain: the save operations only check that values are present,
// and every change made in memory is dropped at the close.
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
};
