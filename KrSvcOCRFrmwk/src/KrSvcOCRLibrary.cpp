#include "KrSvcOCRFrmwk.h"

std::string KrSvcOCREngineFolder() { return {}; }
void ConsoleLogPrint(uint16_t, const char*, const char*, uint32_t, const char*) {}
extern "C" {
int32_t KrSvcOCRLoadLibrary(_STRUCTOCRPARM*) { return kKrSvcOCRDllOpenErr; }
int32_t KrSvcOCRSingleLoadLibrary(_STRUCTOCRPARM*, int32_t) { return kKrSvcOCRDllOpenErr; }
int32_t KrSvcOCRInitLibrary(_STRUCTOCRPARM*, int32_t) { return kKrSvcOCRParamErr; }
int32_t KrSvcOCRUnLoadLibrary(_STRUCTOCRPARM*) { return 0; }
int32_t KrSvcGetEngineIDInUse() { return 0; }
int32_t KrSvcOCRDoSearchablePDF(_STRUCTOCRPARM*, const KRSVC_PAGE_BITMAP*, int32_t, int32_t, int32_t,
                                tagPAGEOCRWORDRESULT**) {
  return kKrSvcOCRNotLoaded;
}
void KrSvcOCRFreeResult(_STRUCTOCRPARM*, tagPAGEOCRWORDRESULT**) {}
int32_t KrSvcOCRMakeSearchablePDF(_STRUCTOCRPARM*, void*, void*, int32_t, void*, void*, void*, void*, void*) {
  return kKrSvcOCRParamErr;
}
int32_t KrSvcExecSearchPDFWithFileURLs(_STRUCTOCRPARM*, void*, void*, int32_t, void*, void*, void*, void*, void*) {
  return kKrSvcOCRBatchErr;
}
int32_t KrSvcOCRCancelSearchablePDF() { return 0; }
void _OCRFreeSearchPDFResult(tagPAGEOCRWORDRESULT**) {}
void FreeResult(tagPAGEOCRWORDRESULT*, int32_t) {}
}
