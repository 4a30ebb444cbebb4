/*
 * Chooses the library folder through the environment, probes the process for mapped libraries and
 * brackets each fixture test. SetUp resets the script and selects "full" before a test loads
 * anything. TearDown unloads the state first, then closes the marker library and clears the
 * variable.
 */
#include "KrSvcOCRTestSupport.h"

#include <dlfcn.h>

#include <cstdlib>

namespace kr::test::ocr {

std::string scenarioDir(const std::string& scenario) { return std::string(KR_OCR_SCENARIO_DIR) + "/" + scenario; }

void useScenario(const std::string& scenario) { setenv("KR_OCR_ENGINE_DIR", scenarioDir(scenario).c_str(), 1); }

bool resident(const std::string& scenario, const char* file) {
  const std::string path = scenarioDir(scenario) + "/" + file;
  // RTLD_NOLOAD maps nothing new, but a hit adds a reference, which has to be dropped again.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

void OCRFrameworkTest::SetUp() {
  resetScript();
  useScenario("full");
}

void OCRFrameworkTest::TearDown() {
  if (state.bIsLoadLibrary) KrSvcOCRUnLoadLibrary(&state);
  // A loaded state without an engine handle: unloading it closes only the marker library.
  _STRUCTOCRPARM markerOnly{};
  markerOnly.bIsLoadLibrary = 1;
  KrSvcOCRUnLoadLibrary(&markerOnly);
  unsetenv("KR_OCR_ENGINE_DIR");
}

}  // namespace kr::test::ocr
