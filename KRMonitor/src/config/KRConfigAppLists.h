// The application lists of the ordinary settings set, as plain work on the
// dictionaries the caller hands over (it holds the store's lock): the
// predefined viewers ("Predefine App List"), the user's applications
// ("Application List") and the reading of the extension applications
// ("Extension App List"). Wrong types count as missing: a list that is not an
// array is empty, a field of another type is absent. Not for other users;
// NConfigMethods and the store's lists backend (KRConfigListsStore.h) call it.
#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "KRConfigLists.h"

namespace kr::config::apps {

using List = KRConfigLists::AppList;

// One predefined viewer: looked up by bundle identifier, with its command.
struct PredefinedViewer {
  const char* bundleId;
  long command;
  bool mayBeDefault;
  bool versionTest;  // listed only when "CFBundleVersion" reads above 4
};
// The viewers in look-up order (the identifiers are settings).
extern const PredefinedViewer kPredefinedViewers[6];

inline constexpr long kFirstUserId = 100;
inline constexpr long kLastUserId = 199;
inline constexpr long kFirstExtensionId = 200;
inline constexpr long kLastExtensionId = 299;
inline constexpr int kMaxPlainEntries = 10;
inline constexpr int kMaxAppName = 62;

// Keys of the entry fields (a null QString for another index).
QString appFieldKey(unsigned long field);
QString extFieldKey(unsigned long field);
// The key of a list in the ordinary set.
QString listKey(List list);

// The stored list (an empty one when it is absent or not an array).
QVariantList entries(const QVariantMap& ordinary, List list);
int count(const QVariantMap& ordinary, List list);
// The dictionary at a 1-based position; false outside the list or for a non-dictionary.
bool entryAt(const QVariantMap& ordinary, List list, long position, QVariantMap* out);
// A field of an entry: a number read as a 32-bit integer, or a string.
bool intField(const QVariantMap& entry, const QString& key, long* out);
bool stringField(const QVariantMap& entry, const QString& key, QString* out);
// The 1-based position of the entry whose "Application Command" is `command`; 0 when none.
long positionOfCommand(const QVariantMap& ordinary, List list, long command);

// Validation of the predefined or the user list. The user list's repairs
// take their ids after "Custom App Index" of `set` (passing over ids in use)
// and store the last one there.
void validatePlainList(QVariantMap* ordinary, QVariantMap* set, bool predefined);

// Rebuilds "Predefine App List" of `ordinary` (may be null: only the default
// is found). 0 or 0xC0000001. Look-ups are cached and checked against the
// desktop entries and bundles they came from, so a change on disk is seen at
// the next rebuild while an unchanged disk costs a few file checks.
int rebuildPredefined(QVariantMap* ordinary, short* defaultCommand);

// Writes a predefined entry at a 1-based position (1..10), replacing or
// appending (a position past the end appends); false for another position.
bool putPredefined(QVariantMap* ordinary, long position, long command, const QString& name, const QString& location);

}  // namespace kr::config::apps
