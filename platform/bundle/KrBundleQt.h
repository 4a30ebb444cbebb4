// Bundles as Qt values: a thin facade over KrBundleCore (which stays Qt-free).
//
// KrBundleQt refers to a KrBundle it does not own; the bundle must outlive it
// (mainBundleQt() refers to the process-wide main bundle, which lives as long
// as the process). Paths are UTF-8 decoded. The Info dictionary is read with
// the Qt property-list layer once per bundle path and kept for the life of the
// process, as the core keeps its own Info values; a missing or damaged
// Info.plist gives an empty dictionary. String look-ups go to the core's
// tables ("Localizable" unless another table is named) and tell an absent key
// (std::nullopt) from a present one; the *OrKey form returns the key itself.
// Nothing here throws; every member is safe to call from any thread.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

#include "KrBundleCore.h"

namespace kr::bundle {

class KrBundleQt {
 public:
  explicit KrBundleQt(const KrBundle& core) : core_(&core) {}

  const KrBundle& core() const { return *core_; }

  QString path() const;
  QString contentsPath() const;
  QString resourcesPath() const;
  QString infoPlistPath() const;
  QString plugInsPath() const;
  // "<Resources>/<name>".
  QString resourcePath(const QString& name) const;

  // "CFBundleIdentifier", or an empty string when the bundle has none.
  QString bundleIdentifier() const;
  // The whole Info dictionary, every value in its Qt form.
  QVariantMap infoDictionary() const;
  // One Info value; an invalid QVariant when the key is absent.
  QVariant infoValue(const QString& key) const;

  std::optional<QString> localizedString(const QString& key,
                                         const QString& table = QStringLiteral("Localizable")) const;
  QString localizedStringOrKey(const QString& key, const QString& table = QStringLiteral("Localizable")) const;

 private:
  const KrBundle* core_;
};

// The running program's bundle (kr::bundle::mainBundle()).
KrBundleQt mainBundleQt();

}  // namespace kr::bundle
