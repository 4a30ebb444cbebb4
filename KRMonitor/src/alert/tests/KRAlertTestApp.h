// Test helpers for modal alerts (programs made with kr_add_gtest's WIDGETS,
// which gives the offscreen QApplication): an answerer that presses
// buttons of the modal alerts from a timer, recording what each alert showed
// and the hub's window type then; and, for the manager's own alert windows
// (shown without blocking), a look at a visible window built from a nib name
// and a press of one of its buttons by its text.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

namespace kr::test {

struct KRAlertSeen {
  int windowType = -1;  // the hub's window type while the alert was up (-1: no hub)
  QString text;
  QString informativeText;
  QStringList buttons;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  bool textSelectable = true;
};

// Each time it finds a modal message box shown, records it and presses the
// button with the next text of `presses`; stops after the last press.
class KRAlertAnswerer {
 public:
  explicit KRAlertAnswerer(QStringList presses);
  KRAlertAnswerer(const KRAlertAnswerer&) = delete;
  KRAlertAnswerer& operator=(const KRAlertAnswerer&) = delete;
  const std::vector<KRAlertSeen>& seen() const { return seen_; }

 private:
  void poll();
  QStringList presses_;
  std::vector<KRAlertSeen> seen_;
  QTimer timer_;
};

// What a visible alert window showed: its texts, its buttons and check
// boxes (visible ones only, in the window's order) and the button that
// answers the Return key.
struct KRAlertWindowSeen {
  int windowType = -1;  // the hub's window type when it was looked at (-1: no hub)
  QStringList texts;    // non-empty label texts
  QStringList buttons;
  QString defaultButton;  // empty when no button answers the Return key
  QStringList checkBoxes;
  std::vector<bool> checked;  // the state of each check box
};

// The visible top-level window whose object name is `nibName` (the window
// controllers name their windows after their nibs), or null.
QWidget* KRFindVisibleWindow(const QString& nibName);
std::optional<KRAlertWindowSeen> KRSeeAlertWindow(const QString& nibName);
// Clicks the visible button or check box titled `text` of that window; false
// when the window or the control is not there.
bool KRPressAlertWindowButton(const QString& nibName, const QString& text);

}  // namespace kr::test
