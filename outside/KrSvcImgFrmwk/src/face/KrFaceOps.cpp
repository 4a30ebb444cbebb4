// The face operations: argument checks, ownership, and the order of the stages
// (KrFaceSteps.h) for the fixed mode, the automatic mode's two stages, the crop
// retry and the preview.
#include <algorithm>
#include <cstring>
#include <utility>

#include "../analysis/KrTextOrientation.h"
#include "KrFaceRaster.h"
#include "KrFaceSteps.h"
#include "KrImgInternal.h"

namespace kr::img::face {
namespace {

// Tones and crop of a face as it came: the tones are mapped on the way.
KrSvcErr tonesAndCrop(Img& img, const FaceSettings& s, const int32_t* other, uint32_t otherWidth,
                      CropOutcome* crop) {
  ToneMap tones;
  toneMapFor(s, &tones);
  StageClock clock(kKrSvcStageCrop);
  const double tonesBefore = faceReport() ? faceReport()->adStageMs[kKrSvcStageTones] : 0;
  const KrSvcErr err = cropAndDeskew(img, s, &tones, other, otherWidth, crop);
  // The crop's own time, without the tone pass inside it.
  if (KRSVC_FACE_REPORT* r = faceReport())
    r->adStageMs[kKrSvcStageCrop] -= r->adStageMs[kKrSvcStageTones] - tonesBefore;
  return err;
}

// Decisions of the automatic mode's first stage, carried to the finishing step.
constexpr unsigned long kValueSet = kKrSvcFirstStageSet;
constexpr unsigned long kValueBlank = kKrSvcFirstStageBlank;
constexpr unsigned long kValueCropFailed = kKrSvcFirstStageCropFailed;

// A face handed in: the framework owns it from here on, whatever happens.
struct FaceIn {
  Img img;
  ImageDescriptionHandle desc;
  FaceIn(KRIMG* i, ImageDescriptionHandle d) : img(i), desc(d) {}
  ~FaceIn() { KrSvcDisposeHandle(desc); }
  FaceIn(const FaceIn&) = delete;
  FaceIn& operator=(const FaceIn&) = delete;
  // The face's image with the description's resolutions, when both are sound.
  bool usable() {
    ImageDescription* d = descriptionOf(desc);
    if (!d || !validKrimg(img.get())) return false;
    if (d->hRes > 0) img->ulXRes = static_cast<uint32_t>(d->hRes);
    if (d->vRes > 0) img->ulYRes = static_cast<uint32_t>(d->vRes);
    return img->ulXRes > 0 && img->ulYRes > 0;
  }
};

// Hands the processed image out with a description copied from the input's.
KrSvcErr handOut(FaceIn& in, KRIMG** outImg, ImageDescriptionHandle* outDesc) {
  ImageDescriptionHandle d = KrSvcCopyImageDescription(in.desc);
  if (!d) return kKrSvcErrMemory;
  describeGeometry(**d, *in.img);
  (*d)->hRes = static_cast<int32_t>(in.img->ulXRes);
  (*d)->vRes = static_cast<int32_t>(in.img->ulYRes);
  *outImg = in.img.release();
  *outDesc = d;
  return kKrSvcNoErr;
}

uint8_t* blankFlagOf(KRSVC_SHEET_INFO* sheet, bool front) {
  return sheet ? (front ? &sheet->ucFrontBlank : &sheet->ucBackBlank) : nullptr;
}

void recordCrop(const CropOutcome& crop, bool front, BLANK_PAPER_INFO* info, KRSVC_SHEET_INFO* sheet) {
  if (KRSVC_FACE_REPORT* r = faceReport()) {
    r->dAngleDeg = crop.angleDeg;
    r->ucCornersFound = crop.cropped;
    r->ucCropFailed = crop.failed;
    std::memcpy(r->aslCorners, crop.corners.data(), sizeof r->aslCorners);
  }
  if (info) (front ? info->ucFrontCropFailed : info->ucBackCropFailed) = crop.failed;
  if (!sheet) return;
  (front ? sheet->ucFrontCropFailed : sheet->ucBackCropFailed) = crop.failed;
  if (crop.cropped) std::memcpy(front ? sheet->aslFrontCorners : sheet->aslBackCorners, crop.corners.data(), 32);
}

// The other face's corners, when that face was cropped.
const int32_t* otherCorners(const KRSVC_SHEET_INFO* sheet, bool front) {
  if (!sheet) return nullptr;
  const int32_t* c = front ? sheet->aslBackCorners : sheet->aslFrontCorners;
  const uint8_t failed = front ? sheet->ucBackCropFailed : sheet->ucFrontCropFailed;
  for (int i = 0; i < 8; ++i)
    if (c[i] != 0) return failed ? nullptr : c;
  return nullptr;
}

bool bigPage(const KRIMG& img) {
  // Larger than A4 and Letter in either direction (with 5 mm to spare).
  const double w = img.ulWidth * 25.4 / img.ulXRes, h = img.ulHeight * 25.4 / img.ulYRes;
  const double s = std::min(w, h), l = std::max(w, h);
  return s > 221 || l > 302;
}

// The steps after the crop, shared by the fixed mode and the finishing step.
// `cropFailed`: the automatic size was asked and no sheet was found. Such a face
// is never judged blank: what was judged is the window, not the sheet, and
// dropping a page that was not seen loses it without a word.
// `crop` (may be null) holds the face's reduced copies when the crop took them.
KrSvcErr finishFace(FaceIn& in, const FaceSettings& s, bool judgedBlank, bool haveBlank, bool cropFailed,
                    KrSvcHandle* preview, uint32_t* flags, BLANK_PAPER_INFO* info, KRSVC_SHEET_INFO* sheet,
                    CropOutcome* crop = nullptr) {
  const KRSVC_IMAGE_PARAMS& p = *s.params;
  bool blank = false;
  uint32_t ink = 0;
  StageClock blankClock(kKrSvcStageBlank);
  // The face's reduced copies: the crop's, or both in one pass here (the colour
  // choice's only for the automatic colour mode).
  PixPtr colour(crop ? crop->colour.release() : nullptr);
  PixPtr grey(crop && crop->judge ? crop->judge.release()
                                  : judgeCopies(*in.img, !colour && p.ucColorMode == 0 ? &colour : nullptr));
  if (!grey) return kKrSvcErrMemory;
  if (p.ucBlankPageSkip && !cropFailed) {
    if (haveBlank) {
      blank = judgedBlank;
    } else {
      const analysis::BlankResult b = judgeBlankFace(*in.img, grey.get());
      blank = b.blank;
      ink = b.inkPermyriad;
    }
  }
  blankClock.stop();
  // The face is turned with its conversion; the grey copy is turned here, so
  // that the levels of the conversion are judged on the face as it will lie.
  int turns = 0;
  uint8_t by = 0;
  if (p.ucInclinationAdjust && !blank) {
    StageClock clock(kKrSvcStageOrientation);
    turns = uprightTurns(*in.img, grey.get(), &by);
    if (turns < 0) return static_cast<KrSvcErr>(turns);
    if (turns) grey.reset(pixRotateOrth(grey.get(), turns));
    if (!grey) return kKrSvcErrMemory;
  }
  analysis::ColourKind kind = analysis::ColourKind::Colour;
  StageClock colourClock(kKrSvcStageColour);
  if (KrSvcErr err = finishTones(in.img, s, turns, &kind, grey.get(), std::move(colour)); err != kKrSvcNoErr)
    return err;
  colourClock.stop();
  if (KRSVC_FACE_REPORT* r = faceReport()) {
    r->ucBlank = blank;
    r->ucTurns = static_cast<uint8_t>(turns);
    r->ucOrientationBy = by;
    r->ucColourKind = static_cast<uint8_t>(kind);
  }

  if (info) {
    (s.front ? info->ucFrontBlank : info->ucBackBlank) = blank;
    (s.front ? info->ucFrontTurn : info->ucBackTurn) = static_cast<uint8_t>(turns);
    (s.front ? info->ucFrontKind : info->ucBackKind) = static_cast<uint8_t>(kind);
    (s.front ? info->usFrontInk : info->usBackInk) = static_cast<uint16_t>(ink);
    const uint8_t unjudged = s.front ? kKrSvcUnjudgedFront : kKrSvcUnjudgedBack;
    if (by == static_cast<uint8_t>(analysis::OrientationSource::TooSmall))
      info->ucOrientationUnjudged |= unjudged;
    else
      info->ucOrientationUnjudged &= static_cast<uint8_t>(~unjudged);
  }
  if (uint8_t* f = blankFlagOf(sheet, s.front)) *f = blank;
  if (sheet) (s.front ? sheet->ucFrontBigPage : sheet->ucBackBigPage) = bigPage(*in.img);

  if (flags) *flags = 0;
  if (blank) {
    if (flags) *flags = s.front ? kKrSvcPreviewClearFront : kKrSvcPreviewClearBack;
  } else if (preview) {
    StageClock clock(kKrSvcStagePreview);
    uint32_t size = 0;
    if (KrSvcErr err = makePreview(*in.img, preview, &size); err != kKrSvcNoErr) return err;
    if (flags) *flags = s.front ? kKrSvcPreviewFront : kKrSvcPreviewBack;
  }
  return kKrSvcNoErr;
}

void clearOut(KRIMG** outImg, ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags) {
  if (outImg) *outImg = nullptr;
  if (outDesc) *outDesc = nullptr;
  if (preview) *preview = nullptr;
  if (flags) *flags = 0;
}

// On failure the preview made so far is dropped.
KrSvcErr fail(KrSvcErr err, KrSvcHandle* preview) {
  if (preview && *preview) {
    KrSvcDisposeHandle(*preview);
    *preview = nullptr;
  }
  return err;
}

}  // namespace
}  // namespace kr::img::face

using namespace kr::img;
using namespace kr::img::face;

KrSvcErr KrSvcDoSingleFaceImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                       ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                       int32_t front, int32_t /*reserved*/, const KRSVC_IMAGE_PARAMS* params,
                                       BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet) {
  FaceIn in(img, desc);
  clearOut(outImg, outDesc, preview, flags);
  if (!outImg || !outDesc || !params || !in.usable() || !validParams(*params)) return kKrSvcErrParam;
  const FaceSettings s{params, threadGlobalParams(), front != 0};
  CropOutcome crop;
  const int32_t* other = otherCorners(sheet, s.front);
  if (KrSvcErr err = tonesAndCrop(in.img, s, other, in.img->ulWidth, &crop); err != kKrSvcNoErr) return err;
  recordCrop(crop, s.front, blank, sheet);
  // The kind the automatic mode would give, for the report only.
  if (KRSVC_FACE_REPORT* r = faceReport()) r->ullDocumentKind = documentKind(*in.img, crop.cropped);
  if (KrSvcErr err = finishFace(in, s, false, false, crop.failed, preview, flags, blank, sheet, &crop);
      err != kKrSvcNoErr)
    return fail(err, preview);
  if (KrSvcErr err = handOut(in, outImg, outDesc); err != kKrSvcNoErr) return fail(err, preview);
  return kKrSvcNoErr;
}

KrSvcErr KrSvcDoSingleFaceFinishImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                             ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                             int32_t face, const KRSVC_IMAGE_PARAMS* params,
                                             BLANK_PAPER_INFO* blank, unsigned long value, KRSVC_SHEET_INFO* sheet) {
  FaceIn in(img, desc);
  clearOut(outImg, outDesc, preview, flags);
  if (!outImg || !outDesc || !params || (face != 1 && face != 2) || !in.usable() || !validParams(*params))
    return kKrSvcErrParam;
  const FaceSettings s{params, threadGlobalParams(), face == 1};
  // The reduced copies the first stage took of this face, when it is the face
  // the first stage handed out.
  CropOutcome kept;
  {
    PIX *judge = nullptr, *colour = nullptr;
    takeKeptCopies(*in.img, &judge, &colour);
    kept.judge.reset(judge);
    kept.colour.reset(colour);
  }
  const bool known = (value & kValueSet) != 0;
  // The first stage's crop result, else the sheet record's.
  bool cropFailed = known && (value & kValueCropFailed) != 0;
  if (!known && sheet && autoSize(*params)) cropFailed = (face == 1 ? sheet->ucFrontCropFailed : sheet->ucBackCropFailed) != 0;
  if (KrSvcErr err =
          finishFace(in, s, (value & kValueBlank) != 0, known, cropFailed, preview, flags, blank, sheet, &kept);
      err != kKrSvcNoErr)
    return fail(err, preview);
  if (KrSvcErr err = handOut(in, outImg, outDesc); err != kKrSvcNoErr) return fail(err, preview);
  return kKrSvcNoErr;
}

KrSvcErr KrSvcDoPreImageProcess(KRIMG* imgF, ImageDescriptionHandle descF, KRIMG** outF,
                                ImageDescriptionHandle* outDescF, unsigned long* valueF, KRIMG* imgB,
                                ImageDescriptionHandle descB, KRIMG** outB, ImageDescriptionHandle* outDescB,
                                unsigned long* valueB, const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet) {
  FaceIn front(imgF, descF), back(imgB, descB);
  const bool hasBack = imgB || descB;
  clearOut(outF, outDescF, nullptr, nullptr);
  clearOut(outB, outDescB, nullptr, nullptr);
  if (valueF) *valueF = 0;
  if (valueB) *valueB = 0;
  if (!outF || !outDescF || !valueF || !params || !front.usable() || !validParams(*params)) return kKrSvcErrParam;
  if (hasBack && (!outB || !outDescB || !valueB || !back.usable())) return kKrSvcErrParam;

  FaceIn* faces[2] = {&front, hasBack ? &back : nullptr};
  CropOutcome crops[2];
  uint32_t widths[2] = {front.img->ulWidth, hasBack ? back.img->ulWidth : 0};
  for (int i = 0; i < 2; ++i) {
    if (!faces[i]) continue;
    const FaceSettings s{params, threadGlobalParams(), i == 0};
    if (KrSvcErr err = tonesAndCrop(faces[i]->img, s, nullptr, 0, &crops[i]); err != kKrSvcNoErr) return err;
  }
  // A face without edges takes the other face's, mirrored.
  for (int i = 0; i < 2; ++i) {
    const int j = 1 - i;
    if (!faces[i] || !faces[j] || !crops[i].failed || !crops[j].cropped) continue;
    // The other face's corners are in its own uncropped coordinates; this face
    // is still whole unless its text lines straightened it.
    if (crops[i].angleDeg != 0) continue;
    const FaceSettings s{params, threadGlobalParams(), i == 0};
    CropOutcome again;
    StageClock clock(kKrSvcStageCrop);
    if (KrSvcErr err = cropAndDeskew(faces[i]->img, s, nullptr, crops[j].corners.data(), widths[j], &again);
        err != kKrSvcNoErr)
      return err;
    crops[i].cropped = again.cropped;
    crops[i].failed = again.failed;
    crops[i].corners = again.corners;
    crops[i].judge.reset(again.judge.release());
    crops[i].colour.reset(again.colour.release());
  }
  uint64_t kind = kKrSvcDocDocument;
  for (int i = 0; i < 2; ++i) {
    if (!faces[i]) continue;
    recordCrop(crops[i], i == 0, nullptr, sheet);
    // A face whose sheet was not found is kept: see finishFace.
    unsigned long v = kValueSet;
    if (crops[i].failed)
      v |= kValueCropFailed;
    else if (StageClock clock(kKrSvcStageBlank); judgeBlankFace(*faces[i]->img, crops[i].judge.get()).blank)
      v |= kValueBlank;
    *(i == 0 ? valueF : valueB) = v;
    // The kind follows the front, or the back when the front is blank.
    if (i == 0 || (kind == kKrSvcDocDocument && (*valueF & kValueBlank)))
      kind = documentKind(*faces[i]->img, crops[i].cropped);
  }
  if (sheet) sheet->ullDocumentKind = kind;
  if (KRSVC_FACE_REPORT* r = faceReport()) r->ullDocumentKind = kind;
  if (KrSvcErr err = handOut(front, outF, outDescF); err != kKrSvcNoErr) return err;
  if (hasBack) {
    if (KrSvcErr err = handOut(back, outB, outDescB); err != kKrSvcNoErr) {
      KrSvcDisposeKRIMG(*outF);
      KrSvcDisposeHandle(*outDescF);
      *outF = nullptr;
      *outDescF = nullptr;
      return err;
    }
  }
  // Each face goes out with the copies its crop took, for the finishing step.
  keepCopies(**outF, crops[0].judge.release(), crops[0].colour.release());
  if (hasBack) keepCopies(**outB, crops[1].judge.release(), crops[1].colour.release());
  return kKrSvcNoErr;
}

KrSvcErr KrSvcDoCropProcessForMavlorinRetry(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                            ImageDescriptionHandle* outDesc, int32_t front,
                                            const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet) {
  FaceIn in(img, desc);
  clearOut(outImg, outDesc, nullptr, nullptr);
  if (!outImg || !outDesc || !params || !in.usable() || !validParams(*params)) return kKrSvcErrParam;
  const FaceSettings s{params, threadGlobalParams(), front != 0};
  CropOutcome crop;
  const int32_t* other = otherCorners(sheet, s.front);
  if (KrSvcErr err = tonesAndCrop(in.img, s, other, in.img->ulWidth, &crop); err != kKrSvcNoErr) return err;
  recordCrop(crop, s.front, nullptr, sheet);
  return handOut(in, outImg, outDesc);
}

KrSvcErr KrSvcDoCreatePreviewImageData(const KRIMG* img, ImageDescriptionHandle desc, KrSvcHandle* handle,
                                       uint32_t* size, bool /*front*/, const KRSVC_SHEET_INFO* /*sheet*/) {
  if (handle) *handle = nullptr;
  if (size) *size = 0;
  if (!handle || !size || !validKrimg(img) || !descriptionOf(desc)) return kKrSvcErrParam;
  return makePreview(*img, handle, size);
}
