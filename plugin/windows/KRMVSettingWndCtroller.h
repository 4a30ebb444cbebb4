// The settings window controller: the window with its seven panes (General,
// Documents, Business cards, Receipts, Photographs, Information, Wi-Fi, by the
// tags 0..6 of their toolbar items), pane switching with each pane's
// preparation, the window's placement on screen and its stored frame
// ("Setting Window Frame" of the settings model), the lock on the Wi-Fi pane
// while a Wi-Fi operation runs, and the cover that blocks all input while the
// manager shows a scan dialog.
//
// The principal object makes the controller when the plug-in loads; the
// window, its panes and their controllers are made at the first
// showSettingsWnd() (which needs a QApplication; without one it does nothing)
// and kept for the life of the controller. Every frame rule is computed in the
// Mac's coordinates (KRMVSettingWindowFrame.h) and turned into Qt's once, for
// the screen of kr::geometry::primaryScreen().
//
// The settings model is not owned (the principal object owns it). Posts on
// KRNotificationCenter::defaultCenter(): "Update page roller count",
// "Update device info" and "Set Reset Enable" when the Information pane is
// chosen; "Get Scanner Info" or "Update device info" when the Wi-Fi pane is;
// "Close main window" when the window closes. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPropertyAnimation>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

#include "KRMVWiFiSettingController.h"
#include "KrScreenGeometry.h"

class KRMVSettingsInfo;
class KRMVSettingWindow;
class KRMVToolbarItem;
class KRMVCommonSettingView;
class KRMVCommonSettingsController;
class KRMVDocumentSettingsController;
class KRMVOtherSettingsController;
class KRMVAboutController;

class KRMVSettingWndCtroller : public QObject, public KRMVWiFiSettingDelegate {
  Q_OBJECT
 public:
  // Pane tags.
  enum Pane : int {
    kPaneGeneral = 0,
    kPaneDocuments = 1,
    kPaneBusinessCards = 2,
    kPaneReceipts = 3,
    kPanePhotographs = 4,
    kPaneInformation = 5,
    kPaneWiFi = 6,
  };
  // The Wi-Fi item's identifier.
  static constexpr char kWiFiItemIdentifier[] = "Wi-Fi";
  // The duration of an animated pane switch (ms).
  static constexpr int kPaneSwitchDuration = 250;

  explicit KRMVSettingWndCtroller(const QString& windowNibName = QStringLiteral("SettingWindow"));
  ~KRMVSettingWndCtroller() override;
  KRMVSettingWndCtroller(const KRMVSettingWndCtroller&) = delete;
  KRMVSettingWndCtroller& operator=(const KRMVSettingWndCtroller&) = delete;

  // From the principal object.
  bool bWndShow() const { return bWndShow_; }
  void setSettingsInfo(KRMVSettingsInfo* settingsInfo) { settingsInfo_ = settingsInfo; }
  KRMVSettingsInfo* settingsInfo() const { return settingsInfo_; }
  // KRPartnerDeviceState; nullopt: none given.
  void setDicDeviceInfo(const std::optional<QVariantMap>& deviceState) { dicDeviceInfo_ = deviceState; }
  const std::optional<QVariantMap>& dicDeviceInfo() const { return dicDeviceInfo_; }
  // KRPartnerScanningFlags; nullopt: cleared.
  void setDicScanningFlag(const std::optional<QVariantMap>& flags) { dicScanningFlag_ = flags; }
  const std::optional<QVariantMap>& dicScanningFlag() const { return dicScanningFlag_; }
  void setIsScanning(bool scanning) { isScanning_ = scanning; }
  bool isScanning() const { return isScanning_; }
  // False covers the shown window, true uncovers it; a call while the window
  // is hidden is applied at the next showing.
  void setEnable(bool enable);
  // Passed on to the Wi-Fi pane (setScannerFoundInWifiNet).
  void deviceIsFoundInNet(bool found);
  // Shows the window on the General pane, placed from the stored frame (or
  // the default placement) and kept on screen. Nothing when already shown.
  void showSettingsWnd();
  // Closes the shown window as the user would (its frame and the model are
  // saved), taking the cover down first; nothing when hidden. The last
  // setEnable() value still applies at the next showing.
  void closeSettingsWnd();

  // The toolbar's action.
  void toolbarItemClicked(KRMVToolbarItem* item);

  // From the panes: fit the window to `view` (top edge kept) and show it;
  // fit the window to the General view's desired height.
  void switchToView(QWidget* view, bool animate);
  void showSettingsAdvancend(KRMVCommonSettingView* view);

  // KRMVWiFiSettingDelegate.
  void wifiIsSetting(bool setting) override { bWiFiSetting_ = setting; }
  bool settingWndStatus() const override { return bWndShow_ && nCurrentPanle_ == kPaneWiFi; }

  // State for the principal object, the viewer and tests.
  KRMVSettingWindow* window() const { return window_.get(); }
  int currentPanel() const { return nCurrentPanle_; }
  bool isCovering() const { return bIsCovering_; }
  bool isWiFiSetting() const { return bWiFiSetting_; }
  const kr::geometry::MacRect& tempWindowFrame() const { return tempWindowFrame_; }
  // True while an animated resize runs; animationFinished() is emitted at its end.
  bool isAnimating() const;
  KRMVCommonSettingsController* commonSettingsCtl() const { return commonSettingsCtl_.get(); }
  KRMVDocumentSettingsController* documentSettingsCtl() const { return documentSettingsCtl_.get(); }
  KRMVOtherSettingsController* otherSettingsCtl() const { return otherSettingsCtl_.get(); }
  KRMVAboutController* aboutCtl() const { return aboutCtl_.get(); }
  KRMVWiFiSettingController* wifiSettingCtl() const { return wifiSettingCtl_.get(); }

 signals:
  void animationFinished();

 private:
  void awakeFromNib();
  void windowWillClose();
  void windowDidBecomeKey();
  void preparePane(int tag);
  // The window's frame in Mac coordinates, and setting one (turned into Qt's once).
  kr::geometry::MacRect windowFrame() const;
  void setWindowFrame(const kr::geometry::MacRect& frame, bool animate, int durationMs);
  void modifyCurrentWindowFrame();
  void saveWindowFrame();
  kr::geometry::MacRect modifyCurrentWindowHeight() const;
  void endAnimation();

  QString windowNibName_;
  bool bWndShow_ = false;
  bool bIsCovering_ = false;
  bool bEnable_ = true;
  bool bSetCovered_ = false;
  KRMVSettingsInfo* settingsInfo_ = nullptr;
  std::optional<QVariantMap> dicDeviceInfo_;
  std::optional<QVariantMap> dicScanningFlag_;
  kr::geometry::MacRect tempWindowFrame_;
  int nCurrentPanle_ = kPaneGeneral;
  bool bWiFiSetting_ = false;
  bool isScanning_ = false;
  std::optional<bool> deviceFoundInNet_;

  // Made at the first showing. The window owns the pane views.
  std::unique_ptr<KRMVSettingWindow> window_;
  std::unique_ptr<KRMVCommonSettingsController> commonSettingsCtl_;
  std::unique_ptr<KRMVDocumentSettingsController> documentSettingsCtl_;
  std::unique_ptr<KRMVOtherSettingsController> otherSettingsCtl_;
  std::unique_ptr<KRMVAboutController> aboutCtl_;
  std::unique_ptr<KRMVWiFiSettingController> wifiSettingCtl_;
  QPointer<QPropertyAnimation> animation_;
};
