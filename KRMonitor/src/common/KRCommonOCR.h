// The manager's OCR engine state and its release at exit.
//
// `g_StructOCRParam` is zeroed at start and filled by the OCR framework when
// the manager loads the OCR library; it is used on the main thread only.
#pragma once

#include "KrSvcOCRFrmwk.h"

extern _STRUCTOCRPARM g_StructOCRParam;

// When the state says the engine library is loaded, frees its engines
// (KrSvcOCRFreeLibrary); a non-zero result logs
// "KrSvcOCRFreeLibrary failed return error code %d". Returns that result (0
// when nothing was loaded).
int KRFreeEngine();
// KRFreeEngine, then asks the application to quit (queued on its event loop;
// nothing without an application).
void KRTerminateAppWithEngine();
