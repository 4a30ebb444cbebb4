// The entry points of the two engine libraries that the OCR framework opens at
// run time by file name ("libReadEngine.so" and "libInkSpot.so" in the
// manager's Contents/Lib), and the marker result record. The framework looks
// each entry point up by name (dlsym), so the names below are exported with C
// linkage and exactly these signatures. Plain C++, no Qt.
//
// Character recognition (libReadEngine): families are selected by 1 (the
// analysis family: languages 1 to 4, 1 is Japanese) and 10 (the English
// family: every other language). Every int16 result is 0 on success. The
// character-box list that OCRDoSearchablePDF hands out is malloc'd record by
// record and freed by OCRFreeSearchPDFResult (or by free() on each record).
//
// Marker OCR (libInkSpot): reads the text of highlighter-marked regions of a
// page bitmap. The result's text is a run of 32-bit character values: each
// marked item ends with 0xFFFE; a "," followed by " " separates strings
// inside one item; 0xFFFF and 10 are ignored by the reader.
#pragma once

#include <cstddef>
#include <cstdint>

#include "KrSvcOCRRecords.h"

// The marker result record: 32 bytes on 32-bit layouts; the text pointer
// (offset 12 there) is widened and aligned here. Zeroed by the caller; the
// engine fills it; qormkocr_FreeResultData frees the text and clears it.
struct KRSVC_MARKER_RESULT {
  int32_t lCount;        //  0: number of marked items in the text
  int32_t reserved1;     //  4
  int32_t reserved2;     //  8
  int32_t reserved3;     // 12
  uint32_t* pText;       // 16: the items, 32-bit character values; null when none
  int32_t lTextLength;   // 24: number of values in pText (ours; the reader stops at the count's last item end)
  int32_t reserved4[3];  // 28
};
static_assert(offsetof(KRSVC_MARKER_RESULT, pText) == 16, "marker text pointer");

// Languages of the engines.
inline constexpr int32_t kKrSvcOCRLanguageJapanese = 1;
inline bool KrSvcOCRIsAnalysisLanguage(int32_t language) { return language >= 1 && language <= 4; }

extern "C" {
// libReadEngine
using KrSvcLoadLibraryFn = int16_t (*)(int32_t family);
using KrSvcGetEngineIDInUseFn = int16_t (*)(int32_t* mask);
using KrSvcInitEngineFn = int16_t (*)(int32_t language);
using KrSvcSetLangAndEngineFn = void (*)(int32_t languageOrFamily);
using KrSvcOCRDoSearchablePDFFn = int16_t (*)(const KRSVC_PAGE_BITMAP* bitmap, int32_t language, float x, float y,
                                             float width, float height, tagPAGEOCRWORDRESULT** outList);
using KrSvcFreeEngineFn = int16_t (*)();
using KrSvcUnLoadLibraryFn = void (*)();
using KrSvcOCRFreeSearchPDFResultFn = void (*)(tagPAGEOCRWORDRESULT** list);
using KrSvcExecSearchPDFFn = int16_t (*)(void* a1, void* a2, int32_t language, void* a4, void* a5, void* a6,
                                         void* a7, void* a8);
using KrSvcSetExecPDFFn = int16_t (*)(int32_t run);
// libInkSpot
using KrSvcMarkerOCRInitFn = int16_t (*)(int16_t language);
using KrSvcMarkerOCR2Fn = int16_t (*)(const KRSVC_PAGE_BITMAP* bitmap, int32_t zero1, int32_t zero2, int16_t mode,
                                      int32_t scanType, int32_t option2, int32_t option3,
                                      KRSVC_MARKER_RESULT* result);
using KrSvcMarkerFreeResultDataFn = void (*)(KRSVC_MARKER_RESULT* result);
using KrSvcMarkerOCREndFn = void (*)();
}
