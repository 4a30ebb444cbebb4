// What every pane of the settings window has: its view and the settings model
// it edits.
//
// The view is made by the settings window controller when the window is first
// shown, as a hidden child of the window's content, and belongs to the window;
// the pane keeps a guarded pointer to it. The model is not owned; a null model
// is ignored. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>

class KRMVSettingsInfo;

class KRMVPaneController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kViewWidth = 600;

  ~KRMVPaneController() override;

  QWidget* view() const { return bgView_; }
  // Takes a non-null model in place of the old one and fills the controls
  // from it (settingsInfoChanged); a null model is ignored.
  void setSettingsInfo(KRMVSettingsInfo* settingsInfo);
  KRMVSettingsInfo* settingsInfo() const { return settingsInfo_; }

 protected:
  // Takes `view` (just made as a child of the window's content), names it
  // `name` and sizes it kViewWidth x `height`, hidden.
  KRMVPaneController(QWidget* view, const QString& name, int height);
  // Called after each accepted setSettingsInfo: the pane fills its controls.
  virtual void settingsInfoChanged() {}

 private:
  QPointer<QWidget> bgView_;
  KRMVSettingsInfo* settingsInfo_ = nullptr;
};
