// Shared pieces of the configuration store's source files: the settings
// lock, number and dictionary helpers, what the store reads of the hub and the
// scan controller, the routing of a kind to a settings set, and the
// lock-free cores that several public operations share. Not for other users.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>

#include "KRConfigKinds.h"
#include "KRConfigLists.h"

namespace kr::config {

// The store-wide lock. Guards nest on one thread: a reader inside a writer
// takes nothing more. A writer inside a reader on the same thread would
// deadlock; the store never does that (it aborts with a message if it did).
class ReadGuard {
 public:
  ReadGuard();
  ~ReadGuard();
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  bool locked_ = false;
};

class WriteGuard {
 public:
  WriteGuard();
  ~WriteGuard();
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  bool locked_ = false;
};

// A number readable as a signed 32-bit integer: an integer in range, or a
// real cut towards zero (booleans and other types are not numbers).
bool readInt32(const QVariant& value, int32_t* out);
inline QVariant number(long value) { return QVariant(static_cast<int>(static_cast<int32_t>(value))); }
// The integer stored under `key`, or `fallback` when it is absent or not a number.
long intValue(const QVariantMap& dict, const QString& key, long fallback);
inline bool isDictionary(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
inline bool isArray(const QVariant& v) { return v.typeId() == QMetaType::QVariantList; }
inline bool isString(const QVariant& v) { return v.typeId() == QMetaType::QString; }

// What the store reads of the user-interface hub (a fresh hub's values when
// there is none) and of the scan controller.
bool isRegisterByExtApp();
uint8_t hubPickPane();
int32_t hubPickPaneIndex();
// The scan controller's `m_ucHardWareType`; DEFAULT_DEVICE_TYPE without one.
unsigned char hardwareType();

// The main bundle's identifier, or the failing step's code
// (0xC0000004 no bundle, 0xC0000005 no Info dictionary, 0xC0000006 no identifier).
int mainBundleIdentifier(QString* out);
// The manager's preferences domain as a whole; false when it cannot be
// read (it exists but is unreadable or damaged). A missing domain is empty.
bool readDomain(QVariantMap* out);

// ----- routing -------------------------------------------------------------
// The set a kind is served from: the current set for kinds held in both sets,
// the ordinary set for the others; null while closed.
QVariantMap* routedSet(QVariantMap* current, unsigned long kind);
// 1 + the entries of "Scanning Settings" (1 when it is absent or not an array).
int profileCount(const QVariantMap& set);
// The current profile of a set as GetConfigSettingIndex reads it: 0 while an
// extension application has registered the manager, 0 when "Setting Index"
// is missing, not a number or not below the profile count.
long currentProfile(const QVariantMap& set);
// A copy of profile `n` of a set (0: the set itself); false when it does not exist.
bool profileAt(const QVariantMap& set, long n, QVariantMap* out);
// Replaces stored profile `n` (1 or more) of a set; false when it does not exist.
bool storeProfileAt(QVariantMap* set, long n, const QVariantMap& profile);

// Whether quick-launch mode routes the getters (index not 0, flag 1).
bool quickLaunchForGetters();

// ----- shared cores (the caller holds the lock) ---------------------------
int profileDefaults(unsigned char deviceType, QVariantMap* dictionary);
// The value the getters find for a kind (invalid when the found dictionary
// lacks it); false when there is nothing to read.
bool findRoutedValue(QVariantMap* current, unsigned long kind, QVariant* out);
void getIntRouted(QVariantMap* current, unsigned long kind, long* value);
void getStringRouted(QVariantMap* current, unsigned long kind, QString* value);
void setRouted(QVariantMap* current, unsigned long kind, const QVariant& value);
void predefinedValue(unsigned long index, unsigned long kind, QVariant* out);
int resetSet(QVariantMap* set, QVariantMap* ordinary, unsigned char deviceType, bool recovery);
int validateDictionary(QVariantMap* dictionary, bool isWholeSet, bool overheadCurrent);
int validateSet(QVariantMap* set, bool overheadSet);
int validateProfiles(QVariantMap* set, bool overheadSet);
int insertProfile(long position, const QVariantMap& profile, QVariantMap* current);
int saveCheckAll();
int saveCheckDevice(unsigned char deviceType);
int saveCheckKindInDomainDictionary(const QVariantMap& current, unsigned long kind, unsigned long dictionaryKind,
                                    unsigned char deviceType);
int savePPCheck(unsigned long kind, const QVariantMap* dictionary);
int pickPaneModeCheck(unsigned char on, long index);

// The null backend and the installed lists.
KRConfigLists& lists();

// Localized texts the store uses.
QString fileNameNoTitle();  // "FileNameNoTitle", or "" when the table lacks it

}  // namespace kr::config
