// JPEG header reading and encoding over TurboJPEG; the JFIF density patch;
// decoding (whole images and bands) over the libjpeg API, which can skip rows
// and stops reading once the frame's last row is out.
#include <turbojpeg.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <jpeglib.h>
#include <jerror.h>

#include "KrImgInternal.h"

namespace {

// One decompressor and one compressor per thread, made on first use.
struct TjHandles {
  tjhandle dec = nullptr;
  tjhandle enc = nullptr;
  ~TjHandles() {
    if (dec) tjDestroy(dec);
    if (enc) tjDestroy(enc);
  }
};
thread_local TjHandles t_tj;

tjhandle decoder() {
  if (!t_tj.dec) t_tj.dec = tjInitDecompress();
  return t_tj.dec;
}
tjhandle encoder() {
  if (!t_tj.enc) t_tj.enc = tjInitCompress();
  return t_tj.enc;
}
// A handle keeps its warning state after a failed call (every later call on
// it would fail too), so a failure retires the thread's handle.
int decoderResult(int rc) {
  if (rc != 0 && t_tj.dec) {
    tjDestroy(t_tj.dec);
    t_tj.dec = nullptr;
  }
  return rc;
}
int encoderResult(int rc) {
  if (rc != 0 && t_tj.enc) {
    tjDestroy(t_tj.enc);
    t_tj.enc = nullptr;
  }
  return rc;
}

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// Density in dpi from the JFIF APP0 segment; 0/0 when absent or not absolute.
void jfifDensity(const uint8_t* d, size_t n, uint32_t& xd, uint32_t& yd) {
  xd = yd = 0;
  if (n < 4 || d[0] != 0xFF || d[1] != 0xD8) return;
  size_t p = 2;
  while (p + 4 <= n && d[p] == 0xFF) {
    const uint8_t m = d[p + 1];
    if (m == 0xDA || m == 0xD9) return;
    const uint16_t len = be16(d + p + 2);
    if (len < 2 || p + 2 + len > n) return;
    if (m == 0xE0 && len >= 16 && std::memcmp(d + p + 4, "JFIF", 5) == 0) {
      const uint8_t units = d[p + 11];
      const uint32_t x = be16(d + p + 12), y = be16(d + p + 14);
      if (units == 1) {
        xd = x;
        yd = y;
      } else if (units == 2) {  // dots per centimetre
        xd = static_cast<uint32_t>(x * 2.54 + 0.5);
        yd = static_cast<uint32_t>(y * 2.54 + 0.5);
      }
      return;
    }
    p += 2 + len;
  }
}

bool sizeAllowed(uint32_t w, uint32_t h, uint32_t bytesPerPixel) {
  if (w == 0 || h == 0 || w > kr::img::kMaxSide || h > kr::img::kMaxSide) return false;
  return uint64_t{w} * h * bytesPerPixel <= kr::img::maxImageBytes();
}

// ---- Decoding (libjpeg API) ---------------------------------------------------

struct DecodeError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

[[noreturn]] void decodeErrorExit(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1);
}

// Warnings (premature end of data, corrupt entropy data) fail the decode. The
// one exception is data left over after a scan: a frame header whose height
// was patched below the rows the scanner sent announces fewer rows than the
// scan holds, and those rows decode whole.
void decodeEmit(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code != JWRN_EXTRANEOUS_DATA)
    std::longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1);
}

void decodeOutput(j_common_ptr) {}

// Bounds the work a damaged progressive file can cause.
void decodeProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->is_decompressor && d->input_scan_number > 500)
    std::longjmp(reinterpret_cast<DecodeError*>(cinfo->err)->jump, 1);
}

// Decodes rows offset .. offset+rows-1 in colour space `cs` into `base`, one
// row every `pitch` bytes; the frame must be `width` wide and hold those rows.
// Reading stops after the last row asked for. Only trivially destructible
// locals live across setjmp here.
KrSvcErr decodeRows(const uint8_t* data, size_t size, J_COLOR_SPACE cs, uint32_t width, uint32_t offset, uint32_t rows,
                    uint8_t* base, size_t pitch) {
  jpeg_decompress_struct cinfo;
  DecodeError err;
  jpeg_progress_mgr progress;
  std::memset(&cinfo, 0, sizeof cinfo);
  cinfo.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = decodeErrorExit;
  err.pub.emit_message = decodeEmit;
  err.pub.output_message = decodeOutput;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return kKrSvcErrBadData;
  }
  jpeg_create_decompress(&cinfo);
  // Whole-image buffers (progressive files) beyond the limit fail instead of
  // growing without bound.
  cinfo.mem->max_memory_to_use = static_cast<long>(kr::img::maxImageBytes());
  progress.progress_monitor = decodeProgress;
  cinfo.progress = &progress;
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cs;
  cinfo.dct_method = JDCT_ISLOW;
  jpeg_start_decompress(&cinfo);
  if (cinfo.output_width != width || cinfo.output_height < uint64_t{offset} + rows) {
    jpeg_destroy_decompress(&cinfo);
    return kKrSvcErrBadData;
  }
  if (offset > 0 && jpeg_skip_scanlines(&cinfo, offset) != offset) {
    jpeg_destroy_decompress(&cinfo);
    return kKrSvcErrBadData;
  }
  while (cinfo.output_scanline < offset + rows) {
    JSAMPROW row = base + size_t{cinfo.output_scanline - offset} * pitch;
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) {
      jpeg_destroy_decompress(&cinfo);
      return kKrSvcErrBadData;
    }
  }
  jpeg_abort_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return kKrSvcNoErr;
}

}  // namespace

namespace kr::img {

KrSvcErr readJpegInfo(const uint8_t* data, size_t size, JpegInfo& info) {
  if (!data || size == 0) return kKrSvcErrParam;
  if (size > UINT32_MAX) return kKrSvcErrParam;
  tjhandle h = decoder();
  if (!h) return kKrSvcErrMemory;
  int w = 0, ht = 0, subsamp = -1, cs = -1;
  if (decoderResult(tjDecompressHeader3(h, data, static_cast<unsigned long>(size), &w, &ht, &subsamp, &cs)) != 0)
    return kKrSvcErrBadData;
  if (w <= 0 || ht <= 0) return kKrSvcErrBadData;
  info.width = static_cast<uint32_t>(w);
  info.height = static_cast<uint32_t>(ht);
  info.subsampling = subsamp;
  info.components = cs == TJCS_GRAY ? 1 : (cs == TJCS_CMYK || cs == TJCS_YCCK) ? 4 : 3;
  jfifDensity(data, size, info.xDensity, info.yDensity);
  return kKrSvcNoErr;
}

KrSvcErr decodeJpeg(const uint8_t* data, size_t size, uint32_t fallbackDpi, KRIMG** out) {
  if (!out) return kKrSvcErrParam;
  JpegInfo info;
  if (KrSvcErr e = readJpegInfo(data, size, info)) return e;
  if (info.components == 4) return kKrSvcErrUnsupported;
  const bool grey = info.components == 1;
  if (!sizeAllowed(info.width, info.height, grey ? 1 : 3)) return kKrSvcErrMemory;
  KRIMG* img = newKrimgUnfilled(info.width, info.height, grey ? 8 : 24, info.xDensity ? info.xDensity : fallbackDpi,
                        info.yDensity ? info.yDensity : fallbackDpi);
  if (!img) return kKrSvcErrMemory;
  if (KrSvcErr e = decodeRows(data, size, grey ? JCS_GRAYSCALE : JCS_RGB, img->ulWidth, 0, img->ulHeight,
                              img->pucData, img->ulRowBytes)) {
    KrSvcDisposeKRIMG(img);
    return e;
  }
  *out = img;
  return kKrSvcNoErr;
}

KrSvcErr decodeJpegToPix(const uint8_t* data, size_t size, uint32_t fallbackDpi, PIX** out) {
  if (!out) return kKrSvcErrParam;
  JpegInfo info;
  if (KrSvcErr e = readJpegInfo(data, size, info)) return e;
  if (info.components == 4) return kKrSvcErrUnsupported;
  const bool grey = info.components == 1;
  if (!sizeAllowed(info.width, info.height, 4)) return kKrSvcErrMemory;
  PIX* pix = pixCreateNoInit(static_cast<l_int32>(info.width), static_cast<l_int32>(info.height), grey ? 8 : 32);
  if (!pix) return kKrSvcErrMemory;
  // A 32-bit Leptonica pixel is 0xRRGGBBAA in a native word: X,B,G,R bytes
  // here. 8-bit pixels sit in big-endian order inside the words: decoded in
  // memory order, then swapped into place.
  const KrSvcErr e = decodeRows(data, size, grey ? JCS_GRAYSCALE : JCS_EXT_XBGR, info.width, 0, info.height,
                                reinterpret_cast<uint8_t*>(pixGetData(pix)), size_t(pixGetWpl(pix)) * 4);
  if (e) {
    pixDestroy(&pix);
    return e;
  }
  if (grey) pixEndianByteSwap(pix);
  pixSetResolution(pix, static_cast<l_int32>(info.xDensity ? info.xDensity : fallbackDpi),
                   static_cast<l_int32>(info.yDensity ? info.yDensity : fallbackDpi));
  *out = pix;
  return kKrSvcNoErr;
}

namespace {

KrSvcErr compressRaw(const uint8_t* src, uint32_t w, uint32_t pitch, uint32_t h, int pixelFormat, int quality100,
                     uint32_t xres, uint32_t yres, std::vector<uint8_t>& out) {
  tjhandle enc = encoder();
  if (!enc) return kKrSvcErrMemory;
  const int q = quality100 < 1 ? 1 : quality100 > 100 ? 100 : quality100;
  const int subsamp = pixelFormat == TJPF_GRAY ? TJSAMP_GRAY : q > 90 ? TJSAMP_444 : TJSAMP_420;
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  if (encoderResult(tjCompress2(enc, src, static_cast<int>(w), static_cast<int>(pitch), static_cast<int>(h),
                                pixelFormat, &jpeg, &jpegSize, subsamp, q, TJFLAG_ACCURATEDCT)) != 0) {
    tjFree(jpeg);
    return kKrSvcErrCodec;
  }
  try {
    out.assign(jpeg, jpeg + jpegSize);
  } catch (...) {
    tjFree(jpeg);
    return kKrSvcErrMemory;
  }
  tjFree(jpeg);
  return setJfifDensity(out, xres, yres);
}

}  // namespace

KrSvcErr encodeJpeg(const KRIMG& img, int quality100, uint32_t xres, uint32_t yres, std::vector<uint8_t>& out) {
  if (!validKrimg(&img)) return kKrSvcErrParam;
  if (img.usDepth != 1)
    return compressRaw(img.pucData, img.ulWidth, img.ulRowBytes, img.ulHeight, img.usDepth == 8 ? TJPF_GRAY : TJPF_RGB,
                       quality100, xres, yres, out);
  // 1-bit: expand to grey (1 = black), eight pixels a byte through a table,
  // into a buffer of the framework's (a page's worth is kept for reuse).
  static const struct Spread {
    uint64_t bytes[256];
    Spread() {
      for (int v = 0; v < 256; ++v) {
        uint64_t w = 0;
        for (int b = 0; b < 8; ++b)
          if (!(v & (0x80 >> b))) w |= uint64_t{0xFF} << (8 * b);
        bytes[v] = w;
      }
    }
  } spread;
  const uint32_t pitch = (img.ulWidth + 7) & ~7u;
  KRIMG* grey = newKrimgUnfilled(pitch, img.ulHeight, 8, img.ulXRes, img.ulYRes);
  if (!grey) return kKrSvcErrMemory;
  const uint32_t bytes = (img.ulWidth + 7) / 8;
  for (uint32_t y = 0; y < img.ulHeight; ++y) {
    const uint8_t* s = img.pucData + size_t{y} * img.ulRowBytes;
    uint8_t* d = grey->pucData + size_t{y} * pitch;
    for (uint32_t i = 0; i < bytes; ++i) std::memcpy(d + 8 * size_t{i}, &spread.bytes[s[i]], 8);
  }
  const KrSvcErr e =
      compressRaw(grey->pucData, img.ulWidth, pitch, img.ulHeight, TJPF_GRAY, quality100, xres, yres, out);
  KrSvcDisposeKRIMG(grey);
  return e;
}

KrSvcErr encodePixJpeg(PIX* pix, int quality100, std::vector<uint8_t>& out) {
  if (!pix) return kKrSvcErrParam;
  l_int32 xr = 0, yr = 0;
  pixGetResolution(pix, &xr, &yr);
  const l_int32 d = pixGetDepth(pix);
  if (d == 32 && !pixGetColormap(pix))
    return compressRaw(reinterpret_cast<const uint8_t*>(pixGetData(pix)), pixGetWidth(pix), pixGetWpl(pix) * 4,
                       pixGetHeight(pix), TJPF_XBGR, quality100, xr > 0 ? xr : 0, yr > 0 ? yr : 0, out);
  KRIMG* img = nullptr;
  if (KrSvcErr e = krimgFromPix(pix, xr > 0 ? xr : 0, yr > 0 ? yr : 0, &img, nullptr)) return e;
  const KrSvcErr e = encodeJpeg(*img, quality100, img->ulXRes, img->ulYRes, out);
  KrSvcDisposeKRIMG(img);
  return e;
}

KrSvcErr setJfifDensity(std::vector<uint8_t>& j, uint32_t xres, uint32_t yres) {
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return kKrSvcErrBadData;
  const uint16_t x = static_cast<uint16_t>(xres > 65535 ? 65535 : xres);
  const uint16_t y = static_cast<uint16_t>(yres > 65535 ? 65535 : yres);
  const uint8_t units = (x && y) ? 1 : 0;
  const uint16_t wx = units ? x : 1, wy = units ? y : 1;
  if (j.size() >= 20 && j[2] == 0xFF && j[3] == 0xE0 && be16(&j[4]) >= 16 && std::memcmp(&j[6], "JFIF", 5) == 0) {
    j[13] = units;
    j[14] = static_cast<uint8_t>(wx >> 8);
    j[15] = static_cast<uint8_t>(wx);
    j[16] = static_cast<uint8_t>(wy >> 8);
    j[17] = static_cast<uint8_t>(wy);
    return kKrSvcNoErr;
  }
  const uint8_t app0[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01, 0x01, units,
                            static_cast<uint8_t>(wx >> 8), static_cast<uint8_t>(wx), static_cast<uint8_t>(wy >> 8),
                            static_cast<uint8_t>(wy), 0x00, 0x00};
  try {
    j.insert(j.begin() + 2, app0, app0 + sizeof app0);
  } catch (...) {
    return kKrSvcErrMemory;
  }
  return kKrSvcNoErr;
}

KrSvcErr decodeJpegBand(const uint8_t* data, size_t size, uint32_t height, uint32_t offset, KRIMG** out) {
  if (!out || height == 0) return kKrSvcErrParam;
  JpegInfo info;
  if (KrSvcErr e = readJpegInfo(data, size, info)) return e;
  if (info.components == 4) return kKrSvcErrUnsupported;
  if (uint64_t{offset} + height > info.height) return kKrSvcErrParam;
  const bool grey = info.components == 1;
  if (!sizeAllowed(info.width, info.height, grey ? 1 : 3)) return kKrSvcErrMemory;
  KRIMG* band = newKrimgUnfilled(info.width, height, grey ? 8 : 24, info.xDensity, info.yDensity);
  if (!band) return kKrSvcErrMemory;
  if (KrSvcErr e = decodeRows(data, size, grey ? JCS_GRAYSCALE : JCS_RGB, band->ulWidth, offset, height, band->pucData,
                              band->ulRowBytes)) {
    KrSvcDisposeKRIMG(band);
    return e;
  }
  *out = band;
  return kKrSvcNoErr;
}

}  // namespace kr::img
