#include "KRMVDocumentSettingsController.h"

KRMVDocumentSettingsController::KRMVDocumentSettingsController(QWidget* viewParent)
    : KRMVPaneController(new QWidget(viewParent), QStringLiteral("Documents"), kViewHeight) {}
