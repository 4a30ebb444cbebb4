// The small keyed archives of the OCR event protocol, besides the page job's
// own (OCRPDFPageObject): the start archive ('occk'), the page-status request
// ('opic') and its answer ('opsk'), and the marker-result block that a page
// job carries under "MARKERRESULT".
//
// Shapes (kr::archive):
// - OCRStartArchive, OCRPageStatusArchive and the answer: archive() of a
//   top-level key map, keys written in the order listed below, every value an
//   inline integer.
// - Marker result: archiveRoot() of a string array (one string per marked text).
//
// Encoders return a kr::archive status; decoders return kArchiveOk or the
// status of a block that is not such an archive, and leave `out` untouched
// then. A key that is missing, or holds something other than a number or a
// bool, reads 0. Integers of either width (the archiver's integer and 32-bit
// integer encoders) read back as their low 32 bits, so 0x80000001 written
// unsigned and -2147483647 written signed both read -2147483647. Nothing here
// throws.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>

namespace kr::ocrproto {

// 'occk' of 'ocsc' and 'ocrl': "SCANMODE", "RESOLUTION", "LANGID".
struct OCRStartArchive {
  int32_t nScanMode = 0;    // number of OCR clients asked for
  int32_t nResolution = 0;  // scan resolution (read, not used, by the controller)
  int32_t nLangID = 0;      // OCR language handed to every client
  bool operator==(const OCRStartArchive&) const = default;
};

// 'opic' of 'ocps': "FILEINDEX", "PAGEINDEX".
struct OCRPageStatusArchive {
  int32_t nFileIndex = 0;
  int32_t nPageIndex = 0;
  bool operator==(const OCRPageStatusArchive&) const = default;
};

int encodeStartArchive(const OCRStartArchive& start, QByteArray* out);
int decodeStartArchive(const QByteArray& data, OCRStartArchive* out);

int encodePageStatusArchive(const OCRPageStatusArchive& page, QByteArray* out);
int decodePageStatusArchive(const QByteArray& data, OCRPageStatusArchive* out);

// 'opsk' of the reply to 'ocps': "PAGESTATUS" (kPageStatus... of KrOCRProtocol.h).
int encodePageStatusAnswer(int32_t pageStatus, QByteArray* out);
int decodePageStatusAnswer(const QByteArray& data, int32_t* pageStatus);

// "MARKERRESULT": the marked texts as an archived string array. Decoding
// refuses an array holding anything but strings (kArchiveWrongType).
int encodeMarkerResult(const QStringList& markers, QByteArray* out);
int decodeMarkerResult(const QByteArray& data, QStringList* out);

// A key of a decoded archive as a 32-bit integer by the rule above.
int32_t archivedInt32(const QVariantMap& keys, const char* key);
// A data block of a decoded archive; anything else (a missing key, $null, a
// number) reads as none.
QByteArray archivedData(const QVariantMap& keys, const char* key);

// A top-level archive's keys with the order they are written in.
struct OrderedKeys {
  QVariantMap values;
  QStringList order;
  void add(const char* key, const QVariant& value);
  // kr::archive::archive() of the keys in their order.
  int archive(QByteArray* out) const;
};

}  // namespace kr::ocrproto
