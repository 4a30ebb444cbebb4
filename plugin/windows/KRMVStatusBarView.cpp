#include "KRMVStatusBarView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <cmath>

#include "KRMVCommonFuc.h"
#include "KrScreenGeometry.h"

KRMVStatusBarView::KRMVStatusBarView(QWidget* parent) : QWidget(parent) { setFixedSize(kSize, kSize); }

KRMVStatusBarView::~KRMVStatusBarView() {
  image_ = QPixmap();
  darkModeImage_ = QPixmap();
}

void KRMVStatusBarView::setImage(const QPixmap& image) {
  image_ = image;
  update();
  emit appearanceChanged();
}

void KRMVStatusBarView::setDarkModeImage(const QPixmap& image) {
  darkModeImage_ = image;
  update();
  emit appearanceChanged();
}

void KRMVStatusBarView::setBHighLight(bool highlight) {
  bHighLight_ = highlight;
  update();
  emit appearanceChanged();
}

const QPixmap& KRMVStatusBarView::shownImage() const {
  return KRMVCommonFuc::hasDarkTheme() && !bHighLight_ ? darkModeImage_ : image_;
}

void KRMVStatusBarView::drawImage(QPainter& painter, const QPixmap& image, const QRect& rect) {
  if (image.isNull()) return;
  // Centred at whole points. y is rounded as the gap below the picture (y up)
  // and then flipped, so an odd leftover puts the extra point below the picture.
  const QSizeF size = image.deviceIndependentSize();
  const kr::geometry::MacRect at{std::round(rect.width() / 2.0 - size.width() / 2.0),
                                 std::round(rect.height() / 2.0 - size.height() / 2.0), size.width(), size.height()};
  const QRect target = kr::geometry::toQt(at, rect.height());
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(1.0);
  painter.drawPixmap(rect.x() + target.x(), rect.y() + target.y(), image);
}

void KRMVStatusBarView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (bHighLight_) painter.fillRect(event->rect(), palette().color(QPalette::Active, QPalette::Highlight));
  drawImage(painter, shownImage(), rect());
}

QPixmap KRMVStatusBarView::render() {
  QPixmap out(size());
  out.fill(Qt::transparent);
  QWidget::render(&out, QPoint(), QRegion(), QWidget::DrawChildren);
  return out;
}

void KRMVStatusBarView::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  if (delegate_ != nullptr) delegate_->showPopoverAction(this);
}
