// What the writing and the reading halves of the PDF framework share: the
// document being written, its page spool and the source documents.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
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
  KrPdfSpool() = default;
  KrPdfSpool(const KrPdfSpool&) = delete;
  KrPdfSpool& operator=(const KrPdfSpool&) = delete;
  virtual ~KrPdfSpool() = default;
  // Writes `size` bytes to the spool and makes them the data of `stream`
  // (already an indirect stream object of the document), stored as they are
  // with `filter` and `decodeParms` (null objects for none), read back only
  // when the document is saved. 0, or the write's status (-34 disk full, -36).
  virtual KrSvcErr put(QPDFObjectHandle stream, const void* data, size_t size, QPDFObjectHandle filter,
                       QPDFObjectHandle decodeParms) = 0;

  // The same in pieces, for data made as it is written (a stream compressed
  // on the fly, the chunks of an image file): mark() is where the next
  // append() lands; attach() makes the bytes from `start` to the spool's end
  // the data of `stream`; discard() drops everything from `start` on (a page
  // that failed half-way leaves nothing). append() returns 0 or the write's
  // status.
  virtual uint64_t mark() const = 0;
  virtual KrSvcErr append(const void* data, size_t size) = 0;
  virtual KrSvcErr attach(QPDFObjectHandle stream, uint64_t start, QPDFObjectHandle filter,
                          QPDFObjectHandle decodeParms) = 0;
  virtual void discard(uint64_t start) = 0;
  // Bytes spooled so far.
  virtual uint64_t size() const = 0;
  // 0, or the status of the first read of the spool that failed while the
  // document was written out.
  virtual KrSvcErr readStatus() const = 0;
};

// A number as PDF writes it: an integer when it is one, else up to four
// decimals without trailing zeros.
std::string pdfNumber(double v);

// The framework's status for a system error number (ENOSPC -34, EACCES
// -5000, ENOENT -43, ...).
KrSvcErr statusFromErrno(int err);

// The status for an exception caught at a call into qpdf or the standard
// library: out of memory -108, a failed read or write of ours its errno's
// status, anything else `otherwise`.
KrSvcErr statusFromException(std::exception_ptr e, KrSvcErr otherwise);

// Thrown by our own pipelines and the spool's provider when a system call
// fails, so that the errno survives qpdf's unwinding.
struct KrPdfSystemError : std::runtime_error {
  KrPdfSystemError(const char* what, int err) : std::runtime_error(what), error(err) {}
  int error;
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
