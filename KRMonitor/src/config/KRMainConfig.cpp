/*
 * Keeps a working copy of the preferences domain and, beside it, the set of keys whose new value
 * the domain does not hold yet. openConfig fills the copy and empties the set; setConfigValue and
 * a default put in after a failed validation add to both through store. The write-through saves go
 * to the domain first and unmark the key once it has accepted the value. saveConfigToPlist hands
 * over the marked keys in one merge. While closed, reads answer -1 or an invalid QVariant, yet the
 * write-through saves still reach the domain.
 */
#include "KRMainConfig.h"

#include <QStringList>

#include "KRConfigInternal.h"
#include "KRConfigKinds.h"
#include "KrPrefs.h"
#include "KrPrefsInteger.h"

namespace {

using kr::prefs::KrPrefsDomain;
using kr::prefs::PrefsStatus;

// The manager's domain; nullopt without a main bundle identifier.
std::optional<KrPrefsDomain> managerDomain() {
  QString id;
  if (kr::config::mainBundleIdentifier(&id) != 0) return std::nullopt;
  KrPrefsDomain domain(id);
  if (!domain.isValid()) return std::nullopt;
  return domain;
}

// Integer kinds validated as 0 or 1, with their defaults.
std::optional<int> switchDefault(int kind) {
  switch (kind) {
    case 34: return 0;   // "Continue Scan"
    case 35: return 1;   // "Continue Scan For Kiber"
    case 44: return 0;   // "Multifeed Delete Scanned File"
    case 79: return 1;   // "Connect Message"
    case 80: return 1;   // "PowerOff"
    default: return std::nullopt;
  }
}

// An integer as the shell's readers take one: numbers, booleans and a
// string's leading decimal integer.
std::optional<int32_t> integerOf(const QVariant& v) {
  return kr::prefs::readInteger(v, kr::prefs::IntegerMode::LowWordOrText);
}

}  // namespace

unsigned int KRMainConfig::openConfig(int deviceType) {
  const auto domain = managerDomain();
  if (!domain) return kFailed;
  // Read into a local map, so that a failed read leaves an already open copy and its unsaved keys
  // as they were. NotFound is no failure: a domain without stored settings opens as an empty copy.
  QVariantMap copy;
  const PrefsStatus s = domain->read(&copy);
  if (s != PrefsStatus::Ok && s != PrefsStatus::NotFound) return kFailed;
  m_dictPlist = s == PrefsStatus::Ok ? copy : QVariantMap();
  m_changed.clear();
  m_iDeviceType = deviceType;
  return 0;
}

// Drops unsaved changes; a caller that wants them kept calls saveConfigToPlist first.
void KRMainConfig::closeConfig() {
  m_dictPlist.reset();
  m_changed.clear();
}

QString KRMainConfig::createKeyString(int kind) {
  switch (kind) {
    case 16: case 17: case 41: case 42: case 43: case 68: case 74: case 93:
      return QString();
    case 82: return QStringLiteral("Continue Scan Window Width");
    case 83: return QStringLiteral("Continue Scan Window Height");
    case 84: return QStringLiteral("Timer Scan Window Width");
    case 85: return QStringLiteral("Timer Scan Window Height");
    case 92: return QStringLiteral("Set Reception Port");
    default:
      return kind >= 0 && kind < 93 ? KRConfigKeyString(kind) : QString();
  }
}

int KRMainConfig::readIntValueForKey(int kind) {
  // A failed validation stores the default and marks the key, so a mere read can give
  // saveConfigToPlist something to write. With "PowerOff" (kind 80) stored as 7, 1 goes into the
  // copy and is returned.
  if (verifyValidateConfigForKey(kind) != 0) setDefaultSettingsForKey(kind);
  const QString key = createKeyString(kind);
  if (key.isNull() || !m_dictPlist) return -1;
  const auto it = m_dictPlist->constFind(key);
  if (it == m_dictPlist->constEnd()) return -1;
  return integerOf(*it).value_or(-1);
}

QVariant KRMainConfig::readObjectValueForKey(int kind) const {
  const QString key = createKeyString(kind);
  if (key.isNull() || !m_dictPlist) return QVariant();
  return m_dictPlist->value(key);
}

void KRMainConfig::saveConfigValue(int value, int kind) {
  const QString key = createKeyString(kind);
  if (key.isNull()) return;
  auto domain = managerDomain();
  const bool written = domain && domain->setValue(key, value) == PrefsStatus::Ok;
  if (!m_dictPlist) return;
  // Unlike saveObjectConfigValue, the copy takes the value even when the domain refused it. While
  // closed there is no copy, so a refused value is lost.
  m_dictPlist->insert(key, value);
  // A value the domain did not take stays for saveConfigToPlist.
  if (written)
    m_changed.remove(key);
  else
    m_changed.insert(key);
}

void KRMainConfig::saveObjectConfigValue(const QVariant& object, int kind) {
  const QString key = createKeyString(kind);
  if (!object.isValid() || key.isNull()) return;
  auto domain = managerDomain();
  // A refused write returns before the copy changes, so later reads still give the former object.
  if (!domain || domain->setValue(key, object) != PrefsStatus::Ok) return;
  if (!m_dictPlist) return;
  m_dictPlist->insert(key, object);
  m_changed.remove(key);
}

void KRMainConfig::removeObjectConfigValue(int kind) {
  const QString key = createKeyString(kind);
  if (key.isNull()) return;
  auto domain = managerDomain();
  if (!domain || domain->removeValue(key) != PrefsStatus::Ok) return;
  if (!m_dictPlist) return;
  m_dictPlist->remove(key);
  m_changed.remove(key);
}

void KRMainConfig::setConfigValue(int value, int kind) {
  const QString key = createKeyString(kind);
  if (!key.isNull()) store(key, value);
}

unsigned int KRMainConfig::verifyValidateConfigForKey(int kind) const {
  // Kinds without a switch default pass unseen, whatever is stored. Kinds 78 and 81 are among
  // them, so their defaults apply just on a direct call of setDefaultSettingsForKey.
  if (!switchDefault(kind)) return 0;
  const QVariant v = m_dictPlist ? m_dictPlist->value(createKeyString(kind)) : QVariant();
  const auto n = integerOf(v);
  return n && (*n == 0 || *n == 1) ? 0 : kFailed;
}

void KRMainConfig::setDefaultSettingsForKey(int kind) {
  std::optional<int> value = switchDefault(kind);
  if (kind == 78) value = m_iDeviceType;  // "Last Connected Devices"
  if (kind == 81) value = 240;            // "PowerOffTime", minutes
  if (value) store(createKeyString(kind), *value);
}

unsigned int KRMainConfig::saveConfigToPlist() {
  if (!m_dictPlist) return kFailed;
  if (m_changed.isEmpty()) return 0;
  auto domain = managerDomain();
  if (!domain) return kFailed;
  QVariantMap values;
  QStringList removed;
  for (const QString& key : m_changed) {
    const auto it = m_dictPlist->constFind(key);
    if (it != m_dictPlist->constEnd())
      values.insert(key, *it);
    else
      removed.append(key);
  }
  if (domain->merge(values, removed) != PrefsStatus::Ok) return kFailed;
  // Cleared after a successful merge alone; after a refusal the marks stay and the save can be
  // repeated.
  m_changed.clear();
  return 0;
}

void KRMainConfig::store(const QString& key, const QVariant& value) {
  if (!m_dictPlist || key.isNull()) return;
  m_dictPlist->insert(key, value);
  m_changed.insert(key);
}
