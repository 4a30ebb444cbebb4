// The manager's menus: the target of the menu items and their validation.
#pragma once

#include <QObject>

class KRUIController;
class KRScanControllerIface;
class QMenu;

class KRMenuController : public QObject {
 public:
  KRMenuController(KRUIController* hub, KRScanControllerIface* scanController);
  ~KRMenuController() override;
};
