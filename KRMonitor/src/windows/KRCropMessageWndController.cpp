/*
 * Runs a modeless message window from a registered builder through to the call that tells the hub
 * it has closed. The constructor registers the builder, which creates the widgets and wires the
 * buttons; openWindow then fills and shows them, and okAction leads to closeWindow. Opening and
 * closing share the opened flag and both send a notice during an active scan. That notice depends
 * on the settings copied by setExtAppConfigCtrl, so these must be set before openWindow for the
 * opening notice to go out.
 */
#include "KRCropMessageWndController.h"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QMetaType>
#include <QPixmap>
#include <QVBoxLayout>

#include <cstdio>
#include <mutex>
#include <optional>

#include "KRCommonApps.h"
#include "KRConsoleLog.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRMessageViews.h"
#include "KRMsgNotify.h"
#include "KRScanControllerIface.h"
#include "KRUIController.h"

namespace {

// The value does not fit a positive int32_t: it is held as -268435455, so callers must test for
// non-zero, not for greater than zero.
constexpr int32_t kGeneralFailure = static_cast<int32_t>(0xf0000001u);
constexpr int32_t kNoPicture = -4960;
constexpr int kNotRunning = -600;
constexpr int kIconSide = 64;

// Checks the stored type, not whether the value converts: QVariant would turn the string "1" into
// 1, and such a setting must not count as a number. A bool does count.
bool isNumber(const QVariant& v) {
  switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool: return true;
    default: return false;
  }
}

// Without a scan controller the answer is false, so no notice is sent.
bool isActiveScan() { return g_pScanController && g_pScanController->isActiveScan(); }

}  // namespace

KRCropMessageWndController::KRCropMessageWndController(KRUIController* hub)
    : KRMonitorWndController(QStringLiteral("CropMessageWindow")), m_pUIController(hub) {
  // The flag is shared by all instances: the first construction registers the builder, later ones
  // skip it.
  static std::once_flag registered;
  std::call_once(registered, [] { registerNib(); });
}

KRCropMessageWndController::~KRCropMessageWndController() { m_pUIController = nullptr; }

void KRCropMessageWndController::registerNib() {
  KRRegisterWindowNib(QStringLiteral("CropMessageWindow"), [](KRMonitorWndController* owner) -> QWidget* {
    // An owner of another class gives a null window instead of a bad cast.
    auto* self = dynamic_cast<KRCropMessageWndController*>(owner);
    return self ? self->buildWindow() : nullptr;
  });
}

QWidget* KRCropMessageWndController::buildWindow() {
  // CustomizeWindowHint drops the default title bar buttons and WindowTitleHint brings back the
  // title alone, so there is no close box.
  auto* window = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  window->setObjectName(QStringLiteral("CropMessageWindow"));
  window->setWindowTitle(KRLocalizedString(QStringLiteral("QorKrMon")));

  m_viewImageIcon = new QLabel(window);
  m_viewImageIcon->setObjectName(QStringLiteral("m_viewImageIcon"));
  m_viewImageIcon->setFixedSize(kIconSide, kIconSide);
  m_viewImageIcon->setAlignment(Qt::AlignCenter);
  m_txtMessage = new QLabel(window);
  m_txtMessage->setObjectName(QStringLiteral("m_txtMessage"));
  m_txtMessage->setWordWrap(true);
  m_txtMessage->setFixedWidth(360);
  m_txtMessage->setTextInteractionFlags(Qt::NoTextInteraction);
  m_btnChk = new QCheckBox(KRLocalizedString(QStringLiteral("CropMsgCheckBox")), window);
  m_btnChk->setObjectName(QStringLiteral("m_btnChk"));
  m_btnHelp = new QPushButton(KRLocalizedString(QStringLiteral("CropMsgHelp")), window);
  m_btnHelp->setObjectName(QStringLiteral("m_btnHelp"));
  m_btnHelp->setAutoDefault(false);
  m_btnOK = new QPushButton(KRLocalizedString(QStringLiteral("SheetWindowOkText")), window);
  m_btnOK->setObjectName(QStringLiteral("m_btnOK"));
  m_btnOK->setAutoDefault(false);
  // A plain QWidget has no default button as a QDialog does, so the shortcut is what makes Return
  // press OK. Setting a button's text resets its shortcut, so any later text change must come
  // before this.
  m_btnOK->setShortcut(QKeySequence(Qt::Key_Return));
  QObject::connect(m_btnOK, &QPushButton::clicked, window, [this] { okAction(); });
  QObject::connect(m_btnHelp, &QPushButton::clicked, window, [this] { helpAction(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_btnHelp);
  buttons->addStretch(1);
  buttons->addWidget(m_btnOK);
  auto* right = new QVBoxLayout;
  right->addWidget(m_txtMessage);
  right->addWidget(m_btnChk);
  right->addStretch(1);
  right->addLayout(buttons);
  auto* top = new QHBoxLayout(window);
  top->addWidget(m_viewImageIcon, 0, Qt::AlignTop);
  top->addLayout(right, 1);
  return window;
}

void KRCropMessageWndController::setExtAppConfigCtrl(KRExtAppConfigIface* config) {
  // The dictionary is copied at this moment; later changes in the source are not seen until the
  // next call.
  const QVariantMap* dict = config ? config->getConfigDictionary() : nullptr;
  m_dictConfig = dict ? *dict : QVariantMap();
}

int32_t KRCropMessageWndController::openWindow() {
  int32_t status = open();
  if (status == 0) {
    const QImage icon = KRImageNamed(QStringLiteral("icon"));
    const std::optional<QString> message = KRLocalizedStringIfPresent(QStringLiteral("CropMsg"));
    // Everything is checked before anything is shown. The picture comes first, so when both
    // picture and text are missing the status is -4960.
    if (icon.isNull() || !m_viewImageIcon) {
      status = kNoPicture;
    } else if (!message || !m_txtMessage) {
      status = kGeneralFailure;
    } else {
      m_viewImageIcon->setPixmap(
          QPixmap::fromImage(icon.scaled(kIconSide, kIconSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
      m_txtMessage->setText(*message);
      // The size is fitted after the text is set and before placement, because the wrapped message
      // decides the height.
      window()->adjustSize();
      repositionWindow(nullptr);
      window()->show();
      if (m_btnOK) m_btnOK->setFocus(Qt::OtherFocusReason);
      m_bIsWindowOpened = true;
      if (isActiveScan()) sendAppleEventToReisdingAppFromCropMsgWnd(2);
    }
  }
  if (status != 0) MsgAlert("Crop Message Window Failed to Open!", "System Error Occured!", status);
  return status;
}

void KRCropMessageWndController::okAction() {
  // The box is read before the window closes. Unchecked, it leaves m_sCropReport as it was.
  if (m_btnChk && m_btnChk->checkState() == Qt::Checked && g_pScanController) g_pScanController->m_sCropReport = 0;
  closeWindow();
}

void KRCropMessageWndController::helpAction() { LocateHelpPage(KRLocalizedString(QStringLiteral("DlgCropURL"))); }

int32_t KRCropMessageWndController::closeWindow() {
  QWidget* w = window();
  if (!w) return kGeneralFailure;
  if (m_pUIController) m_pUIController->updateDockIcon();
  m_bIsWindowOpened = false;
  w->close();
  if (isActiveScan()) sendAppleEventToReisdingAppFromCropMsgWnd(0);
  // The hub is called last, when the flag is already cleared and the notice has been sent.
  if (m_pUIController) m_pUIController->cropMsgWindowCloseCallBack();
  return 0;
}

void KRCropMessageWndController::sendAppleEventToReisdingAppFromCropMsgWnd(int code) {
  const QVariant need = m_dictConfig.value(QStringLiteral("NeedAENotify"));
  // A value of 1, 1.0 or true passes; 2, the string "1" or a missing key ends here without a log
  // entry.
  if (!isNumber(need) || need.toInt() != 1) return;
  const QString bundleId = m_dictConfig.value(QStringLiteral("AENotifyBundleID")).toString();
  if (bundleId.isEmpty()) return;
  const QVariantMap params{{QStringLiteral("descKey"), static_cast<qlonglong>(kKRResidentKeyword)},
                           {QStringLiteral("descData"), code}};
  // 255 asks the message layer for a generated return id; no transaction.
  const int status = sendAppleEvent(bundleId, kKRResidentEventClass, kKRResidentEventId, 255, 0, &params);
  // A status of -600, a target that is not running, is tolerated silently; other failures are only
  // logged and never reach the caller.
  if (status != 0 && status != kNotRunning) {
    char text[96];
    std::snprintf(text, sizeof text, "Fail to send apple event to Posthand err = %d", status);
    ConsoleLogPrint(__LINE__, __FILE__, __func__, static_cast<uint32_t>(status), text);
  }
}
