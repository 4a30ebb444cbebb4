// The status item on a Linux desktop: a tray icon that shows what the status
// view draws, and passes each activation to the view's delegate as the
// view's mouse press would. Where the desktop has no tray (or no display),
// only the view exists; its window frame is then empty. The tray icon is
// made where the desktop reports a tray when the item is made, and follows
// setTrayShown() afterwards (the host tells it when a tray comes or goes).
//
// The item owns its view; main thread only.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <memory>

#include "KRMVStatusBarView.h"
#include "KrScreenGeometry.h"

class KRMVTrayItem final : public QObject {
  Q_OBJECT
 public:
  KRMVTrayItem();
  ~KRMVTrayItem() override;

  KRMVStatusBarView* view() const { return view_.get(); }
  // The tray icon, or nullptr when the desktop has none.
  QSystemTrayIcon* trayIcon() const { return tray_.get(); }
  // True: the tray icon is made (if missing) and shown; false: it goes.
  void setTrayShown(bool shown);
  // The item's frame in Mac coordinates at its last activation; all zero
  // when it has not been activated or there is no tray.
  const kr::geometry::MacRect& statusWindowFrame() const { return frame_; }
  // Takes the item's frame now, as an activation does: the frame the tray
  // reports, else an icon-sized frame at the cursor; all zero without a tray.
  const kr::geometry::MacRect& updateStatusWindowFrame();

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);

  std::unique_ptr<KRMVStatusBarView> view_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  kr::geometry::MacRect frame_;
};
