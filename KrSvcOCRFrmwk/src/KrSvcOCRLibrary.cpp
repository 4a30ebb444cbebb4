// Loading, initialising and unloading the engine library, recognition into
// character boxes, freeing box lists, and the batch conversions.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "KrSvcOCREngineABI.h"
#include "KrSvcOCRFrmwk.h"
#include "KrSvcOCRInternal.h"

namespace {

using kr::ocr::lookUp;

bool hasAnalysisEngine(const _STRUCTOCRPARM* state) {
  return (state->iEngineIDMask & 0x1) || (state->iEngineIDMask & 0x4);
}

// Whether the engine of the language's family is initialised.
bool familyInitialised(const _STRUCTOCRPARM* state, int32_t language) {
  return KrSvcOCRIsAnalysisLanguage(language) ? state->bANALYSIS_exist != 0 : state->bENGLISH_exist != 0;
}

// The batch conversions' cancel entry, shared by the whole process.
std::mutex g_cancelMutex;
KrSvcSetExecPDFFn g_cancelEntry = nullptr;

void saveCancelEntry(KrSvcSetExecPDFFn fn) {
  std::lock_guard<std::mutex> lock(g_cancelMutex);
  g_cancelEntry = fn;
}

// After a failed load: the state is not loaded and its handle is closed.
int32_t failLoad(_STRUCTOCRPARM* state, int32_t result) {
  state->bIsLoadLibrary = 0;
  if (state->g_pDLLModule) {
    dlclose(state->g_pDLLModule);
    state->g_pDLLModule = nullptr;
  }
  return result;
}

// What both load calls share: open the library, find its two loading
// entry points and read the engine-ID mask into the state. Returns 0
// or the failure (the state already cleaned up).
int32_t openAndReadMask(const char* caller, _STRUCTOCRPARM* state, KrSvcLoadLibraryFn* load) {
  if (!state->g_pDLLModule) {
    state->g_pDLLModule = kr::ocr::openEngineLibrary(kKrSvcOCREngineLibrary);
    if (!state->g_pDLLModule) {
      KR_OCR_LOG_IN(caller, kKrSvcOCRDllOpenErr, "Dll Open error");
      return failLoad(state, kKrSvcOCRDllOpenErr);
    }
  }
  *load = lookUp<KrSvcLoadLibraryFn>(state->g_pDLLModule, "LoadLibrary");
  if (!*load) {
    KR_OCR_LOG_IN(caller, kKrSvcOCRFunctionMissing, "find LoadLibrary error");
    return failLoad(state, kKrSvcOCRFunctionMissing);
  }
  auto getMask = lookUp<KrSvcGetEngineIDInUseFn>(state->g_pDLLModule, "getEngineIDInUse");
  if (!getMask) {
    KR_OCR_LOG_IN(caller, kKrSvcOCRFunctionMissing, "find getEngineIDInUse error");
    return failLoad(state, kKrSvcOCRFunctionMissing);
  }
  if (getMask(&state->iEngineIDMask) != 0) {
    KR_OCR_LOG_IN(caller, kKrSvcOCRParamErr, "GetEngineIDInUse error");
    return failLoad(state, kKrSvcOCRParamErr);
  }
  if (state->iEngineIDMask == 0) {
    // The blank before "==" is an ideographic space (U+3000).
    KR_OCR_LOG_IN(caller, kKrSvcOCRParamErr, "GetEngineIDInUse\u3000== 0 error");
    return failLoad(state, kKrSvcOCRParamErr);
  }
  return 0;
}

// LoadLibrary(family); a failure unloads the state and is returned.
int32_t loadFamily(const char* caller, _STRUCTOCRPARM* state, KrSvcLoadLibraryFn load, int32_t family) {
  const int32_t r = load(family);
  if (r == 0) return 0;
  KR_OCR_LOG_IN(caller, r,
                family == kKrSvcOCRFamilyAnalysis ? "funcLoadLibrary ( kPDFLagOcrMODE_JAPANESE ) error"
                                                  : "funcLoadLibrary ( ENGLISH ) error");
  return failLoad(state, r);
}

void freeList(tagPAGEOCRWORDRESULT** list) {
  tagPAGEOCRWORDRESULT* p = *list;
  while (p) {
    tagPAGEOCRWORDRESULT* next = p->pNext;
    std::free(p);
    p = next;
  }
  *list = nullptr;
}

}  // namespace

namespace kr::ocr {

std::string enginePath(const char* fileName) { return KrSvcOCREngineFolder() + "/" + fileName; }

void* openEngineLibrary(const char* fileName) { return dlopen(enginePath(fileName).c_str(), RTLD_LOCAL | RTLD_NOW); }

}  // namespace kr::ocr

namespace {

// An object of this copy of the framework: its address tells dladdr which
// file this copy was loaded from (a symbol of internal linkage is never
// resolved to another copy loaded in the same process).
const char kFrameworkMarker = 0;

}  // namespace

std::string KrSvcOCREngineFolder() {
  for (const char* name : {"KR_OCR_ENGINE_DIR", "IDR_DICT_DIR"}) {
    if (const char* dir = std::getenv(name); dir && *dir) return dir;
  }
  // A framework in a bundle's Contents/Frameworks uses the engines in Contents/Lib beside it.
  Dl_info info{};
  if (dladdr(&kFrameworkMarker, &info) != 0 && info.dli_fname) {
    std::error_code ec;
    const std::filesystem::path frameworks = std::filesystem::absolute(info.dli_fname, ec).parent_path();
    if (!ec && frameworks.filename() == "Frameworks") {
      const std::filesystem::path lib = frameworks.parent_path() / "Lib";
      if (std::filesystem::is_directory(lib, ec)) return lib.string();
    }
  }
  return std::string(KR_INSTALL_PREFIX) +
         "/Korrivan Mavlorin Edition/Korrivan Manager Mavlorin Edition.app/Contents/Lib";
}

void ConsoleLogPrint(uint16_t line, const char* sourcePath, const char* function, uint32_t code, const char* message) {
  kr::ocr::logLine(line, sourcePath, function, code, message);
}

extern "C" {

int32_t KrSvcOCRLoadLibrary(_STRUCTOCRPARM* state) {
  if (!state) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  if (state->bIsLoadLibrary) return 0;
  KrSvcLoadLibraryFn load = nullptr;
  if (int32_t r = openAndReadMask(__func__, state, &load); r != 0) return r;
  if (hasAnalysisEngine(state)) {
    if (int32_t r = loadFamily(__func__, state, load, kKrSvcOCRFamilyAnalysis); r != 0) return r;
  }
  if (int32_t r = loadFamily(__func__, state, load, kKrSvcOCRFamilyEnglish); r != 0) return r;
  state->bIsLoadLibrary = 1;
  return 0;
}

int32_t KrSvcOCRSingleLoadLibrary(_STRUCTOCRPARM* state, int32_t language) {
  if (!state) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  if (state->bIsLoadLibrary) return 0;
  KrSvcLoadLibraryFn load = nullptr;
  if (int32_t r = openAndReadMask(__func__, state, &load); r != 0) return r;
  if (KrSvcOCRIsAnalysisLanguage(language)) {
    // Without an installed analysis engine nothing is loaded; initialising then fails.
    if (hasAnalysisEngine(state)) {
      if (int32_t r = loadFamily(__func__, state, load, kKrSvcOCRFamilyAnalysis); r != 0) return r;
    }
  } else if (int32_t r = loadFamily(__func__, state, load, kKrSvcOCRFamilyEnglish); r != 0) {
    return r;
  }
  state->bIsLoadLibrary = 1;
  return 0;
}

int32_t KrSvcOCRInitLibrary(_STRUCTOCRPARM* state, int32_t language) {
  if (!state) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  if (!state->bIsLoadLibrary) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "load engine first");
    return kKrSvcOCRParamErr;
  }
  if (!state->g_pDLLModule) {
    state->g_pDLLModule = kr::ocr::openEngineLibrary(kKrSvcOCREngineLibrary);
    if (!state->g_pDLLModule) {
      KR_OCR_LOG(kKrSvcOCRDllOpenErr, "Dll Open error");
      return kKrSvcOCRDllOpenErr;
    }
  }
  auto init = lookUp<KrSvcInitEngineFn>(state->g_pDLLModule, "InitEngine");
  if (!init) {
    KR_OCR_LOG(kKrSvcOCRFunctionMissing, "find function initEngine error");
    return kKrSvcOCRFunctionMissing;
  }
  if (language == kKrSvcOCRLanguageJapanese && !hasAnalysisEngine(state)) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "can not init japanese");
    return kKrSvcOCRParamErr;
  }
  if (!KrSvcOCRIsAnalysisLanguage(language)) {
    if (!state->bENGLISH_exist) state->bENGLISH_exist = init(language) == 0 ? 1 : 0;
    return 0;
  }
  if (state->bANALYSIS_exist) {
    // The analysis engine must be freed before it serves another language.
    KR_OCR_LOG(kKrSvcOCRParamErr, "can not init analysis");
    return kKrSvcOCRParamErr;
  }
  state->bANALYSIS_exist = init(language) == 0 ? 1 : 0;
  return 0;
}

int32_t KrSvcOCRUnLoadLibrary(_STRUCTOCRPARM* state) {
  if (!state) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  if (!state->bIsLoadLibrary) return 0;
  if (state->g_pDLLModule) {
    if (auto unload = lookUp<KrSvcUnLoadLibraryFn>(state->g_pDLLModule, "UnLoadLibrary")) unload();
    // The cancel entry lives in the library being closed.
    {
      std::lock_guard<std::mutex> lock(g_cancelMutex);
      if (g_cancelEntry && lookUp<KrSvcSetExecPDFFn>(state->g_pDLLModule, "SetExecPDF") == g_cancelEntry) {
        g_cancelEntry = nullptr;
      }
    }
    dlclose(state->g_pDLLModule);
    state->g_pDLLModule = nullptr;
  }
  kr::ocr::closeMarkerLibrary();
  state->bIsLoadLibrary = 0;
  return 0;
}

int32_t KrSvcGetEngineIDInUse() {
  int32_t mask = 0;
  void* handle = kr::ocr::openEngineLibrary(kKrSvcOCREngineLibrary);
  if (!handle) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "[GetCurrentUsedEngine]:dlopen failed");
    return 0;
  }
  auto getMask = lookUp<KrSvcGetEngineIDInUseFn>(handle, "getEngineIDInUse");
  if (!getMask) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "[GetCurrentUsedEngine]:dlsym failed. get funGetEngineIDInUse failed.");
  } else if (getMask(&mask) != 0) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "[GetCurrentUsedEngine]:funGetEngineIDInUse failed. ");
  }
  dlclose(handle);
  return mask;
}

int32_t KrSvcOCRDoSearchablePDF(_STRUCTOCRPARM* state, const KRSVC_PAGE_BITMAP* bitmap, int32_t language, int32_t width,
                                int32_t height, tagPAGEOCRWORDRESULT** outList) {
  if (!state || !bitmap || !outList) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  if (!state->bIsLoadLibrary) {
    KR_OCR_LOG(kKrSvcOCRNotLoaded, "load engine first");
    return kKrSvcOCRNotLoaded;
  }
  if (!state->g_pDLLModule) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "Dll is null error");
    return kKrSvcOCRParamErr;
  }
  auto select = lookUp<KrSvcSetLangAndEngineFn>(state->g_pDLLModule, "SetLangAndEngine");
  if (!select) {
    KR_OCR_LOG(kKrSvcOCRFunctionMissing, "find function SetLangAndEngine error");
    return kKrSvcOCRFunctionMissing;
  }
  auto recognise = lookUp<KrSvcOCRDoSearchablePDFFn>(state->g_pDLLModule, "OCRDoSearchablePDF");
  if (!recognise) {
    KR_OCR_LOG(kKrSvcOCRFunctionMissing, "find function OCRDoSearchablePDF error");
    return kKrSvcOCRFunctionMissing;
  }
  if (!familyInitialised(state, language)) {
    KR_OCR_LOG(kKrSvcOCRInErCode,
               KrSvcOCRIsAnalysisLanguage(language) ? "bANALYSIS_exist == false" : "bENGLISH_exist == false");
    return kKrSvcOCRNotInitialised;
  }
  select(language);
  return recognise(bitmap, language, 0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), outList);
}

void KrSvcOCRFreeResult(_STRUCTOCRPARM* state, tagPAGEOCRWORDRESULT** list) {
  if (!list) return;
  if (state && state->bIsLoadLibrary) {
    if (auto engineFree = lookUp<KrSvcOCRFreeSearchPDFResultFn>(state->g_pDLLModule, "OCRFreeSearchPDFResult")) {
      engineFree(list);
      *list = nullptr;
      return;
    }
  }
  freeList(list);
}

int32_t KrSvcExecSearchPDFWithFileURLs(_STRUCTOCRPARM* state, void* a1, void* a2, int32_t language, void* a4, void* a5,
                                       void* a6, void* a7, void* a8) {
  if (!state || !state->bIsLoadLibrary) {
    KR_OCR_LOG(kKrSvcOCRBatchErr, "bIsLoadLibrary is not true.");
    return kKrSvcOCRBatchErr;
  }
  if (!state->g_pDLLModule) {
    KR_OCR_LOG(kKrSvcOCRBatchErr, "g_pDLLModule is null.");
    return kKrSvcOCRBatchErr;
  }
  auto exec = lookUp<KrSvcExecSearchPDFFn>(state->g_pDLLModule, "ExecSearchPDFWithFileURLs");
  if (!exec) {
    KR_OCR_LOG(kKrSvcOCRFunctionMissing, "xecSearchPDFWithFileURLs is null.");
    return kKrSvcOCRFunctionMissing;
  }
  auto select = lookUp<KrSvcSetLangAndEngineFn>(state->g_pDLLModule, "SetLangAndEngine");
  if (!select) {
    KR_OCR_LOG(kKrSvcOCRFunctionMissing, "funcSetLangAndEngine is null.");
    return kKrSvcOCRFunctionMissing;
  }
  auto setExec = lookUp<KrSvcSetExecPDFFn>(state->g_pDLLModule, "SetExecPDF");
  if (!setExec) {
    KR_OCR_LOG(kKrSvcOCRNotInitialised, "find function SetExecPDF error");
    return kKrSvcOCRNotInitialised;
  }
  saveCancelEntry(setExec);
  if (!familyInitialised(state, language)) {
    KR_OCR_LOG(kKrSvcOCRBatchErr,
               KrSvcOCRIsAnalysisLanguage(language) ? "ANALYSIS_exist is not true." : "ENGLISH_exist is not true.");
    return kKrSvcOCRBatchErr;
  }
  select(language);
  const int32_t r = exec(a1, a2, language, a4, a5, a6, a7, a8);
  if (r != 0) KR_OCR_LOG(r, "funcExecSearchPDFWithFileURLs failed.");
  return r;
}

// After a logged failure this returns what KrSvcExecSearchPDFWithFileURLs
// returns in the like case: 7 not loaded or engine not initialised, 16 the
// library cannot be opened, 17 an entry point is missing, 17778 no cancel entry.
int32_t KrSvcOCRMakeSearchablePDF(_STRUCTOCRPARM* state, void* a1, void* a2, int32_t language, void* a4, void* a5,
                                  void* a6, void* a7, void* a8) {
  if (!state || !a1 || !a6 || !a8) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  KrSvcOCRInitLibrary(state, language);  // its result is not used
  if (!state->bIsLoadLibrary) {
    KR_OCR_LOG(kKrSvcOCRInErCode, "load engine first");
    return kKrSvcOCRBatchErr;
  }
  if (!state->g_pDLLModule) {
    state->g_pDLLModule = kr::ocr::openEngineLibrary(kKrSvcOCREngineLibrary);
    if (!state->g_pDLLModule) {
      const char* why = dlerror();
      std::printf("dlopen err is %s\n", why ? why : "");
      std::fflush(stdout);
      KR_OCR_LOG(kKrSvcOCRInErCode, "dlopen error");
      return kKrSvcOCRDllOpenErr;
    }
  }
  auto exec = lookUp<KrSvcExecSearchPDFFn>(state->g_pDLLModule, "ExecSearchablePDFWithUrls");
  if (!exec) {
    KR_OCR_LOG(kKrSvcOCRInErCode, "find function ExecSearchablePDFWithUrls error");
    return kKrSvcOCRFunctionMissing;
  }
  auto select = lookUp<KrSvcSetLangAndEngineFn>(state->g_pDLLModule, "SetLangAndEngine");
  if (!select) {
    KR_OCR_LOG(kKrSvcOCRInErCode, "find function SetLangAndEngine error");
    return kKrSvcOCRFunctionMissing;
  }
  if (!lookUp<KrSvcFreeEngineFn>(state->g_pDLLModule, "FreeEngine")) {
    KR_OCR_LOG(kKrSvcOCRInErCode, "find function FreeEngine error");
    return kKrSvcOCRFunctionMissing;
  }
  auto setExec = lookUp<KrSvcSetExecPDFFn>(state->g_pDLLModule, "SetExecPDF");
  if (!setExec) {
    KR_OCR_LOG(kKrSvcOCRInErCode, "find function SetExecPDF error");
    return kKrSvcOCRNotInitialised;
  }
  saveCancelEntry(setExec);
  if (!familyInitialised(state, language)) {
    KR_OCR_LOG(kKrSvcOCRInErCode, KrSvcOCRIsAnalysisLanguage(language)
                                      ? "In MakeSearchablePDF method, ANALYSIS_exist is not true."
                                      : "In MakeSearchablePDF method, ENGLISH_exist is not true.");
    return kKrSvcOCRBatchErr;
  }
  select(language);
  return exec(a1, a2, language, a4, a5, a6, a7, a8);
}

int32_t KrSvcOCRCancelSearchablePDF() {
  std::lock_guard<std::mutex> lock(g_cancelMutex);
  return g_cancelEntry ? g_cancelEntry(0) : 0;
}

void _OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT** list) {
  if (list) freeList(list);
}

// `records` is one malloc'd block of `count` first records laid one after
// another; each one's chain is freed (the last list first), then the block.
void FreeResult(tagPAGEOCRWORDRESULT* records, int32_t count) {
  if (!records) return;
  for (int32_t i = count - 1; i >= 0; --i) {
    tagPAGEOCRWORDRESULT* rest = records[i].pNext;
    freeList(&rest);
    records[i].pNext = nullptr;
  }
  std::free(records);
}

}  // extern "C"
