#include "KRMonitorWndController.h"

void KRRegisterWindowNib(const QString&, KRWindowNibLoader) {}

KRMonitorWndController::KRMonitorWndController() = default;
KRMonitorWndController::KRMonitorWndController(const QString& nibName) : m_strNibName(nibName) {}
KRMonitorWndController::~KRMonitorWndController() = default;
int32_t KRMonitorWndController::open() { return -50; }
int32_t KRMonitorWndController::openWithoutMakeWndFront() { return -50; }
int32_t KRMonitorWndController::open(const QString&) { return -50; }
void KRMonitorWndController::setEnable(bool) {}
void KRMonitorWndController::repositionWindow(QWidget*) {}
void KRMonitorWndController::makeWindowFront() {}
