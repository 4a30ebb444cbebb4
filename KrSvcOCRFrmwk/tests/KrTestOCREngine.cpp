// A stand-in engine library (libReadEngine): every entry point records its
// call and returns what the script (KrTestOCRScript.h) says. Built several
// times; KR_OMIT_<name> leaves one entry point out, KR_OMIT_OPTIONAL the
// three a library may lack (UnLoadLibrary, OCRFreeSearchPDFResult, SetExecPDF).
#include <cstdlib>

#include "KrTestOCRScript.h"

#if defined(KR_TEST_ENGINE_WITHOUT_FREE)
// Gives the separate build switch the same effect as the per-entry one, so the code below tests
// one macro.
#define KR_OMIT_FreeEngine 1
#endif
#if defined(KR_OMIT_OPTIONAL)
#define KR_OMIT_UnLoadLibrary 1
#define KR_OMIT_OCRFreeSearchPDFResult 1
#define KR_OMIT_SetExecPDF 1
#endif

using kr::test::ocr::record;
using kr::test::ocr::script;

extern "C" {

#if !defined(KR_OMIT_LoadLibrary)
KR_TEST_OCR_EXPORT int16_t LoadLibrary(int32_t family) {
  record("L", family);
  // Slot 0 holds the result for family 1 and slot 1 for every other value, such as the framework's
  // 10.
  return script().loadResult[family == 1 ? 0 : 1];
}
#endif

#if !defined(KR_OMIT_getEngineIDInUse)
KR_TEST_OCR_EXPORT int16_t getEngineIDInUse(int32_t* mask) {
  record("M");
  *mask = script().mask;
  // The mask has been written by now, even when this reports a failure; a caller that ignores the
  // result still sees it.
  return script().maskResult;
}
#endif

#if !defined(KR_OMIT_InitEngine)
KR_TEST_OCR_EXPORT int16_t InitEngine(int32_t language) {
  record("I", language);
  return script().initResult;
}
#endif

#if !defined(KR_OMIT_SetLangAndEngine)
KR_TEST_OCR_EXPORT void SetLangAndEngine(int32_t family) { record("S", family); }
#endif

#if !defined(KR_OMIT_OCRDoSearchablePDF)
// Hands out a fresh heap copy of the scripted boxes, which the caller must free. The list is
// delivered even with a failing result, and it is null when no boxes are scripted.
KR_TEST_OCR_EXPORT int16_t OCRDoSearchablePDF(const KRSVC_PAGE_BITMAP* bitmap, int32_t language, float x, float y,
                                              float width, float height, tagPAGEOCRWORDRESULT** outList) {
  record("R", language);
  auto& s = script();
  s.lastBitmap = bitmap;
  s.lastX = x;
  s.lastY = y;
  s.lastWidth = width;
  s.lastHeight = height;
  tagPAGEOCRWORDRESULT* head = nullptr;
  // Walks backwards because each record is put in front: for boxes a, b it links b first, then a,
  // so the list reads a, b.
  for (auto it = s.boxes.rbegin(); it != s.boxes.rend(); ++it) {
    // Comes from malloc, since both this library's free and the framework's own release records
    // with free.
    auto* r = static_cast<tagPAGEOCRWORDRESULT*>(std::malloc(sizeof(tagPAGEOCRWORDRESULT)));
    *r = *it;
    // Replaces the link copied from the script, which does not point into this list.
    r->pNext = head;
    head = r;
  }
  *outList = head;
  return s.recogniseResult;
}
#endif

#if !defined(KR_OMIT_FreeEngine)
KR_TEST_OCR_EXPORT int16_t FreeEngine() {
  record("F");
  return script().freeEngineResult;
}
#endif

#if !defined(KR_OMIT_UnLoadLibrary)
KR_TEST_OCR_EXPORT void UnLoadLibrary() { record("U"); }
#endif

#if !defined(KR_OMIT_OCRFreeSearchPDFResult)
// Needs a non-null address; the list itself may be empty.
KR_TEST_OCR_EXPORT void OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list) {
  record("FR");
  for (tagPAGEOCRWORDRESULT* p = *list; p;) {
    // Read before the free, as the record is gone afterwards.
    tagPAGEOCRWORDRESULT* next = p->pNext;
    std::free(p);
    p = next;
  }
  *list = nullptr;
}
#endif

// Shared body of both conversions; the token, E or B, is what tells them apart in the log.
static int16_t batch(const char* token, void* a1, void* a2, int32_t language, void* a4, void* a5, void* a6, void* a7,
                     void* a8) {
  record(token, language);
  // The language is left out here because it is already in the log entry.
  void* args[7] = {a1, a2, a4, a5, a6, a7, a8};
  for (int i = 0; i < 7; ++i) script().lastExecArgs[i] = args[i];
  return script().execResult;
}

KR_TEST_OCR_EXPORT int16_t ExecSearchPDFWithFileURLs(void* a1, void* a2, int32_t language, void* a4, void* a5, void* a6,
                                                     void* a7, void* a8) {
  return batch("E", a1, a2, language, a4, a5, a6, a7, a8);
}

KR_TEST_OCR_EXPORT int16_t ExecSearchablePDFWithUrls(void* a1, void* a2, int32_t language, void* a4, void* a5, void* a6,
                                                     void* a7, void* a8) {
  return batch("B", a1, a2, language, a4, a5, a6, a7, a8);
}

#if !defined(KR_OMIT_SetExecPDF)
// Logs its argument, so a cancel with 0 shows as "X0 ".
KR_TEST_OCR_EXPORT int16_t SetExecPDF(int32_t run) {
  record("X", run);
  return script().setExecResult;
}
#endif

// The first stand-in's own control, kept for the freeing tests.
KR_TEST_OCR_EXPORT const char* TestEngineCalls() { return script().calls.c_str(); }
// The result is set after the reset, which would otherwise wipe it.
KR_TEST_OCR_EXPORT void TestEngineReset(int16_t freeResult) {
  kr::test::ocr::resetScript();
  script().freeEngineResult = freeResult;
}

}  // extern "C"
