#include "KRMVTrayItem.h"

#include <QCursor>
#include <QIcon>

KRMVTrayItem::KRMVTrayItem() : view_(std::make_unique<KRMVStatusBarView>()) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return;
  tray_ = std::make_unique<QSystemTrayIcon>();
  tray_->setIcon(QIcon(view_->render()));
  connect(view_.get(), &KRMVStatusBarView::appearanceChanged, this,
          [this] { tray_->setIcon(QIcon(view_->render())); });
  connect(tray_.get(), &QSystemTrayIcon::activated, this, &KRMVTrayItem::activated);
  tray_->show();
}

KRMVTrayItem::~KRMVTrayItem() {
  if (tray_) tray_->hide();
}

void KRMVTrayItem::activated(QSystemTrayIcon::ActivationReason reason) {
  if (reason != QSystemTrayIcon::Trigger && reason != QSystemTrayIcon::Context) return;
  // Without a reported frame: at the cursor, on the screen the cursor is on.
  const QPoint cursor = QCursor::pos();
  const kr::geometry::ScreenGeometry screen = kr::geometry::screenFor(QRect(cursor, QSize(1, 1)));
  const QRect frame = kr::geometry::trayIconFrame(tray_->geometry(), cursor, screen.available);
  frame_ = kr::geometry::toMac(frame, kr::geometry::primaryHeight());
  if (view_->delegate() != nullptr) view_->delegate()->showPopoverAction(view_.get());
}
