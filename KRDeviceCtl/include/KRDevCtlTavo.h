// KRDevCtlTavo: the controller class of the Tavo model of the ESC-command family.
// This edition does not drive the model: every hook answers
// kKRDevErrModelNotSupported (KRDevCtlUnsupportedModel.h).
#pragma once

#include "KRDevCtlUnsupportedModel.h"

class KRDevCtlTavo final : public KRDevCtlUnsupported<KRDevCtl> {
 public:
  KRDevCtlTavo() = default;
  ~KRDevCtlTavo() override = default;
};
