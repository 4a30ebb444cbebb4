#include "KRAlertAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

#include "KRSheetAlert.h"

using namespace kr::messages;

namespace {

// The live dialogs' modeless alert that is up (the one shown last when there
// are several); null when none is.
KRSheetAlert* visibleSheetAlert() {
  KRSheetAlert* found = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* alert = dynamic_cast<KRSheetAlert*>(w); alert && alert->isVisible() && alert->isRunning()) found = alert;
  return found;
}

// The same answer for a modeless alert of the live dialogs (the partner
// error and continue-scan dialogs): its first button is the default.
int answerSheetAlert(KRSheetAlert* alert, const KrAppleEvent& event, KrAppleEvent* reply) {
  QStringList titles;
  for (QPushButton* b : alert->buttons()) titles << b->text();
  if (reply) {
    reply->setParam(kAlertTextKeyword, alert->messageText());
    reply->setParam(kAlertInformativeKeyword, alert->informativeText());
    reply->setParam(kAlertButtonsKeyword, titles);
  }
  const QString wanted = event.param(kDirectObjectKeyword).toString();
  QPushButton* target = nullptr;
  for (QPushButton* b : alert->buttons())
    if (wanted.isEmpty() ? target == nullptr : b->text() == wanted) target = b;
  if (!target) return kMsgBadParameter;
  if (reply) reply->setParam(kAlertPressedKeyword, target->text());
  QPointer<QPushButton> press(target);
  QTimer::singleShot(0, alert, [press] {
    if (press) press->click();
  });
  return kMsgOk;
}

}  // namespace

int KRAnswerModalAlert(const KrAppleEvent& event, KrAppleEvent* reply) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) {
    if (KRSheetAlert* alert = visibleSheetAlert()) return answerSheetAlert(alert, event, reply);
    return kMsgNoSuchObject;
  }

  QStringList titles;
  for (QAbstractButton* b : box->buttons()) titles << b->text();
  if (reply) {
    reply->setParam(kAlertTextKeyword, box->text());
    reply->setParam(kAlertInformativeKeyword, box->informativeText());
    reply->setParam(kAlertButtonsKeyword, titles);
  }

  const QString wanted = event.param(kDirectObjectKeyword).toString();
  QAbstractButton* target = nullptr;
  if (wanted.isEmpty()) {
    target = box->defaultButton();
    if (!target && !box->buttons().isEmpty()) target = box->buttons().first();
  } else {
    for (QAbstractButton* b : box->buttons())
      if (b->text() == wanted) target = b;
  }
  if (!target) return kMsgBadParameter;
  if (reply) reply->setParam(kAlertPressedKeyword, target->text());

  // Pressed from the event loop, after the reply has been written: the
  // press ends the alert's own loop, and whatever showed it goes on.
  QPointer<QAbstractButton> press(target);
  QTimer::singleShot(0, box, [press] {
    if (press) press->click();
  });
  return kMsgOk;
}

int KRPressWindowButton(const KrAppleEvent& event, KrAppleEvent* reply) {
  const QString button = event.param(kDirectObjectKeyword).toString();
  if (button.isEmpty()) return kMsgBadParameter;
  const QString window = event.param(kWindowNameKeyword).toString();
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || (!window.isEmpty() && w->objectName() != window)) continue;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>(button)) {
      if (!b->isVisible() || !b->isEnabled()) continue;
      if (reply) reply->setParam(kWindowNameKeyword, w->objectName());
      QPointer<QAbstractButton> press(b);
      QTimer::singleShot(0, b, [press] {
        if (press) press->click();
      });
      return kMsgOk;
    }
  }
  return kMsgNoSuchObject;
}
