// KrSvcImgFrmwk: the image framework of the device layer (plain C++, no Qt),
// over libjpeg-turbo (TurboJPEG) and Leptonica.
//
// Contract, in short:
// - Images travel as a KRIMG record plus an ImageDescription handle. Every image
//   the framework hands out is freed with KrSvcDisposeKRIMG; every handle it hands
//   out (descriptions, previews, compressed data) is unlocked and disposed with
//   KrSvcHUnlock / KrSvcDisposeHandle.
// - An operation declared here that hands out a new record leaves its inputs
//   untouched, except where its comment says that it updates the description.
//   The face operations (KrSvcImgFace.h) take over their input image and
//   description whether or not they succeed.
// - Results are 16-bit status codes (KrSvcErr, 0 success) unless a comment says
//   boolean. Nothing here throws; null arguments and damaged data give a code.
// - Output images, descriptions and handles are set to null at entry, so a
//   failure leaves nothing to free (the split's JPEG buffers excepted, see there).
// - Every function is safe to call from any thread. KrSvcImgFrmwkInit keeps a
//   copy of the global record for the calling thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "KrSvcImgParams.h"

// ---------------------------------------------------------------------------
// Status codes. The file codes follow the classic system values, which callers
// tell apart (-43, -34, -33, -5000).
using KrSvcErr = int16_t;

enum : int16_t {
  kKrSvcNoErr = 0,
  kKrSvcErrDirFull = -33,         // no more entries in the folder
  kKrSvcErrDiskFull = -34,        // no space left on the volume
  kKrSvcErrIO = -36,              // other read or write failure
  kKrSvcErrEOF = -39,             // file shorter than its format needs
  kKrSvcErrFileNotFound = -43,    // file or folder missing
  kKrSvcErrParam = -50,           // null, zero or out-of-range argument
  kKrSvcErrMemory = -108,         // out of memory, or an image beyond the size limit
  kKrSvcErrBadResource = -199,    // damaged gamma table or colour profile
  kKrSvcErrAccess = -5000,        // access denied
  kKrSvcErrCodec = -8960,         // the encoder failed
  kKrSvcErrBadData = -8969,       // corrupt or truncated compressed data
  kKrSvcErrUnsupported = -8971,   // valid data of a kind the framework does not handle
};

// The file code of a system error number (errno): -43 missing, -34 disk or
// quota full, -33 folder full, -5000 access denied, -108 out of memory, -36 other.
KrSvcErr KrSvcStatusFromErrno(int err);

// ---------------------------------------------------------------------------
// Handles: a relocatable block as the callers know it, a pointer to a master
// pointer. Blocks never move here, so lock and unlock only count. A handle made
// by the framework is disposed by its receiver with KrSvcDisposeHandle. Only
// handles from KrSvcNewHandle (or the framework) are accepted: any other
// pointer, or a handle already disposed, counts as null (-50 where an
// operation needs it; disposing it does nothing).
using KrSvcHandle = char**;

KrSvcHandle KrSvcNewHandle(uint32_t size);          // zero-filled; null on failure
uint32_t KrSvcGetHandleSize(KrSvcHandle h);         // 0 for null
void KrSvcHLock(KrSvcHandle h);
void KrSvcHUnlock(KrSvcHandle h);
void KrSvcDisposeHandle(KrSvcHandle h);             // accepts null
// The number of handles made and not yet disposed, process-wide (diagnostics:
// a handle that nobody disposes stays registered, so a leak checker that only
// looks for unreachable memory does not see it).
size_t KrSvcLiveHandleCount();

// ---------------------------------------------------------------------------
// Image description: the classic 86-byte layout, 2-byte packed, little-endian
// fields at their classic offsets. Resolutions are plain integers (dots per
// inch), not 16.16 fixed values. depth is bits per pixel (1, 8 or 24). dataSize
// is the raw image's byte count after a decode and the compressed byte count
// after KrSvcCompressJPEG. Copying a description copies these 86 bytes.
#pragma pack(push, 2)
struct ImageDescription {
  int32_t idSize;            //  0: 86
  uint32_t cType;            //  4: 'jpeg' or 'raw '
  int32_t resvd1;            //  8
  int16_t resvd2;            // 12
  int16_t dataRefIndex;      // 14
  int16_t version;           // 16
  int16_t revisionLevel;     // 18
  uint32_t vendor;           // 20
  uint32_t temporalQuality;  // 24
  uint32_t spatialQuality;   // 28: quality value of the last compression (0..1024)
  int16_t width;             // 32
  int16_t height;            // 34
  int32_t hRes;              // 36: horizontal resolution, dpi
  int32_t vRes;              // 40: vertical resolution, dpi
  int32_t dataSize;          // 44
  int16_t frameCount;        // 48: 1
  char name[32];             // 50: Pascal string
  int16_t depth;             // 82: bits per pixel
  int16_t clutID;            // 84: -1
};
#pragma pack(pop)
static_assert(sizeof(ImageDescription) == 86, "classic description layout");
static_assert(offsetof(ImageDescription, hRes) == 36 && offsetof(ImageDescription, dataSize) == 44 &&
                  offsetof(ImageDescription, depth) == 82,
              "classic description offsets");

using ImageDescriptionPtr = ImageDescription*;
using ImageDescriptionHandle = ImageDescription**;

inline void KrSvcHLock(ImageDescriptionHandle h) { KrSvcHLock(reinterpret_cast<KrSvcHandle>(h)); }
inline void KrSvcHUnlock(ImageDescriptionHandle h) { KrSvcHUnlock(reinterpret_cast<KrSvcHandle>(h)); }
inline void KrSvcDisposeHandle(ImageDescriptionHandle h) { KrSvcDisposeHandle(reinterpret_cast<KrSvcHandle>(h)); }
// A new handle holding a copy of the 86 bytes of `desc`; null for a null or
// too small source.
ImageDescriptionHandle KrSvcCopyImageDescription(ImageDescriptionHandle desc);

constexpr uint32_t kKrSvcCodecJPEG = 0x6A706567;  // 'jpeg'
constexpr uint32_t kKrSvcCodecRaw = 0x72617720;   // 'raw '

// ---------------------------------------------------------------------------
// KRIMG: one uncompressed image. On 32-bit builds of old the pixel pointer was
// the first word; it is widened here and every other field keeps its order and
// width. ulImageType (the first 32-bit field after the pointer) is 1 for a
// 1-bit black-and-white image (callers hand it over as image type 2), else 0.
// ulDataSize is the fifth 32-bit field.
// Pixels: rows top first, ulRowBytes apart; 24 bits R,G,B; 8 bits grey
// (0 black); 1 bit MSB first, 1 = black.
struct KRIMG {
  uint8_t* pucData;      // pixels (owned by the record)
  uint32_t ulImageType;  // 1 black-and-white, 0 grey or colour
  uint32_t ulWidth;
  uint32_t ulHeight;
  uint32_t ulRowBytes;
  uint32_t ulDataSize;   // ulRowBytes * ulHeight
  uint16_t usDepth;      // 1, 8 or 24
  uint16_t usReserved;
  uint32_t ulXRes;       // dpi
  uint32_t ulYRes;       // dpi
};
static_assert(offsetof(KRIMG, ulImageType) == sizeof(void*) && offsetof(KRIMG, ulDataSize) == sizeof(void*) + 16,
              "KRIMG field order");

// Frees a record the framework created, with its pixels; accepts null.
void KrSvcDisposeKRIMG(KRIMG* img);

// ---------------------------------------------------------------------------
// Gamma tables. Each table has four curves of 256 entries: red, green, blue and
// grey. A document-mode table (ucKind 1) also carries the levels its curves
// stretch to black and white. The .gmm file format and the shipped curves are
// described in src/KrImgGammaFormat.h.
struct GAMMA_LUT {
  uint8_t ucKind;        // 0 normal, 1 document mode
  uint8_t ucBlackPoint;  // input level mapped to 0
  uint8_t ucWhitePoint;  // input level mapped to 255
  uint8_t ucReserved;
  uint8_t aucRed[256];
  uint8_t aucGreen[256];
  uint8_t aucBlue[256];
  uint8_t aucGray[256];
};

// A file URL as the framework takes it: an absolute file-system path.
using KrSvcURL = std::string;

// Reads a normal (KrSvcReadGammaLUT) or document-mode (...ForDoc) table file.
// 0 and a table valid until KrSvcReleaseGammaLUT; a missing file gives -43, a
// damaged one -199 (or -39 when short), a table of the other kind -199; *lut
// stays null on failure.
KrSvcErr KrSvcReadGammaLUT(const KrSvcURL* url, GAMMA_LUT** lut);
KrSvcErr KrSvcReadGammaLUTForDoc(const KrSvcURL* url, GAMMA_LUT** lut);
void KrSvcReleaseGammaLUT(GAMMA_LUT* lut);  // accepts null

// ---------------------------------------------------------------------------
// Colour world: the transform from the scanner's colour space to sRGB, made
// from a device ICC profile with matrix and tone-curve tags (RGB, version 2 or
// 4). Opaque; freed with KrSvcDisposeCW.
struct KRSVC_COLORWORLD;
KrSvcErr KrSvcCreateCWfromDevClrProfile(KRSVC_COLORWORLD** colourWorld, const KrSvcURL* profileURL);
void KrSvcDisposeCW(KRSVC_COLORWORLD* colourWorld);  // accepts null

// ---------------------------------------------------------------------------
// Framework state of the calling thread. Init keeps a copy of the global record
// (0, or -50 for null); Reset forgets it and the thread's distortion state.
KrSvcErr KrSvcImgFrmwkInit(const KRSVC_IMAGE_GLOBAL_PARAMS* global);
void KrSvcImgFrmwkReset();

// ---------------------------------------------------------------------------
// JPEG decoding. `resolution` is the dpi written into a new description when the
// JPEG states no density in dots per inch (callers write the scan resolution
// afterwards anyway). Baseline and progressive JPEGs with 1 or 3 components
// decode; a CMYK JPEG gives -8971; corrupt or truncated data -8969; an image
// beyond 32767 pixels a side or the framework's memory limit -108.

// Decodes a whole JPEG into a new image and a new description.
KrSvcErr KrSvcReadJPEG(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                       int32_t resolution);

// Two-face JPEG: the front face in the left half, the back face in the right
// half, both of one width (the combined width is even). On success *data1 (the
// combined JPEG, malloc'd) is freed and replaced by the front JPEG, *data2 gets
// the back JPEG, both malloc'd (free them with free), the sizes are set, and
// *desc is a new description of one face. On failure nothing changes. The split
// is lossless when the half width is a multiple of the JPEG's block width, else
// each half is decoded and encoded again at quality 95.
KrSvcErr KrSvcSplitJPEG(char** data1, char** data2, uint32_t* size1, uint32_t* size2, ImageDescriptionHandle* desc);

// Decodes one face with the caller's description; the description keeps its
// resolutions and gets the face's width, height, depth and data size.
KrSvcErr KrSvcReadSplitedJPEG(const void* data, uint32_t size, ImageDescriptionHandle desc, KRIMG** img,
                              int32_t resolution);

// Decodes rows offset .. offset+height-1 of the page into a new image of exactly
// that many rows and a new description. A band reaching past the page's last
// row gives -50.
KrSvcErr KrSvcReadJPEGForSubImage(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                                  uint32_t height, uint32_t offset);

// Writes `height` into the frame header (SOFn) of a JPEG in place: 0, -50 for
// null data, zero size or zero height, -8969 when no frame header is found.
int32_t KrSvcChangeJPEGHeight(void* data, uint32_t size, uint16_t height);

// ---------------------------------------------------------------------------
// Compression. Quality values run from 0 (smallest file) to 1024 (best); the
// table in src/KrImgQuality.cpp maps them onto libjpeg's 1..100. imageType 0
// and 2 write a JPEG (a 1-bit image as 8-bit grey), 1 a PNG. The JFIF density
// carries the description's resolutions (the image's when desc is null or
// holds none). 0 and a new handle with the bytes; the description's dataSize
// becomes the compressed size, which callers pass on to KrSvcSaveJPEGImgFile.
KrSvcErr KrSvcCompressJPEG(const KRIMG* img, ImageDescriptionHandle desc, uint32_t quality, uint16_t imageType,
                           KrSvcHandle* out);
// libjpeg quality (1..100) of a quality value (values above 1024 count as 1024).
int KrSvcJPEGQualityFromRate(uint32_t quality);

// Writes the first `size` bytes of *data (a JPEG from KrSvcCompressJPEG) to the
// file at *url (made or replaced) as a JPEG file, with `comment` (may be null
// or empty) as a JPEG comment segment. PNG data (image type 1) is encoded as a
// JPEG first (quality 95), since the file is read as a JPEG. 0; -50 for null
// arguments or a size beyond the handle; -8969 for data that is neither; -43
// when the folder is missing, -34 disk full, -33 folder full, -5000 access
// denied, -36 for other write failures. A failed write leaves no partial file.
KrSvcErr KrSvcSaveJPEGImgFile(KrSvcHandle* data, uint32_t size, uint16_t imageType, KrSvcURL* url,
                              const char* comment);

// ---------------------------------------------------------------------------
// Image operations that hand out a new record and leave the input untouched.

// A crop rectangle in pixels: rows top..bottom-1, columns left..right-1.
struct KrSvcRect {
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

// Crops to `rect`; parts of the rectangle outside the image are filled white.
// `colour` says the page was scanned in colour (informational: the result keeps
// the input's pixel format). On success the description gets the new width,
// height and data size.
KrSvcErr KrSvcAutoSize(const KRIMG* img, ImageDescriptionHandle desc, KrSvcRect rect, bool colour, KRIMG** out);

// A reduced copy for preview (about 75 dpi, area-averaged; a 1-bit image becomes
// grey) and its resolution, the same in both directions.
KrSvcErr KrSvcQDPreviewZoomImg(const KRIMG* img, ImageDescriptionHandle desc, KRIMG** out, uint32_t* resolution);

// ---------------------------------------------------------------------------
// Distortion correction. The scanner's correction values and offsets, as the
// device reports them (fourteen values in 1/10000; offsets in the unit selected
// at KrSvcQDDistInit).
struct KRHoda_HOSEI_PARAMS {
  int32_t slFrontA, slFrontB, slFrontC, slFrontD, slFrontE, slFrontF, slFrontG;
  int32_t slBackA, slBackB, slBackC, slBackD, slBackE, slBackF, slBackG;
};
struct KRHoda_OFFSET {
  int8_t scOffsetFront;
  int8_t scOffsetBack;
  uint16_t uiPositionOffsetFront;
  uint16_t uiPositionOffsetBack;
};
static_assert(sizeof(KRHoda_HOSEI_PARAMS) == 56 && sizeof(KRHoda_OFFSET) == 6, "device record sizes");

// The correction model (per face, k = value / 10000, image W x H, cx = W/2,
// s = (u - cx) / cx): an output pixel (u, v) is taken from the input at
//   x = u + kA (u - cx) + kE (u - cx) s^2 + kC v + dx
//   y = v + kB v + kD (u - cx) + kF cx s^2 + kG v s + dy
// bilinearly (nearest for 1-bit); outside the input is white. A: main-scan
// magnification, B: feed magnification, C and D: shear of feed and sensor,
// E: main-scan bow of the optics, F: line bow, G: feed-speed slope across the
// line. dx is scOffset, dy uiPositionOffset, converted by the offset unit:
//   hoseiModel 1: the model above (the only one);
//   offsetUnit 1: dots at the image's resolution, 2: 1/1200 inch.
constexpr int32_t kKrSvcDistModelGeometric = 1;
constexpr int32_t kKrSvcDistOffsetDots = 1;
constexpr int32_t kKrSvcDistOffset1200 = 2;

// Forgets the calling thread's current correction.
void KrSvcQDDistClear();
// Makes the calling thread's current correction for the description's image
// size and resolution. Boolean: true and a non-zero handle on success; false
// for null arguments, an unknown model or unit, or a correction that maps the
// page out of itself (|k| of a magnification, shear or bow term above 0.2).
bool KrSvcQDDistInit(ImageDescriptionHandle desc, const KRHoda_HOSEI_PARAMS* hosei, int32_t hoseiModel,
                     const KRHoda_OFFSET* offset, int32_t offsetUnit, uint32_t* handle);
// 0 and a corrected copy; `back` selects the back-face values. -50 for a handle
// that is not the thread's current one or an image of another size than the
// description's.
KrSvcErr KrSvcQDDistCorr(const KRIMG* img, ImageDescriptionHandle desc, KRIMG** out, bool back, uint32_t handle);

// ---------------------------------------------------------------------------
// Business-card conversion: reads the text of both faces of a card (either may
// be null, not both) with the OCR engine into *outText (malloc'd, UTF-8, free
// it with free). 0, or a status code in the low 16 bits: -50 for null
// arguments, -8971 when no OCR engine data is installed.
uint32_t KrSvcDoBizConvertProcess(const KRIMG* front, const KRIMG* back, char** outText);

// The face operations.
#include "KrSvcImgFace.h"
