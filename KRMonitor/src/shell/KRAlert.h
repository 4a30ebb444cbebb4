// The manager's alerts with an optional help button, on Qt Widgets.
//
// Each function runs a modal QMessageBox on the main thread and returns when
// the user has answered: kKRAlertFirstButtonReturn (1000) for the default
// button, kKRAlertSecondButtonReturn (1001) for the other one. A help key
// that is not null or empty adds a "Help" button; it does not answer the
// alert: it opens the help page named by the key's localized text
// (LocateHelpPage) and the alert comes back until a real button is pressed.
// Texts cannot be selected. These functions leave the window type alone: the
// alert helpers (KRMsgNotify.h) put the common-alert bracket around them.
#pragma once

#include <QString>

#include <functional>

class QWidget;

constexpr int kKRAlertFirstButtonReturn = 1000;
constexpr int kKRAlertSecondButtonReturn = 1001;

// Alert styles: 0 warning, 1 informational, 2 critical (others: warning).
constexpr int kKRAlertStyleWarning = 0;
constexpr int kKRAlertStyleInformational = 1;
constexpr int kKRAlertStyleCritical = 2;

class KRAlert {
 public:
  KRAlert() = delete;

  // Critical alert with the framework's default button ("OK").
  static int openAlertWithTitle(const QString& title, const QString& context, const QString& helpKey);
  // Critical alert whose only button shows the localized "SheetWindowFinishScanText".
  static int openOKAndCancelAlertWithTitle(const QString& title, const QString& context, const QString& helpKey);
  // Critical alert asking a question: "SheetWindowOkText" (default) and "SheetWindowCancelText".
  static int openOKOrCancelQuestionWithTitle(const QString& title, const QString& context, const QString& helpKey);
  // Alert of `alertStyle` with "SheetWindowYesText" (default) and "SheetWindowNoText".
  static int openYESAndNOAlertWithTitle(const QString& title, const QString& context, const QString& helpKey,
                                        int alertStyle);

  // Begins an alert of `alertStyle` as a sheet on `window` (window-modal; the
  // call returns at once): the title, the text and one "SheetWindowOkText"
  // button, plus "Help" when `helpKey` is not empty (it opens the help page
  // and leaves the sheet up). When the sheet ends, `didEnd` runs once with
  // kKRAlertFirstButtonReturn; the alert then deletes itself. Without a
  // window the alert stands alone, modal to nothing. Returns the alert.
  static QWidget* beginSheetWithWindow(QWidget* window, const QString& title, const QString& context,
                                       const QString& helpKey, int alertStyle,
                                       std::function<void(int returnCode)> didEnd);
};
