// NConfigMethods' custom page sizes of the two settings sets and the
// paper-size popup conversions.
#include <array>

#include "KRConfigInternal.h"
#include "KRCustomPageRules.h"
#include "KRCustomPageSizes.h"
#include "KRLogGlobals.h"
#include "KRTraceRing.h"
#include "KRUIControllerBase.h"
#include "NConfigMethods.h"

using namespace kr::config;

namespace {

// A mask of four bits; one of them being set in dwTrcOnOffFlg is enough. A flag value of 1
// therefore enables these lines, while 2 does not.
constexpr uint32_t kWriteLogLines = 0x80000601u;
constexpr int32_t kTraceError = -4960;
constexpr int kMaxCustomPages = 10;

void trace(const char* function, const char* text) {
  if (dwTrcOnOffFlg & kWriteLogLines) WriteLog(3, function, 1, kTraceError, text);
}

// The list the functions work on (the plain ones: the current set; those
// ending in Lenk: the overhead set), with its counter and the names its
// trace lines carry.
struct PageSet {
  bool overhead;
  const char* setFunction;
  const char* getFunction;

  // Looked up on every call, because opening, closing or switching device changes the pointers.
  // The ordinary functions follow the current set, which is the overhead one after a switch to
  // that device. Callers must hold a guard and check for null.
  QVariantMap* map() const { return overhead ? gPropertyListLenk : gPropertyList; }

  // The hub's counter; a process of our own without a hub keeps one here.
  int32_t& counter() const {
    // Returned by reference so that setPage can raise the counter in place. The fallbacks are
    // static and last as long as the process, independent of the sets being closed.
    static int32_t ordinaryFallback = 0, overheadFallback = 0;
    if (g_pUIController)
      return overhead ? g_pUIController->m_iLastestCustomPageIDLenk : g_pUIController->m_iLastestCustomPageID;
    return overhead ? overheadFallback : ordinaryFallback;
  }

  QVariantList list() const {
    // Needs a non-null map, which the callers check beforehand. A value that is not an array reads
    // as an empty list, so the next setPage starts a new one.
    const QVariant v = map()->value(KRConfigKeyString(kind::CustomPagesizes));
    return isArray(v) ? v.toList() : QVariantList();
  }
};

const PageSet kOrdinary{false, "NConfigMethods::SetCustomPageConfig", "NConfigMethods::GetCustomPageConfig"};
const PageSet kOverhead{true, "NConfigMethods::SetCustomPageConfigLenk", "NConfigMethods::GetCustomPageConfigLenk"};

// The order defines the field numbers: 0 name, 1 width, 2 height, 3 unit, 4 id.
const std::array<QString, 5>& fieldKeys() {
  static const std::array<QString, 5> keys{kCustomPageNameKey, kCustomPageWidthKey, kCustomPageHeightKey,
                                           kCustomPageUnitKey, kCustomPageIdKey};
  return keys;
}

// The range test comes before the cast, so a negative field yields a null string instead of a huge
// index.
QString fieldKey(short field) { return field >= 0 && field <= 4 ? fieldKeys()[static_cast<size_t>(field)] : QString(); }

// Positions start at 1. An existing position is replaced and the one just past the end appends;
// the whole list is then stored back, since list() returned a copy.
void setPage(const PageSet& s, long position, const QString& name, double width, double height, signed char unit) {
  WriteGuard guard;
  QVariantMap* set = s.map();
  if (!set) return;
  QVariantList list = s.list();
  const long count = list.size();
  // With 3 pages, positions 1 to 3 replace, 4 appends and 5 is refused. With 10 pages the limit is
  // min(11, 10), so replacing still works but appending does not.
  if (position < 1 || position > std::min<long>(count + 1, kMaxCustomPages)) {
    trace(s.setFunction, "Out of custom pages array range");
    return;
  }
  int32_t id = 0;
  if (position <= count) {
    // A replaced page keeps its id, so references by id survive an edit. If the old entry has no
    // readable id, nothing is changed.
    const QVariant old = list[position - 1];
    if (!isDictionary(old) || !readInt32(old.toMap().value(kCustomPageIdKey), &id)) return;
  } else {
    id = nextCustomPageId(list, s.counter());
  }
  QVariantMap entry;
  // A null name is left out, and getPage then stops at the name without delivering sizes. An empty
  // but non-null name is stored.
  if (!name.isNull()) entry.insert(kCustomPageNameKey, name);
  entry.insert(kCustomPageWidthKey, width);
  entry.insert(kCustomPageHeightKey, height);
  entry.insert(kCustomPageUnitKey, static_cast<int>(unit));
  entry.insert(kCustomPageIdKey, id);
  if (position <= count)
    list[position - 1] = entry;
  else
    list.append(entry);
  set->insert(KRConfigKeyString(kind::CustomPagesizes), list);
  // The counter is raised but never lowered here. Replacing a page also lifts it to that page's id
  // when it was behind.
  if (s.counter() < id) s.counter() = id;
}

// There is no result code: outputs are filled one by one, and a bad field ends the call with the
// later ones untouched. Callers should preset them. A null output pointer skips that value, though
// the field is still checked.
void getPage(const PageSet& s, long position, QString* name, double* width, double* height, signed char* unit) {
  ReadGuard guard;
  const QVariantMap* set = s.map();
  if (!set) return;
  const QVariant stored = set->value(KRConfigKeyString(kind::CustomPagesizes));
  if (!isArray(stored)) return;
  const QVariantList list = stored.toList();
  if (position < 1 || position > list.size()) {
    trace(s.getFunction, "Out of custom pages array range");
    return;
  }
  const QVariant entry = list[position - 1];
  if (!isDictionary(entry)) {
    trace(s.getFunction, "dict can't be got");
    return;
  }
  const QVariantMap e = entry.toMap();
  const QVariant n = e.value(kCustomPageNameKey);
  if (!isString(n)) {
    trace(s.getFunction, "strPageName can't be got");
    return;
  }
  if (name) *name = n.toString();
  double w = 0, h = 0;
  if (!readReal(e.value(kCustomPageWidthKey), &w)) {
    trace(s.getFunction, "numPageHorizontal can't be got");
    return;
  }
  if (width) *width = w;
  if (!readReal(e.value(kCustomPageHeightKey), &h)) {
    trace(s.getFunction, "numPageVertical can't be got");
    return;
  }
  if (height) *height = h;
  // Read as a full integer and then narrowed to the signed char that setPage originally accepted.
  int32_t u = 0;
  if (!readInt32(e.value(kCustomPageUnitKey), &u)) {
    trace(s.getFunction, "numPageSizeUnit can't be got");
    return;
  }
  if (unit) *unit = static_cast<signed char>(u);
}

int pageCount(const PageSet& s) {
  ReadGuard guard;
  return s.map() ? static_cast<int>(s.list().size()) : 0;
}

// Returns a position starting at 1, leaving 0 to mean not found. With duplicate ids the first
// match wins.
int indexById(const PageSet& s, long id) {
  ReadGuard guard;
  if (!s.map() || id < kFirstCustomPageId) return 0;
  const QVariantList list = s.list();
  for (qsizetype i = 0; i < list.size(); ++i) {
    int32_t stored = 0;
    // A malformed entry ends the search with 0, even if the wanted id stands further on.
    if (!isDictionary(list[i]) || !readInt32(list[i].toMap().value(kCustomPageIdKey), &stored)) return 0;
    if (stored == id) return static_cast<int>(i + 1);
  }
  return 0;
}

int idByIndex(const PageSet& s, long position) {
  ReadGuard guard;
  if (!s.map()) return 0;
  const QVariantList list = s.list();
  int32_t id = 0;
  // The range test must come first, as it protects the list access after it. Position 0, the
  // not-found result of indexById, ends here and gives 0 again.
  if (position < 1 || position > list.size() || !isDictionary(list[position - 1])) return 0;
  return readInt32(list[position - 1].toMap().value(kCustomPageIdKey), &id) ? id : 0;
}

// Later pages move up: deleting position 2 of 4 turns positions 3 and 4 into 2 and 3. Their ids
// stay the same and the counter is not lowered, so code that remembers a page across deletions
// should keep its id.
void deletePage(const PageSet& s, long position) {
  WriteGuard guard;
  QVariantMap* set = s.map();
  if (!set) return;
  QVariantList list = s.list();
  if (position < 1 || position > list.size()) return;
  list.removeAt(position - 1);
  set->insert(KRConfigKeyString(kind::CustomPagesizes), list);
}

int validatePages(const PageSet& s) {
  WriteGuard guard;
  // The write lock is needed because the rules receive the live map, not a copy. The flag tells
  // them which set's rules apply.
  validateCustomPageSizes(s.map(), s.overhead);
  return 0;
}

}  // namespace

QString NConfigMethods::GetCustomPageKeyString(short field) { return fieldKey(field); }
// Entries of both sets use the same field names, so this gives the same answers as the plain
// variant.
QString NConfigMethods::GetCustomPageKeyStringLenk(short field) { return fieldKey(field); }

void NConfigMethods::SetCustomPageConfig(long position, const QString& name, double width, double height,
                                         signed char unit) {
  setPage(kOrdinary, position, name, width, height, unit);
}
void NConfigMethods::SetCustomPageConfigLenk(long position, const QString& name, double width, double height,
                                             signed char unit) {
  setPage(kOverhead, position, name, width, height, unit);
}
void NConfigMethods::GetCustomPageConfig(long position, QString* name, double* width, double* height,
                                         signed char* unit) {
  getPage(kOrdinary, position, name, width, height, unit);
}
void NConfigMethods::GetCustomPageConfigLenk(long position, QString* name, double* width, double* height,
                                             signed char* unit) {
  getPage(kOverhead, position, name, width, height, unit);
}
int NConfigMethods::GetCustomPagesCount() { return pageCount(kOrdinary); }
int NConfigMethods::GetCustomPagesCountLenk() { return pageCount(kOverhead); }
int NConfigMethods::GetCustomPageSizeIndexByID(long id) { return indexById(kOrdinary, id); }
int NConfigMethods::GetCustomPageSizeIndexByIDLenk(long id) { return indexById(kOverhead, id); }
int NConfigMethods::GetCustomPageSizeIDByIndex(long position) { return idByIndex(kOrdinary, position); }
int NConfigMethods::GetCustomPageSizeIDByIndexLenk(long position) { return idByIndex(kOverhead, position); }
void NConfigMethods::DeleteCustomPage(long position) { deletePage(kOrdinary, position); }
void NConfigMethods::DeleteCustomPageLenk(long position) { deletePage(kOverhead, position); }
int NConfigMethods::VerifyValidateCustomPages() { return validatePages(kOrdinary); }
int NConfigMethods::VerifyValidateCustomPagesLenk() { return validatePages(kOverhead); }

// The mapping depends on LANG_ID, which OpenConfig loads, so a position is meaningful just for the
// language it was made with.
long convertPaperSizeFromPlistValueToPopupButtonIndex(long value) { return pageSizeStoredToPopup(value, LANG_ID); }
long convertPaperSizeFromPopupButtonIndexToPlistValue(long position) {
  return pageSizePopupToStored(position, LANG_ID);
}
long convertPaperSizeFromPopupButtonIndexToPlistValueForLenk(long position) {
  return pageSizePopupToStoredLenk(position, LANG_ID);
}
// The value passes through unchanged in every language, unlike the opposite direction, which goes
// through a conversion.
long convertPaperSizeFromPlistValueToPopupButtonIndexForLenk(long value) { return value; }
