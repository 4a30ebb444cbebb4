// The configuration store's reader for the device layer (KRDevConfig.h),
// installed while the program starts. The store's interface adds
// "--undefined=KRDevConfigStoreReaderInstalled" to every link that uses the
// store, so this file is linked even though nothing calls into it.
#include "KRDevConfig.h"
#include "NConfigMethods.h"

namespace {

void storeIntReader(unsigned long kind, long* value) { NConfigMethods::GetConfig(kind, value); }

bool installStoreReader() {
  KRDevConfigSetIntReader(&storeIntReader);
  return true;
}

}  // namespace

extern "C" {
extern const bool KRDevConfigStoreReaderInstalled;
const bool KRDevConfigStoreReaderInstalled = installStoreReader();
}
