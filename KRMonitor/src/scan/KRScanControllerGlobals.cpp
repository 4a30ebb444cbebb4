/*
 * Defines the program-wide scan controller pointer.
 */
#include "KRScanControllerIface.h"

// Null until assigned, so test it before use.
KRScanControllerIface* g_pScanController = nullptr;
