// Preferences domains: property-list files of settings, read at each use.
//
// A named domain is the file "<name>.plist" in the user's Preferences folder
// (kr::folders::Folder::UserPreferences, created 0700 on the first write); a
// domain can also be addressed by an explicit file path (another program's
// preferences, the support tool's list). Nothing is cached: every call reads
// the file afresh, so values written by another process are seen at once.
//
// Writes. Every change writes the whole domain to a temporary file in the same
// folder that is renamed over the old file (mode 0600), so a reader sees the
// old domain or the new one, never a part. Changes are serialised inside the
// process (a mutex) and between processes (flock on "<file>.lock" beside the
// domain), and each one-key change re-reads the domain under that lock, so no
// writer loses another writer's key. Domains are written as binary lists
// unless setFormat() says otherwise; both formats are read.
//
// A damaged domain file (not a property list, or not a dictionary) reads as an
// empty map with status Damaged. setValue, removeValue and merge refuse to
// touch it (they return Damaged and leave the file as it is); only replace()
// and remove(), which do not depend on the old contents, overwrite it.
//
// KrPrefsDomain is a small value (the file path and the format); copies are
// independent. Nothing here throws; every member is safe to call from any thread.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include "KrPlistCore.h"

namespace kr::prefs {

// How long a change waits for another process's lock before it fails with
// WriteFailed (a stopped process holding it must not hang a window's thread).
inline constexpr int kDefaultLockTimeoutMs = 10000;
void setLockTimeoutMs(int ms);

enum class PrefsStatus : int {
  Ok = 0,
  NotFound = 1,     // no domain file; for a key look-up, no such key
  Unreadable = 2,   // the file exists but cannot be read
  Damaged = 3,      // the file is not a property-list dictionary
  WriteFailed = 4,  // the folder, the lock or the new domain file could not be made
  ParamErr = -50,   // a bad domain name or path, an empty key, or a value no property list can hold
};

class KrPrefsDomain {
 public:
  // "<name>.plist" in the user's Preferences folder. The name must not be
  // empty and must hold neither "/" nor ".." nor a NUL character; a domain
  // made from a bad name answers every call with ParamErr.
  explicit KrPrefsDomain(const QString& name);
  // A domain stored in the file `filePath` (its folder is created 0700 on the
  // first write when missing). An empty path gives a domain that answers ParamErr.
  static KrPrefsDomain atPath(const QString& filePath);

  static bool isValidName(const QString& name);

  bool isValid() const { return !path_.isEmpty(); }
  // The domain's file; empty when the domain is not valid.
  const QString& filePath() const { return path_; }

  kr::plist::PlistFormat format() const { return format_; }
  void setFormat(kr::plist::PlistFormat f) { format_ = f; }

  // The whole domain. A missing file gives an empty map and NotFound.
  PrefsStatus read(QVariantMap* out) const;
  // Copies the value of `key`: Ok, NotFound (no such key or no domain), or the
  // read failure. `out` is left invalid unless Ok.
  PrefsStatus copyValue(const QString& key, QVariant* out) const;
  // The value of `key`, or std::nullopt when it is absent or cannot be read.
  std::optional<QVariant> value(const QString& key) const;

  // Sets one key, keeping every other key (creates the domain when missing).
  PrefsStatus setValue(const QString& key, const QVariant& value);
  // Removes one key; Ok (and no write) when the key or the domain is absent.
  PrefsStatus removeValue(const QString& key);
  // Stores every key of `values` into the domain and removes each key of
  // `removeKeys` that `values` lacks, in one write, keeping the other keys.
  PrefsStatus merge(const QVariantMap& values, const QStringList& removeKeys = {});
  // Replaces the whole domain with `values` (a damaged file included).
  PrefsStatus replace(const QVariantMap& values);
  // Deletes the domain file; NotFound when there was none.
  PrefsStatus remove();

 private:
  KrPrefsDomain() = default;
  template <typename Edit>
  PrefsStatus change(bool needsOld, Edit edit);

  QString path_;
  kr::plist::PlistFormat format_ = kr::plist::PlistFormat::Binary;
  bool named_ = false;
};

}  // namespace kr::prefs
