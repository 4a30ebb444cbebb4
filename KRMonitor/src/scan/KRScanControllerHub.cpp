// The scan controller's calls of the user-interface hub's windows: the job's
// save folder and the finish the alert windows choose. The job engine that
// combines and delivers the files is built later; until then the finish keeps
// the three choices for it, deletes the job's files when asked and runs what
// exists of the job's end (doScanFinish).
#include "KRScanController.h"

#include <cstring>

#include "KRExtAppConfigCore.h"

int KRScanController::getSaveFolder(QString* path) {
  if (!path) return -50;
  path->clear();
  if (m_bExtAppScan) {
    if (KRExtAppConfigIface* config = extAppConfig()) {
      QString folder;
      if (config->getStringConfig(static_cast<unsigned>(kr::extapp::kind::SaveFolder), &folder) == 0 &&
          !folder.isEmpty()) {
        *path = folder;
        return 0;
      }
    }
  }
  const QString configured = QString::fromUtf8(m_ScanningSettingForKRCrop.charSavePath,
                                               static_cast<qsizetype>(strnlen(m_ScanningSettingForKRCrop.charSavePath,
                                                                              sizeof m_ScanningSettingForKRCrop.charSavePath)));
  if (configured.isEmpty()) return -50;
  *path = configured;
  return 0;
}

void KRScanController::finishScan(bool isDelete, bool isDFCKValidate, bool isLaunchApp) {
  m_bOCRForDelete = isDelete;
  m_bOCRForDFCKValidate = isDFCKValidate;
  m_bOCRForLaunchApp = isLaunchApp;
  if (isDelete) deleteSaveFile();
  doScanFinish();
}
