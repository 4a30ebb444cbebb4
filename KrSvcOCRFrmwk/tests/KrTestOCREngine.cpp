// A stand-in engine library: records the calls of the two freeing entry
// points and returns a settable FreeEngine result.
#include <cstdint>
#include <string>

namespace {
std::string g_calls;
int16_t g_freeResult = 0;
}  // namespace

extern "C" {

__attribute__((visibility("default"))) void SetLangAndEngine(int32_t family) {
  g_calls += "S" + std::to_string(family) + " ";
}

#ifndef KR_TEST_ENGINE_WITHOUT_FREE
__attribute__((visibility("default"))) int16_t FreeEngine() {
  g_calls += "F ";
  return g_freeResult;
}
#endif

__attribute__((visibility("default"))) const char* TestEngineCalls() { return g_calls.c_str(); }
__attribute__((visibility("default"))) void TestEngineReset(int16_t freeResult) {
  g_calls.clear();
  g_freeResult = freeResult;
}

}  // extern "C"
