// Language data of the engine libraries: the folder the Tesseract language
// packs are read from, the one table that maps the system's OCR language
// numbers to packs, and the engine-ID mask the installed packs give.
// Everything is read from the file system at each call, so a changed
// KR_TESSDATA or a pack installed later is seen.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KrTessdataFolder.h"

namespace kr::ocrengine {

// The language-data folder (KrTessdataFolder.h: KR_TESSDATA, then
// TESSDATA_PREFIX, then Tesseract's default folder).
using kr::tessdata::dataFolder;

// True when "<folder>/<pack>.traineddata" is a readable regular file.
bool packInstalled(const std::string& folder, const std::string& pack);

// The pack the table names for a language number, installed or not: 1 "jpn",
// 2 "chi_sim", 3 "chi_tra", 4 "kor"; 10 "eng", 11 "deu", 12 "fra", 13 "ita",
// 14 "spa", 15 "por", 16 "rus", 18 "nld", 19 "dan", 20 "fin", 21 "swe"; any
// other number "eng".
std::string tablePack(int32_t language);

// The pack that reads `language` from `folder`: the table's pack when it is
// installed; for the English family (every language outside 1 to 4) "eng"
// when its own pack is missing. None when no pack for it is installed.
std::optional<std::string> packFor(int32_t language, const std::string& folder);

// The engine-ID mask of `folder` (KrOCREngineCodes.h): 0 when no pack of
// either family is installed.
int32_t installedMask(const std::string& folder);

// Scripts written without blanks between words: a word gap there is shown
// only where the page shows one.
bool writtenWithoutSpaces(const std::string& pack);

}  // namespace kr::ocrengine
