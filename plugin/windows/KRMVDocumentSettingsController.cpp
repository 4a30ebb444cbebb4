#include "KRMVDocumentSettingsController.h"

KRMVDocumentSettingsController::KRMVDocumentSettingsController(QWidget* viewParent) : bgView_(new QWidget(viewParent)) {
  bgView_->setObjectName(QStringLiteral("Documents"));
  bgView_->resize(kViewWidth, kViewHeight);
  bgView_->hide();
}

KRMVDocumentSettingsController::~KRMVDocumentSettingsController() = default;

void KRMVDocumentSettingsController::setSettingsInfo(KRMVSettingsInfo* settingsInfo) {
  if (settingsInfo == nullptr) return;
  settingsInfo_ = settingsInfo;
}
