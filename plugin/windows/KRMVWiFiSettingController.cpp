#include "KRMVWiFiSettingController.h"

KRMVProgressIndicator::KRMVProgressIndicator(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  stopAnimation();
}

void KRMVProgressIndicator::startAnimation() {
  // A range of 0..0 makes the bar indeterminate: it runs until stopped.
  setRange(0, 0);
  animating_ = true;
}

void KRMVProgressIndicator::stopAnimation() {
  setRange(0, 1);
  setValue(0);
  animating_ = false;
}

KRMVWiFiSettingController::KRMVWiFiSettingController(QWidget* viewParent)
    : KRMVPaneController(new QWidget(viewParent), QStringLiteral("Wi-Fi"), kViewHeight),
      progressIndicatorView_(new KRMVProgressIndicator(view())) {
  progressIndicatorView_->setGeometry(20, 20, 120, 16);
  progressIndicatorView_->hide();
}
