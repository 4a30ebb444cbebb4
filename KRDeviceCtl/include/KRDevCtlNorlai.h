// KRDevCtlNorlai: the controller class of the Norlai model of the ESC-command family.
// This edition does not drive the model: every hook answers
// kKRDevErrModelNotSupported (KRDevCtlUnsupportedModel.h).
#pragma once

#include "KRDevCtlUnsupportedModel.h"

class KRDevCtlNorlai final : public KRDevCtlUnsupported<KRDevCtl> {
 public:
  KRDevCtlNorlai() = default;
  ~KRDevCtlNorlai() override = default;
};
