// The settings window's Wi-Fi pane as the settings window reaches it: the
// model, the two delegates (the window controller, which re-fits the window to
// the pane and keeps the window on this pane while an operation runs), the
// firmware-update bits and the network-search result from the principal
// object, and the pane's spinner, which the window stops when another pane is
// chosen.
//
// The view is made by the settings window controller when the window is first
// shown and belongs to the window; the controller keeps guarded pointers to it
// and its spinner. Neither delegate nor the model is owned. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QProgressBar>
#include <QWidget>

#include <cstdint>

#include "KRMVPaneController.h"

class KRMVSettingWndCtroller;

// What the Wi-Fi pane asks of the settings window controller.
class KRMVWiFiSettingDelegate {
 public:
  // True while an enable, reconfigure or disable operation runs: the window
  // stays on the Wi-Fi pane until it is false again.
  virtual void wifiIsSetting(bool setting) = 0;
  // True when the settings window is shown and the Wi-Fi pane is the current one.
  virtual bool settingWndStatus() const = 0;

 protected:
  ~KRMVWiFiSettingDelegate() = default;
};

// The pane's busy indicator: an indeterminate bar while animating.
class KRMVProgressIndicator : public QProgressBar {
  Q_OBJECT
 public:
  explicit KRMVProgressIndicator(QWidget* parent = nullptr);
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return animating_; }

 private:
  bool animating_ = false;
};

class KRMVWiFiSettingController : public KRMVPaneController {
  Q_OBJECT
 public:
  // The pane's least height (the height it needs without a detail text).
  static constexpr int kViewHeight = 195;

  // Makes the pane's view and its spinner as children of `viewParent` (hidden until shown).
  explicit KRMVWiFiSettingController(QWidget* viewParent);

  KRMVProgressIndicator* ProgressIndicatorView() const { return progressIndicatorView_; }
  void setDelegate(KRMVSettingWndCtroller* delegate) { delegate_ = delegate; }
  KRMVSettingWndCtroller* delegate() const { return delegate_; }
  void setWifiDelegate(KRMVWiFiSettingDelegate* wifiDelegate) { wifiDelegate_ = wifiDelegate; }
  KRMVWiFiSettingDelegate* wifiDelegate() const { return wifiDelegate_; }

  // Bit 0: the scanner's firmware is older than the updater's; bit 1: the
  // scanner is in its boot state and needs a firmware update first.
  void setShouldUpdateFirmware(int32_t bits) { shouldUpdateFirmware_ = bits; }
  int32_t shouldUpdateFirmware() const { return shouldUpdateFirmware_; }
  // Whether the manager found the USB-connected scanner on the wireless network.
  void setScannerFoundInWifiNet(bool found) { scannerFoundInWifiNet_ = found; }
  bool scannerFoundInWifiNet() const { return scannerFoundInWifiNet_; }

 private:
  QPointer<KRMVProgressIndicator> progressIndicatorView_;
  KRMVSettingWndCtroller* delegate_ = nullptr;
  KRMVWiFiSettingDelegate* wifiDelegate_ = nullptr;
  int32_t shouldUpdateFirmware_ = 0;
  bool scannerFoundInWifiNet_ = false;
};
