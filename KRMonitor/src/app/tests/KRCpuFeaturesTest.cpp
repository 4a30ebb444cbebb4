/*
 * Checks that probeSSE2 reports true only when its query returns 0 and stores exactly 1, first
 * with scripted answers, then on the real processor.
 */
#include "KRCpuFeatures.h"

#include <gtest/gtest.h>

namespace {
int g_rc = 0;
int32_t g_value = 0;
int fakeQuery(const char* name, int32_t* value) {
  EXPECT_STREQ(name, "hw.optional.sse2");
  *value = g_value;
  return g_rc;
}
}  // namespace

TEST(KRCpuFeatures, OnlyASuccessfulAnswerOfOneMeansSSE2) {
  // The last two rows store 1 but return nonzero, so a probe ignoring the return code fails here.
  struct Case { int rc; int32_t value; bool expected; } cases[] = {
      {0, 1, true}, {0, 0, false}, {0, 2, false}, {0, -1, false}, {-1, 1, false}, {2, 1, false},
  };
  for (const Case& c : cases) {
    g_rc = c.rc;
    g_value = c.value;
    EXPECT_EQ(kr::cpu::probeSSE2(fakeQuery), c.expected) << c.rc << " " << c.value;
  }
  // A null query must yield false, not be called.
  EXPECT_FALSE(kr::cpu::probeSSE2(nullptr));
}

TEST(KRCpuFeatures, TheRunningProcessorAnswersForSSE2Only) {
  int32_t v = 7;
#if defined(__x86_64__)
  ASSERT_EQ(kr::cpu::queryFeature("hw.optional.sse2", &v), 0);
  EXPECT_EQ(v, 1);  // every x86-64 processor has SSE2
  EXPECT_TRUE(kr::cpu::probeSSE2());
#else
  EXPECT_NE(kr::cpu::queryFeature("hw.optional.sse2", &v), 0);
  EXPECT_FALSE(kr::cpu::probeSSE2());
#endif
  // Unknown names must fail on every architecture.
  EXPECT_NE(kr::cpu::queryFeature("hw.optional.unknown", &v), 0);
}
