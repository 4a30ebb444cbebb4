// The stages of one face's processing, in the order they run:
//   tones (colour world, gamma) -> crop and deskew -> blank judgement ->
//   orientation -> bleed-through -> colour choice -> preview.
// The operations of KrFaceOps.cpp string them together; each stage works on the
// face's KRIMG in place of the previous one and judges on reduced copies.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "../analysis/KrAnalysis.h"
#include "KrSvcImgFrmwk.h"

namespace kr::img::face {

struct KrimgDeleter {
  void operator()(KRIMG* img) const { KrSvcDisposeKRIMG(img); }
};
using Img = std::unique_ptr<KRIMG, KrimgDeleter>;

struct PixDeleter {
  void operator()(PIX* pix) const { pixDestroy(&pix); }
};
using PixPtr = std::unique_ptr<PIX, PixDeleter>;

// What the stages need to know of the records.
struct FaceSettings {
  const KRSVC_IMAGE_PARAMS* params = nullptr;
  const KRSVC_IMAGE_GLOBAL_PARAMS* global = nullptr;  // the thread's, may be null
  bool front = true;
};

// Checks the face record's coded values (colour mode, gamma kind, resolution code).
bool validParams(const KRSVC_IMAGE_PARAMS& p);
// Whether the face record asks for the automatic size (crop to the sheet).
bool autoSize(const KRSVC_IMAGE_PARAMS& p);

// Stage 1: the device colour world and the gamma table the records select.
KrSvcErr applyTones(Img& img, const FaceSettings& s);

// Stage 2: crop to the sheet with deskew (automatic size), or deskew by content
// (direction adjustment). `otherCorners` (8 values, may be null) are the other
// face's corners, used mirrored when this face shows no edges.
struct CropOutcome {
  bool cropped = false;     // cut to the sheet
  bool failed = false;      // automatic size asked, but no edges found
  double angleDeg = 0;      // rotation taken out
  std::array<int32_t, 8> corners{};
};
KrSvcErr cropAndDeskew(Img& img, const FaceSettings& s, const int32_t* otherCorners, uint32_t otherWidth,
                       CropOutcome* outcome);

// Stage 3: blank judgement on a reduced copy.
// `grey` is the face's reduced grey copy when the caller has one (else made here).
analysis::BlankResult judgeBlankFace(const KRIMG& img, PIX* grey = nullptr);

// Stage 4: orientation; turns the face upright when the detector is confident.
// Returns the quarter turns applied (0 when none), or a negative code.
// `grey` (may be null) is the reduced grey copy; it is turned with the face.
int turnUpright(Img& img, PixPtr* grey = nullptr);

// Stages 5 and 6: bleed-through reduction (when asked) and the colour mode:
// automatic choice or the record's fixed mode; converts the face.
KrSvcErr finishTones(Img& img, const FaceSettings& s, analysis::ColourKind* chosen, PIX* grey = nullptr);

// The reduced grey copy the judgements work on (about 150 dpi).
PIX* judgeCopy(const KRIMG& img);

// Stage 7: preview data (JPEG of a reduced copy, long side at most 1024).
KrSvcErr makePreview(const KRIMG& img, KrSvcHandle* handle, uint32_t* size);

// Document kind of a cropped face from its size and content.
uint64_t documentKind(const KRIMG& img, bool cropped);

}  // namespace kr::img::face
