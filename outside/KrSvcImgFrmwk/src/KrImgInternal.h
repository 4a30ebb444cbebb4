// Inside the image framework: what the codec core offers the face processing.
//
// Ownership: a function that returns PIX* returns a new reference the caller
// destroys with pixDestroy; PIX arguments are never consumed. KRIMG and handles
// follow the public header. Status results are the public KrSvcErr codes.
// Nothing here throws.
#pragma once

#include <leptonica/allheaders.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "KrSvcImgFrmwk.h"

namespace kr::img {

// ---- Limits ---------------------------------------------------------------
// Largest side an image may have (the description holds 16-bit sizes).
constexpr uint32_t kMaxSide = 32767;
// Largest raw image the framework allocates, in bytes (1 GiB by default).
size_t maxImageBytes();
// Lowers or restores the limit (the fuzz driver keeps allocations small); 0 restores.
void setMaxImageBytes(size_t bytes);

// ---- Records --------------------------------------------------------------
// A new white image (0xFF bytes; for 1 bit, 0 bits) of depth 1, 8 or 24; null
// for a bad size or depth or beyond the memory limit.
KRIMG* newKrimg(uint32_t width, uint32_t height, uint16_t depth, uint32_t xres, uint32_t yres);
// A deep copy; null on failure.
KRIMG* copyKrimg(const KRIMG* img);
// Sanity of a record handed in from outside (non-null pixels, consistent sizes).
bool validKrimg(const KRIMG* img);

// A new description handle for `img` (codec type 'raw ', resolutions from the
// image, dataSize its byte count); null on failure.
ImageDescriptionHandle newDescription(const KRIMG& img);
// Writes width, height, depth and data size of `img` into `desc`.
void describeGeometry(ImageDescription& desc, const KRIMG& img);
// The description behind a handle when it is at least 86 bytes, else null.
ImageDescription* descriptionOf(ImageDescriptionHandle h);

// ---- PIX bridge -----------------------------------------------------------
// KRIMG from a PIX of depth 1, 8 (grey; a colour-mapped PIX is converted) or 32
// (RGB), with the given resolutions; desc may be null when no description is
// wanted. 0 or -50 / -108.
KrSvcErr krimgFromPix(PIX* pix, uint32_t xres, uint32_t yres, KRIMG** img, ImageDescriptionHandle* desc);
// PIX of depth 1, 8 or 32 from a KRIMG; resolutions from `desc` when given
// (non-zero), else from the image. Null on failure.
PIX* pixFromKrimg(const KRIMG* img, const ImageDescription* desc = nullptr);

// ---- Per-thread state -----------------------------------------------------
// The calling thread's copy of the global record, or null before
// KrSvcImgFrmwkInit on this thread and after KrSvcImgFrmwkReset.
const KRSVC_IMAGE_GLOBAL_PARAMS* threadGlobalParams();

// ---- JPEG -----------------------------------------------------------------
struct JpegInfo {
  uint32_t width = 0;
  uint32_t height = 0;
  int components = 0;        // 1 grey, 3 colour, 4 CMYK
  int subsampling = -1;      // TurboJPEG TJSAMP_* value
  uint32_t xDensity = 0;     // dpi from JFIF (0 when not in dots per inch)
  uint32_t yDensity = 0;
};
// Reads the header; 0, -50 or -8969.
KrSvcErr readJpegInfo(const uint8_t* data, size_t size, JpegInfo& info);
// Decodes a whole JPEG into a KRIMG (24-bit for colour, 8-bit for grey).
KrSvcErr decodeJpeg(const uint8_t* data, size_t size, uint32_t fallbackDpi, KRIMG** img);
// Decodes rows offset .. offset+height-1 into a new KRIMG of `height` rows.
KrSvcErr decodeJpegBand(const uint8_t* data, size_t size, uint32_t height, uint32_t offset, KRIMG** img);
// Decodes a whole JPEG straight into a PIX (32-bit or 8-bit), resolution set.
KrSvcErr decodeJpegToPix(const uint8_t* data, size_t size, uint32_t fallbackDpi, PIX** pix);
// Encodes a KRIMG (1-bit as grey) with libjpeg quality 1..100 and 4:2:0 chroma
// (4:4:4 above quality 90); the JFIF density is set to xres/yres dpi.
KrSvcErr encodeJpeg(const KRIMG& img, int quality100, uint32_t xres, uint32_t yres, std::vector<uint8_t>& out);
// The same for a PIX of depth 1, 8 or 32 (resolution from the PIX).
KrSvcErr encodePixJpeg(PIX* pix, int quality100, std::vector<uint8_t>& out);
// Writes dpi density into the JFIF APP0 segment, inserting one when missing.
KrSvcErr setJfifDensity(std::vector<uint8_t>& jpeg, uint32_t xres, uint32_t yres);
// libjpeg quality (1..100) of a quality value (0..1024).
int jpegQualityFromRate(uint32_t rate);

// ---- Gamma and colour -----------------------------------------------------
enum class GammaChannel { Red, Green, Blue, Gray };
// The 256-entry curve of one channel; null for a null table.
const uint8_t* gammaCurve(const GAMMA_LUT* lut, GammaChannel channel);
// Maps every pixel of an 8- or 32-bit PIX through the table in place (32-bit
// through the red, green and blue curves, 8-bit through the grey one). 1-bit
// and null arguments are left alone.
void applyGamma(PIX* pix, const GAMMA_LUT* lut);
// Converts a 32-bit PIX from the device colour space to sRGB in place.
void applyColourWorld(PIX* pix, const KRSVC_COLORWORLD* cw);

// ---- Status ---------------------------------------------------------------
// The framework's code for a failed file operation's errno.
KrSvcErr statusFromErrno(int err);

}  // namespace kr::img
