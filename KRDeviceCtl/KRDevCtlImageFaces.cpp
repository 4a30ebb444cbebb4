// KRDevCtl: the building blocks of the page pipeline that every model's
// pipeline shares: processing one face and handing it to the scan controller
// (DoDfckwSingleFaceImageProcess and its finishing form ...2), the preview of
// a carrier-sheet face, the carrier-sheet judgement (from a whole face, and
// from the first band of a page's JPEG), and uniting the faces of a carrier
// sheet and handing the result over.
//
// Ownership: a face operation takes over its input image and description
// whether or not it succeeds, and so do the two hand-over blocks; everything
// else made here is released before returning. All of it runs on the
// transfer thread, except DoJudgeCarrierSheetForUSSensor (scan thread or
// paper loading).
#include <atomic>
#include <cstdint>
#include <cstring>

#include "KRDevConfig.h"
#include "KRDevCtl.h"
#include "KRDevCtlImageHold.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanControllerDevice.h"
#include "KRUSBDriver.h"
#include "KRUSBProductIDs.h"

using kr::devctl::DescHold;
using kr::devctl::ImageHold;

namespace {

constexpr const char* kSource = "KRDevCtl";

// Posted before a carrier sheet is united.
using kr::devctl::kMonitorCarrierSheet;

// Configuration kind 36, "CS Process Mode": 1 unites a carrier sheet's halves.
constexpr unsigned long kKindCSProcessMode = 36;

// Language code handed to the uniting step for an English interface.
constexpr int32_t kLanguageCodeEnglish = 0x409;

// Results of the scan controller's saving step that pass on unchanged.
bool passesOnUnchanged(int result) {
  switch (result) {
    case 0:
    case 9:
    case 36:
    case 38:
    case 40:
    case 42:
    case 48:
    case 152:
      return true;
    default:
      return false;
  }
}

// A framework result tested on its low 16 bits, as the caller returns it.
int code16(KrSvcErr rc) { return static_cast<uint16_t>(rc); }

void logFailure(const char* function, const char* traceName, uint32_t code, const char* console, const char* trace) {
  KRDEV_LOG_AS(kSource, function, code, console);
  kr::log::traceError(traceName, code, trace);
}

uint8_t hardwareTypeOf(KRScanControllerDevice* sc) {
  return sc ? std::atomic_ref<uint8_t>(sc->m_ucHardWareType).load() : 0;
}

// What a face operation hands out.
struct FaceOutput {
  KRIMG* img = nullptr;
  ImageDescriptionHandle desc = nullptr;
  KrSvcHandle preview = nullptr;
  uint32_t flags = 0;
};

struct FaceNames {
  const char* function;
  const char* traceName;
};

// The shared body of the two face blocks: `process` runs the face operation
// (it takes over the input face) and fills `out` and the page's result record
// `blank` (may be null); the rest hands the result to the scan controller.
template <typename Process>
int processAndHandOver(KRDevCtl& ctl, const FaceNames& names, bool front, const BLANK_PAPER_INFO* blank,
                       KR_SCAN_PAGE_INFO* pageInfo, int fileFormat, Process process) {
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  KR_SHEET_IMG* sheet = ctl.PipelineSheet();
  KRDevValueMap settings;
  if (sc) sc->getScanProperty(&settings, sheet);

  FaceOutput out;
  const int rc = process(sheet, &out);
  ImageHold outImg(out.img);
  DescHold outDesc(out.desc);
  if (rc != 0) {
    KrSvcDisposeHandle(out.preview);
    logFailure(names.function, names.traceName, static_cast<uint32_t>(rc), "KrSvcDoSingleFaceImageProcess failed",
               "KrSvcDoSingleFaceImageProcess");
    return rc;
  }
  // A face too small for its orientation to be judged keeps the orientation it
  // was scanned in; the console says so, since it may come out turned.
  if (blank && (blank->ucOrientationUnjudged & (front ? kKrSvcUnjudgedFront : kKrSvcUnjudgedBack)))
    KRDEV_LOG_AS(kSource, names.function, 0,
                 front ? "Front face too small to judge its orientation: kept as scanned"
                       : "Back face too small to judge its orientation: kept as scanned");

  // The flagged face (its sheet edges were not found) and the face's files.
  if (sheet) {
    const long index = static_cast<long>(ctl.m_ulSheetIndex) + (sc ? sc->m_DFCKStartIndex : 0);
    if (front && sheet->bFrontFlagged) ctl.SetLastFlaggedFace(static_cast<int32_t>(2 * index + 1));
    if (!front && sheet->bBackFlagged) ctl.SetLastFlaggedFace(static_cast<int32_t>(2 * index + 2));
    if (sc) {
      const std::filesystem::path& bizFile = front ? sheet->urlResultFront[1] : sheet->urlResultBack[1];
      if (!bizFile.empty()) sc->m_arrBizTempFile.add(bizFile);
      if (front ? sheet->bFrontBigPage : sheet->bBackBigPage) sc->m_bBriskoHasBigPage.store(true);
    }
  }

  // The preview, by the operation's flags; one not handed over is disposed.
  KrSvcHandle preview = out.preview;
  if (out.flags & kKrSvcPreviewClearFront) SetPreview2Monitor(0, 0);
  if ((out.flags & (kKrSvcPreviewFront | kKrSvcPreviewBack)) && preview) {
    SetPreview2Monitor(reinterpret_cast<intptr_t>(preview), static_cast<long>(KrSvcGetHandleSize(preview)));
    preview = nullptr;
  }
  if (out.flags & kKrSvcPreviewClearBack) SetPreview2Monitor(0, 0);
  KrSvcDisposeHandle(preview);

  // A double-fed sheet's face that is not blank stays with the scan
  // controller for review; every other face is disposed here. A face judged
  // blank (only blank-page skip judges faces blank) goes without its image and
  // description: the scan controller saves every face that has an image and
  // takes one without as a skipped blank face, and it keeps every face record
  // of a double-fed sheet, so it must not get a blank one's image.
  const bool doubleFeed = sheet && sheet->siDFCKStatus == kKRSheetDoubleFeed;
  const bool skipped = sheet && (front ? sheet->bFrontBlank : sheet->bBackBlank);
  KR_FACE_COMPRESS face;
  std::memset(&face, 0, sizeof face);
  face.uiImageType = outImg.get() && outImg.get()->ulImageType == 1 ? 2 : 0;
  if (!skipped) {
    face.theKRIMG = outImg.get() && outDesc.get() ? outImg.get() : nullptr;
    face.hDesc = outDesc.get();
  }
  face.siDFCKStatus = sheet ? sheet->siDFCKStatus : 0;
  face.bFront = front;

  int result = static_cast<int>(kKRDevErrSaveFace);
  if (sc) {
    result = sc->scanComplete2mavlorin(&face, false, &settings, pageInfo, fileFormat);
    // A PDF page's writer frees the image it compressed and clears the
    // record's pointer: the image is no longer this block's to free.
    if (face.theKRIMG == nullptr && !skipped && outDesc.get()) (void)outImg.release();
  } else {
    KRDEV_LOG_AS(kSource, names.function, result, "No scan controller takes the face");
  }
  if (result != 0) {
    KRDEV_LOG_AS(kSource, names.function, static_cast<uint32_t>(result), "scanCompete failed");
    if (!passesOnUnchanged(result)) result = static_cast<int>(kKRDevErrSaveFace);
    kr::log::traceError(names.traceName, static_cast<uint32_t>(result), "CompressImage Failed.");
  }

  if (result == 0 && doubleFeed && !skipped) {
    if (face.theKRIMG) outImg.release();
    if (face.hDesc) outDesc.release();
  }
  return result;
}

}  // namespace

// ----- one face ----------------------------------------------------------------------

int KRDevCtl::DoDfckwSingleFaceImageProcess(KRIMG* img, ImageDescription** desc, bool front,
                                            KRSVC_IMAGE_PARAMS* faceParams, BLANK_PAPER_INFO* blank,
                                            KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) {
  static constexpr FaceNames kNames{"DoDfckwSingleFaceImageProcess", "KRDevCtl::DoDfckwSingleFaceImageProcess"};
  return processAndHandOver(
      *this, kNames, front, blank, pageInfo, fileFormat, [&](KR_SHEET_IMG* sheet, FaceOutput* out) -> int {
        // The overhead scanner's multi-crop faces pass through unprocessed.
        if (m_ucDeviceType == kKRHardwareTypeOverhead && m_ScanSettings.MULTI_CROP == 1) {
          if (sheet) {
            sheet->bThirdFlag = false;
            sheet->bFrontBigPage = true;
          }
          out->img = img;
          out->desc = desc;
          out->flags = 1;
          return 0;
        }
        const KrSvcErr rc =
            ImageFramework().DoSingleFaceImageProcess(img, desc, &out->img, &out->desc, &out->preview, &out->flags,
                                                      front ? 1 : 0, 0, faceParams, blank, SvcSheet(sheet));
        TakeSvcSheetResults(sheet);
        return rc;
      });
}

int KRDevCtl::DoDfckwSingleFaceImageProcess2(KRIMG* img, ImageDescription** desc, bool front,
                                             KRSVC_IMAGE_PARAMS* faceParams, BLANK_PAPER_INFO* blank,
                                             unsigned long value, KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) {
  static constexpr FaceNames kNames{"DoDfckwSingleFaceImageProcess2", "KRDevCtl::DoDfckwSingleFaceImageProcess2"};
  return processAndHandOver(
      *this, kNames, front, blank, pageInfo, fileFormat, [&](KR_SHEET_IMG* sheet, FaceOutput* out) -> int {
        const KrSvcErr rc = ImageFramework().DoSingleFaceFinishImageProcess(img, desc, &out->img, &out->desc,
                                                                            &out->preview, &out->flags, front ? 1 : 2,
                                                                            faceParams, blank, value, SvcSheet(sheet));
        TakeSvcSheetResults(sheet);
        return rc;
      });
}

// ----- preview of a carrier-sheet face -------------------------------------------------

int KRDevCtl::DoProcessPreviewImage(KRIMG* img, ImageDescription** desc, bool noPreview, bool front,
                                    KR_SHEET_IMG* sheet) {
  static constexpr const char* kFunction = "DoProcessPreviewImage";
  static constexpr const char* kTrace = "KRDevCtl::DoProcessPreviewImage";
  if (!sheet) {
    logFailure(kFunction, kTrace, kKRDevErrGeneral, "The value of pSheetIMGPtr is null",
               "The value of pSheetIMGPtr is null");
    return static_cast<int>(kKRDevErrGeneral);
  }
  bool& blankFlag = front ? sheet->bFrontBlank : sheet->bBackBlank;

  KrSvcHandle handle = nullptr;
  uint32_t size = 0;
  if (noPreview) {
    blankFlag = noPreview;
  } else {
    if (!img || !desc) {
      logFailure(kFunction, kTrace, kKRDevErrGeneral, "The value of pKRIMG or hImg is null",
                 "The value of pKRIMG or hImg is null");
      return static_cast<int>(kKRDevErrGeneral);
    }
    const KrSvcErr rc = ImageFramework().DoCreatePreviewImageData(img, desc, &handle, &size, front, SvcSheet(sheet));
    if (rc != 0) {
      KrSvcDisposeHandle(handle);
      logFailure(kFunction, kTrace, static_cast<uint32_t>(static_cast<int>(rc)), "Creating preview data failed",
                 "Creating preview data failed");
      return rc;
    }
    if (!handle || size == 0) {
      KrSvcDisposeHandle(handle);
      logFailure(kFunction, kTrace, kKRDevErrGeneral, "Preview image is null when creating it",
                 "Preview image is null when creating it");
      return static_cast<int>(kKRDevErrGeneral);
    }
    blankFlag = false;
  }

  // The front of a carrier sheet that is united into one image shows no
  // preview of its own, except on the mobile model.
  const uint16_t product = m_pobjKRUSBDriver ? m_pobjKRUSBDriver->m_usProductID : 0;
  if (sheet->bCarrierSheet && sheet->iCarrierSheetMode == 0 && front && product != kKRProductIdKiber) {
    KrSvcDisposeHandle(handle);
    return 0;
  }
  SetPreview2Monitor(reinterpret_cast<intptr_t>(handle), static_cast<long>(size));
  return 0;
}

// ----- carrier-sheet judgement --------------------------------------------------------

int KRDevCtl::DoJudgeCarrierSheetForUSSensor(char* jpegData, long size, bool* isCarrier, int* value) {
  static constexpr const char* kFunction = "DoJudgeCarrierSheetForUSSensor";
  static constexpr const char* kTrace = "KRDevCtl::DoJudgeCarrierSheetForUSSensor";
  if (!jpegData || !isCarrier || size <= 0 || static_cast<unsigned long>(size) > UINT32_MAX) {
    logFailure(kFunction, kTrace, kKRDevErrGeneral, "ImageData is null or CarrierSheet is null or DataSize is zero",
               "ImageData is null or CarrierSheet is null or DataSize is zero");
    return static_cast<int>(kKRDevErrGeneral);
  }
  // The first 50 mm of the page, from 6.5 mm down (rounded to a multiple of 8
  // rows) unless the judgement is off.
  const double dotsPerMm = m_ScanSettings.SCAN_RES_X / 25.4;
  const int height = static_cast<int>(dotsPerMm * 50.0);
  const int offset = m_bSkipCarrierJudge ? 0 : static_cast<int>(dotsPerMm * 6.5) / 8 * 8;

  ImageHold band;
  DescHold bandDesc;
  KrSvcErr rc = ImageFramework().ReadJPEGForSubImage(jpegData, static_cast<uint32_t>(size), bandDesc.out(), band.out(),
                                                     static_cast<uint32_t>(height), static_cast<uint32_t>(offset));
  if (code16(rc) != 0) {
    logFailure(kFunction, kTrace, static_cast<uint32_t>(code16(rc)), "The QTJPEG_ReadJPEG() function returns an error",
               "The QTJPEG_ReadJPEG() function returns an error");
    return code16(rc);
  }
  if (bandDesc.get() && *bandDesc.get()) {
    (*bandDesc.get())->hRes = m_ScanSettings.SCAN_RES_X;
    (*bandDesc.get())->vRes = m_ScanSettings.SCAN_RES_Y;
  }

  bool answer = false;
  if (!m_bSkipCarrierJudge) {
    DescHold copy(KrSvcCopyImageDescription(bandDesc.get()));
    ImageHold grey;
    rc = ImageFramework().GetScaleCopy(band.get(), grey.out(), copy.get());
    if (code16(rc) != 0) {
      logFailure(kFunction, kTrace, static_cast<uint32_t>(code16(rc)),
                 "The GetGrayScaleCopy() function returns an error",
                 "The GetGrayScaleCopy() function returns an error");
      return code16(rc);
    }
    band.reset();
    bandDesc.reset();
    int32_t aux = 0;
    answer = ImageFramework().IsCarrierSheet(grey.get(), copy.get(), &aux, 0, value);
    if (answer) {
      const KRScanControllerDevice* sc = g_pScanControllerDevice;
      m_ucCarrierSheetMode = (sc ? sc->m_A3PageSizeProperty.procType : 0) != 1 ? 1 : 0;
    }
  }
  *isCarrier = answer;
  return 0;
}

int KRDevCtl::JudgeCarrierSheet(KRIMG* img, ImageDescription** desc, KR_IMAGE_PARAMS* params, KR_SHEET_IMG* sheet,
                                bool twoFaceForm, bool modeFromProcessType) {
  if (m_bSkipCarrierJudge) {
    m_bCarrierSheet = false;
    return 0;
  }
  const bool carrierSize = IsA3CarrierSheetSize(params ? params->ulImageData : 0);

  // Mixed sizes: the judgement made when the paper was loaded stands.
  if (m_ScanSettings.MIXEDPAPERSIZE_SUPPORT == 2) {
    m_bCarrierSheet = carrierSize && sheet && sheet->bCarrierSheet;
    if (!twoFaceForm && m_bCarrierSheet) sheet->iCarrierSheetMode = 1;
    return 0;
  }

  int32_t value = 0;
  if (!carrierSize) {
    m_bCarrierSheet = false;
  } else {
    DescHold copy(KrSvcCopyImageDescription(desc));
    ImageHold grey;
    const KrSvcErr rc = ImageFramework().GetScaleCopy(img, grey.out(), copy.get());
    if (code16(rc) != 0) {
      const char* source = modeFromProcessType ? "KRDevCtlPask" : kSource;
      KRDEV_LOG_AS(source, "JudgeCarrierSheet", static_cast<uint32_t>(code16(rc)), "GetGrayScaleCopy failed");
      kr::log::traceError("KRDevCtl::JudgeCarrierSheet", static_cast<uint32_t>(code16(rc)),
                             "GetGrayScaleCopy failed");
      return code16(rc);
    }
    int32_t aux = 0;
    m_bCarrierSheet = ImageFramework().IsCarrierSheet(grey.get(), copy.get(), &aux, 0, &value);
    int64_t unite = 0;
    if (modeFromProcessType) {
      const KRScanControllerDevice* sc = g_pScanControllerDevice;
      unite = sc ? sc->m_A3PageSizeProperty.procType : 0;
    } else {
      long configured = 0;
      KRDevConfigGetInt(kKindCSProcessMode, &configured);
      unite = configured;
    }
    m_ucCarrierSheetMode = unite != 1 ? 1 : 0;
  }

  if (sheet) {
    sheet->bCarrierSheet = m_bCarrierSheet;
    if (m_bCarrierSheet) {
      sheet->iJudgementValue = value;
      sheet->iCarrierSheetMode = twoFaceForm ? (m_ucCarrierSheetMode == 1 ? 1 : 0) : 1;
    }
  }
  return 0;
}

// ----- uniting a carrier sheet --------------------------------------------------------

KrSvcErr KRDevCtl::UniteCarrierImages(KRIMG** out, const KRIMG* img1, ImageDescription** desc1, const KRIMG* img2,
                                      ImageDescription** desc2, int32_t part, int32_t bothFaces) {
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  const KRSVC_A3_PAGE_SIZE_PROPERTY pageSize = sc ? sc->m_A3PageSizeProperty : KRSVC_A3_PAGE_SIZE_PROPERTY{};
  uint8_t turned = 0;  // not read afterwards
  const int32_t language = KRDevConfigGetLanguage() == 0 ? kLanguageCodeEnglish : 0;
  return ImageFramework().UniteImages(out, img1, desc1, img2, desc2, part, bothFaces, m_ScanSettings.DIRECTION_ADJUST,
                                      &turned, 0, pageSize, hardwareTypeOf(sc), language);
}

int KRDevCtl::HandOverSingleFaceCarrierSheet(KRIMG* img, ImageDescription** desc, KRSVC_IMAGE_PARAMS* faceParams,
                                             BLANK_PAPER_INFO* blank, KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) {
  static constexpr const char* kFunction = "HandOverSingleFaceCarrierSheet";
  static constexpr const char* kTrace = "KRDevCtl::HandOverSingleFaceCarrierSheet";
  ImageHold face(img);
  DescHold faceDesc(desc);
  SendNotificationQueueToMonitor(kMonitorCarrierSheet, 2);
  ImageHold united;
  const KrSvcErr urc = UniteCarrierImages(united.out(), face.get(), faceDesc.get(), nullptr, nullptr, 0, 0);
  if (code16(urc) != 0) {
    KRDEV_LOG_AS(kSource, kFunction, static_cast<uint32_t>(code16(urc)), "QDUniteImages");
    kr::log::traceError(kTrace, kKRDevErrUniteFaces, "QDUniteImages.");
    return static_cast<int>(kKRDevErrUniteFaces);
  }
  face.reset();
  if (const int rc = DoDfckwSingleFaceImageProcess(united.release(), faceDesc.release(), true, faceParams, blank,
                                                   pageInfo, fileFormat);
      rc != 0) {
    logFailure(kFunction, kTrace, static_cast<uint32_t>(rc), "SingleFaceImageProcess back failed",
               "SingleFaceImageProcess Back failed");
    return rc;
  }
  return 0;
}

int KRDevCtl::HandOverTwoFaceCarrierSheet(KRIMG* front, ImageDescription** frontDesc, KRIMG* back,
                                          ImageDescription** backDesc, KRSVC_IMAGE_PARAMS* faceParams,
                                          BLANK_PAPER_INFO* blank, KR_SCAN_PAGE_INFO* pageInfo, KR_SHEET_IMG* sheet,
                                          int fileFormat) {
  static constexpr const char* kFunction = "HandOverTwoFaceCarrierSheet";
  static constexpr const char* kTrace = "KRDevCtl::HandOverTwoFaceCarrierSheet";
  ImageHold frontImg(front);
  ImageHold backImg(back);
  DescHold frontD(frontDesc);
  DescHold backD(backDesc);
  SendNotificationQueueToMonitor(kMonitorCarrierSheet, 2);

  auto uniteFailed = [&](KrSvcErr rc) {
    KRDEV_LOG_AS(kSource, kFunction, static_cast<uint32_t>(code16(rc)), "QDUniteImages");
    kr::log::traceError(kTrace, kKRDevErrUniteFaces, "QDUniteImages.");
    return static_cast<int>(kKRDevErrUniteFaces);
  };

  if (m_ucCarrierSheetMode == 0) {
    // One united image, with the front's preview.
    int rc = DoProcessPreviewImage(frontImg.get(), frontD.get(), false, true, sheet);
    if (rc != 0) {
      logFailure(kFunction, kTrace, static_cast<uint32_t>(rc), "DoProcessPreviewImage", "DoProcessPreviewImage.");
      return rc;
    }
    ImageHold united;
    const KrSvcErr urc =
        UniteCarrierImages(united.out(), frontImg.get(), frontD.get(), backImg.get(), backD.get(), 0, 1);
    if (code16(urc) != 0) return uniteFailed(urc);
    frontImg.reset();
    backImg.reset();
    rc =
        DoDfckwSingleFaceImageProcess(united.release(), backD.release(), true, faceParams, blank, pageInfo, fileFormat);
    if (rc != 0) {
      logFailure(kFunction, kTrace, static_cast<uint32_t>(rc), "SingleFaceImageProcess front failed",
                 "SingleFaceImageProcess front failed");
      return rc;
    }
    return 0;
  }

  // The two halves, each saved as a face of its own.
  ImageHold firstHalf;
  KrSvcErr urc = UniteCarrierImages(firstHalf.out(), frontImg.get(), frontD.get(), backImg.get(), backD.get(), 0, 1);
  if (code16(urc) != 0) return uniteFailed(urc);
  DescHold firstDesc(KrSvcCopyImageDescription(frontD.get()));
  if (!firstDesc.get()) {
    logFailure(kFunction, kTrace, kKRDevErrGeneral, "Copying the image description failed",
               "Copying the image description failed.");
    return static_cast<int>(kKRDevErrGeneral);
  }
  int rc = DoDfckwSingleFaceImageProcess(firstHalf.release(), firstDesc.release(), true, faceParams, blank, pageInfo,
                                         fileFormat);
  if (rc != 0) {
    logFailure(kFunction, kTrace, static_cast<uint32_t>(rc), "SingleFaceImageProcess Back failed",
               "SingleFaceImageProcess Back failed");
    return rc;
  }
  ImageHold secondHalf;
  urc = UniteCarrierImages(secondHalf.out(), frontImg.get(), frontD.get(), backImg.get(), backD.get(), 1, 1);
  if (code16(urc) != 0) return uniteFailed(urc);
  frontImg.reset();
  backImg.reset();
  rc = DoDfckwSingleFaceImageProcess(secondHalf.release(), backD.release(), false, faceParams, blank, pageInfo,
                                     fileFormat);
  if (rc != 0) {
    logFailure(kFunction, kTrace, static_cast<uint32_t>(rc), "SingleFaceImageProcess Back failed",
               "SingleFaceImageProcess Back failed");
    return rc;
  }
  return 0;
}
