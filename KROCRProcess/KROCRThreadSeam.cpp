// The searchable-PDF thread's body, until the searchable-PDF job is built:
// the thread ends at once.
#include "KROCRProcess.h"

void* ThreadCreatePDFForOCR(void*) { return nullptr; }
