// What the writing and the reading halves of the PDF framework share: the
// document being written, its page spool and the source documents.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <memory>
#include <string>

#include "KrSvcPDFMaker.h"

namespace kr::pdf {

// The page data of one document being written: a temporary file in the
// output's folder, unlinked at once so that nothing is left behind, that
// holds every stream's bytes from the moment its page is added until the save
// reads them back.
class KrPdfSpool {
 public:
  // A spool in `folder`; null with *err set when the folder cannot take one.
  static std::unique_ptr<KrPdfSpool> create(const std::string& folder, KrSvcErr* err);
  virtual ~KrPdfSpool() = default;
  // Writes `size` bytes to the spool and makes them the data of `stream`
  // (already an indirect stream object of the document), stored as they are
  // with `filter` and `decodeParms` (null objects for none), read back only
  // when the document is saved. 0, or the write's status (-34 disk full, -36).
  virtual KrSvcErr put(QPDFObjectHandle stream, const void* data, size_t size, QPDFObjectHandle filter,
                       QPDFObjectHandle decodeParms) = 0;
};

}  // namespace kr::pdf

// A document being written.
struct KrSvcPDFDocument {
  std::string path;                        // the output file
  std::shared_ptr<QPDF> pdf;               // the document being built
  std::unique_ptr<kr::pdf::KrPdfSpool> spool;
  QPDFObjectHandle textFont;               // the text layer's font, made on first use (uninitialised until then)
};

// A PDF file opened for reading.
struct KrSvcPDFSource;
