// A character box as an archivable object, and a box list as the keyed
// archive of an array of them (the "OCRRESULT" data of a page job).
#include <cstdlib>
#include <new>

#include "KrKeyedArchive.h"
#include "KrSvcOCRFrmwkQt.h"
#include "KrSvcOCRInternal.h"

namespace {

// The archive keys in the order they are written.
const QStringList& archiveKeys() {
  // Built once, on the first call. QStringList is implicitly shared, so handing it to each
  // archived object copies no strings.
  static const QStringList keys = {"_lLeft",   "_lTop",  "_lRight", "_lBottom",      "_unicodeEncode",
                                   "_bItalic", "_bBold", "_nColor", "_nLine_orient", "_nSize"};
  return keys;
}

// A keyed integer, 0 when missing; false for a value that is no number.
bool readInt(const QVariantMap& fields, const char* key, qlonglong* out) {
  const QVariant v = fields.value(QLatin1String(key));
  // QVariantMap::value gives an invalid QVariant for an absent key, which tells a missing field
  // from one of the wrong type.
  if (!v.isValid()) {
    *out = 0;
    return true;
  }
  // QVariant converts as well as checks, so the string "12" passes as 12 while "abc" leaves ok
  // false.
  bool ok = false;
  *out = v.toLongLong(&ok);
  return ok;
}

}  // namespace

QVariant KrSvcOCRResultObject::encode() const {
  kr::archive::KrArchivedObject o;
  o.className = QLatin1String(kClassName);
  // The map sorts its keys, so the writing order has to travel separately in keyOrder. The two
  // 16-bit fields are widened as unsigned values: an orientation of 0xFFFF is stored as 65535, not
  // -1.
  o.fields = {
      {"_lLeft", _lLeft},
      {"_lTop", _lTop},
      {"_lRight", _lRight},
      {"_lBottom", _lBottom},
      {"_unicodeEncode", static_cast<int32_t>(_unicodeEncode)},
      {"_bItalic", _bItalic},
      {"_bBold", _bBold},
      {"_nColor", _nColor},
      {"_nLine_orient", static_cast<int32_t>(_nLine_orient)},
      {"_nSize", _nSize},
  };
  o.keyOrder = archiveKeys();
  return QVariant::fromValue(o);
}

// Returns nullopt for a value of another type, for another class name, or when one of the seven
// integer fields holds something that is no number.
std::optional<KrSvcOCRResultObject> KrSvcOCRResultObject::decode(const QVariant& value) {
  // Checked before value<>(), which would otherwise yield a default-constructed object instead of
  // reporting the mismatch.
  if (value.metaType() != QMetaType::fromType<kr::archive::KrArchivedObject>()) return std::nullopt;
  const auto o = value.value<kr::archive::KrArchivedObject>();
  if (o.className != QLatin1String(kClassName)) return std::nullopt;
  // Left uninitialised because readInt stores a value on both the missing and the converted path;
  // the code below the condition is reached only when all seven calls succeeded.
  qlonglong left, top, right, bottom, ch, color, orient;
  if (!readInt(o.fields, "_lLeft", &left) || !readInt(o.fields, "_lTop", &top) ||
      !readInt(o.fields, "_lRight", &right) || !readInt(o.fields, "_lBottom", &bottom) ||
      !readInt(o.fields, "_unicodeEncode", &ch) || !readInt(o.fields, "_nColor", &color) ||
      !readInt(o.fields, "_nLine_orient", &orient)) {
    return std::nullopt;
  }
  KrSvcOCRResultObject r;
  r._lLeft = static_cast<int32_t>(left);
  r._lTop = static_cast<int32_t>(top);
  r._lRight = static_cast<int32_t>(right);
  r._lBottom = static_cast<int32_t>(bottom);
  r._unicodeEncode = static_cast<uint16_t>(ch);  // the low 16 bits
  // The flags and the size are not checked as the integers are: a missing or unconvertible value
  // becomes false or 0.0 and the box is still accepted.
  r._bItalic = o.fields.value("_bItalic").toBool();
  r._bBold = o.fields.value("_bBold").toBool();
  r._nColor = static_cast<int32_t>(color);
  r._nLine_orient = static_cast<uint16_t>(orient);
  r._nSize = o.fields.value("_nSize").toDouble();
  return r;
}

// Allocates one unlinked record that the caller owns and releases with free; null when memory runs
// out.
tagPAGEOCRWORDRESULT* KrSvcOCRResultObject::ocrResultStruct() const {
  auto* p = static_cast<tagPAGEOCRWORDRESULT*>(std::calloc(1, sizeof(tagPAGEOCRWORDRESULT)));
  if (!p) return nullptr;
  p->lLeft = _lLeft;
  p->lTop = _lTop;
  p->lRight = _lRight;
  p->lBottom = _lBottom;
  p->usChar = _unicodeEncode;
  p->bItalic = _bItalic ? 1 : 0;
  p->bBold = _bBold ? 1 : 0;
  p->nColor = _nColor;
  // Reinterprets the 16 bits as signed, so 0xFFFF becomes -1 again; fromRecord does the opposite
  // cast.
  p->nLineOrient = static_cast<int16_t>(_nLine_orient);
  p->dSize = _nSize;
  p->pNext = nullptr;
  return p;
}

KrSvcOCRResultObject KrSvcOCRResultObject::fromRecord(const tagPAGEOCRWORDRESULT& record) {
  KrSvcOCRResultObject r;
  r._lLeft = record.lLeft;
  r._lTop = record.lTop;
  r._lRight = record.lRight;
  r._lBottom = record.lBottom;
  r._unicodeEncode = record.usChar;
  r._bItalic = record.bItalic != 0;
  r._bBold = record.bBold != 0;
  r._nColor = record.nColor;
  r._nLine_orient = static_cast<uint16_t>(record.nLineOrient);
  r._nSize = record.dSize;
  return r;
}

// Returns null when no element gave a record, which also covers an empty array. The caller owns
// the whole chain.
tagPAGEOCRWORDRESULT* KrSvcOCRResultObject::makeOCRResultWithArray(const QVariantList& objects) {
  // Built from the last element to the first by prepending, so the list keeps
  // the array's order; elements that are no box or cannot be allocated are skipped.
  tagPAGEOCRWORDRESULT* head = nullptr;
  for (qsizetype i = objects.size() - 1; i >= 0; --i) {
    const auto object = decode(objects.at(i));
    if (!object) continue;
    tagPAGEOCRWORDRESULT* record = object->ocrResultStruct();
    if (!record) continue;
    record->pNext = head;
    head = record;
  }
  return head;
}

QVariantList KrSvcOCRResultObject::makeArrayWithOCRResult(const tagPAGEOCRWORDRESULT* list) {
  QVariantList array;
  for (const tagPAGEOCRWORDRESULT* p = list; p; p = p->pNext) array.append(fromRecord(*p).encode());
  return array;
}

// Writes outData only on success; every failure returns kKrSvcOCRParamErr and leaves it as it was.
int32_t KrSvcOCRGetDataFromResult(QByteArray* outData, const tagPAGEOCRWORDRESULT* list) {
  if (!outData || !list) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  QVariantList array;
  try {
    array = KrSvcOCRResultObject::makeArrayWithOCRResult(list);
  } catch (const std::bad_alloc&) {
    // Drops a partly built array, so running out of memory ends in the empty check below rather
    // than in an archive that lacks boxes.
    array.clear();
  }
  if (array.isEmpty()) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "cannt get array from ocrResult");
    return kKrSvcOCRParamErr;
  }
  QByteArray data;
  if (kr::archive::archiveRoot(array, &data) != kr::archive::kArchiveOk) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "cant make data from array");
    return kKrSvcOCRParamErr;
  }
  *outData = data;
  return 0;
}

// Sets outList only once a list with at least one box exists, so the caller's pointer survives
// every failure. On success the caller owns the new list.
int32_t KrSvcOCRGreateResultFromData(const QByteArray& data, tagPAGEOCRWORDRESULT** outList) {
  if (data.isEmpty() || !outList) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "param error");
    return kKrSvcOCRParamErr;
  }
  QVariant root;
  const int status = kr::archive::unarchiveRoot(data, &root, {QLatin1String(KrSvcOCRResultObject::kClassName)});
  // The root has to be an array: a single archived box unarchives well but is refused here.
  if (status != kr::archive::kArchiveOk || root.metaType().id() != QMetaType::QVariantList) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "cant get arrary from data");
    return kKrSvcOCRParamErr;
  }
  tagPAGEOCRWORDRESULT* list = KrSvcOCRResultObject::makeOCRResultWithArray(root.toList());
  if (!list) {
    KR_OCR_LOG(kKrSvcOCRParamErr, "cant make result from array");
    return kKrSvcOCRParamErr;
  }
  *outList = list;
  return 0;
}
