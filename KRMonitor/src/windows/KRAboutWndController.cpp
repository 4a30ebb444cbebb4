/*
 * Builds the About window in code and runs its opening, its buttons and its closing. The
 * constructor registers a builder once per process; openWnd opens the window through the base
 * class, stores the device values, decides which lines are visible and only then shows it and
 * tells the hub. Closing by the user and closing by the program both end in endWindow, which gives
 * the window type and status back to the hub. The flags m_bIsWindowOpened and m_bClosing keep that
 * from happening twice or for a window that was never shown.
 */
#include "KRAboutWndController.h"

#include <QFont>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPixmap>
#include <QUrl>
#include <QVBoxLayout>

#include <cstring>
#include <mutex>

#include "KRAppGlobals.h"
#include "KRCommonApps.h"
#include "KRCommonOCRState.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRLogGlobals.h"
#include "KRMessageViews.h"
#include "KRMsgNotify.h"
#include "KRUIController.h"
#include "KrBundleQt.h"
#include "KrStringFormat.h"

namespace {

// The cast keeps the bit pattern, so the status is the negative number -268435455.
constexpr int32_t kGeneralFailure = static_cast<int32_t>(0xf0000001u);
// Returned by openWnd when the picture or its label is missing; the window is loaded by then but
// has not been shown by this call.
constexpr int32_t kNoPicture = -4960;
constexpr int kPictureSide = 128;
// The OCR engine mask bit of the engine the About window names.
constexpr int32_t kAboutEngineBit = 0x1;
// The interface language number of Japanese.
constexpr int kLanguageJapanese = 11;
// The Info.plist setting naming the companion OCR application.
constexpr const char* kCompanionAppKey = "CompanionOCRAppBundleID";

// A missing or empty setting counts as not installed, and the application lookup is then skipped.
// The lookup reports a find with 0.
bool companionApplicationInstalled() {
  const QString bundleId = kr::bundle::mainBundleQt().infoValue(QString::fromLatin1(kCompanionAppKey)).toString();
  return !bundleId.isEmpty() && KRFindApplicationForInfo(0, bundleId, QString(), nullptr, nullptr) == 0;
}

}  // namespace

// ----- the site link and the e-mail field ---------------------------------------------------

AboutWndTextField::AboutWndTextField(QWidget* parent) : QLabel(parent) {
  // Plain text keeps QLabel from reading the text as markup, so text() is the address that a click
  // opens.
  setTextFormat(Qt::PlainText);
  setFocusPolicy(Qt::StrongFocus);
}

// Only the left button opens the link; other buttons keep the label's normal handling. The dock
// icon is updated even when the text is no usable address. The hub may be null.
void AboutWndTextField::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    QLabel::mousePressEvent(event);
    return;
  }
  event->accept();
  const QUrl url(text());
  if (url.isValid() && !url.isEmpty()) KROpenURL(url);
  if (m_pUIController) m_pUIController->updateDockIcon();
}

// A read-only line edit instead of a label, so that the address can be selected and copied but not
// changed.
AboutWndTextFieldEmail::AboutWndTextFieldEmail(QWidget* parent) : QLineEdit(parent) {
  setReadOnly(true);
  setFrame(false);
  setFocusPolicy(Qt::StrongFocus);
}

// Widens a keyboard selection to the whole address: after Shift and Right have selected one
// character, releasing the arrow with Shift still down selects everything. The base class runs
// first so that its own handling cannot undo the selection.
void AboutWndTextFieldEmail::keyReleaseEvent(QKeyEvent* event) {
  QLineEdit::keyReleaseEvent(event);
  switch (event->key()) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
      if ((event->modifiers() & Qt::ShiftModifier) && !text().isEmpty()) selectAll();
      break;
    default: break;
  }
}

// ----- the controller -----------------------------------------------------------------------

KRAboutWndController::KRAboutWndController(KRUIController* hub)
    : KRMonitorWndController(QStringLiteral("AboutWindow")), m_pUIController(hub) {
  // The builder is shared by all controllers of this class, because it gets the controller as its
  // argument; a second registration would add nothing.
  static std::once_flag registered;
  std::call_once(registered, [] { registerNib(); });
}

// The hub is not owned, so it is not deleted here.
KRAboutWndController::~KRAboutWndController() { m_pUIController = nullptr; }

void KRAboutWndController::registerNib() {
  // An owner of another class gives null instead of a window built on the wrong object.
  KRRegisterWindowNib(QStringLiteral("AboutWindow"), [](KRMonitorWndController* owner) -> QWidget* {
    auto* self = dynamic_cast<KRAboutWndController*>(owner);
    return self ? self->buildWindow() : nullptr;
  });
}

// Creates the window and its widgets and returns it to the caller without a parent. The widgets
// belong to the window through Qt's parent relation, so the member pointers set here are valid
// only as long as the window exists.
QWidget* KRAboutWndController::buildWindow() {
  // The customize hint switches off the default title bar buttons; only the title and the close
  // button are asked for.
  auto* window = new QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                          Qt::WindowCloseButtonHint);
  window->setObjectName(QStringLiteral("AboutWindow"));
  window->setWindowTitle(KRLocalizedString(QStringLiteral("AboutWindowTitle")));

  m_imgSannerView = new QLabel(window);
  m_imgSannerView->setObjectName(QStringLiteral("pictureView"));
  m_imgSannerView->setFixedSize(kPictureSide, kPictureSide);
  m_imgSannerView->setAlignment(Qt::AlignCenter);

  auto* name = new QLabel(KRLocalizedString(QStringLiteral("AboutProductName")), window);
  name->setObjectName(QStringLiteral("nameLine"));
  QFont bold = name->font();
  bold.setBold(true);
  name->setFont(bold);
  const QString version =
      kr::bundle::mainBundleQt().infoValue(QStringLiteral("CFBundleShortVersionString")).toString();
  auto* versionLine =
      new QLabel(kr::bundle::formatLocalized(KRLocalizedString(QStringLiteral("AboutVersion")), {version}), window);
  versionLine->setObjectName(QStringLiteral("versionLine"));

  auto* box = new QFrame(window);
  box->setObjectName(QStringLiteral("linkBox"));
  box->setFrameShape(QFrame::StyledPanel);
  m_box = box;
  m_txtUrl = new AboutWndTextField(box);
  m_txtUrl->setObjectName(QStringLiteral("urlField"));
  m_txtUrl->setText(KRLocalizedString(QStringLiteral("AboutSiteURL")));
  // The link needs the hub for updating the dock icon after a click.
  m_txtUrl->setHub(m_pUIController);
  m_txtEmailLabel = new QLabel(KRLocalizedString(QStringLiteral("AboutEmailLabel")), box);
  m_txtEmailLabel->setObjectName(QStringLiteral("emailLabel"));
  m_txtEmail = new AboutWndTextFieldEmail(box);
  m_txtEmail->setObjectName(QStringLiteral("emailField"));
  m_txtEmail->setText(KRLocalizedString(QStringLiteral("AboutEmailAddress")));
  // The pointer over the link shows a pointing hand, over the address an
  // I-beam and elsewhere in the box an arrow: Qt shows the cursor of the
  // widget under the pointer, so each widget carries its own and no
  // mouse-moved tracking is needed.
  m_txtUrl->setCursor(Qt::PointingHandCursor);
  m_txtEmail->setCursor(Qt::IBeamCursor);
  box->setCursor(Qt::ArrowCursor);
  auto* boxLayout = new QGridLayout(box);
  // The link spans both columns, while label and address share the row below.
  boxLayout->addWidget(m_txtUrl, 0, 0, 1, 2);
  boxLayout->addWidget(m_txtEmailLabel, 1, 0);
  boxLayout->addWidget(m_txtEmail, 1, 1);

  m_txtEngine = new QLabel(KRLocalizedString(QStringLiteral("AboutEngineLine")), window);
  m_txtEngine->setObjectName(QStringLiteral("engineLine"));
  m_txtEngine->setWordWrap(true);
  m_txtProduct = new QLabel(KRLocalizedString(QStringLiteral("AboutProductLine")), window);
  m_txtProduct->setObjectName(QStringLiteral("productLine"));
  m_txtProduct->setWordWrap(true);

  auto* help = new QPushButton(KRLocalizedString(QStringLiteral("AboutHelpButton")), window);
  help->setObjectName(QStringLiteral("helpButton"));
  help->setAutoDefault(false);
  auto* detail = new QPushButton(KRLocalizedString(QStringLiteral("AboutDetailButton")), window);
  detail->setObjectName(QStringLiteral("detailButton"));
  detail->setAutoDefault(false);
  auto* close = new QPushButton(KRLocalizedString(QStringLiteral("AboutCloseButton")), window);
  close->setObjectName(QStringLiteral("closeButton"));
  close->setAutoDefault(false);
  // With the window as context, the connections end when it is destroyed. The lambdas use the
  // controller, so it has to live as long as the buttons can be clicked.
  QObject::connect(help, &QPushButton::clicked, window, [this] { helpAction(); });
  QObject::connect(detail, &QPushButton::clicked, window, [this] { detailAction(); });
  QObject::connect(close, &QPushButton::clicked, window, [this] { closeWndAction(); });

  auto* buttons = new QHBoxLayout;
  buttons->addWidget(help);
  buttons->addWidget(detail);
  buttons->addStretch(1);
  buttons->addWidget(close);
  auto* top = new QVBoxLayout(window);
  // The window takes the size of what it shows: hidden lines take no room.
  top->setSizeConstraint(QLayout::SetFixedSize);
  top->addWidget(m_imgSannerView, 0, Qt::AlignHCenter);
  top->addWidget(name, 0, Qt::AlignHCenter);
  top->addWidget(versionLine, 0, Qt::AlignHCenter);
  top->addWidget(box);
  top->addWidget(m_txtEngine);
  top->addWidget(m_txtProduct);
  top->addLayout(buttons);
  return window;
}

// Returns 0 once the window is shown, the status of a failed open after an alert, or -4960 without
// a picture. The device values are stored before the picture is loaded, so they are kept even in
// that last case.
int32_t KRAboutWndController::openWnd(const char* fileVer, uint16_t usbVer, uint8_t powerVer, uint32_t scanNum,
                                      bool isScannerConnected, uint8_t hardwareType) {
  const int32_t status = open();
  if (status != 0) {
    MsgAlert("About Window Failed to Open!", "System Error Occured!", status);
    return status;
  }
  // Widget pointers are checked throughout, since they are set only by buildWindow.
  if (m_txtUrl) {
    QFont underlined = m_txtUrl->font();
    underlined.setUnderline(true);
    m_txtUrl->setFont(underlined);
  }

  // The buffer is cleared first and at most its size less one is copied, so the text stays
  // terminated when it is cut, and a null version gives an empty text.
  std::memset(m_szFileVer, 0, sizeof m_szFileVer);
  if (fileVer) std::strncpy(m_szFileVer, fileVer, sizeof m_szFileVer - 1);
  m_UsbVer = usbVer;
  m_ucPowerVer = powerVer;
  m_uiScanNumber = scanNum;
  m_bIsScannerConnected = isScannerConnected;
  m_ucHardWareType = hardwareType;

  // Leaving here means m_bIsWindowOpened is not set and the hub is not told, which closeWindow
  // relies on after a failed opening.
  const QImage picture = KRImageNamed(QStringLiteral("About"));
  if (picture.isNull() || !m_imgSannerView) return kNoPicture;
  // The picture keeps its proportions: one of 400 by 200 becomes 128 by 64, centred in the square
  // label.
  m_imgSannerView->setPixmap(QPixmap::fromImage(
      picture.scaled(kPictureSide, kPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation)));

  // Linux desktops have no Windows menu to leave the window out of, and the
  // hover cursors need no mouse-moved events (see buildWindow).
  if (m_txtEngine) m_txtEngine->setVisible((g_StructOCRParam.iEngineIDMask & kAboutEngineBit) != 0);
  // The address is shown in a version that is not the English one, and in the English one only
  // when the interface language is Japanese.
  const bool showEmail = !g_bIsEnglishLanguageVersion || LANG_ID == kLanguageJapanese;
  if (m_txtEmailLabel) m_txtEmailLabel->setVisible(showEmail);
  if (m_txtEmail) {
    m_txtEmail->setVisible(showEmail);
    m_txtEmail->setEnabled(showEmail);
  }
  // Looked up at each opening, so a companion installed in the meantime shows up.
  if (m_txtProduct) m_txtProduct->setVisible(companionApplicationInstalled());

  QWidget* w = window();
  // The size depends on which lines are visible, so it is settled after they are chosen and before
  // the window is positioned and shown.
  w->adjustSize();
  repositionWindow(nullptr);
  w->show();
  // From here on a close has to give the hub its state back.
  m_bIsWindowOpened = true;
  m_arrDeviceList = m_pUIController ? m_pUIController->createDeviceInfoListForAboutWindow() : QVariantList();
  if (m_pUIController) m_pUIController->setWindowTypeWhenWindowOpen(kKRWindowTypeAbout);
  return 0;
}

// Leaves m_bClosing false, so windowWillClose still ends an open window when this close reaches
// it.
void KRAboutWndController::closeWndAction() {
  if (m_pUIController) m_pUIController->setWindowTypeWhenWindowClose();
  if (QWidget* w = window()) w->close();
}

// Closes the window from the program. Without a window it returns the general failure; closing one
// that is not open is no error and gives 0.
int32_t KRAboutWndController::closeWindow() {
  QWidget* w = window();
  if (!w) return kGeneralFailure;
  // A window that is not open (closed, or loaded by an opening that failed)
  // holds none of the hub's status: whatever status and window type the hub
  // has now belong to someone else.
  if (!m_bIsWindowOpened) {
    w->hide();
    return 0;
  }
  // The flag keeps windowWillClose from ending the window during this close, so endWindow runs
  // once, after the close is done.
  m_bClosing = true;
  w->close();
  m_bClosing = false;
  endWindow();
  return 0;
}

void KRAboutWndController::windowWillClose() {
  // closeWindow ends the window itself after its own close.
  if (!m_bClosing && m_bIsWindowOpened) endWindow();
}

// Clears the open flag before anything else, so a repeated close notice does nothing, and so that
// the window counts as closed even without a hub.
void KRAboutWndController::endWindow() {
  m_bIsWindowOpened = false;
  if (!m_pUIController) return;
  m_pUIController->statusEndNotify();
  m_pUIController->updateDockIcon();
  m_pUIController->setWindowTypeWhenWindowClose();
}

void KRAboutWndController::helpAction() { LocateHelpPage(KRLocalizedString(QStringLiteral("DlgAboutURL"))); }

// Only stores the type; a window already on screen does not change. The result is always 0.
int32_t KRAboutWndController::setDeviceType(uint8_t hardwareType) {
  m_ucHardWareType = hardwareType;
  return 0;
}
