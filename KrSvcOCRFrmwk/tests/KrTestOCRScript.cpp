/*
 * Keeps the one script object behind every call, built on first use.
 */
#include "KrTestOCRScript.h"

namespace kr::test::ocr {

EngineScript& script() {
  static EngineScript s;
  return s;
}

// Assigns in place, so references from script() stay valid.
void resetScript() { script() = EngineScript{}; }

void record(const char* token) { script().calls += std::string(token) + " "; }

void record(const char* prefix, long n) { script().calls += prefix + std::to_string(n) + " "; }

}  // namespace kr::test::ocr
