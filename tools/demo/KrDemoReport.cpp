// The demonstration's results and checks (see KrDemoReport.h).
#include "KrDemoReport.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>

#include "KrDemoWatch.h"

namespace kr::demo {
namespace fs = std::filesystem;

namespace {

// Turns what a finished run left on disk into numbers and pass or fail lines. readResults walks
// the save folder and the notes folder and fills a DemoResults, reading PDFs through readPdf,
// which starts the poppler tools with run and parses what they print. checkResults then compares
// that snapshot with the drawn stack and opens no files itself, so readResults has to come first,
// once nothing writes to the folders any more. Printed faces are tied to saved pages by their
// words (share, bestPage), not by file name or order. A tool that fails raises no error here: its
// missing output just leaves pages or words out.
QString run(const QString& program, const QStringList& args, bool* ok) {
  QProcess p;
  p.start(program, args);
  *ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
  return QString::fromUtf8(p.readAllStandardOutput());
}

// Counts runs of non-space characters that hold at least one letter or digit, so "Total: 12.50 -"
// gives 2: the lone dash is no word.
int countWords(const QString& text) {
  static const QRegularExpression token(QStringLiteral(R"(\S+)"));
  static const QRegularExpression alnum(QStringLiteral(R"([\p{L}\p{N}])"));
  int n = 0;
  for (auto it = token.globalMatch(text); it.hasNext();)
    if (alnum.match(it.next().captured(0)).hasMatch()) ++n;
  return n;
}

// One pdfinfo for the page count, the keywords and every page's size (the
// last page asked for is past any PDF the manager writes), and one pdftotext
// for the text, its pages parted by form feeds; `withText` false skips the text.
SavedFile readPdf(const fs::path& file, bool withText = true) {
  SavedFile f;
  f.path = file;
  f.pdf = true;
  const QString path = QString::fromStdString(file.string());
  bool ok = false;
  const QString info = run(QStringLiteral("pdfinfo"),
                           {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("100000"), path}, &ok);
  static const QRegularExpression pagesRe(QStringLiteral(R"(^Pages:\s+(\d+))"), QRegularExpression::MultilineOption);
  static const QRegularExpression keywordsRe(QStringLiteral(R"(^Keywords:\s*(.*)$)"), QRegularExpression::MultilineOption);
  static const QRegularExpression sizeRe(QStringLiteral(R"(^Page\s+(\d+) size:\s+([\d.]+) x ([\d.]+) pts)"),
                                         QRegularExpression::MultilineOption);
  // Without a "Pages:" line the capture is empty and toInt gives 0, so a PDF that pdfinfo cannot
  // read ends up with no pages.
  const int pages = pagesRe.match(info).captured(1).toInt();
  f.keywords = keywordsRe.match(info).captured(1).trimmed();
  f.pages.resize(static_cast<size_t>(std::max(0, pages)));
  for (auto it = sizeRe.globalMatch(info); it.hasNext();) {
    const auto m = it.next();
    const int n = m.captured(1).toInt();
    // Page numbers count from 1 and the vector from 0; a number outside the page count would index
    // past its end.
    if (n < 1 || n > pages) continue;
    f.pages[static_cast<size_t>(n - 1)].widthPt = m.captured(2).toDouble();
    f.pages[static_cast<size_t>(n - 1)].heightPt = m.captured(3).toDouble();
  }
  if (!withText || pages <= 0) return f;
  // pdftotext ends each page with a form feed, so two pages split into three pieces, the last one
  // empty. The loop stops at the page count and leaves that piece out.
  const QStringList texts = run(QStringLiteral("pdftotext"), {path, QStringLiteral("-")}, &ok).split(u'\f');
  for (int n = 0; n < pages && n < texts.size(); ++n) {
    // Lower case on this side matches the lower-casing in share and in the highlight check, which
    // makes those comparisons ignore case.
    for (const QString& w : wordsOf(texts[n])) f.pages[static_cast<size_t>(n)].words << w.toLower();
    f.wordCount += countWords(texts[n]);
  }
  return f;
}

// The share of `face`'s words found on `page` (each distinct word once).
double share(const DemoFace& face, const SavedPage& page) {
  QSet<QString> want;
  for (const QString& w : face.words) want.insert(w.toLower());
  // A face without words would divide by zero below; with a share of 0 it matches no page.
  if (want.isEmpty()) return 0;
  const QSet<QString> got(page.words.begin(), page.words.end());
  int found = 0;
  for (const QString& w : want) found += got.contains(w) ? 1 : 0;
  return double(found) / double(want.size());
}

// The page points into the DemoResults searched, so it holds only while that object lives and its
// vectors stay unchanged. It is null when no page shares a word with the face.
struct Match {
  const SavedPage* page = nullptr;
  double share = 0;
};
// Compares the face with all saved pages. The comparison is strict, so the first page wins a tie
// and a share of 0 leaves the match empty.
Match bestPage(const DemoResults& r, const DemoFace& face) {
  Match best;
  for (const SavedFile& f : r.saved)
    for (const SavedPage& p : f.pages)
      if (const double s = share(face, p); s > best.share) best = {&p, s};
  return best;
}

int savedPages(const DemoResults& r) {
  int n = 0;
  for (const SavedFile& f : r.saved) n += static_cast<int>(f.pages.size());
  return n;
}

}  // namespace

DemoResults readResults(const fs::path& saveFolder, const fs::path& notesFolder) {
  DemoResults r;
  for (const fs::path& file : filesIn(saveFolder)) {
    const std::string ext = QString::fromStdString(file.extension().string()).toLower().toStdString();
    if (ext == ".pdf") {
      r.saved.push_back(readPdf(file));
    } else if (ext == ".jpg" || ext == ".jpeg") {
      // A picture gets one page with no words and no size: it adds to the page count but can never
      // be a bestPage. Its pdf flag stays false, which is how checkResults counts pictures.
      SavedFile f;
      f.path = file;
      f.pages.resize(1);
      r.saved.push_back(std::move(f));
    }
  }
  // The stand-in's folders: "<NN> <type word> <title>", holding page-NNN.jpg or one PDF.
  std::error_code ec;
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(notesFolder, ec))
    if (e.is_directory(ec) && e.path().filename().string()[0] != '.') folders.push_back(e.path());
  // Directory iteration has no set order; sorting puts the notes in the order of their leading
  // numbers.
  std::sort(folders.begin(), folders.end());
  for (const fs::path& dir : folders) {
    UnpackedNote n;
    n.folder = QString::fromStdString(dir.filename().string());
    // Section 1 is the second word: "03 receipt Till" gives "receipt". checkResults compares it
    // with the type words at its end.
    n.typeWord = n.folder.section(u' ', 1, 1);
    for (const fs::path& file : filesIn(dir)) {
      const std::string ext = file.extension().string();
      if (ext == ".jpg") ++n.pages;
      // Only the page count matters here, so the text extraction is skipped.
      if (ext == ".pdf") n.pages += static_cast<int>(readPdf(file, false).pages.size());
    }
    r.notes.push_back(n);
  }
  // A missing import.log reads as empty text, which leaves importedFiles at 0 and fails the first
  // check.
  const QString log = QString::fromStdString([&] {
    std::ifstream in(notesFolder / "import.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }());
  for (const QString& line : log.split(u'\n', Qt::SkipEmptyParts)) {
    if (line.startsWith(QStringLiteral("imported "))) ++r.importedFiles;
    if (line.startsWith(QStringLiteral("refused "))) r.refused << line;
  }
  return r;
}

// Runs the checks shared by both kinds of run first, then either those for a pulled-out scanner or
// those for a complete stack.
std::vector<Check> checkResults(const DemoResults& r, const std::vector<DemoSheet>& sheets, int fed,
                                const UnplugFacts& unplug) {
  std::vector<Check> checks;
  auto add = [&](bool ok, const QString& text) { checks.push_back({ok, text}); };
  const int pages = savedPages(r);
  int notePages = 0;
  for (const UnpackedNote& n : r.notes) notePages += n.pages;

  add(r.importedFiles == 1 && r.refused.isEmpty(),
      r.refused.isEmpty() ? QStringLiteral("the partner's stand-in imported %1 export file(s) with every MD5 tag right")
                                .arg(r.importedFiles)
                          : QStringLiteral("the partner's stand-in refused the export: %1").arg(r.refused.join(u' ')));
  // Without pages > 0, a run that saved and delivered nothing would pass as 0 equals 0.
  add(pages > 0 && notePages == pages,
      QStringLiteral("every page saved was delivered: %1 saved, %2 in the notes").arg(pages).arg(notePages));

  if (unplug.wantedSheet > 0) {
    add(unplug.atSheet == unplug.wantedSheet,
        QStringLiteral("the scanner was pulled out while sheet %1 of %2 went through (meant: sheet %3)")
            .arg(unplug.atSheet)
            .arg(sheets.size())
            .arg(unplug.wantedSheet));
    add(unplug.finishAnswered,
        QStringLiteral("the manager reported the lost scanner and its dialog was answered \"Finish\""));
    // Every sheet through before the one the scanner vanished in was finished.
    int finished = 0;
    // Stops short of the sheet that was in the scanner: with atSheet 2 only index 0 counts, which
    // makes 2 pages if that sheet is printed on both sides.
    for (int i = 0; i + 1 < unplug.atSheet && i < static_cast<int>(sheets.size()); ++i)
      finished += sheets[static_cast<size_t>(i)].back.blank ? 1 : 2;
    // At least, not exactly, because pages of the interrupted sheet may have been delivered too.
    add(unplug.atSheet > 0 && notePages >= finished,
        QStringLiteral("the %1 pages of the sheets before it were delivered (%2 in the notes)").arg(finished).arg(notePages));
    // The remaining checks expect the complete stack, which an interrupted run cannot deliver.
    return checks;
  }

  add(fed == static_cast<int>(sheets.size()), QStringLiteral("%1 of %2 sheets fed").arg(fed).arg(sheets.size()));
  int faces = 0, blanks = 0;
  for (const DemoSheet& s : sheets) {
    // A front always counts as printed; only the back can be blank. One two-sided sheet and four
    // with blank backs give 6 faces and 4 blanks, 10 sides in all.
    faces += s.back.blank ? 1 : 2;
    blanks += s.back.blank ? 1 : 0;
  }
  // The printed faces of the card are its pictures; every other page is a PDF page.
  int cardFaces = 0, pictures = 0;
  for (const DemoSheet& s : sheets)
    if (s.kind == SheetKind::BusinessCard) cardFaces += s.back.blank ? 1 : 2;
  for (const SavedFile& f : r.saved) pictures += f.pdf ? 0 : static_cast<int>(f.pages.size());
  // Both counts must fit: with one card printed on one side, those 6 faces have to arrive as 5 PDF
  // pages and 1 picture.
  add(pages == faces && pictures == cardFaces,
      QStringLiteral("the %1 blank back sides were skipped: %2 pages (%3 pictures) from %4 faces")
          .arg(blanks)
          .arg(pages)
          .arg(pictures)
          .arg(faces + blanks));

  // Text: every printed face of the letters and the receipt is found in a searchable page.
  for (const DemoSheet& s : sheets) {
    if (s.kind == SheetKind::BusinessCard) continue;  // a card is kept as a picture
    for (const DemoFace* f : {&s.front, &s.back}) {
      if (f->blank) continue;
      const Match m = bestPage(r, *f);
      // Recognition may miss up to a fifth of the distinct words. The percentage printed is
      // rounded but the comparison is not: 39 of 49 words shows as 80% and still fails.
      add(m.share >= 0.8, QStringLiteral("pdftotext finds the text of %1%2 (%3% of its words)")
                              .arg(s.label, f == &s.back ? QStringLiteral(", back") : QString())
                              .arg(std::lround(m.share * 100)));
    }
  }
  for (const DemoSheet& s : sheets) {
    if (s.skewDegrees != 0) {
      const Match m = bestPage(r, s.front);
      // Proportions need no conversion between millimetres and points. A4 gives 210 / 297 = 0.707,
      // while the same page saved sideways would give 1.414 and fail.
      const double want = s.widthMm / s.heightMm;
      const double got = m.page && m.page->heightPt > 0 ? m.page->widthPt / m.page->heightPt : 0;
      add(m.page && std::abs(got - want) < 0.01,
          QStringLiteral("%1 (%2 degrees) came out straight: page proportion %3, the paper's %4")
              .arg(s.label)
              .arg(s.skewDegrees)
              .arg(got, 0, 'f', 3)
              .arg(want, 0, 'f', 3));
    }
    if (!s.highlighted.isEmpty()) {
      // Looks on the page that best matches the front, not in the whole output; with no such page,
      // all highlighted words are listed as missing.
      const Match m = bestPage(r, s.front);
      QStringList missing;
      for (const QString& w : s.highlighted)
        if (!m.page || !m.page->words.contains(w.toLower())) missing << w;
      add(missing.isEmpty(), QStringLiteral("the highlighted words (%1) are in the searchable text%2")
                                 .arg(s.highlighted.join(QStringLiteral(", ")),
                                      missing.isEmpty() ? QString()
                                                        : QStringLiteral(", missing: ") + missing.join(u' ')));
    }
  }
  // The words have to equal the type word in the note folders' names exactly.
  for (const auto& [kind, word] : {std::pair{SheetKind::Receipt, QStringLiteral("receipt")},
                                   std::pair{SheetKind::BusinessCard, QStringLiteral("businesscard")}}) {
    const int want = static_cast<int>(std::count_if(sheets.begin(), sheets.end(), [&](const DemoSheet& s) { return s.kind == kind; }));
    int notes = 0, onePage = 0;
    for (const UnpackedNote& n : r.notes)
      if (n.typeWord == word) {
        ++notes;
        onePage += n.pages == 1 ? 1 : 0;
      }
    // Both counts are needed: a receipt put into one note together with another page gives notes 1
    // but onePage 0, and fails.
    add(notes == want && onePage == want,
        QStringLiteral("the %1 went to a note of its own: %2 \"%1\" note(s)").arg(word).arg(notes));
  }
  return checks;
}

}  // namespace kr::demo
