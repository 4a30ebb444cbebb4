// The demonstration's paper stack (see KrDemoPages.h).
#include "KrDemoPages.h"

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTransform>

#include <cmath>

#include "KrOcrTestPages.h"

namespace kr::demo {
namespace {

namespace fs = std::filesystem;
namespace ot = kr::ocrtest;

constexpr double kMarginMm = 4;  // the scanner's dark border around the paper
const QColor kBackground(24, 24, 24);

// Millimetres to whole pixels, rounded to the nearest: 25.4 mm is one inch. At 300 dpi, for
// example, 210 mm would give 2480.
int px(double mm) { return static_cast<int>(std::lround(mm / 25.4 * kDemoDpi)); }

QImage whitePaper(double wMm, double hMm) {
  QImage paper(px(wMm), px(hMm), QImage::Format_RGB32);
  paper.fill(Qt::white);
  return paper;
}

// The face: the paper turned by `degrees` on the dark background, with the
// scanner's margin around its bounding box.
QImage onScannerBackground(const QImage& paper, double degrees) {
  // The turned paper needs a larger face than the flat one: 210 x 297 mm at 4 degrees has a
  // bounding box of about 230 x 311 mm, before the margin is added on each side.
  QTransform turn;
  turn.rotate(degrees);
  const QRectF box = turn.mapRect(QRectF(0, 0, paper.width(), paper.height()));
  const int margin = px(kMarginMm);
  QImage face(static_cast<int>(std::ceil(box.width())) + 2 * margin,
              static_cast<int>(std::ceil(box.height())) + 2 * margin, QImage::Format_RGB32);
  face.fill(kBackground);
  QPainter p(&face);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.setRenderHint(QPainter::Antialiasing);
  // Painter transforms apply to the drawing in reverse order: the paper is first centred on the
  // origin, then turned, then moved to the middle of the face. Rotating before the translation
  // would swing it off centre.
  p.translate(face.width() / 2.0, face.height() / 2.0);
  p.rotate(degrees);
  p.drawImage(QPointF(-paper.width() / 2.0, -paper.height() / 2.0), paper);
  // The painter has to let go of the image before the image is changed and returned.
  p.end();
  // An inch is 0.0254 m. The resolution goes with the picture, so its physical size can be worked
  // out from its pixels.
  const int dpm = static_cast<int>(std::lround(kDemoDpi / 0.0254));
  face.setDotsPerMeterX(dpm);
  face.setDotsPerMeterY(dpm);
  return face;
}

bool writeFace(const QImage& paper, double degrees, const fs::path& file, DemoFace* face) {
  // Set even when the save fails; the caller learns of that from the result.
  face->jpeg = file;
  return onScannerBackground(paper, degrees).save(QString::fromStdString(file.string()), "JPG", 90);
}

// A page of the English prose paragraphs `first` and `first + 1`; `marked`
// gets a highlighter stroke over its first place on the page.
QImage letterPage(int first, const QStringList& marked, QStringList* words) {
  // The paragraph list must not be empty, as its size is the divisor. Numbers past the end wrap
  // around: with 5 paragraphs, `first` = 6 would give paragraphs 1 and 2.
  const QStringList& all = ot::paragraphs(ot::Script::English);
  ot::TextPage page = ot::renderPage(ot::Script::English,
                                     {all[first % all.size()], all[(first + 1) % all.size()]}, kDemoDpi);
  if (!marked.isEmpty()) ot::markWords(page, marked);
  // Taken from the lines as laid out on the page, so the expected words are those really drawn.
  // They are appended to what `words` already holds.
  for (const ot::DrawnLine& l : page.lines) *words << wordsOf(l.text);
  return page.image.convertToFormat(QImage::Format_RGB32);
}

QFont font(double points, bool bold = false) {
  QFont f(QStringLiteral("DejaVu Sans"));
  // A point is 1/72 inch. A size in pixels keeps the text in scale with px(), whatever resolution
  // the paint device reports.
  f.setPixelSize(static_cast<int>(std::lround(points * kDemoDpi / 72.0)));
  f.setBold(bold);
  return f;
}

// Lines drawn from the top at `leftMm`, each with its font size; a line with
// a tab has its second half set flush right at `rightMm`.
void drawLines(QImage& paper, const std::vector<std::pair<QString, double>>& lines, double leftMm, double rightMm,
               double topMm, QStringList* words) {
  QPainter p(&paper);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setPen(QColor(20, 20, 20));
  double y = px(topMm);
  for (const auto& [text, points] : lines) {
    // Sizes from 11 points up are bold, which picks out headings and the total.
    const QFont f = font(points, points >= 11);
    const QFontMetricsF fm(f);
    p.setFont(f);
    // drawText() takes the baseline, so y moves down by the ascent first and by the descent plus a
    // gap of 0.45 line heights afterwards. An empty line draws nothing but still takes up the
    // height of its font size.
    y += fm.ascent();
    const QStringList halves = text.split(u'\t');
    p.drawText(QPointF(px(leftMm), y), halves[0]);
    if (halves.size() > 1) p.drawText(QPointF(px(rightMm) - fm.horizontalAdvance(halves[1]), y), halves[1]);
    y += fm.descent() + fm.height() * 0.45;
    *words << wordsOf(text);
  }
}

QImage receipt(QStringList* words) {
  // The text edges at 7 and 73 mm leave 7 mm on both sides of the 80 mm roll. The five prices add
  // up to the printed 25.45, so keep the total in step when an item changes.
  QImage paper = whitePaper(80, 200);
  drawLines(paper,
            {{QStringLiteral("HARBOUR STREET MARKET"), 11},
             {QStringLiteral("12 Harbour Street, Northfield"), 7.5},
             {QStringLiteral("Receipt 4471   28 December 2026"), 7.5},
             {QString(), 7.5},
             {QStringLiteral("Oranges 1 kg\t3.20"), 8.5},
             {QStringLiteral("Brown bread\t2.45"), 8.5},
             {QStringLiteral("Coffee beans\t8.90"), 8.5},
             {QStringLiteral("Notebook paper\t4.15"), 8.5},
             {QStringLiteral("Batteries\t6.75"), 8.5},
             {QString(), 8.5},
             {QStringLiteral("TOTAL\t25.45"), 11},
             {QStringLiteral("Card payment\t25.45"), 8.5},
             {QString(), 8.5},
             {QStringLiteral("Thank you for shopping"), 8.5}},
            7, 73, 10, words);
  return paper;
}

QImage businessCard(QStringList* words) {
  // Lines are not wrapped, so each must fit the card's width at its size.
  QImage paper = whitePaper(91, 55);
  drawLines(paper,
            {{QStringLiteral("Morgan Hale"), 13},
             {QStringLiteral("Field Engineer"), 8},
             {QString(), 6},
             {QStringLiteral("Northwind Paper Works"), 8.5},
             {QStringLiteral("Telephone 0161 555 0142"), 7},
             {QStringLiteral("morgan.hale@northwind.example"), 7}},
            7, 84, 7, words);
  return paper;
}

}  // namespace

QStringList wordsOf(const QString& text) {
  QStringList out;
  // Runs of four or more ASCII letters, in text order with repeats kept. "Oranges 1 kg" yields
  // Oranges alone, and numbers, prices and short words drop out.
  static const QRegularExpression word(QStringLiteral("[A-Za-z]{4,}"));
  for (auto it = word.globalMatch(text); it.hasNext();) out << it.next().captured(0);
  return out;
}

std::vector<DemoSheet> renderStack(const fs::path& dir) {
  // The error is not looked at here: if the folder is missing, the saves fail and the result is
  // empty.
  std::error_code ec;
  fs::create_directories(dir, ec);
  // Sized once and not grown afterwards, because the references below and the pointer subtraction
  // in `face` rely on the elements staying where they are.
  std::vector<DemoSheet> sheets(5);
  const QImage blankA4 = whitePaper(210, 297);
  bool ok = true;
  auto face = [&](const QImage& paper, const DemoSheet& s, const char* side, DemoFace* out) {
    // `s` must be an element of `sheets`; its position gives the number, so the third sheet's
    // front is sheet3-front.jpg.
    const int n = static_cast<int>(&s - sheets.data()) + 1;
    // After the first failure nothing more is written, and the whole stack is given up at the end.
    ok = ok && writeFace(paper, s.skewDegrees, dir / ("sheet" + std::to_string(n) + "-" + side + ".jpg"), out);
  };

  DemoSheet& letter = sheets[0];
  letter.label = QStringLiteral("a two-sided letter");
  letter.widthMm = 210, letter.heightMm = 297;
  face(letterPage(0, {}, &letter.front.words), letter, "front", &letter.front);
  face(letterPage(2, {}, &letter.back.words), letter, "back", &letter.back);

  DemoSheet& marked = sheets[1];
  marked.label = QStringLiteral("a letter with highlighted words");
  marked.widthMm = 210, marked.heightMm = 297;
  marked.highlighted = {QStringLiteral("photographs"), QStringLiteral("network"), QStringLiteral("relatives")};
  face(letterPage(4, marked.highlighted, &marked.front.words), marked, "front", &marked.front);

  DemoSheet& till = sheets[2];
  till.label = QStringLiteral("a till receipt");
  till.kind = SheetKind::Receipt;
  till.widthMm = 80, till.heightMm = 200;
  face(receipt(&till.front.words), till, "front", &till.front);

  DemoSheet& card = sheets[3];
  card.label = QStringLiteral("a business card");
  card.kind = SheetKind::BusinessCard;
  card.widthMm = 91, card.heightMm = 55;
  face(businessCard(&card.front.words), card, "front", &card.front);

  DemoSheet& crooked = sheets[4];
  crooked.label = QStringLiteral("a letter fed crooked");
  crooked.widthMm = 210, crooked.heightMm = 297;
  // Must be set before face(), which reads it. The blank back made below is turned by the same
  // angle.
  crooked.skewDegrees = 4;
  face(letterPage(6, {}, &crooked.front.words), crooked, "front", &crooked.front);

  for (DemoSheet& s : sheets) {
    // An empty path marks a side that has not been drawn; the first letter already has its back.
    // The others get blank paper of their own size, so every sheet ends up with two faces.
    if (!s.back.jpeg.empty()) continue;
    s.back.blank = true;
    face(s.widthMm == 210 ? blankA4 : whitePaper(s.widthMm, s.heightMm), s, "back", &s.back);
  }
  if (!ok) return {};
  return sheets;
}

std::string stackScript(const std::vector<DemoSheet>& sheets) {
  std::string script = "set stream on chunk=256K waits=1\nset stack ";
  // Two sheets give "set stack sheet,sheet". The faces that follow are numbered from 1, like the
  // picture files.
  for (size_t i = 0; i < sheets.size(); ++i) script += i ? ",sheet" : "sheet";
  script += "\n";
  for (size_t i = 0; i < sheets.size(); ++i) {
    script += "set stackface " + std::to_string(i + 1) + " front jpeg " + sheets[i].front.jpeg.string() + "\n";
    script += "set stackface " + std::to_string(i + 1) + " back jpeg " + sheets[i].back.jpeg.string() + "\n";
  }
  return script;
}

}  // namespace kr::demo
