// The General pane of the settings window: its view, whose height follows
// whether the advanced settings are shown, and its controller, which edits
// the settings every document type shares.
//
// Every control writes its value into the settings model and saves the model
// at once (saveInfoPlist); there is no Apply or Cancel. Only user actions
// write: filling the controls from a model (setSettingsInfo) never does. The
// model is owned by the principal object, which outlives the settings window.
//
// Posts on KRNotificationCenter::defaultCenter(): "Change the scanmode"
// (object the controller, {"Selected scanmode": mode}) when the user picks a
// scan mode, and "Energy saver changed" (object the controller,
// {"Power saving": stored value}) when the user picks a power-saving time.
// Observes "Change the scanmode" from any sender and shows its mode.
//
// The folder chooser is a seam (setFolderChooser): by default a window-modal
// directory dialog on the pane's window; tests install their own. Main
// thread only.
#pragma once

#include <QString>
#include <QVector>
#include <QWidget>

#include <functional>
#include <optional>

#include "KRMVPaneController.h"
#include "KRNotificationCenter.h"

class KRMVCommonSettingsInfo;
class KRMVSettingWndCtroller;
class KRMVPopupBtn;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QFrame;
class QLabel;
class QRadioButton;
class QToolButton;

// Posted when the user picks a power-saving time (observed by the manager).
inline constexpr char kKRMVNoteEnergySaverChanged[] = "Energy saver changed";
inline constexpr char kKRMVKeyPowerSaving[] = "Power saving";

// The General pane's view. Its height is `desiredHeight()`: `expandedHeight`
// while expanded, `collapsedHeight` otherwise.
class KRMVCommonSettingView : public QWidget {
  Q_OBJECT
 public:
  // Bit of `autoresizingMask`: the view's top margin is flexible, so a height
  // change moves its top edge and keeps its bottom edge.
  static constexpr int kFlexibleTopMargin = 0x20;

  explicit KRMVCommonSettingView(QWidget* parent = nullptr);

  double collapsedHeight() const { return collapsedHeight_; }
  void setCollapsedHeight(double h) { collapsedHeight_ = h; }
  double expandedHeight() const { return expandedHeight_; }
  void setExpandedHeight(double h) { expandedHeight_ = h; }
  bool expanded() const { return expanded_; }
  double desiredHeight() const { return expanded_ ? expandedHeight_ : collapsedHeight_; }
  // Stores the flag and gives the view its desired height; the top edge stays
  // in place unless the mask holds kFlexibleTopMargin (then the bottom does).
  void setExpanded(bool expanded);

  int autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(int mask) { autoresizingMask_ = mask; }

 private:
  double collapsedHeight_ = 0;
  double expandedHeight_ = 0;
  bool expanded_ = false;
  int autoresizingMask_ = 0;
};

// What the folder chooser is asked to do. `validate` must be called with the
// folder the user is about to accept: false means it was refused (message 2
// has been shown) and the chooser stays open.
struct KRMVFolderChooserRequest {
  QWidget* window = nullptr;  // the pane's window (the chooser is modal on it)
  QString startFolder;
  QString prompt;             // the accept button's title
  std::function<bool(const QString& folder)> validate;
};
// Shows the chooser and calls `done` once: the accepted folder, or nullopt
// when the user cancelled. `done` may be called before the chooser returns.
using KRMVFolderChooser = std::function<void(const KRMVFolderChooserRequest& request,
                                             std::function<void(const std::optional<QString>& folder)> done)>;

class KRMVCommonSettingsController : public KRMVPaneController {
  Q_OBJECT
 public:
  // The view's heights as the window lays them out (kViewWidth wide).
  static constexpr int kCollapsedHeight = 344;
  static constexpr int kExpandedHeight = 520;

  // Tags of the folder pop-up's two items.
  static constexpr int kFolderItemTag = 0;
  static constexpr int kChooseFolderItemTag = 1;

  // Power saving: the pop-up's tag (0 60 min, 1 120, 2 240, 3 480, 4 never)
  // and the stored "PowerOff" value.
  static int powerSavingValueForTag(int tag);
  static int powerSavingTagForValue(int value);

  // An item of a pop-up: its title and tag.
  struct MenuItem {
    QString title;
    int tag;
  };

  // Makes the pane's view and its controls as a child of `viewParent`
  // (hidden until shown); the advanced settings start hidden.
  explicit KRMVCommonSettingsController(QWidget* viewParent);
  ~KRMVCommonSettingsController() override;

  KRMVCommonSettingView* view() const { return static_cast<KRMVCommonSettingView*>(KRMVPaneController::view()); }

  // The settings window controller, told when the pane changes height.
  void set_delete(KRMVSettingWndCtroller* windowController) { delete_ = windowController; }
  KRMVSettingWndCtroller* _delete() const { return delete_; }

  // Removes from the text-recognition language pop-up every language whose
  // engine is not installed: the entries of "OCRLangList" in the manager
  // bundle's Resources/CheckList.plist whose "Engine Path" does not exist
  // remove the item tagged with their "Language ID". Without the file or the
  // list nothing is removed.
  void setSupportOCRLanguage();

  // Advanced settings: shown exactly when the view is expanded.
  bool advancedSettingsVisible() const { return advancedSettingsVisible_; }
  void setAdvancedSettingsVisible(bool visible);
  void toggleAdvancedSettings();

  // Opens the General pane's help page ("TabGeneralHelp"), when it has one.
  void helpAction();

  // Installs a folder chooser; an empty function restores the dialog.
  static void setFolderChooser(KRMVFolderChooser chooser);

  // The controls, for the window, the viewer and tests.
  QCheckBox* btnShouldSaveFile() const { return btnShouldSaveFile_; }
  KRMVPopupBtn* popFolderPath() const { return popFolderPath_; }
  QCheckBox* btnContinueScan() const { return btnContinueScan_; }
  KRMVPopupBtn* popPaperSize() const { return popPaperSize_; }
  KRMVPopupBtn* popCSMode() const { return popCSMode_; }
  KRMVPopupBtn* popCSPaperSize() const { return popCSPaperSize_; }
  KRMVPopupBtn* popRcgLaug() const { return popRcgLaug_; }
  QButtonGroup* btnMultifeedDetection() const { return btnMultifeedDetection_; }
  QButtonGroup* btnLaunch() const { return btnLaunch_; }
  KRMVPopupBtn* popPowerSave() const { return popPowerSave_; }
  KRMVPopupBtn* popScanMode() const { return popScanMode_; }
  QAbstractButton* btnHelpInfo() const { return btnHelpInfo_; }
  QCheckBox* btnNotUpload() const { return btnNotUpload_; }
  QToolButton* btnAdvancedSettings() const { return btnAdvancedSettings_; }
  QFrame* lineView() const { return lineView_; }
  QLabel* txtPaperSize() const { return txtPaperSize_; }
  QLabel* txtCSMode() const { return txtCSMode_; }
  QLabel* txtCSPaperSize() const { return txtCSPaperSize_; }
  QLabel* txtRcgLaug() const { return txtRcgLaug_; }
  QLabel* txtPowerSave() const { return txtPowerSave_; }
  QLabel* txtScanMode() const { return txtScanMode_; }
  QLabel* txtLanuch() const { return txtLanuch_; }
  // The carrier-sheet size pop-up's two menus: 1 while the carrier-sheet mode
  // is not 0, 2 while it is 0.
  const QVector<MenuItem>& paperSizeMenu1() const { return paperSizeMenu1_; }
  const QVector<MenuItem>& paperSizeMenu2() const { return paperSizeMenu2_; }
  // 1 or 2: the menu the carrier-sheet size pop-up shows.
  int shownCSPaperSizeMenu() const { return shownCSMenu_; }

 signals:
  void advancedSettingsVisibleChanged(bool visible);

 protected:
  void settingsInfoChanged() override;

 private:
  void buildControls();
  void awakeFromNib();

  // Control actions (user input only).
  void updateShouldSaveFile();
  void updateNotUploadToMavlorin();
  void updateSaveFolder(int index);
  void updateScanMode();
  void updateContinueScan();
  void updatePaperSize();
  void updateCSMode();
  void updateCSPaperSize();
  void updateRegLaug();
  void updateMultifeedDetection(int tag);
  void updateLaunchAtStart(int tag);
  void updatePowerSave();

  void changePopoverViewScanMode(const KRNotification& note);
  // Shows the carrier-sheet size menu of a carrier-sheet mode (1 when it is
  // not 0, else 2), keeping each menu's own selection.
  void showCSPaperSizeMenuForMode(int csMode);
  void updateSizeTitles();
  // Enables the folder pop-up and the no-upload box by `saving`; the box
  // shows the stored choice only while saving.
  void showSavingState(bool saving, const KRMVCommonSettingsInfo& common);
  void setFolderItemTitle(const QString& path);
  void selectFolder();
  bool validateFolder(const QString& folder) const;
  void selectedURL(const QString& folder);
  void saveModel();

  KRMVSettingWndCtroller* delete_ = nullptr;
  bool advancedSettingsVisible_ = false;
  KRObserverToken scanModeObserver_ = 0;

  QCheckBox* btnShouldSaveFile_ = nullptr;
  KRMVPopupBtn* popFolderPath_ = nullptr;
  QCheckBox* btnContinueScan_ = nullptr;
  KRMVPopupBtn* popPaperSize_ = nullptr;
  KRMVPopupBtn* popCSMode_ = nullptr;
  KRMVPopupBtn* popCSPaperSize_ = nullptr;
  KRMVPopupBtn* popRcgLaug_ = nullptr;
  QButtonGroup* btnMultifeedDetection_ = nullptr;
  QButtonGroup* btnLaunch_ = nullptr;
  KRMVPopupBtn* popPowerSave_ = nullptr;
  KRMVPopupBtn* popScanMode_ = nullptr;
  QAbstractButton* btnHelpInfo_ = nullptr;
  QCheckBox* btnNotUpload_ = nullptr;
  QVector<MenuItem> paperSizeMenu1_;
  QVector<MenuItem> paperSizeMenu2_;
  int menu1Selection_ = 0;
  int menu2Selection_ = 0;
  int shownCSMenu_ = 0;
  QLabel* txtPaperSize_ = nullptr;
  QLabel* txtCSMode_ = nullptr;
  QLabel* txtCSPaperSize_ = nullptr;
  QLabel* txtRcgLaug_ = nullptr;
  QLabel* txtPowerSave_ = nullptr;
  QLabel* txtScanMode_ = nullptr;
  QLabel* txtLanuch_ = nullptr;
  QToolButton* btnAdvancedSettings_ = nullptr;
  QWidget* advancedView_ = nullptr;
  QFrame* lineView_ = nullptr;
};
