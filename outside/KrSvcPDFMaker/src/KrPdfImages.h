// Images of the writing half: what KrSvcPDFCreateImageFrom... found in the
// caller's bytes, and how an image becomes an image XObject of a document.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "KrPdfInternal.h"

// An image made from the caller's bytes; it points into them (they stay the
// caller's and must outlive the image).
struct KrSvcPDFImage {
  enum class Kind { Jpeg, Png, Bitmap };
  Kind kind = Kind::Jpeg;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bitsPerComponent = 8;
  uint32_t colours = 1;                 // components per pixel of the samples (1 grey or index, 3 RGB)
  const uint8_t* data = nullptr;        // JPEG: the whole file; bitmap: the first row
  uint32_t size = 0;                    // JPEG: its length
  uint32_t rowBytes = 0;                // bitmap: distance between rows
  std::vector<uint8_t> palette;         // PNG palette (RGB triples) or bitmap grey entries
  std::vector<std::pair<const uint8_t*, uint32_t>> pieces;  // PNG: the IDAT chunks' data in order
};

namespace kr::pdf {

// Parse the caller's bytes; 0 with *out filled, or the header's codes.
KrSvcErr parseJpeg(const uint8_t* data, uint32_t size, KrSvcPDFImage* out);
KrSvcErr parsePng(const uint8_t* data, uint32_t size, KrSvcPDFImage* out);

// Makes the image XObject of `image` in `doc`, its data spooled (a bitmap is
// Flate-compressed on the way). On failure nothing is left in the spool.
KrSvcErr makeImageXObject(KrSvcPDFDocument& doc, const KrSvcPDFImage& image, QPDFObjectHandle* out);

}  // namespace kr::pdf
