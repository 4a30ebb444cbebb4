// KRDevCtlLenk: the controller class of the overhead model, derived from the
// Pask family's controller; it lives in the scan controller's second device
// slot and uses the second transport. This edition does not drive the model:
// every hook answers kKRDevErrModelNotSupported (KRDevCtlUnsupportedModel.h).
#pragma once

#include "KRDevCtlPask.h"
#include "KRDevCtlUnsupportedModel.h"

class KRDevCtlLenk final : public KRDevCtlUnsupported<KRDevCtlPask> {
 public:
  KRDevCtlLenk() = default;
  ~KRDevCtlLenk() override = default;
};
