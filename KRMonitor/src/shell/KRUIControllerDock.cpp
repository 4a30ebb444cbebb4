// The Dock icon: the window icon and the tray icon.
#include "KRUIController.h"

#include <QMenu>
#include <QSystemTrayIcon>

void KRUIController::updateDockIcon() {}
QString KRUIController::dockIconPictureName(int) const { return QString(); }
QImage KRUIController::copyIconImage() const { return QImage(); }
QImage KRUIController::copyCheckScanMessageIcon() const { return QImage(); }
void KRUIController::drawDockBadge(QImage*, const QString&) {}
void KRUIController::setDockTileMenu(QMenu* menu) {
  if (m_trayIcon) m_trayIcon->setContextMenu(menu);
}
