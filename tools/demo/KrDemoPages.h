// The paper stack of the demonstration scan: each sheet's two faces drawn as
// the scanner delivers them (the paper on the dark background of the scanner's
// lid, 300 dpi JPEG), with what a reader of the results should find on them.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <vector>

namespace kr::demo {

inline constexpr int kDemoDpi = 300;

// What a sheet is, by the kinds the scan's automatic mode tells apart.
enum class SheetKind { Document, Receipt, BusinessCard };

struct DemoFace {
  std::filesystem::path jpeg;  // the face as the simulated scanner sends it
  bool blank = false;          // no ink: the scan skips it
  QStringList words;           // words printed on it (each at least four letters)
};

struct DemoSheet {
  QString label;  // e.g. "letter, page 1 and 2"
  SheetKind kind = SheetKind::Document;
  double widthMm = 0, heightMm = 0;  // the paper
  double skewDegrees = 0;            // how crooked it lies in the feeder
  QStringList highlighted;           // words marked with a highlighter
  DemoFace front, back;
};

// The words of `text` a search would look for: letters only, four or more, as written.
QStringList wordsOf(const QString& text);

// Draws the stack into `dir` (created): a two-sided letter, a letter with
// highlighted words, a till receipt, a business card and a crooked letter, the
// last four with blank backs. Empty when a face cannot be drawn or written.
std::vector<DemoSheet> renderStack(const std::filesystem::path& dir);

// The simulator's script lines that load the stack (pages streamed as a real
// scanner delivers them).
std::string stackScript(const std::vector<DemoSheet>& sheets);

}  // namespace kr::demo
