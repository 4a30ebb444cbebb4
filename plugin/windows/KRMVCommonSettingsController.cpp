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
    : KRMVPaneController(new KRMVCommonSettingView(viewParent), QStringLiteral("General"), kCollapsedHeight) {
  view()->setCollapsedHeight(kCollapsedHeight);
  view()->setExpandedHeight(kExpandedHeight);
}

void KRMVCommonSettingsController::setSupportOCRLanguage() {}
