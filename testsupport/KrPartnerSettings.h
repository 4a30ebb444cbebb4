// The partner profile settings for tests, written the way the plug-in stores
// them: through its settings model (KRMVSettingsInfo) into the manager's
// preferences domain of the sandbox, where the manager's profile readers and
// the plug-in find them. Header-only; needs kr_plugin_model.
//
// storeHandOverSwitches writes a complete "Common" dictionary with the two
// hand-over switches; storePartnerSettings writes the scan mode, "Common" and
// the four document profiles at once, each profile from the model's defaults
// for its type with the changes given. Nothing throws.
#pragma once

#include <QString>
#include <QVariantMap>

#include <filesystem>
#include <functional>

#include "KRMVSettingsInfo.h"
#include "KrTestSandbox.h"

namespace kr::test {

// Stores a complete "Common" dictionary with the two hand-over switches.
inline void storeHandOverSwitches(int shouldSaveToFolder, int notUploadToMavlorin) {
  const QVariantMap common{{"Should Save to Folder", shouldSaveToFolder},
                           {"Not Upload To Mavlorin", notUploadToMavlorin},
                           {"Save Folder", QString::fromStdString((kr::test::sandboxRoot() / "home").string())},
                           {"Continue Scan", 0},
                           {"Page Size Code", 0},
                           {"CS Process Mode", 0},
                           {"CS Page Size Code", 0},
                           {"PDFLagOcr", 1},
                           {"Mixed Paper Size Scan", 1},
                           {"PowerOff", 4}};
  KRMVSettingsInfo::preferencesDomain().merge(QVariantMap{{"Common", common}});
}

// What storePartnerSettings writes besides each type's defaults.
struct PartnerSettings {
  int scanMode = kKRMVScanModeDocumentJPEG;
  int shouldSaveToFolder = 0;
  int notUploadToMavlorin = 0;
  int continueScan = 0;
  std::filesystem::path saveFolder;  // empty: the sandbox's home folder
  // Changes to one profile (type 0 Document .. 3 Photograph) after its defaults.
  std::function<void(KRMVDocumentTypeSettingsInfo&)> profile;
};

// Stores the scan mode, "Common" and the four profiles as the plug-in's
// settings window saves them. False when the model cannot be made or saved.
inline bool storePartnerSettings(const PartnerSettings& s) {
  storeHandOverSwitches(s.shouldSaveToFolder, s.notUploadToMavlorin);
  std::unique_ptr<KRMVSettingsInfo> info = KRMVSettingsInfo::create();
  if (!info) return false;
  info->setScanMode(s.scanMode);
  KRMVCommonSettingsInfo* common = info->commonSettings();
  common->setShouldSaveToFolder(s.shouldSaveToFolder);
  common->setNotUploadToMavlorin(s.notUploadToMavlorin);
  common->setContinueScan(s.continueScan);
  common->setStrFolderPath(
      QString::fromStdString((s.saveFolder.empty() ? kr::test::sandboxRoot() / "home" : s.saveFolder).string()));
  for (int type = kKRMVDocumentTypeDocument; type <= kKRMVDocumentTypePhotograph; ++type)
    if (KRMVDocumentTypeSettingsInfo* p = info->settingsForDocumentType(type); p && s.profile) s.profile(*p);
  return info->saveInfoPlist() == 0;
}

}  // namespace kr::test
