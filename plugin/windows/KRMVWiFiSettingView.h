// The Wi-Fi pane's widgets: the pane view (status light and line, the detail
// text, the busy indicator, the six buttons) and the two accessory views of
// the credential prompts (a network password; an 802.1X user name and
// password), each with a plain field beside the secure one for the reveal
// check box.
//
// The views only show what their controller (KRMVWiFiSettingController) sets;
// the pane view lays its children out for its own height: the detail text
// below the status line, the buttons along the bottom edge (Help on the left,
// the shown action buttons right-aligned). Main thread only.
#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <vector>

#include "KRMVWiFiDisplay.h"

// The pane's busy indicator: an indeterminate bar while animating.
class KRMVProgressIndicator : public QProgressBar {
  Q_OBJECT
 public:
  explicit KRMVProgressIndicator(QWidget* parent = nullptr);
  void startAnimation();
  void stopAnimation();
  bool isAnimating() const { return animating_; }

 private:
  bool animating_ = false;
};

// A credential prompt's accessory view. The personal prompt has no user-name
// field (userName() is null).
class KRMVWiFiAuthView : public QWidget {
  Q_OBJECT
 public:
  explicit KRMVWiFiAuthView(bool withUserName, QWidget* parent = nullptr);

  QLineEdit* userName() const { return userName_; }
  QLineEdit* password() const { return password_; }          // the secure field
  QLineEdit* showPassword() const { return showPassword_; }  // the plain field
  QCheckBox* unhideButton() const { return unhide_; }

  // Empties every field (the reveal state is kept).
  void clearFields();
  // The typed password: the plain field's text while the reveal box is on,
  // else the secure field's.
  QString enteredPassword() const;
  // Shows the plain field with the secure field's text (or the reverse), the
  // shown one taking the keyboard with the caret at the end.
  void reveal(bool on);

 private:
  QLineEdit* userName_ = nullptr;
  QLineEdit* password_;
  QLineEdit* showPassword_;
  QCheckBox* unhide_;
};

class KRMVWiFiSettingView : public QWidget {
  Q_OBJECT
 public:
  // The frame of the texts and the buttons (pixels, Qt's top-left origin).
  static constexpr int kMargin = 20;
  static constexpr int kTextLeft = 44;
  static constexpr int kTextWidth = 536;
  static constexpr int kDetailTop = 50;
  static constexpr int kButtonHeight = 32;
  // Height of everything but the detail text: above it, below it to the
  // buttons, the buttons and the bottom margin.
  static constexpr int kChromeHeight = 127;

  explicit KRMVWiFiSettingView(QWidget* parent);

  QLabel* statusImageView() const { return statusImage_; }
  QLabel* statusTextField() const { return statusText_; }
  QLabel* detailTextView() const { return detailText_; }
  KRMVProgressIndicator* progressIndicator() const { return progress_; }
  QPushButton* enableWifiScanningBtn() const { return enable_; }
  QPushButton* disableWifiScanningBtn() const { return disable_; }
  QPushButton* reconfigureWifiScanningBtn() const { return reconfigure_; }
  QPushButton* networkSettingBtn() const { return networkSettings_; }
  QPushButton* helpBtn() const { return help_; }
  QPushButton* firmUpdate() const { return firmUpdate_; }
  QPushButton* button(KRMVWiFiButton which) const;

  // Shows the light (none while busy) and the two texts.
  void showStatus(KRMVWiFiLight light, const QString& status, const QString& detail);
  // Shows exactly the listed action buttons; Help stays.
  void showButtons(const KRMVWiFiButtons& shown);
  // The picture of a light (null for Busy).
  static QPixmap lightPixmap(KRMVWiFiLight light);

  // The keyboard loop: Tab moves from each entry to the next, from the last
  // back to the first (Backtab the other way).
  void setKeyViewLoop(const std::vector<QWidget*>& loop);
  std::vector<QWidget*> keyViewLoop() const;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void layoutChildren();

  std::vector<QPointer<QWidget>> keyLoop_;

  QLabel* statusImage_;
  QLabel* statusText_;
  QLabel* detailText_;
  KRMVProgressIndicator* progress_;
  QPushButton* enable_;
  QPushButton* disable_;
  QPushButton* reconfigure_;
  QPushButton* networkSettings_;
  QPushButton* help_;
  QPushButton* firmUpdate_;
};
