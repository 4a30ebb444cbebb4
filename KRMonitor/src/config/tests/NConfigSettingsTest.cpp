// Settings by kind: routing between the sets, the quick-launch settings and
// the current profile; the closed configuration; the save checks; the values
// kept only in the domain; the summary for an extension application.
#include <gtest/gtest.h>

#include "KRAppGlobals.h"
#include "KRConfigHooks.h"
#include "KRConfigTestUtil.h"
#include "KRLogGlobals.h"
#include "KrBundleCore.h"
#include "KrTestSandbox.h"
#include "NConfigMethods.h"

using kr::test::NConfig;
using kr::test::getLong;
using kr::test::intOf;
using kr::test::profilesOf;
using kr::test::storedDomain;
using kr::test::storedProfile;
using kr::test::writeDomain;

// Device type 40 makes the overhead set current. Kinds 39, 53 and 54 must still be read from and
// written to the ordinary set, and the current set must be the overhead one again afterwards.
TEST_F(NConfig, KindsHeldOnlyInTheOrdinarySetAreServedFromItWhicheverSetIsCurrent) {
  writeDomain(storedDomain({{"Compress Rate 1", 500}}));
  open(40);
  gPropertyListLenk->insert("Compress Rate 1", 1);  // the overhead set's copy is not the one served
  EXPECT_EQ(getLong(53), 500);
  NConfigMethods::SetConfig(39, QStringLiteral("Mine"));
  EXPECT_EQ(gPropertyListFenx->value("Setting Name").toString(), "Mine");
  EXPECT_EQ(gPropertyListLenk->value("Setting Name").toString(), "Default");
  // This compares the pointers, not the contents: it asks which set is current.
  EXPECT_EQ(gPropertyList, gPropertyListLenk);
  NConfigMethods::SetConfig(54, 300);
  EXPECT_EQ(intOf(*gPropertyListFenx, 54), 300);
  EXPECT_EQ(gPropertyList, gPropertyListLenk);
  // A device-settings kind goes to the current set.
  NConfigMethods::SetConfig(7, 2);
  EXPECT_EQ(intOf(*gPropertyListLenk, 7), 2);
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 5);
}

// "Setting Index" 2 selects the second list entry, so kind 7 reads 4 and a write lands in that
// entry while the top level keeps its 3. Index 0 brings the top-level value back.
TEST_F(NConfig, ProfileKindsComeFromTheCurrentProfile) {
  QVariantMap second = storedProfile("Second");
  second.insert("Resolutions", 4);
  writeDomain(storedDomain({{"Resolutions", 3}, {"Setting Index", 2},
                            {"Scanning Settings", QVariantList{storedProfile("First"), second}}}));
  open(16);
  EXPECT_EQ(getLong(7), 4);
  NConfigMethods::SetConfig(7, 2);
  EXPECT_EQ(intOf(profilesOf(gPropertyListFenx)[1].toMap(), 7), 2);
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 3);
  EXPECT_EQ(NConfigMethods::SetConfigSettingIndex(0), 0);
  EXPECT_EQ(getLong(7), 3);
  EXPECT_EQ(NConfigMethods::SetConfigSettingIndex(-1), 0);  // a negative profile reads and writes nothing
  // -12345 is what getLong gives back when the getter never wrote its output.
  EXPECT_EQ(getLong(7), -12345);
  NConfigMethods::SetConfig(7, 1);
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 3);
}

// In quick-launch mode the hub index picks the source for reading: 1 is the custom setting, and 2
// and up are the predefined ones, so 3 is list entry 1. Writes always go to the custom setting.
TEST_F(NConfig, QuickLaunchModeRoutesProfileKindsToTheQuickLaunchSettings) {
  writeDomain(storedDomain({{"Resolutions", 3}, {"Pickpane Settings", QVariantMap{{"Application ID", 77}}}}));
  open(16);
  hub.m_bPickPane = 1;
  hub.m_iPickPane = 3;  // predefined setting 1
  // Kind 1 comes from the custom setting even while a predefined one is selected.
  EXPECT_EQ(getLong(1), 77);
  EXPECT_EQ(getLong(7), 1);
  EXPECT_EQ(getLong(53), 788);  // top-level kinds stay where they are
  NConfigMethods::SetConfig(7, 4);
  EXPECT_EQ(intOf(gPropertyListFenx->value("Pickpane Settings").toMap(), 7), 4);
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 3);
  // The 4 just written is in the custom setting, while index 3 still reads the predefined 1. It
  // shows once the index is 1.
  EXPECT_EQ(getLong(7), 1);
  hub.m_iPickPane = 1;
  EXPECT_EQ(getLong(7), 4);
  hub.m_iPickPane = 0;  // index 0: getters read the current profile, setters still the quick-launch settings
  EXPECT_EQ(getLong(7), 3);
  NConfigMethods::SetConfig(7, 2);
  EXPECT_EQ(intOf(gPropertyListFenx->value("Pickpane Settings").toMap(), 7), 2);
}

// No mode is stored, so device type 16 gives index 2, the first predefined setting with resolution
// 5. Reads follow the hub fields, so the answer has to be copied there first. With the mode off
// the stored 3 is read again.
TEST_F(NConfig, QuickLaunchModeIsOnByDefaultUntilTheHubSaysOtherwise) {
  writeDomain(storedDomain({{"Resolutions", 3}}));
  open(16);
  unsigned char on = 9;
  long index = 0;
  EXPECT_EQ(NConfigMethods::GetPickPaneMode(&on, &index), 0);
  hub.m_bPickPane = on;
  hub.m_iPickPane = static_cast<int32_t>(index);
  EXPECT_EQ(getLong(7), 5);  // predefined setting 0
  hub.m_bPickPane = 0;
  EXPECT_EQ(getLong(7), 3);
}

// Index 1 needs the custom setting. When that is gone there is no fallback to the current profile:
// outputs keep their old values and writes are dropped.
TEST_F(NConfig, WithoutTheQuickLaunchSettingsProfileKindsReadAndWriteNothing) {
  open(16);
  hub.m_bPickPane = 1;
  hub.m_iPickPane = 1;
  gPropertyListFenx->remove("Pickpane Settings");
  // Copied after the removal, so the comparison below catches any key a dropped write might have
  // added.
  const QVariantMap before = *gPropertyListFenx;
  EXPECT_EQ(getLong(7), -12345);
  QString s = QStringLiteral("kept");
  NConfigMethods::GetConfig(4, &s);
  EXPECT_EQ(s, "kept");
  NConfigMethods::SetConfig(7, 2);
  NConfigMethods::SetConfig(4, QStringLiteral("x"));
  EXPECT_EQ(*gPropertyListFenx, before);
  EXPECT_EQ(gPropertyList, gPropertyListFenx);
}

// Nothing is opened in this test, so gPropertyList is null throughout and each call has to cope
// with that. The plain getters leave the output alone; the profile getters overwrite it before
// they report failure.
TEST_F(NConfig, OnAClosedConfigurationGettersLeaveTheirOutputsAndProfileGettersSetThenFail) {
  long v = -7;
  NConfigMethods::GetConfig(7, &v);
  NConfigMethods::GetConfig(53, &v);
  EXPECT_EQ(v, -7);
  QString s = QStringLiteral("kept");
  NConfigMethods::GetConfig(4, &s);
  EXPECT_EQ(s, "kept");
  // The setters return nothing, so the test here is that they come back without a set to write to.
  // The last line checks that none of the calls created one.
  NConfigMethods::SetConfig(7, 1);
  NConfigMethods::SetConfigWithDevice(7, 1, 40);
  EXPECT_FALSE(NConfigMethods::GetArrayForKey(48).isValid());
  EXPECT_EQ(NConfigMethods::AddConfigInArray(48, "x"), kKRConfigArrayFailed);
  EXPECT_EQ(NConfigMethods::SaveConfig(44), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SaveConfig(), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::VerifyValidateConfig(), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::ResetResolutions(16), kKRConfigFailed);
  long pre = -7;
  NConfigMethods::GetPPPredefSettingListValue(2, 7, &pre);
  EXPECT_EQ(pre, -7);

  long index = 5;
  EXPECT_EQ(NConfigMethods::GetConfigSettingIndex(&index), kKRConfigFailed);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(NConfigMethods::SetConfigSettingIndex(1), kKRConfigFailed);
  // The count starts from profile 0 and therefore answers 1 even without a set.
  EXPECT_EQ(NConfigMethods::GetConfigSettingCount(), 1);
  long at = -7;
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(0, 7, &at), kKRConfigFailed);
  EXPECT_EQ(at, 0);
  s = QStringLiteral("kept");
  EXPECT_EQ(NConfigMethods::GetConfigAtIndex(0, 4, &s), kKRConfigFailed);
  EXPECT_TRUE(s.isNull());
  long repeat = 0;
  // The search succeeds without a set as well and reports 20, the number for a name not found.
  EXPECT_EQ(NConfigMethods::GetConfigRepeatSettingIndex("Other", &repeat), 0);
  EXPECT_EQ(repeat, 20);
  EXPECT_EQ(NConfigMethods::SetConfigAtIndex(0, 7, 1L), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::AddConfigSettingAtIndex(1, "P"), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::DeleteConfigSettingAtIndex(1), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::ReplaceConfigSettingAtIndex(1, 0), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::MoveConfigSettingAtIndex(1, 1), kKRConfigFailed);
  NConfigMethods::SetPPPredefToPPCustom(2);
  EXPECT_EQ(gPropertyList, nullptr);
}

// The device type argument selects the set to write: 40 puts the 2 in the overhead set and leaves
// the ordinary one at its default 5. That set stays current after the call, so later calls without
// a device type use it too.
TEST_F(NConfig, SetConfigWithDeviceWritesTheSetOfTheDeviceTypeAndLeavesItCurrent) {
  open(16);
  NConfigMethods::SetConfigWithDevice(7, 2, 40);
  EXPECT_EQ(intOf(*gPropertyListLenk, 7), 2);
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 5);
  EXPECT_EQ(gPropertyList, gPropertyListLenk);
  NConfigMethods::SetConfigWithDevice(53, 100, 40);  // held only in the ordinary set
  EXPECT_EQ(intOf(*gPropertyListFenx, 53), 100);
  // 788 is the default, so the overhead set's own copy of kind 53 was not touched.
  EXPECT_EQ(intOf(*gPropertyListLenk, 53), 788);
  NConfigMethods::SetConfigWithDevice(4, QStringLiteral("Head"), 16);
  EXPECT_EQ(gPropertyListFenx->value("File name head").toString(), "Head");
  EXPECT_EQ(gPropertyList, gPropertyListFenx);
}

// Adding puts the string at the end of the array under the kind. A null string, a kind without a
// value and a kind holding a number are refused with the array error.
TEST_F(NConfig, ArraysUnderAKind) {
  writeDomain(storedDomain({{"First Launch List", QVariantList{"com.a"}}}));
  open(16);
  EXPECT_EQ(NConfigMethods::GetArrayForKey(48).toList(), QVariantList{"com.a"});
  EXPECT_EQ(NConfigMethods::AddConfigInArray(48, "com.b"), 0);
  EXPECT_EQ(NConfigMethods::GetArrayForKey(48).toList(), (QVariantList{"com.a", "com.b"}));
  EXPECT_EQ(NConfigMethods::AddConfigInArray(43, "x"), kKRConfigArrayFailed);
  EXPECT_EQ(NConfigMethods::AddConfigInArray(53, "x"), kKRConfigArrayFailed);  // a number is not an array
  EXPECT_EQ(NConfigMethods::AddConfigInArray(48, QString()), kKRConfigArrayFailed);
  // Kind 66 has no entries in the domain written above, and the first one added is then the whole
  // array.
  EXPECT_EQ(NConfigMethods::AddConfigInArray(66, "first"), 0);
  EXPECT_EQ(NConfigMethods::GetArrayForKey(66).toList(), QVariantList{"first"});
  // A value that is not an array comes back as an invalid QVariant, not as an empty list.
  EXPECT_FALSE(NConfigMethods::GetArrayForKey(53).isValid());
}

// These calls check that the values they would save are present in memory. Removing the value of
// kind 44 makes its own check fail and the check of the whole configuration with it.
TEST_F(NConfig, SaveChecksReportMissingValuesAndWriteNothing) {
  writeDomain(storedDomain({{"Compress Rate 1", 500}}));
  // Taken before open, so the comparison at the end covers opening as well as the checks.
  const QVariantMap domainBefore = kr::test::readDomainFile();
  open(16);
  EXPECT_EQ(NConfigMethods::SaveConfig(), 0);
  EXPECT_EQ(NConfigMethods::SaveConfig(67), 0);
  EXPECT_EQ(NConfigMethods::SaveConfig(44), 0);
  EXPECT_EQ(NConfigMethods::SaveConfig(43), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SaveStatusWndConfig(), 0);
  EXPECT_EQ(NConfigMethods::SaveApplicationID(), 0);
  gPropertyListFenx->remove("Multifeed Delete Scanned File");
  EXPECT_EQ(NConfigMethods::SaveConfig(44), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SaveConfig(), kKRConfigFailed);
  gPropertyListFenx->remove("Status window top");
  EXPECT_EQ(NConfigMethods::SaveStatusWndConfig(), kKRConfigFailed);
  // The overhead check of a device-settings kind always answers 0.
  NConfigMethods::ChangeConfigWithDevice(40);
  gPropertyListLenk->remove("QTbl");
  EXPECT_EQ(NConfigMethods::SaveConfig(33), 0);
  // The form with a device type does look in the overhead set: it fails for the removed kind 33
  // and passes for 7, which is still there.
  EXPECT_EQ(NConfigMethods::SaveConfigWithDevice(33, 93, 40), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SaveConfigWithDevice(7, 93, 40), 0);
  EXPECT_EQ(kr::test::readDomainFile(), domainBefore);
}

// The whole check and the reset both have to leave the ordinary set current, which the pointer
// comparisons confirm.
TEST_F(NConfig, TheWholeSaveCheckLeavesTheCurrentSetWhereItWas) {
  open(16);
  EXPECT_EQ(NConfigMethods::SaveConfig(), 0);
  EXPECT_EQ(gPropertyList, gPropertyListFenx);
  EXPECT_EQ(NConfigMethods::ResetResolutions(2), 0);
  EXPECT_EQ(gPropertyList, gPropertyListFenx);
  // The default resolution is 1 for device type 2 and 5 for 16. The reset writes it both at the
  // top level and in the quick-launch settings.
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 1);
  EXPECT_EQ(intOf(gPropertyListFenx->value("Pickpane Settings").toMap(), 7), 1);
  gPropertyListFenx->remove("Pickpane Settings");
  // The top level is written before the missing quick-launch settings are noticed: the call fails,
  // yet the value has already gone from 1 to 5.
  EXPECT_EQ(NConfigMethods::ResetResolutions(16), kKRConfigFailed);
  EXPECT_EQ(intOf(*gPropertyListFenx, 7), 5);
}

// Rewriting the domain after open leaves both profiles in memory with number 2 current. The second
// call still fails, so the profile is looked up in the domain file.
TEST_F(NConfig, SaveApplicationIDOfAStoredProfileNeedsItInTheDomain) {
  const QVariantList two{storedProfile("A"), storedProfile("B")};
  writeDomain(storedDomain({{"Setting Index", 2}, {"Scanning Settings", two}}));
  open(16);
  EXPECT_EQ(NConfigMethods::SaveApplicationID(), 0);
  writeDomain(storedDomain({{"Scanning Settings", QVariantList{storedProfile("A")}}}));  // profile 2 is gone
  EXPECT_EQ(NConfigMethods::SaveApplicationID(), kKRConfigFailed);
}

// Each row rewrites the domain without opening it. A device type that is missing, not a number or
// not accepted gives DEFAULT_DEVICE_TYPE, which is 30 here, while 0 and 162 are accepted as
// stored.
TEST_F(NConfig, DeviceTypeAndCropReportAreReadFromTheDomainAtEachCall) {
  struct DeviceRow {
    QVariant stored;
    unsigned char expected;
  };
  DEFAULT_DEVICE_TYPE = 30;
  // 296 is 256 + 40, so cut to one byte it would look like the accepted type 40. The expected 30
  // requires the check to come before the value is narrowed.
  for (const DeviceRow& r : {DeviceRow{41, 30}, DeviceRow{162, 162}, DeviceRow{0, 0}, DeviceRow{40, 40},
                             DeviceRow{"16", 30}, DeviceRow{296, 30}, DeviceRow{QVariant(), 30}}) {
    SCOPED_TRACE(r.stored.toString().toStdString());
    writeDomain(r.stored.isValid() ? QVariantMap{{"Device Type", r.stored}} : QVariantMap{{"Other", 1}});
    unsigned char t = 99;
    EXPECT_EQ(NConfigMethods::GetDeviceType(&t), 0);
    EXPECT_EQ(t, r.expected);
  }
  EXPECT_EQ(NConfigMethods::GetDeviceType(nullptr), kKRConfigFailed);
  struct CropRow {
    QVariant stored;
    long expected;
  };
  for (const CropRow& r : {CropRow{QVariant(), 1}, CropRow{5, 1}, CropRow{0, 0}, CropRow{"on", -3}}) {
    writeDomain(r.stored.isValid() ? QVariantMap{{"Crop Report", r.stored}} : QVariantMap{{"Other", 1}});
    // The preset shows which rows write: a missing value and 5 both give 1, 0 gives 0, and the
    // string "on" leaves the -3 in place although the call returns 0.
    long v = -3;
    EXPECT_EQ(NConfigMethods::GetCropReport(&v), 0);
    EXPECT_EQ(v, r.expected);
  }
  EXPECT_EQ(NConfigMethods::SetDeviceType(40), 0);
  EXPECT_EQ(NConfigMethods::SetCropReport(1), 0);
  // Both setters return 0, yet the domain file gains no "Device Type" key.
  EXPECT_FALSE(kr::test::readDomainFile().contains("Device Type"));
  // With this bundle as the main one, reading and setting the device type fail where they returned
  // 0 before. The switch therefore comes after the other checks.
  kr::bundle::setMainBundlePath(kr::test::makeManagerBundle(kr::test::freshDir("noid"), 0, false).string());
  unsigned char t = 7;
  EXPECT_EQ(NConfigMethods::GetDeviceType(&t), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SetDeviceType(40), kKRConfigFailed);
}

// Profile 1 is current at first, and the top level differs from it in "File Split", so the summary
// shows which of the two it was built from.
TEST_F(NConfig, ManagerSettingsForAnExtensionApplication) {
  QVariantMap profile = storedProfile("P");
  profile.insert("PDFSearchable", 1);
  profile.insert("PDFPageOcr", 0);
  profile.insert("PDFLagOcr", 3);
  profile.insert("File Split", 1);
  profile.insert("Split Page Number", 4);
  writeDomain(storedDomain({{"Setting Index", 1}, {"File Split", 0}, {"Scanning Settings", QVariantList{profile}}}));
  open(16);
  KRConfigSetManagerSettingsSource([] { return KRConfigManagerSettingsState{false, 1, 6}; });
  QVariantMap out;
  EXPECT_EQ(NConfigMethods::GetManagerSettings(&out, false), 0);
  // "CancelPDFs" is the reverse of the first field supplied by the source: false gives 1 here, and
  // true gives 0 below. "Split Page Num" is the profile's 4 because its "File Split" is 1.
  EXPECT_EQ(out, (QVariantMap{{"CancelPDFs", 1}, {"PDFPages", 6}, {"ManagerOCR", 1}, {"PDFPageOCR", 0},
                              {"PDFLagOCR", 3}, {"Split Page Num", 4}}));
  KRConfigSetManagerSettingsSource([] { return KRConfigManagerSettingsState{true, 1, 6}; });
  NConfigMethods::SetConfigSettingIndex(0);
  // Cleared so that an entry left from the call before cannot satisfy the checks.
  out.clear();
  EXPECT_EQ(NConfigMethods::GetManagerSettings(&out, false), 0);
  EXPECT_EQ(out.value("CancelPDFs").toInt(), 0);
  EXPECT_EQ(out.value("Split Page Num").toInt(), 0);  // "File Split" 0 at the top level
  // The second argument asks for the quick-launch summary; m_bPickPane is not set in this test.
  // Index 2 then takes the values from the first predefined setting.
  hub.m_iPickPane = 2;
  out.clear();
  EXPECT_EQ(NConfigMethods::GetManagerSettings(&out, true), 0);
  EXPECT_EQ(out, (QVariantMap{{"CancelPDFs", 0}, {"PDFPages", 6}, {"ManagerOCR", 0}, {"PDFPageOCR", 1},
                              {"PDFLagOCR", 10}, {"Split Page Num", 0}}));
  hub.m_iPickPane = 1;
  gPropertyListFenx->remove("Pickpane Settings");
  // Index 1 needs the custom setting, so its removal makes the summary fail.
  EXPECT_EQ(NConfigMethods::GetManagerSettings(&out, true), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::GetManagerSettings(nullptr, false), kKRConfigFailed);
}

// These overloads work on the dictionary passed in, not on the opened sets. With language 0
// position 2 is stored as 9 under kind 26 and read back as 2.
TEST_F(NConfig, TheDictionaryFormsConvertThePageSizeCode) {
  open(16);
  LANG_ID = 0;
  QVariantMap d;
  NConfigMethods::SetConfig(26, 2, &d);
  EXPECT_EQ(intOf(d, 26), 9);
  long v = -1;
  NConfigMethods::GetConfig(26, &v, &d);
  EXPECT_EQ(v, 2);
  NConfigMethods::SetConfig(27, 3, &d);
  NConfigMethods::GetConfig(27, &v, &d);
  EXPECT_EQ(v, 12);
  // A key missing from the dictionary writes 0, or a null string for the text form. The forms
  // without a dictionary leave the output alone when they have nothing to read.
  NConfigMethods::GetConfig(53, &v, &d);
  EXPECT_EQ(v, 0);
  QString s = "x";
  NConfigMethods::GetConfig(4, &s, &d);
  EXPECT_TRUE(s.isNull());
  NConfigMethods::SetConfig(4, QStringLiteral("Head"), &d);
  NConfigMethods::GetConfig(4, &s, &d);
  EXPECT_EQ(s, "Head");
  // A null string is ignored and does not clear the entry, so "Head" stays.
  NConfigMethods::SetConfig(4, QString(), &d);
  EXPECT_EQ(d.value("File name head").toString(), "Head");
}
