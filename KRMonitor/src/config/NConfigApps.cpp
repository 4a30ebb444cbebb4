// The application lists as NConfigMethods offers them: the predefined viewers
// and the user's applications, the popup numbering that joins them with the
// extension applications, the file format an application asks for, and the
// reading of the extension-application list.
#include <QUrl>

#include "KRConfigAppLists.h"
#include "KRConfigInternal.h"
#include "KRExtAppConfigController.h"
#include "KRLogGlobals.h"
#include "KRTraceRing.h"
#include "KRConsoleLog.h"
#include "NConfigMethods.h"

using namespace kr::config;
namespace apps = kr::config::apps;
using List = KRConfigLists::AppList;

namespace {

// The check's own status for an extension entry that is absent or yields no settings path; other
// results come from the controller, and GetAppListPopupButtonIndex treats anything but 0 as a
// refusal.
constexpr int kEntryUnusable = static_cast<int>(0xF0000001u);
constexpr uint32_t kTraceGuard = 0x80000601u;

List plain(bool predefined) { return predefined ? List::Predefined : List::User; }

void traceOutOfRange(const char* function) {
  if (dwTrcOnOffFlg & kTraceGuard) WriteLog(3, function, 1, -4960, "Out of app list array range");
}

// Returns a reference to the live dictionary, not a copy, so the caller must hold a guard for as
// long as it uses the result. The static empty map stands in while the store is closed.
const QVariantMap& ordinaryOrEmpty() {
  static const QVariantMap empty;
  return gPropertyListFenx ? *gPropertyListFenx : empty;
}

// The file of an extension entry's settings: the location with the relative
// plist, else the installed plist; empty when the entry names neither.
QString extensionSettingsFile(const QVariantMap& entry) {
  QString location, relative, installed;
  // The location is needed in both cases: an entry without one gives an empty path even if it
  // names an installed plist. The location and the relative plist are joined with no separator
  // added, so one of them has to carry the slash.
  const bool hasLocation = apps::stringField(entry, apps::extFieldKey(kKRExtAppFieldLocation), &location);
  if (hasLocation && apps::stringField(entry, apps::extFieldKey(kKRExtAppFieldPlistLocation), &relative))
    return location + relative;
  if (!hasLocation) return QString();
  if (apps::stringField(entry, apps::extFieldKey(kKRExtAppFieldPlistInstallLocation), &installed)) return installed;
  return QString();
}

}  // namespace

// ----- plain lists ----------------------------------------------------------

QString NConfigMethods::GetAppListKeyString(short field) {
  // The sign is tested before the cast, because -1 as an unsigned long would become a huge field
  // number.
  return field < 0 ? QString() : apps::appFieldKey(static_cast<unsigned long>(field));
}

int NConfigMethods::GetAppListCount(bool predefined) {
  ReadGuard guard;
  return gPropertyListFenx ? apps::count(*gPropertyListFenx, plain(predefined)) : 0;
}

// When the store is closed or the position names no entry, the caller's number stays as it was, so
// a default set beforehand survives. The string overload clears its output first instead.
void NConfigMethods::GetAppListConfig(long position, unsigned long field, long* value, bool predefined) {
  if (!value) return;
  ReadGuard guard;
  QVariantMap entry;
  if (!gPropertyListFenx || !apps::entryAt(*gPropertyListFenx, plain(predefined), position, &entry)) return;
  apps::intField(entry, apps::appFieldKey(field), value);
}

void NConfigMethods::GetAppListConfig(long position, unsigned long field, QString* value, bool predefined) {
  if (!value) return;
  *value = QString();
  ReadGuard guard;
  QVariantMap entry;
  if (!gPropertyListFenx || !apps::entryAt(*gPropertyListFenx, plain(predefined), position, &entry)) return;
  apps::stringField(entry, apps::appFieldKey(field), value);
}

// Replaces the entry at a 1-based position or appends one. Description, format and command matter
// only for the user list. Since an append needs a position above the current size yet no higher
// than kMaxPlainEntries, this method cannot grow a list past that limit.
void NConfigMethods::SetAppListConfig(long position, const QString& name, const QString& location, long supportFormat,
                                      const QString& description, long command, bool predefined) {
  WriteGuard guard;
  if (position < 1 || position > apps::kMaxPlainEntries) {
    traceOutOfRange("NConfigMethods::SetAppListConfig");
    return;
  }
  if (!gPropertyListFenx) return;
  const List list = plain(predefined);
  QVariantList l = apps::entries(*gPropertyListFenx, list);
  // Turns a null string into an empty one, so the stored value is a real string and not a null
  // QString.
  auto text = [](const QString& s) { return s.isNull() ? QString(QLatin1String("")) : s; };
  QVariantMap entry{{apps::appFieldKey(kKRAppFieldName), text(name)},
                    {apps::appFieldKey(kKRAppFieldLocation), text(location)}};
  if (!predefined) {
    entry.insert(apps::appFieldKey(kKRAppFieldDescription), text(description));
    entry.insert(apps::appFieldKey(kKRAppFieldSupportFormat), number(supportFormat));
    if (position <= l.size()) {
      // A replaced user entry keeps its stored command and the argument is ignored, because
      // profiles refer to an application by that command. The entry is built anew, so the command
      // has to be carried over by hand.
      const QVariant old = l[position - 1].toMap().value(apps::appFieldKey(kKRAppFieldCommand));
      if (old.isValid()) entry.insert(apps::appFieldKey(kKRAppFieldCommand), old);
    } else {
      // Only a new user entry takes the command from the argument, and only then is key 72 in
      // gPropertyList set back to 0. With three entries, position 7 comes here and the entry ends
      // up fourth.
      entry.insert(apps::appFieldKey(kKRAppFieldCommand), number(command));
      if (gPropertyList) gPropertyList->insert(KRConfigKeyString(72), number(0));
    }
  }
  // A position past the end appends (the settings windows may skip an entry).
  if (position <= l.size())
    l[position - 1] = entry;
  else
    l.append(entry);
  // The list was changed as a local copy; without this insert the dictionary would keep the old
  // one.
  gPropertyListFenx->insert(apps::listKey(list), l);
}

void NConfigMethods::SetPredefAppListConfig(long position, long command, const QString& name,
                                            const QString& location) {
  WriteGuard guard;
  if (position < 1 || position > apps::kMaxPlainEntries) {
    traceOutOfRange("NConfigMethods::SetPredefAppListConfig");
    return;
  }
  apps::putPredefined(gPropertyListFenx, position, command, name, location);
}

// Later entries move up one place but keep their commands: deleting the first of commands 1, 2, 3
// leaves command 2 at position 1. Code that holds an id must therefore look it up with
// positionOfCommand. A position outside the list is ignored without a trace.
void NConfigMethods::DeleteAppListItem(long position, bool predefined) {
  WriteGuard guard;
  if (!gPropertyListFenx) return;
  const List list = plain(predefined);
  QVariantList l = apps::entries(*gPropertyListFenx, list);
  if (position < 1 || position > l.size()) return;
  l.removeAt(position - 1);
  gPropertyListFenx->insert(apps::listKey(list), l);
}

// Takes the write guard although it reads like a getter, because the rebuild is handed the live
// dictionary.
int NConfigMethods::GetPredefApps(short& defaultCommand) {
  WriteGuard guard;
  return apps::rebuildPredefined(gPropertyListFenx, &defaultCommand);
}

int NConfigMethods::VerifyValidateAppList(bool predefined) {
  WriteGuard guard;
  apps::validatePlainList(gPropertyListFenx, gPropertyList, predefined);
  return 0;
}

// ----- the popup: predefined 1..P, extension P+1..P+E, user P+E+1..P+E+U --------

int NConfigMethods::GetAppListPopupButtonIndex(long applicationID) {
  // The id's range picks the list, and the lists in front of it are added to the position. With P
  // = 6 and E = 2, the second extension gives 8 and the third user application 6 + 2 + 3 = 11. The
  // result 0 means that there is no popup item for the id.
  long p = 0, e = 0, position = 0;
  {
    ReadGuard guard;
    if (!gPropertyListFenx) return 0;
    const QVariantMap& o = *gPropertyListFenx;
    p = apps::count(o, List::Predefined);
    e = apps::count(o, List::Extension);
    // Predefined applications come first in the popup, so the position is already the popup
    // number.
    if (applicationID >= 1 && applicationID <= 99) return static_cast<int>(apps::positionOfCommand(o, List::Predefined, applicationID));
    if (applicationID >= apps::kFirstUserId && applicationID <= apps::kLastUserId) {
      position = apps::positionOfCommand(o, List::User, applicationID);
      return position ? static_cast<int>(p + e + position) : 0;
    }
    if (applicationID < apps::kFirstExtensionId || applicationID > apps::kLastExtensionId) return 0;
    position = apps::positionOfCommand(o, List::Extension, applicationID);
    if (!position) return 0;
  }
  // Runs after the block above has released its guard, so this method does not keep writers
  // waiting while the plist is opened. An extension whose settings cannot be opened is reported as
  // having no popup item.
  if (checkExtAppKorrivanInfoPlist(position) != 0) {
    kr::log::consoleWrite("There is some error occured when open KorrivanInfo.plist file of the application, "
                          "application command = " +
                          std::to_string(applicationID) + "\n");
    return 0;
  }
  return static_cast<int>(p + position);
}

// Values from 50 up are tested as application ids, lower ones as list numbers. That lower range
// starts at p + 2, one above the popup numbering of GetAppListPopupButtonIndex: with P = 6 and E =
// 2 it accepts 8 and 9.
bool IsExtensionApp(int value) {
  if (value >= 50) return value >= apps::kFirstExtensionId && value <= apps::kLastExtensionId;
  ReadGuard guard;
  const int p = apps::count(ordinaryOrEmpty(), List::Predefined);
  const int e = apps::count(ordinaryOrEmpty(), List::Extension);
  return value >= p + 2 && value <= p + e + 1;
}

// Takes a popup number, not an application id. A closed store or a number outside the popup
// returns 0 with an empty location; kKRConfigFailed means a null pointer or an entry without a
// usable location. With P = 6 and E = 2, number 9 is the first user application.
int NConfigMethods::GetAppLocationByID(long popupIndex, QString* location) {
  if (!location) return kKRConfigFailed;
  *location = QString();
  ReadGuard guard;
  if (!gPropertyListFenx || popupIndex < 1) return 0;
  const QVariantMap& o = *gPropertyListFenx;
  const long p = apps::count(o, List::Predefined), e = apps::count(o, List::Extension),
             u = apps::count(o, List::User);
  QVariantMap entry;
  QString key = apps::appFieldKey(kKRAppFieldLocation);
  if (popupIndex <= p) {
    apps::entryAt(o, List::Predefined, popupIndex, &entry);
  } else if (popupIndex <= p + e) {
    apps::entryAt(o, List::Extension, popupIndex - p, &entry);
    // Extension entries have field keys of their own, so the key must change together with the
    // list.
    key = apps::extFieldKey(kKRExtAppFieldLocation);
  } else if (popupIndex <= p + e + u) {
    apps::entryAt(o, List::User, popupIndex - p - e, &entry);
  } else {
    return 0;
  }
  return apps::stringField(entry, key, location) ? 0 : kKRConfigFailed;
}

// Looks first at the quick-launch settings, then at the user application chosen in the current
// profile, and last at the profile's own format. If no readable number is found, the caller's
// value is left alone.
void NConfigMethods::GetFileFormatConfig(long* fileFormat) {
  if (!fileFormat) return;
  ReadGuard guard;
  QVariantMap* set = gPropertyList;
  if (!set || !gPropertyListFenx) return;
  const QString formatKey = KRConfigKeyString(kind::FileFormat);
  // The same condition as quickLaunchForGetters. In this state the profile is not consulted, even
  // when the value is missing.
  if (hubPickPaneIndex() != 0 && hubPickPane() == 1) {
    QVariant v;
    if (hubPickPaneIndex() == 1)
      v = set->value(KRConfigKeyString(kind::PickpaneSettings)).toMap().value(formatKey);
    else
      predefinedValue(static_cast<unsigned long>(hubPickPaneIndex()), kind::FileFormat, &v);
    int32_t n = 0;
    if (readInt32(v, &n)) *fileFormat = n;
    return;
  }
  QVariantMap profile;
  if (!profileAt(*set, currentProfile(*set), &profile)) return;
  // A missing id counts as 0, which falls to the profile's own format below, as do predefined and
  // extension ids.
  const long id = intValue(profile, KRConfigKeyString(kind::ApplicationID), 0);
  if (id >= apps::kFirstUserId && id <= apps::kLastUserId) {
    // The entry whose command is the id: ids are not positions once the list was edited.
    QVariantMap entry;
    long format = 0;
    // The application's format wins over the profile's only when it is 1 or 2; any other value, or
    // a failed lookup, goes on to the profile.
    if (apps::entryAt(*gPropertyListFenx, List::User, apps::positionOfCommand(*gPropertyListFenx, List::User, id),
                      &entry) &&
        apps::intField(entry, apps::appFieldKey(kKRAppFieldSupportFormat), &format) && (format == 1 || format == 2)) {
      *fileFormat = format;
      return;
    }
  }
  int32_t n = 0;
  if (readInt32(profile.value(formatKey), &n)) *fileFormat = n;
}

// ----- extension-application list: reading ---------------------------------

QString NConfigMethods::GetExAppListKeyString(short field) {
  return field < 0 ? QString() : apps::extFieldKey(static_cast<unsigned long>(field));
}

int NConfigMethods::GetExtensionAppListCount() {
  ReadGuard guard;
  return gPropertyListFenx ? apps::count(*gPropertyListFenx, List::Extension) : 0;
}

void NConfigMethods::GetExtensionAppListConfig(long position, unsigned long field, long* value) {
  if (!value || position < 1) return;
  ReadGuard guard;
  QVariantMap entry;
  if (!gPropertyListFenx || !apps::entryAt(*gPropertyListFenx, List::Extension, position, &entry)) return;
  apps::intField(entry, apps::extFieldKey(field), value);
}

// The output is cleared only after the position and store checks, so a position below 1 or a
// closed store leaves the caller's string as it was; an entry that is not found gives an empty
// one.
void NConfigMethods::GetExtensionAppListConfig(long position, unsigned long field, QString* value) {
  if (!value || position < 1) return;
  ReadGuard guard;
  if (!gPropertyListFenx) return;
  *value = QString();
  QVariantMap entry;
  if (!apps::entryAt(*gPropertyListFenx, List::Extension, position, &entry)) return;
  apps::stringField(entry, apps::extFieldKey(field), value);
}

// Copies the path under the guard and opens the plist after releasing it. The result is
// kEntryUnusable or the controller's own status, where callers take 0 as usable.
int checkExtAppKorrivanInfoPlist(long position) {
  QString file;
  {
    ReadGuard guard;
    QVariantMap entry;
    if (!gPropertyListFenx || !apps::entryAt(*gPropertyListFenx, List::Extension, position, &entry))
      return kEntryUnusable;
    file = extensionSettingsFile(entry);
  }
  if (file.isEmpty()) return kEntryUnusable;
  KRExtAppConfigController controller;
  return static_cast<int>(controller.openConfig(QUrl::fromLocalFile(file)));
}
