/*
 * Defines the shared controller pointer, null until other code assigns it.
 */
#include "KRScanControllerDevice.h"

KRScanControllerDevice* g_pScanControllerDevice = nullptr;
