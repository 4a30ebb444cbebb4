// The scanner-parameter table of the scan controller: the manager bundle's
// resource "KrCropUpdate" read once as text into the controller's
// m_strCSVFile, where the edition's EEPROM repair looks its rows up.
//
// Plain C++ (no Qt). Called once by the scan controller's start, on the main
// thread; never throws.
#pragma once

#include "KRScanControllerDevice.h"

// Sets controller->m_strCSVFile to the text of the main bundle's
// Contents/Resources/KrCropUpdate, or to std::nullopt when the program has no
// bundle, the file is missing or cannot be read, or it holds a byte that is
// not ASCII. A null controller is left alone.
void KRScanControllerInitCSVString(KRScanControllerDevice* controller);
