// The framework's JPEG operations: decode, two-face split, band decode, height
// patch, compression and file writing.
#include <fcntl.h>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "KrImgInternal.h"

namespace {

using kr::img::JpegInfo;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// C4, C8 and CC lie in the range of the frame markers but do not start a frame: C4 carries Huffman
// tables, C8 is reserved and CC sets arithmetic coding.
bool isFrameMarker(uint8_t m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

// Uses malloc because KrSvcSplitJPEG releases these buffers with free. An empty input still gets
// one byte, so null means only that memory ran out.
char* mallocCopy(const uint8_t* p, size_t n) {
  auto* out = static_cast<char*>(std::malloc(n ? n : 1));
  if (out && n) std::memcpy(out, p, n);
  return out;
}

// New description for a decoded face, resolutions as given.
KrSvcErr describe(const KRIMG& img, ImageDescriptionHandle* desc) {
  *desc = kr::img::newDescription(img);
  return *desc ? kKrSvcNoErr : kKrSvcErrMemory;
}

}  // namespace

KrSvcErr KrSvcReadJPEG(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                       int32_t resolution) {
  if (desc) *desc = nullptr;
  if (img) *img = nullptr;
  if (!data || size == 0 || !desc || !img) return kKrSvcErrParam;
  // The clock stops in its destructor, so each return below, failures included, adds its time to
  // the decode stage.
  kr::img::StageClock clock(kKrSvcStageDecode);
  KRIMG* out = nullptr;
  const uint32_t dpi = resolution > 0 ? static_cast<uint32_t>(resolution) : 0;
  if (KrSvcErr e = kr::img::decodeJpeg(static_cast<const uint8_t*>(data), size, dpi, &out)) return e;
  ImageDescriptionHandle d = nullptr;
  // The outputs are set only after both the image and its description exist; if the description
  // fails, the image is disposed of here and the caller sees two nulls.
  if (KrSvcErr e = describe(*out, &d)) {
    KrSvcDisposeKRIMG(out);
    return e;
  }
  *desc = d;
  *img = out;
  return kKrSvcNoErr;
}

KrSvcErr KrSvcReadSplitedJPEG(const void* data, uint32_t size, ImageDescriptionHandle desc, KRIMG** img,
                              int32_t resolution) {
  if (img) *img = nullptr;
  if (!data || size == 0 || !img) return kKrSvcErrParam;
  // Here the description is the caller's own and is updated in place, where KrSvcReadJPEG creates
  // a new one.
  ImageDescription* d = kr::img::descriptionOf(desc);
  if (!d) return kKrSvcErrParam;
  KRIMG* out = nullptr;
  const uint32_t dpi = resolution > 0 ? static_cast<uint32_t>(resolution) : 0;
  if (KrSvcErr e = kr::img::decodeJpeg(static_cast<const uint8_t*>(data), size, dpi, &out)) return e;
  // Each axis is settled separately. A positive value in the description overrides the decoded
  // image; otherwise the image's value fills the description, so the two agree afterwards. The
  // first two lines must test hRes and vRes before the next two change them.
  if (d->hRes > 0) out->ulXRes = static_cast<uint32_t>(d->hRes);
  if (d->vRes > 0) out->ulYRes = static_cast<uint32_t>(d->vRes);
  if (d->hRes <= 0) d->hRes = static_cast<int32_t>(out->ulXRes);
  if (d->vRes <= 0) d->vRes = static_cast<int32_t>(out->ulYRes);
  kr::img::describeGeometry(*d, *out);
  *img = out;
  return kKrSvcNoErr;
}

KrSvcErr KrSvcReadJPEGForSubImage(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                                  uint32_t height, uint32_t offset) {
  if (desc) *desc = nullptr;
  if (img) *img = nullptr;
  if (!data || size == 0 || !desc || !img || height == 0) return kKrSvcErrParam;
  KRIMG* out = nullptr;
  // On success the new description covers only the decoded band, not the whole page.
  if (KrSvcErr e = kr::img::decodeJpegBand(static_cast<const uint8_t*>(data), size, height, offset, &out)) return e;
  ImageDescriptionHandle d = nullptr;
  if (KrSvcErr e = describe(*out, &d)) {
    KrSvcDisposeKRIMG(out);
    return e;
  }
  *desc = d;
  *img = out;
  return kKrSvcNoErr;
}

// Patches the height in the first frame header in place, walking the segments from the start
// marker on. The data keeps its length, and nothing is written unless a complete header is found.
int32_t KrSvcChangeJPEGHeight(void* data, uint32_t size, uint16_t height) {
  if (!data || size < 4 || height == 0) return kKrSvcErrParam;
  auto* d = static_cast<uint8_t*>(data);
  if (d[0] != 0xFF || d[1] != 0xD8) return kKrSvcErrBadData;
  size_t p = 2;
  while (p + 1 < size) {
    if (d[p] != 0xFF) return kKrSvcErrBadData;
    uint8_t m = d[p + 1];
    // A marker may be preceded by several 0xFF bytes. Stepping one byte at a time lands on the
    // last of them, directly before the marker code.
    if (m == 0xFF) {  // fill byte
      ++p;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
      p += 2;
      continue;
    }
    // After a start of scan comes entropy-coded data, which cannot be walked as segments, and the
    // frame header has to come before it. Reaching a scan or the end marker therefore means there
    // is no header to patch.
    if (m == 0xDA || m == 0xD9 || p + 4 > size) return kKrSvcErrBadData;
    const uint16_t len = be16(d + p + 2);
    // The length counts its own two bytes but not the marker, so a segment ends at p + 2 + len and
    // a value below 2 is impossible.
    if (len < 2 || p + 2 + len > size) return kKrSvcErrBadData;
    if (isFrameMarker(m)) {
      // Eight bytes cover the length, precision, height, width and component count. The height
      // lies at p + 5, high byte first: 3300 is stored as 0x0C, 0xE4.
      if (len < 8) return kKrSvcErrBadData;
      d[p + 5] = static_cast<uint8_t>(height >> 8);
      d[p + 6] = static_cast<uint8_t>(height);
      return 0;
    }
    p += 2 + len;
  }
  return kKrSvcErrBadData;
}

// ---- Two-face split ------------------------------------------------------------

namespace {

// Lossless: crop both halves out of the coefficients. Reading the coefficients
// decodes all entropy-coded data, so damage fails here (warnings stop it).
KrSvcErr splitLossless(const uint8_t* src, uint32_t size, const JpegInfo& info, std::vector<uint8_t>& front,
                       std::vector<uint8_t>& back) {
  tjhandle h = tjInitTransform();
  if (!h) return kKrSvcErrMemory;
  // The crop must start on a block boundary, which KrSvcSplitJPEG checks before coming here. A
  // crop height of 0 stands for the full height.
  const int half = static_cast<int>(info.width / 2);
  tjtransform xf[2];
  std::memset(xf, 0, sizeof xf);
  for (int i = 0; i < 2; ++i) {
    xf[i].op = TJXOP_NONE;
    xf[i].options = TJXOPT_CROP;
    xf[i].r.x = i * half;
    xf[i].r.y = 0;
    xf[i].r.w = half;
    xf[i].r.h = 0;
  }
  // Null buffers make TurboJPEG allocate the output, so it has to be released with tjFree and is
  // copied into the vectors first.
  unsigned char* bufs[2] = {nullptr, nullptr};
  unsigned long sizes[2] = {0, 0};
  // Stopping on warnings turns damage the library would otherwise tolerate into an error, which
  // KrSvcSplitJPEG takes as its cue to re-encode.
  const int rc = tjTransform(h, src, size, 2, bufs, sizes, xf, TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS);
  KrSvcErr e = rc == 0 ? kKrSvcNoErr : kKrSvcErrBadData;
  if (e == kKrSvcNoErr) {
    // An exception here must not skip the releases below, so it becomes a status code.
    try {
      front.assign(bufs[0], bufs[0] + sizes[0]);
      back.assign(bufs[1], bufs[1] + sizes[1]);
    } catch (...) {
      e = kKrSvcErrMemory;
    }
  }
  tjFree(bufs[0]);
  tjFree(bufs[1]);
  tjDestroy(h);
  return e;
}

// Fallback for halves that do not start on a block boundary: decode, cut, encode.
KrSvcErr splitReencode(const uint8_t* src, uint32_t size, const JpegInfo& info, std::vector<uint8_t>& front,
                       std::vector<uint8_t>& back) {
  KRIMG* whole = nullptr;
  if (KrSvcErr e = kr::img::decodeJpeg(src, size, 0, &whole)) return e;
  const uint32_t half = info.width / 2;
  KrSvcErr e = kKrSvcNoErr;
  for (int i = 0; i < 2 && e == kKrSvcNoErr; ++i) {
    KRIMG* face = kr::img::newKrimg(half, whole->ulHeight, whole->usDepth, info.xDensity, info.yDensity);
    if (!face) {
      e = kKrSvcErrMemory;
      break;
    }
    // The second face starts half * bpp bytes into each row: 3000 bytes for a 24-bit page 2000
    // pixels wide.
    const uint32_t bpp = whole->usDepth / 8;
    for (uint32_t y = 0; y < whole->ulHeight; ++y)
      std::memcpy(face->pucData + size_t{y} * face->ulRowBytes,
                  whole->pucData + size_t{y} * whole->ulRowBytes + static_cast<size_t>(i) * half * bpp, face->ulRowBytes);
    e = kr::img::encodeJpeg(*face, 95, info.xDensity, info.yDensity, i == 0 ? front : back);
    // Each face is disposed of before the next is made, so at most the whole page and one face are
    // in memory together.
    KrSvcDisposeKRIMG(face);
  }
  KrSvcDisposeKRIMG(whole);
  return e;
}

}  // namespace

KrSvcErr KrSvcSplitJPEG(char** data1, char** data2, uint32_t* size1, uint32_t* size2, ImageDescriptionHandle* desc) {
  if (desc) *desc = nullptr;
  // data1 and size1 serve as both input and output: they bring in the whole page and take away the
  // front face. On every failure the caller still owns the unchanged input.
  if (!data1 || !*data1 || !data2 || !size1 || !size2 || !desc || *size1 == 0) return kKrSvcErrParam;
  const auto* src = reinterpret_cast<const uint8_t*>(*data1);
  const uint32_t size = *size1;
  JpegInfo info;
  if (KrSvcErr e = kr::img::readJpegInfo(src, size, info)) return e;
  if (info.components == 4) return kKrSvcErrUnsupported;
  // Both faces must have the same width, so an odd page width is refused.
  if (info.width < 2 || info.width % 2) return kKrSvcErrBadData;
  const bool grey = info.components == 1;
  const uint32_t half = info.width / 2;
  // Sizes are checked before any decoding. The product needs 64 bits: 65534 by 32767 pixels in
  // three channels is over 6.4 billion bytes.
  if (half > kr::img::kMaxSide || info.height > kr::img::kMaxSide ||
      uint64_t{info.width} * info.height * (grey ? 1 : 3) > kr::img::maxImageBytes())
    return kKrSvcErrMemory;
  std::vector<uint8_t> front, back;
  // With 4:2:0 chroma a block is 16 pixels wide, so a half of 1280 can be cut losslessly while a
  // half of 1275 cannot. An unknown subsampling gives 0 and counts as not aligned.
  const int mcu = info.subsampling >= 0 && info.subsampling < TJ_NUMSAMP ? tjMCUWidth[info.subsampling] : 0;
  const bool aligned = mcu > 0 && half % static_cast<uint32_t>(mcu) == 0;
  // An unaligned page starts out with the bad-data code, so the test below sends it to re-encoding
  // just like a failed transform. Running out of memory does not trigger the fallback.
  KrSvcErr e = aligned ? splitLossless(src, size, info, front, back) : KrSvcErr{kKrSvcErrBadData};
  // The transform reads the whole stream and stops at any warning, also at the
  // rows left after a frame height patched below them; the decoder takes the
  // rows the header states, and fails on damage itself.
  if (e == kKrSvcErrBadData) e = splitReencode(src, size, info, front, back);
  if (e) return e;
  if (info.xDensity && info.yDensity) {
    if ((e = kr::img::setJfifDensity(front, info.xDensity, info.yDensity))) return e;
    if ((e = kr::img::setJfifDensity(back, info.xDensity, info.yDensity))) return e;
  }
  if (front.size() > UINT32_MAX || back.size() > UINT32_MAX) return kKrSvcErrMemory;
  // The face description: one half of the page, raw data size as after a decode.
  KRIMG geometry{};
  // This record has no pixels; it only carries the figures for newDescription.
  geometry.ulWidth = half;
  geometry.ulHeight = info.height;
  geometry.usDepth = grey ? 8 : 24;
  geometry.ulRowBytes = half * (grey ? 1 : 3);
  geometry.ulDataSize = geometry.ulRowBytes * info.height;
  geometry.ulXRes = info.xDensity;
  geometry.ulYRes = info.yDensity;
  ImageDescriptionHandle d = kr::img::newDescription(geometry);
  char* f = mallocCopy(front.data(), front.size());
  char* b = mallocCopy(back.data(), back.size());
  // All three results must exist before any of the caller's variables change.
  if (!d || !f || !b) {
    KrSvcDisposeHandle(d);
    std::free(f);
    std::free(b);
    return kKrSvcErrMemory;
  }
  // Only now may the input go, since src pointed into it until the faces were made.
  std::free(*data1);
  *data1 = f;
  *data2 = b;
  *size1 = static_cast<uint32_t>(front.size());
  *size2 = static_cast<uint32_t>(back.size());
  *desc = d;
  return kKrSvcNoErr;
}

// ---- Compression -----------------------------------------------------------------

KrSvcErr KrSvcCompressJPEG(const KRIMG* img, ImageDescriptionHandle desc, uint32_t quality, uint16_t imageType,
                           KrSvcHandle* out) {
  if (out) *out = nullptr;
  // Image type 1 selects PNG; 0 and 2 both take the JPEG path.
  if (!out || !kr::img::validKrimg(img) || imageType > 2) return kKrSvcErrParam;
  kr::img::StageClock clock(kKrSvcStageEncode);
  ImageDescription* d = desc ? kr::img::descriptionOf(desc) : nullptr;
  if (desc && !d) return kKrSvcErrParam;
  // Each axis falls back to the image separately when the description has no positive value.
  const uint32_t xres = d && d->hRes > 0 ? static_cast<uint32_t>(d->hRes) : img->ulXRes;
  const uint32_t yres = d && d->vRes > 0 ? static_cast<uint32_t>(d->vRes) : img->ulYRes;
  std::vector<uint8_t> bytes;
  if (imageType == 1) {
    PIX* pix = kr::img::pixFromKrimg(img, d);
    if (!pix) return kKrSvcErrMemory;
    l_uint8* png = nullptr;
    size_t pngSize = 0;
    const l_int32 rc = pixWriteMemPng(&png, &pngSize, pix, 0.0f);
    pixDestroy(&pix);
    if (rc != 0 || !png) return kKrSvcErrCodec;
    try {
      bytes.assign(png, png + pngSize);
    } catch (...) {
      lept_free(png);
      return kKrSvcErrMemory;
    }
    // Leptonica allocated the PNG buffer, so its own lept_free releases it, here and in the
    // failure path above.
    lept_free(png);
  } else if (KrSvcErr e = kr::img::encodeJpeg(*img, kr::img::jpegQualityFromRate(quality), xres, yres, bytes)) {
    return e;
  }
  // dataSize in the description is a signed 32-bit field, which sets this limit.
  if (bytes.size() > INT32_MAX) return kKrSvcErrMemory;
  KrSvcHandle h = KrSvcNewHandle(static_cast<uint32_t>(bytes.size()));
  if (!h) return kKrSvcErrMemory;
  std::memcpy(*h, bytes.data(), bytes.size());
  // The description changes only after the last step that can fail, so it never describes data the
  // caller did not receive.
  if (d) {
    d->dataSize = static_cast<int32_t>(bytes.size());
    d->cType = imageType == 1 ? 0x706E6720u /* 'png ' */ : kKrSvcCodecJPEG;
    d->spatialQuality = quality > 1024 ? 1024 : quality;
  }
  *out = h;
  return kKrSvcNoErr;
}

// ---- Writing files -----------------------------------------------------------------

namespace {

// The bytes to write: the JPEG with the comment inserted as a COM segment after
// SOI and a JFIF APP0.
KrSvcErr withComment(const uint8_t* p, size_t n, const char* comment, std::string& out) {
  if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return kKrSvcErrBadData;
  const size_t clen = comment ? std::strlen(comment) : 0;
  out.assign(reinterpret_cast<const char*>(p), n);
  if (clen == 0) return kKrSvcNoErr;
  // The segment length has 16 bits and includes its own two bytes, so the text is cut at 65533
  // bytes: 65533 + 2 = 65535.
  const size_t text = clen > 65533 ? 65533 : clen;
  size_t at = 2;
  if (n >= 6 && p[2] == 0xFF && p[3] == 0xE0) {
    const size_t len = be16(p + 4);
    // JFIF wants its APP0 directly after SOI, so the comment goes behind it: a length of 16 puts
    // it at offset 20. If the stated length runs past the data, the comment goes directly after
    // SOI.
    if (len >= 2 && 4 + len <= n) at = 4 + len;
  }
  std::string seg;
  seg.push_back(static_cast<char>(0xFF));
  seg.push_back(static_cast<char>(0xFE));
  seg.push_back(static_cast<char>((text + 2) >> 8));
  seg.push_back(static_cast<char>((text + 2) & 0xFF));
  seg.append(comment, text);
  out.insert(at, seg);
  return kKrSvcNoErr;
}

// PNG data (KrSvcCompressJPEG's image type 1) as a JPEG: the saved file is a
// ".jpg" that everything after it reads as a JPEG.
KrSvcErr jpegOfPng(const uint8_t* p, size_t n, std::vector<uint8_t>& out) {
  PIX* pix = pixReadMem(p, n);
  if (!pix) return kKrSvcErrBadData;
  const KrSvcErr e = kr::img::encodePixJpeg(pix, 95, out);
  pixDestroy(&pix);
  return e;
}

bool isPng(const uint8_t* p, size_t n) {
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  return n >= 8 && std::memcmp(p, sig, 8) == 0;
}

KrSvcErr writeWhole(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // A write may take only part of the bytes or be interrupted by a signal, so the loop goes on
    // from what has been written so far.
    const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      return kr::img::statusFromErrno(errno);
    }
    done += static_cast<size_t>(w);
  }
  return kKrSvcNoErr;
}

}  // namespace

KrSvcErr KrSvcSaveJPEGImgFile(KrSvcHandle* data, uint32_t size, uint16_t imageType, KrSvcURL* url,
                              const char* comment) {
  if (!data || !url || url->empty() || size == 0 || imageType > 2) return kKrSvcErrParam;
  // The size check also refuses a pointer that is no live handle, before its
  // master pointer is read.
  if (size > KrSvcGetHandleSize(*data) || !**data) return kKrSvcErrParam;
  const auto* p = reinterpret_cast<const uint8_t*>(**data);
  std::string bytes, tmp;
  try {
    std::vector<uint8_t> converted;
    if (isPng(p, size)) {
      if (KrSvcErr e = jpegOfPng(p, size, converted)) return e;
    }
    // An empty vector means the input was not PNG and goes through as it is.
    if (KrSvcErr e = converted.empty() ? withComment(p, size, comment, bytes)
                                       : withComment(converted.data(), converted.size(), comment, bytes))
      return e;
    // Written beside the target and renamed over it, so that a failure leaves
    // no partial file.
    tmp = *url + ".XXXXXX";
  } catch (...) {
    return kKrSvcErrMemory;
  }
  // mkstemp replaces the X characters in tmp itself, so tmp then holds the real name for the
  // rename and unlink below.
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return kr::img::statusFromErrno(errno);
  KrSvcErr e = writeWhole(fd, bytes);
  // mkstemp creates the file readable by its owner only; this opens it for reading by others
  // before it appears under its final name.
  if (e == kKrSvcNoErr && ::fchmod(fd, 0644) != 0) e = kr::img::statusFromErrno(errno);
  // The descriptor is closed even after an earlier error, and that first error is the one
  // returned. Close can itself report a failed write, so it is checked before the rename.
  if (::close(fd) != 0 && e == kKrSvcNoErr) e = kr::img::statusFromErrno(errno);
  if (e == kKrSvcNoErr && ::rename(tmp.c_str(), url->c_str()) != 0) e = kr::img::statusFromErrno(errno);
  if (e != kKrSvcNoErr) ::unlink(tmp.c_str());
  return e;
}
