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

#include <QString>

#include <cstdint>
#include <optional>
#include <span>

#include "KRMVPaneController.h"

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QToolButton;
class KRMVDocumentTypeSettingsInfo;

// What the settings panes of this file, KRMVOtherSettingsController and the
// Information pane share: the menus of the pop-ups (their tags are the values
// the model stores), filling and reading pop-ups and check boxes, and the
// panes' common widgets and layout.
namespace krmv::docpane {

// Colour modes ("Color Mode").
inline constexpr int kColorModeAuto = 0;
inline constexpr int kColorModeColor = 1;
inline constexpr int kColorModeGray = 2;
inline constexpr int kColorModeBlackAndWhite = 3;
// File formats ("File Format").
inline constexpr int kFileFormatJPEG = 0;
inline constexpr int kFileFormatPDF = 1;

// One item of a pop-up's menu: the localized title's key and the tag stored.
struct MenuItem {
  const char* titleKey;
  int tag;
};
// The menus of the four panes' pop-ups. Image quality tags: 0 automatic
// resolution, 1 300 dpi, 2 200 dpi, 3 150 dpi, 4 600 dpi; compression 0 to 2
// (low to high); scanning side 0 both sides, 1 the front side only.
std::span<const MenuItem> fileFormatMenu();
std::span<const MenuItem> pdfColorModeMenu();
std::span<const MenuItem> jpgColorModeMenu();
// Business cards and Photographs.
std::span<const MenuItem> otherColorModeMenu();
std::span<const MenuItem> documentResolutionMenu();
std::span<const MenuItem> receiptResolutionMenu();
// Business cards and Photographs.
std::span<const MenuItem> otherResolutionMenu();
std::span<const MenuItem> compressionMenu();
std::span<const MenuItem> scanSideMenu();

// Per-type texts (types 1 to 4): title key and the key whose text names the help page.
const char* titleKey(int type);
const char* helpKey(int type);

// Gives `popup` the items of `menu` (localized titles, tags as item data),
// keeping no selection; emits nothing.
void setMenu(QComboBox* popup, std::span<const MenuItem> menu);
// Selects the item whose tag is `tag`; no item is selected when none has it
// (or the value is unset). Emits nothing.
void selectItemWithTag(QComboBox* popup, std::optional<int> tag);
// The selected item's tag, or std::nullopt when nothing is selected.
std::optional<int> selectedTag(const QComboBox* popup);
// A check box showing a stored switch (anything but 0 is on).
void showState(QAbstractButton* box, std::optional<int> value);
// A localized text, the key itself when the table lacks it.
QString localized(const char* key);

// Opens the help page named by the text of `helpKey` in the plug-in's string
// table, when that text exists and is not empty.
void openHelpPage(const char* helpKey);

// The panes' widgets, named `name`: a label with a localized text, a pop-up,
// a check box with a localized title, the pane's title and its help button.
QLabel* makeLabel(const char* key, QWidget* parent, const char* name);
QComboBox* makePopup(QWidget* parent, const char* name);
QCheckBox* makeCheckBox(const char* key, QWidget* parent, const char* name);
QLabel* makeTitle(QWidget* parent);
QToolButton* makeHelpButton(QWidget* parent);
// A form as the panes lay it out (labels right-aligned before their controls).
QFormLayout* makeForm();
// Lays `view` out: the title, the form, and the help button at the bottom right.
void layOutPane(QWidget* view, QLabel* title, QFormLayout* form, QToolButton* help);

}  // namespace krmv::docpane

class KRMVDocumentSettingsController : public KRMVPaneController {
  Q_OBJECT
 public:
  static constexpr int kViewHeight = 360;

  // Makes the pane's view and its controls as children of `viewParent`
  // (hidden until shown).
  explicit KRMVDocumentSettingsController(QWidget* viewParent);

  // The document type shown: 1 or 3.
  uint8_t u8SettingsType() const { return u8SettingsType_; }
  void setU8SettingsType(uint8_t type) { u8SettingsType_ = type; }

  // The profile the pane edits (null before a model of one of its types was given).
  KRMVDocumentTypeSettingsInfo* documentSettingObject() const { return documentSettingObject_; }

  // Saves the whole model; every action calls it after storing its value.
  void saveSettingsInfo();

  // The controls' actions: each reads its control and stores its value.
  void updateFileFormat();
  void updatePDFSearchable();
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
  bool ownsType() const { return u8SettingsType_ == 1 || u8SettingsType_ == 3; }
  // Gives the colour-mode pop-up the menu of `fileFormat` and enables the
  // searchable box by it.
  void showMenusForFileFormat(int fileFormat);
  void enableCompressionForColorMode();

  QComboBox* popFileFormat_;
  QComboBox* popColorMode_;
  QComboBox* popImageQuality_;
  QComboBox* popCommpresion_;
  QComboBox* popScanSide_;
  QCheckBox* btnPDFSearch_;
  QCheckBox* btnAutoRotate_;
  QCheckBox* btnRemoveBlankPage_;
  QCheckBox* btnReduceBleed_;
  QToolButton* btnHelpInfo_;
  QLabel* txtFileFormat_;
  QLabel* txtColorMode_;
  QLabel* txtImageQuality_;
  QLabel* txtCommpresion_;
  QLabel* txtScanSide_;
  QLabel* txtTitle_;
  uint8_t u8SettingsType_ = 1;
  KRMVDocumentTypeSettingsInfo* documentSettingObject_ = nullptr;
};
