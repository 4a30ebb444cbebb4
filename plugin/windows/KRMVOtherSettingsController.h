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

#include <cstdint>

#include "KRMVPaneController.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class KRMVDocumentTypeSettingsInfo;

class KRMVOtherSettingsController : public KRMVPaneController {
  Q_OBJECT
 public:
  static constexpr int kViewHeight = 300;

  // Makes the pane's view and its controls as children of `viewParent`
  // (hidden until shown).
  explicit KRMVOtherSettingsController(QWidget* viewParent);

  // The document type shown: 2 or 4.
  uint8_t u8SettingsType() const { return u8SettingsType_; }
  void setU8SettingsType(uint8_t type) { u8SettingsType_ = type; }

  // The profile the pane edits (null before a model of one of its types was given).
  KRMVDocumentTypeSettingsInfo* documentSettingObject() const { return documentSettingObject_; }

  // Saves the whole model; every action calls it after storing its value.
  void saveSettingsInfo();

  // The controls' actions: each reads its control and stores its value.
  void updateColorMode();
  void updateImageQuality();
  void updateCommpresion();
  void updateScanSide();
  void updateAutoRotate();
  void updateRemoveBlankPage();
  void updateReduceBleed();
  void helpAction();

 protected:
  void settingsInfoChanged() override;

 private:
  bool ownsType() const { return u8SettingsType_ == 2 || u8SettingsType_ == 4; }

  QComboBox* popColorMode_;
  QComboBox* popImageQuality_;
  QComboBox* popCommpresion_;
  QComboBox* popScanSide_;
  QCheckBox* btnAutoRotate_;
  QCheckBox* btnRemoveBlankPage_;
  QCheckBox* btnReduceBleed_;
  QToolButton* btnHelpInfo_;
  QLabel* txtColorMode_;
  QLabel* txtImageQuality_;
  QLabel* txtCommpresion_;
  QLabel* txtScanSide_;
  QLabel* txtTitle_;
  uint8_t u8SettingsType_ = 2;
  KRMVDocumentTypeSettingsInfo* documentSettingObject_ = nullptr;
};
