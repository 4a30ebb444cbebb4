#include "KRMVOtherSettingsController.h"

KRMVOtherSettingsController::KRMVOtherSettingsController(QWidget* viewParent) : bgView_(new QWidget(viewParent)) {
  bgView_->setObjectName(QStringLiteral("BusinessCards"));
  bgView_->resize(kViewWidth, kViewHeight);
  bgView_->hide();
}

KRMVOtherSettingsController::~KRMVOtherSettingsController() = default;

void KRMVOtherSettingsController::setSettingsInfo(KRMVSettingsInfo* settingsInfo) {
  if (settingsInfo == nullptr) return;
  settingsInfo_ = settingsInfo;
}
