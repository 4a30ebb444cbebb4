// A recording partner plug-in for the job-start tests: counts ScanStart and
// the partner-application checks and answers the check as set.
#pragma once

#include "KRMVBundleController.h"

namespace kr::test {

class KRJobStartPlugIn : public KRMVBundleController {
 public:
  bool loadNib() override { return true; }
  void ScanStart() override { ++scanStarts; }
  bool checkMavlorinApplication() override {
    ++applicationChecks;
    return applicationPresent;
  }
  int SendFileToMavlorin(const QVariantList&) override { return 0; }
  int16_t ScanEnd(bool) override { return 0; }
  void updateDeviceInfo(const std::optional<QVariantMap>&, bool) override {}
  void refreshInfo(const QVariantMap&, int) override {}
  void wifiScanningIsSucceed(const QVariant&, const QString&) override {}
  void deviceIsFoundInNet(bool) override {}
  void resetRollerCount(bool) override {}
  void updatePageCountAndRollerCount(const std::optional<QVariantMap>&) override {}
  void setSettingsWndEnabled(bool) override {}
  void closeMainWindow() override {}

  bool applicationPresent = true;
  int scanStarts = 0;
  int applicationChecks = 0;
};

}  // namespace kr::test
