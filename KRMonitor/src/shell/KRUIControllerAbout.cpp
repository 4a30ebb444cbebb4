// The About window's opener.
#include "KRUIController.h"

#include "KRAboutWndController.h"

bool KRUIController::createAboutWindow() {
  m_pAboutWindow = std::make_unique<KRAboutWndController>(this);
  return m_pAboutWindow != nullptr;
}

void KRUIController::openAboutWinndow() {}
