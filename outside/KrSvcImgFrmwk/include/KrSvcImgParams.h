// Parameter records of the image framework: the per-face record
// (KRSVC_IMAGE_PARAMS), the global record (KRSVC_IMAGE_GLOBAL_PARAMS) and the
// per-page result record of the face processing (BLANK_PAPER_INFO).
//
// Contract: plain little-endian records with fixed byte offsets. The face record
// and the result record hold no pointer and have the same 84 and 16 bytes on
// every build. The global record holds pointers: on a build with 4-byte pointers
// it is the 284-byte record with the classic offsets; on a 64-bit build every
// pointer is widened to 8 bytes, and so is the word that carries the OCR
// engine library's handle (ulOCROptionWord2); every other field keeps its order
// and width (the offsets below then apply up to the first pointer, offset 132).
// Callers zero a record before filling it; bytes not named are reserved and 0.
#pragma once

#include <cstddef>
#include <cstdint>

struct GAMMA_LUT;
struct KRSVC_COLORWORLD;

// ---------------------------------------------------------------------------
// Face record: one per face operation, filled by the device controller.
// Meaning of the fields inside the framework:
//   ucColorMode       0 automatic (colour, grey or black-and-white chosen from the
//                     page), 1 colour, 2 black and white, 3 grey
//   ucMonoLevel       black-and-white threshold 1..255 (0: chosen from the page)
//   ucBlankPageSkip   judge blank faces (their blank flag is set in the sheet)
//   ucNoCarrierJudge  no carrier-sheet judgement
//   ucInclinationAdjust  automatic rotation: the page is turned upright
//   ucDirectionAdjust    straighten (deskew) also pages of a fixed size; pages of
//                     the automatic size are always straightened with the crop
//   ucGammaConversion 0 the normal tables, 1 the document-mode table
//   ulPageSizeCode    0x8001 / 0x8003 automatic size (crop to the sheet)
#pragma pack(push, 4)
struct KRSVC_IMAGE_PARAMS {
  uint8_t ucBothFaces;            //  0 both faces of the sheet are kept
  uint8_t ucResolutionCode;       //  1 0 other, 1 150, 2 200, 3 300, 4 600 dpi, 5 automatic
  uint8_t aucReserved2[2];        //  2
  uint32_t ulImageData;           //  4 image data word of the page
  uint8_t ucColorMode;            //  8
  uint8_t ucMonoLevel;            //  9
  uint8_t ucBlankPageSkip;        // 10
  uint8_t ucNoCarrierJudge;       // 11
  uint8_t ucInclinationAdjust;    // 12
  uint8_t ucDirectionAdjust;      // 13
  uint8_t ucGammaConversion;      // 14
  uint8_t ucReserved15;           // 15
  uint32_t ulOCRLanguage;         // 16
  uint8_t ucOCRWanted;            // 20
  uint8_t aucReserved21[3];       // 21
  uint32_t ulPageSizeCode;        // 24
  uint8_t ucMixedPaperSizes;      // 28
  uint8_t aucReserved29[3];       // 29
  double dPageHeight;             // 32 millimetres, 0 unknown
  double dPageWidth;              // 40 millimetres, 0 unknown
  uint32_t ulCarrierSheetMode;    // 48 1 halves saved apart, 0 united
  uint8_t ucCarrierSheet;         // 52 the sheet is a carrier sheet
  uint8_t aucReserved53[3];       // 53
  uint32_t ulJPEGCompressRate;    // 56 quality value 0..1024
  uint32_t ulBizCardCompressRate; // 60 quality value 0..1024
  uint8_t ucBizCardApp;           // 64
  uint8_t aucReserved65[7];       // 65
  uint8_t ucFileFormatIndex;      // 72 0 PDF, 1 JPEG
  uint8_t ucReduceBleedThrough;   // 73
  uint8_t aucReserved74[2];       // 74
  uint32_t ulReserved;            // 76
  uint8_t ucUnsharpMask;          // 80
  uint8_t aucReserved81[3];       // 81
};
#pragma pack(pop)

static_assert(sizeof(KRSVC_IMAGE_PARAMS) == 84, "face record size");
static_assert(offsetof(KRSVC_IMAGE_PARAMS, ucResolutionCode) == 1 && offsetof(KRSVC_IMAGE_PARAMS, ucMonoLevel) == 9 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucBlankPageSkip) == 10 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucNoCarrierJudge) == 11,
              "face record bytes 1 to 11");
static_assert(offsetof(KRSVC_IMAGE_PARAMS, ulImageData) == 4 && offsetof(KRSVC_IMAGE_PARAMS, ucColorMode) == 8 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucInclinationAdjust) == 12 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucDirectionAdjust) == 13 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucGammaConversion) == 14 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ulOCRLanguage) == 16 && offsetof(KRSVC_IMAGE_PARAMS, ucOCRWanted) == 20 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ulPageSizeCode) == 24 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucMixedPaperSizes) == 28 &&
                  offsetof(KRSVC_IMAGE_PARAMS, dPageHeight) == 32 && offsetof(KRSVC_IMAGE_PARAMS, dPageWidth) == 40 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ulCarrierSheetMode) == 48 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucCarrierSheet) == 52 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ulJPEGCompressRate) == 56 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ulBizCardCompressRate) == 60 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucBizCardApp) == 64 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucFileFormatIndex) == 72 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ucReduceBleedThrough) == 73 &&
                  offsetof(KRSVC_IMAGE_PARAMS, ulReserved) == 76 && offsetof(KRSVC_IMAGE_PARAMS, ucUnsharpMask) == 80,
              "face record offsets");

// Page-size codes the framework treats as "crop to the sheet".
constexpr uint32_t kKrSvcPageSizeAuto = 0x8001;
constexpr uint32_t kKrSvcPageSizeAutoLong = 0x8003;

// ---------------------------------------------------------------------------
// Global record: one per transfer thread, handed to KrSvcImgFrmwkInit (which
// keeps a copy; the tables and the colour world it points to stay owned by the
// caller and must outlive the thread's use of the framework).
// Gamma tables: aGammaLUTs1 serves front faces and aGammaLUTs2 back faces, both
// indexed by the face record's resolution code; pDocGammaLUT is used when the face
// record asks for document-mode gamma; pModelGammaLUT1 / 2 (normal / document
// mode) replace them for carrier sheets. A null entry means no conversion.
constexpr int kKrSvcGammaTableCount = 11;

struct KRSVC_IMAGE_GLOBAL_PARAMS {
  uint8_t ucHardwareType;                           //   0
  char szAppComment[128];                           //   1 zero-filled text
  const GAMMA_LUT* pDocGammaLUT;                    // 132 document gamma table
  const GAMMA_LUT* pModelGammaLUT1;                 // 136 model gamma table 1
  const GAMMA_LUT* pModelGammaLUT2;                 // 140 model gamma table 2
  const KRSVC_COLORWORLD* pColorWorld;              // 144 device colour world
  const GAMMA_LUT* aGammaLUTs1[kKrSvcGammaTableCount];  // 148 first array
  const GAMMA_LUT* aGammaLUTs2[kKrSvcGammaTableCount];  // 192 second array
  uint8_t ucQTThreadSafe;                           // 236
  uint32_t ulCriticalRegion;                        // 240
  uint32_t ulInterfaceLanguage;                     // 244
  uint8_t ucHasAltiVec;                             // 248
  uint8_t ucHasSSE2;                                // 249
  uint8_t ucDepthFunction;                          // 250
  uint32_t ulLongPaperCrop;                         // 252
  uint32_t ulOCRLanguageCode;                       // 256
  uint8_t ucEnglishEdition;                         // 260
  uint8_t ucOCROption;                              // 261
  const uint8_t* pOCROption1;                       // 264
  const uint8_t* pOCROption2;                       // 268
  uint32_t ulOCROptionWord1;                        // 272
  uintptr_t ulOCROptionWord2;                       // 276 the OCR engine library's handle
  uint32_t ulImageLogMode;                          // 280
};

static_assert(offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, szAppComment) == 1 &&
                  offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pDocGammaLUT) == (sizeof(void*) == 4 ? 132 : 136),
              "global record head");
// The classic layout where pointers are 4 bytes wide.
static_assert(sizeof(void*) != 4 ||
                  (sizeof(KRSVC_IMAGE_GLOBAL_PARAMS) == 284 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pModelGammaLUT1) == 136 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pModelGammaLUT2) == 140 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pColorWorld) == 144 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, aGammaLUTs1) == 148 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, aGammaLUTs2) == 192 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucQTThreadSafe) == 236 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulCriticalRegion) == 240 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulInterfaceLanguage) == 244 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucHasAltiVec) == 248 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucHasSSE2) == 249 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucDepthFunction) == 250 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulLongPaperCrop) == 252 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulOCRLanguageCode) == 256 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucEnglishEdition) == 260 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucOCROption) == 261 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pOCROption1) == 264 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pOCROption2) == 268 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulOCROptionWord1) == 272 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulOCROptionWord2) == 276 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulImageLogMode) == 280),
              "global record, 4-byte pointers");
// The widened layout of a 64-bit build: 28 pointers and the handle word of 8
// bytes, the other fields in order and width.
static_assert(sizeof(void*) != 8 ||
                  (sizeof(KRSVC_IMAGE_GLOBAL_PARAMS) == 416 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, aGammaLUTs1) == 168 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, aGammaLUTs2) == 256 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucQTThreadSafe) == 344 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulCriticalRegion) == 348 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulInterfaceLanguage) == 352 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucHasSSE2) == 357 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulLongPaperCrop) == 360 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulOCRLanguageCode) == 364 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ucOCROption) == 369 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, pOCROption1) == 376 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulOCROptionWord1) == 392 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulOCROptionWord2) == 400 &&
                   offsetof(KRSVC_IMAGE_GLOBAL_PARAMS, ulImageLogMode) == 408),
              "global record, 8-byte pointers");

// ---------------------------------------------------------------------------
// Result record of one page's face processing: 16 bytes that the caller zeroes
// at the start of every page and hands to every face operation of the page.
// The framework writes it; callers read bytes 0, 12 and 13 (and byte 15 for
// their console line):
//   ucKeepFrontData  (0) the front face may need a second pass: keep its JPEG
//   ucRetryFront    (12) process the front face again after the back face
//   ucRetryBack     (13) process the back face again
// This framework needs no second pass and leaves these three bytes 0: a face
// whose sheet edges are not found is cropped with the other face's corners when
// that face was cropped before it (the sheet record carries them), and the
// automatic mode's first stage sees both faces at once.
struct BLANK_PAPER_INFO {
  uint8_t ucKeepFrontData;    //  0
  uint8_t ucFrontBlank;       //  1 the front face was judged blank
  uint8_t ucBackBlank;        //  2 the back face was judged blank
  uint8_t ucFrontCropFailed;  //  3 no sheet edges found on the front
  uint8_t ucBackCropFailed;   //  4 no sheet edges found on the back
  uint8_t ucFrontTurn;        //  5 quarter turns clockwise applied to the front
  uint8_t ucBackTurn;         //  6 the same for the back
  uint8_t ucFrontKind;        //  7 colour choice of the front: 0 colour, 1 grey, 2 black and white
  uint16_t usFrontInk;        //  8 ink of the front, parts per 10000 of its area
  uint16_t usBackInk;         // 10 ink of the back
  uint8_t ucRetryFront;       // 12
  uint8_t ucRetryBack;        // 13
  uint8_t ucBackKind;         // 14 colour choice of the back
  uint8_t ucOrientationUnjudged;  // 15 kKrSvcUnjudged* bits: the face was too small for its
                                  //    orientation to be judged and keeps its scanned one
};
enum : uint8_t { kKrSvcUnjudgedFront = 0x1, kKrSvcUnjudgedBack = 0x2 };
static_assert(sizeof(BLANK_PAPER_INFO) == 16 && offsetof(BLANK_PAPER_INFO, ucKeepFrontData) == 0 &&
                  offsetof(BLANK_PAPER_INFO, usFrontInk) == 8 && offsetof(BLANK_PAPER_INFO, ucRetryFront) == 12 &&
                  offsetof(BLANK_PAPER_INFO, ucRetryBack) == 13,
              "result record layout");
