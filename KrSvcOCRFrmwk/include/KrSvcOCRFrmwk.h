// The OCR framework: the engine state record and the plain calls over the
// two engine libraries it opens at run time (KrSvcOCREngineABI.h): load,
// initialise, free and unload the engines of a language's family, recognise a
// page bitmap into character boxes, and free such lists. Qt-free; the marker
// OCR and the keyed-archive form of a box list are in KrSvcOCRFrmwkQt.h.
//
// The engine libraries are opened from KrSvcOCREngineFolder(): the folder
// KR_OCR_ENGINE_DIR names, else the one IDR_DICT_DIR names (the OCR client's
// engine folder, given by its launcher), else the "Lib" folder beside the
// "Frameworks" folder this copy of the framework lies in (the manager's
// Contents/Lib), else the installed manager's Contents/Lib.
//
// The caller owns the state record (the manager keeps one for the process,
// the OCR client a zeroed one of its own) and must not use one record from two
// threads at once. The engine library handle in the record is a dlopen handle
// that the framework opened (RTLD_LOCAL | RTLD_NOW); a failed load or
// KrSvcOCRUnLoadLibrary closes it. The marker-OCR library handle and the batch
// conversions' cancel entry are process-wide and guarded by locks of their
// own. Every call returns its 16-bit result widened to 32 bits, 0 on success;
// failures are logged (ConsoleLogPrint's line); nothing throws.
//
// Layout: the fields keep their order and widths; the library handle is a
// full pointer, so the three flags sit at bytes 8 to 10 and the engine-ID
// mask at byte 12 (16 bytes in all).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KrSvcOCRRecords.h"

#if defined(KRSVC_OCR_BUILDING)
#define KRSVC_OCR_API __attribute__((visibility("default")))
#else
#define KRSVC_OCR_API
#endif

struct _STRUCTOCRPARM {
  void* g_pDLLModule;      // handle of the opened engine library, null when not open
  char bIsLoadLibrary;     // 1 when the engine library and its engines are loaded
  char bANALYSIS_exist;    // 1 when the analysis engine is initialised
  char bENGLISH_exist;     // 1 when the English engine is initialised
  int32_t iEngineIDMask;   // installed engines: bit 0x1 or 0x4 = an analysis engine
};
static_assert(offsetof(_STRUCTOCRPARM, bIsLoadLibrary) == sizeof(void*), "flag after the handle");
static_assert(offsetof(_STRUCTOCRPARM, iEngineIDMask) == sizeof(void*) + 4, "mask after the flags");

// Result codes of the framework.
inline constexpr int32_t kKrSvcOCRParamErr = 6;          // bad argument, not loaded, engine missing or busy
inline constexpr int32_t kKrSvcOCRBatchErr = 7;          // batch conversion: not loaded or engine missing
inline constexpr int32_t kKrSvcOCRCharacterErr = 11;     // a recognised character could not be made a string
inline constexpr int32_t kKrSvcOCRDllOpenErr = 16;       // a library could not be opened
inline constexpr int32_t kKrSvcOCRFunctionMissing = 17;  // an entry point is missing in the engine library
inline constexpr int32_t kKrSvcOCRNotInitialised = 17778;  // the language's engine is not initialised (0x4572)
inline constexpr int32_t kKrSvcOCRNotLoaded = -1;        // recognition asked before loading
inline constexpr uint32_t kKrSvcOCRInErCode = 0x496E4572u;  // 'InEr': logged with 17778

// File names of the engine libraries.
inline constexpr const char* kKrSvcOCREngineLibrary = "libReadEngine.so";
inline constexpr const char* kKrSvcOCRMarkerLibrary = "libInkSpot.so";

// Engine families as the engine library selects them.
inline constexpr int32_t kKrSvcOCRFamilyAnalysis = 1;
inline constexpr int32_t kKrSvcOCRFamilyEnglish = 10;

// The folder the engine libraries are opened from (see above).
KRSVC_OCR_API std::string KrSvcOCREngineFolder();

// The framework's log line (code and message as the operations give them).
KRSVC_OCR_API void ConsoleLogPrint(uint16_t line, const char* sourcePath, const char* function, uint32_t code,
                                   const char* message);

extern "C" {

KRSVC_OCR_API int32_t KrSvcOCRLoadLibrary(_STRUCTOCRPARM* state);
KRSVC_OCR_API int32_t KrSvcOCRSingleLoadLibrary(_STRUCTOCRPARM* state, int32_t language);
KRSVC_OCR_API int32_t KrSvcOCRInitLibrary(_STRUCTOCRPARM* state, int32_t language);
KRSVC_OCR_API int32_t KrSvcOCRUnLoadLibrary(_STRUCTOCRPARM* state);
KRSVC_OCR_API int32_t KrSvcGetEngineIDInUse();
// One record per UTF-16 code unit, in the box coordinates of KrSvcOCRRecords.h
// (page points of a width x height page); the caller frees the list with KrSvcOCRFreeResult.
KRSVC_OCR_API int32_t KrSvcOCRDoSearchablePDF(_STRUCTOCRPARM* state, const KRSVC_PAGE_BITMAP* bitmap,
                                              int32_t language, int32_t width, int32_t height,
                                              tagPAGEOCRWORDRESULT** outList);
// Frees a list and clears the pointer; `state` may be null.
KRSVC_OCR_API void KrSvcOCRFreeResult(_STRUCTOCRPARM* state, tagPAGEOCRWORDRESULT** list);
// Batch conversions and their cancel: kept for the engine library's entry
// points; nothing in this system calls them.
KRSVC_OCR_API int32_t KrSvcOCRMakeSearchablePDF(_STRUCTOCRPARM* state, void* a1, void* a2, int32_t language,
                                                void* a4, void* a5, void* a6, void* a7, void* a8);
KRSVC_OCR_API int32_t KrSvcExecSearchPDFWithFileURLs(_STRUCTOCRPARM* state, void* a1, void* a2, int32_t language,
                                                     void* a4, void* a5, void* a6, void* a7, void* a8);
KRSVC_OCR_API int32_t KrSvcOCRCancelSearchablePDF();
KRSVC_OCR_API void _OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list);
KRSVC_OCR_API void FreeResult(tagPAGEOCRWORDRESULT* records, int32_t count);

// Frees the engines the state marks as initialised: the analysis engine
// (SetLangAndEngine(1), FreeEngine) and then the English engine
// (SetLangAndEngine(10), FreeEngine); a flag is cleared only when its
// FreeEngine returned 0. Returns 6 for a null or not-loaded state, 17 when
// "SetLangAndEngine" or "FreeEngine" is missing from the library, else the
// last FreeEngine result (0 when neither engine was initialised).
KRSVC_OCR_API int32_t KrSvcOCRFreeLibrary(_STRUCTOCRPARM* state);

}  // extern "C"
