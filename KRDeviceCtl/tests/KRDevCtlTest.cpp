// The device controller's life: Initialize, CreateDevice, ReleaseDevice, Start,
// ScanPrepare, StopScan, with the scripted model.
#include <gtest/gtest.h>

#include "KRDevCtlScriptedModel.h"
#include "KRDevErrorCodes.h"

using kr::test::KRDevCtlScriptedModel;

TEST(KRDevCtlLifecycle, StopScanTwiceGivesZeroThenStopRequested) {
  KRDevCtlScriptedModel model;
  EXPECT_EQ(model.StopScan(), 0);
  EXPECT_EQ(static_cast<uint32_t>(model.StopScan()), kKRDevErrStopRequested);
}
