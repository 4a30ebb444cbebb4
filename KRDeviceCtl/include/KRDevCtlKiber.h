// KRDevCtlKiber: the controller class of the mobile sheet-fed model. This
// edition does not drive the model: every hook answers
// kKRDevErrModelNotSupported (KRDevCtlUnsupportedModel.h). It keeps the
// model's one duty toward the scan controller: a pending first half of a
// two-part (A3) carrier-sheet scan is dropped when the scanner is released
// while not scanning.
#pragma once

#include <atomic>

#include "KRDevCtlUnsupportedModel.h"

class KRDevCtlKiber final : public KRDevCtlUnsupported<KRDevCtl> {
 public:
  KRDevCtlKiber() = default;
  ~KRDevCtlKiber() override = default;

  // When an A3 half is pending: removes its sheet record from the scan
  // controller (removeSheetImageWithIndex), clears the pending state and
  // drops the held half. Main thread; nothing happens otherwise.
  void DeleteLastScannedA3SheetImageForKiberWhenStopScan();

  // The sheet index (in the scan controller's m_arrSheetImage) of the pending
  // first half, or -1 when none is pending.
  std::atomic<long> m_lA3HalfSheetIndex{-1};
};
