// The plug-in's alerts: error messages by number and information messages by
// text key, with texts from the plug-in bundle's "Localizable" table
// (KRMVCommonFuc::localizedString).
//
// Table texts are formats with printf-style conversions (%@, %d, %i, %u, %x,
// %X, %s, %f with flags, width and precision, "%%"); the arguments come as a
// QVariantList and each conversion takes the next one. A conversion without
// an argument is left as it stands, so a text can never read past what the
// caller gave (no varargs reach a format from a file).
//
// Alerts are shown by the alert presenter: by default an application-modal
// QMessageBox (main thread only; the sheet form is window-modal on the given
// window and returns at once). Tests install a presenter that records the
// request and answers. Results follow the three-button alert: 1 the default
// button, 0 the alternate button, -1 the other button.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>

class QWidget;

inline constexpr int kKRMVAlertDefaultReturn = 1;
inline constexpr int kKRMVAlertAlternateReturn = 0;
inline constexpr int kKRMVAlertOtherReturn = -1;

// Button ids of the information messages.
enum KRMVButtonId : int {
  kKRMVButtonOK = 0,
  kKRMVButtonCancel = 1,
  kKRMVButtonYes = 2,
  kKRMVButtonNo = 3,
};

// What an alert shows. Button titles are already localized; an empty title
// means no such button (the default button's empty title: the system's "OK").
struct KRMVAlertRequest {
  enum class Kind { Modal, Sheet };
  Kind kind = Kind::Modal;
  QString title;
  QString informativeText;
  QString defaultButton;
  QString alternateButton;
  QString otherButton;
  QWidget* window = nullptr;                // Sheet: the window it is shown on
  std::function<void(int result)> didEnd;   // Sheet: called with the result when it ends
};

// Shows the alert; returns its result (a Sheet's result goes to didEnd; the
// return value is ignored).
using KRMVAlertPresenter = std::function<int(const KRMVAlertRequest& request)>;

class KRMVMessage {
 public:
  KRMVMessage() = delete;

  // Message 1..100: "IDS_MSG_ERR_%04d"; "No Resource" when the plug-in's
  // bundle is not found; "Undefined Err:%04d" for another number or an empty
  // text. Title "IDS_ALERT_MSG_TITLE", the default button only.
  static int ShowErrorMessage(int messageNumber, const QVariantList& args = {});
  // A null key or one without text shows error message 6 and returns its result.
  static int ShowInfoMessage(const QString& messageKey, int defaultButton, int alternateButton,
                             const QString& otherButton, const QVariantList& args = {});
  // As ShowInfoMessage, shown on `window` without a third button; `didEnd`
  // gets the result. 0 at once; -50 (after error message 6) when the key has no text.
  static int ShowCMInfoMessageAlertSheet(QWidget* window, std::function<void(int result)> didEnd,
                                         const QString& messageKey, int defaultButton, int alternateButton,
                                         const QString& otherButton, const QVariantList& args = {});

  // The localized key of a button id as default (first) or alternate button.
  static QString defaultButtonKey(int id);
  static QString alternateButtonKey(int id);

  // The message text of an error number, as ShowErrorMessage shows it.
  static QString errorMessageText(int messageNumber, const QVariantList& args = {});

  // Installs a presenter; an empty function restores the QMessageBox one.
  static void setAlertPresenter(KRMVAlertPresenter presenter);
  // Shows `request` as it stands (its own title and button texts) through
  // the installed presenter; returns the presenter's result.
  static int showAlert(const KRMVAlertRequest& request);
};

namespace krmv {
// Formats a table text with `args` as described above.
QString formatMessage(const QString& format, const QVariantList& args);
}  // namespace krmv
