#include "KRDevCtlKiber.h"

#include "KRScanControllerDevice.h"

void KRDevCtlKiber::DeleteLastScannedA3SheetImageForKiberWhenStopScan() {
  const long index = m_lA3HalfSheetIndex.exchange(-1);
  if (index < 0) return;
  if (KRScanControllerDevice* sc = g_pScanControllerDevice) sc->removeSheetImageWithIndex(index);
}

// The pending A3 half is forgotten at a job start and when a scan stops; the
// other models have none.
void KRDevCtl::ResetKiberA3Flag(KRDevCtl* ctl) {
  if (auto* kiber = dynamic_cast<KRDevCtlKiber*>(ctl)) kiber->m_lA3HalfSheetIndex.store(-1);
}

void KRDevCtl::ResetKiberA3FlagWhenStopScan(KRDevCtl* ctl) { ResetKiberA3Flag(ctl); }
