// The user-interface hub's base: window type, fields and the delivery-error mapping.
#include <gtest/gtest.h>

#include <stdexcept>

#include "KRUIControllerBase.h"

TEST(KRUIControllerBase, ConstructMakesItTheHubUntilItIsDestroyed) {
  // The test needs the global to be unset at the start; a hub left over from elsewhere would make
  // the later checks meaningless.
  ASSERT_EQ(g_pUIController, nullptr);
  {
    KRUIControllerBase hub;
    EXPECT_EQ(g_pUIController, nullptr);  // only the second stage sets the global
    hub.construct();
    EXPECT_EQ(g_pUIController, &hub);
    {
      // Destroying an object that is not the hub must leave the global alone, so the destructor
      // cannot simply clear it.
      KRUIControllerBase other;  // a second object that never became the hub
    }
    EXPECT_EQ(g_pUIController, &hub);
    EXPECT_EQ(hub.m_bPickPane, 1);
    EXPECT_EQ(hub.m_iPickPane, 0);
    EXPECT_FALSE(hub.m_bRegisterByExtApp);
    EXPECT_FALSE(hub.isRegisterByExtApp());
    hub.m_bRegisterByExtApp = true;
    EXPECT_TRUE(hub.isRegisterByExtApp());
    EXPECT_FALSE(hub.m_bAppExitError);
    EXPECT_EQ(hub.m_iLastestCustomPageID, 0);
    EXPECT_EQ(hub.m_iLastestCustomPageIDLenk, 0);
  }
  EXPECT_EQ(g_pUIController, nullptr);
}

// The neighbouring types 10 and 12 still give 0 after a window type is set, so the value belongs
// to type 11 and is not handed out for those two.
TEST(KRUIControllerBase, Type11IsTheWindowTypeThatWasSet) {
  KRUIControllerBase hub;
  EXPECT_EQ(hub.getScanIntValueWithType(11), 0);
  hub.setWindowTypeWhenWindowOpen(6);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 6);
  EXPECT_EQ(hub.getScanIntValueWithType(10), 0);
  EXPECT_EQ(hub.getScanIntValueWithType(12), 0);
}

// For example 0x0000FC12 is 64530, which as a signed 16-bit number is -1006 and so gives 4161.
// 0x00010000 has zero in its low half and gives 0. An error number such as 4161 is not passed
// through when it comes in as a result.
TEST(KRUIControllerBase, DeliveryResultsMapToScanErrors) {
  const struct {
    int result, error;
  } cases[] = {{-1006, 4161}, {-1005, 4165}, {-1004, 4164}, {-1001, 4164}, {-1002, 4163},
               {-1003, 0},    {-1007, 0},    {0, 0},        {1, 0},        {4161, 0},
               // Only the low 16 bits count, read as a signed number.
               {0x0000FC12, 4161}, {0x0001FC13, 4165}, {0x7FFFFC14, 4164}, {0x0000FC17, 4164},
               {static_cast<int>(0x8000FC16u), 4163}, {0x00010000, 0}, {0x0000FC15, 0}};
  for (const auto& c : cases) EXPECT_EQ(KRUIControllerBase::setUIMavlorinError(c.result), c.error) << c.result;
}

TEST(KRUIControllerBase, TheCommonAlertBracketRestoresTheEarlierTypeEvenWhenTheBodyThrows) {
  KRUIControllerBase hub;
  hub.construct();
  hub.setWindowTypeWhenWindowOpen(5);
  // The type is 20 while the body runs, and the helper hands back the body's own result.
  EXPECT_EQ(KRRunWithCommonAlertWindowType([&] { return hub.getScanIntValueWithType(11); }), 20);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
  // Nested alerts: the inner one restores 20, the outer one 5.
  KRRunWithCommonAlertWindowType([&] {
    KRRunWithCommonAlertWindowType([] { return 0; });
    EXPECT_EQ(hub.getScanIntValueWithType(11), 20);
    return 0;
  });
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
  // The exception has to reach the caller, and the earlier type must be put back on the way out.
  EXPECT_THROW(KRRunWithCommonAlertWindowType([]() -> int { throw std::runtime_error("x"); }), std::runtime_error);
  EXPECT_EQ(hub.getScanIntValueWithType(11), 5);
}
