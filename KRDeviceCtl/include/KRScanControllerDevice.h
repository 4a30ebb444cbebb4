// The scan controller as the device layer sees it (plain C++, no Qt): the
// fields the transport, the arrival handler and the device core read and
// write, and the few calls they make. `KRScanControllerIface` (the manager's
// view) derives from it, so the single scan controller is both.
//
// `g_pScanControllerDevice` points at the same object as `g_pScanController`;
// whoever installs the scan controller sets both. Fields are written on the
// main thread; device threads only read them, except where a field says so.
#pragma once

#include <cstdint>

class KRScanControllerDevice {
 public:
  virtual ~KRScanControllerDevice() = default;

  // Whether a newly attached scanner may be added now (main thread).
  virtual bool checkCanDeviceAdd() = 0;

  // Hardware type of the active scanner: the device type the configuration
  // is opened with; the transport chooses its time-outs from it.
  uint8_t m_ucHardWareType = 0;
};

extern KRScanControllerDevice* g_pScanControllerDevice;
