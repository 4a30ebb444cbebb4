// The alert window for scan errors 81 to 84: what to do with the scanned files.
#pragma once

#include <cstdint>

#include "KRMonitorWndController.h"

class KRAlertWindowController : public KRMonitorWndController {
 public:
  KRAlertWindowController();
  // 0 gives -50; an unknown number the failure alert and 0xf0000001; else 0.
  int32_t openWindowWithErrorCode(int32_t errorNumber);
  int32_t closeWindow() override;
  int32_t errorCode() const { return m_lErrorCode; }

 protected:
  int32_t m_lErrorCode = 0;
};
