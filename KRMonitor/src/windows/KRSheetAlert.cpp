/*
 * Builds the alert's widgets once in the constructor and lets the setters change them afterwards.
 * Buttons are added before begin, which stores the end callback, focuses the first button and
 * shows the dialog. A button click goes through endWithReturnCode, where the running flag lets one
 * answer through and drops later ones. Key and close handling keep Escape and the window system
 * from ending the alert without an answer.
 */
#include "KRSheetAlert.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "KRAlert.h"
#include "KRLocalizedString.h"

namespace {

constexpr int kIconSide = 64;
constexpr int kTextWidth = 360;

}  // namespace

KRSheetAlert::KRSheetAlert() : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
  setObjectName(QStringLiteral("KRSheetAlert"));
  setModal(false);
  setWindowTitle(KRLocalizedString(QStringLiteral("QorKrMon")));

  m_icon = new QLabel(this);
  m_icon->setFixedSize(kIconSide, kIconSide);
  m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  m_message = new QLabel(this);
  m_message->setObjectName(QStringLiteral("messageText"));
  m_message->setWordWrap(true);
  m_message->setFixedWidth(kTextWidth);
  QFont bold = m_message->font();
  bold.setBold(true);
  m_message->setFont(bold);
  m_informative = new QLabel(this);
  m_informative->setObjectName(QStringLiteral("informativeText"));
  m_informative->setWordWrap(true);
  m_informative->setFixedWidth(kTextWidth);
  for (QLabel* l : {m_message, m_informative}) l->setTextInteractionFlags(Qt::NoTextInteraction);

  m_helpButton = new QPushButton(QStringLiteral("Help"), this);
  m_helpButton->setObjectName(QStringLiteral("helpButton"));
  // Push buttons in a QDialog are auto-default unless told otherwise; Help could then take the
  // Return key from the first alert button.
  m_helpButton->setAutoDefault(false);
  m_helpButton->setVisible(false);
  connect(m_helpButton, &QPushButton::clicked, this, [this] {
    if (m_help) m_help();
  });

  m_textColumn = new QVBoxLayout;
  m_textColumn->addWidget(m_message);
  m_textColumn->addWidget(m_informative);
  m_buttonRow = new QHBoxLayout;
  m_buttonRow->addWidget(m_helpButton);
  m_buttonRow->addStretch(1);
  auto* right = new QVBoxLayout;
  right->addLayout(m_textColumn);
  right->addStretch(1);
  right->addLayout(m_buttonRow);
  auto* top = new QHBoxLayout(this);
  top->addWidget(m_icon, 0, Qt::AlignTop);
  top->addLayout(right, 1);
  // Comes last because it draws into m_icon; a caller that sets no style gets the warning icon.
  setAlertStyle(kKRAlertStyleWarning);
}

KRSheetAlert::~KRSheetAlert() = default;

void KRSheetAlert::setMessageText(const QString& text) { m_message->setText(text); }
QString KRSheetAlert::messageText() const { return m_message->text(); }
void KRSheetAlert::setInformativeText(const QString& text) { m_informative->setText(text); }
QString KRSheetAlert::informativeText() const { return m_informative->text(); }

void KRSheetAlert::setAlertStyle(int style) {
  m_style = style;
  // A style that is neither critical nor informational falls back to the warning icon.
  const QStyle::StandardPixmap kind = style == kKRAlertStyleCritical        ? QStyle::SP_MessageBoxCritical
                                      : style == kKRAlertStyleInformational ? QStyle::SP_MessageBoxInformation
                                                                            : QStyle::SP_MessageBoxWarning;
  m_icon->setPixmap(QApplication::style()->standardIcon(kind).pixmap(kIconSide, kIconSide));
}

QPushButton* KRSheetAlert::addButtonWithTitle(const QString& title) {
  auto* button = new QPushButton(title, this);
  // Taken before the button is appended, so the count is its index: the first gets 1000, the third
  // 1002.
  const int returnCode = kKRAlertFirstButtonReturn + static_cast<int>(m_buttons.size());
  button->setObjectName(QStringLiteral("button%1").arg(returnCode));
  // The first button is the default and stands at the right; the others to its left.
  button->setAutoDefault(false);
  button->setDefault(m_buttons.isEmpty());
  // Index 0 is Help and index 1 the stretch, so each new button lands left of the earlier ones:
  // after three the row reads Help, stretch, third, second, first.
  m_buttonRow->insertWidget(2, button);
  m_buttons.append(button);
  connect(button, &QPushButton::clicked, this, [this, returnCode] { endWithReturnCode(returnCode); });
  return button;
}

void KRSheetAlert::setShowsHelp(bool shows) {
  m_showsHelp = shows;
  m_helpButton->setVisible(shows);
}

void KRSheetAlert::setAccessoryView(QWidget* view) {
  // Without this return, setting the same view again would delete the widget about to be shown.
  if (m_accessory == view) return;
  // The QPointer turns null if the view was destroyed elsewhere, and deleting null does nothing.
  delete m_accessory.data();
  m_accessory = view;
  if (view) {
    view->setParent(this);
    m_textColumn->addWidget(view);
  }
}

void KRSheetAlert::begin(std::function<void(int returnCode)> didEnd) {
  m_didEnd = std::move(didEnd);
  m_running = true;
  if (!m_buttons.isEmpty()) m_buttons.first()->setFocus(Qt::OtherFocusReason);
  adjustSize();
  show();
}

void KRSheetAlert::endWithReturnCode(int returnCode) {
  if (!m_running) return;
  // Cleared before hiding and calling back, so a nested call returns at the check above and the
  // callback cannot run twice.
  m_running = false;
  hide();
  // The callback may delete this alert: take it first and touch nothing after.
  std::function<void(int)> didEnd = std::move(m_didEnd);
  m_didEnd = nullptr;
  if (didEnd) didEnd(returnCode);
}

void KRSheetAlert::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    event->accept();  // only the buttons answer the alert
    return;
  }
  // Other keys go to QDialog, which lets Return press the default button.
  QDialog::keyPressEvent(event);
}

// The window system's close request is refused while the alert is up.
void KRSheetAlert::closeEvent(QCloseEvent* event) {
  if (m_running && event->spontaneous())
    event->ignore();
  else
    QDialog::closeEvent(event);
}
