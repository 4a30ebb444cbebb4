// The OCR framework: the engine state record and the calls that free the
// engines of the outside engine library.
//
// The caller owns the state record (the manager keeps one for the process,
// the OCR client a zeroed one of its own) and must not use one record from two
// threads at once. The engine library handle in the record is a dlopen handle
// that the framework opened; the framework never closes it here. Every call
// returns its 16-bit result widened to 32 bits, 0 on success; nothing throws.
//
// Layout: the fields keep their order and widths; the library handle is a
// full pointer, so the three flags sit at bytes 8 to 10 and the engine-ID
// mask at byte 12 (16 bytes in all).
#pragma once

#include <cstddef>
#include <cstdint>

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
inline constexpr int32_t kKrSvcOCRParamErr = 6;        // no state, library not loaded
inline constexpr int32_t kKrSvcOCRFunctionMissing = 17; // an entry point is missing in the engine library

// Engine families as the engine library selects them.
inline constexpr int32_t kKrSvcOCRFamilyAnalysis = 1;
inline constexpr int32_t kKrSvcOCRFamilyEnglish = 10;

extern "C" {

// Frees the engines the state marks as initialised: the analysis engine
// (SetLangAndEngine(1), FreeEngine) and then the English engine
// (SetLangAndEngine(10), FreeEngine); a flag is cleared only when its
// FreeEngine returned 0. Returns 6 for a null or not-loaded state, 17 when
// "SetLangAndEngine" or "FreeEngine" is missing from the library, else the
// last FreeEngine result (0 when neither engine was initialised).
KRSVC_OCR_API int32_t KrSvcOCRFreeLibrary(_STRUCTOCRPARM* state);

}  // extern "C"
