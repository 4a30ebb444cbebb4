/*
 * Prepares a pane's hidden view and, on each non-null model, stores it before the hook runs, so
 * settingsInfoChanged() already reads the new one.
 */
#include "KRMVPaneController.h"

KRMVPaneController::KRMVPaneController(QWidget* view, const QString& name, int height) : bgView_(view) {
  bgView_->setObjectName(name);
  bgView_->resize(kViewWidth, height);
  bgView_->hide();
}

KRMVPaneController::~KRMVPaneController() = default;

void KRMVPaneController::setSettingsInfo(KRMVSettingsInfo* settingsInfo) {
  if (settingsInfo == nullptr) return;
  settingsInfo_ = settingsInfo;
  settingsInfoChanged();
}
