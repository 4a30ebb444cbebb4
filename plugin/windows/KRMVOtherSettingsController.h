// The settings window's pane for the document types 2 and 4 (Business cards and Photographs):
// one view and one controller for both, switched to a type before each
// showing (setU8SettingsType, then setSettingsInfo).
//
// The view is made by the settings window controller when the window is first
// shown and belongs to the window; the controller keeps a guarded pointer to
// it. The model is not owned. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <cstdint>

class KRMVSettingsInfo;

class KRMVOtherSettingsController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kViewWidth = 600;
  static constexpr int kViewHeight = 300;

  // Makes the pane's view as a child of `viewParent` (hidden until shown).
  explicit KRMVOtherSettingsController(QWidget* viewParent);
  ~KRMVOtherSettingsController() override;

  QWidget* view() const { return bgView_; }

  // The document type shown: 2 or 4.
  uint8_t u8SettingsType() const { return u8SettingsType_; }
  void setU8SettingsType(uint8_t type) { u8SettingsType_ = type; }
  // The model whose profile of the current type the pane edits; a null model is ignored.
  void setSettingsInfo(KRMVSettingsInfo* settingsInfo);
  KRMVSettingsInfo* settingsInfo() const { return settingsInfo_; }

 private:
  QPointer<QWidget> bgView_;
  uint8_t u8SettingsType_ = 2;
  KRMVSettingsInfo* settingsInfo_ = nullptr;
};
