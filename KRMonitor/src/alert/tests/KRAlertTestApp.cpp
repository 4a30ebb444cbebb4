/*
 * Lets a test answer alerts and look at what they showed. For modal alerts a timer polls from
 * inside the alert's own event loop, because the code that opened the alert is blocked until it
 * closes; each alert is recorded before its button is pressed. Windows shown without blocking need
 * no timer: they are found by object name, then read or pressed directly.
 */
#include "KRAlertTestApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QLabel>
#include <QPushButton>

#include <cerrno>
#include <memory>

#include "KRUIControllerBase.h"

namespace kr::test {

// The timer's callback holds `this`, so the object must stay at one address; that is why it cannot
// be copied. It must be created before the call that opens the alert.
KRAlertAnswerer::KRAlertAnswerer(QStringList presses) : presses_(std::move(presses)) {
  QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
  timer_.start(20);
}

void KRAlertAnswerer::poll() {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible() || presses_.isEmpty()) return;
  KRAlertSeen s;
  s.windowType = g_pUIController ? g_pUIController->getScanIntValueWithType(11) : -1;
  s.text = box->text();
  s.informativeText = box->informativeText();
  s.icon = box->icon();
  // Every text of the alert counts, the informative text's label included.
  s.textSelectable = box->textInteractionFlags() != Qt::NoTextInteraction;
  for (QLabel* label : box->findChildren<QLabel*>())
    if (label->textInteractionFlags() & (Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard))
      s.textSelectable = true;
  for (QAbstractButton* b : box->buttons()) s.buttons << b->text();
  // Recorded before the click, since the click closes the box and may let the blocked caller go
  // on.
  seen_.push_back(s);
  const QString want = presses_.takeFirst();
  bool pressed = false;
  for (QAbstractButton* b : box->buttons()) {
    if (b->text() == want) {
      b->click();
      pressed = true;
      break;
    }
  }
  // A button that is not there would leave the alert up for ever.
  if (!pressed) box->done(0);
  // Alerts that open after the last text is used up are neither recorded nor answered.
  if (presses_.isEmpty()) timer_.stop();
}

QWidget* KRFindVisibleWindow(const QString& nibName) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == nibName && w->isVisible()) return w;
  return nullptr;
}

std::optional<KRAlertWindowSeen> KRSeeAlertWindow(const QString& nibName) {
  QWidget* window = KRFindVisibleWindow(nibName);
  if (!window) return std::nullopt;
  KRAlertWindowSeen s;
  s.windowType = g_pUIController ? g_pUIController->getScanIntValueWithType(11) : -1;
  for (QLabel* label : window->findChildren<QLabel*>())
    if (label->isVisible() && !label->text().isEmpty()) s.texts << label->text();
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (!b->isVisible()) continue;
    // A check box is a QAbstractButton too, so it is sorted out first. Its text and state are
    // added together, which keeps the two lists at matching positions.
    if (auto* box = qobject_cast<QCheckBox*>(b)) {
      s.checkBoxes << box->text();
      s.checked.push_back(box->isChecked());
      continue;
    }
    s.buttons << b->text();
    if (b->shortcut() == QKeySequence(Qt::Key_Return)) s.defaultButton = b->text();
  }
  return s;
}

bool KRPressAlertWindowButton(const QString& nibName, const QString& text) {
  QWidget* window = KRFindVisibleWindow(nibName);
  if (!window) return false;
  for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
    if (b->isVisible() && b->text() == text) {
      // The click may close the window, so the function returns at once and does not touch the
      // list of buttons again.
      b->click();
      return true;
    }
  }
  return false;
}

}  // namespace kr::test
