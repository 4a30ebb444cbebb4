// Per-face operations of the image framework. Included at the end of
// KrSvcImgFrmwk.h; uses KRIMG, ImageDescriptionHandle, KrSvcHandle and KrSvcErr.
//
// Contract:
// - The processing operations (KrSvcDoSingleFaceImageProcess,
//   KrSvcDoSingleFaceFinishImageProcess, KrSvcDoPreImageProcess,
//   KrSvcDoCropProcessForMavlorinRetry) take over their input images and
//   descriptions whether or not they succeed: the caller must not touch them
//   afterwards. Their outputs are new and belong to the caller.
// - KrSvcGetScaleCopy, KrSvcIsCarrierSheet, KrSvcUniteImages and
//   KrSvcDoCreatePreviewImageData leave their input images with the caller; where
//   a comment says so they write the geometry of their result into a
//   description they are given.
// - Outputs are set to null (0) at entry, so a failure leaves nothing to free.
// - Results are 16-bit codes, 0 success (KrSvcIsCarrierSheet: boolean, false on
//   failure). Nothing throws.
// - The face record is read, never written. The result record (BLANK_PAPER_INFO)
//   and the sheet record (KRSVC_SHEET_INFO) may be null; when given they are
//   updated as described.
#pragma once

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// The sheet as the framework sees it. The device layer keeps one per sheet
// record, zeroed when the sheet is made, and passes its address as the "sheet"
// argument; it copies what it needs (document kind, blank, crop-failed and
// big-page flags, crop corners) into its own sheet record.
struct KRSVC_SHEET_INFO {
  uint64_t ullDocumentKind;     //  0 out (automatic mode): 0 document, 1 receipt,
                                //    2 business card, 3 photograph
  uint8_t ucHardwareType;       //  8 in: the sheet's hardware type
  uint8_t ucCarrierSheet;       //  9 in: the sheet is a carrier sheet
  uint8_t ucFrontBlank;         // 10 out: the face was judged blank
  uint8_t ucBackBlank;          // 11
  uint8_t ucFrontCropFailed;    // 12 out: no sheet edges found
  uint8_t ucBackCropFailed;     // 13
  uint8_t ucFrontBigPage;       // 14 out: the face is larger than A4 / Letter
  uint8_t ucBackBigPage;        // 15
  // out: the crop corners in the face as it was handed in, pixels:
  // left upper x, y, right upper x, y, left bottom x, y, right bottom x, y.
  int32_t aslFrontCorners[8];   // 16
  int32_t aslBackCorners[8];    // 48
  int32_t slCarrierValue;       // 80 in: the carrier-sheet judgement value
  int32_t slReserved;           // 84
};
static_assert(sizeof(KRSVC_SHEET_INFO) == 88 && offsetof(KRSVC_SHEET_INFO, aslBackCorners) == 48,
              "sheet record layout");

// Document kinds of KRSVC_SHEET_INFO::ullDocumentKind.
enum : uint64_t {
  kKrSvcDocDocument = 0,
  kKrSvcDocReceipt = 1,
  kKrSvcDocBusinessCard = 2,
  kKrSvcDocPhotograph = 3,
};

// The carrier-sheet page-size record of the scan controller, passed by value to
// the uniting step (88 bytes).
struct KRSVC_A3CUST_PAGE_SIZE {
  double dHorizontal;  // millimetres
  double dVertical;
};
struct KRSVC_A3_PAGE_SIZE_PROPERTY {
  int32_t procType;         // 1: the two halves are united into one image
  int32_t outputImageSize;  // 0 automatic, 1 A3, 2 B4, 3 double Letter, 4..8 custom 1..5
  KRSVC_A3CUST_PAGE_SIZE A3custPageSize[5];
};
static_assert(sizeof(KRSVC_A3_PAGE_SIZE_PROPERTY) == 88, "carrier page-size record");

// Preview flags of the processing operations: the preview handle shows the face
// (bit 0 front, bit 2 back), or the shown preview is cleared because the face was
// skipped as blank (bit 1 front, bit 3 back).
enum : uint32_t {
  kKrSvcPreviewFront = 0x1,
  kKrSvcPreviewClearFront = 0x2,
  kKrSvcPreviewBack = 0x4,
  kKrSvcPreviewClearBack = 0x8,
};

// ---------------------------------------------------------------------------
// An 8-bit grey copy of `img` (1-bit white 255, black 0; colour by luminance) at
// the same size. `desc` gets the copy's depth and data size. -50 for null or
// damaged arguments, -108 beyond the memory limit.
KrSvcErr KrSvcGetScaleCopy(const KRIMG* img, KRIMG** grey, ImageDescriptionHandle desc);

// Whether the grey face is a carrier sheet: a clear sleeve whose leading edge
// carries a printed band of regular black bars across the sheet. *value gets the
// judgement (0..100, the share of the band's columns that follow the bar
// pattern), *aux the bottom row of the band in pixels (-1 when none). `option`
// is reserved (0). False for null or damaged arguments; aux and value may be null.
bool KrSvcIsCarrierSheet(const KRIMG* grey, ImageDescriptionHandle desc, int32_t* aux, int32_t option,
                         int32_t* value);

// Joins the faces of a carrier sheet. The sleeve's bar band (and 1 mm below it)
// is cut off each face. With unite 1 both faces are used (of one depth): with
// procType 1 the result is the united page, the back put to the right of the
// front, tops aligned (`half` 0 only); otherwise `half` 0 gives the front and 1
// the back, each without its band. With unite 0 only img1 is used (img2 and desc2
// may be null) and the result is that face without its band. directionAdjust
// turns the result upright by its text; *turned (may be null) is then 1 when it
// was turned. desc1 and desc2 (when given) get the result's geometry. The page
// size, `reserved`, hardwareType and languageCode are not used.
KrSvcErr KrSvcUniteImages(KRIMG** out, const KRIMG* img1, ImageDescriptionHandle desc1, const KRIMG* img2,
                          ImageDescriptionHandle desc2, int32_t half, int32_t unite, uint8_t directionAdjust,
                          uint8_t* turned, int32_t reserved, KRSVC_A3_PAGE_SIZE_PROPERTY a3PageSize,
                          uint8_t hardwareType, int32_t languageCode);

// Processes one face in the order: colour world, gamma, crop to the sheet with
// deskew (automatic size) or deskew alone (direction adjustment), blank
// judgement, automatic rotation, bleed-through reduction, colour choice, and the
// preview. front 1 front, 0 back; `reserved` 0. A face judged blank is handed out
// all the same, with its blank flag set in the sheet and the result record.
KrSvcErr KrSvcDoSingleFaceImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                       ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                       int32_t front, int32_t reserved, const KRSVC_IMAGE_PARAMS* params,
                                       BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet);

// The first stage's value of a face (KrSvcDoPreImageProcess's *valueF, *valueB):
// set, and the face judged blank or its sheet not found.
enum : unsigned long {
  kKrSvcFirstStageSet = 1ul << 24,
  kKrSvcFirstStageBlank = 1ul << 16,
  kKrSvcFirstStageCropFailed = 1ul << 17,
};

// Finishes a face that KrSvcDoPreImageProcess prepared: the same steps after the
// crop, with the decisions of the first stage carried in `value`. face 1 front,
// 2 back. The first stage's face comes with the reduced copies its crop took,
// which this step uses instead of reading the face again; a caller that changes
// the face's pixels in between (no caller in this system does) must change its
// size or pass a copy.
KrSvcErr KrSvcDoSingleFaceFinishImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                             ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                             int32_t face, const KRSVC_IMAGE_PARAMS* params,
                                             BLANK_PAPER_INFO* blank, unsigned long value, KRSVC_SHEET_INFO* sheet);

// First stage of the automatic mode, over both faces of a sheet (the back
// arguments may all be null): crop and deskew each face (a face without edges
// takes the other face's, mirrored), judge it blank, and set the sheet's
// document kind from the faces' size and content. *valueF / *valueB carry the
// blank judgement to the finishing step, which turns the face upright when its
// record asks for it.
KrSvcErr KrSvcDoPreImageProcess(KRIMG* imgF, ImageDescriptionHandle descF, KRIMG** outF,
                                ImageDescriptionHandle* outDescF, unsigned long* valueF, KRIMG* imgB,
                                ImageDescriptionHandle descB, KRIMG** outB, ImageDescriptionHandle* outDescB,
                                unsigned long* valueB, const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet);

// Crops a face again for the retry of the automatic mode (front 1, back 0): with
// the face's own sheet edges when they are found, else with the other face's
// corners from the sheet record (mirrored left to right).
KrSvcErr KrSvcDoCropProcessForMavlorinRetry(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                            ImageDescriptionHandle* outDesc, int32_t front,
                                            const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet);

// Preview data of a face: a JPEG of a reduced copy (long side at most 1024
// pixels) in a new handle, and its byte count. The image stays with the caller.
KrSvcErr KrSvcDoCreatePreviewImageData(const KRIMG* img, ImageDescriptionHandle desc, KrSvcHandle* handle,
                                       uint32_t* size, bool front, const KRSVC_SHEET_INFO* sheet);

// ---------------------------------------------------------------------------
// Stage report: what the face operations found and how long each stage took,
// for diagnostic tools and benchmarks. A thread that sets a record has it
// filled by the operations it runs afterwards, until it sets another or null:
// KrSvcReadJPEG adds its time as the decode stage, KrSvcCompressJPEG as the
// encode stage, and the face operations add the time of each stage they run and
// write their findings. Times add up, so that both calls of the automatic mode
// fill one record; the caller zeroes it for each face. The record stays the
// caller's and must outlive its use. With no record set nothing is measured.
enum : uint32_t {
  kKrSvcStageDecode = 0,       // JPEG to raw bitmap
  kKrSvcStageTones = 1,        // colour world and gamma (where they run on their own)
  kKrSvcStageCrop = 2,         // sheet edges, crop and deskew
  kKrSvcStageBlank = 3,        // blank judgement
  kKrSvcStageOrientation = 4,  // text orientation and the quarter turn
  kKrSvcStageColour = 5,       // colour choice and the conversion of the face
  kKrSvcStageBleedThrough = 6, // bleed-through curve (applied within the conversion)
  kKrSvcStagePreview = 7,      // preview JPEG
  kKrSvcStageEncode = 8,       // raw bitmap to JPEG
  kKrSvcStageCount = 9,
};

struct KRSVC_FACE_REPORT {
  double adStageMs[kKrSvcStageCount];  // milliseconds per stage, added up
  double dAngleDeg;             // rotation the crop or deskew took out, clockwise
  int32_t aslCorners[8];        // sheet corners in the face as handed in (order of KRSVC_SHEET_INFO)
  uint8_t ucCornersFound;       // aslCorners hold the sheet (its own or the other face's)
  uint8_t ucCropFailed;         // automatic size asked, no sheet found
  uint8_t ucBlank;              // judged blank
  uint8_t ucTurns;              // quarter turns clockwise applied
  uint8_t ucOrientationBy;      // 0 not run or no answer, 1 the text-line pass, 2 the OSD
                                // engine, 3 the face is too small to judge (kept as scanned)
  uint8_t ucColourKind;         // 0 colour, 1 grey, 2 black and white
  uint8_t aucReserved[2];
  uint64_t ullDocumentKind;     // kind by the face's size and content (the automatic mode's
                                // first stage sets the sheet's from it)
};

// Sets the calling thread's report record (null: none).
void KrSvcSetFaceReport(KRSVC_FACE_REPORT* report);
