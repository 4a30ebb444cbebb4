/*
 * Defines the shared OCR parameter block, zeroed and therefore "not loaded".
 */
#include "KRCommonOCRState.h"

_STRUCTOCRPARM g_StructOCRParam{};
