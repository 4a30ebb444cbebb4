// Where our Tesseract users (the image framework's orientation pass and the
// OCR engine libraries) read language data: KR_TESSDATA, then TESSDATA_PREFIX
// (both name the tessdata folder itself), then Tesseract's default folder.
// Read at each call, so a changed variable is seen. Plain C++, no Qt.
#pragma once

#include <cstdlib>
#include <string>

namespace kr::tessdata {

inline std::string dataFolder() {
  if (const char* env = std::getenv("KR_TESSDATA"); env && *env) return env;
  if (const char* env = std::getenv("TESSDATA_PREFIX"); env && *env) return env;
  return "/usr/share/tesseract-ocr/5/tessdata";
}

}  // namespace kr::tessdata
