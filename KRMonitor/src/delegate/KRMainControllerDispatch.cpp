// The main-thread command dispatcher and construct's observer table.
#include "KRMainController.h"

#include "KRMonitorObservers.h"
#include "KRUIController.h"

void KRMainController::QueueNotification(const KRNotification&) {}
void KRMainController::handleErrorQueue(const KRNotification&) {}
void KRMainController::doOCRNotificationForFinishScan() {}
void KRMainController::doOCRNotificationForDoScanFinish() {}
void KRMainController::registerObservers() {
  if (m_observers.empty()) m_observers = KRAddMonitorObservers(this);
}
void KRMainController::removeObservers() {
  KRRemoveMonitorObservers(m_observers);
  m_observers.clear();
}
void KRMainController::setOriginalImagePreviewForLenk(const KRNotification& notification) {
  if (m_pUIController) m_pUIController->setOriginalImagePreviewForLenk(notification);
}
