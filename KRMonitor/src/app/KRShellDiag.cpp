#include "KRShellDiag.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QVariantList>
#include <QVariantMap>

#include "KRMenuController.h"
#include "KRUIController.h"

using namespace kr::messages;

int KRDiagnoseMenu(KRMenuController* menus, const KrAppleEvent& event, KrAppleEvent* reply) {
  if (!menus) return kMsgNoSuchObject;
  menus->refreshMenuBar();
  QVariantList actions;
  for (const QAction* a : menus->menuBarActions())
    actions << QVariantMap{{QString::fromLatin1(kMenuActionNameKey), a->objectName()},
                           {QString::fromLatin1(kMenuActionTitleKey), a->text()},
                           {QString::fromLatin1(kMenuActionEnabledKey), a->isEnabled()}};
  if (reply) reply->setParam(kMenuActionsKeyword, actions);

  const QString wanted = event.param(kDirectObjectKeyword).toString();
  if (wanted.isEmpty()) return kMsgOk;
  QAction* action = menus->menuBarAction(wanted);
  if (!action) return kMsgNoSuchObject;
  if (!action->isEnabled()) return kMsgBadParameter;
  if (reply) reply->setParam(kAlertPressedKeyword, wanted);
  // Triggered from the event loop, after the reply has been written: the
  // action may open a modal alert or end the application. The status may have
  // changed by then, so the item is validated again first, as a click on an
  // open menu would find it.
  QPointer<KRMenuController> owner(menus);
  QPointer<QAction> press(action);
  QTimer::singleShot(0, action, [owner, press] {
    if (!owner || !press) return;
    press->setEnabled(owner->validateMenuItem(press));
    if (press->isEnabled()) press->trigger();
  });
  return kMsgOk;
}

int KRDiagnoseDockIcon(const KRUIController* hub, const KrAppleEvent& event, KrAppleEvent* reply) {
  const QString path = event.param(kDirectObjectKeyword).toString();
  if (path.isEmpty() || !QDir::isAbsolutePath(path)) return kMsgBadParameter;
  if (!hub) return kMsgNoSuchObject;
  const QImage& image = hub->dockIconImage();
  if (image.isNull()) return kMsgNoSuchObject;
  // Only a regular file is replaced, never through a link, and never opened
  // in place: opening a FIFO or a device node for writing could block the
  // main thread without bound. The image goes to a temporary file of the same
  // folder that replaces the target once complete.
  const QFileInfo target(path);
  if (target.isSymLink() || (target.exists() && !target.isFile())) return kMsgBadParameter;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) return kMsgBadParameter;
  if (reply) {
    reply->setParam(kDockWidthKeyword, image.width());
    reply->setParam(kDockHeightKeyword, image.height());
    reply->setParam(kDockIconTypeKeyword, hub->getScanIntValueWithType(kDockIconType));
  }
  return kMsgOk;
}
