// The scan controller as the rest of the manager calls it, until the scan-job
// engine itself is built: `KRScanController` implements this interface, and
// tests use the recording fake of testsupport (never linked into the manager).
//
// `g_pScanController` is set once during the scan controller's construct and
// read from any thread; `g_pScanControllerDevice` (the device layer's view,
// KRScanControllerDevice.h) is set to the same object at the same time. Each method says on which thread it is called;
// addScanPreviewImage runs on the caller's thread (a device thread).
// Methods that carry the device layer's page and sheet records join this
// interface with those records.
#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>

#include "KRScanControllerDevice.h"

// The settings of the active extension application as the scan controller
// holds them (`m_ctrlExtAppConfig`, a `KRExtAppConfigController`). Both
// look-ups clear the value first (0, an empty string), then fill it with what
// is stored under the kind; they return 0, or non-zero (the settings
// reader's 4097) when the holder is null, no settings are held, the kind has
// no key, or nothing is stored.
// Callable from any thread while the scan controller lives.
class KRExtAppConfigIface {
 public:
  virtual ~KRExtAppConfigIface() = default;
  virtual unsigned getIntConfig(unsigned kind, int* value) = 0;
  virtual unsigned getStringConfig(unsigned kind, QString* value) = 0;
};

class KRScanControllerIface : public KRScanControllerDevice {
 public:
  virtual ~KRScanControllerIface() = default;

  // Second-stage start-up (main thread); 0, or the status that fails start-up.
  virtual int construct() = 0;
  // Arrival (true) or removal (false) of a USB scanner, with its transport.
  virtual void deviceChange(bool connected, void* usbObject) = 0;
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
  // occurScanError, removeSheetImageWithIndex, paperSizeWidth and the other
  // calls of the device threads are declared in KRScanControllerDevice.h.
  // Takes the preview image dictionary {"ScanPreviewHandle", "ScanPreviewHandleSize"}.
  virtual void addScanPreviewImage(const QVariantMap& preview) = 0;
  // Counter resets through the device's properties 34 and 35; device error code.
  virtual int resetManipulateCount2() = 0;
  virtual int resetManipulateCount3() = 0;
  // `m_ctrlExtAppConfig`: the active extension application's settings, owned
  // by the scan controller; never null once the controller is constructed.
  virtual KRExtAppConfigIface* extAppConfig() = 0;
};

extern KRScanControllerIface* g_pScanController;
