// The General pane of the settings window: its view, whose height follows
// whether the advanced settings are shown, and its controller as the settings
// window controller reaches it. The model is owned by the principal object,
// which outlives the settings window.
#pragma once

#include <QWidget>

#include "KRMVPaneController.h"

class KRMVSettingWndCtroller;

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

class KRMVCommonSettingsController : public KRMVPaneController {
  Q_OBJECT
 public:
  // The view's heights as the window lays them out (kViewWidth wide).
  static constexpr int kCollapsedHeight = 344;
  static constexpr int kExpandedHeight = 520;

  // Makes the pane's view as a child of `viewParent` (hidden until shown).
  explicit KRMVCommonSettingsController(QWidget* viewParent);

  KRMVCommonSettingView* view() const { return static_cast<KRMVCommonSettingView*>(KRMVPaneController::view()); }

  // The settings window controller, told when the pane changes height.
  void set_delete(KRMVSettingWndCtroller* windowController) { delete_ = windowController; }
  KRMVSettingWndCtroller* _delete() const { return delete_; }
  // Trims the text-recognition language list to the installed engines. The
  // list is one of the pane's controls; the controller has none yet, so there
  // is nothing to trim.
  void setSupportOCRLanguage();

 private:
  KRMVSettingWndCtroller* delete_ = nullptr;
};
