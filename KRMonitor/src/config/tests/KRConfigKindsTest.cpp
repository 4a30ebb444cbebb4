// The key table and the kinds held in both settings sets.
#include <gtest/gtest.h>

#include "KRConfigKinds.h"
#include "NConfigMethods.h"

TEST(KRConfigKinds, KeysOfKindsAndTheKindsWithoutOne) {
  EXPECT_EQ(NConfigMethods::GetKeyString(0), "Non Viewer");
  EXPECT_EQ(NConfigMethods::GetKeyString(9), "Button Defination");
  EXPECT_EQ(NConfigMethods::GetKeyString(32), "Mixed Paper Size Scan With Multifeed");
  EXPECT_EQ(NConfigMethods::GetKeyString(75), "Korrivan PPPreSettings");
  EXPECT_EQ(NConfigMethods::GetKeyString(91), "Reception Port");
  // Tests for null rather than empty, since a QString can be empty without being null. -1 and 200
  // lie outside the table at both ends.
  for (short k : {43, 74, 82, 83, 84, 85, 92, 94, -1, 200}) EXPECT_TRUE(NConfigMethods::GetKeyString(k).isNull()) << k;
  // Pairs of kinds share a key: one kind per settings set.
  EXPECT_EQ(NConfigMethods::GetKeyString(26), NConfigMethods::GetKeyString(27));
  EXPECT_EQ(NConfigMethods::GetKeyString(28), NConfigMethods::GetKeyString(29));
  EXPECT_EQ(NConfigMethods::GetKeyString(67), NConfigMethods::GetKeyString(68));
  // The key of kind 93 depends on the second argument: 40 adds a suffix, while 16 leaves the bare
  // prefix with its trailing space.
  EXPECT_EQ(NConfigMethods::GetKeyString(93, 40), "Settings For Lenk");
  EXPECT_EQ(NConfigMethods::GetKeyString(93, 16), "Settings For ");
  EXPECT_TRUE(NConfigMethods::GetKeyString(43, 40).isNull());
}

TEST(KRConfigKinds, DeviceSettingsKinds) {
  // Running to 99 also pins the gaps (39, 43 to 67, 69) to 0, so a kind added to the set needs a
  // change here.
  for (unsigned long k = 0; k < 100; ++k) {
    const bool expected = k <= 38 || (k >= 40 && k <= 42) || k == 68 || k == 70 || k == 71;
    EXPECT_EQ(IsInDeviceSettingsDictionary(k), expected ? 1 : 0) << k;
  }
}

TEST(KRConfigKinds, PageSizeConversionsAreTheLanguage0TablesOnly) {
  using namespace kr::config;
  // Indexed by popup position: position 2 is stored as 9 and position 4 as 2. Index 0 is a filler,
  // as the loops start at 1.
  const long popupToStored[] = {0, 1, 9, 10, 2, 3, 4, 5, 6, 7, 8};
  const long lenkPopupToStored[] = {0, 1, 2, 12, 13, 14, 3, 4, 5, 6, 7, 8, 9, 10, 11};
  for (long p = 1; p <= 10; ++p) {
    EXPECT_EQ(pageSizePopupToStored(p, 0), popupToStored[p]) << p;
    // The way back must undo the way out, so the two tables have to be changed together.
    EXPECT_EQ(pageSizeStoredToPopup(pageSizePopupToStored(p, 0), 0), p) << p;
    EXPECT_EQ(pageSizePopupToStored(p, 11), p);
  }
  for (long p = 1; p <= 14; ++p) {
    EXPECT_EQ(pageSizePopupToStoredLenk(p, 0), lenkPopupToStored[p]) << p;
    EXPECT_EQ(pageSizePopupToStoredLenk(p, 1), p);
  }
  // Values past the ten popup positions pass through unchanged instead of being clamped.
  EXPECT_EQ(pageSizePopupToStored(11, 0), 11);
  EXPECT_EQ(pageSizeStoredToPopup(15, 0), 15);
  EXPECT_EQ(KRConfigDefaultResolutions(16), 5);
  EXPECT_EQ(KRConfigDefaultResolutions(2), 1);
  EXPECT_EQ(KRConfigDefaultResolutions(150), 1);
  EXPECT_EQ(KRConfigDefaultResolutions(170), 5);
}
