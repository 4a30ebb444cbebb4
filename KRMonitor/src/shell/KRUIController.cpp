#include "KRUIController.h"

#include "KRScanControllerDevice.h"

KRUIController* g_pUIController = nullptr;

KRUIController::~KRUIController() {
  if (g_pUIController == this) g_pUIController = nullptr;
}

void KRUIController::construct() { g_pUIController = this; }

int KRUIController::getScanIntValueWithType(int type) const {
  if (type == kKRScanIntValueWindowType) return m_iWindowType.load();
  // The base keeps no device list: the current device type is the scan controller's.
  if (type == kKRScanIntValueDeviceType && g_pScanControllerDevice)
    return g_pScanControllerDevice->hardwareType();
  return 0;
}

void KRUIController::updateMonitorStatus() {
  const KRScanControllerDevice* sc = g_pScanControllerDevice;
  const int32_t window = m_iWindowType.load();
  uint32_t status = kKRMonitorStatusIdle;
  if ((sc && sc->m_bAbsoluteErr.load()) || window == kKRWindowTypeErrorWindow ||
      window == kKRWindowTypeCautionWindow || window == kKRWindowTypeCommonAlert)
    status = kKRMonitorStatusError;
  else if (window == kKRWindowTypePCWifi)
    status = kKRMonitorStatusPCWifi;
  else if ((sc && sc->m_bScanOrProcessing.load()) || m_bQMLaunched)
    status = kKRMonitorStatusBusy;
  m_MonitorStatus.store(status);
}

int32_t KRUIController::deviceChangeForUSB(const KRDevValueMap& info) {
  m_iOccupyStatus = static_cast<int32_t>(info.getInt(kKRUSBDeviceInfoOccupyStatus));
  if (info.getInt(kKRUSBDeviceInfoDeviceConnect) == 1)
    m_iLastConnectedDeviceType = static_cast<int32_t>(info.getInt(kKRUSBDeviceInfoHardwareType, -1));
  return 0;
}

void KRUIController::setWindowTypeWhenWindowOpen(int type) { m_iWindowType.store(type); }

int KRUIController::setUIMavlorinError(int deliveryResult) {
  switch (deliveryResult) {
    case -1006: return 4161;
    case -1005: return 4165;
    case -1004:
    case -1001: return 4164;
    case -1002: return 4163;
    default: return 0;
  }
}
