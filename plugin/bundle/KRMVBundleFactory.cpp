// The one symbol the plug-in library exports: the manager makes the principal
// object through it.
#include "KRMVBundleControllerImpl.h"

extern "C" __attribute__((visibility("default"))) KRMVBundleController* KRMVBundleControllerCreate() {
  return new KRMVBundleControllerImpl();
}
