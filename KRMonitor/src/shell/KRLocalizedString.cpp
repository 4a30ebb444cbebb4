/*
 * Forwards both lookups to the main bundle; they differ only in the result for a missing text.
 */
#include "KRLocalizedString.h"

#include "KrBundleQt.h"

QString KRLocalizedString(const QString& key, const QString& table) {
  return kr::bundle::mainBundleQt().localizedStringOrKey(key, table);
}

std::optional<QString> KRLocalizedStringIfPresent(const QString& key, const QString& table) {
  return kr::bundle::mainBundleQt().localizedString(key, table);
}
