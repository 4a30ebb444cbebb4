// The settings window's Information pane: what the manager knows about the
// connected scanner and the installed software's version. The settings window
// re-posts the device information and the scanning flags each time the pane
// is chosen; the pane takes them from those notifications.
//
// The view is made by the settings window controller when the window is first
// shown and belongs to the window; the controller keeps a guarded pointer to
// it. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

class KRMVAboutController : public QObject {
  Q_OBJECT
 public:
  static constexpr int kViewWidth = 600;
  static constexpr int kViewHeight = 300;

  // Makes the pane's view as a child of `viewParent` (hidden until shown).
  explicit KRMVAboutController(QWidget* viewParent);
  ~KRMVAboutController() override;

  QWidget* view() const { return bgView_; }

 private:
  QPointer<QWidget> bgView_;
};
