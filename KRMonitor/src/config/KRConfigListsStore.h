// The configuration store's lists backend: the application lists of the
// ordinary set (KRConfigAppLists.h), the custom page sizes
// (KRCustomPageSizes.h) and the labels of extension applications
// (NExtAppConfigMethods::GetLabel). Hidden extension entries, the extension
// list's checks and the bundle's own extension list keep the null backend's
// behaviour. Every program that opens the store installs it with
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
  void validateLists(QVariantMap* ordinary, QVariantMap* set, bool overheadSet) override;
  int customPageCount(const QVariantMap& set) const override;
  bool customPageIdExists(const QVariantMap& set, long id) const override;
  QString applicationLabel(const QString& location, const QString& labelPlist) const override;
};

// Installs a KRConfigListsStore (main thread, configuration closed).
void KRConfigInstallStoreLists();
