#include "KRMVCommonSettingsController.h"

#include <cmath>

KRMVCommonSettingView::KRMVCommonSettingView(QWidget* parent) : QWidget(parent) {}

void KRMVCommonSettingView::setExpanded(bool expanded) {
  expanded_ = expanded;
  const int height = static_cast<int>(std::lround(desiredHeight()));
  const int growth = height - this->height();
  // Qt's y grows downwards: keeping the top edge keeps y; keeping the bottom
  // edge (flexible top margin) moves y up by the growth.
  const int y = (autoresizingMask_ & kFlexibleTopMargin) ? this->y() - growth : this->y();
  setGeometry(x(), y, width(), height);
}

KRMVCommonSettingsController::KRMVCommonSettingsController(QWidget* viewParent)
    : bgView_(new KRMVCommonSettingView(viewParent)) {
  bgView_->setObjectName(QStringLiteral("General"));
  bgView_->setCollapsedHeight(kCollapsedHeight);
  bgView_->setExpandedHeight(kExpandedHeight);
  bgView_->resize(kViewWidth, kCollapsedHeight);
  bgView_->hide();
}

KRMVCommonSettingsController::~KRMVCommonSettingsController() = default;

void KRMVCommonSettingsController::setSettingsInfo(KRMVSettingsInfo* settingsInfo) {
  if (settingsInfo == nullptr) return;
  settingsInfo_ = settingsInfo;
}

void KRMVCommonSettingsController::setSupportOCRLanguage() {}
