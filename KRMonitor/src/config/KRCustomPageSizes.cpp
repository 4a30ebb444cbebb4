// The custom page-size lists of the two settings sets: bounds, ids and the
// validation the store's list checks run, plus the rules the unit store shares.
#include "KRCustomPageSizes.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "KRCommonPaths.h"
#include "KRConfigInternal.h"
#include "KRConfigKinds.h"
#include "KRCustomPageRules.h"
#include "NConfigMethods.h"

namespace kr::config {

KRPageBounds millimetreBounds(double maxWidthMm, double maxHeightMm) {
  const long lo = std::lround(25.4 * 1000.0) - 1;
  return {lo, std::lround(maxWidthMm * 1000.0) + 1, lo, std::lround(maxHeightMm * 1000.0) + 1};
}

KRPageBounds inchBounds(double maxWidthMm, double maxHeightMm) {
  // GetInch gives two decimals; rounding the product makes it exact.
  const long lo = std::lround(GetInch(25.4) * 1000.0) - 1;
  return {lo, std::lround(GetInch(maxWidthMm) * 1000.0) + 1, lo, std::lround(GetInch(maxHeightMm) * 1000.0) + 1};
}

long thousandths(double value) {
  const double t = value * 1000.0;
  if (!std::isfinite(t)) return t > 0 ? std::numeric_limits<long>::max() : std::numeric_limits<long>::min();
  return static_cast<long>(std::trunc(t + (t >= 0 ? 1e-6 : -1e-6)));
}

bool withinBounds(const KRPageBounds& b, double width, double height) {
  const long w = thousandths(width), h = thousandths(height);
  return w >= b.widthLo && w <= b.widthHi && h >= b.heightLo && h <= b.heightHi;
}

bool readReal(const QVariant& value, double* out) {
  switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
      *out = value.toDouble();
      return std::isfinite(*out);
    default:
      return false;
  }
}

int32_t nextCustomPageId(const QVariantList& list, int32_t counter) {
  if (list.isEmpty()) return kFirstCustomPageId;
  int32_t highest = std::max(counter, kFirstCustomPageId - 1);
  for (const QVariant& entry : list) {
    int32_t id = 0;
    if (isDictionary(entry) && readInt32(entry.toMap().value(kCustomPageIdKey), &id)) highest = std::max(highest, id);
  }
  return highest + 1;
}

namespace {

// Ordinary set: unit 0 inches, 1 millimetres, up to 216 by 360 mm; the
// overhead set up to 300 by 432 mm.
KRPageBounds setBounds(bool overheadSet, int unit) {
  const double w = overheadSet ? 300.0 : 216.0, h = overheadSet ? 432.0 : 360.0;
  return unit == 0 ? inchBounds(w, h) : millimetreBounds(w, h);
}

// Whether validation keeps the stored list; `ids` gets every entry's id, the
// stored one or, for an entry without one, the id validation gives it.
bool checkList(const QVariant& stored, bool overheadSet, std::vector<int32_t>* ids, bool* idsMissing) {
  ids->clear();
  *idsMissing = false;
  const QVariantList list = stored.toList();
  if (list.size() > 10) return false;
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (!isDictionary(list[i])) return false;
    const QVariantMap e = list[i].toMap();
    if (e.size() < 4) return false;
    for (const QString& key : {kCustomPageNameKey, kCustomPageWidthKey, kCustomPageHeightKey, kCustomPageUnitKey})
      if (!e.contains(key)) return false;
    const QVariant name = e.value(kCustomPageNameKey);
    if (!isString(name) || name.toString().size() > kCustomPageNameMax) return false;
    double w = 0, h = 0;
    if (!readReal(e.value(kCustomPageWidthKey), &w) || !readReal(e.value(kCustomPageHeightKey), &h)) return false;
    int32_t unit = -1;
    if (!readInt32(e.value(kCustomPageUnitKey), &unit) || (unit != 0 && unit != 1)) return false;
    if (!withinBounds(setBounds(overheadSet, unit), w, h)) return false;
    int32_t id = 0;
    if (e.contains(kCustomPageIdKey)) {
      if (!readInt32(e.value(kCustomPageIdKey), &id)) return false;
    } else {
      id = kFirstCustomPageId + static_cast<int32_t>(i);
      *idsMissing = true;
    }
    ids->push_back(id);
  }
  return true;
}

QString listKey() { return KRConfigKeyString(kind::CustomPagesizes); }

bool isOverheadSet(const QVariantMap& set) { return &set == gPropertyListLenk && &set != gPropertyListFenx; }

}  // namespace

// The count and ids of a list as validation leaves it: an invalid list counts
// as none, so that a profile's check made before the list's own check already
// sees what stays.
int customPageCount(const QVariantMap& set) {
  const QVariant stored = set.value(listKey());
  if (!isArray(stored)) return 0;
  std::vector<int32_t> ids;
  bool missing = false;
  return checkList(stored, isOverheadSet(set), &ids, &missing) ? static_cast<int>(ids.size()) : 0;
}

bool customPageIdExists(const QVariantMap& set, long id) {
  if (id < kFirstCustomPageId) return false;
  const QVariant stored = set.value(listKey());
  if (!isArray(stored)) return false;
  std::vector<int32_t> ids;
  bool missing = false;
  if (!checkList(stored, isOverheadSet(set), &ids, &missing)) return false;
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void validateCustomPageSizes(QVariantMap* set, bool overheadSet) {
  if (!set) return;
  const QString key = listKey();
  const QVariant stored = set->value(key);
  if (!isArray(stored)) return;
  std::vector<int32_t> ids;
  bool missing = false;
  if (!checkList(stored, overheadSet, &ids, &missing)) {
    set->remove(key);
    return;
  }
  if (!missing) return;
  QVariantList list = stored.toList();
  for (qsizetype i = 0; i < list.size(); ++i) {
    QVariantMap e = list[i].toMap();
    if (e.contains(kCustomPageIdKey)) continue;
    e.insert(kCustomPageIdKey, ids[static_cast<size_t>(i)]);
    list[i] = e;
  }
  set->insert(key, list);
}

}  // namespace kr::config
