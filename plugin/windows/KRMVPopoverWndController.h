// The status item's popover: a borderless window under the status item that
// shows the scan-mode chooser (mode 0) or the progress view (mode 1), with a
// settings button whose menu opens the settings window or quits.
//
// Placement follows the Mac's frames (origin bottom left, y up): the window's
// top edge meets the bottom of the status item's frame, centred on it; the
// frame is turned into Qt's coordinates once (kr::geometry::toQt). Where that
// frame leaves the available part of the screen that holds the status item
// (a tray in a bottom panel), it opens above the item instead and never
// beyond the screen's edges.
//
// On a desktop without a system tray the same window is an ordinary one
// (Presentation::Window): titled with the manager's name, with a close
// button that hides it, the manager's menu as its menu bar, opened centred
// on the primary screen and closed only by its close button or the host.
//
// The controller does not own the settings model or its delegate (the
// principal object). It posts "Open the setting window", "Exit Korrivan
// Mavlorin Edition" and "Change the scanmode" (object: the controller) on
// the default notification centre and observes "Change the scanmode" from
// any sender. Main thread only.
#pragma once

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <functional>
#include <memory>

#include "KRMVPopoverViews.h"
#include "KRNotificationCenter.h"
#include "KrScreenGeometry.h"

class KRMVSettingsInfo;
class QPropertyAnimation;

class KRMVPopoverWndDelegate {
 public:
  virtual ~KRMVPopoverWndDelegate() = default;
  // The popover starts to close.
  virtual void changeStatusIconBeforeWndClosed() = 0;
};

// The popover's window: borderless, clear, above ordinary windows, no shadow.
// As an ordinary window it has a title, a frame and a menu bar, and says
// windowClosed() when it was closed (its close button, or the application's
// quit, which closes every window).
class KRMVPopoverWnd final : public QWidget {
  Q_OBJECT
 public:
  explicit KRMVPopoverWnd(const QRect& contentRect);

  // Borderless popover (false) or ordinary window (true); the window is hidden by the change.
  void setOrdinary(bool ordinary);
  bool isOrdinary() const { return ordinary_; }
  // The ordinary window's menu bar (hidden in the popover).
  QMenuBar* menuBar() const { return menuBar_; }
  // Where the shown view starts: below the menu bar when it is shown.
  int contentTop() const;

 signals:
  void windowClosed();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  bool ordinary_ = false;
  QMenuBar* menuBar_ = nullptr;
};

class KRMVPopoverWndController final : public QObject, public KRMVNormalPopoverViewControllerDelegate {
  Q_OBJECT
 public:
  // How long closing fades the window out, and the delay of closePopoverWindow.
  static constexpr int kFadeMilliseconds = 250;
  static constexpr int kCloseDelayMilliseconds = 100;

  KRMVPopoverWndController();
  ~KRMVPopoverWndController() override;

  enum class Presentation { UnderStatusItem, Window };

  // The window frame of a view of `viewSize` under the status item's frame.
  static kr::geometry::MacRect popoverFrame(const kr::geometry::MacRect& statusBtnFrame, const QSize& viewSize);
  // The window's frame in Qt coordinates: popoverFrame where it lies inside
  // the available geometry of the screen holding the status item; a frame
  // that would reach below that screen's bottom opens above the item
  // instead (where it fits there), and every frame is then moved inside it.
  static QRect placedFrame(const kr::geometry::MacRect& statusBtnFrame, const QSize& viewSize);

  // Popover under the status item (the default) or ordinary window. A
  // change closes the window at once, without the fade.
  void setPresentation(Presentation presentation);
  Presentation presentation() const { return presentation_; }
  // The ordinary window's title and menu bar: the manager's name and its
  // menu's items (submenus keep their own). The menu is not owned; null: none.
  void setManagerMenu(const QString& title, QMenu* menu);

  // Opacity 1; 0 shows the chooser, 1 the progress view (placed under the
  // status item, filled and with the current scan mode selected); any other
  // value changes nothing more. The ordinary window opens centred on the
  // primary screen's available part and, while shown, keeps its corner.
  void setProcessMode(int mode);
  // Shows the window (an ordinary one is also activated).
  void showWindow();
  // Clears the shown flag; unless already faded out, tells the delegate and
  // fades the window out, closing it at the end.
  void closeWindow();
  // What a click elsewhere, the settings window's opening or a cancelled
  // scan does: closeWindow() for the popover; the ordinary window stays.
  void dismissPopover();
  void updateProcessInfo(const QString& text);

  void setSettingsInfo(KRMVSettingsInfo* info) { settingsInfo_ = info; }
  KRMVSettingsInfo* settingsInfo() const { return settingsInfo_; }
  void setStatusBtnFrame(const kr::geometry::MacRect& frame) { statusBtnFrame_ = frame; }
  const kr::geometry::MacRect& statusBtnFrame() const { return statusBtnFrame_; }
  // Also passed to the mode views: a press on one while scanning is ignored.
  void setBScanning(bool scanning);
  bool bScanning() const { return bScanning_; }
  bool bPopoverShow() const { return bPopoverShow_; }
  void setBPopoverShow(bool shown) { bPopoverShow_ = shown; }
  KRMVPopoverWndDelegate* delegate() const { return delegate_; }
  void setDelegate(KRMVPopoverWndDelegate* delegate) { delegate_ = delegate; }
  // Which window is the settings window (a click in it closes the popover).
  void setSettingsWindowTest(std::function<bool(const QWidget*)> test) { isSettingsWindow_ = std::move(test); }

  // Menu actions.
  void openSettingWindow();
  void exitKorrivan();
  void closePopoverWindow();
  // False for the quit item while scanning; true for every other item.
  bool validateMenuItem(const QAction* item) const;

  // Scan-mode chooser's delegate: the new mode into the settings model, both
  // views, the notification and the preferences domain's "ScanMode".
  void changeScanMode(int index) override;
  // Any "Change the scanmode": both views select its "Selected scanmode".
  void changePopoverViewScanMode(const KRNotification& note);

  // The local click rule: a press in `window` closes the shown popover when
  // it is the settings window, or when a modal window is up and `window` is
  // another window wider than 30 and taller than 22.
  bool clickClosesPopover(const QWidget* window) const;

  KRMVPopoverWnd* window() const { return window_.get(); }
  KRMVNormalPopoverViewController* normalPopoverView() const { return normalPopoverView_; }
  KRMVProcessPopoverViewController* processPopoverView() const { return processPopoverView_; }
  QToolButton* settingView() const { return settingView_; }
  QMenu* settingMenu() const { return settingMenu_; }
  QAction* openSettingsItem() const { return openSettingsItem_; }
  QAction* quitItem() const { return quitItem_; }
  // The mode last set (0 or 1).
  int processMode() const { return mode_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void validateMenu();

  void placeWindow(const QSize& viewSize);
  // The ordinary window was closed: the state of a closed popover.
  void windowClosed();

  std::unique_ptr<KRMVPopoverWnd> window_;
  Presentation presentation_ = Presentation::UnderStatusItem;
  QToolButton* settingView_ = nullptr;
  QMenu* settingMenu_ = nullptr;
  QAction* openSettingsItem_ = nullptr;
  QAction* quitItem_ = nullptr;
  bool bScanning_ = false;
  bool bPopoverShow_ = false;
  KRMVNormalPopoverViewController* normalPopoverView_ = nullptr;
  KRMVProcessPopoverViewController* processPopoverView_ = nullptr;
  KRMVSettingsInfo* settingsInfo_ = nullptr;
  KRMVPopoverWndDelegate* delegate_ = nullptr;
  kr::geometry::MacRect statusBtnFrame_;
  int mode_ = 0;
  QPointer<QPropertyAnimation> fade_;
  std::function<bool(const QWidget*)> isSettingsWindow_;
  KRObserverToken scanModeObserver_ = 0;
};
