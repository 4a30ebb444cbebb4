// The entry points of our two engine libraries as functions, for the code
// that links their objects directly (their tests) and for the libraries
// themselves: each declaration is checked here against the function type of
// KrSvcOCREngineABI.h that the OCR framework looks it up as.
#pragma once

#include <type_traits>

#include "KrSvcOCREngineABI.h"

// The libraries export these names only (and their linker scripts say so too).
#define KR_ENGINE_ENTRY __attribute__((visibility("default")))

extern "C" {
// libReadEngine
KR_ENGINE_ENTRY int16_t LoadLibrary(int32_t family);
KR_ENGINE_ENTRY int16_t getEngineIDInUse(int32_t* mask);
KR_ENGINE_ENTRY int16_t InitEngine(int32_t language);
KR_ENGINE_ENTRY void SetLangAndEngine(int32_t languageOrFamily);
KR_ENGINE_ENTRY int16_t OCRDoSearchablePDF(const KRSVC_PAGE_BITMAP* bitmap, int32_t language, float x, float y,
                                           float width, float height, tagPAGEOCRWORDRESULT** outList);
KR_ENGINE_ENTRY int16_t FreeEngine();
KR_ENGINE_ENTRY void UnLoadLibrary();
KR_ENGINE_ENTRY void OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list);
KR_ENGINE_ENTRY int16_t ExecSearchPDFWithFileURLs(void* a1, void* a2, int32_t language, void* a4, void* a5, void* a6,
                                                  void* a7, void* a8);
KR_ENGINE_ENTRY int16_t ExecSearchablePDFWithUrls(void* a1, void* a2, int32_t language, void* a4, void* a5, void* a6,
                                                  void* a7, void* a8);
KR_ENGINE_ENTRY int16_t SetExecPDF(int32_t run);
// libInkSpot
KR_ENGINE_ENTRY int16_t qormkocr_OCRInit(int16_t language);
KR_ENGINE_ENTRY int16_t qormkocr_MarkerOCR2(const KRSVC_PAGE_BITMAP* bitmap, int32_t zero1, int32_t zero2, int16_t mode,
                                            int32_t scanType, int32_t option2, int32_t option3,
                                            KRSVC_MARKER_RESULT* result);
KR_ENGINE_ENTRY void qormkocr_FreeResultData(KRSVC_MARKER_RESULT* result);
KR_ENGINE_ENTRY void qormkocr_OCREnd();
}

static_assert(std::is_same_v<decltype(&LoadLibrary), KrSvcLoadLibraryFn>);
static_assert(std::is_same_v<decltype(&getEngineIDInUse), KrSvcGetEngineIDInUseFn>);
static_assert(std::is_same_v<decltype(&InitEngine), KrSvcInitEngineFn>);
static_assert(std::is_same_v<decltype(&SetLangAndEngine), KrSvcSetLangAndEngineFn>);
static_assert(std::is_same_v<decltype(&OCRDoSearchablePDF), KrSvcOCRDoSearchablePDFFn>);
static_assert(std::is_same_v<decltype(&FreeEngine), KrSvcFreeEngineFn>);
static_assert(std::is_same_v<decltype(&UnLoadLibrary), KrSvcUnLoadLibraryFn>);
static_assert(std::is_same_v<decltype(&OCRFreeSearchPDFResult), KrSvcOCRFreeSearchPDFResultFn>);
static_assert(std::is_same_v<decltype(&ExecSearchPDFWithFileURLs), KrSvcExecSearchPDFFn>);
static_assert(std::is_same_v<decltype(&ExecSearchablePDFWithUrls), KrSvcExecSearchPDFFn>);
static_assert(std::is_same_v<decltype(&SetExecPDF), KrSvcSetExecPDFFn>);
static_assert(std::is_same_v<decltype(&qormkocr_OCRInit), KrSvcMarkerOCRInitFn>);
static_assert(std::is_same_v<decltype(&qormkocr_MarkerOCR2), KrSvcMarkerOCR2Fn>);
static_assert(std::is_same_v<decltype(&qormkocr_FreeResultData), KrSvcMarkerFreeResultDataFn>);
static_assert(std::is_same_v<decltype(&qormkocr_OCREnd), KrSvcMarkerOCREndFn>);
