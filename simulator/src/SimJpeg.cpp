#include "SimJpeg.h"

#include <turbojpeg.h>

namespace krsim {

std::vector<uint8_t> encodeJpeg(const std::vector<uint8_t>& px, uint32_t width, uint32_t height, int components,
                                JpegChroma chroma, int quality, std::string& error) {
  tjhandle tj = tjInitCompress();
  if (!tj) {
    error = "cannot start the JPEG encoder";
    return {};
  }
  const int subsampling = components == 1 ? TJSAMP_GRAY : chroma == JpegChroma::Full ? TJSAMP_444 : TJSAMP_420;
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, px.data(), int(width), int(width) * components, int(height),
                             components == 1 ? TJPF_GRAY : TJPF_RGB, &out, &size, subsampling, quality, 0);
  std::vector<uint8_t> jpeg;
  if (rc == 0 && out) jpeg.assign(out, out + size);
  else error = std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj);
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

}  // namespace krsim
