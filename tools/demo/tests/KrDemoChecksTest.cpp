// The demonstration's checks over its results: each one fails when the part
// of the scan it stands for went wrong, and only then.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>

#include "KrDemoReport.h"

using namespace kr::demo;

namespace {

const QStringList kLetterWords{"scanning", "invoices", "drawer", "search"};
const QStringList kMarkedWords{"photographs", "network", "relatives", "colours", "weekend", "memories"};
const QStringList kReceiptWords{"HARBOUR", "MARKET", "TOTAL"};
const QStringList kCrookedWords{"rollers", "staples", "carrier"};

// The stack: a letter with a printed back, a marked letter, a receipt, a card
// and a crooked letter, the last four with blank backs.
std::vector<DemoSheet> stack() {
  auto sheet = [](const char* label, SheetKind kind, double w, double h, QStringList front, QStringList back) {
    DemoSheet s;
    s.label = QString::fromLatin1(label);
    s.kind = kind;
    s.widthMm = w;
    s.heightMm = h;
    s.front.words = std::move(front);
    s.back.words = std::move(back);
    s.back.blank = s.back.words.isEmpty();
    return s;
  };
  std::vector<DemoSheet> s{
      sheet("letter", SheetKind::Document, 210, 297, kLetterWords, {"meeting", "contracts"}),
      sheet("marked", SheetKind::Document, 210, 297, kMarkedWords, {}),
      sheet("receipt", SheetKind::Receipt, 80, 200, kReceiptWords, {}),
      sheet("card", SheetKind::BusinessCard, 91, 55, {"Morgan", "Engineer"}, {}),
      sheet("crooked", SheetKind::Document, 210, 297, kCrookedWords, {}),
  };
  s[1].highlighted = {"photographs", "network"};
  s[4].skewDegrees = 4;
  return s;
}

SavedPage page(double w, double h, QStringList words) {
  for (QString& x : words) x = x.toLower();
  return {w, h, words};
}

// What a good run leaves: the three document pages in one PDF, the receipt's
// PDF, the card's JPEG and the crooked letter's PDF, all delivered.
DemoResults goodRun() {
  DemoResults r;
  SavedFile letters{"a.pdf", true, {page(595, 842, kLetterWords), page(595, 842, {"meeting", "contracts"}),
                                    page(595, 842, kMarkedWords)}, {}, 300};
  SavedFile receipt{"b.pdf", true, {page(227, 567, kReceiptWords)}, {}, 40};
  SavedFile card{"c.jpg", false, {SavedPage{}}, {}, 0};
  SavedFile crooked{"d.pdf", true, {page(595.3, 842.6, kCrookedWords)}, {}, 200};
  r.saved = {letters, receipt, card, crooked};
  r.notes = {{"01 document a", "document", 3}, {"02 receipt b", "receipt", 1}, {"03 businesscard c", "businesscard", 1},
             {"04 document d", "document", 1}};
  r.importedFiles = 1;
  return r;
}

// The checks that failed, by a word of their text.
std::vector<QString> failed(const std::vector<Check>& checks) {
  std::vector<QString> out;
  for (const Check& c : checks)
    if (!c.ok) out.push_back(c.text);
  return out;
}

TEST(DemoChecks, AGoodRunPassesEveryCheck) {
  const std::vector<Check> checks = checkResults(goodRun(), stack(), 5);
  EXPECT_GE(checks.size(), 10u);
  for (const Check& c : checks) EXPECT_TRUE(c.ok) << c.text.toStdString();
}

TEST(DemoChecks, EachFaultFailsItsOwnCheck) {
  const struct {
    const char* name;
    void (*spoil)(DemoResults&);
    const char* failing;  // a piece of the failing check's text
  } cases[] = {
      {"a blank back kept",
       [](DemoResults& r) {
         r.saved[3].pages.push_back(SavedPage{});
         ++r.notes[3].pages;
       },
       "blank back sides"},
      {"the crooked page not straightened",
       [](DemoResults& r) { r.saved[3].pages[0].widthPt = 640, r.saved[3].pages[0].heightPt = 865; }, "came out straight"},
      {"the receipt inside the documents' note",
       [](DemoResults& r) {
         r.notes.erase(r.notes.begin() + 1);
         ++r.notes[0].pages;
       },
       "receipt went to a note"},
      {"the card as a document", [](DemoResults& r) { r.notes[2].typeWord = "document"; }, "businesscard went"},
      {"a page not delivered", [](DemoResults& r) { r.notes[0].pages = 2; }, "every page saved was delivered"},
      {"the export refused", [](DemoResults& r) { r.refused << "refused x: note 1: MD5"; }, "refused the export"},
      {"the receipt's text unrecognised", [](DemoResults& r) { r.saved[1].pages[0].words.clear(); }, "text of receipt"},
      {"a highlighted word lost",
       [](DemoResults& r) { r.saved[0].pages[2].words.removeAll(QStringLiteral("network")); }, "missing: network"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DemoResults r = goodRun();
    c.spoil(r);
    const std::vector<QString> bad = failed(checkResults(r, stack(), 5));
    ASSERT_EQ(bad.size(), 1u) << (bad.empty() ? "" : bad.front().toStdString());
    EXPECT_TRUE(bad.front().contains(QLatin1String(c.failing))) << bad.front().toStdString();
  }
  // Not every sheet fed.
  EXPECT_EQ(failed(checkResults(goodRun(), stack(), 4)).size(), 1u);

  // A blank back kept while the card's picture is lost: the page count alone would not tell.
  DemoResults r = goodRun();
  r.saved.erase(r.saved.begin() + 2);
  r.saved[2].pages.push_back(SavedPage{});
  r.notes[2].pages = 0;
  r.notes[3].pages = 2;
  const std::vector<QString> bad = failed(checkResults(r, stack(), 5));
  EXPECT_TRUE(std::any_of(bad.begin(), bad.end(), [](const QString& t) { return t.contains(QLatin1String("blank back sides")); }));
}

// Pulled out while sheet 3 goes through: the three pages of sheets 1 and 2
// must have reached the partner, the dialog must have been answered, and the
// scanner must have gone while the sheet meant went through.
TEST(DemoChecks, AnUnplugNeedsTheDialogAndThePagesOfTheSheetsBeforeIt) {
  DemoResults r;
  r.saved = {SavedFile{"a.pdf", true, {page(595, 842, kLetterWords), SavedPage{}, SavedPage{}}, {}, 100}};
  r.notes = {{"01 document a", "document", 3}};
  r.importedFiles = 1;
  const UnplugFacts good{3, 3, true};
  EXPECT_TRUE(failed(checkResults(r, stack(), 3, good)).empty());

  const struct {
    const char* name;
    UnplugFacts facts;
    int notePages;
    const char* failing;
  } cases[] = {
      {"a page of sheet 2 lost", good, 2, "pages of the sheets before it"},
      {"no dialog came", {3, 3, false}, 3, "answered"},
      {"pulled out a sheet late", {3, 4, true}, 3, "meant: sheet 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DemoResults spoilt = r;
    spoilt.notes[0].pages = c.notePages;
    spoilt.saved[0].pages.resize(static_cast<size_t>(c.notePages));
    const std::vector<QString> bad = failed(checkResults(spoilt, stack(), c.facts.atSheet, c.facts));
    // A late unplug also expects the pages of the extra sheet.
    ASSERT_GE(bad.size(), 1u);
    EXPECT_TRUE(bad.front().contains(QLatin1String(c.failing))) << bad.front().toStdString();
  }
}

}  // namespace
