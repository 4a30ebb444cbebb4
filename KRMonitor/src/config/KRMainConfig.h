// KRMainConfig: a short-lived view of the manager's preferences domain by
// numbered kind, for the settings the application shell keeps outside
// NConfigMethods (last connected device, connect message, automatic power-off,
// Wi-Fi scanner information, reception port, scan-window sizes).
//
// openConfig takes a working copy of the whole domain. Reads serve that copy;
// kinds 34, 35, 44, 79 and 80 are validated first and read their default (kept
// in the copy only) when the stored value is missing or not 0 or 1. The
// write-through saves (saveConfigValue, saveObjectConfigValue,
// removeObjectConfigValue) change the domain at once, open or not.
// setConfigValue changes the copy only; saveConfigToPlist then merges into
// the domain as it is now just the keys this object changed (set values and
// defaults stored by a failed validation), so keys others wrote since the
// open survive. One thread uses an object; copying makes no sense.
#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class KRMainConfig {
 public:
  static constexpr unsigned int kFailed = 0xC0000001u;

  KRMainConfig() = default;
  KRMainConfig(const KRMainConfig&) = delete;
  KRMainConfig& operator=(const KRMainConfig&) = delete;

  // 0, or kFailed when the domain cannot be named or read.
  unsigned int openConfig(int deviceType);
  void closeConfig();
  bool isOpen() const { return m_dictPlist.has_value(); }

  // The key of a kind; null for a kind without one here.
  static QString createKeyString(int kind);

  // The integer under the kind (numbers, booleans and decimal strings), or -1.
  int readIntValueForKey(int kind);
  // The stored object, or an invalid QVariant.
  QVariant readObjectValueForKey(int kind) const;

  void saveConfigValue(int value, int kind);
  void saveObjectConfigValue(const QVariant& object, int kind);
  void removeObjectConfigValue(int kind);
  void setConfigValue(int value, int kind);

  unsigned int verifyValidateConfigForKey(int kind) const;
  void setDefaultSettingsForKey(int kind);
  // 0 (with nothing changed nothing is written); kFailed when closed or the
  // domain refused the write.
  unsigned int saveConfigToPlist();

 private:
  void store(const QString& key, const QVariant& value);

  std::optional<QVariantMap> m_dictPlist;
  int m_iDeviceType = 0;
  QSet<QString> m_changed;  // keys changed in the working copy since the open
};
