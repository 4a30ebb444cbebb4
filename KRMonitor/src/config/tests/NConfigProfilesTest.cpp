// Scanning profiles: numbering, names, reading and writing by number, and the
// stored order after adding, inserting, replacing, moving and deleting.
#include <gtest/gtest.h>

#include "KRConfigTestUtil.h"
#include "KRLogGlobals.h"
#include "NConfigMethods.h"

using kr::test::NConfig;
using kr::test::intOf;
using kr::test::storedDomain;
using kr::test::storedProfile;
using kr::test::writeDomain;

namespace {

// A profile without a name yields an empty string and is not skipped, so element i of the result
// is always profile i + 1. A set without the list gives an empty result.
QStringList names(const QVariantMap* set) {
  QStringList out;
  for (const QVariant& p : set->value("Scanning Settings").toList()) out << p.toMap().value("Setting Name").toString();
  return out;
}

// Three stored profiles with profile 0 current. B is the one that differs: it has resolution 4 and
// extension data of its own, but no settings folder. The top level has both extension data and a
// folder, so a test can tell from "top" or "b" where a copied value came from.
class NConfigProfiles : public NConfig {
 protected:
  void SetUp() override {
    NConfig::SetUp();
    QVariantMap b = storedProfile("B");
    b.insert("Resolutions", 4);
    b.insert("Extension App Settings", QVariantMap{{"Plist", "b"}});
    writeDomain(storedDomain({{"Extension App Settings", QVariantMap{{"Plist", "top"}}},
                              {"AppSettingsFolder", "/settings/top"},
                              {"Scanning Settings", QVariantList{storedProfile("A"), b, storedProfile("C")}}}));
    // Opening loads the profiles into both the ordinary and the overhead set and makes the
    // ordinary one current, so gPropertyList below means the ordinary set.
    open(16);
  }
};

}  // namespace

TEST_F(NConfig, WithoutStoredProfilesThereIsProfile0WithTheLocalizedDefaultName) {
  open(16);
  // Profile 0 is the top level itself and always counts, even with no list stored.
  EXPECT_EQ(NConfigMethods::GetConfigSettingCount(), 1);
  long index = 9;
  EXPECT_EQ(NConfigMethods::GetConfigSettingIndex(&index), 0);
  EXPECT_EQ(index, 0);
  QString name;
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(0, 39, &name), 0);
  EXPECT_EQ(name, "Standard");
  long found = 0;
  EXPECT_EQ(NConfigMethods::GetConfigRepeatSettingIndex("Standard", &found), 0);
  // 0 means the name matched profile 0. A name that matches nothing gives 20, also with return
  // value 0, so callers must look at the number.
  EXPECT_EQ(found, 0);
}

TEST_F(NConfigProfiles, CountIndexAndNames) {
  EXPECT_EQ(NConfigMethods::GetConfigSettingCount(), 4);
  long found = 0;
  EXPECT_EQ(NConfigMethods::GetConfigRepeatSettingIndex("B", &found), 0);
  EXPECT_EQ(found, 2);
  EXPECT_EQ(NConfigMethods::GetConfigRepeatSettingIndex("b", &found), 0);  // names compare with case
  EXPECT_EQ(found, 20);
  QString name;
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(3, 39, &name), 0);
  EXPECT_EQ(name, "C");
  // The string form fails for a number past the last profile and clears its output. The numeric
  // form answers 0 with the value 0 instead.
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(4, 39, &name), kKRConfigFailed);
  EXPECT_TRUE(name.isNull());
  // A profile without a name makes the search fail.
  QVariantList list = gPropertyList->value("Scanning Settings").toList();
  // toMap() and toList() return copies, so the changed profile goes back into the list and the
  // list back into the set.
  QVariantMap nameless = list[0].toMap();
  nameless.remove("Setting Name");
  list[0] = nameless;
  gPropertyList->insert("Scanning Settings", list);
  // The nameless profile stands first, so the search fails before it gets to C, and the output
  // keeps the 20 from the earlier call.
  EXPECT_EQ(NConfigMethods::GetConfigRepeatSettingIndex("C", &found), kKRConfigFailed);
  EXPECT_EQ(found, 20);
}

// The setter checks the range and not whether the profile exists: 19 is stored with three profiles
// present, and 20 is refused with the stored value kept. The getter does check, and on failure it
// has already set its output to 0.
TEST_F(NConfigProfiles, TheCurrentProfileIsStoredUpTo19AndReadOnlyWhileItExists) {
  EXPECT_EQ(NConfigMethods::SetConfigSettingIndex(19), 0);
  EXPECT_EQ(intOf(*gPropertyList, 45), 19);
  long index = 7;
  EXPECT_EQ(NConfigMethods::GetConfigSettingIndex(&index), kKRConfigFailed);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(NConfigMethods::SetConfigSettingIndex(20), kKRConfigFailed);
  EXPECT_EQ(intOf(*gPropertyList, 45), 19);
  EXPECT_EQ(NConfigMethods::SetConfigSettingIndex(3), 0);
  EXPECT_EQ(NConfigMethods::GetConfigSettingIndex(&index), 0);
  EXPECT_EQ(index, 3);
}

// The two ways to miss differ: an absent profile is answered with 0 and the value 0, while a kind
// the profile does not hold, or one of the wrong type, is a failure.
TEST_F(NConfigProfiles, ReadingAndWritingByNumber) {
  long v = -1;
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(2, 7, &v), 0);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(9, 7, &v), 0);  // no such profile
  EXPECT_EQ(v, 0);
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(2, 42, &v), kKRConfigFailed);  // kind not held
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(2, 39, &v), kKRConfigFailed);  // not a number
  // The page-size conversion depends on the language, so it is fixed before kind 26 is used:
  // position 2 is then stored as 9 and read back as 2.
  LANG_ID = 0;
  EXPECT_EQ(NConfigMethods::SetConfigAtIndex(2, 26, 2L), 0);
  EXPECT_EQ(intOf(gPropertyList->value("Scanning Settings").toList()[1].toMap(), 26), 9);
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(2, 26, &v), 0);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(NConfigMethods::SetConfigAtIndex(9, 7, 1L), 0);  // nothing changes
  EXPECT_EQ(NConfigMethods::SetConfigAtIndex(0, 43, 1L), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SetConfigAtIndex(1, 39, QStringLiteral("Renamed")), 0);
  EXPECT_EQ(names(gPropertyList), (QStringList{"Renamed", "B", "C"}));
  EXPECT_EQ(NConfigMethods::SetConfigAtIndex(1, 39, QString()), kKRConfigFailed);
}

// A number within the list overwrites that profile, and one past its end appends. With three
// profiles 4 appends D; with four, 5 is the last number accepted and 6 fails.
TEST_F(NConfigProfiles, AddingAppendsOrOverwritesWithTheDefaultsAndTheCurrentProfilesExtensionData) {
  EXPECT_EQ(NConfigMethods::AddConfigSettingAtIndex(4, "D"), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"A", "B", "C", "D"}));
  EXPECT_EQ(names(gPropertyListLenk), names(gPropertyListFenx));
  const QVariantMap d = gPropertyListFenx->value("Scanning Settings").toList()[3].toMap();
  // 5 is the default resolution, so the new profile is built from the defaults and takes just the
  // extension data and the settings folder from the current one.
  EXPECT_EQ(intOf(d, 7), 5);
  EXPECT_EQ(d.value("Extension App Settings").toMap().value("Plist").toString(), "top");
  EXPECT_EQ(d.value("AppSettingsFolder").toString(), "/settings/top");
  // The current profile B lends its own extension data (and has no settings folder).
  EXPECT_EQ(NConfigMethods::SetConfigSettingIndex(2), 0);
  // Number 2 is both the current profile and the one overwritten. E still carries B's "b", so the
  // extension data has to be taken before B is replaced.
  EXPECT_EQ(NConfigMethods::AddConfigSettingAtIndex(2, "E"), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"A", "E", "C", "D"}));
  const QVariantMap e = gPropertyListFenx->value("Scanning Settings").toList()[1].toMap();
  EXPECT_EQ(e.value("Extension App Settings").toMap().value("Plist").toString(), "b");
  EXPECT_FALSE(e.contains("AppSettingsFolder"));
  EXPECT_EQ(NConfigMethods::AddConfigSettingAtIndex(0, "F"), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::AddConfigSettingAtIndex(6, "F"), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::AddConfigSettingAtIndex(1, QString()), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::InsertConfigSettingAtIndex(5, storedProfile("G")), 0);
  EXPECT_EQ(names(gPropertyListLenk), (QStringList{"A", "E", "C", "D", "G"}));
}

// The target is a number in the list as it stands before the move, and the profile goes in front
// of the entry there. In C, A, B moving 1 to 3 puts C in front of B and gives A, C, B. One past
// the end, 4 here, moves it to the back.
TEST_F(NConfigProfiles, ReplacingMovesAProfileInBothSetsOrMakesItProfile0) {
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(3, 1), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"C", "A", "B"}));
  EXPECT_EQ(names(gPropertyListLenk), (QStringList{"C", "A", "B"}));
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(1, 3), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"A", "C", "B"}));
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(2, 2), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"A", "C", "B"}));
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(1, 4), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"C", "B", "A"}));
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(0, 1), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(4, 1), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(1, 5), kKRConfigFailed);

  // B becomes profile 0 and stays in the list; A lacks extension data, so the top level loses it.
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(2, 0), 0);
  // The list is C, B, A by now, so number 2 is B. Its resolution 4 reaches the top level, and keys
  // it lacks are removed there, which is why the settings folder goes.
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 4);
  EXPECT_EQ(gPropertyListFenx->value("Setting Name").toString(), "B");
  EXPECT_EQ(gPropertyListLenk->value("Extension App Settings").toMap().value("Plist").toString(), "b");
  EXPECT_FALSE(gPropertyListFenx->contains("AppSettingsFolder"));
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"C", "B", "A"}));
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(3, 0), 0);
  EXPECT_FALSE(gPropertyListFenx->contains("Extension App Settings"));
}

// Here the target is the final position, unlike in ReplaceConfigSettingAtIndex: moving 1 to 3
// turns A, B, C into B, C, A. So one past the end is refused.
TEST_F(NConfigProfiles, MovingActsOnTheOrdinarySetAndDeletingOnBoth) {
  EXPECT_EQ(NConfigMethods::MoveConfigSettingAtIndex(1, 3), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"B", "C", "A"}));
  EXPECT_EQ(names(gPropertyListLenk), (QStringList{"A", "B", "C"}));
  EXPECT_EQ(NConfigMethods::MoveConfigSettingAtIndex(1, 4), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::DeleteConfigSettingAtIndex(0), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::DeleteConfigSettingAtIndex(4), kKRConfigFailed);
  // Each set removes its own third entry. After the move that is A in the ordinary set and C in
  // the overhead set, so the profiles left have different names.
  EXPECT_EQ(NConfigMethods::DeleteConfigSettingAtIndex(3), 0);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"B", "C"}));
  EXPECT_EQ(names(gPropertyListLenk), (QStringList{"A", "B"}));
  // Without a list in the overhead set the ordinary set's removal stays done.
  gPropertyListLenk->remove("Scanning Settings");
  // The ordinary set is handled first, so B is already gone when the overhead set makes the call
  // fail. A failure does not mean that nothing was deleted.
  EXPECT_EQ(NConfigMethods::DeleteConfigSettingAtIndex(1), kKRConfigFailed);
  EXPECT_EQ(names(gPropertyListFenx), (QStringList{"C"}));
}
