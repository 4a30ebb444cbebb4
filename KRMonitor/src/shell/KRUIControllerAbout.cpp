// The About window's opener.
#include "KRUIController.h"

#include <cstring>

#include "KRAboutWndController.h"
#include "KRDevCtl.h"
#include "KRScanControllerIface.h"
#include "KrByteOrder.h"

bool KRUIController::createAboutWindow() {
  m_pAboutWindow = std::make_unique<KRAboutWndController>(this);
  return m_pAboutWindow != nullptr;
}

void KRUIController::openAboutWinndow() {
  uint32_t idle = EStatusIdle;
  if (!m_MonitorStatus.compare_exchange_strong(idle, EStatusAboutWindow)) return;

  // The first slot's firmware text, USB release, power version and scan count;
  // a read that fails leaves its value 0 (the text absent).
  char fileVer[256] = {};
  bool haveFileVer = false;
  uint16_t usbVer = 0;
  uint8_t powerVer = 0;
  uint32_t scanNum = 0;
  KRScanControllerIface* sc = g_pScanController;
  if (sc && sc->m_DeviceCtl) {
    KRDevCtl* device = sc->m_DeviceCtl;
    KR_PROPVALUE value{};
    if (device->ReadProps(kKRPropFirmwareRevision, &value) == 0) {
      // The value is a short text; never read past the buffer for one without an end.
      const size_t length = strnlen(reinterpret_cast<const char*>(value.data), sizeof fileVer - 1);
      std::memcpy(fileVer, value.data, length);
      haveFileVer = true;
    }
    value = {};
    if (device->ReadProps(kKRPropUSBReleaseNumber, &value) == 0) usbVer = kr::getLE16(value.data);
    value = {};
    if (device->ReadProps(kKRPropUSBPower, &value) == 0) powerVer = value.data[0];
    uint32_t count = 0;
    if (sc->getManipulateCount1(&count) == 0) scanNum = count;
  }
  const bool connected = sc && (sc->m_IsDeviceConnected.load() || sc->isMobileOccupy());
  const uint8_t hardwareType = sc ? sc->hardwareType() : 0;

  const int32_t status = m_pAboutWindow ? m_pAboutWindow->openWnd(haveFileVer ? fileVer : nullptr, usbVer, powerVer,
                                                                  scanNum, connected, hardwareType)
                                        : static_cast<int32_t>(kKRShellGeneralFailure);
  // A window that did not open leaves no About status behind: the manager
  // would otherwise refuse every later About command and menu for good.
  if (status != 0) statusEndNotify();
}
