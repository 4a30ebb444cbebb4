/*
 * Supplies the base hub's default behaviour, which keeps state and answers queries but opens no
 * window. The window type is the shared input: setWindowTypeWhenWindowOpen stores it, and
 * updateMonitorStatus combines it with the scan controller's flags into m_MonitorStatus. The
 * device type and those flags are read through g_pScanControllerDevice, which may be null.
 */
#include "KRUIControllerBase.h"

#include "KRScanControllerDevice.h"
#include "KrSvcImgFrmwk.h"

KRUIControllerBase* g_pUIController = nullptr;

KRUIControllerBase::~KRUIControllerBase() {
  if (g_pUIController == this) g_pUIController = nullptr;
}

void KRUIControllerBase::construct() { g_pUIController = this; }

int KRUIControllerBase::getScanIntValueWithType(int type) const {
  if (type == kKRScanIntValueWindowType) return m_iWindowType.load();
  // The base keeps no device list: the current device type is the scan controller's.
  if (type == kKRScanIntValueDeviceType && g_pScanControllerDevice)
    return g_pScanControllerDevice->hardwareType();
  return 0;
}

void KRUIControllerBase::updateMonitorStatus() {
  const KRScanControllerDevice* sc = g_pScanControllerDevice;
  const int32_t window = m_iWindowType.load();
  uint32_t status = kKRMonitorStatusIdle;
  // The order of these tests is the priority: with the PC Wi-Fi window open and an absolute error
  // set, the status is 7, not 5.
  if ((sc && sc->m_bAbsoluteErr.load()) || window == kKRWindowTypeErrorWindow ||
      window == kKRWindowTypeCautionWindow || window == kKRWindowTypeCommonAlert)
    status = kKRMonitorStatusError;
  else if (window == kKRWindowTypePCWifi)
    status = kKRMonitorStatusPCWifi;
  else if ((sc && sc->m_bScanOrProcessing.load()) || m_bQMLaunched)
    status = kKRMonitorStatusBusy;
  m_MonitorStatus.store(status);
}

int32_t KRUIControllerBase::deviceChangeForUSB(const KRDevValueMap& info) {
  m_iOccupyStatus = static_cast<int32_t>(info.getInt(kKRUSBDeviceInfoOccupyStatus));
  // Only an attach changes the remembered type, so a release keeps the last one; an attach without
  // a type stores -1.
  if (info.getInt(kKRUSBDeviceInfoDeviceConnect) == 1)
    m_iLastConnectedDeviceType = static_cast<int32_t>(info.getInt(kKRUSBDeviceInfoHardwareType, -1));
  return 0;
}

void KRUIControllerBase::setWindowTypeWhenWindowOpen(int type) { m_iWindowType.store(type); }

// The high half is dropped first: 0x0001FC12 becomes 0xFC12, which is -1006 as a signed 16-bit
// number, and gives 4161.
int KRUIControllerBase::setUIMavlorinError(int deliveryResult) {
  // The plug-in's result counts by its low 16 bits, read as a signed number.
  switch (static_cast<int16_t>(static_cast<uint32_t>(deliveryResult) & 0xFFFFu)) {
    case -1006: return 4161;
    case -1005: return 4165;
    case -1004:
    case -1001: return 4164;
    case -1002: return 4163;
    default: return 0;
  }
}

void KRUIControllerBase::addScanPreviewImage(const QVariantMap& preview) {
  const qlonglong handle = preview.value(QStringLiteral("ScanPreviewHandle")).toLongLong();
  KrSvcDisposeHandle(reinterpret_cast<KrSvcHandle>(static_cast<intptr_t>(handle)));
}
