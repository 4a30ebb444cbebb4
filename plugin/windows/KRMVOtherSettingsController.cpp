/*
 * Builds the pane for types 2 and 4 from the shared pane base's image controls and refills it
 * whenever a model is set. The type must be chosen before the model, because the type decides
 * which profile is shown.
 */
#include "KRMVOtherSettingsController.h"

#include <QComboBox>
#include <QFormLayout>
#include <QToolButton>

#include "KRMVProfilePaneSupport.h"
#include "KRMVSettingsInfo.h"

namespace dp = krmv::docpane;

KRMVOtherSettingsController::KRMVOtherSettingsController(QWidget* viewParent)
    : KRMVProfilePaneController(new QWidget(viewParent), QStringLiteral("BusinessCards"), kViewHeight, 2, 4) {
  makeImagePopups();
  makeImageCheckBoxes();
  setImageMenus(dp::otherColorModeMenu(), dp::otherResolutionMenu());
  layOutWithImageRows(dp::makeForm());

  // The help button passes the keyboard on to the colour mode.
  QWidget::setTabOrder(btnHelpInfo_, popColorMode_);

  connectImageControls();
}

void KRMVOtherSettingsController::settingsInfoChanged() {
  KRMVSettingsInfo* model = settingsInfo();
  if (!ownsType() || view() == nullptr) return;
  // Type 2 shows the business card profile; the other type of this pane, 4, falls to the
  // photograph profile.
  showProfile(model->settingsForDocumentType(u8SettingsType() == 2 ? kKRMVDocumentTypeBusinessCard
                                                                    : kKRMVDocumentTypePhotograph));
}
