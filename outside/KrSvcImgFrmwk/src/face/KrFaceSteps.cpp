// The stages of one face's processing (see KrFaceSteps.h).
#include "KrFaceSteps.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "../analysis/KrTextOrientation.h"
#include "KrFaceRaster.h"
#include "KrImgInternal.h"

namespace kr::img::face {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr uint32_t kJudgeDpi = 150;   // resolution of the reduced copies for judgements
constexpr uint32_t kColourDpi = 75;   // resolution of the copy for the colour choice
constexpr double kInset = 1.0;        // pixels cut inside the found edges (their soft rim)
constexpr double kMinAngle = 0.05;    // degrees: smaller rotations are not worth a resample
// Orientation: a face whose shorter side is under kMinJudgeMm holds a line or
// two of print across it at most, too little for either pass to judge; it keeps
// the orientation it was scanned in. Faces up to kSmallPrintMm on their shorter
// side (cards, till rolls, tickets, A6) carry print of 6 to 8 points, whose
// ascenders and descenders the passes tell apart only at about 300 dpi: they
// are judged on a copy of that resolution (the scan's own, when lower).
constexpr double kMinJudgeMm = 20;
constexpr double kSmallPrintMm = 120;
constexpr uint32_t kSmallPrintDpi = 300;

const GAMMA_LUT* selectGamma(const FaceSettings& s) {
  const KRSVC_IMAGE_GLOBAL_PARAMS* g = s.global;
  const KRSVC_IMAGE_PARAMS& p = *s.params;
  if (!g) return nullptr;
  if (p.ucCarrierSheet) return p.ucGammaConversion ? g->pModelGammaLUT2 : g->pModelGammaLUT1;
  if (p.ucGammaConversion) return g->pDocGammaLUT;
  if (p.ucResolutionCode >= kKrSvcGammaTableCount) return nullptr;
  return (s.front ? g->aGammaLUTs1 : g->aGammaLUTs2)[p.ucResolutionCode];
}

// Replaces `img` by `next` when it exists; -108 otherwise.
KrSvcErr replace(Img& img, KRIMG* next) {
  if (!next) return kKrSvcErrMemory;
  img.reset(next);
  return kKrSvcNoErr;
}

// The tones still to be mapped onto the face, with the reduced grey copy the
// sheet edges or the skew are found on (null with no tones to map: the copy
// alone). The tones are then done.
PIX* greyWithTones(KRIMG& img, const ToneMap*& tones, int factor) {
  if (!tones) return sampledGrey(img, factor);
  StageClock clock(kKrSvcStageTones);
  PIX* grey = sampledGrey(img, factor, tones);
  tones = nullptr;
  return grey;
}

void mapTones(KRIMG& img, const ToneMap* tones) {
  if (!tones) return;
  StageClock clock(kKrSvcStageTones);
  tones->apply(img);
}

// Rotating crop; rotations under kMinAngle become a plain cut on whole pixels.
// The crop takes the face's reduced copies on the way.
KrSvcErr cut(Img& img, double cx, double cy, double angle, double width, double height, CropOutcome* outcome) {
  // Sizes beyond the largest side (corners of a damaged sheet record) are
  // refused by the crop; they are clamped first so the conversion stays defined.
  const double limit = kMaxSide + 1.0;
  const uint32_t w = static_cast<uint32_t>(std::clamp(std::round(width), 1.0, limit));
  const uint32_t h = static_cast<uint32_t>(std::clamp(std::round(height), 1.0, limit));
  if (std::fabs(angle) < kMinAngle) {
    angle = 0;
    cx = std::round(cx - (w - 1) / 2.0) + (w - 1) / 2.0;
    cy = std::round(cy - (h - 1) / 2.0) + (h - 1) / 2.0;
  }
  const KRIMG shape = rotateCropShape(*img, w, h);
  RowSampler grey(shape, reductionFor(shape.ulXRes, kJudgeDpi));
  RowSampler colour(shape, reductionFor(shape.ulXRes, kColourDpi), true);
  const KrSvcErr err = replace(img, rotateCrop(*img, cx, cy, angle, w, h, grey.ok() ? &grey : nullptr,
                                               colour.ok() ? &colour : nullptr));
  if (err == kKrSvcNoErr) {
    outcome->judge.reset(grey.release());
    outcome->colour.reset(colour.release());
  }
  return err;
}

void storeCorners(const analysis::SheetGeometry& g, std::array<int32_t, 8>& out) {
  for (size_t i = 0; i < 4; ++i) {
    out[2 * i] = static_cast<int32_t>(std::lround(g.corners[i].x));
    out[2 * i + 1] = static_cast<int32_t>(std::lround(g.corners[i].y));
  }
}

// Geometry of the other face's corners seen from this side: mirrored left to right.
analysis::SheetGeometry mirroredGeometry(const int32_t* c, uint32_t width) {
  analysis::SheetGeometry g;
  auto m = [&](int i) { return analysis::Point2{static_cast<double>(width) - 1 - c[2 * i], double(c[2 * i + 1])}; };
  g.corners = {m(1), m(0), m(3), m(2)};
  const auto& k = g.corners;
  g.centre = {(k[0].x + k[1].x + k[2].x + k[3].x) / 4, (k[0].y + k[1].y + k[2].y + k[3].y) / 4};
  g.width = (std::hypot(k[1].x - k[0].x, k[1].y - k[0].y) + std::hypot(k[3].x - k[2].x, k[3].y - k[2].y)) / 2;
  g.height = (std::hypot(k[2].x - k[0].x, k[2].y - k[0].y) + std::hypot(k[3].x - k[1].x, k[3].y - k[1].y)) / 2;
  g.angleDeg = std::atan2(k[1].y - k[0].y, k[1].x - k[0].x) * 180 / kPi;
  g.found = g.width >= 8 && g.height >= 8;
  g.angleKnown = true;
  return g;
}

PIX* binaryOf(PIX* grey) {
  const int paper = analysis::paperLevel(grey, nullptr);
  return pixThresholdToBinary(grey, analysis::inkThreshold(paper) + (paper - analysis::inkThreshold(paper)) / 3);
}

}  // namespace

bool validParams(const KRSVC_IMAGE_PARAMS& p) {
  return p.ucColorMode <= 3 && p.ucGammaConversion <= 1 && p.ucResolutionCode <= 5;
}

bool autoSize(const KRSVC_IMAGE_PARAMS& p) {
  return p.ulPageSizeCode == kKrSvcPageSizeAuto || p.ulPageSizeCode == kKrSvcPageSizeAutoLong;
}

void toneMapFor(const FaceSettings& s, ToneMap* map) {
  buildToneMap(s.global ? s.global->pColorWorld : nullptr, selectGamma(s), map);
}

KrSvcErr cropAndDeskew(Img& img, const FaceSettings& s, const ToneMap* tones, const int32_t* otherCorners,
                       uint32_t otherWidth, CropOutcome* outcome) {
  *outcome = CropOutcome{};
  if (tones && !tones->active(img->usDepth)) tones = nullptr;
  const int factor = reductionFor(img->ulXRes, kJudgeDpi);
  const KRSVC_IMAGE_PARAMS& p = *s.params;
  if (autoSize(p)) {
    PixPtr grey(greyWithTones(*img, tones, factor));
    if (!grey) return kKrSvcErrMemory;
    analysis::SheetGeometry geo = analysis::findSheet(grey.get());
    if (geo.found) {
      geo = analysis::scaleGeometry(geo, factor);
    } else if (otherCorners && otherWidth) {
      geo = mirroredGeometry(otherCorners, otherWidth);
    }
    if (geo.found) {
      storeCorners(geo, outcome->corners);
      outcome->cropped = true;
      outcome->angleDeg = std::fabs(geo.angleDeg) < kMinAngle ? 0 : geo.angleDeg;
      return cut(img, geo.centre.x, geo.centre.y, geo.angleDeg, geo.width - 2 * kInset, geo.height - 2 * kInset,
                 outcome);
    }
    outcome->failed = true;
  }
  if (!p.ucDirectionAdjust && !(autoSize(p) && outcome->failed)) {
    mapTones(*img, tones);
    return kKrSvcNoErr;
  }
  // Straighten by the text lines, keeping the face's size.
  PixPtr grey(greyWithTones(*img, tones, factor));
  if (!grey) return kKrSvcErrMemory;
  PixPtr binary(binaryOf(grey.get()));
  double angle = 0;
  if (!binary || !analysis::measureContentSkew(binary.get(), &angle) || std::fabs(angle) < 0.1) return kKrSvcNoErr;
  outcome->angleDeg = angle;
  return cut(img, (img->ulWidth - 1) / 2.0, (img->ulHeight - 1) / 2.0, angle, img->ulWidth, img->ulHeight,
             outcome);
}

PIX* judgeCopy(const KRIMG& img) { return sampledGrey(img, reductionFor(img.ulXRes, kJudgeDpi)); }

PIX* judgeCopies(const KRIMG& img, PixPtr* colour) {
  if (!colour) return judgeCopy(img);
  const int fg = reductionFor(img.ulXRes, kJudgeDpi), fc = reductionFor(img.ulXRes, kColourDpi);
  RowSampler grey(img, fg);
  RowSampler col(img, fc, true);
  if (!grey.ok() || !col.ok()) return judgeCopy(img);
  for (uint32_t y = 0; y < img.ulHeight; ++y) {
    if (y % fg != 0 && y % fc != 0) continue;
    const uint8_t* row = img.pucData + static_cast<size_t>(y) * img.ulRowBytes;
    prefetchRows(img, y + 1, fg, fc);
    grey.add(y, row);
    col.add(y, row);
  }
  colour->reset(col.release());
  return grey.release();
}

analysis::BlankResult judgeBlankFace(const KRIMG& img, PIX* grey) {
  PixPtr own(grey ? nullptr : judgeCopy(img));
  if (!grey) grey = own.get();
  if (!grey) return analysis::BlankResult{false, 0, 0};
  return analysis::judgeBlank(grey, nullptr);
}

int uprightTurns(const KRIMG& img, PIX* grey, uint8_t* by) {
  if (by) *by = static_cast<uint8_t>(analysis::OrientationSource::None);
  if (!grey) return kKrSvcErrMemory;
  const double shorterMm = img.ulXRes && img.ulYRes
                               ? std::min(img.ulWidth * 25.4 / img.ulXRes, img.ulHeight * 25.4 / img.ulYRes)
                               : 0;
  if (shorterMm < kMinJudgeMm) {
    if (by) *by = static_cast<uint8_t>(analysis::OrientationSource::TooSmall);
    return 0;
  }
  PixPtr fine;
  if (shorterMm <= kSmallPrintMm) {
    const int factor = reductionFor(img.ulXRes, kSmallPrintDpi);
    if (factor < reductionFor(img.ulXRes, kJudgeDpi)) {
      fine.reset(sampledGrey(img, factor));
      if (!fine) return kKrSvcErrMemory;
    }
  }
  PixPtr binary(binaryOf(fine ? fine.get() : grey));
  if (!binary) return kKrSvcErrMemory;
  const analysis::TextOrientation t = analysis::detectTextOrientation(binary.get());
  if (by) *by = static_cast<uint8_t>(t.by);
  const analysis::OrientationResult& r = t.result;
  if (!r.ok || !r.confident) return 0;
  return r.turnsClockwise;
}

int turnUpright(Img& img) {
  PixPtr grey(judgeCopy(*img));
  if (!grey) return kKrSvcErrMemory;
  const int turns = uprightTurns(*img, grey.get());
  if (turns <= 0) return turns;
  const KrSvcErr err = replace(img, quarterTurn(*img, turns));
  return err != kKrSvcNoErr ? err : turns;
}

KrSvcErr finishTones(Img& img, const FaceSettings& s, int turns, analysis::ColourKind* chosen, PIX* grey,
                     PixPtr colour) {
  const KRSVC_IMAGE_PARAMS& p = *s.params;
  using analysis::ColourKind;
  if (!grey) return kKrSvcErrMemory;
  const int paper = analysis::paperLevel(grey, nullptr);
  std::array<uint8_t, 256> bleed{};
  const uint8_t* curve = nullptr;
  if (p.ucReduceBleedThrough) {
    bleed = analysis::bleedThroughCurve(paper);
    curve = bleed.data();
  }
  ColourKind kind;
  switch (p.ucColorMode) {
    case 1: kind = ColourKind::Colour; break;
    case 2: kind = ColourKind::BlackWhite; break;
    case 3: kind = ColourKind::Grey; break;
    default: {
      // The choice sees the face as it will be turned (the crop's copy when upright).
      PixPtr small(turns % 4 == 0 && colour
                       ? colour.release()
                       : sampledColour(*img, reductionFor(turns % 2 ? img->ulYRes : img->ulXRes, kColourDpi), turns));
      if (!small) return kKrSvcErrMemory;
      kind = analysis::chooseColourKind(small.get()).kind;
    }
  }
  if (img->usDepth == 1) kind = ColourKind::BlackWhite;
  if (img->usDepth == 8 && kind == ColourKind::Colour) kind = ColourKind::Grey;
  *chosen = kind;
  // The conversion, then the turn at the output's depth (a turn moves pixels
  // only, so the order does not change them).
  KrSvcErr err = kKrSvcNoErr;
  switch (kind) {
    case ColourKind::BlackWhite:
      if (img->usDepth != 1) err = replace(img, toBinary(*img, analysis::monoThreshold(grey, p.ucMonoLevel), curve));
      break;
    case ColourKind::Grey:
      if (img->usDepth == 8) {
        if (curve) applyCurves(*img, nullptr, nullptr, nullptr, curve);
      } else {
        err = replace(img, toGrey(*img, curve));
      }
      break;
    case ColourKind::Colour:
      if (curve) applyCurves(*img, curve, curve, curve, curve);
      break;
  }
  if (err != kKrSvcNoErr || turns % 4 == 0) return err;
  StageClock clock(kKrSvcStageOrientation);
  return replace(img, quarterTurn(*img, turns));
}

KrSvcErr makePreview(const KRIMG& img, KrSvcHandle* handle, uint32_t* size) {
  *handle = nullptr;
  *size = 0;
  const uint32_t longSide = std::max(img.ulWidth, img.ulHeight);
  const int factor = static_cast<int>(std::max<uint32_t>(1, (longSide + 1023) / 1024));
  PixPtr small(averagedCopy(img, factor));
  if (!small) return kKrSvcErrMemory;
  std::vector<uint8_t> jpeg;
  const KrSvcErr err = encodePixJpeg(small.get(), 75, jpeg);
  if (err != kKrSvcNoErr) return err;
  KrSvcHandle h = KrSvcNewHandle(static_cast<uint32_t>(jpeg.size()));
  if (!h) return kKrSvcErrMemory;
  std::memcpy(*h, jpeg.data(), jpeg.size());
  *handle = h;
  *size = static_cast<uint32_t>(jpeg.size());
  return kKrSvcNoErr;
}

}  // namespace kr::img::face
