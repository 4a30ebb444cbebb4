// What the reading half's files share: the source document, the page
// attributes they read from it, and the text layer's entry point.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "KrPdfInternal.h"

namespace poppler {
class document;
}

// A PDF file opened for reading: qpdf's view of it (pages, attributes, the
// objects a page import copies) and, from the first page bitmap on, poppler's.
struct KrSvcPDFSource {
  KrSvcPDFSource();
  ~KrSvcPDFSource();
  KrSvcPDFSource(const KrSvcPDFSource&) = delete;
  KrSvcPDFSource& operator=(const KrSvcPDFSource&) = delete;

  std::string path;
  std::shared_ptr<QPDF> pdf;
  std::vector<QPDFObjectHandle> pages;       // the page dictionaries, in order
  std::unique_ptr<poppler::document> shown;  // opened by the first bitmap
};

namespace kr::pdf {

// A rectangle as PDF arrays hold it, normalised: llx < urx, lly < ury.
struct KrPdfBox {
  double llx = 0, lly = 0, urx = 0, ury = 0;
  double width() const { return urx - llx; }
  double height() const { return ury - lly; }
};

// Opens `path` with qpdf, warnings kept quiet. 0; -43 missing, -5000 not
// readable, -50 not a file, -8969 damaged, -8971 encrypted with a password,
// -108 out of memory.
KrSvcErr openWithQpdf(const std::string& path, std::shared_ptr<QPDF>* out);

// An inheritable page attribute (/Resources, /MediaBox, /CropBox, /Rotate):
// the page's own, else its nearest ancestor's; a null object when none has it.
QPDFObjectHandle inheritedAttribute(QPDFObjectHandle page, const std::string& key);

// A rectangle array: four finite numbers enclosing a positive area.
bool boxOf(QPDFObjectHandle array, KrPdfBox* out);

// The media box of a page (inherited boxes honoured). 0, -50 for an index
// out of range, -8969 for a page without a usable box.
KrSvcErr pageMediaBox(const KrSvcPDFSource& source, int32_t pageIndex, KrPdfBox* out);

// Adds the invisible text of `words` to `page`, an indirect page of `doc`
// not yet in its page tree whose media box is `box`: the page's content is
// wrapped in q/Q and followed by a text stream in the document's glyph-less
// font. Nothing is added when no record has a usable box. On failure the
// page may be half changed (the caller drops it) but the document's font
// stays as it was before the call.
KrSvcErr addTextLayer(KrSvcPDFDocument& doc, QPDFObjectHandle page, const KrPdfBox& box,
                      const tagPAGEOCRWORDRESULT* words);

}  // namespace kr::pdf
