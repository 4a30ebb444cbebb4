// Draws the manager's pictures into the folder given as the only argument:
// - the window pictures as PNG files: "icon.png" (the application's picture:
//   a sheet-fed scanner taking a page), "Delete.png" (the delete mark laid
//   over a page image), "Caution.png" (the caution sign of the alert window)
//   and "About.png" (256 x 256, the scanner, for the About window);
// - the seven Dock pictures as ICNS files, one per scanner situation: one
//   scanner, two scanners, a bus-powered scanner (a plug), a scanner on the
//   network (Wi-Fi arcs), a scanner held by another computer's network
//   connection (arcs and a lock), a scanner held by another party (a lock)
//   and no scanner (a grey scanner with a cross).
// An ICNS file is the container "icns" with its big-endian length, then one
// entry per size ("ic09" 512, "ic08" 256, "ic07" 128), each a four-letter
// type, its big-endian length (header included) and PNG data. The 512 entry
// comes first: Qt's ICNS reader reads the first entry. PNG data is written
// with zlib's fastest level (Qt's PNG quality 80): the manager decodes a Dock
// picture on every icon update, and that level reads back about twice as fast
// as the default one while the files stay small (about 12 KB per entry).
// Shapes only, no text, so no font is needed. Run by the build.
#include <QBrush>
#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPolygonF>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <functional>

namespace {

using Body = std::function<void(QPainter&)>;

// The picture at `side` x `side`; bodies draw in a 128 x 128 space.
QImage render(int side, const Body& body) {
  QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.scale(side / 128.0, side / 128.0);
  body(p);
  return image;
}

// PNG data at zlib's fastest level (see the file comment); empty on failure.
QByteArray pngData(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (!buffer.open(QIODevice::WriteOnly)) return {};
  QImageWriter writer(&buffer, "PNG");
  writer.setQuality(80);  // Qt's PNG writer maps 80 to zlib level 1
  if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) return {};
  return bytes;
}

bool writeFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size() && file.flush();
}

bool drawPng(const QString& path, int side, const Body& body) { return writeFile(path, pngData(render(side, body))); }

void appendBigEndian32(QByteArray* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->append(static_cast<char>((value >> shift) & 0xff));
}

bool drawIcns(const QString& path, const Body& body) {
  static const struct {
    const char* type;
    int side;
  } entries[] = {{"ic09", 512}, {"ic08", 256}, {"ic07", 128}};
  QByteArray data;
  for (const auto& e : entries) {
    const QByteArray png = pngData(render(e.side, body));
    if (png.isEmpty()) return false;
    data.append(e.type, 4);
    appendBigEndian32(&data, static_cast<uint32_t>(png.size() + 8));
    data.append(png);
  }
  QByteArray file("icns", 4);
  appendBigEndian32(&file, static_cast<uint32_t>(data.size() + 8));
  file.append(data);
  return writeFile(path, file);
}

// ----- the scanner and its emblems (128 x 128 space) -------------------------------------

struct ScannerLook {
  QColor top{58, 92, 150};
  QColor bottom{26, 46, 86};
  QColor light{80, 210, 110};
  QColor page{Qt::white};
  QColor lines{120, 160, 210};
};

const ScannerLook kGreyLook{QColor(150, 150, 150), QColor(95, 95, 95), QColor(175, 175, 175), QColor(225, 225, 225),
                            QColor(180, 180, 180)};

void drawScanner(QPainter& p, const ScannerLook& look = {}) {
  // The page going in.
  p.setPen(QPen(QColor(150, 150, 150), 2));
  p.setBrush(look.page);
  p.drawRect(QRectF(34, 10, 60, 60));
  p.setPen(QPen(look.lines, 3));
  for (int y = 24; y <= 52; y += 9) p.drawLine(QPointF(42, y), QPointF(86, y));
  // The body and its paper slot.
  QPainterPath body;
  body.addRoundedRect(QRectF(10, 52, 108, 56), 14, 14);
  QLinearGradient shade(QPointF(0, 52), QPointF(0, 108));
  shade.setColorAt(0, look.top);
  shade.setColorAt(1, look.bottom);
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawPath(body);
  p.setBrush(QColor(12, 22, 44));
  p.drawRoundedRect(QRectF(26, 60, 76, 8), 4, 4);
  // The ready light.
  p.setBrush(look.light);
  p.drawEllipse(QPointF(100, 92), 6, 6);
}

// A round emblem of radius r at `centre`, white-rimmed, its symbol drawn by `symbol`.
void drawEmblem(QPainter& p, QPointF centre, double r, QColor fill, const Body& symbol) {
  p.save();
  p.setPen(QPen(Qt::white, 3));
  p.setBrush(fill);
  p.drawEllipse(centre, r, r);
  p.translate(centre);
  p.scale(r / 20.0, r / 20.0);  // symbols draw in a 40 x 40 space around the centre
  symbol(p);
  p.restore();
}

void plugSymbol(QPainter& p) {
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(-7, -14, 4, 9));  // the prongs
  p.drawRect(QRectF(3, -14, 4, 9));
  p.drawRoundedRect(QRectF(-11, -6, 22, 13), 4, 4);  // the plug's head
  p.setPen(QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(0, 7), QPointF(0, 15));  // the cable
}

void wifiSymbol(QPainter& p) {
  p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
  p.setBrush(Qt::NoBrush);
  const QPointF base(0, 10);
  for (double r : {7.0, 14.0, 21.0}) p.drawArc(QRectF(base.x() - r, base.y() - r, 2 * r, 2 * r), 45 * 16, 90 * 16);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(base, 3, 3);
}

void lockSymbol(QPainter& p) {
  p.setPen(QPen(Qt::white, 4));
  p.setBrush(Qt::NoBrush);
  p.drawArc(QRectF(-8, -15, 16, 18), 0, 180 * 16);  // the shackle
  p.drawLine(QPointF(-8, -6), QPointF(-8, -2));
  p.drawLine(QPointF(8, -6), QPointF(8, -2));
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(-12, -3, 24, 18), 3, 3);  // the body
  p.setBrush(QColor(60, 60, 60));
  p.drawEllipse(QPointF(0, 5), 2.5, 2.5);  // the keyhole
}

void crossSymbol(QPainter& p) {
  p.setPen(QPen(Qt::white, 6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(-9, -9), QPointF(9, 9));
  p.drawLine(QPointF(9, -9), QPointF(-9, 9));
}

const QPointF kEmblemLeft(28, 100);
const QPointF kEmblemRight(96, 100);
constexpr double kEmblemRadius = 22;

void drawOneScanner(QPainter& p) { drawScanner(p); }

void drawTwoScanners(QPainter& p) {
  // The second scanner behind, up and to the left, paler.
  p.save();
  p.translate(2, 4);
  p.scale(0.62, 0.62);
  drawScanner(p, ScannerLook{QColor(120, 150, 200), QColor(80, 105, 150), QColor(80, 210, 110), QColor(Qt::white),
                             QColor(160, 185, 220)});
  p.restore();
  p.save();
  p.translate(40, 44);
  p.scale(0.68, 0.68);
  drawScanner(p);
  p.restore();
}

void drawBusPower(QPainter& p) {
  drawScanner(p);
  drawEmblem(p, kEmblemLeft, kEmblemRadius, QColor(235, 140, 20), plugSymbol);
}

void drawNetwork(QPainter& p) {
  drawScanner(p);
  drawEmblem(p, kEmblemLeft, kEmblemRadius, QColor(30, 160, 90), wifiSymbol);
}

void drawOccupiedByNetwork(QPainter& p) {
  drawScanner(p, ScannerLook{QColor(58, 92, 150), QColor(26, 46, 86), QColor(240, 170, 40), QColor(Qt::white),
                             QColor(120, 160, 210)});
  drawEmblem(p, kEmblemLeft, kEmblemRadius, QColor(30, 160, 90), wifiSymbol);
  drawEmblem(p, kEmblemRight, kEmblemRadius * 0.8, QColor(190, 120, 20), lockSymbol);
}

void drawOccupied(QPainter& p) {
  drawScanner(p, ScannerLook{QColor(58, 92, 150), QColor(26, 46, 86), QColor(240, 170, 40), QColor(Qt::white),
                             QColor(120, 160, 210)});
  drawEmblem(p, kEmblemLeft, kEmblemRadius, QColor(190, 120, 20), lockSymbol);
}

void drawDisconnected(QPainter& p) {
  drawScanner(p, kGreyLook);
  drawEmblem(p, kEmblemLeft, kEmblemRadius, QColor(205, 40, 40), crossSymbol);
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

// The two 64 x 64 marks draw in their own 64-unit space.
Body inHalfSpace(void (*body)(QPainter&)) {
  return [body](QPainter& p) {
    p.scale(2, 2);
    body(p);
  };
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
  const auto in = [&dir](const char* name) { return dir + u'/' + QString::fromLatin1(name); };
  const bool ok = drawPng(in("icon.png"), 128, drawOneScanner) && drawPng(in("Delete.png"), 64, inHalfSpace(drawDelete)) &&
                  drawPng(in("Caution.png"), 64, inHalfSpace(drawCaution)) &&
                  drawPng(in("About.png"), 256, drawOneScanner) &&
                  drawIcns(in("KorrivanMavlorin.icns"), drawOneScanner) &&
                  drawIcns(in("MultiConnectKorrivanMonitor.icns"), drawTwoScanners) &&
                  drawIcns(in("BusPowerKorrivanMavlorin.icns"), drawBusPower) &&
                  drawIcns(in("PCWifiKorrivanMonitor.icns"), drawNetwork) &&
                  drawIcns(in("OccupyByPCWifiKorrivanMonitor.icns"), drawOccupiedByNetwork) &&
                  drawIcns(in("OccupyKorrivanMonitor.icns"), drawOccupied) &&
                  drawIcns(in("DisconnectedKorrivanMonitor.icns"), drawDisconnected);
  if (!ok) std::fprintf(stderr, "cannot write the pictures into %s\n", argv[1]);
  return ok ? 0 : 1;
}
