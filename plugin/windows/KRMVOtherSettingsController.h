// The settings window's pane for the document types 2 and 4 (Business cards and Photographs):
// one view and one controller for both, switched to a type before each
// showing (setU8SettingsType, then setSettingsInfo).
#pragma once

#include <cstdint>

#include "KRMVPaneController.h"

class KRMVOtherSettingsController : public KRMVPaneController {
  Q_OBJECT
 public:
  static constexpr int kViewHeight = 300;

  // Makes the pane's view as a child of `viewParent` (hidden until shown).
  explicit KRMVOtherSettingsController(QWidget* viewParent);

  // The document type shown: 2 or 4.
  uint8_t u8SettingsType() const { return u8SettingsType_; }
  void setU8SettingsType(uint8_t type) { u8SettingsType_ = type; }

 private:
  uint8_t u8SettingsType_ = 2;
};
