/*
 * Turns message numbers and string keys into alerts and reports which button was chosen. Callers
 * fill a KRMVAlertRequest directly or use the Show functions, which draw title and text from the
 * plug-in's localized strings; every request then goes through present(), to an installed
 * presenter or else to a QMessageBox. With that box, modal alerts return the answer, while sheets
 * return at once and deliver it later through didEnd. A mutex guards the presenter, which is
 * copied before the call.
 */
#include "KRMVMessage.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <cstdio>
#include <mutex>

#include "KRMVCommonFuc.h"
#include "KrStringFormat.h"

namespace krmv {

QString formatMessage(const QString& format, const QVariantList& args) {
  return kr::bundle::formatLocalized(format, args);
}

}  // namespace krmv

namespace {

std::mutex g_presenterMutex;
KRMVAlertPresenter g_presenter;

int resultOf(QMessageBox& box, QAbstractButton* def, QAbstractButton* alt, QAbstractButton* other) {
  QAbstractButton* clicked = box.clickedButton();
  // clicked is null when the box was closed without pressing a button, and the null test keeps
  // that from matching an absent alt or other, which are null as well.
  if (clicked && clicked == alt) return kKRMVAlertAlternateReturn;
  if (clicked && clicked == other) return kKRMVAlertOtherReturn;
  if (clicked && clicked == def) return kKRMVAlertDefaultReturn;
  // Closed without a button: the escape button's answer.
  return alt ? kKRMVAlertAlternateReturn : kKRMVAlertDefaultReturn;
}

struct BoxButtons {
  QAbstractButton* def = nullptr;
  QAbstractButton* alt = nullptr;
  QAbstractButton* other = nullptr;
};

BoxButtons fillBox(QMessageBox& box, const KRMVAlertRequest& r) {
  box.setIcon(QMessageBox::Information);
  box.setText(r.title);
  box.setInformativeText(r.informativeText);
  box.setTextInteractionFlags(Qt::NoTextInteraction);
  BoxButtons b;
  const QString defTitle = r.defaultButton.isEmpty() ? QMessageBox::tr("OK") : r.defaultButton;
  b.def = box.addButton(defTitle, QMessageBox::AcceptRole);
  if (!r.alternateButton.isEmpty()) b.alt = box.addButton(r.alternateButton, QMessageBox::RejectRole);
  if (!r.otherButton.isEmpty()) b.other = box.addButton(r.otherButton, QMessageBox::DestructiveRole);
  box.setDefaultButton(static_cast<QPushButton*>(b.def));
  // Esc or closing the window then means the alternate answer if there is one, in step with the
  // fallback in resultOf.
  box.setEscapeButton(b.alt ? b.alt : b.def);
  return b;
}

int messageBoxPresenter(const KRMVAlertRequest& r) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    // No window system: nothing can be asked, so nothing counts as confirmed.
    krmv::KRMVConsoleLog("no window system for the alert");
    // didEnd runs before this function returns here, whereas a shown sheet calls it later.
    if (r.kind == KRMVAlertRequest::Kind::Sheet && r.didEnd) r.didEnd(kKRMVAlertAlternateReturn);
    return kKRMVAlertAlternateReturn;
  }
  if (r.kind == KRMVAlertRequest::Kind::Modal) {
    QMessageBox box;
    box.setWindowModality(Qt::ApplicationModal);
    const BoxButtons b = fillBox(box, r);
    box.exec();
    return resultOf(box, b.def, b.alt, b.other);
  }
  // On the heap because open() returns while the sheet is still showing; WA_DeleteOnClose frees it
  // once closed.
  auto* box = new QMessageBox(r.window);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(r.window ? Qt::WindowModal : Qt::ApplicationModal);
  const BoxButtons b = fillBox(*box, r);
  // Copied since the request belongs to the caller and may be gone when the sheet ends.
  auto didEnd = r.didEnd;
  // With the box as context, the connection ends when the box is destroyed, so the captured
  // pointers are not used after that.
  QObject::connect(box, &QMessageBox::finished, box, [box, b, didEnd](int) {
    const int result = resultOf(*box, b.def, b.alt, b.other);
    if (didEnd) didEnd(result);
  });
  box->open();
  return 0;
}

int present(const KRMVAlertRequest& r) {
  KRMVAlertPresenter p;
  {
    std::lock_guard<std::mutex> lock(g_presenterMutex);
    // Copied so the alert runs without the mutex, which a modal box would otherwise hold until it
    // is answered.
    p = g_presenter;
  }
  return p ? p(r) : messageBoxPresenter(r);
}

QString title() { return KRMVCommonFuc::localizedString(QStringLiteral("IDS_ALERT_MSG_TITLE")); }

// The text of an information message key, or a null string when it has none.
QString infoText(const QString& key, const QVariantList& args) {
  if (key.isNull()) return {};
  const QString text = KRMVCommonFuc::localizedString(key);
  if (text.isEmpty()) return {};
  return krmv::formatMessage(text, args);
}

}  // namespace

void KRMVMessage::setAlertPresenter(KRMVAlertPresenter presenter) {
  std::lock_guard<std::mutex> lock(g_presenterMutex);
  g_presenter = std::move(presenter);
}

int KRMVMessage::showAlert(const KRMVAlertRequest& request) { return present(request); }

QString KRMVMessage::defaultButtonKey(int id) {
  switch (id) {
    case kKRMVButtonCancel: return QStringLiteral("IDS_BUTTON_MSG_CANCEL");
    case kKRMVButtonYes: return QStringLiteral("IDS_BUTTON_MSG_YES");
    case kKRMVButtonNo: return QStringLiteral("IDS_BUTTON_MSG_NO");
    default: return QStringLiteral("IDS_BUTTON_MSG_OK");
  }
}

QString KRMVMessage::alternateButtonKey(int id) {
  switch (id) {
    case kKRMVButtonOK: return QStringLiteral("IDS_BUTTON_MSG_OK");
    case kKRMVButtonYes: return QStringLiteral("IDS_BUTTON_MSG_YES");
    case kKRMVButtonNo: return QStringLiteral("IDS_BUTTON_MSG_NO");
    default: return QStringLiteral("IDS_BUTTON_MSG_CANCEL");
  }
}

// Numbers are padded to four digits: 7 looks up IDS_MSG_ERR_0007. 101 is out of range and gives
// "Undefined Err:0101" without a lookup. A null text, which localizedString returns when there is
// no bundle, gives "No Resource"; an empty one gives the undefined text.
QString KRMVMessage::errorMessageText(int messageNumber, const QVariantList& args) {
  const QString undefined = QStringLiteral("Undefined Err:%1").arg(messageNumber, 4, 10, QLatin1Char('0'));
  if (messageNumber < 1 || messageNumber > 100) return undefined;
  const QString text =
      KRMVCommonFuc::localizedString(QStringLiteral("IDS_MSG_ERR_%1").arg(messageNumber, 4, 10, QLatin1Char('0')));
  if (text.isNull()) return QStringLiteral("No Resource");
  if (text.isEmpty()) return undefined;
  return krmv::formatMessage(text, args);
}

// No button titles are set, so the message box shows a single OK.
int KRMVMessage::ShowErrorMessage(int messageNumber, const QVariantList& args) {
  KRMVAlertRequest r;
  r.title = title();
  r.informativeText = errorMessageText(messageNumber, args);
  return present(r);
}

int KRMVMessage::ShowInfoMessage(const QString& messageKey, int defaultButton, int alternateButton,
                                 const QString& otherButton, const QVariantList& args) {
  const QString text = infoText(messageKey, args);
  // A key without text shows error 6 instead, and the caller gets that alert's answer.
  if (text.isNull()) return ShowErrorMessage(6);
  KRMVAlertRequest r;
  r.title = title();
  r.informativeText = text;
  r.defaultButton = KRMVCommonFuc::localizedString(defaultButtonKey(defaultButton));
  r.alternateButton = KRMVCommonFuc::localizedString(alternateButtonKey(alternateButton));
  r.otherButton = otherButton;
  return present(r);
}

int KRMVMessage::ShowCMInfoMessageAlertSheet(QWidget* window, std::function<void(int result)> didEnd,
                                             const QString& messageKey, int defaultButton, int alternateButton,
                                             const QString& /*otherButton: not shown on a sheet*/,
                                             const QVariantList& args) {
  const QString text = infoText(messageKey, args);
  if (text.isNull()) {
    ShowErrorMessage(6);
    // didEnd is not called on this path; -50 is the caller's only sign that no sheet was shown.
    return -50;
  }
  KRMVAlertRequest r;
  r.kind = KRMVAlertRequest::Kind::Sheet;
  r.title = title();
  r.informativeText = text;
  r.defaultButton = KRMVCommonFuc::localizedString(defaultButtonKey(defaultButton));
  r.alternateButton = KRMVCommonFuc::localizedString(alternateButtonKey(alternateButton));
  r.window = window;
  r.didEnd = std::move(didEnd);
  present(r);
  return 0;
}
