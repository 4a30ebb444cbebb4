// Full-resolution work on a face's KRIMG, each a single pass over the pixels:
// reduced copies for the judgements, the rotating crop, quarter turns, tone
// curves and the grey and black-and-white conversions.
//
// Functions returning KRIMG* or PIX* return new records (null on failure or
// beyond the framework's memory limit); inputs are never consumed. The passes
// that touch every pixel of a page have SIMD paths chosen at run time
// (__builtin_cpu_supports) beside portable ones; all paths of a function give
// the same bytes.
#pragma once

#include <leptonica/allheaders.h>

#include <array>
#include <cstdint>
#include <vector>

#include "KrImgInternal.h"
#include "KrSvcImgFrmwk.h"

namespace kr::img::face {

// Integer reduction that brings `dpi` near `targetDpi` (at least 1).
int reductionFor(uint32_t dpi, uint32_t targetDpi);

// Takes a sampled copy of an image (every factor-th pixel of every factor-th
// row, the reduced resolution set) from its rows as they are written, so that
// a pass that writes them leaves the copy too without reading them again: the
// grey copy of sampledGrey, or with `colour` the copy of sampledColour (turns 0).
class RowSampler {
 public:
  RowSampler(const KRIMG& shape, int factor, bool colour = false);
  ~RowSampler();
  RowSampler(const RowSampler&) = delete;
  RowSampler& operator=(const RowSampler&) = delete;
  bool ok() const { return pix_ != nullptr; }
  // Row y of the image; rows that are not sampled are passed over.
  void add(uint32_t y, const uint8_t* row);
  // The copy (null when it could not be made); the sampler is then empty.
  PIX* release();

 private:
  PIX* pix_ = nullptr;
  int factor_;
  uint16_t depth_;
  bool colour_;
  std::vector<uint8_t> grey_;
};

// Asks for the first row from `from` on that a sampler of factor a or b reads
// (the passes of the reduced copies skip rows, which the hardware does not foresee).
void prefetchRows(const KRIMG& img, uint32_t from, int a, int b);

// Sampled grey copy (every factor-th pixel; colour by luminance, 1-bit as 0/255)
// with the reduced resolution set.
PIX* sampledGrey(const KRIMG& img, int factor);
// The same in one pass with the tone map: maps the whole image in place (when
// `tones` changes images of its depth) and samples the mapped rows.
PIX* sampledGrey(KRIMG& img, int factor, const ToneMap* tones);
// Sampled copy keeping colour (32-bit for a colour image, else 8-bit grey) of
// the image turned clockwise by `turns` quarter turns: the same pixels as the
// sampled copy of quarterTurn(img, turns).
PIX* sampledColour(const KRIMG& img, int factor, int turns = 0);
// Block-averaged copy (factor x factor blocks): 32-bit for colour, else 8-bit.
PIX* averagedCopy(const KRIMG& img, int factor);

// The rectangle of outW x outH pixels centred on (cx, cy) in the image's pixel
// coordinates and turned clockwise by angleDeg, read out upright (bilinear, in
// 1/64 steps; 1-bit nearest). Outside the image is white.
// The samplers (may be null; made for the output's shape) are given every row.
KRIMG* rotateCrop(const KRIMG& img, double cx, double cy, double angleDeg, uint32_t outW, uint32_t outH,
                  RowSampler* grey = nullptr, RowSampler* colour = nullptr);
// The output of rotateCrop as a record without pixels, for a sampler's shape.
KRIMG rotateCropShape(const KRIMG& img, uint32_t outW, uint32_t outH);

// The image turned clockwise by `turns` quarter turns (0..3; 0 copies).
KRIMG* quarterTurn(const KRIMG& img, int turns);

// Maps the pixels through tone curves in place (24-bit: red, green and blue;
// 8-bit: grey). A null curve leaves its channel alone; 1-bit is left alone.
void applyCurves(KRIMG& img, const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* grey);

// 8-bit grey copy of a colour image (luminance), through `curve` when given.
KRIMG* toGrey(const KRIMG& img, const uint8_t* curve);
// 1-bit copy: pixels darker than `threshold` (after `curve`, when given) are black.
KRIMG* toBinary(const KRIMG& img, int threshold, const uint8_t* curve);

}  // namespace kr::img::face
