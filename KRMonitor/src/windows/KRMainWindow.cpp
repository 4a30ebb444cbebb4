#include "KRMainWindow.h"

#include <QMouseEvent>

KRMainWindow::KRMainWindow(const QRect& contentRect, QWidget* parent) : QWidget(parent) { setGeometry(contentRect); }
void KRMainWindow::mousePressEvent(QMouseEvent* event) { QWidget::mousePressEvent(event); }
void KRMainWindow::mouseMoveEvent(QMouseEvent* event) { QWidget::mouseMoveEvent(event); }
