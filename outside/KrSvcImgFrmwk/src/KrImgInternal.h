// Inside the image framework: what the codec core offers the face processing.
//
// Ownership: a function that returns PIX* returns a new reference the caller
// destroys with pixDestroy; PIX arguments are never consumed. KRIMG and handles
// follow the public header. Status results are the public KrSvcErr codes.
// Nothing here throws.
#pragma once

#include <leptonica/allheaders.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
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

// ---- Processor paths ------------------------------------------------------
// The passes over whole pages have SIMD paths chosen at run time; every path of
// a pass gives the same bytes. simdLevel() is the widest the processor offers,
// lowered by setSimdLimit (so that tests take every path on one machine).
enum class Simd : int {
  Portable = 0,
  Ssse3 = 1,
  Avx2 = 2,
  Avx512 = 3,  // F, BW, VL and VBMI
};
Simd simdLevel();
// Caps simdLevel() for the whole process (Simd::Avx512 lifts the cap).
void setSimdLimit(Simd limit);

// ---- Records --------------------------------------------------------------
// A new white image (0xFF bytes; for 1 bit, 0 bits) of depth 1, 8 or 24; null
// for a bad size or depth or beyond the memory limit.
KRIMG* newKrimg(uint32_t width, uint32_t height, uint16_t depth, uint32_t xres, uint32_t yres);
// The same without the fill, for writers that set every byte of every row
// (1-bit rows included, their spare bits 0).
KRIMG* newKrimgUnfilled(uint32_t width, uint32_t height, uint16_t depth, uint32_t xres, uint32_t yres);
// Frees the large pixel blocks kept for reuse (see KrImgRecords.cpp); images
// stay as they are.
void releasePixelPool();
// A deep copy; null on failure.
KRIMG* copyKrimg(const KRIMG* img);
// Reduced copies of an image kept with it from one operation to a later one
// (the automatic mode's first stage hands out each face with the copies its
// crop took, and the finishing step takes them back instead of reading the
// face again). The image takes the copies over (either may be null) and frees
// them when it is freed. takeKeptCopies hands them to the caller, who destroys
// them, while the image still has the geometry and pixel block it had when
// they were kept; otherwise it frees them and gives nulls. Any thread.
void keepCopies(const KRIMG& img, PIX* judge, PIX* colour);
void takeKeptCopies(const KRIMG& img, PIX** judge, PIX** colour);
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

// ---- Stage report -----------------------------------------------------------
// The calling thread's report record (KrSvcSetFaceReport), or null.
KRSVC_FACE_REPORT* faceReport();

// Adds the time from its making to stop() (or its end) to one stage of the
// thread's report; reads no clock when the thread has no report.
class StageClock {
 public:
  explicit StageClock(uint32_t stage) : report_(faceReport()), stage_(stage) {
    if (report_) start_ = std::chrono::steady_clock::now();
  }
  ~StageClock() { stop(); }
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;
  void stop() {
    if (!report_) return;
    report_->adStageMs[stage_] +=
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
    report_ = nullptr;
  }

 private:
  KRSVC_FACE_REPORT* report_;
  uint32_t stage_;
  std::chrono::steady_clock::time_point start_{};
};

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

// The tone work of a face in one per-pixel map: the device colour world (24-bit
// only) followed by the gamma curves of the records, the curves folded into the
// colour world's output tables. A colour is converted as the colour world
// defines it (device level to linear light, a 3x3 matrix, linear light in 4096
// steps to the output level); the results are kept by colour, since a scanned
// page holds few distinct colours (paper, ink and the steps between them).
// Without a colour world the map is the gamma curves alone. Every image kind
// maps pixel by pixel, so a sampled copy of the mapped image is the mapped
// sampled copy.
constexpr int kToneSteps = 4096;
struct ToneMap {
  bool mixes = false;    // a colour world is folded in (24-bit)
  bool curves = false;   // gamma curves of red, green and blue (24-bit, no colour world)
  bool greyCurve = false;  // gamma curve of 8-bit images
  float lin[3][256] = {};  // device level to linear light
  double mat[3][3] = {};   // linear device RGB to linear sRGB
  uint8_t out[3][kToneSteps + 1] = {};  // linear sRGB in 4096 steps to the output level
  uint8_t curve[4][256] = {};  // red, green, blue, grey
  // Whether the map changes images of this depth.
  bool active(uint16_t depth) const { return depth == 24 ? (mixes || curves) : depth == 8 && greyCurve; }
  // Maps n pixels of 24-bit RGB (src and dst may be the same).
  void map24(const uint8_t* src, uint8_t* dst, size_t n) const;
  // Maps n 8-bit grey pixels (src and dst may be the same).
  void map8(const uint8_t* src, uint8_t* dst, size_t n) const;
  // Maps the rectangle x0..x1-1, y0..y1-1 of an image in place (clamped to it).
  void apply(KRIMG& img, int64_t x0, int64_t y0, int64_t x1, int64_t y1) const;
  void apply(KRIMG& img) const { apply(img, 0, 0, img.ulWidth, img.ulHeight); }

 private:
  mutable std::unique_ptr<uint64_t[]> cache_;  // results of the colour world by colour
};
// Fills `map` for a colour world and a gamma table (either may be null).
void buildToneMap(const KRSVC_COLORWORLD* cw, const GAMMA_LUT* lut, ToneMap* map);

// ---- Status ---------------------------------------------------------------
// The framework's code for a failed file operation's errno.
KrSvcErr statusFromErrno(int err);

}  // namespace kr::img
