// KRDevCtl: the edition's page processing (the Pask family's DoImageProcess).
//
// The scan mode of the job's partner profile (the scan controller's iScanType)
// chooses how a page is processed:
// - a fixed mode (1 documents as PDF, 2 documents as JPEG, 3 business cards,
//   4 receipts, 5 photographs) processes every sheet with the settings of that
//   document type through the shared face steps (DoDfckwSingleFaceImageProcess);
// - the automatic mode (0) runs the framework's first stage over both faces of
//   the sheet, which finds the sheet's document kind; the faces are then
//   finished with the settings of that kind (DoDfckwSingleFaceImageProcess2).
// These scanners send each face as a JPEG of its own, so each face is decoded
// alone. Both modes end a sheet by counting it and delivering the finished page
// to the partner path.
//
// Ownership: the page's two JPEG buffers, every decoded face and description
// and every output of the framework are held by the guards below until a face
// operation takes them over; a step that fails leaves the rest to the guards,
// so nothing outlives the call on any path. Everything runs on the transfer
// thread.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanControllerDevice.h"
#include "KrFourCC.h"
#include "KrSvcImgFrmwk.h"

namespace {

constexpr const char* kSource = "KRDevCtlPask";

// Monitor codes of the page steps.
constexpr uint32_t kMonitorImageHandling = kr::fourCC("krih");    // "StatusImageHandling"
constexpr uint32_t kMonitorCarrierSheet = kr::fourCC("krcs");     // "StatusCarrierSheet"
constexpr uint32_t kMonitorSheetCount = kr::fourCC("ussc");       // "kUpdateScanSheetCount"
constexpr uint32_t kMonitorOriginalPreview = kr::fourCC("soip");  // "Set Original Image Preview for Lenk"

// The result the transfer thread passes on unchanged when the overhead
// model's preview information cannot be made.
constexpr int kNoMemoryForPreviewInfo = 38;

// The JPEG decoders' resolution for a JPEG that states none (overwritten by
// the page's resolutions right after).
constexpr int32_t kDecodeResolution = 512;

// File types of the hand-over.
constexpr int kFileTypePDF = 1;
constexpr int kFileTypeJPEG = 2;

constexpr const char* kKeyButtonDefination = "Button Defination";
constexpr const char* kKeySkipBlankPage = "Skip Blank Page";
constexpr const char* kKeyFileFormat = "File Format";
constexpr const char* kKeyOriginalPreviewPath = "Original Image Preview Path";

// The names a mode logs under: the console line's function name and the trace
// log's name.
struct ModeNames {
  const char* function;
  const char* trace;
};
constexpr ModeNames kFixedNames{"DoImageProcessFixed", "KRDeviceCtl::DoImageProcessFixed"};
constexpr ModeNames kAutoNames{"DoImageProcessAuto", "KRDeviceCtl::DoImageProcessAuto"};

// A failing step: the console line and the trace log's error line.
#define KRMODE_FAIL(names, code, consoleText, traceText)                                 \
  do {                                                                                   \
    KRDEV_LOG_AS(kSource, (names).function, static_cast<uint32_t>(code), (consoleText)); \
    kr::devctl::TraceError((names).trace, static_cast<uint32_t>(code), (traceText));     \
  } while (0)

void post(uint32_t code) { SendNotificationQueueToMonitor(code, 2); }

// A framework result that is tested on its low 16 bits, as the page returns it.
int lowCode(KrSvcErr rc) { return static_cast<int>(static_cast<uint16_t>(rc)); }

// ----- guards of what the page holds ------------------------------------------------------

// A decoded image until a face operation takes it over.
struct HeldImage {
  KRIMG* p = nullptr;
  HeldImage() = default;
  HeldImage(const HeldImage&) = delete;
  HeldImage& operator=(const HeldImage&) = delete;
  ~HeldImage() { reset(); }
  KRIMG* take() {
    KRIMG* out = p;
    p = nullptr;
    return out;
  }
  void reset() {
    KrSvcDisposeKRIMG(p);
    p = nullptr;
  }
};

// An image description handle until a face operation takes it over.
struct HeldDesc {
  ImageDescriptionHandle h = nullptr;
  HeldDesc() = default;
  HeldDesc(const HeldDesc&) = delete;
  HeldDesc& operator=(const HeldDesc&) = delete;
  ~HeldDesc() { reset(); }
  ImageDescriptionHandle take() {
    ImageDescriptionHandle out = h;
    h = nullptr;
    return out;
  }
  void reset() {
    if (h) {
      KrSvcHUnlock(h);
      KrSvcDisposeHandle(h);
    }
    h = nullptr;
  }
};

// One face's JPEG buffer (malloc'd), taken out of the page parameters.
struct HeldJpeg {
  char* data = nullptr;
  uint32_t size = 0;
  HeldJpeg(char** field, uint32_t* sizeField) : data(*field), size(*sizeField) {
    *field = nullptr;
    *sizeField = 0;
  }
  HeldJpeg(const HeldJpeg&) = delete;
  HeldJpeg& operator=(const HeldJpeg&) = delete;
  ~HeldJpeg() { release(); }
  bool held() const { return data != nullptr; }
  void release() {
    std::free(data);
    data = nullptr;
    size = 0;
  }
};

// ----- timing lines -----------------------------------------------------------------------

void timingLine(const char* format, ...) __attribute__((format(printf, 1, 2)));
void timingLine(const char* format, ...) {
  if (LOG_MODE != 1) return;
  char line[128];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  WriteLogToFile(line);
}

// The page's number in the timing log: the sheet's index in the job.
int pageNumber(const KRDevCtl* ctl) {
  const KRScanControllerDevice* sc = g_pScanControllerDevice;
  return static_cast<int>(ctl->m_ulSheetIndex) + (sc ? sc->m_DFCKStartIndex : 0);
}

// Decodes one face's JPEG into a new image and description (whatever `img` and
// `desc` held before is released first) and writes the decode's timing line,
// after the page line when `pageLine` is given. 0, or the decoder's code.
int decodeFace(KRDevCtlImageFramework& fw, const HeldJpeg& jpeg, HeldImage* img, HeldDesc* desc, const KRDevCtl* ctl,
               bool pageLine, const char* timing) {
  img->reset();
  desc->reset();
  if (pageLine) timingLine("Page %d:\n", pageNumber(ctl));
  const uint64_t start = getCurrentTimes();
  const KrSvcErr rc = fw.ReadJPEG(jpeg.data, jpeg.size, &desc->h, &img->p, kDecodeResolution);
  timingLine(timing, static_cast<double>(getCurrentTimes() - start) / 1e6);
  if (static_cast<uint16_t>(rc) != 0) {
    // A failing decoder hands out nothing; a partial result is not kept.
    img->reset();
    desc->reset();
    return lowCode(rc);
  }
  return 0;
}

constexpr const char* kFrontTiming = "     Front: Decompress time is %fs.\n";
constexpr const char* kBackTiming = "     Back : Decompress time is %fs.\n";
constexpr const char* kRetryFrontTiming = "   Retry Front : Decompress time is %fs.\n";
constexpr const char* kRetryBackTiming = "   Retry Back : Decompress time is %fs.\n";

// The end of a processed sheet: a sheet that is not a double feed is counted
// and, when the mode delivers pages and the scan controller saved a file of
// the page, announced to the partner path with the job's next page index. A
// double-fed sheet's faces stay with the scan controller for review; nothing
// is counted or delivered for it.
int finishSheet(KRDevCtl* ctl, KR_SHEET_IMG* sheet, const KR_SCAN_PAGE_INFO* info, bool modeDelivers,
                const ModeNames& names) {
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  if (!sheet || sheet->siDFCKStatus != kKRSheetDoubleFeed) {
    if (sc) sc->m_nLastestScanCount.fetch_add(1);
    ++ctl->m_ulSheetIndex;
    if (sc) sc->m_uiScannedPaperCount.fetch_add(1);
    post(kMonitorSheetCount);
    const bool saved = info->szDocumentPath[0] != '\0' || info->szBackImagePath[0] != '\0';
    if (sc && modeDelivers && saved) {
      const int index = sc->m_nScanPageIndex.fetch_add(1) + 1;
      // The delivery reports its own failures; the page stays processed.
      KR_SCAN_PAGE_INFO copy = *info;
      sc->sendMavlorinNotifyAndSaveCopy(sheet, &copy, index);
    }
  }
  KRDEV_LOG_AS(kSource, names.function, 0, "Exit Function");
  return 0;
}

// A failed uniting of a carrier sheet's faces: the framework's code on the
// console, the pipeline's code in the trace log and as the result.
int uniteFailed(const ModeNames& names, KrSvcErr rc) {
  KRDEV_LOG_AS(kSource, names.function, static_cast<uint32_t>(lowCode(rc)), "QDUniteImages");
  kr::devctl::TraceError(names.trace, kKRDevErrUniteFaces, "QDUniteImages.");
  return static_cast<int>(kKRDevErrUniteFaces);
}

// Disposes what a framework step handed out when it failed (it should hand out
// nothing then).
void dropOutputs(HeldImage* img, HeldDesc* desc) {
  img->reset();
  desc->reset();
}

}  // namespace

// ----- dispatch ---------------------------------------------------------------------------

int KRDevCtl::DoImageProcessByScanType(KR_IMAGE_PARAMS* params, bool firstPage) {
  const KRScanControllerDevice* sc = g_pScanControllerDevice;
  const int32_t scanType = sc ? sc->m_ScanningSettingForKRCrop.iScanType : 0;
  if (scanType != 0) return DoImageProcessFixed(params, firstPage, scanType);
  return DoImageProcessAuto(params, firstPage);
}

// ----- fixed mode ---------------------------------------------------------------------------

int KRDevCtl::DoImageProcessFixed(KR_IMAGE_PARAMS* params, bool firstPage, int scanMode) {
  const ModeNames& names = kFixedNames;
  if (!params) {
    KRMODE_FAIL(names, kKRDevErrGeneral, "The value of params is null", "The value of params is null.");
    return static_cast<int>(kKRDevErrGeneral);
  }
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  KRDevCtlImageFramework& fw = ImageFramework();

  // The page's JPEG buffers are the pipeline's from here on, on every path.
  HeldJpeg frontData(&params->pFrontData, &params->ulFrontSize);
  HeldJpeg backData(&params->pBackData, &params->ulBackSize);

  KR_SCAN_PAGE_INFO pageInfo;
  std::memset(&pageInfo, 0, sizeof pageInfo);
  BLANK_PAPER_INFO* blank = &params->stBlankInfo;
  std::memset(blank, 0, sizeof *blank);
  post(kMonitorImageHandling);
  KR_SHEET_IMG* sheet = PipelineSheet();

  // The file type follows the mode; receipts follow their profile's file format.
  KRDevValueMap settings;
  int fileType = kFileTypeJPEG;
  if (scanMode == 1) {
    fileType = kFileTypePDF;
  } else if (scanMode == 4) {
    if (sc) sc->getScanProperty(&settings, sheet);
    fileType = settings.getInt(kKeyFileFormat) == 1 ? kFileTypePDF : kFileTypeJPEG;
  }
  if (sc) sc->m_bLastDoubleScan.store(m_ScanSettings.SCAN_FACE == 3);
  // Documents as PDF (mode 1) are not delivered page by page.
  const bool delivers = scanMode != 1;

  KRSVC_IMAGE_PARAMS faceParams;
  std::memset(&faceParams, 0, sizeof faceParams);

  if (!params->bDuplex) {
    // ----- one face
    HeldImage img;
    HeldDesc desc;
    if (const int rc = decodeFace(fw, frontData, &img, &desc, this, true, kFrontTiming); rc != 0) {
      KRMODE_FAIL(names, rc, "ReadJPEG failed", "ReadJPEG failed.");
      return rc;
    }
    frontData.release();
    SetDescriptionFields(desc.h, params, img.p);

    if (m_ucDeviceType == kKRHardwareTypeOverhead) {
      std::filesystem::path url;
      if (const int rc = DoCreateOriginaliPreviewImageData(img.p, desc.h, true, &url); rc != 0) {
        KRMODE_FAIL(names, rc, "KrSvcDoCreateOrigoriginaliPreviewImageData failed",
                    "KrSvcDoCreateOrigoriginaliPreviewImageData failed.");
        return rc;
      }
      if (!url.empty()) {
        KRDevValueMap previewInfo;
        try {
          previewInfo.setString(kKeyOriginalPreviewPath, url.string());
        } catch (const std::bad_alloc&) {
          KRMODE_FAIL(names, kNoMemoryForPreviewInfo, "Making the original image preview information failed",
                      "Making the original image preview information failed.");
          return kNoMemoryForPreviewInfo;
        }
        // With multi-crop the sheet's first front result is the original preview.
        if (m_ScanSettings.MULTI_CROP == 1 && sheet) sheet->urlResultFront[0] = url;
        SendNotificationQueueToMonitorToUSerInfoValues(kMonitorOriginalPreview, 2, &previewInfo);
      }
    }

    if (firstPage) {
      if (const int rc = DoStartImageProcessing(desc.h, params); rc != 0) {
        KRMODE_FAIL(names, rc, "DoStartImageProcessing failed", "DoStartImageProcessing failed.");
        return rc;
      }
    }
    if (const int rc = DoDistortion(&img.p, desc.h, true); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
      return rc;
    }
    if (const int rc = JudgeCarrierSheet(img.p, desc.h, params, sheet, false, true); rc != 0) {
      return rc;  // the judgement logs its failure
    }
    if (const int rc = DoSingleFacePreProcess(&img.p, desc.h, true, params); rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
      return rc;
    }
    CreateSvcImgGParams(*params, sheet, &faceParams);

    if (!m_bCarrierSheet) {
      if (const int rc =
              DoDfckwSingleFaceImageProcess(img.take(), desc.take(), true, &faceParams, blank, &pageInfo, fileType);
          rc != 0) {
        KRMODE_FAIL(names, rc, "SingleFaceImageProcess failed", "SingleFaceImageProcess failed.");
        return rc;
      }
    } else {
      post(kMonitorCarrierSheet);
      HeldImage united;
      if (const KrSvcErr urc = UniteCarrierImages(&united.p, img.p, desc.h, nullptr, nullptr, 0, 0);
          static_cast<uint16_t>(urc) != 0) {
        united.reset();
        return uniteFailed(names, urc);
      }
      img.reset();
      if (const int rc =
              DoDfckwSingleFaceImageProcess(united.take(), desc.take(), true, &faceParams, blank, &pageInfo, fileType);
          rc != 0) {
        KRMODE_FAIL(names, rc, "SingleFaceImageProcess back failed", "SingleFaceImageProcess Back failed");
        return rc;
      }
    }
    return finishSheet(this, sheet, &pageInfo, delivers, names);
  }

  // ----- two faces
  HeldImage front;
  HeldDesc frontDesc;
  if (const int rc = decodeFace(fw, frontData, &front, &frontDesc, this, true, kFrontTiming); rc != 0) {
    KRMODE_FAIL(names, rc, "ReadSplitJPEG (face) failed", "ReadSplitJPEG (face) failed.");
    return rc;
  }
  SetDescriptionFields(frontDesc.h, params, front.p);
  if (firstPage) {
    if (const int rc = DoStartImageProcessing(frontDesc.h, params); rc != 0) {
      KRMODE_FAIL(names, rc, "StartImageProcessing failed", "StartImageProcessing failed.");
      return rc;
    }
  }
  // The front JPEG is kept only while a second pass may need it.
  if (!params->bBlankSkip) frontData.release();
  if (const int rc = DoDistortion(&front.p, frontDesc.h, true); rc != 0) {
    KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
    return rc;
  }
  if (const int rc = JudgeCarrierSheet(front.p, frontDesc.h, params, sheet, true, true); rc != 0) {
    return rc;  // the judgement logs its failure
  }
  const bool carrier = m_bCarrierSheet;
  if (carrier) frontData.release();
  if (const int rc = DoSingleFacePreProcess(&front.p, frontDesc.h, true, params); rc != 0) {
    KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
    return rc;
  }
  CreateSvcImgGParams(*params, sheet, &faceParams);

  if (!carrier) {
    if (const int rc = DoDfckwSingleFaceImageProcess(front.take(), frontDesc.take(), true, &faceParams, blank,
                                                     &pageInfo, fileType);
        rc != 0) {
      KRMODE_FAIL(names, rc, "SinleFaceImageProcess front failed", "SingleFaceImageProcess front failed");
      return rc;
    }
    if (blank->ucKeepFrontData == 0) frontData.release();
  }

  HeldImage back;
  HeldDesc backDesc;
  if (const int rc = decodeFace(fw, backData, &back, &backDesc, this, false, kBackTiming); rc != 0) {
    KRMODE_FAIL(names, rc, "ReadSplitJPEG (back) failed", "ReadSplitJPEG (back) failed.");
    return rc;
  }
  SetDescriptionFields(backDesc.h, params, back.p);
  if (!params->bBlankSkip || carrier) backData.release();
  if (const int rc = DoDistortion(&back.p, backDesc.h, false); rc != 0) {
    KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
    return rc;
  }
  if (const int rc = DoSingleFacePreProcess(&back.p, backDesc.h, false, params); rc != 0) {
    KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
    return rc;
  }

  if (carrier) {
    if (const int rc = HandOverTwoFaceCarrierSheet(front.take(), frontDesc.take(), back.take(), backDesc.take(),
                                                   &faceParams, blank, &pageInfo, sheet, fileType);
        rc != 0)
      return rc;
    return finishSheet(this, sheet, &pageInfo, delivers, names);
  }

  if (const int rc =
          DoDfckwSingleFaceImageProcess(back.take(), backDesc.take(), false, &faceParams, blank, &pageInfo, fileType);
      rc != 0) {
    KRMODE_FAIL(names, rc, "SingleFaceImageProcess back failed", "SingleFaceImageProcess back failed.");
    return rc;
  }
  if (blank->ucRetryFront == 0) frontData.release();
  if (blank->ucRetryBack == 0) backData.release();

  // A second pass of a face, decoded again from its kept JPEG. A face whose
  // JPEG is no longer held (blank-page skip off) keeps its first pass.
  auto retry = [&](HeldJpeg& data, bool isFront) -> int {
    if (!data.held()) {
      KRDEV_LOG_AS(kSource, names.function, 0,
                   isFront ? "No front data is kept for the retry" : "No back data is kept for the retry");
      return 0;
    }
    HeldImage img;
    HeldDesc desc;
    if (const int rc = decodeFace(fw, data, &img, &desc, this, false, isFront ? kRetryFrontTiming : kRetryBackTiming);
        rc != 0) {
      if (isFront)
        KRMODE_FAIL(names, rc, "ReadSplitJPEG (face) failed", "ReadSplitJPEG (face) failed.");
      else
        KRMODE_FAIL(names, rc, "ReadSplitJPEG (back) failed", "ReadSplitJPEG (back) failed.");
      return rc;
    }
    SetDescriptionFields(desc.h, params, img.p);
    data.release();
    if (const int rc = DoDistortion(&img.p, desc.h, isFront); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
      return rc;
    }
    if (const int rc = DoSingleFacePreProcess(&img.p, desc.h, isFront, params); rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
      return rc;
    }
    if (const int rc =
            DoDfckwSingleFaceImageProcess(img.take(), desc.take(), isFront, &faceParams, blank, &pageInfo, fileType);
        rc != 0) {
      if (isFront)
        KRMODE_FAIL(names, rc, "SingleFaceImageProcess front failed", "SingleFaceImageProcess front failed.");
      else
        KRMODE_FAIL(names, rc, "SingleFaceImageProcess back failed", "SingleFaceImageProcess back failed.");
      return rc;
    }
    return 0;
  };
  if (blank->ucRetryFront != 0) {
    if (const int rc = retry(frontData, true); rc != 0) return rc;
  }
  if (blank->ucRetryBack != 0) {
    if (const int rc = retry(backData, false); rc != 0) return rc;
  }
  return finishSheet(this, sheet, &pageInfo, delivers, names);
}

// ----- automatic mode ---------------------------------------------------------------------------

int KRDevCtl::DoImageProcessAuto(KR_IMAGE_PARAMS* params, bool firstPage) {
  const ModeNames& names = kAutoNames;
  if (!params) {
    KRMODE_FAIL(names, kKRDevErrGeneral, "The value of params is null", "The value of params is null.");
    return static_cast<int>(kKRDevErrGeneral);
  }
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  KRDevCtlImageFramework& fw = ImageFramework();

  // Both JPEG buffers are released on every path.
  HeldJpeg frontData(&params->pFrontData, &params->ulFrontSize);
  HeldJpeg backData(&params->pBackData, &params->ulBackSize);

  KR_SCAN_PAGE_INFO pageInfo;
  std::memset(&pageInfo, 0, sizeof pageInfo);
  BLANK_PAPER_INFO* blank = &params->stBlankInfo;
  std::memset(blank, 0, sizeof *blank);
  post(kMonitorImageHandling);
  KR_SHEET_IMG* sheet = PipelineSheet();

  KRSVC_IMAGE_PARAMS faceParams;
  std::memset(&faceParams, 0, sizeof faceParams);

  // The settings of the sheet's partner profile are known once the first stage
  // has found its document kind; each fetch replaces the one before.
  KRDevValueMap settings;
  bool bothFaces = false;
  int fileType = kFileTypeJPEG;
  auto fetchSettings = [&]() {
    settings.clear();
    if (sc) sc->getScanProperty(&settings, sheet);
    bothFaces = settings.getInt(kKeyButtonDefination) == 3;
    if (sc) sc->m_bLastDoubleScan.store(bothFaces);
  };
  auto finishFaceParams = [&]() {
    CreateSvcImgGParamsCustom(*params, sheet, &faceParams);
    fileType = kFileTypeJPEG;
    if (sc) sc->getSaveFileType(&fileType, sheet);
  };

  // ----- decode and prepare both faces
  HeldImage front;
  HeldDesc frontDesc;
  if (const int rc = decodeFace(fw, frontData, &front, &frontDesc, this, true, kFrontTiming); rc != 0) {
    KRMODE_FAIL(names, rc, "ReadSplitJPEG (face) failed", "ReadSplitJPEG (face) failed.");
    return rc;
  }
  SetDescriptionFields(frontDesc.h, params, front.p);
  if (firstPage) {
    if (const int rc = DoStartImageProcessing(frontDesc.h, params); rc != 0) {
      KRMODE_FAIL(names, rc, "StartImageProcessing failed", "StartImageProcessing failed.");
      return rc;
    }
  }
  if (const int rc = DoDistortion(&front.p, frontDesc.h, true); rc != 0) {
    KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
    return rc;
  }
  if (const int rc = JudgeCarrierSheet(front.p, frontDesc.h, params, sheet, true, true); rc != 0) {
    return rc;  // the judgement logs its failure
  }
  const bool carrier = m_bCarrierSheet;
  if (carrier) frontData.release();
  if (const int rc = DoSingleFacePreProcess(&front.p, frontDesc.h, true, params); rc != 0) {
    KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
    return rc;
  }

  HeldImage back;
  HeldDesc backDesc;
  if (const int rc = decodeFace(fw, backData, &back, &backDesc, this, false, kBackTiming); rc != 0) {
    KRMODE_FAIL(names, rc, "ReadSplitJPEG (back) failed", "ReadSplitJPEG (back) failed.");
    return rc;
  }
  SetDescriptionFields(backDesc.h, params, back.p);
  if (carrier) backData.release();
  if (const int rc = DoDistortion(&back.p, backDesc.h, false); rc != 0) {
    KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
    return rc;
  }
  if (const int rc = DoSingleFacePreProcess(&back.p, backDesc.h, false, params); rc != 0) {
    KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
    return rc;
  }

  HeldImage outF, outB;
  HeldDesc outDescF, outDescB;
  unsigned long valueF = 0;
  unsigned long valueB = 0;

  // ----- carrier sheet
  if (carrier) {
    post(kMonitorCarrierSheet);
    if (m_ucCarrierSheetMode == 0) {
      // One united image, with its preview shown.
      if (const int rc = DoProcessPreviewImage(front.p, frontDesc.h, false, true, sheet); rc != 0) {
        KRMODE_FAIL(names, rc, "DoProcessPreviewImage", "DoProcessPreviewImage.");
        return rc;
      }
      HeldImage united;
      if (const KrSvcErr urc = UniteCarrierImages(&united.p, front.p, frontDesc.h, back.p, backDesc.h, 0, 1);
          static_cast<uint16_t>(urc) != 0) {
        united.reset();
        return uniteFailed(names, urc);
      }
      front.reset();
      back.reset();
      frontDesc.reset();
      CreateSvcImgGParamsCommon(*params, sheet, &faceParams);
      const int pre = fw.DoPreImageProcess(united.take(), backDesc.take(), &outF.p, &outDescF.h, &valueF, nullptr,
                                           nullptr, nullptr, nullptr, nullptr, &faceParams, SvcSheet(sheet));
      TakeSvcSheetResults(sheet);
      if (pre != 0) {
        dropOutputs(&outF, &outDescF);
        KRMODE_FAIL(names, pre, "KrSvcDoPreImageProcess Step1 failed", "KrSvcDoPreImageProcess Step1 failed.");
        return pre;
      }
      fetchSettings();
      finishFaceParams();
      if (const int rc = DoDfckwSingleFaceImageProcess2(outF.take(), outDescF.take(), true, &faceParams, blank, valueF,
                                                        &pageInfo, fileType);
          rc != 0) {
        KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 A3 failed", "DoDfckwSingleFaceImageProcess2 A3 failed.");
        return rc;
      }
      return finishSheet(this, sheet, &pageInfo, fileType == kFileTypeJPEG, names);
    }

    // Two halves: the front and the back, each without the sleeve's band.
    HeldImage first, second;
    HeldDesc firstDesc;
    if (const KrSvcErr urc = UniteCarrierImages(&first.p, front.p, frontDesc.h, back.p, backDesc.h, 0, 1);
        static_cast<uint16_t>(urc) != 0) {
      first.reset();
      return uniteFailed(names, urc);
    }
    // The uniting step writes its result's geometry into both descriptions:
    // the first half keeps a copy made before the second uniting.
    firstDesc.h = KrSvcCopyImageDescription(frontDesc.h);
    if (!firstDesc.h) {
      KRMODE_FAIL(names, kKRDevErrGeneral, "Copying the image description failed",
                  "Copying the image description failed.");
      return static_cast<int>(kKRDevErrGeneral);
    }
    if (const KrSvcErr urc = UniteCarrierImages(&second.p, front.p, frontDesc.h, back.p, backDesc.h, 1, 1);
        static_cast<uint16_t>(urc) != 0) {
      second.reset();
      return uniteFailed(names, urc);
    }
    front.reset();
    back.reset();
    frontDesc.reset();
    CreateSvcImgGParamsCommon(*params, sheet, &faceParams);
    const int pre = fw.DoPreImageProcess(first.take(), firstDesc.take(), &outF.p, &outDescF.h, &valueF, second.take(),
                                         backDesc.take(), &outB.p, &outDescB.h, &valueB, &faceParams, SvcSheet(sheet));
    TakeSvcSheetResults(sheet);
    if (pre != 0) {
      dropOutputs(&outF, &outDescF);
      dropOutputs(&outB, &outDescB);
      KRMODE_FAIL(names, pre, "KrSvcDoPreImageProcess Step1 failed", "KrSvcDoPreImageProcess Step1 failed.");
      return pre;
    }
    fetchSettings();
    finishFaceParams();
    if (const int rc = DoDfckwSingleFaceImageProcess2(outF.take(), outDescF.take(), true, &faceParams, blank, valueF,
                                                      &pageInfo, fileType);
        rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFaceImageProcess back failed", "SingleFaceImageProcess Back failed");
      return rc;
    }
    if (bothFaces) {
      if (const int rc = DoDfckwSingleFaceImageProcess2(outB.take(), outDescB.take(), false, &faceParams, blank, valueB,
                                                        &pageInfo, fileType);
          rc != 0) {
        KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 A3 back failed",
                    "DoDfckwSingleFaceImageProcess2 A3 Back failed");
        return rc;
      }
    } else {
      dropOutputs(&outB, &outDescB);
    }
    return finishSheet(this, sheet, &pageInfo, fileType == kFileTypeJPEG, names);
  }

  // ----- first stage over both faces; the inputs are the framework's from here on
  CreateSvcImgGParamsCommon(*params, sheet, &faceParams);
  const int pre = fw.DoPreImageProcess(front.take(), frontDesc.take(), &outF.p, &outDescF.h, &valueF, back.take(),
                                       backDesc.take(), &outB.p, &outDescB.h, &valueB, &faceParams, SvcSheet(sheet));
  TakeSvcSheetResults(sheet);
  if (pre != 0) {
    dropOutputs(&outF, &outDescF);
    dropOutputs(&outB, &outDescB);
    KRMODE_FAIL(names, pre, "KrSvcDoPreImageProcess failed", "KrSvcDoPreImageProcess failed.");
    return pre;
  }
  fetchSettings();
  if (settings.getInt(kKeySkipBlankPage) != 1) {
    frontData.release();
    backData.release();
  }
  finishFaceParams();

  if (const int rc = DoDfckwSingleFaceImageProcess2(outF.take(), outDescF.take(), true, &faceParams, blank, valueF,
                                                    &pageInfo, fileType);
      rc != 0) {
    KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 Face failed", "DoDfckwSingleFaceImageProcess2 face failed");
    return rc;
  }
  if (!bothFaces) {
    // One face kept: the back's first-stage result is not used and nothing is retried.
    dropOutputs(&outB, &outDescB);
    frontData.release();
    backData.release();
    return finishSheet(this, sheet, &pageInfo, fileType == kFileTypeJPEG, names);
  }
  if (const int rc = DoDfckwSingleFaceImageProcess2(outB.take(), outDescB.take(), false, &faceParams, blank, valueB,
                                                    &pageInfo, fileType);
      rc != 0) {
    KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 back failed", "DoDfckwSingleFaceImageProcess2 back failed.");
    return rc;
  }

  // A second pass of a face: decoded again from its kept JPEG and cropped again
  // (not the first stage), then finished with the first stage's value and the
  // settings fetched anew. A face whose JPEG is no longer held (blank-page skip
  // off) keeps its first pass.
  auto retry = [&](HeldJpeg& data, bool isFront, unsigned long value) -> int {
    if (!data.held()) {
      KRDEV_LOG_AS(kSource, names.function, 0,
                   isFront ? "No front data is kept for the retry" : "No back data is kept for the retry");
      return 0;
    }
    HeldImage img;
    HeldDesc desc;
    if (const int rc = decodeFace(fw, data, &img, &desc, this, isFront, isFront ? kFrontTiming : kBackTiming);
        rc != 0) {
      if (isFront)
        KRMODE_FAIL(names, rc, "ReadSplitJPEG (face) failed", "ReadSplitJPEG (face) failed.");
      else
        KRMODE_FAIL(names, rc, "ReadSplitJPEG (back) failed", "ReadSplitJPEG (back) failed.");
      return rc;
    }
    SetDescriptionFields(desc.h, params, img.p);
    data.release();
    if (const int rc = DoDistortion(&img.p, desc.h, isFront); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
      return rc;
    }
    if (const int rc = DoSingleFacePreProcess(&img.p, desc.h, isFront, params); rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
      return rc;
    }
    CreateSvcImgGParamsCommon(*params, sheet, &faceParams);
    HeldImage out;
    HeldDesc outDesc;
    const int crop = fw.DoCropProcessForMavlorinRetry(img.take(), desc.take(), &out.p, &outDesc.h, isFront ? 1 : 0,
                                                      &faceParams, SvcSheet(sheet));
    TakeSvcSheetResults(sheet);
    if (crop != 0) {
      dropOutputs(&out, &outDesc);
      KRMODE_FAIL(names, crop, "KrSvcDoCropProcessForMavlorinRetry failed",
                  "KrSvcDoCropProcessForMavlorinRetry failed.");
      return crop;
    }
    fetchSettings();
    finishFaceParams();
    if (const int rc = DoDfckwSingleFaceImageProcess2(out.take(), outDesc.take(), isFront, &faceParams, blank, value,
                                                      &pageInfo, fileType);
        rc != 0) {
      if (isFront)
        KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 Face failed",
                    "DoDfckwSingleFaceImageProcess2 face failed");
      else
        KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 back failed",
                    "DoDfckwSingleFaceImageProcess2 back failed.");
      return rc;
    }
    return 0;
  };
  if (blank->ucRetryFront == 0) {
    frontData.release();
  } else if (const int rc = retry(frontData, true, valueF); rc != 0) {
    return rc;
  }
  if (blank->ucRetryBack == 0) {
    backData.release();
  } else if (const int rc = retry(backData, false, valueB); rc != 0) {
    return rc;
  }
  return finishSheet(this, sheet, &pageInfo, fileType == kFileTypeJPEG, names);
}
