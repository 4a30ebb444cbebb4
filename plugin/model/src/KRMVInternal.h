// Helpers shared by the model's sources (not part of the public interface).
#pragma once

#include <QString>
#include <QVariant>

#include <optional>

#include "KrPrefsInteger.h"

namespace krmv::detail {

// The manager's preferences domain name: the main bundle's identifier, or
// KR_MANAGER_BUNDLE_ID when the program has none.
QString managerDomainName();

// A stored number as the plug-in reads it (numbers and booleans, saturated to
// the int range); std::nullopt for any other type.
inline std::optional<int> numberValue(const QVariant& v) {
  return kr::prefs::readInteger(v, kr::prefs::IntegerMode::SaturatingNumber);
}

// A user default read as the standard defaults do it: the manager's domain,
// then the global domain ".GlobalPreferences". Invalid when neither has it.
QVariant userDefault(const QString& key);

}  // namespace krmv::detail
