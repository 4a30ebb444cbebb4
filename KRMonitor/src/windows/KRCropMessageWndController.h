// The crop message window: automatic cropping of a page failed.
#pragma once

#include <QVariantMap>

#include <cstdint>

#include "KRMonitorWndController.h"

class KRUIController;
class KRExtAppConfigIface;

class KRCropMessageWndController : public KRMonitorWndController {
 public:
  explicit KRCropMessageWndController(KRUIController* hub);
  ~KRCropMessageWndController() override;
  void setExtAppConfigCtrl(KRExtAppConfigIface* config);
  int32_t openWindow();
  int32_t closeWindow() override;

 protected:
  KRUIController* m_pUIController = nullptr;  // not owned
  QVariantMap m_dictConfig;
};
