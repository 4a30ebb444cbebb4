// A recording stand-in for the scan controller (tests only; never linked into
// the manager). Every call is recorded with its arguments and the thread it
// ran on; results come from setResult (0 when not set). Safe to call from
// any thread. install() makes it `g_pScanController` until it is destroyed.
#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "KRScanControllerIface.h"

namespace kr::test {

class KrFakeScanController final : public KRScanControllerIface {
 public:
  struct Call {
    QString method;
    QVariantList args;
    std::thread::id thread;
  };

  KrFakeScanController() = default;
  ~KrFakeScanController() override;
  KrFakeScanController(const KrFakeScanController&) = delete;
  KrFakeScanController& operator=(const KrFakeScanController&) = delete;

  // Sets g_pScanController to this fake (restored to null when the fake dies).
  void install();

  // The result the named method returns (its boolean for the BOOL methods).
  void setResult(const QString& method, int result);

  std::vector<Call> calls() const;
  std::vector<Call> callsOf(const QString& method) const;
  void clear();

  int construct() override;
  void deviceChange(bool connected, void* usbObject) override;
  bool checkCanDeviceAdd() override;
  void needAddDeviceByController() override;
  void doScanFinish() override;
  void moveAndSendFilesWithoutOCR() override;
  void cancelScan() override;
  bool isActiveScan() override;
  int occurScanError(unsigned long code) override;
  void removeSheetImageWithIndex(long index) override;
  int paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) override;
  void addScanPreviewImage(const QVariantMap& preview) override;
  int resetManipulateCount2() override;
  int resetManipulateCount3() override;

 private:
  int record(const char* method, QVariantList args);

  mutable std::mutex mutex_;
  std::vector<Call> calls_;
  std::map<QString, int> results_;
  bool installed_ = false;
};

}  // namespace kr::test
