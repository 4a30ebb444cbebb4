#include "KRAlert.h"

#include <QAbstractButton>
#include <QLabel>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>

#include "KRHelpPage.h"
#include "KRLocalizedString.h"

namespace {

QMessageBox::Icon iconForStyle(int style) {
  switch (style) {
    case kKRAlertStyleInformational: return QMessageBox::Information;
    case kKRAlertStyleCritical: return QMessageBox::Critical;
    default: return QMessageBox::Warning;
  }
}

// Runs the alert with `buttons` (the first is the default) and returns
// 1000 + the index of the button pressed. Closing it without a button counts
// as the last button (the alert's escape button).
int runAlert(QMessageBox::Icon icon, const QString& title, const QString& context, const QStringList& buttons,
             const QString& helpKey) {
  QMessageBox box;
  box.setIcon(icon);
  box.setText(title);
  box.setInformativeText(context);
  box.setTextInteractionFlags(Qt::NoTextInteraction);
  // The box's own flag covers its message only; the informative text's label
  // takes the style's flags, which let it be selected.
  for (QLabel* label : box.findChildren<QLabel*>()) label->setTextInteractionFlags(Qt::NoTextInteraction);
  QList<QAbstractButton*> answers;
  for (const QString& text : buttons) {
    QPushButton* b = box.addButton(text, answers.isEmpty() ? QMessageBox::AcceptRole : QMessageBox::RejectRole);
    answers.append(b);
  }
  box.setDefaultButton(static_cast<QPushButton*>(answers.first()));
  box.setEscapeButton(answers.last());
  QPushButton* help = nullptr;
  if (!helpKey.isEmpty()) {
    help = box.addButton(QMessageBox::Help);
    QObject::connect(help, &QPushButton::clicked, [helpKey] { LocateHelpPage(KRLocalizedString(helpKey)); });
  }

  for (;;) {
    box.exec();
    QAbstractButton* clicked = box.clickedButton();
    if (help && clicked == help) continue;  // the help page is open; the question still stands
    const qsizetype index = answers.indexOf(clicked);
    return kKRAlertFirstButtonReturn + static_cast<int>(index < 0 ? answers.size() - 1 : index);
  }
}

}  // namespace

int KRAlert::openAlertWithTitle(const QString& title, const QString& context, const QString& helpKey) {
  return runAlert(QMessageBox::Critical, title, context, {QMessageBox::tr("OK")}, helpKey);
}

int KRAlert::openOKAndCancelAlertWithTitle(const QString& title, const QString& context, const QString& helpKey) {
  return runAlert(QMessageBox::Critical, title, context,
                  {KRLocalizedString(QStringLiteral("SheetWindowFinishScanText"))}, helpKey);
}

int KRAlert::openOKOrCancelQuestionWithTitle(const QString& title, const QString& context, const QString& helpKey) {
  return runAlert(QMessageBox::Critical, title, context,
                  {KRLocalizedString(QStringLiteral("SheetWindowOkText")),
                   KRLocalizedString(QStringLiteral("SheetWindowCancelText"))},
                  helpKey);
}

int KRAlert::openYESAndNOAlertWithTitle(const QString& title, const QString& context, const QString& helpKey,
                                        int alertStyle) {
  return runAlert(iconForStyle(alertStyle), title, context,
                  {KRLocalizedString(QStringLiteral("SheetWindowYesText")),
                   KRLocalizedString(QStringLiteral("SheetWindowNoText"))},
                  helpKey);
}

QWidget* KRAlert::beginSheetWithWindow(QWidget* window, const QString& title, const QString& context,
                                       const QString& helpKey, int alertStyle,
                                       std::function<void(int returnCode)> didEnd) {
  auto* box = new QMessageBox(window);
  box->setWindowModality(window ? Qt::WindowModal : Qt::NonModal);
  box->setIcon(iconForStyle(alertStyle));
  box->setText(title);
  box->setInformativeText(context);
  QPushButton* ok = box->addButton(KRLocalizedString(QStringLiteral("SheetWindowOkText")), QMessageBox::AcceptRole);
  box->setDefaultButton(ok);
  box->setEscapeButton(ok);
  QPushButton* help = helpKey.isEmpty() ? nullptr : box->addButton(QMessageBox::Help);
  // A message box ends on every button; the help button opens its page and
  // begins the same sheet again, so only the real button ends it.
  QObject::connect(box, &QMessageBox::finished, box, [box, help, helpKey, didEnd = std::move(didEnd)](int) {
    if (help && box->clickedButton() == help) {
      LocateHelpPage(KRLocalizedString(helpKey));
      box->open();
      return;
    }
    box->deleteLater();
    if (didEnd) didEnd(kKRAlertFirstButtonReturn);
  });
  box->open();
  return box;
}
