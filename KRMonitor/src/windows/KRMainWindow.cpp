#include "KRMainWindow.h"

#include <QMouseEvent>

#include "KrScreenGeometry.h"

QPoint KRMainWindow::s_mouseDownPoint;

KRMainWindow::KRMainWindow(const QRect& contentRect, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAutoFillBackground(false);
  setWindowOpacity(1.0);
  setGeometry(contentRect);
}

QPoint KRMainWindow::draggedOrigin(const QRect& frame, const QPoint& pressPoint, const QPoint& point) {
  // The rule is the menu-bar rule of the y-up desktop: with the new frame N
  // and the screen S, when N.y + N.height + margin > S.y + S.height the new
  // y becomes S.y + S.height - N.height - margin. It is applied in those
  // coordinates and turned back, so the margin holds on any screen layout.
  const QRect moved(frame.topLeft() + (point - pressPoint), frame.size());
  const int flip = kr::geometry::primaryHeight();
  kr::geometry::MacRect n = kr::geometry::toMac(moved, flip);
  const kr::geometry::MacRect s = kr::geometry::macFrame(kr::geometry::primaryScreen());
  if (!s.isEmpty() && n.y + n.height + kKRMainWindowTopMargin > s.y + s.height)
    n.y = s.y + s.height - n.height - kKRMainWindowTopMargin;
  return kr::geometry::toQt(n, flip).topLeft();
}

void KRMainWindow::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (event->button() != Qt::LeftButton) return;
  // The content is the whole window (no frame), so content and window
  // coordinates are the same.
  s_mouseDownPoint = event->position().toPoint();
  event->accept();
}

void KRMainWindow::mouseMoveEvent(QMouseEvent* event) {
  QWidget::mouseMoveEvent(event);
  if (!(event->buttons() & Qt::LeftButton)) return;
  event->accept();
  if (!m_pMainWndControllor) return;
  const QPoint press = s_mouseDownPoint;
  if (!m_pMainWndControllor->getDraggedArea().contains(press)) return;
  move(draggedOrigin(frameGeometry(), press, event->position().toPoint()));
}
