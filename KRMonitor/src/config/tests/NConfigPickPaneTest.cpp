// Quick-launch settings: the stored mode, the predefined settings and the
// copy of a predefined setting into the custom one.
#include <gtest/gtest.h>

#include "KRAppGlobals.h"
#include "KRConfigTestUtil.h"
#include "NConfigMethods.h"

using kr::test::NConfig;
using kr::test::intOf;
using kr::test::storedDomain;
using kr::test::writeDomain;

// The configuration is never opened here: GetPickPaneMode answers from the domain file just
// written and from DEFAULT_DEVICE_TYPE. With no stored mode it is on, with index 3 for device type
// 2 and index 2 for 14, 16, 30 and 40. A mode stored as the string "1" counts as missing. With
// mode 1 an index that is missing, a string or 7 becomes 1, and mode 0 still hands back its stored
// index 3.
TEST_F(NConfig, TheStoredQuickLaunchMode) {
  struct Row {
    QVariant mode;
    QVariant index;
    unsigned char deviceType;
    unsigned char on;
    long expectedIndex;
  };
  const Row rows[] = {
      {QVariant(), QVariant(), 14, 1, 2}, {QVariant(), QVariant(), 16, 1, 2}, {QVariant(), QVariant(), 30, 1, 2},
      {QVariant(), QVariant(), 40, 1, 2}, {QVariant(), QVariant(), 2, 1, 3},  {"1", QVariant(), 16, 1, 2},
      {0, 3, 16, 0, 3},                   {1, 7, 16, 1, 1},                   {1, "2", 16, 1, 1},
      {1, QVariant(), 16, 1, 1},          {3, 1, 16, 1, 3},                   {9, 1, 2, 1, 3},
      {-1, 1, 16, 1, 2},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mode.toString().toStdString() + "/" + r.index.toString().toStdString() + "/" +
                 std::to_string(r.deviceType));
    DEFAULT_DEVICE_TYPE = r.deviceType;
    // The unrelated key keeps the domain from being empty in rows that store neither mode nor
    // index.
    QVariantMap domain{{"Other", 1}};
    if (r.mode.isValid()) domain.insert("Pickpane Mode", r.mode);
    if (r.index.isValid()) domain.insert("Pickpane Mode index", r.index);
    writeDomain(domain);
    // 7 and 0 are values no row expects, so a call that left either output alone would show up.
    unsigned char on = 7;
    long index = 0;
    EXPECT_EQ(NConfigMethods::GetPickPaneMode(&on, &index), 0);
    EXPECT_EQ(on, r.on);
    EXPECT_EQ(index, r.expectedIndex);
  }
  // While an extension application has registered the manager the mode is off.
  hub.m_bRegisterByExtApp = true;
  unsigned char on = 1;
  // The index is an input as well in this state: 0 comes back as 1, while the 4 tried next is left
  // as it is.
  long index = 0;
  EXPECT_EQ(NConfigMethods::GetPickPaneMode(&on, &index), 0);
  EXPECT_EQ(on, 0);
  EXPECT_EQ(index, 1);
  index = 4;
  NConfigMethods::GetPickPaneMode(&on, &index);
  EXPECT_EQ(index, 4);
  EXPECT_EQ(NConfigMethods::SetPickPaneMode(1, 2), 0);
}

// Predefined settings are addressed by the quick-launch index, so 2, 3 and 4 name list entries 0,
// 1 and 2. A number past the end or a kind without a value still writes the output, as 0 or a null
// string.
TEST_F(NConfig, PredefinedQuickLaunchSettings) {
  open(16);
  long v = -1;
  NConfigMethods::GetPPPredefSettingListValue(3, 7, &v);
  EXPECT_EQ(v, 1);
  NConfigMethods::GetPPPredefSettingListValue(4, 7, &v);
  EXPECT_EQ(v, 3);
  NConfigMethods::GetPPPredefSettingListValue(5, 7, &v);  // no such entry
  EXPECT_EQ(v, 0);
  // Set back to -1 because the call before already left 0, the value expected next.
  v = -1;
  NConfigMethods::GetPPPredefSettingListValue(2, 43, &v);
  EXPECT_EQ(v, 0);
  QString s = "x";
  NConfigMethods::GetPPPredefSettingListStringValue(2, 39, &s);
  EXPECT_EQ(s, "Default");
  NConfigMethods::GetPPPredefSettingListStringValue(2, 7, &s);
  EXPECT_TRUE(s.isNull());
  // Rebuilt at every reset: a change in memory is gone after the next open.
  QVariantList pre = gPropertyListFenx->value("Korrivan PPPreSettings").toList();
  // toList() returns a copy, so the shortened list has to be inserted again to change the set in
  // memory.
  pre.removeLast();
  gPropertyListFenx->insert("Korrivan PPPreSettings", pre);
  open(2);
  EXPECT_EQ(gPropertyListFenx->value("Korrivan PPPreSettings").toList().size(), 3);
  NConfigMethods::GetPPPredefSettingListValue(2, 7, &v);
  EXPECT_EQ(v, 5);
  NConfigMethods::GetPPPredefSettingListValue(2, 13, &v);
  EXPECT_EQ(v, 1);  // the device type's own defaults
}

// The stored custom setting starts with resolution 2 and predefined setting 4 carries 3, so
// reading 3 afterwards proves the copy took place. The extension dictionary must survive it.
TEST_F(NConfig, APredefinedSettingBecomesTheCustomOneAndKeepsItsExtensionSettings) {
  writeDomain(storedDomain({{"Pickpane Settings", QVariantMap{{"Extension App Settings", QVariantMap{{"k", "v"}}},
                                                               {"Resolutions", 2}}}}));
  open(16);
  NConfigMethods::SetPPPredefToPPCustom(4);
  const QVariantMap pp = gPropertyListFenx->value("Pickpane Settings").toMap();
  EXPECT_EQ(intOf(pp, 7), 3);
  EXPECT_EQ(pp.value("Extension App Settings").toMap().value("k").toString(), "v");
  NConfigMethods::SetPPPredefToPPCustom(5);  // no such entry: nothing changes
  EXPECT_EQ(gPropertyListFenx->value("Pickpane Settings").toMap(), pp);
}

// The check passes when the dictionary holds the key of the kind: 7 is there, 8 is not, and 43 has
// no value to look for. Despite the name, neither the dictionary nor the domain file is changed.
TEST_F(NConfig, TheQuickLaunchSaveCheckNeedsTheKind) {
  open(16);
  const QVariantMap before = kr::test::readDomainFile();
  QVariantMap dict{{"Resolutions", 5}};
  EXPECT_EQ(NConfigMethods::SavePPConfig(7, &dict), 0);
  EXPECT_EQ(NConfigMethods::SavePPConfig(8, &dict), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SavePPConfig(43, &dict), kKRConfigFailed);
  EXPECT_EQ(NConfigMethods::SavePPConfig(7, nullptr), kKRConfigFailed);
  EXPECT_EQ(dict, (QVariantMap{{"Resolutions", 5}}));
  EXPECT_EQ(kr::test::readDomainFile(), before);
}
