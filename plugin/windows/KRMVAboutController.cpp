#include "KRMVAboutController.h"

KRMVAboutController::KRMVAboutController(QWidget* viewParent) : bgView_(new QWidget(viewParent)) {
  bgView_->setObjectName(QStringLiteral("Information"));
  bgView_->resize(kViewWidth, kViewHeight);
  bgView_->hide();
}

KRMVAboutController::~KRMVAboutController() = default;
