// A modeless alert of the manager's live dialogs: the alert that the Mac
// begins as a sheet without a parent window, so that it stands as a window
// of its own and the call that shows it returns at once.
//
// It shows an icon for its style, the message text (bold) and the
// informative text, an optional accessory view under them, an optional
// "Help" button at the left and the buttons added in order, the first one
// the default (it answers the Return key). Pressing a button hides the alert
// and runs the end callback once with kKRAlertFirstButtonReturn + the
// button's index (1000, 1001, ...). The help button does not end the alert:
// it runs the help handler. The alert has no close box, and Escape does not
// end it: only its buttons answer it. Main thread only; the caller owns the
// alert (deleting it while it is up ends nothing and runs no callback).
#pragma once

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QHBoxLayout;
class QVBoxLayout;

class KRSheetAlert : public QDialog {
 public:
  KRSheetAlert();
  ~KRSheetAlert() override;

  void setMessageText(const QString& text);
  QString messageText() const;
  void setInformativeText(const QString& text);
  QString informativeText() const;
  // kKRAlertStyleWarning, kKRAlertStyleInformational or kKRAlertStyleCritical (KRAlert.h).
  void setAlertStyle(int style);
  int alertStyle() const { return m_style; }
  // Adds a button; the first one added is the default.
  QPushButton* addButtonWithTitle(const QString& title);
  const QList<QPushButton*>& buttons() const { return m_buttons; }
  void setShowsHelp(bool shows);
  bool showsHelp() const { return m_showsHelp; }
  QPushButton* helpButton() const { return m_helpButton; }
  // What the help button runs (the alert's delegate: alertShowHelp).
  void setHelpHandler(std::function<bool()> handler) { m_help = std::move(handler); }
  // Takes ownership of `view` and shows it under the texts (null removes it).
  void setAccessoryView(QWidget* view);
  QWidget* accessoryView() const { return m_accessory; }

  // Lays the alert out and shows it without blocking; `didEnd` runs once,
  // with the return code, when a button ends the alert.
  void begin(std::function<void(int returnCode)> didEnd);
  // Ends the alert as a press of the button with that return code would.
  // Nothing when the alert is not up.
  void endWithReturnCode(int returnCode);
  // Between begin and the end.
  bool isRunning() const { return m_running; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* m_icon;
  QLabel* m_message;
  QLabel* m_informative;
  QVBoxLayout* m_textColumn;
  QHBoxLayout* m_buttonRow;
  QPointer<QWidget> m_accessory;
  QPushButton* m_helpButton;
  QList<QPushButton*> m_buttons;
  std::function<bool()> m_help;
  std::function<void(int)> m_didEnd;
  int m_style = 0;
  bool m_showsHelp = false;
  bool m_running = false;
};
