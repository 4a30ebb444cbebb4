#include "KRAboutWndController.h"

AboutWndTextField::AboutWndTextField(QWidget* parent) : QLabel(parent) {}
void AboutWndTextField::mousePressEvent(QMouseEvent* event) { QLabel::mousePressEvent(event); }
AboutWndTextFieldEmail::AboutWndTextFieldEmail(QWidget* parent) : QLineEdit(parent) {}
void AboutWndTextFieldEmail::keyReleaseEvent(QKeyEvent* event) { QLineEdit::keyReleaseEvent(event); }

KRAboutWndController::KRAboutWndController(KRUIController* hub)
    : KRMonitorWndController(QStringLiteral("AboutWindow")), m_pUIController(hub) {}
KRAboutWndController::~KRAboutWndController() = default;
void KRAboutWndController::registerNib() {}
void KRAboutWndController::openWnd(const char*, uint16_t, uint8_t, uint32_t, bool, uint8_t) {}
void KRAboutWndController::closeWndAction() {}
int32_t KRAboutWndController::closeWindow() { return 0; }
void KRAboutWndController::windowWillClose() {}
void KRAboutWndController::helpAction() {}
int32_t KRAboutWndController::setDeviceType(uint8_t hardwareType) {
  m_ucHardWareType = hardwareType;
  return 0;
}
