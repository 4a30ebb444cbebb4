/*
 * Keeps one property-list dictionary in memory and gives typed access to its fields by numeric
 * kind. openConfig or resetConfig must come first, since without a held dictionary the getters
 * give defaults and saving fails. Top-level setters write to the held dictionary or to one the
 * caller is building, which setDictConfig can then nest. Crop-image calls work one level deeper,
 * on a list of dictionaries stored under a single key, and their changes go through
 * putCropImageField. Nothing reaches the disk until saveConfig.
 */
#include "KRCropConfigController.h"

#include <QVariantList>

#include <array>

#include "KRCommonFiles.h"
#include "KRConfigInternal.h"
#include "KrPlistQt.h"

namespace {

constexpr unsigned kCropImageInfo = 10;  // "Crop Image Info"

// The position in this table is the kind number, so entries must not be moved or removed. A
// nullptr holds the place of a number without a key, and kCropImageInfo depends on "Crop Image
// Info" staying at 10.
const std::array<const char*, 47> kKeys{
    "Original Image Path", "Crop Mode", "Edited Confirm", "Original Image Index", "Scanned Count",
    "Selected Crop Image Index", "Device Type", "Has Brisko Big Page", "Face", nullptr,
    "Crop Image Info", "Rect", "left upperX", "left upperY", "right upperX",
    "right upperY", "right bottomX", "right bottomY", "left bottomX", "left bottomY",
    "Crop Image Path", "Preview Image Path", "Card Mode Image Path", "Scanning Settings", "Scan Mode",
    nullptr, "Resolution", "File Format", "Paper Length", "Color Mode",
    "Erase Shadow", "katamuki hosei", "Card Mode", "Moji kukiri", "Mono Level",
    "Page Size Code", "CompressQTbl", "CMCompressQTbl", "Page Size", "Muki hosei",
    "OCROpenMode", "LanguageVersion", "bOCRRun", "OCRLang", nullptr,
    "Width", "Height"};

// The range is checked before the cast to short. Otherwise 65546 would wrap to 10 and silently
// name the crop-image list.
QString keyOf(unsigned kind) { return kind < kKeys.size() ? KRCropConfigController::getKeyString(static_cast<short>(kind)) : QString(); }

bool isBool(const QVariant& v) { return v.typeId() == QMetaType::Bool; }

}  // namespace

unsigned int KRCropConfigController::openConfig(const QUrl& file) {
  if (file.isEmpty()) return kFailed;
  // Dropped before reading, so a file that cannot be read does not leave the previous file's
  // values looking like its own.
  m_cropdict.reset();
  QVariantMap root;
  if (!file.isLocalFile() ||
      kr::plist::readPlistDictionary(file.toLocalFile(), &root) != kr::plist::PlistStatus::Ok)
    return kFailed;
  m_cropdict = root;
  return 0;
}

unsigned int KRCropConfigController::resetConfig() {
  // An empty dictionary is not the same as none: setters and saveConfig work after this call, but
  // not after closeConfig.
  m_cropdict = QVariantMap();
  return 0;
}

int KRCropConfigController::saveConfig(const QUrl& file) {
  if (!m_cropdict) return static_cast<int>(kFailed);
  if (!file.isEmpty()) DeleteFileAsURL(file);  // -43 when there is none; an empty URL gives the writer's -50
  return WritePropertyListToFile(*m_cropdict, file);
}

void KRCropConfigController::closeConfig() { m_cropdict.reset(); }

QString KRCropConfigController::getKeyString(short kind) {
  // A null string marks a kind without a key, and callers test isNull() before touching a
  // dictionary.
  if (kind < 0 || static_cast<size_t>(kind) >= kKeys.size() || !kKeys[static_cast<size_t>(kind)]) return QString();
  return QString::fromLatin1(kKeys[static_cast<size_t>(kind)]);
}

void KRCropConfigController::getBoolConfig(unsigned kind, bool* value) const {
  if (!value) return;
  *value = false;
  const QString key = keyOf(kind);
  if (!m_cropdict || key.isNull()) return;
  const QVariant v = m_cropdict->value(key);
  // No conversion is tried: a stored number 1 or string "true" leaves the result false.
  if (isBool(v)) *value = v.toBool();
}

void KRCropConfigController::getStringConfig(unsigned kind, QString* value) const {
  if (!value) return;
  *value = QString();
  const QString key = keyOf(kind);
  if (!m_cropdict || key.isNull()) return;
  const QVariant v = m_cropdict->value(key);
  if (kr::config::isString(v)) *value = v.toString();
}

// Unlike the boolean and string getters this one returns a status, so a stored 0 can be told from
// a missing or unreadable number.
unsigned int KRCropConfigController::getIntConfig(unsigned kind, int* value) const {
  if (!value) return kFailed;
  *value = 0;
  const QString key = keyOf(kind);
  if (!m_cropdict || key.isNull()) return kFailed;
  int32_t n = 0;
  if (!kr::config::readInt32(m_cropdict->value(key), &n)) return kFailed;
  *value = n;
  return 0;
}

// An explicit target wins even when no dictionary is held. Otherwise the pointer leads into
// m_cropdict and must not outlive a close, reset or open.
QVariantMap* KRCropConfigController::targetOf(QVariantMap* target) {
  if (target) return target;
  return m_cropdict ? &*m_cropdict : nullptr;
}

void KRCropConfigController::setStringConfig(unsigned kind, const QString& string, QVariantMap* target) {
  QVariantMap* d = targetOf(target);
  const QString key = keyOf(kind);
  // A null string leaves the old value in place, while an empty but non-null string is stored.
  if (d && !key.isNull() && !string.isNull()) d->insert(key, string);
}

void KRCropConfigController::setBoolConfig(unsigned kind, bool flag, QVariantMap* target) {
  QVariantMap* d = targetOf(target);
  const QString key = keyOf(kind);
  if (d && !key.isNull()) d->insert(key, flag);
}

void KRCropConfigController::setIntConfig(unsigned kind, int number, QVariantMap* target) {
  QVariantMap* d = targetOf(target);
  const QString key = keyOf(kind);
  if (d && !key.isNull()) d->insert(key, number);
}

unsigned int KRCropConfigController::setDictConfig(unsigned kind, const QVariantMap* dictionary, QVariantMap* target) {
  QVariantMap* d = targetOf(target);
  const QString key = keyOf(kind);
  if (!d || key.isNull() || !dictionary) return kFailed;
  // Stores the dictionary as a value, so later edits to the caller's map do not show up here; fill
  // it first, then set it.
  d->insert(key, *dictionary);
  return 0;
}

int KRCropConfigController::getCropImgCount() const {
  if (!m_cropdict) return 0;
  const QVariant v = m_cropdict->value(keyOf(kCropImageInfo));
  // Counts every element, including any that is not a dictionary, so cropImage can still give
  // nullopt for an index below this count.
  return kr::config::isArray(v) ? static_cast<int>(v.toList().size()) : 0;
}

// Gives a copy of the entry. Changing it has no effect on the held dictionary; writes go through
// putCropImageField.
std::optional<QVariantMap> KRCropConfigController::cropImage(unsigned index) const {
  if (!m_cropdict) return std::nullopt;
  const QVariant v = m_cropdict->value(keyOf(kCropImageInfo));
  if (!kr::config::isArray(v)) return std::nullopt;
  const QVariantList list = v.toList();
  if (index >= static_cast<unsigned>(list.size()) || !kr::config::isDictionary(list[index])) return std::nullopt;
  return list[index].toMap();
}

void KRCropConfigController::getCropImageBoolInfo(unsigned index, unsigned kind, bool* value) const {
  if (!value) return;
  *value = false;
  const auto entry = cropImage(index);
  const QString key = keyOf(kind);
  if (!entry || key.isNull()) return;
  const QVariant v = entry->value(key);
  if (isBool(v)) *value = v.toBool();
}

void KRCropConfigController::getCropImageInfo(unsigned index, unsigned kind, QString* value) const {
  if (!value) return;
  *value = QString();
  const auto entry = cropImage(index);
  const QString key = keyOf(kind);
  if (!entry || key.isNull()) return;
  const QVariant v = entry->value(key);
  if (kr::config::isString(v)) *value = v.toString();
}

void KRCropConfigController::getCropImageRectInfo(unsigned index, unsigned kind, QVariantMap* value) const {
  if (!value) return;
  *value = QVariantMap();
  const auto entry = cropImage(index);
  const QString key = keyOf(kind);
  if (!entry || key.isNull()) return;
  const QVariant v = entry->value(key);
  if (kr::config::isDictionary(v)) *value = v.toMap();
}

// The caller must have checked that a dictionary is held, because m_cropdict is dereferenced
// untested. The list and entry are copies that are edited and then put back whole.
void KRCropConfigController::putCropImageField(unsigned index, const QString& key, const QVariant& value,
                                               bool keepExisting) {
  const QString listKey = keyOf(kCropImageInfo);
  const QVariant stored = m_cropdict->value(listKey);
  // A stored value that is not an array is replaced by a new list, and below, an element that is
  // not a dictionary by a new entry.
  QVariantList list = kr::config::isArray(stored) ? stored.toList() : QVariantList();
  const bool inside = index < static_cast<unsigned>(list.size());
  QVariantMap entry = inside && kr::config::isDictionary(list[index]) ? list[index].toMap() : QVariantMap();
  // Even when no field is written here, the entry is still put back or appended, so a null key
  // past the end adds an empty dictionary.
  if (!key.isNull() && !(keepExisting && entry.contains(key))) entry.insert(key, value);
  if (inside)
    list[index] = entry;
  else
    list.append(entry);
  m_cropdict->insert(listKey, list);
}

// An unknown kind is not refused as in the string and rectangle setters; it writes no field and
// still returns 0.
unsigned int KRCropConfigController::setCropImageBoolInfo(unsigned index, unsigned kind, bool flag) {
  if (!m_cropdict) return kFailed;
  putCropImageField(index, keyOf(kind), flag, false);
  return 0;
}

unsigned int KRCropConfigController::setCropImageInfo(unsigned index, unsigned kind, const QString& string) {
  const QString key = keyOf(kind);
  if (!m_cropdict || string.isNull() || key.isNull()) return kFailed;
  // With keepExisting set, 0 does not prove that this string was stored: if the entry already has
  // the key, the older value stays.
  putCropImageField(index, key, string, true);
  return 0;
}

unsigned int KRCropConfigController::setCropImageRectInfo(unsigned index, unsigned kind, const QVariantMap* rect) {
  const QString key = keyOf(kind);
  if (!m_cropdict || !rect || key.isNull()) return kFailed;
  // The rectangle is kept or stored as a whole; the fields of an existing one are not merged with
  // the new ones.
  putCropImageField(index, key, *rect, true);
  return 0;
}
