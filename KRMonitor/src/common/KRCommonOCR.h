// The manager's OCR engine state (KRCommonOCRState.h) and its release at exit.
#pragma once

#include "KRCommonOCRState.h"

// When the state says the engine library is loaded, frees its engines
// (KrSvcOCRFreeLibrary); a non-zero result logs
// "KrSvcOCRFreeLibrary failed return error code %d". Returns that result (0
// when nothing was loaded).
int KRFreeEngine();
// KRFreeEngine, then asks the application to quit (queued on its event loop;
// nothing without an application).
void KRTerminateAppWithEngine();
