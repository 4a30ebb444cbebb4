// Reading: source documents, their pages and media boxes, and the attributes
// of closed files.
#include <sys/stat.h>

#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFSystemError.hh>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <new>
#include <set>

#include "KrPdfSource.h"

namespace kr::pdf {

// Clears *out first and sets it only after a complete parse, so a failure leaves it empty. The
// path checks run before qpdf so that a missing or unreadable file keeps its own status instead of
// counting as damaged.
KrSvcErr openWithQpdf(const std::string& path, std::shared_ptr<QPDF>* out) {
  out->reset();
  if (path.empty()) return kKrSvcErrParam;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return statusFromErrno(errno);
  // A directory can pass fopen in read mode, so it has to be turned away here.
  if (!S_ISREG(st.st_mode)) return kKrSvcErrParam;
  // Opened here so that a file that cannot be read reports its errno.
  FILE* f = std::fopen(path.c_str(), "rbe");
  if (!f) return statusFromErrno(errno);
  try {
    auto pdf = QPDF::create();
    pdf->setSuppressWarnings(true);
    pdf->processFile(path.c_str(), f, true);  // takes the file over, even when it throws
    *out = std::move(pdf);
  } catch (const QPDFExc& e) {
    // No password is supplied, so a file with an empty user password still opens; one that needs a
    // password ends here.
    return e.getErrorCode() == qpdf_e_password ? kKrSvcErrUnsupported : kKrSvcErrBadData;
  } catch (const QPDFSystemError& e) {
    return statusFromErrno(e.getErrno());
  } catch (...) {
    return statusFromException(std::current_exception(), kKrSvcErrBadData);
  }
  return kKrSvcNoErr;
}

// Climbs from the page through /Parent and stops at the first node that has the key, so the
// nearest value wins. getKey gives null for a missing key, which also ends the climb at the root.
QPDFObjectHandle inheritedAttribute(QPDFObjectHandle page, const std::string& key) {
  // Bounded, and a loop in the /Parent chain of a damaged file ends it.
  std::set<QPDFObjGen> seen;
  QPDFObjectHandle node = page;
  for (int depth = 0; depth < 256 && node.isDictionary(); ++depth) {
    QPDFObjectHandle v = node.getKey(key);
    if (!v.isNull()) return v;
    // If page A names B as parent and B names A, the third step finds A already seen and stops.
    // Direct nodes have no object number to remember, so the depth limit alone bounds them.
    if (node.isIndirect() && !seen.insert(node.getObjGen()).second) break;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

// The corners may come in either order: [612 792 0 0] gives llx 0, lly 0, urx 612, ury 792. *out
// is already overwritten when the area test fails, so use it only on true.
bool boxOf(QPDFObjectHandle array, KrPdfBox* out) {
  if (!array.isArray() || array.getArrayNItems() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle item = array.getArrayItem(i);
    if (!item.isNumber()) return false;
    v[i] = item.getNumericValue();
    if (!std::isfinite(v[i])) return false;
  }
  out->llx = std::fmin(v[0], v[2]);
  out->urx = std::fmax(v[0], v[2]);
  out->lly = std::fmin(v[1], v[3]);
  out->ury = std::fmax(v[1], v[3]);
  // Two finite corners can still lie so far apart that their difference overflows to infinity.
  return out->width() > 0 && out->height() > 0 && std::isfinite(out->width()) && std::isfinite(out->height());
}

KrSvcErr pageMediaBox(const KrSvcPDFSource& source, int32_t pageIndex, KrPdfBox* out) {
  if (pageIndex < 0 || static_cast<size_t>(pageIndex) >= source.pages.size()) return kKrSvcErrParam;
  try {
    if (!boxOf(inheritedAttribute(source.pages[static_cast<size_t>(pageIndex)], "/MediaBox"), out))
      return kKrSvcErrBadData;
  } catch (...) {
    return statusFromException(std::current_exception(), kKrSvcErrBadData);
  }
  return kKrSvcNoErr;
}

}  // namespace kr::pdf

using namespace kr::pdf;

// On success the caller owns *out and gives it back through KrSvcPDFReleaseDocument; on failure it
// stays null.
KrSvcErr KrSvcPDFOpenDocumentWithURL(const KrSvcURL& url, KrSvcPDFSourceRef* out) {
  if (!out) return kKrSvcErrParam;
  *out = nullptr;
  std::shared_ptr<QPDF> pdf;
  if (KrSvcErr e = openWithQpdf(url, &pdf)) return e;
  try {
    auto source = std::make_unique<KrSvcPDFSource>();
    source->path = url;
    // Must come before the move below, which empties the local pdf. A page tree that throws here
    // frees the half-built source.
    source->pages = pdf->getAllPages();
    source->pdf = std::move(pdf);
    *out = source.release();
  } catch (...) {
    return statusFromException(std::current_exception(), kKrSvcErrBadData);
  }
  return kKrSvcNoErr;
}

void KrSvcPDFReleaseDocument(KrSvcPDFSourceRef source) { delete source; }

int32_t KrSvcPDFGetPageCount(KrSvcPDFSourceRef source) {
  if (!source) return 0;
  return source->pages.size() > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(source->pages.size());
}

// Turns corners into origin and size: [10 20 110 220] becomes x 10, y 20, width 100, height 200.
KrSvcErr KrSvcPDFGetPageMediaBox(KrSvcPDFSourceRef source, int32_t pageIndex, KrSvcPDFRect* out) {
  if (!source || !out) return kKrSvcErrParam;
  KrPdfBox box;
  if (KrSvcErr e = pageMediaBox(*source, pageIndex, &box)) return e;
  const KrSvcPDFRect r{static_cast<float>(box.llx), static_cast<float>(box.lly), static_cast<float>(box.width()),
                      static_cast<float>(box.height())};
  // A finite double such as 1e39 exceeds float's range, so the values are tested again after
  // narrowing, before *out is touched.
  if (!std::isfinite(r.x) || !std::isfinite(r.y) || !std::isfinite(r.width) || !std::isfinite(r.height))
    return kKrSvcErrBadData;
  *out = r;
  return kKrSvcNoErr;
}

// Opens the file anew on each call. `name` comes without its slash: "Title" looks up /Title. An
// absent entry returns the same status as a bad argument.
KrSvcErr KrSvcPDFGetPDFAttributeWithQuartzByURL(const KrSvcURL& url, const std::string& name, std::string* out) {
  if (!out) return kKrSvcErrParam;
  out->clear();
  if (url.empty() || name.empty()) return kKrSvcErrParam;
  std::shared_ptr<QPDF> pdf;
  if (KrSvcErr e = openWithQpdf(url, &pdf)) return e;
  try {
    QPDFObjectHandle info = pdf->getTrailer().getKey("/Info");
    if (!info.isDictionary()) return kKrSvcErrParam;
    QPDFObjectHandle value = info.getKey("/" + name);
    // Text strings: UTF-16 with its byte-order mark, or PDFDocEncoding.
    if (!value.isString()) return kKrSvcErrParam;
    *out = value.getUTF8Value();
  } catch (...) {
    out->clear();
    return statusFromException(std::current_exception(), kKrSvcErrBadData);
  }
  return kKrSvcNoErr;
}
