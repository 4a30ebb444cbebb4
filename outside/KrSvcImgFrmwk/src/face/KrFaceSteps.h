// The stages of one face's processing, in the order they run:
//   tones (colour world, gamma) -> crop and deskew -> blank judgement ->
//   orientation -> bleed-through -> colour choice -> preview.
// The operations of KrFaceOps.cpp string them together; each stage works on the
// face's KRIMG in place of the previous one and judges on reduced copies.
//
// Full-size passes are few: the tones are mapped in place in the pass that
// takes the reduced copy the sheet edges are found on; the crop writes the
// upright sheet and takes the face's reduced copies (for the judgements and the
// colour choice) on the way; one pass converts the face to the chosen colour
// mode with the bleed-through curve, and the quarter turn of the orientation
// follows at the output's depth. Judgements decide on reduced copies that show
// the face as these passes leave it, so the decisions are those of the face
// itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "../analysis/KrAnalysis.h"
#include "KrImgInternal.h"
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

// Stage 1: the device colour world and the gamma table the records select, as
// one map (applied by stage 2).
void toneMapFor(const FaceSettings& s, ToneMap* map);

// Stage 2: crop to the sheet with deskew (automatic size), or deskew by content
// (direction adjustment). `otherCorners` (8 values, may be null) are the other
// face's corners, used mirrored when this face shows no edges. `tones` (may be
// null: applied already) is mapped onto the face on the way.
struct CropOutcome {
  bool cropped = false;     // cut to the sheet
  bool failed = false;      // automatic size asked, but no edges found
  double angleDeg = 0;      // rotation taken out
  std::array<int32_t, 8> corners{};
  PixPtr judge;             // the reduced grey copy of the face (judgeCopy), when the crop took it
  PixPtr colour;            // the copy for the colour choice (upright), when the crop took it
};
KrSvcErr cropAndDeskew(Img& img, const FaceSettings& s, const ToneMap* tones, const int32_t* otherCorners,
                       uint32_t otherWidth, CropOutcome* outcome);

// Stage 3: blank judgement on a reduced copy.
// `grey` is the face's reduced grey copy when the caller has one (else made here).
analysis::BlankResult judgeBlankFace(const KRIMG& img, PIX* grey = nullptr);

// Stage 4: orientation of the face `img` whose reduced grey copy is `grey`: the
// quarter turns clockwise that make the face upright when a detector is
// confident (0 otherwise), and the detector that answered (KrTextOrientation.h;
// 0 none, 1 text lines, 2 OSD, 3 the face is too small to judge: under 20 mm on
// its shorter side, it keeps its scanned orientation). Faces up to 120 mm on
// their shorter side are judged on a copy of about 300 dpi made here, larger
// ones on `grey`.
int uprightTurns(const KRIMG& img, PIX* grey, uint8_t* by = nullptr);
// The same on a face, turned upright here (used by the carrier-sheet uniting).
// Returns the quarter turns applied, or a negative code.
int turnUpright(Img& img);

// Stages 5 and 6: bleed-through reduction (when asked) and the colour mode:
// automatic choice or the record's fixed mode; converts the face and turns it
// by `turns` quarter turns. `grey` is the reduced grey copy already turned;
// `colour` (may be null) the copy for the colour choice of the unturned face.
KrSvcErr finishTones(Img& img, const FaceSettings& s, int turns, analysis::ColourKind* chosen, PIX* grey,
                     PixPtr colour = nullptr);

// The reduced grey copy the judgements work on (about 150 dpi).
PIX* judgeCopy(const KRIMG& img);
// The same and, with `colour` given, the copy for the colour choice of the
// upright face, in one pass over the rows.
PIX* judgeCopies(const KRIMG& img, PixPtr* colour);

// Stage 7: preview data (JPEG of a reduced copy, long side at most 1024).
KrSvcErr makePreview(const KRIMG& img, KrSvcHandle* handle, uint32_t* size);

// Document kind of a cropped face from its size and content.
uint64_t documentKind(const KRIMG& img, bool cropped);

}  // namespace kr::img::face
