#include "KRCpuFeatures.h"

#include <cstring>

uint8_t gHasSSE2 = 0;

namespace kr::cpu {

int queryFeature(const char* name, int32_t* value) {
  if (!name || !value) return -1;
#if defined(__x86_64__) || defined(__i386__)
  if (std::strcmp(name, "hw.optional.sse2") == 0) {
    __builtin_cpu_init();
    *value = __builtin_cpu_supports("sse2") ? 1 : 0;
    return 0;
  }
#endif
  return -1;
}

bool probeSSE2(FeatureQuery query) {
  int32_t value = 0;
  if (!query || query("hw.optional.sse2", &value) != 0) return false;
  return value == 1;
}

}  // namespace kr::cpu
