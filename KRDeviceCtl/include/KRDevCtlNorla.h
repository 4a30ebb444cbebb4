// KRDevCtlNorla: the controller class of the Norla model of the ESC-command family.
// This edition does not drive the model: every hook answers
// kKRDevErrModelNotSupported (KRDevCtlUnsupportedModel.h).
#pragma once

#include "KRDevCtlUnsupportedModel.h"

class KRDevCtlNorla final : public KRDevCtlUnsupported<KRDevCtl> {
 public:
  KRDevCtlNorla() = default;
  ~KRDevCtlNorla() override = default;
};
