#include "KRMVTrayItem.h"

#include <QCursor>
#include <QIcon>

KRMVTrayItem::KRMVTrayItem() : view_(std::make_unique<KRMVStatusBarView>()) {
  connect(view_.get(), &KRMVStatusBarView::appearanceChanged, this, [this] {
    if (tray_) tray_->setIcon(QIcon(view_->render()));
  });
  setTrayShown(QSystemTrayIcon::isSystemTrayAvailable());
}

KRMVTrayItem::~KRMVTrayItem() {
  if (tray_) tray_->hide();
}

void KRMVTrayItem::setTrayShown(bool shown) {
  if (!shown) {
    if (tray_) tray_->hide();
    tray_.reset();
    frame_ = {};
    return;
  }
  if (tray_) return;
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setIcon(QIcon(view_->render()));
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &KRMVTrayItem::activated);
  tray_->show();
}

const kr::geometry::MacRect& KRMVTrayItem::updateStatusWindowFrame() {
  if (!tray_) {
    frame_ = {};
    return frame_;
  }
  // Without a reported frame: at the cursor, on the screen the cursor is on.
  const QPoint cursor = QCursor::pos();
  const kr::geometry::ScreenGeometry screen = kr::geometry::screenFor(QRect(cursor, QSize(1, 1)));
  const QRect frame = kr::geometry::trayIconFrame(tray_->geometry(), cursor, screen.available);
  frame_ = kr::geometry::toMac(frame, kr::geometry::primaryHeight());
  return frame_;
}

void KRMVTrayItem::activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
  updateStatusWindowFrame();
  if (view_->delegate() != nullptr) view_->delegate()->showPopoverAction(view_.get());
}
