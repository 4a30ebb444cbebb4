// The searchable-PDF thread (placeholder until it is built: it ends at once).
#include "KROCRProcess.h"

std::atomic<int32_t> g_nCurPDFIndex{0};

void* ThreadCreatePDFForOCR(void*) { return nullptr; }
