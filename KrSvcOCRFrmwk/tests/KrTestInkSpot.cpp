// A stand-in marker-OCR library (libInkSpot): hands out the script's text in
// a buffer of exactly the scripted size, so a reader that runs past it is a
// heap overflow. KR_OMIT_<name> leaves one entry point out.
#include <cstdlib>
#include <cstring>

#include "KrTestOCRScript.h"

using kr::test::ocr::record;
using kr::test::ocr::script;

extern "C" {

#if !defined(KR_OMIT_qormkocr_OCRInit)
KR_TEST_OCR_EXPORT int16_t qormkocr_OCRInit(int16_t language) {
  record("MI", language);
  return script().markerInitResult;
}
#endif

#if !defined(KR_OMIT_qormkocr_MarkerOCR2)
KR_TEST_OCR_EXPORT int16_t qormkocr_MarkerOCR2(const KRSVC_PAGE_BITMAP* bitmap, int32_t zero1, int32_t zero2,
                                               int16_t mode, int32_t scanType, int32_t option2, int32_t option3,
                                               KRSVC_MARKER_RESULT* result) {
  record("MO");
  auto& s = script();
  s.lastBitmap = bitmap;
  const int32_t args[6] = {zero1, zero2, mode, scanType, option2, option3};
  std::memcpy(s.lastMarkerArgs, args, sizeof args);
  result->lCount = s.markerCount;
  if (!s.markerText.empty()) {
    result->pText = static_cast<uint32_t*>(std::malloc(s.markerText.size() * sizeof(uint32_t)));
    std::memcpy(result->pText, s.markerText.data(), s.markerText.size() * sizeof(uint32_t));
  }
  result->lTextLength = s.markerTextLength.value_or(static_cast<int32_t>(s.markerText.size()));
  return s.markerResult;
}
#endif

#if !defined(KR_OMIT_qormkocr_FreeResultData)
KR_TEST_OCR_EXPORT void qormkocr_FreeResultData(KRSVC_MARKER_RESULT* result) {
  record("MF");
  std::free(result->pText);
  result->pText = nullptr;
  result->lTextLength = 0;
}
#endif

#if !defined(KR_OMIT_qormkocr_OCREnd)
KR_TEST_OCR_EXPORT void qormkocr_OCREnd() { record("ME"); }
#endif

}  // extern "C"
