// Image parsing (JPEG frame headers, PNG chunks) and image XObjects whose
// data goes straight into the document's spool: JPEG byte for byte, PNG's
// deflate data as it is (with the PNG predictors), bitmaps compressed on the
// fly.
#include "KrPdfImages.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Flate.hh>

#include <array>
#include <cstring>

namespace kr::pdf {

namespace {

uint32_t be16(const uint8_t* p) { return (uint32_t{p[0]} << 8) | p[1]; }
uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// PNG's chunk CRC (ISO 3309, the one zlib computes), table-driven.
uint32_t crc32Of(const uint8_t* p, size_t n) {
  static const auto kTable = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) c = kTable[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

bool isFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

}  // namespace

// Walks the marker segments and the entropy-coded data up to the end-of-image
// marker, so that a file cut short anywhere is found here and not by the
// reader of the PDF. A damaged file gives -8969 even when its frame is also
// of a kind not handled (-8971).
KrSvcErr parseJpeg(const uint8_t* d, uint32_t n, KrSvcPDFImage* out) {
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return kKrSvcErrBadData;
  size_t i = 2;
  bool haveFrame = false, unsupported = false, inScan = false;
  uint32_t width = 0, height = 0, comps = 0;
  for (;;) {
    if (inScan) {
      // Entropy-coded data: 0xFF is followed by 0x00 (a stuffed byte), a
      // restart marker, more fill bytes or the next marker.
      const void* f = std::memchr(d + i, 0xFF, n - i);
      if (!f) return kKrSvcErrBadData;
      i = static_cast<size_t>(static_cast<const uint8_t*>(f) - d);
      if (i + 1 >= n) return kKrSvcErrBadData;
      const uint8_t b = d[i + 1];
      if (b == 0x00 || (b >= 0xD0 && b <= 0xD7)) {
        i += 2;
        continue;
      }
      if (b == 0xFF) {
        i += 1;
        continue;
      }
      inScan = false;
    }
    if (i >= n || d[i] != 0xFF) return kKrSvcErrBadData;
    while (i < n && d[i] == 0xFF) ++i;
    if (i >= n) return kKrSvcErrBadData;
    const uint8_t m = d[i++];
    if (m == 0xD9) break;
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;
    if (m == 0x00 || m == 0xD8) return kKrSvcErrBadData;
    if (i + 2 > n) return kKrSvcErrBadData;
    const uint32_t len = be16(d + i);
    if (len < 2 || i + len > n) return kKrSvcErrBadData;
    const uint8_t* seg = d + i + 2;
    const uint32_t segLen = len - 2;
    if (isFrameMarker(m)) {
      if (haveFrame || segLen < 6) return kKrSvcErrBadData;
      const uint32_t precision = seg[0];
      height = be16(seg + 1);
      width = be16(seg + 3);
      comps = seg[5];
      if (comps == 0 || segLen < 6 + 3 * comps || width == 0) return kKrSvcErrBadData;
      haveFrame = true;
      // Baseline, extended sequential and progressive Huffman frames of 8
      // bits, grey or colour; a height of 0 (set later by a DNL marker),
      // lossless, arithmetic-coded, 12-bit or CMYK frames are not taken.
      if ((m != 0xC0 && m != 0xC1 && m != 0xC2) || precision != 8 || (comps != 1 && comps != 3) || height == 0)
        unsupported = true;
    } else if (m == 0xDA) {
      if (!haveFrame) return kKrSvcErrBadData;
      inScan = true;
    }
    i += len;
  }
  if (!haveFrame) return kKrSvcErrBadData;
  if (unsupported) return kKrSvcErrUnsupported;
  out->kind = KrSvcPDFImage::Kind::Jpeg;
  out->width = width;
  out->height = height;
  out->colours = comps;
  out->bitsPerComponent = 8;
  out->data = d;
  out->size = n;
  return kKrSvcNoErr;
}

// Checks the signature, every chunk's length and CRC and the header; keeps
// the IDAT chunks where they are. A damaged file gives -8969 even when it is
// also of a kind not handled (-8971: alpha, transparency, 16 bits, interlace).
KrSvcErr parsePng(const uint8_t* d, uint32_t n, KrSvcPDFImage* out) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  if (n < 8 || std::memcmp(d, kSignature, 8) != 0) return kKrSvcErrBadData;
  size_t i = 8;
  bool haveHeader = false, haveEnd = false, unsupported = false;
  uint32_t width = 0, height = 0, depth = 0, type = 0;
  std::vector<uint8_t> palette;
  std::vector<std::pair<const uint8_t*, uint32_t>> pieces;
  while (!haveEnd) {
    if (n - i < 12) return kKrSvcErrBadData;
    const uint32_t len = be32(d + i);
    if (len > 0x7FFFFFFFu || n - i - 12 < len) return kKrSvcErrBadData;
    const uint8_t* tag = d + i + 4;
    const uint8_t* body = d + i + 8;
    if (crc32Of(tag, size_t{len} + 4) != be32(body + len)) return kKrSvcErrBadData;
    const std::string name(reinterpret_cast<const char*>(tag), 4);
    if (!haveHeader && name != "IHDR") return kKrSvcErrBadData;
    if (name == "IHDR") {
      if (haveHeader || len != 13) return kKrSvcErrBadData;
      haveHeader = true;
      width = be32(body);
      height = be32(body + 4);
      depth = body[8];
      type = body[9];
      const uint8_t compression = body[10], filter = body[11], interlace = body[12];
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu || compression != 0 ||
          filter != 0 || interlace > 1)
        return kKrSvcErrBadData;
      const bool depthValid = (type == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16)) ||
                              (type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8)) ||
                              ((type == 2 || type == 4 || type == 6) && (depth == 8 || depth == 16));
      if (!depthValid) return kKrSvcErrBadData;
      if (type == 4 || type == 6 || depth == 16 || interlace) unsupported = true;
    } else if (name == "PLTE") {
      if (len == 0 || len % 3 != 0 || len > 768) return kKrSvcErrBadData;
      palette.assign(body, body + len);
    } else if (name == "tRNS") {
      unsupported = true;  // transparency is alpha by another name
    } else if (name == "IDAT") {
      if (len) pieces.emplace_back(body, len);
    } else if (name == "IEND") {
      haveEnd = true;
    } else if (!(tag[0] & 0x20)) {
      unsupported = true;  // a critical chunk this reader does not know
    }
    i += 12 + size_t{len};
  }
  if (pieces.empty() || (type == 3 && palette.empty())) return kKrSvcErrBadData;
  if (unsupported) return kKrSvcErrUnsupported;
  out->kind = KrSvcPDFImage::Kind::Png;
  out->width = width;
  out->height = height;
  out->bitsPerComponent = depth;
  out->colours = type == 2 ? 3 : 1;
  out->data = d;
  out->size = n;
  out->palette = type == 3 ? std::move(palette) : std::vector<uint8_t>{};
  out->pieces = std::move(pieces);
  return kKrSvcNoErr;
}

namespace {

// The end of a compressing pipeline: appends to the spool, and turns a failed
// write into an exception that carries its status's errno.
class KrPdfSpoolSink final : public Pipeline {
 public:
  explicit KrPdfSpoolSink(KrPdfSpool& spool) : Pipeline("page spool", nullptr), spool_(spool) {}
  void write(unsigned char const* data, size_t len) override {
    if (status_ != kKrSvcNoErr) return;
    status_ = spool_.append(data, len);
    if (status_ != kKrSvcNoErr) throw std::runtime_error("page spool write");
  }
  void finish() override {}
  KrSvcErr status() const { return status_; }

 private:
  KrPdfSpool& spool_;
  KrSvcErr status_ = kKrSvcNoErr;
};

QPDFObjectHandle name(const char* n) { return QPDFObjectHandle::newName(n); }

QPDFObjectHandle indexed(const char* base, const std::vector<uint8_t>& entries, size_t perEntry) {
  QPDFObjectHandle cs = QPDFObjectHandle::newArray();
  cs.appendItem(name("/Indexed"));
  cs.appendItem(name(base));
  cs.appendItem(QPDFObjectHandle::newInteger(static_cast<long long>(entries.size() / perEntry) - 1));
  cs.appendItem(QPDFObjectHandle::newString(std::string(entries.begin(), entries.end())));
  return cs;
}

// The bitmap's packed rows, Flate-compressed into the spool.
KrSvcErr spoolBitmap(KrPdfSpool& spool, const KrSvcPDFImage& image) {
  KrPdfSpoolSink sink(spool);
  const size_t packed = (size_t{image.width} * image.bitsPerComponent + 7) / 8;
  try {
    Pl_Flate flate("bitmap", &sink, Pl_Flate::a_deflate);
    // Rows already packed go as one run; padded rows one by one, without
    // their padding.
    const uint8_t* row = image.data;
    if (image.rowBytes == packed) {
      flate.write(row, packed * image.height);
    } else {
      for (uint32_t y = 0; y < image.height; ++y, row += image.rowBytes) flate.write(row, packed);
    }
    flate.finish();
  } catch (...) {
    if (sink.status() != kKrSvcNoErr) return sink.status();
    return statusFromException(std::current_exception(), kKrSvcErrIO);
  }
  return kKrSvcNoErr;
}

}  // namespace

KrSvcErr makeImageXObject(KrSvcPDFDocument& doc, const KrSvcPDFImage& image, QPDFObjectHandle* out) {
  KrPdfSpool& spool = *doc.spool;
  const uint64_t start = spool.mark();
  try {
    QPDFObjectHandle xobject = doc.pdf->newStream();
    QPDFObjectHandle dict = xobject.getDict();
    dict.replaceKey("/Type", name("/XObject"));
    dict.replaceKey("/Subtype", name("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(image.bitsPerComponent));
    dict.replaceKey("/Interpolate", QPDFObjectHandle::newBool(false));
    KrSvcErr e = kKrSvcNoErr;
    switch (image.kind) {
      case KrSvcPDFImage::Kind::Jpeg:
        dict.replaceKey("/ColorSpace", name(image.colours == 3 ? "/DeviceRGB" : "/DeviceGray"));
        e = spool.put(xobject, image.data, image.size, name("/DCTDecode"), QPDFObjectHandle::newNull());
        break;
      case KrSvcPDFImage::Kind::Png: {
        dict.replaceKey("/ColorSpace", !image.palette.empty() ? indexed("/DeviceRGB", image.palette, 3)
                                                              : name(image.colours == 3 ? "/DeviceRGB" : "/DeviceGray"));
        QPDFObjectHandle parms = QPDFObjectHandle::newDictionary();
        parms.replaceKey("/Predictor", QPDFObjectHandle::newInteger(15));
        parms.replaceKey("/Colors", QPDFObjectHandle::newInteger(image.colours));
        parms.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(image.bitsPerComponent));
        parms.replaceKey("/Columns", QPDFObjectHandle::newInteger(image.width));
        for (const auto& [p, len] : image.pieces) {
          if ((e = spool.append(p, len)) != kKrSvcNoErr) break;
        }
        if (e == kKrSvcNoErr) e = spool.attach(xobject, start, name("/FlateDecode"), parms);
        break;
      }
      case KrSvcPDFImage::Kind::Bitmap:
        dict.replaceKey("/ColorSpace", indexed("/DeviceGray", image.palette, 1));
        e = spoolBitmap(spool, image);
        if (e == kKrSvcNoErr) e = spool.attach(xobject, start, name("/FlateDecode"), QPDFObjectHandle::newNull());
        break;
    }
    if (e != kKrSvcNoErr) {
      spool.discard(start);
      return e;
    }
    *out = xobject;
    return kKrSvcNoErr;
  } catch (...) {
    spool.discard(start);
    return statusFromException(std::current_exception(), kKrSvcErrIO);
  }
}

}  // namespace kr::pdf
