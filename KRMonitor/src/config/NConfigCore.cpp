// The store's globals, its lock, and the helpers and routing that every
// operation shares.
#include <pthread.h>

#include <cstdio>
#include <cstdlib>

#include "KRAppGlobals.h"
#include "KRConfigInternal.h"
#include "KRLocalizedString.h"
#include "KRLogGlobals.h"
#include "KRScanControllerDevice.h"
#include "KRUIControllerBase.h"
#include "KrBundleCore.h"
#include "KrPrefs.h"
#include "KrPrefsInteger.h"
#include "NConfigMethods.h"

// The three dictionaries are null while the store is closed, so code tests the pointer after
// taking a guard, not before. routedSet sends kinds outside the device settings to
// gPropertyListFenx.
QVariantMap* gPropertyListFenx = nullptr;
QVariantMap* gPropertyListLenk = nullptr;
QVariantMap* gPropertyList = nullptr;
int32_t V1010_PLIST_VERSION = 0;
uint8_t gbNeedAddDefaultSetting = 0;

namespace kr::config {

namespace {

// A reader-writer lock that prefers writers: device threads read all the
// time during a scan, and an open or close must still get in.
class SettingsLock {
 public:
  SettingsLock() {
    pthread_rwlockattr_t attr;
    pthread_rwlockattr_init(&attr);
    // With this kind a thread that already reads must not lock for reading again: if a writer is
    // waiting, both would block for good. The guards below prevent that by counting per thread.
    pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
    pthread_rwlock_init(&lock_, &attr);
    pthread_rwlockattr_destroy(&attr);
  }
  SettingsLock(const SettingsLock&) = delete;
  SettingsLock& operator=(const SettingsLock&) = delete;
  void lock_shared() { pthread_rwlock_rdlock(&lock_); }
  void unlock_shared() { pthread_rwlock_unlock(&lock_); }
  void lock() { pthread_rwlock_wrlock(&lock_); }
  void unlock() { pthread_rwlock_unlock(&lock_); }

 private:
  pthread_rwlock_t lock_;
};

// Never destroyed: a device thread may still read while the process exits.
SettingsLock& settingsMutex() {
  static SettingsLock* lock = new SettingsLock;
  return *lock;
}

// Guard depth of the current thread. t_readers also counts read guards opened inside a write
// guard.
thread_local int t_readers = 0;
thread_local int t_writers = 0;

}  // namespace

// Only a thread's outermost guard takes the lock and sets locked_; inner ones just count. This
// lets a method that holds a guard call another that opens its own. Guards must end in reverse
// order and on the thread that made them.
ReadGuard::ReadGuard() {
  if (t_writers > 0 || t_readers > 0) {
    ++t_readers;
    return;
  }
  settingsMutex().lock_shared();
  ++t_readers;
  locked_ = true;
}

ReadGuard::~ReadGuard() {
  --t_readers;
  if (locked_) settingsMutex().unlock_shared();
}

WriteGuard::WriteGuard() {
  // Tested before the readers, so a write guard inside a read guard is accepted when an outer
  // write guard already holds the lock.
  if (t_writers > 0) {
    ++t_writers;
    return;
  }
  // Going from reading to writing would wait for this thread's own read lock and never return, so
  // the process stops with a message instead of hanging.
  if (t_readers > 0) {
    std::fputs("NConfigMethods: a change was asked for while this thread reads the settings\n", stderr);
    std::abort();
  }
  settingsMutex().lock();
  ++t_writers;
  locked_ = true;
}

WriteGuard::~WriteGuard() {
  --t_writers;
  if (locked_) settingsMutex().unlock();
}

// On failure the output is not touched, so callers set their default first.
bool readInt32(const QVariant& v, int32_t* out) {
  const std::optional<int32_t> n = kr::prefs::readInteger(v, kr::prefs::IntegerMode::ExactNumber);
  if (n) *out = *n;
  return n.has_value();
}

// The fallback covers both a missing key and a value that is not a readable integer.
long intValue(const QVariantMap& dict, const QString& key, long fallback) {
  int32_t n = 0;
  const auto it = dict.constFind(key);
  return it != dict.constEnd() && readInt32(*it, &n) ? n : fallback;
}

bool isRegisterByExtApp() { return g_pUIController && g_pUIController->isRegisterByExtApp(); }
uint8_t hubPickPane() { return g_pUIController ? g_pUIController->m_bPickPane : 1; }
int32_t hubPickPaneIndex() { return g_pUIController ? g_pUIController->m_iPickPane : 0; }
// Getters need a nonzero index as well, while setRouted tests the pane alone. Without a controller
// the values are 1 and 0: getters read the current profile and setRouted goes to the pick-pane
// dictionary.
bool quickLaunchForGetters() { return hubPickPaneIndex() != 0 && hubPickPane() == 1; }

unsigned char hardwareType() {
  return g_pScanControllerDevice ? g_pScanControllerDevice->m_ucHardWareType : DEFAULT_DEVICE_TYPE;
}

// Each failure has its own status and leaves the output alone; an empty identifier counts as
// missing. A null pointer is accepted when only the status matters.
int mainBundleIdentifier(QString* out) {
  const kr::bundle::KrBundle& bundle = kr::bundle::mainBundle();
  if (bundle.path().empty()) return kKRConfigNoMainBundle;
  if (!bundle.hasInfoPlist()) return kKRConfigNoInfoDictionary;
  const auto id = bundle.infoString("CFBundleIdentifier");
  if (!id || id->empty()) return kKRConfigNoBundleIdentifier;
  if (out) *out = QString::fromStdString(*id);
  return 0;
}

bool readDomain(QVariantMap* out) {
  out->clear();
  QString id;
  if (mainBundleIdentifier(&id) != 0) return false;
  const kr::prefs::KrPrefsDomain domain(id);
  if (!domain.isValid()) return false;
  const kr::prefs::PrefsStatus s = domain.read(out);
  // A domain that does not exist yet is a success with an empty dictionary; false is kept for an
  // unusable identifier or domain and for a failed read.
  if (s == kr::prefs::PrefsStatus::NotFound) {
    out->clear();
    return true;
  }
  return s == kr::prefs::PrefsStatus::Ok;
}

QVariantMap* routedSet(QVariantMap* current, unsigned long kind) {
  return IsInDeviceSettingsDictionary(kind) ? current : gPropertyListFenx;
}

// Profile 0 is the set itself and the array holds the others, so three array entries give a count
// of 4.
int profileCount(const QVariantMap& set) {
  const QVariant v = set.value(KRConfigKeyString(kind::ScanningSettings));
  return 1 + (isArray(v) ? static_cast<int>(v.toList().size()) : 0);
}

long currentProfile(const QVariantMap& set) {
  if (isRegisterByExtApp()) return 0;
  int32_t n = 0;
  const auto it = set.constFind(KRConfigKeyString(kind::SettingIndex));
  // With a count of 4, a stored index of 4 or more falls back to profile 0. A negative index is
  // passed on, and profileAt refuses it.
  if (it == set.constEnd() || !readInt32(*it, &n) || n >= profileCount(set)) return 0;
  return n;
}

// Hands out a copy, with profile n at array place n - 1. Changes to it reach the set only through
// storeProfileAt.
bool profileAt(const QVariantMap& set, long n, QVariantMap* out) {
  if (n == 0) {
    *out = set;
    return true;
  }
  if (n < 0) return false;
  const QVariant v = set.value(KRConfigKeyString(kind::ScanningSettings));
  if (!isArray(v)) return false;
  const QVariantList list = v.toList();
  if (n > list.size() || !isDictionary(list[n - 1])) return false;
  *out = list[n - 1].toMap();
  return true;
}

// Refuses profile 0, which has no array entry; setRouted writes that one straight into the set.
bool storeProfileAt(QVariantMap* set, long n, const QVariantMap& profile) {
  const QString key = KRConfigKeyString(kind::ScanningSettings);
  const QVariant v = set->value(key);
  if (n < 1 || !isArray(v)) return false;
  QVariantList list = v.toList();
  if (n > list.size()) return false;
  list[n - 1] = profile;
  set->insert(key, list);
  return true;
}

namespace {

// The dictionary a profile-kind getter reads from, or the predefined value.
// Returns false when nothing is to be read (the output stays as it is).
bool profileSource(QVariantMap* set, unsigned long k, QVariantMap* dict, bool* predefined) {
  *predefined = false;
  if (k >= kind::FirstTopLevelKind) {
    *dict = *set;
    return true;
  }
  if (quickLaunchForGetters()) {
    // The application id comes from the pick-pane dictionary for every quick-launch index; other
    // kinds do so only for index 1 and otherwise use the predefined settings.
    if (hubPickPaneIndex() == 1 || k == kind::ApplicationID) {
      const QVariant pp = set->value(KRConfigKeyString(kind::PickpaneSettings));
      if (!isDictionary(pp)) return false;
      *dict = pp.toMap();
      return true;
    }
    *predefined = true;
    return true;
  }
  return profileAt(*set, currentProfile(*set), dict);
}

}  // namespace

void predefinedValue(unsigned long index, unsigned long k, QVariant* out) {
  *out = QVariant();
  if (!gPropertyListFenx) return;
  const QVariant arr = gPropertyListFenx->value(KRConfigKeyString(kind::PPPreSettings));
  if (!isArray(arr)) return;
  const QVariantList list = arr.toList();
  // The predefined settings begin at index 2, so index 2 reads entry 0 and index 5 entry 3.
  // Indexes 0 and 1 turn negative and leave the output invalid.
  const long entry = static_cast<long>(index) - 2;
  if (entry < 0 || entry >= list.size() || !isDictionary(list[entry])) return;
  *out = list[entry].toMap().value(KRConfigKeyString(static_cast<long>(k)));
}

// False means there was no place to look, and the typed getters then keep the caller's value. True
// with an invalid variant means the key is missing, which they turn into 0 or a null string.
bool findRoutedValue(QVariantMap* current, unsigned long k, QVariant* out) {
  QVariantMap* set = routedSet(current, k);
  const QString key = KRConfigKeyString(static_cast<long>(k));
  if (!set || key.isNull()) return false;
  QVariantMap dict;
  bool predefined = false;
  if (!profileSource(set, k, &dict, &predefined)) return false;
  if (predefined)
    predefinedValue(static_cast<unsigned long>(hubPickPaneIndex()), k, out);
  else
    *out = dict.value(key);
  return true;
}

void getIntRouted(QVariantMap* current, unsigned long k, long* value) {
  QVariant v;
  if (!findRoutedValue(current, k, &v)) return;
  int32_t n = 0;
  long result = readInt32(v, &n) ? n : 0;
  // The stored page size code is converted to its popup number for LANG_ID; a missing code goes
  // through the same conversion as 0.
  if (k == kind::PageSizeCode) result = pageSizeStoredToPopup(result, LANG_ID);
  *value = result;
}

void getStringRouted(QVariantMap* current, unsigned long k, QString* value) {
  QVariant v;
  if (!findRoutedValue(current, k, &v)) return;
  *value = isString(v) ? v.toString() : QString();
}

// Top-level kinds go straight into the set, the rest into the pick-pane dictionary or the current
// profile. Nested dictionaries are copied, changed and inserted again, since a change to the copy
// alone would be lost. If the target dictionary is absent, the value is dropped silently.
void setRouted(QVariantMap* current, unsigned long k, const QVariant& value) {
  QVariantMap* set = routedSet(current, k);
  const QString key = KRConfigKeyString(static_cast<long>(k));
  if (!set || key.isNull()) return;
  if (k >= kind::FirstTopLevelKind) {
    set->insert(key, value);
    return;
  }
  if (hubPickPane() == 1) {
    const QString ppKey = KRConfigKeyString(kind::PickpaneSettings);
    const QVariant pp = set->value(ppKey);
    if (!isDictionary(pp)) return;
    QVariantMap copy = pp.toMap();
    copy.insert(key, value);
    set->insert(ppKey, copy);
    return;
  }
  const long n = currentProfile(*set);
  if (n == 0) {
    set->insert(key, value);
    return;
  }
  QVariantMap profile;
  if (!profileAt(*set, n, &profile)) return;
  profile.insert(key, value);
  storeProfileAt(set, n, profile);
}

KRConfigLists& lists() { return KRConfigGetLists(); }

QString fileNameNoTitle() {
  return KRLocalizedStringIfPresent(QStringLiteral("FileNameNoTitle")).value_or(QString(QLatin1String("")));
}

}  // namespace kr::config
