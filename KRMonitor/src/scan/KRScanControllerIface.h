// The scan controller as the rest of the manager calls it, until the scan-job
// engine itself is built: `KRScanController` implements this interface, and
// tests use the recording fake of testsupport (never linked into the manager).
//
// `g_pScanController` is set once during the scan controller's construct and
// read from any thread. Each method says on which thread it is called;
// addScanPreviewImage runs on the caller's thread (a device thread).
// Methods that carry the device layer's page and sheet records join this
// interface with those records.
#pragma once

#include <QVariantMap>

#include <cstdint>

class KRScanControllerIface {
 public:
  virtual ~KRScanControllerIface() = default;

  // Second-stage start-up (main thread); 0, or the status that fails start-up.
  virtual int construct() = 0;
  // Arrival (true) or removal (false) of a USB scanner, with its transport.
  virtual void deviceChange(bool connected, void* usbObject) = 0;
  // Whether a newly attached scanner may be added now.
  virtual bool checkCanDeviceAdd() = 0;
  // Observer of "AddDeviceByController".
  virtual void needAddDeviceByController() = 0;
  // End of a job on the main thread: closes the configuration and delivers what waits.
  virtual void doScanFinish() = 0;
  // Delivers each finished file alone.
  virtual void moveAndSendFilesWithoutOCR() = 0;
  // Cancels the running job (posts 'sccl').
  virtual void cancelScan() = 0;
  // Whether a scan runs for a registered extension application.
  virtual bool isActiveScan() = 0;
  // Records a job's device error code and posts 'soer'; returns 0.
  virtual int occurScanError(unsigned long code) = 0;
  // Removes one sheet record and its files.
  virtual void removeSheetImageWithIndex(long index) = 0;
  // Millimetre size of a page-size code: 0 or 0xC0000001.
  virtual int paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) = 0;
  // Takes the preview image dictionary {"ScanPreviewHandle", "ScanPreviewHandleSize"}.
  virtual void addScanPreviewImage(const QVariantMap& preview) = 0;
  // Counter resets through the device's properties 34 and 35; device error code.
  virtual int resetManipulateCount2() = 0;
  virtual int resetManipulateCount3() = 0;
};

extern KRScanControllerIface* g_pScanController;
