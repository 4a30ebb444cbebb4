#include "KRDevCtlKiber.h"

#include "KRScanControllerDevice.h"

void KRDevCtlKiber::DeleteLastScannedA3SheetImageForKiberWhenStopScan() {
  const long index = m_lA3HalfSheetIndex.exchange(-1);
  if (index < 0) return;
  if (KRScanControllerDevice* sc = g_pScanControllerDevice) sc->removeSheetImageWithIndex(index);
}
