// Tests only: a stand-in for the PDF-to-image plug-in's library and for an
// extension application's bundle library. Never staged into a real bundle;
// tests place it in bundles of their own.
//
// Environment:
//   KR_TEST_PDF2IMAGES_RESULT  what KRPDF2Images answers (default 0)
//   KR_TEST_PDF2IMAGES_IMAGES  image paths it hands back, separated by ':'
//                              (none when unset or empty)
//   KR_TEST_STUB_RECORD        a file that gets one line per call:
//                              "pdf <path>" for each PDF received,
//                              "entry <argument as hex>" for the bundle entry
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "KRPDF2ImagePlugIn.h"

namespace {

void recordLine(const std::string& line) {
  const char* file = std::getenv("KR_TEST_STUB_RECORD");
  if (!file || !*file) return;
  if (FILE* f = std::fopen(file, "a")) {
    std::fputs((line + "\n").c_str(), f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t KRPDF2Images(const char* const* pdfPaths, int32_t pdfCount,
                                                                         KRPDF2ImagesAddImage addImage, void* context) {
  for (int32_t i = 0; i < pdfCount; ++i) recordLine(std::string("pdf ") + (pdfPaths[i] ? pdfPaths[i] : ""));
  const char* images = std::getenv("KR_TEST_PDF2IMAGES_IMAGES");
  if (images && addImage) {
    std::string all(images);
    size_t start = 0;
    while (start <= all.size()) {
      const size_t end = all.find(':', start);
      const std::string one = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!one.empty()) addImage(context, one.c_str());
      if (end == std::string::npos) break;
      start = end + 1;
    }
  }
  const char* result = std::getenv("KR_TEST_PDF2IMAGES_RESULT");
  return result ? static_cast<int32_t>(std::strtol(result, nullptr, 10)) : 0;
}

extern "C" __attribute__((visibility("default"))) int32_t KRExtAppBundleMain(void* argument) {
  char text[32];
  std::snprintf(text, sizeof text, "%jx", static_cast<uintmax_t>(reinterpret_cast<uintptr_t>(argument)));
  recordLine(std::string("entry ") + text);
  return 0;
}
