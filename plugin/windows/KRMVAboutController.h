// The settings window's Information pane: what the manager knows about the
// connected scanner and the installed software's version. The settings window
// re-posts the device information and the scanning flags each time the pane
// is chosen; the pane takes them from those notifications.
#pragma once

#include "KRMVPaneController.h"

class KRMVAboutController : public KRMVPaneController {
  Q_OBJECT
 public:
  static constexpr int kViewHeight = 300;

  // Makes the pane's view as a child of `viewParent` (hidden until shown).
  explicit KRMVAboutController(QWidget* viewParent);
};
