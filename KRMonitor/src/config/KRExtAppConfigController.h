// KRExtAppConfigController: a reader of one extension-application settings
// file that keeps its settings dictionary in itself (NExtAppConfigMethods.h
// describes the file and the rules). It knows kinds 0 to 63; its launch
// bundles are a count ("LaunchBundle" N with "LaunchBundleID", then
// "LaunchBundleID2" .. "LaunchBundleIDN"). One thread at a time; not copyable.
// As the scan controller's `m_ctrlExtAppConfig` it answers KRExtAppConfigIface
// with its own getters (4097 when nothing is read).
#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <memory>

#include "KRScanControllerIface.h"

class KRExtAppConfigController : public KRExtAppConfigIface {
 public:
  KRExtAppConfigController() = default;
  ~KRExtAppConfigController() override = default;
  KRExtAppConfigController(const KRExtAppConfigController&) = delete;
  KRExtAppConfigController& operator=(const KRExtAppConfigController&) = delete;

  // Reads a settings file into the held dictionary (4097 for an empty URL,
  // which changes nothing; a failed read leaves no dictionary).
  unsigned openConfig(const QUrl& settingsFile);
  // Opens the settings file of the extension application at a position of
  // the application popup (after the predefined entries). 4097 outside the
  // extension block or without a usable path.
  unsigned openExtAppConfigWithAppIndex(int popupIndex);
  void closeConfig();
  // The held dictionary, or null.
  const QVariantMap* getConfigDictionary() const { return dict_.get(); }
  bool isBGOCR() const { return isBGOCR_; }

  // *value: a null QString, then a copy of the kind's string entry. 0, or
  // 4097 when nothing is found.
  unsigned getStringConfig(unsigned kind, QString* value) override;
  // *value: 0, then the kind's entry ("PaperSize" as a popup position). 0 or 4097.
  unsigned getIntConfig(unsigned kind, int* value) override;
  // A copy of the dictionary at `index` of the kind's array entry; an
  // invalid QVariant when there is none.
  QVariant copyDictionary(int kind, int index) const;
  // The kind's entry in the "Scanning" element chosen by "Active Setting
  // Index". The string form leaves *value as it is without a dictionary and
  // sets it null when anything is missing; the integer form sets -1 first.
  void copyActiveStringValueConfig(unsigned kind, QString* value) const;
  unsigned getActiveIntValueConfig(unsigned kind, int* value) const;

  // The label of an extension application from `applicationPath` +
  // `settingsPath`; every source is cut to 62 characters.
  unsigned getLabel(const QString& applicationPath, const QString& settingsPath, QString* label) const;

  static QString getKeyString(short kind);
  static QString getOldKeyString(short oldKind);
  static QString getKeyStringForOldType(short oldKind);
  // As NExtAppConfigMethods' checks, except that kind 16 is never valid.
  static unsigned verifyValidateOldConfig(int oldKind, const QVariant& value);
  static unsigned verifyValidateConfig(int kind, const QVariant& value);

 private:
  // The active "Scanning" element's value of a kind; invalid when missing.
  QVariant activeValue(unsigned kind) const;

  std::unique_ptr<QVariantMap> dict_;  // m_dict
  bool isBGOCR_ = false;               // m_bIsBGOCR
};
