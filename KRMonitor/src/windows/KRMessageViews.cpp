/*
 * Small drawing and click helpers for message windows: a label that opens a help page, a title
 * centred by height, a translucent shade, and two makers of images. The widgets keep only their
 * text or key and act on it when Qt sends a press or paint event; the image functions answer a
 * null image on failure.
 */
#include "KRMessageViews.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include "KRHelpPage.h"
#include "KRIconPictures.h"
#include "KRLocalizedString.h"

KRTroubleShootTextField::KRTroubleShootTextField(QWidget* parent) : QLabel(parent) {
  // A plain label takes no focus; this lets it be reached by Tab and by click.
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
}

KRErrorMessageHelpTextField::KRErrorMessageHelpTextField(QWidget* parent) : KRTroubleShootTextField(parent) {}

void KRErrorMessageHelpTextField::setHelpLink(const QString& key) { m_strHelpLinkKey = key; }

void KRErrorMessageHelpTextField::mousePressEvent(QMouseEvent* event) {
  // Without a key the press is treated as on an ordinary label.
  if (m_strHelpLinkKey.isEmpty()) {
    KRTroubleShootTextField::mousePressEvent(event);
    return;
  }
  event->accept();
  LocateHelpPage(KRLocalizedString(m_strHelpLinkKey));
}

KRErrorMessageWndTitleView::KRErrorMessageWndTitleView(QWidget* parent) : QWidget(parent) {}

void KRErrorMessageWndTitleView::setString(const QString& text) {
  m_string = text;
  update();
}

void KRErrorMessageWndTitleView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!painter.isActive()) return;
  const QFont font = QApplication::font();
  painter.setFont(font);
  painter.setPen(Qt::black);
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
  // Measures the height the wrapped text needs at this width. Drawing must use the same font and
  // flags, or the lines would break differently from the measurement.
  const QRect wrapped = QFontMetrics(font).boundingRect(QRect(0, 0, width(), 0), flags, m_string);
  // A 20 px text in a 60 px view starts at 20; a text taller than the view gets a negative start
  // and overflows equally above and below.
  const qreal y = (height() - wrapped.height()) * 0.5;
  painter.drawText(QRectF(0, y, width(), wrapped.height()), flags, m_string);
}

KRMultiFeedBackgroupColor::KRMultiFeedBackgroupColor(QWidget* parent) : QWidget(parent) {}

QColor KRMultiFeedShadeColor() { return QColor::fromRgbF(0.325f, 0.325f, 0.325f, 0.4f); }

void KRMultiFeedBackgroupColor::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!painter.isActive()) return;
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Only the area due for repainting is filled; at 0.4 opacity what lies beneath shows through.
  painter.fillRect(event->rect(), KRMultiFeedShadeColor());
}

QImage CreateNSImageFromICON(const QIcon& icon, int side) {
  if (icon.isNull() || side < 1) return QImage();
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  if (image.isNull()) return QImage();
  image.fill(Qt::transparent);
  QPainter painter(&image);
  if (!painter.isActive()) return QImage();
  // The icon's best picture for the side, scaled over the whole square.
  const QPixmap picture = icon.pixmap(QSize(side, side));
  if (picture.isNull()) return QImage();
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The picture may come back smaller than asked, so it is stretched to the full side.
  painter.drawPixmap(QRect(0, 0, side, side), picture);
  // Painting must end before the image is handed out, as the painter would otherwise still be
  // active on it during the return.
  painter.end();
  return image;
}

QImage KRImageNamed(const QString& name) {
  if (name.isEmpty()) return QImage();
  const QString path = KRPicturesFolder() + name + QStringLiteral(".png");
  if (!QFileInfo(path).isFile()) return QImage();
  return QImage(path);
}
