// Shared pieces of the framework's tests: the scenario folders of the
// stand-in engines and a fixture that leaves no library open behind a test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "KrSvcOCRFrmwk.h"
#include "KrTestOCRScript.h"

namespace kr::test::ocr {

// The folder of a scenario ("full", "bare", "no-<entry point>", ...).
std::string scenarioDir(const std::string& scenario);
// Points the framework at a scenario (KR_OCR_ENGINE_DIR).
void useScenario(const std::string& scenario);
// Whether the library `file` of `scenario` is loaded in this process.
bool resident(const std::string& scenario, const char* file);

// Every test starts from the "full" scenario, a reset script and a zeroed
// state, and ends with the state unloaded and the process-wide marker library closed.
class OCRFrameworkTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  _STRUCTOCRPARM state{};
  KRSVC_PAGE_BITMAP bitmap{};
};

}  // namespace kr::test::ocr
