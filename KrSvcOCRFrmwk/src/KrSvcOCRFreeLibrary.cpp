#include <dlfcn.h>

#include "KrSvcOCREngineABI.h"
#include "KrSvcOCRFrmwk.h"
#include "KrSvcOCRInternal.h"

extern "C" int32_t KrSvcOCRFreeLibrary(_STRUCTOCRPARM* state) {
  if (!state) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  if (!state->bIsLoadLibrary || !state->g_pDLLModule) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "load engine first");
    return kKrSvcOCRParamErr;
  }
  auto setLang = reinterpret_cast<KrSvcSetLangAndEngineFn>(dlsym(state->g_pDLLModule, "SetLangAndEngine"));
  if (!setLang) {
    KR_OCR_LOG(kKrSvcOCRFunctionMissing, "cannot find function SetLangAndEngine");
    return kKrSvcOCRFunctionMissing;
  }
  auto freeEngine = reinterpret_cast<KrSvcFreeEngineFn>(dlsym(state->g_pDLLModule, "FreeEngine"));
  if (!freeEngine) {
    KR_OCR_LOG(kKrSvcOCRFunctionMissing, "cannot find function FreeEngine");
    return kKrSvcOCRFunctionMissing;
  }
  int16_t result = 0;
  if (state->bANALYSIS_exist) {
    setLang(kKrSvcOCRFamilyAnalysis);
    result = freeEngine();
    if (result == 0) state->bANALYSIS_exist = 0;
  }
  if (state->bENGLISH_exist) {
    setLang(kKrSvcOCRFamilyEnglish);
    result = freeEngine();
    if (result == 0) state->bENGLISH_exist = 0;
  }
  return result;
}
