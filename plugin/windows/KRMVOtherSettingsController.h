// The settings window's pane for the document types 2 and 4 (Business cards
// and Photographs): one view and one controller for both, switched to a type
// before each showing (setU8SettingsType, then setSettingsInfo).
//
// Image settings only (these types are always JPEG files): each control
// writes its value into the shown type's profile of the model and saves the
// whole model at once; the pop-ups' item tags are the stored values. The
// compression pop-up stays enabled whatever the colour mode.
//
// The model is not owned. Controls are children of the view, named after
// their fields ("popColorMode", "btnAutoRotate", ...). Main thread only.
#pragma once

#include "KRMVProfilePaneSupport.h"

class KRMVOtherSettingsController : public KRMVProfilePaneController {
  Q_OBJECT
 public:
  static constexpr int kViewHeight = 300;

  // Makes the pane's view and its controls as children of `viewParent`
  // (hidden until shown). The type shown is 2 or 4.
  explicit KRMVOtherSettingsController(QWidget* viewParent);

 protected:
  void settingsInfoChanged() override;
};
