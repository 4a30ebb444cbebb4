// Records of the device controllers (plain C++, no Qt): the property records
// and identifiers of the property interface, the scan-settings record, the
// page and sheet records that the scan and transfer threads exchange, the
// per-page parameter block of the image step, the face record handed to the
// scan controller and the edition's hardware status.
//
// Image types (KRIMG, ImageDescription, GAMMA_LUT, the colour world and the
// framework's parameter records) come from the image framework's headers.
//
// Ownership: KR_PROP, KR_PROPVALUE, KR_SCAN_SETTINGS, KR_IMAGEDATA_INFO,
// KR_IMAGE_PARAMS, KR_SCAN_PAGE_INFO, KR_FACE_COMPRESS and
// KRGorsk_HARDWARE_STATUS are plain records (trivially copyable). KR_SCAN_IMAGE
// and KR_SHEET_IMG hold file paths: they are made with new and freed with
// delete, and a path member holds its file's name for as long as the record
// needs it (clearing it is the release). Image data buffers named in these
// records are malloc'd and freed with free by whoever the field says owns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <type_traits>
#include <vector>

#include "KrSvcImgFrmwk.h"

// ---------------------------------------------------------------------------
// Property interface.

// A property's value: 512 bytes read according to the property's type (one
// byte in the first byte, 16 bits in the first two, 32 bits in the first four,
// little-endian; the firmware revision in the first five bytes; the save folder
// as a 512-byte C text).
struct KR_PROPVALUE {
  uint8_t data[512];
};
static_assert(sizeof(KR_PROPVALUE) == 512, "property value size");

// One record of a property list: identifier, then value.
struct KR_PROP {
  uint16_t id;
  KR_PROPVALUE value;
};
static_assert(offsetof(KR_PROP, value) == 2, "property record layout");

// Property identifiers. The comment gives the field of KR_SCAN_SETTINGS; "model"
// identifiers have no field in the base and go to the model's hooks.
enum : uint16_t {
  kKRPropScanFace = 1,                // SCAN_FACE (uint8)
  kKRPropScanResX = 2,                // SCAN_RES_X (uint16)
  kKRPropScanResY = 3,                // SCAN_RES_Y (uint16)
  kKRPropPagesSizeCode = 4,           // PAGES_SIZE_CODE (uint32 field, 16-bit value)
  kKRPropModel5 = 5,
  kKRPropModel6 = 6,
  kKRPropCustPageSizeUnit = 7,        // CUST_PAGE_SIZE_UNIT (uint8)
  kKRPropMixedPaperSizeSupport = 8,   // MIXEDPAPERSIZE_SUPPORT (uint8; the scan controller's value on write)
  kKRPropModel9 = 9,
  kKRPropModel10 = 10,
  kKRPropColorMode = 11,              // COLOR_MODE
  kKRPropMonoLevel = 12,              // MONO_LEVEL
  kKRPropGammaConvType = 13,          // GAMMA_CONV_TYPE
  kKRPropBlankSkip = 14,              // BLANK_SKIP
  kKRPropDirectionAdjust = 15,        // DIRECTION_ADJUST
  kKRPropInclinationAdjust = 16,      // INCLINATION_ADJUST
  kKRPropSenmeiHosei = 17,            // SENMEI_HOSEI
  kKRPropReduceBleedThrough = 18,     // REDUCE_BLEED_THROUGH
  kKRPropModel19 = 19,
  kKRPropModel20 = 20,
  kKRPropFileFormat = 21,             // FILE_FORMAT
  kKRPropPagesPerFile = 22,           // PAGES_PER_FILE (uint16)
  kKRPropCompressType = 23,           // COMPRESS_TYPE
  kKRPropCompressLevel = 24,          // COMPRESS_LEVEL
  kKRPropModel25 = 25,                // 25 to 30: model
  kKRPropModel30 = 30,
  kKRPropFirmwareRevision = 31,       // FIRMWARE_REVISION (5 bytes; model on write)
  kKRPropUSBReleaseNumber = 32,       // USB_RELEASE_NUMBER (the transport's on read; model on write)
  kKRPropConsumeCount1 = 33,          // CONSUME_COUNT1 (uint32; model on write)
  kKRPropConsumeCount2 = 34,          // CONSUME_COUNT2 (write resets the counter)
  kKRPropConsumeCount3 = 35,          // CONSUME_COUNT3 (write resets the counter)
  kKRPropUSBPower = 36,               // USBPower (uint8; model on write)
  kKRPropDocumentMode = 37,           // DOCUMENT_MODE
  kKRPropResoMode = 38,               // RESO_MODE
  kKRPropDFCKMode = 39,               // DFCK_MODE
  kKRPropBizCardCompressLevel = 40,   // BIZCARD_COMPRESS_LEVEL
  kKRPropModel41 = 41,
  kKRPropMultiCrop = 42,              // MULTI_CROP (stored on write; model on read)
  kKRPropModel43 = 43,                // 43 to 47: model
  kKRPropModel47 = 47,
  kKRPropAccepted48 = 48,             // accepted on write, nothing stored; model on read
  kKRPropAccepted49 = 49,
  kKRPropModel50 = 50,
  kKRPropModel51 = 51,
  kKRPropSaveFolder = 52,             // SAVE_FOLDER (512 characters; model on read)
  kKRPropShouldSaveToFolder = 53,     // save-to-folder switch: accepted on write; model on read
};

// ---------------------------------------------------------------------------
// The scan settings written and read through the property interface.
struct KR_SCAN_SETTINGS {
  uint8_t SCAN_FACE;
  uint16_t SCAN_RES_X;
  uint16_t SCAN_RES_Y;
  uint32_t PAGES_SIZE_CODE;
  double CUST_PAGE_WIDTH;
  double CUST_PAGE_LENGTH;
  uint8_t CUST_PAGE_SIZE_UNIT;
  uint8_t MIXEDPAPERSIZE_SUPPORT;
  uint8_t COLOR_MODE;
  uint8_t MONO_LEVEL;
  uint8_t GAMMA_CONV_TYPE;
  uint8_t BLANK_SKIP;
  uint8_t DIRECTION_ADJUST;
  uint8_t INCLINATION_ADJUST;
  uint8_t FILE_FORMAT;
  uint16_t PAGES_PER_FILE;
  uint8_t COMPRESS_TYPE;
  uint8_t COMPRESS_LEVEL;
  uint8_t BIZCARD_COMPRESS_LEVEL;
  char FIRMWARE_REVISION[5];
  uint16_t USB_RELEASE_NUMBER;
  uint32_t CONSUME_COUNT1;
  uint32_t CONSUME_COUNT2;
  uint32_t CONSUME_COUNT3;
  uint8_t USBPower;
  uint8_t DOCUMENT_MODE;
  uint8_t RESO_MODE;
  uint8_t DFCK_MODE;
  uint8_t BRISKO_APP;
  uint8_t SENMEI_HOSEI;
  uint8_t MULTI_CROP;
  uint8_t REDUCE_BLEED_THROUGH;
  char SAVE_FOLDER[512];
};
static_assert(std::is_trivially_copyable_v<KR_SCAN_SETTINGS>, "settings are a plain record");

// ---------------------------------------------------------------------------
// Page and sheet records.

// Image data information of the page just read, filled by the model's
// DoAdjustmentAfterPageScan. The third word is the page's length in lines: its
// low 16 bits are the height patched into the JPEG headers.
struct KR_IMAGEDATA_INFO {
  uint32_t ulInfo1;
  uint32_t ulInfo2;
  uint32_t ulLength;
};

// A page record of the page queue (made with new by the scan thread, deleted by
// the transfer thread). An end record carries nothing but bEnd.
struct KR_SCAN_IMAGE {
  char* pFrontData = nullptr;            // in-memory variant only (malloc'd)
  uint32_t ulFrontSize = 0;              // bytes
  std::filesystem::path urlFront;        // temporary page file of the front JPEG
  char* pBackData = nullptr;             // in-memory variant only (malloc'd)
  uint32_t ulBackSize = 0;               // 0 when the sheet has no back face
  std::filesystem::path urlBack;         // empty when there is no back face
  KR_IMAGEDATA_INFO stImageDataInfo = {};
  bool bEnd = false;                     // the job's pages are complete
};

// Per-page parameters of the image step, built by the transfer thread on its
// stack. The two data buffers are malloc'd; their ownership passes to
// DoImageProcess, which frees them. The option block is made by
// DoPrepareOptionImageProcessParams and freed (free) by the transfer thread.
struct KR_IMAGE_PARAMS {
  char* pFrontData;
  char* pBackData;
  uint32_t ulFrontSize;
  uint32_t ulBackSize;
  bool bDuplex;              // SCAN_FACE is 3
  uint16_t usResX;           // SCAN_RES_X (300 for hardware type 40)
  uint16_t usResY;           // SCAN_RES_Y (300 for hardware type 40)
  uint32_t ulImageData;      // third word of the page's KR_IMAGEDATA_INFO
  uint8_t ucColorMode;       // COLOR_MODE
  uint8_t ucMonoLevel;       // MONO_LEVEL
  bool bBlankSkip;           // BLANK_SKIP is 1
  bool bInclinationAdjust;   // INCLINATION_ADJUST non-zero
  bool bDirectionAdjust;     // DIRECTION_ADJUST non-zero
  uint8_t ucCompressLevel;   // COMPRESS_LEVEL
  BLANK_PAPER_INFO stBlankInfo;  // filled by the page pipeline
  void* pOption;             // option block
};
static_assert(std::is_trivially_copyable_v<KR_IMAGE_PARAMS>, "page parameters are passed by value");

// Paths of one finished page, filled by the page pipeline and announced by the
// scan controller ("Document Path", "Preview Path", "BackImagePath", "BackThumbPath").
struct KR_SCAN_PAGE_INFO {
  char szDocumentPath[256];
  char szPreviewPath[256];
  char szBackImagePath[256];
  char szBackThumbPath[256];
};

// One multi-crop piece of a sheet: three file paths and its crop position.
// url: the piece's temporary file, card-mode file and result file, in this
// order. The crop position is malloc'd (freed with free by whoever removes the piece).
struct KR_MULTICROP_PIECE {
  std::filesystem::path url[3];
  void* pCropPosition = nullptr;
  bool bFailed = false;    // the piece's crop failed
  bool bBigPage = false;   // the piece's card image is larger than a card
};

// Sheet kinds (KR_SHEET_IMG::siDFCKStatus).
enum : int32_t {
  kKRSheetNormal = 1,
  kKRSheetDoubleFeed = 2,    // double feed not judged a carrier sheet
  kKRSheetRescan = 3,        // scanned while the scan controller's rescan count is non-zero
  // Set by the scan controller's multi-feed handling:
  kKRSheetScannedAgain = 4,  // the held-back sheet was scanned again
  kKRSheetKeptForContinue = 5,  // kept for a continued scan
};

// The record of one scanned sheet in the scan controller's sheet array (made
// with new by the scan thread; the scan controller deletes the records and their
// files). Fields the scan thread sets are marked "scan thread".
struct KR_SHEET_IMG {
  std::vector<KR_MULTICROP_PIECE> arrPieces;  // when ucMultiCrop is 1
  // Files of the two faces made after the scan: index 0 the result file (the
  // processed page), 1 the business-card (card-mode) file, 2 the original
  // (unprocessed) image.
  std::filesystem::path urlResultFront[3];
  std::filesystem::path urlResultBack[3];
  // scan thread: the temporary page files of the two faces; the pipeline
  // replaces them by the split faces when one file held both.
  std::filesystem::path urlPageFront;
  std::filesystem::path urlPageBack;
  void* pCropPositionFront = nullptr;  // filled by the crop processing (malloc'd)
  void* pCropPositionBack = nullptr;
  int32_t siDFCKStatus = 0;        // scan thread: sheet kind (kKRSheet...)
  int32_t siDFCKScanCount = 0;     // scan thread: the rescan count at the time of the scan
  bool bCarrierSheet = false;      // scan thread: the double-feed judgement found the carrier sheet
  int32_t iFaceCount = 0;          // scan thread: 0; faces left, kept by the scan controller
  int32_t iHardwareType = 0;       // scan thread: the scan controller's m_ucHardWareType
  uint8_t ucMultiCrop = 0;         // 1 when split into multi-crop pieces
  bool bFrontBlank = false;        // set by the preview step of the pipeline
  bool bBackBlank = false;
  bool bFrontFlagged = false;      // set by the pipeline and the scan controller
  bool bBackFlagged = false;
  bool bThirdFlag = false;
  bool bFrontBigPage = false;
  bool bBackBigPage = false;
  int32_t iCarrierData = 0;        // scan thread: 0
  int32_t iCarrierSheetMode = 0;   // scan thread: 1 when the carrier-sheet mode is 1 (carrier sheets only)
  int32_t iJudgementValue = 1;     // scan thread: 1, for a carrier sheet the judgement's value
  bool bA3HalfPending = false;     // the pending A3-half flag (mobile model)
  bool bFrontState = false;        // state flags of the scan controller
  bool bBackState = false;
  uint64_t ullDocumentKind = 0;    // 0 document, 1 receipt, 2 business card, 3 photograph
  uint64_t ullControllerValue = 0; // used by the scan controller
  // The sheet as the image framework sees it: the page pipeline passes it to
  // every face operation and copies the framework's findings into the fields
  // above (document kind, blank, flagged (crop failed) and big-page flags).
  KRSVC_SHEET_INFO stSvcSheet = {};
};

// ---------------------------------------------------------------------------
// The scan controller's face record; the pipeline fills one on its stack per face.
struct KR_FACE_COMPRESS {
  uint16_t uiImageType;
  KRIMG* theKRIMG;
  ImageDescriptionHandle hDesc;
  int32_t siDFCKStatus;  // the sheet kind
  bool bFront;
};

// ---------------------------------------------------------------------------
// The edition's model: its hardware status, decoded from the 32-byte reply of
// the hardware-status command (fields in the record's order).
struct KRGorsk_HARDWARE_STATUS {
  bool bByte3Bit7 = false;
  bool bADFOpen = false;          // byte 3 bit 5: the cover is open
  bool bByte4Bit7 = false;
  bool bLongPageRequest = false;  // byte 4 bit 5: the button asked for a long page
  bool bScanButton = false;       // byte 4 bit 0
  bool bPaperEnd = false;         // byte 6 bit 7: the hopper is empty
  bool bDoubleFeed = false;       // byte 6 bit 0
  int32_t lDoubleFeedCode = 0;    // byte 7, sign-extended
  bool bOccupied = false;         // byte 16 bit 6: another user holds the scanner
  bool bOccupiedByPC = false;     // byte 16 bit 5: with bOccupied, the holder is a computer on the network
  bool bSleep = false;            // byte 6 bit 4: the scanner is in its power-saving state
};

// How a scanner is connected (KRDevCtl::m_iDevCtlConnectStatus).
enum : int32_t {
  kDevConnectedStatusUSB = 1,
  kDevConnectedStatusWIFI = 2,
};
