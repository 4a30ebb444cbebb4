// Processor feature probe of the manager's entry point.
//
// The query mirrors a system-control look-up: it fills a 32-bit value for a
// named feature and returns 0 on success. Only an answer of exactly 1 counts as
// "present"; a failed query or any other value leaves the feature off.
#pragma once

#include <cstdint>

// Set once by main() before anything else runs; read by the builder of the
// image framework's global parameters.
extern uint8_t gHasSSE2;

namespace kr::cpu {

using FeatureQuery = int (*)(const char* name, int32_t* value);

// The running processor's answer: 1 for a feature it has, 0 for one it lacks;
// -1 (no value) for an unknown feature name or another architecture.
int queryFeature(const char* name, int32_t* value);

// True only when `query` succeeds for "hw.optional.sse2" and answers exactly 1.
bool probeSSE2(FeatureQuery query = queryFeature);

}  // namespace kr::cpu
