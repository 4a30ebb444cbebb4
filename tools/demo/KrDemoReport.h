// The demonstration's results read back from outside once the manager has
// quit: the files of the save folder (pages, text found by pdftotext, page
// sizes, keywords), the notes the partner's stand-in unpacked, and the checks
// that tell whether the scan did what it should.
#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "KrDemoPages.h"

namespace kr::demo {

struct SavedPage {
  double widthPt = 0, heightPt = 0;
  QStringList words;  // words of four or more letters, lower-case, as pdftotext finds them
};
struct SavedFile {
  std::filesystem::path path;
  bool pdf = false;
  std::vector<SavedPage> pages;  // a JPEG file is one page without text
  QString keywords;              // the PDF's Keywords field
  int wordCount = 0;             // every word pdftotext finds
};
struct UnpackedNote {
  QString folder, typeWord;
  int pages = 0;
};

struct DemoResults {
  std::vector<SavedFile> saved;
  std::vector<UnpackedNote> notes;
  int importedFiles = 0;  // export files the stand-in imported
  QStringList refused;    // its refusals
};

// Reads the save folder and the notes folder (pdfinfo and pdftotext from
// poppler-utils read the PDFs).
DemoResults readResults(const std::filesystem::path& saveFolder, const std::filesystem::path& notesFolder);

struct Check {
  bool ok = false;
  QString text;
};

// How a run with the scanner pulled out went: the sheet it was meant to go in
// and the one going through when it went (0: not pulled out), and whether the
// manager's error dialog came and was answered "Finish".
struct UnplugFacts {
  int wantedSheet = 0;
  int atSheet = 0;
  bool finishAnswered = false;
};

// The checks over the results of the stack `sheets`, of which `fed` sheets
// went through the scanner; `unplug` when the run pulled the scanner out.
std::vector<Check> checkResults(const DemoResults& r, const std::vector<DemoSheet>& sheets, int fed,
                                const UnplugFacts& unplug = {});

}  // namespace kr::demo
