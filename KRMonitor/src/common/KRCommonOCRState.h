// The manager's OCR engine state, without Qt (the device layer copies it into
// the image framework's global parameters).
//
// `g_StructOCRParam` is zeroed at start and filled by the OCR framework when
// the manager loads the OCR library; it is written on the main thread only.
#pragma once

#include "KrSvcOCRFrmwk.h"

extern _STRUCTOCRPARM g_StructOCRParam;
