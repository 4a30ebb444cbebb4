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
  const kr::geometry::ScreenGeometry screen = kr::geometry::primaryScreen();
  const QRect frame = kr::geometry::trayIconFrame(tray_->geometry(), QCursor::pos(), screen.available);
  frame_ = kr::geometry::toMac(frame, screen.frame.height());
  if (view_->delegate() != nullptr) view_->delegate()->showPopoverAction(view_.get());
}
