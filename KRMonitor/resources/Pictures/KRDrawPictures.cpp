// Draws the manager's window pictures as PNG files into the folder given as
// the only argument: "icon.png" (the application's picture: a sheet-fed
// scanner taking a page), "Delete.png" (the delete mark laid over a page
// image) and "Caution.png" (the caution sign of the alert window). Shapes
// only, no text, so no font is needed. Run by the build.
#include <QBrush>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include <cstdio>
#include <functional>

namespace {

bool draw(const QString& path, int side, const std::function<void(QPainter&)>& body) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    body(p);
  }
  return image.save(path, "PNG");
}

void drawIcon(QPainter& p) {
  // The page going in.
  p.setPen(QPen(QColor(150, 150, 150), 2));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(34, 10, 60, 60));
  p.setPen(QPen(QColor(120, 160, 210), 3));
  for (int y = 24; y <= 52; y += 9) p.drawLine(QPointF(42, y), QPointF(86, y));
  // The scanner's body and its paper slot.
  QPainterPath body;
  body.addRoundedRect(QRectF(10, 52, 108, 56), 14, 14);
  QLinearGradient shade(QPointF(0, 52), QPointF(0, 108));
  shade.setColorAt(0, QColor(58, 92, 150));
  shade.setColorAt(1, QColor(26, 46, 86));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawPath(body);
  p.setBrush(QColor(12, 22, 44));
  p.drawRoundedRect(QRectF(26, 60, 76, 8), 4, 4);
  // The ready light.
  p.setBrush(QColor(80, 210, 110));
  p.drawEllipse(QPointF(100, 92), 6, 6);
}

void drawDelete(QPainter& p) {
  p.setPen(QPen(Qt::white, 4));
  p.setBrush(QColor(205, 40, 40));
  p.drawEllipse(QRectF(4, 4, 56, 56));
  p.setPen(QPen(Qt::white, 8, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(21, 21), QPointF(43, 43));
  p.drawLine(QPointF(43, 21), QPointF(21, 43));
}

void drawCaution(QPainter& p) {
  const QPolygonF triangle{QPointF(32, 4), QPointF(61, 58), QPointF(3, 58)};
  p.setPen(QPen(QColor(120, 90, 0), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(250, 200, 30));
  p.drawPolygon(triangle);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  p.drawRoundedRect(QRectF(28.5, 20, 7, 24), 3.5, 3.5);
  p.drawEllipse(QPointF(32, 51), 4, 4);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const QString dir = QString::fromLocal8Bit(argv[1]);
  if (!QDir().mkpath(dir)) {
    std::fprintf(stderr, "cannot create %s\n", argv[1]);
    return 1;
  }
  const bool ok = draw(dir + QStringLiteral("/icon.png"), 128, drawIcon) &&
                  draw(dir + QStringLiteral("/Delete.png"), 64, drawDelete) &&
                  draw(dir + QStringLiteral("/Caution.png"), 64, drawCaution);
  if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", argv[1]);
  return ok ? 0 : 1;
}
