// What the configuration store's own rules need of the lists that live in its
// settings sets but are kept by their own code: the application lists
// (predefined viewers, extension applications, the user's applications), the
// custom page sizes, and the look-ups of applications that the first-run
// default profiles are made for.
//
// The store calls these members while it holds its settings lock and hands
// them the dictionaries they work on; an implementation works on those
// dictionaries only and must not call back into NConfigMethods. Members are
// called on the main thread (opening, validation, profile creation).
//
// KRConfigLists itself is the null backend: every list is empty, nothing is
// hidden or checked, no application label is known, and no predefined viewer
// is installed (the rebuild only removes the old list). Its application
// finder is real: a candidate path that exists, else the launch layer's look-up
// by bundle identifier. The code that keeps the lists installs a subclass with
// KRConfigSetLists before the configuration is first opened.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

// An application of the manager bundle's own extension list that asks for a
// default profile: found, its launch-bundle check passed, "NeedAddProfile" set.
struct KRBundledExtApp {
  QString bundleId;      // "Application Bundle"
  QString location;      // the application's folder
  QString labelPlist;    // "Application Infoplist", relative to the location
};

class KRConfigLists {
 public:
  enum class AppList { Predefined, Extension, User };

  KRConfigLists() = default;
  virtual ~KRConfigLists() = default;
  KRConfigLists(const KRConfigLists&) = delete;
  KRConfigLists& operator=(const KRConfigLists&) = delete;

  // --- application lists, all in the ordinary settings set -----------------
  // Entries of a list (0 when it is absent).
  virtual int appCount(const QVariantMap& ordinary, AppList list) const;
  // "Application Command" of the entry at a 1-based position; false when the
  // position is outside the list or the entry has no command.
  virtual bool appCommand(const QVariantMap& ordinary, AppList list, int position, long* command) const;
  // "Application Command" of the extension entry whose "Application Bundle"
  // equals `bundleId` without regard to case.
  virtual bool extensionCommandForBundle(const QVariantMap& ordinary, const QString& bundleId, long* command) const;
  // "Application Name" of the first predefined entry whose "Application
  // Location" is the folder `location`; a null QString when none is.
  virtual QString predefinedNameForLocation(const QVariantMap& ordinary, const QString& location) const;

  // Rebuilds "Predefine App List" in the ordinary set from the installed PDF
  // viewers; `*defaultCommand` gets the command of the default viewer (0 when
  // none is installed). 0 or 0xC0000001. `ordinary` may be null (no set open).
  virtual int rebuildPredefinedApps(QVariantMap* ordinary, short* defaultCommand);
  // A copy of a stored "Extension App List" without the entries that ask to
  // be hidden; an invalid QVariant for an invalid one.
  virtual QVariant filterExtensionAppList(const QVariant& stored) const;
  // The list checks that end the validation of a whole set: the custom page
  // sizes of `set` (the overhead list when `overheadSet`), then the predefined,
  // user and extension application lists of the ordinary set.
  virtual void validateLists(QVariantMap* ordinary, QVariantMap* set, bool overheadSet);

  // --- custom page sizes of one settings set ("Custom Pagesizes") ----------
  virtual int customPageCount(const QVariantMap& set) const;
  // Whether a size with "Custom Pagesize ID" `id` (100 or more) exists.
  virtual bool customPageIdExists(const QVariantMap& set, long id) const;

  // --- applications of the first-run default profiles ----------------------
  // The first of `paths` that exists (when `onlyIfNotOlder`, only a path
  // whose application is not older than the one found by identifier), else
  // the application found by `bundleId`; a null QString when none is found.
  virtual QString findApplication(const QStringList& paths, const QString& bundleId, bool onlyIfNotOlder) const;
  // The display label of an application from the label file `labelPlist`
  // (relative to `location`, beginning with "/"); null when it has none.
  virtual QString applicationLabel(const QString& location, const QString& labelPlist) const;
  // The applications of the manager bundle's extension list that ask for a profile.
  virtual std::vector<KRBundledExtApp> bundledExtensionApps() const;
};

// Installs the lists (null restores the null backend). Main thread, while the
// configuration is closed.
void KRConfigSetLists(std::shared_ptr<KRConfigLists> lists);
KRConfigLists& KRConfigGetLists();
