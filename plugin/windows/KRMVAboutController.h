// The settings window's Information pane: what the manager knows about the
// connected scanner (name, firmware version, connection, total page count,
// roller counter, MAC address), the installed software's version, the
// roller-counter reset and the online updater.
//
// The pane takes the scanner's data from notifications on
// KRNotificationCenter::defaultCenter() (any sender), observed from its
// construction to its destruction: "Update device info" (KRPartnerDeviceState),
// "Update roller count" and "Set Reset Enable" (KRPartnerScanningFlags). The
// settings window re-posts the last device state and scanning flags each time
// the pane is chosen. The reset asks for confirmation on a sheet through
// KRMVMessage (whose alert presenter tests replace) and posts
// "open reset_window notification" when the sheet opens and when it closes,
// and "Reset roller count" (object the controller) when the user confirms;
// the manager carries the reset out.
//
// The version text comes from the manager bundle's Contents/version.plist.
// The online updater is the application at KR_ONLINE_UPDATER_APP (a build
// setting, a Mac path mapped by folder lookup); it is started by the updater
// launcher, the launch layer unless a test installs its own.
//
// Controls are children of the view, named after their fields
// ("txtScannerName", "btnReset", ...). Main thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "KRMVPaneController.h"
#include "KRNotificationCenter.h"

class QLabel;
class QPushButton;
class QToolButton;

// Posted by the pane for the manager.
inline constexpr char kKRMVNoteOpenResetWindow[] = "open reset_window notification";  // object nil
inline constexpr char kKRMVKeyOpenResetWindow[] = "open reset window";                 // a bool
inline constexpr char kKRMVNoteResetRollerCount[] = "Reset roller count";              // object the pane, no userInfo

// KRPartnerDeviceInfo values the pane shows.
inline constexpr char kKRMVKeyScannerName[] = "Scanner name";
inline constexpr char kKRMVKeyFirmwareVersion[] = "Firmware version";
inline constexpr char kKRMVKeyConnectionType[] = "Connection type";

namespace krmv {
// Starts the application at `appPath` (the mapped updater path): 0 when it
// was started, else the launch layer's status.
using KRMVUpdaterLauncher = std::function<int(const QString& appPath)>;
// Installs a launcher; an empty function restores the launch layer's.
void setUpdaterLauncher(KRMVUpdaterLauncher launcher);
}  // namespace krmv

class KRMVAboutController : public KRMVPaneController {
  Q_OBJECT
 public:
  static constexpr int kViewHeight = 330;
  // Roller counts from this one on are shown in red: the rollers are due for replacement.
  static constexpr qlonglong kRollerCountWarning = 100000;

  // Makes the pane's view and its controls as children of `viewParent`
  // (hidden until shown), reads the version text and starts observing.
  explicit KRMVAboutController(QWidget* viewParent);
  ~KRMVAboutController() override;

  // The online updater's path on this system.
  static QString updaterPath();

  // Handlers of the observed notifications (userInfo as posted).
  void updateDeviceInfo(const std::optional<QVariantMap>& userInfo);
  void updateRollerSetCount(const std::optional<QVariantMap>& userInfo);
  void setResetButtonEnable(const std::optional<QVariantMap>& userInfo);

  // Actions: the reset button (asks for confirmation), the update button and help.
  void resetRollerCount();
  void checkVersion();
  void helpAction();

  // The colour the roller count is shown in.
  QColor rollerCountColor() const;

 private:
  void sheetDidEnd(int returnCode);
  void showRollerCount(const QString& text, bool warning);
  void readVersionText();

  QLabel* txtScannerName_;
  QLabel* txtFirmwareVersion_;
  QLabel* txtConnectionType_;
  QLabel* txtTotalPageCount_;
  QLabel* txtRollerCount_;
  QLabel* txtMacAddress_;
  QPushButton* btnReset_;
  QPushButton* btnCheckVersion_;
  QLabel* txtVersion_;
  QToolButton* btnHelp_;
  KRObserverToken observers_[3] = {0, 0, 0};
};
