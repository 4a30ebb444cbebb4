// The configuration store's lists backend: the application lists of the
// ordinary set (KRConfigAppLists.h), the custom page sizes
// (KRCustomPageSizes.h) and the labels of extension applications
// (NExtAppConfigMethods::GetLabel), and the extension-application registry's
// hidden entries, list checks and the manager bundle's own extension list
// (KRExtAppRegistry.h). Every program that opens the store installs it with
// KRConfigInstallStoreLists() before the first open.
#pragma once

#include "KRConfigLists.h"

class KRConfigListsStore : public KRConfigLists {
 public:
  int appCount(const QVariantMap& ordinary, AppList list) const override;
  bool appCommand(const QVariantMap& ordinary, AppList list, int position, long* command) const override;
  bool extensionCommandForBundle(const QVariantMap& ordinary, const QString& bundleId, long* command) const override;
  QString predefinedNameForLocation(const QVariantMap& ordinary, const QString& location) const override;
  int rebuildPredefinedApps(QVariantMap* ordinary, short* defaultCommand) override;
  QVariant filterExtensionAppList(const QVariant& stored) const override;
  void validateLists(QVariantMap* ordinary, QVariantMap* set, bool overheadSet) override;
  int customPageCount(const QVariantMap& set) const override;
  bool customPageIdExists(const QVariantMap& set, long id) const override;
  QString applicationLabel(const QString& location, const QString& labelPlist) const override;
  std::vector<KRBundledExtApp> bundledExtensionApps() const override;
};

// Installs a KRConfigListsStore (main thread, configuration closed).
void KRConfigInstallStoreLists();
