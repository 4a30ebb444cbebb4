#include "KRCropMessageWndController.h"

KRCropMessageWndController::KRCropMessageWndController(KRUIController* hub)
    : KRMonitorWndController(QStringLiteral("CropMessageWindow")), m_pUIController(hub) {}
KRCropMessageWndController::~KRCropMessageWndController() = default;
void KRCropMessageWndController::setExtAppConfigCtrl(KRExtAppConfigIface*) {}
int32_t KRCropMessageWndController::openWindow() { return -50; }
int32_t KRCropMessageWndController::closeWindow() { return 0; }
