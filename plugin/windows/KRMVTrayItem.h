// The status item on a Linux desktop: a tray icon that shows what the status
// view draws, and passes each activation to the view's delegate as the
// view's mouse press would. Where the desktop has no tray (or no display),
// only the view exists; its window frame is then empty.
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
  // The item's frame in Mac coordinates at its last activation; all zero
  // when it has not been activated or there is no tray.
  const kr::geometry::MacRect& statusWindowFrame() const { return frame_; }

 private:
  void activated(QSystemTrayIcon::ActivationReason reason);

  std::unique_ptr<KRMVStatusBarView> view_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  kr::geometry::MacRect frame_;
};
