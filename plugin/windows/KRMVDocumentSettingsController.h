// The settings window's pane for the document types 1 and 3 (Documents and
// Receipts): one view and one controller for both, switched to a type before
// each showing (setU8SettingsType, then setSettingsInfo).
//
// Each control writes its value into the shown type's profile of the model
// (KRMVDocumentTypeSettingsInfo) and saves the whole model at once; the
// pop-ups' item tags are the stored values. The searchable-PDF box belongs to
// the Document profile on both panes. The file format decides the colour
// modes offered (PDF and JPEG menus), and black and white (colour mode 3)
// disables the compression pop-up.
//
// The model is not owned (the principal object owns it and outlives the
// window). Controls are children of the view, named after their fields
// ("popFileFormat", "btnPDFSearch", ...). Main thread only.
#pragma once

#include "KRMVProfilePaneSupport.h"

class KRMVDocumentSettingsController : public KRMVProfilePaneController {
  Q_OBJECT
 public:
  static constexpr int kViewHeight = 360;

  // Makes the pane's view and its controls as children of `viewParent`
  // (hidden until shown). The type shown is 1 or 3.
  explicit KRMVDocumentSettingsController(QWidget* viewParent);

  // The pane's own controls' actions: each reads its control and stores its value.
  void updateFileFormat();
  void updatePDFSearchable();

 protected:
  void settingsInfoChanged() override;
  void colorModeStored() override { enableCompressionForColorMode(); }

 private:
  // Gives the colour-mode pop-up the menu of `fileFormat` and enables the
  // searchable box by it.
  void showMenusForFileFormat(int fileFormat);
  void enableCompressionForColorMode();

  QComboBox* popFileFormat_;
  QCheckBox* btnPDFSearch_;
  QLabel* txtFileFormat_;
};
