// The OCR framework's calls that carry Qt values: marker OCR into a string
// list, and a character-box list as a keyed archive of KrSvcOCRResultObject
// objects (the "OCRRESULT" data of a page job) and back.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantList>

#include <cstdint>
#include <optional>

#include "KrSvcOCRFrmwk.h"

// The marker options passed by value: the scan type and two options (0 here).
struct KRSVC_MARKER_OPTIONS {
  int32_t scanType = 0;
  int32_t option2 = 0;
  int32_t option3 = 0;
};

// Reads marked text into `list` (strings appended; see the split rule in
// KrSvcOCREngineABI.h; no read goes past the result's lTextLength). Returns 6
// (bad argument, not loaded, the language's engine not initialised), 16 (no
// marker library), 17 (an entry point missing), 11, or the marker library's
// own result; every failure also writes "ERROR" as a line on standard output.
KRSVC_OCR_API int32_t KrSvcOCRDoMarkerOCR(_STRUCTOCRPARM* state, const KRSVC_PAGE_BITMAP* bitmap, int32_t language,
                                          KRSVC_MARKER_OPTIONS options, int16_t mode, QStringList* list);
// List -> keyed archive data (an array of KrSvcOCRResultObject under the root key).
KRSVC_OCR_API int32_t KrSvcOCRGetDataFromResult(QByteArray* outData, const tagPAGEOCRWORDRESULT* list);
// Keyed archive data -> a new list (free it with KrSvcOCRFreeResult).
KRSVC_OCR_API int32_t KrSvcOCRGreateResultFromData(const QByteArray& data, tagPAGEOCRWORDRESULT** outList);

// One character box as an archivable object.
class KRSVC_OCR_API KrSvcOCRResultObject {
 public:
  static constexpr const char* kClassName = "KrSvcOCRResultObject";

  int32_t _lLeft = 0, _lTop = 0, _lRight = 0, _lBottom = 0;
  uint16_t _unicodeEncode = 0;
  bool _bItalic = false, _bBold = false;
  int32_t _nColor = 0;
  uint16_t _nLine_orient = 0;
  double _nSize = 0;

  // The archived object (keys in the order the format gives) and back; nullopt
  // for a value that is not such an object.
  QVariant encode() const;
  static std::optional<KrSvcOCRResultObject> decode(const QVariant& value);
  // A new malloc'd record with these values (null when allocation fails).
  tagPAGEOCRWORDRESULT* ocrResultStruct() const;
  static KrSvcOCRResultObject fromRecord(const tagPAGEOCRWORDRESULT& record);
  // Array -> list in array order (null for an empty array); list -> array.
  static tagPAGEOCRWORDRESULT* makeOCRResultWithArray(const QVariantList& objects);
  static QVariantList makeArrayWithOCRResult(const tagPAGEOCRWORDRESULT* list);
};
