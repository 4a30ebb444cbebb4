#include "KRAlertAnswer.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QTimer>

using namespace kr::messages;

int KRAnswerModalAlert(const KrAppleEvent& event, KrAppleEvent* reply) {
  auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
  if (!box || !box->isVisible()) return kMsgNoSuchObject;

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
