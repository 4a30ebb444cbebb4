#include "KRMVOtherSettingsController.h"

KRMVOtherSettingsController::KRMVOtherSettingsController(QWidget* viewParent)
    : KRMVPaneController(new QWidget(viewParent), QStringLiteral("BusinessCards"), kViewHeight) {}
