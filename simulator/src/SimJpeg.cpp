/*
 * Turns raw grey or RGB samples into JPEG streams and back through TurboJPEG. Both coding
 * functions open a codec handle and destroy it before returning, so calls share no state. The
 * density functions use no codec: they overwrite five bytes inside a finished stream, so its
 * length and image data stay as they were, and they have to run after encoding.
 */
#include "SimJpeg.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>

namespace krsim {
namespace {

// FF D8, then FF E0 with its length and "JFIF\0": where its density starts (units, X, Y), else 0.
size_t jfifDensityAt(const std::vector<uint8_t>& j) {
  // 18 bytes is the least that holds all five density bytes, at 13 to 17, so callers may touch
  // them without another check.
  if (j.size() < 18 || j[0] != 0xff || j[1] != 0xd8 || j[2] != 0xff || j[3] != 0xe0 ||
      std::memcmp(&j[6], "JFIF\0", 5) != 0)
    return 0;
  // 2 for FF D8, 2 for FF E0, 2 for the length, 5 for "JFIF\0" and 2 for the version make 13.
  return 13;
}

}  // namespace

std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& px, uint32_t width, uint32_t height, int components,
                                JpegChroma chroma, int quality, std::string& error) {
  tjhandle tj = tjInitCompress();
  if (!tj) {
    error = "cannot start the JPEG encoder";
    return {};
  }
  // Grey has no colour planes, so `chroma` counts only for RGB input.
  const int subsampling = components == 1 ? TJSAMP_GRAY : chroma == JpegChroma::Full ? TJSAMP_444 : TJSAMP_420;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, px.data(), int(width), int(width) * components, int(height),
                             components == 1 ? TJPF_GRAY : TJPF_RGB, &out, &size, subsampling, quality, 0);
  std::vector<uint8_t> jpeg;
  // TurboJPEG allocated `out`, so the bytes are copied before tjFree releases them.
  if (rc == 0 && out) jpeg.assign(out, out + size);
  else error = std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

bool decodeJpeg(const std::vector<uint8_t>& jpeg, DecodedJpeg& out, std::string& error) {
  tjhandle tj = tjInitDecompress();
  if (!tj) {
    error = "cannot start the JPEG decoder";
    return false;
  }
  int width = 0, height = 0, subsampling = 0, colourspace = 0;
  bool ok = tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) == 0 &&
            width > 0 && height > 0;
  if (ok) {
    out.width = uint32_t(width);
    out.height = uint32_t(height);
    out.components = subsampling == TJSAMP_GRAY ? 1 : 3;
    // Any other subsampling, such as 4:2:2, is reported as Half too.
    out.chroma = subsampling == TJSAMP_444 || subsampling == TJSAMP_GRAY ? JpegChroma::Full : JpegChroma::Half;
    out.px.assign(size_t(width) * size_t(height) * size_t(out.components), 0);
    // TJFLAG_STOPONWARNING: a stream cut short is an error, not grey rows.
    ok = tjDecompress2(tj, jpeg.data(), jpeg.size(), out.px.data(), width, width * out.components, height,
                       out.components == 1 ? TJPF_GRAY : TJPF_RGB, TJFLAG_STOPONWARNING) == 0;
  }
  // The message is fetched while the handle still exists.
  if (!ok) error = std::string("JPEG decoding failed: ") + tjGetErrorStr2(tj);
  tjDestroy(tj);
  return ok;
}

void setJfifDensity(std::vector<uint8_t>& jpeg, uint16_t xres, uint16_t yres) {
  const size_t at = jfifDensityAt(jpeg);
  if (at == 0) return;
  jpeg[at] = 1;  // dots per inch
  // High byte first: 300 is stored as 01 2C.
  jpeg[at + 1] = uint8_t(xres >> 8);
  jpeg[at + 2] = uint8_t(xres);
  jpeg[at + 3] = uint8_t(yres >> 8);
  jpeg[at + 4] = uint8_t(yres);
}

void copyJfifDensity(const std::vector<uint8_t>& from, std::vector<uint8_t>& to) {
  const size_t src = jfifDensityAt(from), dst = jfifDensityAt(to);
  if (src == 0 || dst == 0) return;
  std::copy_n(from.begin() + long(src), 5, to.begin() + long(dst));
}

}  // namespace krsim
