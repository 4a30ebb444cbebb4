// Fixtures of the configuration store's tests: a manager bundle of the test's
// own (its identifier names the preferences domain; its string table sets
// "AppLanguage"), the domain written as a test wants it, a hub and a scan
// controller with explicit fields, and a settable stand-in for the lists.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "KRConfigLists.h"
#include "KrFakeScanController.h"
#include "KRUIControllerBase.h"

namespace kr::test {

inline const QString kTestBundleId = QStringLiteral("com.korrivan.test.ConfigStore");

// Makes "<dir>/Manager.app" with an Info.plist naming kTestBundleId (no
// identifier when `withIdentifier` is false) and an English string table with
// "AppLanguage" `appLanguage`; returns the bundle's path.
std::filesystem::path makeManagerBundle(const std::filesystem::path& dir, int appLanguage, bool withIdentifier = true);

// Replaces the whole preferences domain of kTestBundleId; removes it for an empty map.
void writeDomain(const QVariantMap& domain);
QVariantMap readDomainFile();

// A domain that passes the read: "Device Type" and "Plist Version" 6010 plus `extra`.
QVariantMap storedDomain(const QVariantMap& extra = {}, int deviceType = 16);

// A profile dictionary as a user's stored profile looks (every profile kind).
QVariantMap storedProfile(const QString& name);

// The lists as a test wants them.
class FakeLists : public KRConfigLists {
 public:
  std::vector<long> predefined, extension, user;        // commands by position
  std::map<QString, long> extensionByBundle;             // lower-case bundle id → command
  int customOrdinary = 0, customOverhead = 0;            // counts
  std::vector<long> customIdsOrdinary, customIdsOverhead;
  short defaultViewer = 0;
  std::map<QString, QString> found;                      // bundle id → location
  std::map<QString, QString> labels;                     // location + label file → label
  std::map<QString, QString> predefinedNames;            // location → name
  std::vector<KRBundledExtApp> bundled;
  std::set<QString> hidden;                              // "Application Bundle"s the filter leaves out
  int validateCalls = 0;
  int rebuildCalls = 0;

  int appCount(const QVariantMap&, AppList list) const override;
  bool appCommand(const QVariantMap&, AppList list, int position, long* command) const override;
  bool extensionCommandForBundle(const QVariantMap&, const QString& bundleId, long* command) const override;
  QString predefinedNameForLocation(const QVariantMap&, const QString& location) const override;
  int rebuildPredefinedApps(QVariantMap* ordinary, short* defaultCommand) override;
  QVariant filterExtensionAppList(const QVariant& stored) const override;
  void validateLists(QVariantMap*, QVariantMap*, bool) override { ++validateCalls; }
  int customPageCount(const QVariantMap& set) const override;
  bool customPageIdExists(const QVariantMap& set, long id) const override;
  QString findApplication(const QStringList& paths, const QString& bundleId, bool onlyIfNotOlder) const override;
  QString applicationLabel(const QString& location, const QString& labelPlist) const override;
  std::vector<KRBundledExtApp> bundledExtensionApps() const override { return bundled; }
};

// Every test: its own bundle and domain, a hub with quick-launch mode off,
// a scan controller of hardware type 16, the null lists (or `lists`).
class NConfig : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens for `deviceType` and expects success.
  void open(unsigned char deviceType = 16);
  std::shared_ptr<FakeLists> useFakeLists();

  KRUIControllerBase hub;
  KrFakeScanController scan;
  std::filesystem::path bundle;
};

long intOf(const QVariantMap& dict, unsigned long kind);

// GetConfig of `kind` into a number (-12345 when it writes none) or a string
// ("unset" when it writes none).
long getLong(unsigned long kind);
QString getString(unsigned long kind);

// A set's "Scanning Settings" (its profiles).
QVariantList profilesOf(const QVariantMap* set);

}  // namespace kr::test
