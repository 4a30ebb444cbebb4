// Test helpers for modal alerts (programs made with kr_add_gtest's WIDGETS,
// which gives the offscreen QApplication): an answerer that presses
// buttons of the modal alerts from a timer, recording what each alert showed
// and the hub's window type then.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTimer>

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

}  // namespace kr::test
