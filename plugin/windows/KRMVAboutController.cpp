#include "KRMVAboutController.h"

KRMVAboutController::KRMVAboutController(QWidget* viewParent)
    : KRMVPaneController(new QWidget(viewParent), QStringLiteral("Information"), kViewHeight) {}
