/*
 * Turns a scan error number into a question with one or two buttons, and turns the answer into a
 * finishScan call on the global scan controller. openWindowWithErrorCode stores the number first,
 * because both the text filling and the later button handlers switch on it. The window is then
 * loaded through the registered builder, filled, sized, placed and shown, and any failing step
 * ends in one common alert. Both answers finish the job before closeWindow runs, which ends by
 * calling the hub's addDeviceByController.
 */
#include "KRAlertWindowController.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QPixmap>
#include <QVBoxLayout>

#include <mutex>
#include <optional>

#include "KRIconPictures.h"
#include "KRLocalizedString.h"
#include "KRLogHelpers.h"
#include "KRMessageViews.h"
#include "KRMsgNotify.h"
#include "KRScanControllerIface.h"
#include "KRUIController.h"
#include "KrBundleQt.h"

namespace {

constexpr int32_t kGeneralFailure = static_cast<int32_t>(0xf0000001u);
constexpr int kImageSide = 64;

}  // namespace

KRAlertWindowController::KRAlertWindowController() : KRMonitorWndController(QStringLiteral("KRAlertWindow")) {
  // Registration runs once per process, so constructing another controller does not replace a
  // builder registered under this name in the meantime.
  static std::once_flag registered;
  std::call_once(registered, [] { registerNib(); });
}

KRAlertWindowController::~KRAlertWindowController() = default;

void KRAlertWindowController::registerNib() {
  KRRegisterWindowNib(QStringLiteral("KRAlertWindow"), [](KRMonitorWndController* owner) -> QWidget* {
    auto* self = dynamic_cast<KRAlertWindowController*>(owner);
    return self ? self->buildWindow() : nullptr;
  });
}

QWidget* KRAlertWindowController::buildWindow() {
  // The hints ask for a title bar without a close box, since the user has to leave through one of
  // the buttons.
  auto* window = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  window->setObjectName(QStringLiteral("KRAlertWindow"));
  window->setWindowTitle(KRLocalizedString(QStringLiteral("QorKrMon")));

  m_imgViewCaution = new QLabel(window);
  m_imgViewCaution->setObjectName(QStringLiteral("m_imgViewCaution"));
  m_imgViewCaution->setFixedSize(kImageSide, kImageSide);
  m_imgViewCaution->setAlignment(Qt::AlignCenter);
  const QImage caution = KRImageNamed(QStringLiteral("Caution"));
  if (!caution.isNull())
    m_imgViewCaution->setPixmap(
        QPixmap::fromImage(caution.scaled(kImageSide, kImageSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));

  m_txtErrorMessage = new QLabel(window);
  m_txtErrorMessage->setObjectName(QStringLiteral("m_txtErrorMessage"));
  m_txtErrorMessage->setWordWrap(true);
  m_txtErrorMessage->setFixedWidth(380);
  m_txtErrorMessage->setTextInteractionFlags(Qt::NoTextInteraction);

  m_btnNO = new QPushButton(KRLocalizedString(QStringLiteral("SheetWindowNoText")), window);
  m_btnNO->setObjectName(QStringLiteral("m_btnNO"));
  m_btnYES = new QPushButton(KRLocalizedString(QStringLiteral("SheetWindowYesText")), window);
  m_btnYES->setObjectName(QStringLiteral("m_btnYES"));
  for (QPushButton* b : {m_btnNO.data(), m_btnYES.data()}) b->setAutoDefault(false);
  // The window is the context object of both connections, so they end when it is destroyed.
  QObject::connect(m_btnYES, &QPushButton::clicked, window, [this] { confirmAction(); });
  QObject::connect(m_btnNO, &QPushButton::clicked, window, [this] { denyAction(); });

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(m_btnNO);
  buttons->addWidget(m_btnYES);
  auto* right = new QVBoxLayout;
  right->addWidget(m_txtErrorMessage);
  right->addStretch(1);
  right->addLayout(buttons);
  auto* top = new QHBoxLayout(window);
  top->addWidget(m_imgViewCaution, 0, Qt::AlignTop);
  top->addLayout(right, 1);

  // Needs the image view created above. An icon image replaces the caution picture; without one
  // the picture stays as the fallback.
  drawWindowIcon();
  window->adjustSize();
  return window;
}

int32_t KRAlertWindowController::openWindowWithErrorCode(int32_t errorNumber) {
  m_lErrorCode = errorNumber;
  int32_t status = 0;
  if (errorNumber == 0) {
    status = -50;
  } else if ((status = open()) == 0 && (status = updateControlsInfo()) == 0) {
    // The size depends on the text just filled in, so it is settled before the window is placed.
    window()->adjustSize();
    repositionWindow(nullptr);
    window()->show();
    m_bIsWindowOpened = true;
  }
  // Reports every failure, including number 0, which gives -50 without trying to load the window.
  if (status != 0) MsgAlert("Alert Window Failed to Open!", "System Error Occured!", status);
  return status;
}

int32_t KRAlertWindowController::updateControlsInfo() {
  if (!m_txtErrorMessage || !m_btnYES || !m_btnNO) return kGeneralFailure;
  const std::optional<QString> ok = KRLocalizedStringIfPresent(QStringLiteral("SheetWindowOkText"));
  const std::optional<QString> yes = KRLocalizedStringIfPresent(QStringLiteral("SheetWindowYesText"));
  // Both titles are required for every number, so a missing OK text also fails 81, 83 and 84,
  // which do not show it.
  if (!ok || !yes) return kGeneralFailure;

  std::optional<QString> message;
  QString yesTitle = *yes;
  bool noVisible = true, yesDefault = true;
  switch (m_lErrorCode) {
    case 81:
      message = KRLocalizedStringIfPresent(QStringLiteral("AlertWindowContext_NormalError"));
      break;
    case 82:
      message = KRLocalizedStringIfPresent(QStringLiteral("AlertWindowContext_BriskoError"));
      yesTitle = *ok;
      // With NO hidden, YES is the only answer and carries the OK title.
      noVisible = false;
      break;
    case 83:
    case 84: {
      const std::optional<QString> format =
          m_lErrorCode == 83 ? KRLocalizedStringIfPresent(QStringLiteral("AlertWindowContext_OCRError"))
                             : KRLocalizedStringIfPresent(QStringLiteral("AlertWindowContext_OCRRedoError"));
      if (!format) return kGeneralFailure;
      QString folder;
      // Success here also guarantees that g_pScanController is not null, which the size
      // calculation below relies on.
      if (getSaveFolderPath(&folder) != 0) return kGeneralFailure;
      // Whole mebibytes, rounded up by one (the size is never shown as 0).
      const int size = static_cast<int>(g_pScanController->m_u32ScanFileSize / (1u << 20) + 1);
      // The folder is the first template value and the size the second. A file of 1,500,000 bytes
      // gives 1 + 1 = 2, and one of exactly 5,242,880 bytes gives 5 + 1 = 6.
      message = QString::fromStdString(
          kr::log::fillTemplate(format->toStdString(), {folder.toStdString(), QString::number(size).toStdString()}));
      // For 84 the Return key answers YES, which keeps the files; for 83 it answers NO, which
      // passes deleteFiles as true.
      yesDefault = m_lErrorCode == 84;
      break;
    }
    default:
      return kGeneralFailure;
  }
  if (!message) return kGeneralFailure;

  // The controls change only after every lookup has succeeded, so a failure leaves their earlier
  // contents.
  m_txtErrorMessage->setText(*message);
  m_btnYES->setText(yesTitle);
  setButtonStatus(m_btnYES, true, yesDefault);
  // Gets the opposite default flag to YES, so exactly one button answers Return.
  setButtonStatus(m_btnNO, noVisible, !yesDefault);
  return 0;
}

void KRAlertWindowController::setButtonStatus(QPushButton* button, bool isVisible, bool isDefault) {
  if (!button) return;
  button->setVisible(isVisible);
  if (isDefault) {
    button->setShortcut(QKeySequence(Qt::Key_Return));
    button->setFocus(Qt::OtherFocusReason);
  } else {
    // Clears a Return shortcut left from filling the window for another number.
    button->setShortcut(QKeySequence());
  }
}

void KRAlertWindowController::drawWindowIcon() {
  if (!m_imgViewCaution) return;
  QIcon icon;
  GetApplicationIconRef(kr::bundle::mainBundleQt().path(), &icon);
  const QImage image = CreateNSImageFromICON(icon, m_imgViewCaution->width());
  if (!image.isNull()) m_imgViewCaution->setPixmap(QPixmap::fromImage(image));
}

int32_t KRAlertWindowController::getSaveFolderPath(QString* out) {
  if (!out || !g_pScanController) return kGeneralFailure;
  QString folder;
  // An empty folder counts as a failure, and out is written only on success.
  if (g_pScanController->getSaveFolder(&folder) != 0 || folder.isEmpty()) return kGeneralFailure;
  *out = folder;
  return 0;
}

void KRAlertWindowController::finish(bool deleteFiles) {
  if (g_pScanController) g_pScanController->finishScan(deleteFiles, true, false);
}

// YES deletes the files for 81 and 82 but keeps them for 83 and 84.
void KRAlertWindowController::confirmAction() {
  switch (m_lErrorCode) {
    case 81:
    case 82: finish(true); break;
    case 83:
    case 84: finish(false); break;
    default: break;
  }
  closeWindow();
}

// NO is the reverse of YES for 81, 83 and 84.
void KRAlertWindowController::denyAction() {
  switch (m_lErrorCode) {
    case 81: finish(false); break;
    case 83:
    case 84: finish(true); break;
    default: break;  // 82 has no NO answer: the window only closes
  }
  closeWindow();
}

int32_t KRAlertWindowController::closeWindow() {
  QWidget* w = window();
  if (!w) return 0;
  m_bIsWindowOpened = false;
  w->close();
  KRUIController::addDeviceByController();
  return 0;
}
