// Full-resolution work on a face's KRIMG, each a single pass over the pixels:
// reduced copies for the judgements, the rotating crop, quarter turns, tone
// curves and the grey and black-and-white conversions.
//
// Functions returning KRIMG* or PIX* return new records (null on failure or
// beyond the framework's memory limit); inputs are never consumed.
#pragma once

#include <leptonica/allheaders.h>

#include <array>
#include <cstdint>

#include "KrSvcImgFrmwk.h"

namespace kr::img::face {

// Integer reduction that brings `dpi` near `targetDpi` (at least 1).
int reductionFor(uint32_t dpi, uint32_t targetDpi);

// Sampled grey copy (every factor-th pixel; colour by luminance, 1-bit as 0/255)
// with the reduced resolution set.
PIX* sampledGrey(const KRIMG& img, int factor);
// Sampled copy keeping colour: 32-bit for a colour image, else 8-bit grey.
PIX* sampledColour(const KRIMG& img, int factor);
// Block-averaged copy (factor x factor blocks): 32-bit for colour, else 8-bit.
PIX* averagedCopy(const KRIMG& img, int factor);

// The rectangle of outW x outH pixels centred on (cx, cy) in the image's pixel
// coordinates and turned clockwise by angleDeg, read out upright (bilinear; 1-bit
// nearest). Outside the image is white.
KRIMG* rotateCrop(const KRIMG& img, double cx, double cy, double angleDeg, uint32_t outW, uint32_t outH);

// The image turned clockwise by `turns` quarter turns (1..3).
KRIMG* quarterTurn(const KRIMG& img, int turns);

// Maps the pixels through tone curves in place (24-bit: red, green and blue;
// 8-bit: grey). A null curve leaves its channel alone; 1-bit is left alone.
void applyCurves(KRIMG& img, const uint8_t* red, const uint8_t* green, const uint8_t* blue, const uint8_t* grey);

// 8-bit grey copy of a colour image (luminance), through `curve` when given.
KRIMG* toGrey(const KRIMG& img, const uint8_t* curve);
// 1-bit copy: pixels darker than `threshold` (after `curve`, when given) are black.
KRIMG* toBinary(const KRIMG& img, int threshold, const uint8_t* curve);

}  // namespace kr::img::face
