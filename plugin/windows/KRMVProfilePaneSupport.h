// What the settings window's document-type panes share: the pop-ups' menus
// and the helpers that make, fill and read the panes' controls (also used by
// the Information pane), and KRMVProfilePaneController, the common base of
// the two document-type pane controllers.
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

// What the document-type panes (KRMVDocumentSettingsController,
// KRMVOtherSettingsController) and the Information pane share: the menus of the pop-ups (their tags are the values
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

// A pane that edits the profile of one of two document types (`firstType`,
// `secondType`, 1 to 4), switched to a type before each showing
// (setU8SettingsType, then setSettingsInfo). It owns the controls both such
// panes have: the colour mode, image quality, compression and scanning side
// pop-ups with their labels, the auto-rotation, blank-page and bleed-through
// check boxes, the title and the help button. Each control writes its value
// into the shown profile and saves the whole model at once.
class KRMVProfilePaneController : public KRMVPaneController {
  Q_OBJECT
 public:
  // The document type shown.
  uint8_t u8SettingsType() const { return u8SettingsType_; }
  void setU8SettingsType(uint8_t type) { u8SettingsType_ = type; }

  // The profile the pane edits (null before a model of one of its types was given).
  KRMVDocumentTypeSettingsInfo* documentSettingObject() const { return documentSettingObject_; }

  // Saves the whole model; every action calls it after storing its value.
  void saveSettingsInfo();

  // The shared controls' actions: each reads its control and stores its value.
  void updateColorMode();
  void updateImageQuality();
  void updateCommpresion();
  void updateScanSide();
  void updateAutoRotate();
  void updateRemoveBlankPage();
  void updateReduceBleed();
  void helpAction();

 protected:
  // Takes the view as KRMVPaneController does and makes the title, showing
  // `firstType`'s, which is also the type shown first.
  KRMVProfilePaneController(QWidget* view, const QString& name, int height, uint8_t firstType,
                            uint8_t secondType);

  bool ownsType() const { return u8SettingsType_ == firstType_ || u8SettingsType_ == secondType_; }

  // Make the shared controls: first the labels and pop-ups, then the check
  // boxes and the help button. A pane makes its own controls between or
  // before these calls, in the order the keyboard should visit them.
  void makeImagePopups();
  void makeImageCheckBoxes();
  // Gives the shared pop-ups their menus.
  void setImageMenus(std::span<const krmv::docpane::MenuItem> colorModes,
                     std::span<const krmv::docpane::MenuItem> resolutions);
  // Adds the shared controls' rows to `form` and lays the pane out.
  void layOutWithImageRows(QFormLayout* form);
  // Connects the shared controls to their actions.
  void connectImageControls();
  // Makes `profile` the one edited and shows the shared controls' values,
  // the shown type's title and the shared tool tips.
  void showProfile(KRMVDocumentTypeSettingsInfo* profile);
  // Called after updateColorMode stored a new colour mode.
  virtual void colorModeStored() {}

  QComboBox* popColorMode_ = nullptr;
  QComboBox* popImageQuality_ = nullptr;
  QComboBox* popCommpresion_ = nullptr;
  QComboBox* popScanSide_ = nullptr;
  QCheckBox* btnAutoRotate_ = nullptr;
  QCheckBox* btnRemoveBlankPage_ = nullptr;
  QCheckBox* btnReduceBleed_ = nullptr;
  QToolButton* btnHelpInfo_ = nullptr;
  QLabel* txtColorMode_ = nullptr;
  QLabel* txtImageQuality_ = nullptr;
  QLabel* txtCommpresion_ = nullptr;
  QLabel* txtScanSide_ = nullptr;
  QLabel* txtTitle_ = nullptr;
  KRMVDocumentTypeSettingsInfo* documentSettingObject_ = nullptr;

 private:
  uint8_t firstType_;
  uint8_t secondType_;
  uint8_t u8SettingsType_;
};
