#include "KRUIController.h"

KRUIController* g_pUIController = nullptr;

KRUIController::~KRUIController() {
  if (g_pUIController == this) g_pUIController = nullptr;
}

void KRUIController::construct() { g_pUIController = this; }

int KRUIController::getScanIntValueWithType(int type) const {
  if (type == kKRScanIntValueWindowType) return m_iWindowType.load();
  return 0;
}

void KRUIController::setWindowTypeWhenWindowOpen(int type) { m_iWindowType.store(type); }

int KRUIController::setUIMavlorinError(int deliveryResult) {
  switch (deliveryResult) {
    case -1006: return 4161;
    case -1005: return 4165;
    case -1004:
    case -1001: return 4164;
    case -1002: return 4163;
    default: return 0;
  }
}
