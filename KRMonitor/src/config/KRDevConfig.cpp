#include "KRDevConfig.h"

#include <atomic>

#include "KRLogGlobals.h"

namespace {

// Constant-initialised, so it is null before any constructor of another
// translation unit runs and the store's installation cannot be lost.
std::atomic<KRDevConfigIntReader> gIntReader{nullptr};

}  // namespace

void KRDevConfigSetIntReader(KRDevConfigIntReader reader) { gIntReader.store(reader); }

int KRDevConfigGetInt(unsigned long kind, long* value) {
  if (!value) return static_cast<int>(0xC0000001u);
  *value = 0;
  if (const KRDevConfigIntReader reader = gIntReader.load()) reader(kind, value);
  return 0;
}

int KRDevConfigGetLanguage() { return LANG_ID; }
