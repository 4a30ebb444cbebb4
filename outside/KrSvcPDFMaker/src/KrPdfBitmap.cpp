// Page bitmaps: a page rendered by poppler at the resolution of the image it
// shows, as 32-bit pixels with the image description the OCR side expects.
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-image.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <set>

#include "KrPdfSource.h"

// Turns one page of an open source into a 32-bit bitmap plus the image description that goes with
// it. qpdf's view of the page supplies the resolution, taken from the largest image it draws.
// poppler then loads the same file by path and renders the crop box at that resolution. The pixels
// are copied row by row into a malloc buffer, and the caller's record and handle are filled last,
// so a failure on the way leaves the record untouched and the handle null.
KrSvcPDFSource::KrSvcPDFSource() = default;
KrSvcPDFSource::~KrSvcPDFSource() = default;

namespace kr::pdf {
namespace {

constexpr int32_t kDefaultDpi = 300;  // a page without images
constexpr int32_t kMinDpi = 72;
constexpr int32_t kMaxDpi = 1200;
constexpr double kMaxSide = 20000;  // pixels

// poppler reports damaged input on standard error unless told otherwise.
void quietPoppler() {
  // The error function is global to poppler, so it is set once, and call_once keeps that sound
  // when different sources render on several threads.
  static std::once_flag once;
  std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

// The pixel width of the largest image (by pixel count) that `resources`
// or the forms among its XObjects draw; 0 when there is none.
void largestImage(QPDFObjectHandle resources, int depth, std::set<QPDFObjGen>& seen, long long* area,
                  long long* width) {
  // The depth limit bounds recursion through nested forms; the page's own resources are depth 0,
  // so forms are followed down to depth 8.
  if (depth > 8 || !resources.isDictionary()) return;
  QPDFObjectHandle xobjects = resources.getKey("/XObject");
  if (!xobjects.isDictionary()) return;
  for (const std::string& key : xobjects.getKeys()) {
    QPDFObjectHandle x = xobjects.getKey(key);
    // `seen` is shared by the whole walk, so a form that refers back to itself ends here and an
    // XObject reused under several names is measured once.
    if (!x.isStream() || !seen.insert(x.getObjGen()).second) continue;
    QPDFObjectHandle dict = x.getDict();
    QPDFObjectHandle subtype = dict.getKey("/Subtype");
    if (!subtype.isName()) continue;
    if (subtype.getName() == "/Image") {
      QPDFObjectHandle w = dict.getKey("/Width"), h = dict.getKey("/Height");
      if (!w.isInteger() || !h.isInteger()) continue;
      const long long pw = w.getIntValue(), ph = h.getIntValue();
      // With both sides capped at 1000000, the product is at most 10^12 and fits in long long.
      if (pw <= 0 || ph <= 0 || pw > 1000000 || ph > 1000000) continue;
      if (pw * ph > *area) {
        *area = pw * ph;
        *width = pw;
      }
    } else if (subtype.getName() == "/Form") {
      largestImage(dict.getKey("/Resources"), depth + 1, seen, area, width);
    }
  }
}

// Dots per inch for the page: its largest image's pixel width over the
// media box's width, rounded, within kMinDpi .. kMaxDpi.
int32_t resolutionOf(QPDFObjectHandle page, const KrPdfBox& media) {
  std::set<QPDFObjGen> seen;
  long long area = 0, width = 0;
  largestImage(inheritedAttribute(page, "/Resources"), 0, seen, &area, &width);
  if (width == 0) return kDefaultDpi;
  // A 2550 pixel wide scan on a 612 point wide page gives 2550 * 72 / 612 = 300.
  const double dpi = std::round(static_cast<double>(width) * 72.0 / media.width());
  // Written as a negated comparison so that a NaN also ends up at kMinDpi instead of reaching the
  // cast below.
  if (!(dpi >= kMinDpi)) return kMinDpi;
  if (dpi > kMaxDpi) return kMaxDpi;
  return static_cast<int32_t>(dpi);
}

}  // namespace
}  // namespace kr::pdf

using namespace kr::pdf;

KrSvcErr KrSvcPDFAcquireBitmapWithQuartz(KrSvcPDFSourceRef source, int32_t pageIndex, KRSVC_PAGE_BITMAP* bitmap,
                                         KrSvcHandle* image) {
  // Cleared before the arguments are checked, so every error return leaves a null handle.
  if (image) *image = nullptr;
  if (!source || !bitmap || !image || !source->pdf) return kKrSvcErrParam;
  KrPdfBox media;
  if (KrSvcErr e = pageMediaBox(*source, pageIndex, &media)) return e;
  // Declared outside the try block so that the catch can free it; it is still null if the
  // exception comes before the allocation.
  uint8_t* pixels = nullptr;
  try {
    const int32_t dpi = resolutionOf(source->pages[static_cast<size_t>(pageIndex)], media);
    quietPoppler();
    // The poppler document is loaded at the first render and kept in the source, so later pages
    // skip the load.
    if (!source->shown) {
      source->shown.reset(poppler::document::load_from_file(source->path));
      if (!source->shown) return kKrSvcErrBadData;
    }
    if (source->shown->is_locked()) return kKrSvcErrUnsupported;
    std::unique_ptr<poppler::page> page(source->shown->create_page(pageIndex));
    if (!page) return kKrSvcErrBadData;
    // What poppler will draw: the crop box, turned by the page's rotation.
    const poppler::rectf crop = page->page_rect(poppler::crop_box);
    // A 612 x 792 point crop box at 300 dpi gives 2550 x 3300 pixels.
    double w = std::fabs(crop.width()) * dpi / 72.0, h = std::fabs(crop.height()) * dpi / 72.0;
    const poppler::page::orientation_enum turn = page->orientation();
    // Landscape and seascape are quarter turns, which exchange width and height.
    if (turn == poppler::page::landscape || turn == poppler::page::seascape) std::swap(w, h);
    // Tested before rendering, so an oversized page is refused before poppler allocates its
    // pixels.
    if (!std::isfinite(w) || !std::isfinite(h) || w > kMaxSide || h > kMaxSide) return kKrSvcErrMemory;
    if (w < 0.5 || h < 0.5) return kKrSvcErrBadData;

    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    renderer.set_image_format(poppler::image::format_argb32);
    const poppler::image shown = renderer.render_page(page.get(), dpi, dpi);
    if (!shown.is_valid() || shown.format() != poppler::image::format_argb32) return kKrSvcErrBadData;
    const int width = shown.width(), height = shown.height();
    if (width <= 0 || height <= 0) return kKrSvcErrBadData;
    // The rendered size is checked again because the narrow fields below depend on it: 20000 fits
    // in int16_t, and 20000 * 20000 * 4 = 1600000000 fits in int32_t.
    if (width > kMaxSide || height > kMaxSide) return kKrSvcErrMemory;
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    if (shown.bytes_per_row() < static_cast<int>(rowBytes)) return kKrSvcErrBadData;

    pixels = static_cast<uint8_t*>(std::malloc(rowBytes * static_cast<size_t>(height)));
    if (!pixels) return kKrSvcErrMemory;
    const char* src = shown.const_data();
    for (int y = 0; y < height; ++y) {
      uint32_t* row = reinterpret_cast<uint32_t*>(pixels + rowBytes * static_cast<size_t>(y));
      // poppler's rows may be longer than width * 4, so each is copied from its own stride into a
      // tightly packed one.
      std::memcpy(row, src + static_cast<size_t>(shown.bytes_per_row()) * static_cast<size_t>(y), rowBytes);
      for (int x = 0; x < width; ++x) row[x] |= 0xFF000000u;  // opaque, whatever the page painted
    }

    // Allocated before the record is written, so running out of memory here only has the pixels to
    // free.
    KrSvcHandle handle = KrSvcNewHandle(sizeof(ImageDescription));
    if (!handle) {
      std::free(pixels);
      return kKrSvcErrMemory;
    }
    ImageDescription d{};
    d.idSize = sizeof(ImageDescription);
    d.cType = kKrSvcCodecRaw;
    d.width = static_cast<int16_t>(width);
    d.height = static_cast<int16_t>(height);
    d.hRes = dpi;
    d.vRes = dpi;
    d.dataSize = static_cast<int32_t>(rowBytes * static_cast<size_t>(height));
    d.frameCount = 1;
    d.depth = 32;
    d.clutID = -1;
    std::memcpy(*handle, &d, sizeof d);

    *bitmap = KRSVC_PAGE_BITMAP{};
    // From here the malloc buffer belongs to the caller's record.
    bitmap->pBits = pixels;
    bitmap->lBitsPerPixel = 32;
    bitmap->lWidth = width;
    bitmap->lHeight = height;
    bitmap->lRowBytes = static_cast<int32_t>(rowBytes);
    bitmap->lXResolution = dpi;
    bitmap->lYResolution = dpi;
    // The page size is the unrotated media box in points, whereas lWidth and lHeight are pixels of
    // the turned crop box.
    bitmap->fPageWidth = static_cast<float>(media.width());
    bitmap->fPageHeight = static_cast<float>(media.height());
    bitmap->lPageIndex = pageIndex;
    *image = handle;
  } catch (...) {
    std::free(pixels);
    return statusFromException(std::current_exception(), kKrSvcErrBadData);
  }
  return kKrSvcNoErr;
}
