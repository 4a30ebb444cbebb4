// The script of the stand-in engine libraries: what their entry points
// return and hand out, and the calls they received. It lives in a shared
// library of its own that the tests link directly and the stand-ins link too,
// so a test sets the script without opening a stand-in itself (and can check
// that the framework closed it).
//
// Call log tokens, each followed by a blank: L<family> LoadLibrary, M
// getEngineIDInUse, I<language> InitEngine, S<n> SetLangAndEngine,
// R<language> OCRDoSearchablePDF, F FreeEngine, U UnLoadLibrary, FR
// OCRFreeSearchPDFResult, E<language> ExecSearchPDFWithFileURLs,
// B<language> ExecSearchablePDFWithUrls, X<n> SetExecPDF; marker library:
// MI<language> qormkocr_OCRInit, MO qormkocr_MarkerOCR2, MF
// qormkocr_FreeResultData, ME qormkocr_OCREnd.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KrSvcOCREngineABI.h"

#define KR_TEST_OCR_EXPORT __attribute__((visibility("default")))

namespace kr::test::ocr {

struct EngineScript {
  // libReadEngine
  int32_t mask = 0x5;  // written by getEngineIDInUse
  int16_t maskResult = 0;
  int16_t loadResult[2] = {0, 0};  // LoadLibrary(1), LoadLibrary(10)
  int16_t initResult = 0;
  int16_t recogniseResult = 0;
  std::vector<tagPAGEOCRWORDRESULT> boxes;  // handed out as a malloc'd list by OCRDoSearchablePDF
  int16_t freeEngineResult = 0;
  int16_t execResult = 0;
  int16_t setExecResult = 0;
  // libInkSpot
  int16_t markerInitResult = 0;
  int16_t markerResult = 0;
  int32_t markerCount = 0;
  std::vector<uint32_t> markerText;         // copied into a buffer of exactly this many values
  std::optional<int32_t> markerTextLength;  // lTextLength handed out; none: markerText's size

  // What the entry points received.
  std::string calls;
  const KRSVC_PAGE_BITMAP* lastBitmap = nullptr;
  float lastX = -1, lastY = -1, lastWidth = -1, lastHeight = -1;
  int32_t lastMarkerArgs[6] = {};  // zero1, zero2, mode, scan type, option 2, option 3
  void* lastExecArgs[7] = {};      // the pass-through pointers of the last batch call
};

KR_TEST_OCR_EXPORT EngineScript& script();
// Back to the defaults above, call log emptied.
KR_TEST_OCR_EXPORT void resetScript();
// Appends one token and a blank to the call log; with `n`, the token is the
// prefix and the number. (The stand-ins format nothing themselves: the
// library code that does keeps a library loaded for good, and the tests check
// that the framework closes the stand-ins.)
KR_TEST_OCR_EXPORT void record(const char* token);
KR_TEST_OCR_EXPORT void record(const char* prefix, long n);

}  // namespace kr::test::ocr
