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
// and every output of the framework are held by owners (KRDevCtlImageHold.h) until a face
// operation takes them over; a step that fails leaves the rest to the owners,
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
#include "KRDevCtlImageHold.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanControllerDevice.h"
#include "KrSvcImgFrmwk.h"

namespace {

using kr::devctl::DescHold;
using kr::devctl::ImageHold;
using kr::devctl::JpegHold;

constexpr const char* kSource = "KRDevCtlPask";

using kr::devctl::kMonitorCarrierSheet;
using kr::devctl::kMonitorImageHandling;
using kr::devctl::kMonitorOriginalPreview;
using kr::devctl::kMonitorSheetCount;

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
    kr::log::traceError((names).trace, static_cast<uint32_t>(code), (traceText));     \
  } while (0)

using kr::devctl::postMonitorCode;

// A framework result that is tested on its low 16 bits, as the page returns it.
int lowCode(KrSvcErr rc) { return static_cast<int>(static_cast<uint16_t>(rc)); }

// Takes a face's JPEG buffer out of the page parameters.
JpegHold takeJpeg(char** field, uint32_t* sizeField) {
  char* data = *field;
  const uint32_t size = *sizeField;
  *field = nullptr;
  *sizeField = 0;
  return JpegHold(data, size);
}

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
int decodeFace(KRDevCtlImageFramework& fw, const JpegHold& jpeg, ImageHold* img, DescHold* desc, const KRDevCtl* ctl,
               bool pageLine, const char* timing) {
  img->reset();
  desc->reset();
  if (pageLine) timingLine("Page %d:\n", pageNumber(ctl));
  const uint64_t start = getCurrentTimes();
  const KrSvcErr rc = fw.ReadJPEG(jpeg.get(), jpeg.size(), desc->out(), img->out(), kDecodeResolution);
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
int finishSheet(KRDevCtl* ctl, KR_SHEET_IMG* sheet, KR_SCAN_PAGE_INFO* info, bool modeDelivers,
                const ModeNames& names) {
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  if (!sheet || sheet->siDFCKStatus != kKRSheetDoubleFeed) {
    if (sc) sc->m_nLastestScanCount.fetch_add(1);
    ++ctl->m_ulSheetIndex;
    if (sc) sc->m_uiScannedPaperCount.fetch_add(1);
    postMonitorCode(kMonitorSheetCount);
    const bool saved = info->szDocumentPath[0] != '\0' || info->szBackImagePath[0] != '\0';
    if (sc && modeDelivers && saved) {
      const int index = sc->m_nScanPageIndex.fetch_add(1) + 1;
      // The delivery reports its own failures; the page stays processed.
      sc->sendMavlorinNotifyAndSaveCopy(sheet, info, index);
    }
  }
  KRDEV_LOG_AS(kSource, names.function, 0, "Exit Function");
  return 0;
}

// A failed uniting of a carrier sheet's faces: the framework's code on the
// console, the pipeline's code in the trace log and as the result.
int uniteFailed(const ModeNames& names, KrSvcErr rc) {
  KRDEV_LOG_AS(kSource, names.function, static_cast<uint32_t>(lowCode(rc)), "QDUniteImages");
  kr::log::traceError(names.trace, kKRDevErrUniteFaces, "QDUniteImages.");
  return static_cast<int>(kKRDevErrUniteFaces);
}

// A retry asked for a face whose JPEG is no longer kept cannot be made: the
// framework asks again only for a face it told the pipeline to keep, and the
// face handed over first stands.
int noKeptJpeg(const ModeNames& names, bool front) {
  KRDEV_LOG_AS(kSource, names.function, 0,
               front ? "The front's JPEG is no longer kept: no retry" : "The back's JPEG is no longer kept: no retry");
  return 0;
}

// The common start of a page in both modes: the page's two JPEG buffers taken
// over (they are released on every path), the page information and the result
// record zeroed, 'krih' posted and the sheet record fetched.
struct EditionPage {
  EditionPage(const KRDevCtl& ctl, KR_IMAGE_PARAMS* params)
      : frontData(takeJpeg(&params->pFrontData, &params->ulFrontSize)),
        backData(takeJpeg(&params->pBackData, &params->ulBackSize)),
        blank(&params->stBlankInfo) {
    std::memset(&pageInfo, 0, sizeof pageInfo);
    std::memset(blank, 0, sizeof *blank);
    postMonitorCode(kMonitorImageHandling);
    sheet = ctl.PipelineSheet();
  }
  JpegHold frontData;
  JpegHold backData;
  KR_SCAN_PAGE_INFO pageInfo;
  BLANK_PAPER_INFO* blank;
  KR_SHEET_IMG* sheet = nullptr;
};

// Disposes what a framework step handed out when it failed (it should hand out
// nothing then).
void dropOutputs(ImageHold* img, DescHold* desc) {
  img->reset();
  desc->reset();
}

}  // namespace

// The steps both modes take on a face (a friend of KRDevCtl: they call its
// protected steps). Each logs its own failure under the mode's names.
struct KRDevCtlEditionSteps {
  // Decodes a face's JPEG into a new image and description and writes the
  // description's resolutions and data size. 0, or the decoder's code.
  static int Decode(KRDevCtl& ctl, const KR_IMAGE_PARAMS* params, const ModeNames& names, const JpegHold& jpeg,
                    ImageHold* img, DescHold* desc, bool pageLine, const char* timing, const char* failText) {
    if (const int rc = decodeFace(ctl.ImageFramework(), jpeg, img, desc, &ctl, pageLine, timing); rc != 0) {
      KRMODE_FAIL(names, rc, failText, (std::string(failText) + ".").c_str());
      return rc;
    }
    KRDevCtl::SetDescriptionFields(desc->get(), params, img->get());
    return 0;
  }
  // The model's distortion and pre-process steps on a decoded face.
  static int Correct(KRDevCtl& ctl, KR_IMAGE_PARAMS* params, const ModeNames& names, ImageHold* img,
                     DescHold* desc, bool front) {
    if (const int rc = ctl.DoDistortion(img->out(), desc->get(), front); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
      return rc;
    }
    if (const int rc = ctl.DoSingleFacePreProcess(img->out(), desc->get(), front, params); rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
      return rc;
    }
    return 0;
  }
  // A retried face: decoded again from its kept JPEG (which goes), then the
  // distortion and pre-process steps.
  static int DecodeAgain(KRDevCtl& ctl, KR_IMAGE_PARAMS* params, const ModeNames& names, JpegHold& jpeg,
                         ImageHold* img, DescHold* desc, bool front, bool pageLine, const char* timing) {
    const int rc = Decode(ctl, params, names, jpeg, img, desc, pageLine, timing,
                          front ? "ReadSplitJPEG (face) failed" : "ReadSplitJPEG (back) failed");
    jpeg.reset();
    if (rc != 0) return rc;
    return Correct(ctl, params, names, img, desc, front);
  }
  // The decoded front of a page: the start step on the job's first page, the
  // distortion step, the carrier-sheet judgement (mode from the process type)
  // and the pre-process step.
  static int PrepareFront(KRDevCtl& ctl, KR_IMAGE_PARAMS* params, bool firstPage, const ModeNames& names,
                          ImageHold* img, DescHold* desc, KR_SHEET_IMG* sheet, bool twoFaceForm,
                          const char* startFailText) {
    if (firstPage) {
      if (const int rc = ctl.DoStartImageProcessing(desc->get(), params); rc != 0) {
        KRMODE_FAIL(names, rc, startFailText, (std::string(startFailText) + ".").c_str());
        return rc;
      }
    }
    if (const int rc = ctl.DoDistortion(img->out(), desc->get(), true); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDistortion failed", "DoDistortion failed.");
      return rc;
    }
    // The judgement logs its own failure.
    if (const int rc = ctl.JudgeCarrierSheet(img->get(), desc->get(), params, sheet, twoFaceForm, true); rc != 0)
      return rc;
    if (const int rc = ctl.DoSingleFacePreProcess(img->out(), desc->get(), true, params); rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFacePreProcess failed", "SingleFacePreProcess failed.");
      return rc;
    }
    return 0;
  }

  // One page of each mode: its state and its steps, in the order the page
  // takes them.
  struct FixedPage;
  struct AutoPage;
};
using Steps = KRDevCtlEditionSteps;

// ----- dispatch ---------------------------------------------------------------------------

int KRDevCtl::DoImageProcessByScanType(KR_IMAGE_PARAMS* params, bool firstPage) {
  const KRScanControllerDevice* sc = g_pScanControllerDevice;
  const int32_t scanType = sc ? sc->m_ScanningSettingForKRCrop.iScanType : 0;
  if (scanType != 0) return DoImageProcessFixed(params, firstPage, scanType);
  return DoImageProcessAuto(params, firstPage);
}

// ----- fixed mode ---------------------------------------------------------------------------

struct KRDevCtlEditionSteps::FixedPage {
  FixedPage(KRDevCtl& c, KR_IMAGE_PARAMS* p, bool first, int mode)
      : ctl(c), params(p), firstPage(first), scanMode(mode), page(c, p) {
    std::memset(&faceParams, 0, sizeof faceParams);
  }

  KRDevCtl& ctl;
  KR_IMAGE_PARAMS* params;
  const bool firstPage;
  const int scanMode;
  const ModeNames& names = kFixedNames;
  KRScanControllerDevice* const sc = g_pScanControllerDevice;
  EditionPage page;
  KRSVC_IMAGE_PARAMS faceParams;
  int fileType = kFileTypeJPEG;
  // Documents as PDF (mode 1) are not delivered page by page.
  bool delivers = true;

  // The file type follows the mode; receipts follow their profile's file format.
  void chooseFileType() {
    KRDevValueMap settings;
    if (scanMode == 1) {
      fileType = kFileTypePDF;
    } else if (scanMode == 4) {
      if (sc) sc->getScanProperty(&settings, page.sheet);
      fileType = settings.getInt(kKeyFileFormat) == 1 ? kFileTypePDF : kFileTypeJPEG;
    }
    if (sc) sc->m_bLastDoubleScan.store(ctl.m_ScanSettings.SCAN_FACE == 3);
    delivers = scanMode != 1;
  }

  int finish() { return finishSheet(&ctl, page.sheet, &page.pageInfo, delivers, names); }

  // ----- one face
  int oneFace() {
    ImageHold img;
    DescHold desc;
    if (const int rc =
            Decode(ctl, params, names, page.frontData, &img, &desc, true, kFrontTiming, "ReadJPEG failed");
        rc != 0)
      return rc;
    page.frontData.reset();
    if (ctl.m_ucDeviceType == kKRHardwareTypeOverhead) {
      if (const int rc = originalPreview(img, desc); rc != 0) return rc;
    }
    if (const int rc = PrepareFront(ctl, params, firstPage, names, &img, &desc, page.sheet, false,
                                    "DoStartImageProcessing failed");
        rc != 0)
      return rc;
    ctl.CreateSvcImgGParams(*params, page.sheet, &faceParams);

    if (!ctl.m_bCarrierSheet) {
      if (const int rc = ctl.DoDfckwSingleFaceImageProcess(img.release(), desc.release(), true, &faceParams,
                                                           page.blank, &page.pageInfo, fileType);
          rc != 0) {
        KRMODE_FAIL(names, rc, "SingleFaceImageProcess failed", "SingleFaceImageProcess failed.");
        return rc;
      }
    } else if (const int rc = ctl.HandOverSingleFaceCarrierSheet(img.release(), desc.release(), &faceParams,
                                                                 page.blank, &page.pageInfo, fileType);
               rc != 0) {
      return rc;
    }
    return finish();
  }

  // The overhead model's original-image preview of the decoded face, posted
  // with its file's path.
  int originalPreview(const ImageHold& img, const DescHold& desc) {
    std::filesystem::path url;
    if (const int rc = ctl.DoCreateOriginaliPreviewImageData(img.get(), desc.get(), true, &url); rc != 0) {
      KRMODE_FAIL(names, rc, "KrSvcDoCreateOrigoriginaliPreviewImageData failed",
                  "KrSvcDoCreateOrigoriginaliPreviewImageData failed.");
      return rc;
    }
    if (url.empty()) return 0;
    KRDevValueMap previewInfo;
    try {
      previewInfo.setString(kKeyOriginalPreviewPath, url.string());
    } catch (const std::bad_alloc&) {
      KRMODE_FAIL(names, kNoMemoryForPreviewInfo, "Making the original image preview information failed",
                  "Making the original image preview information failed.");
      return kNoMemoryForPreviewInfo;
    }
    // With multi-crop the sheet's first front result is the original preview.
    if (ctl.m_ScanSettings.MULTI_CROP == 1 && page.sheet) page.sheet->urlResultFront[0] = url;
    SendNotificationQueueToMonitorToUSerInfoValues(kMonitorOriginalPreview, 2, &previewInfo);
    return 0;
  }

  // ----- two faces
  // The front (handed over at once unless the sheet is a carrier sheet), the
  // back, then either the carrier sheet's uniting or the back's hand-over and
  // the retries the result record asks for.
  int twoFaces() {
    ImageHold front;
    DescHold frontDesc;
    bool carrier = false;
    if (const int rc = prepareFront(&front, &frontDesc, &carrier); rc != 0) return rc;
    if (!carrier) {
      if (const int rc = handOverFront(&front, &frontDesc); rc != 0) return rc;
    }
    ImageHold back;
    DescHold backDesc;
    if (const int rc = prepareBack(&back, &backDesc, carrier); rc != 0) return rc;
    if (carrier) return handOverCarrierSheet(&front, &frontDesc, &back, &backDesc);
    if (const int rc = handOverBack(&back, &backDesc); rc != 0) return rc;
    if (const int rc = retries(); rc != 0) return rc;
    return finish();
  }

  // The front decoded, corrected and judged, and the face parameters made;
  // `*carrier` tells the judgement. The front JPEG is kept only while a second
  // pass may need it.
  int prepareFront(ImageHold* front, DescHold* frontDesc, bool* carrier) {
    if (const int rc = Decode(ctl, params, names, page.frontData, front, frontDesc, true, kFrontTiming,
                              "ReadSplitJPEG (face) failed");
        rc != 0)
      return rc;
    if (!params->bBlankSkip) page.frontData.reset();
    if (const int rc = PrepareFront(ctl, params, firstPage, names, front, frontDesc, page.sheet, true,
                                    "StartImageProcessing failed");
        rc != 0)
      return rc;
    *carrier = ctl.m_bCarrierSheet;
    if (*carrier) page.frontData.reset();
    ctl.CreateSvcImgGParams(*params, page.sheet, &faceParams);
    return 0;
  }

  int handOverFront(ImageHold* front, DescHold* frontDesc) {
    if (const int rc = ctl.DoDfckwSingleFaceImageProcess(front->release(), frontDesc->release(), true, &faceParams,
                                                         page.blank, &page.pageInfo, fileType);
        rc != 0) {
      KRMODE_FAIL(names, rc, "SinleFaceImageProcess front failed", "SingleFaceImageProcess front failed");
      return rc;
    }
    if (page.blank->ucKeepFrontData == 0) page.frontData.reset();
    return 0;
  }

  // The back decoded and corrected.
  int prepareBack(ImageHold* back, DescHold* backDesc, bool carrier) {
    if (const int rc = Decode(ctl, params, names, page.backData, back, backDesc, false, kBackTiming,
                              "ReadSplitJPEG (back) failed");
        rc != 0)
      return rc;
    if (!params->bBlankSkip || carrier) page.backData.reset();
    return Correct(ctl, params, names, back, backDesc, false);
  }

  int handOverCarrierSheet(ImageHold* front, DescHold* frontDesc, ImageHold* back, DescHold* backDesc) {
    if (const int rc =
            ctl.HandOverTwoFaceCarrierSheet(front->release(), frontDesc->release(), back->release(),
                                            backDesc->release(), &faceParams, page.blank, &page.pageInfo, page.sheet,
                                            fileType);
        rc != 0)
      return rc;
    return finish();
  }

  // The back handed over; a JPEG no second pass needs goes.
  int handOverBack(ImageHold* back, DescHold* backDesc) {
    if (const int rc = ctl.DoDfckwSingleFaceImageProcess(back->release(), backDesc->release(), false, &faceParams,
                                                         page.blank, &page.pageInfo, fileType);
        rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFaceImageProcess back failed", "SingleFaceImageProcess back failed.");
      return rc;
    }
    if (page.blank->ucRetryFront == 0) page.frontData.reset();
    if (page.blank->ucRetryBack == 0) page.backData.reset();
    return 0;
  }

  // The second passes the result record asks for.
  int retries() {
    if (page.blank->ucRetryFront != 0) {
      if (const int rc = retry(page.frontData, true); rc != 0) return rc;
    }
    if (page.blank->ucRetryBack != 0) {
      if (const int rc = retry(page.backData, false); rc != 0) return rc;
    }
    return 0;
  }

  // A second pass of a face, decoded again from its kept JPEG.
  int retry(JpegHold& data, bool isFront) {
    if (!data.get()) return noKeptJpeg(names, isFront);
    ImageHold img;
    DescHold desc;
    if (const int rc = DecodeAgain(ctl, params, names, data, &img, &desc, isFront, false,
                                   isFront ? kRetryFrontTiming : kRetryBackTiming);
        rc != 0)
      return rc;
    if (const int rc = ctl.DoDfckwSingleFaceImageProcess(img.release(), desc.release(), isFront, &faceParams,
                                                         page.blank, &page.pageInfo, fileType);
        rc != 0) {
      if (isFront)
        KRMODE_FAIL(names, rc, "SingleFaceImageProcess front failed", "SingleFaceImageProcess front failed.");
      else
        KRMODE_FAIL(names, rc, "SingleFaceImageProcess back failed", "SingleFaceImageProcess back failed.");
      return rc;
    }
    return 0;
  }
};

int KRDevCtl::DoImageProcessFixed(KR_IMAGE_PARAMS* params, bool firstPage, int scanMode) {
  if (!params) {
    KRMODE_FAIL(kFixedNames, kKRDevErrGeneral, "The value of params is null", "The value of params is null.");
    return static_cast<int>(kKRDevErrGeneral);
  }
  Steps::FixedPage page(*this, params, firstPage, scanMode);
  page.chooseFileType();
  return params->bDuplex ? page.twoFaces() : page.oneFace();
}

// ----- automatic mode ---------------------------------------------------------------------------

struct KRDevCtlEditionSteps::AutoPage {
  AutoPage(KRDevCtl& c, KR_IMAGE_PARAMS* p, bool first)
      : ctl(c), fw(c.ImageFramework()), params(p), firstPage(first), page(c, p) {
    std::memset(&faceParams, 0, sizeof faceParams);
  }

  KRDevCtl& ctl;
  KRDevCtlImageFramework& fw;
  KR_IMAGE_PARAMS* params;
  const bool firstPage;
  const ModeNames& names = kAutoNames;
  KRScanControllerDevice* const sc = g_pScanControllerDevice;
  EditionPage page;
  KRSVC_IMAGE_PARAMS faceParams;

  // The settings of the sheet's partner profile are known once the first stage
  // has found its document kind; each fetch replaces the one before.
  KRDevValueMap settings;
  bool bothFaces = false;
  int fileType = kFileTypeJPEG;

  // The decoded and prepared faces; a sheet scanned on one side has no back
  // face: the first stage and the uniting of a carrier sheet then see the
  // front alone.
  ImageHold front, back;
  DescHold frontDesc, backDesc;
  bool carrier = false;
  bool hasBack = false;

  // The first stage's outputs and values.
  ImageHold outF, outB;
  DescHold outDescF, outDescB;
  unsigned long valueF = 0;
  unsigned long valueB = 0;

  int finish() { return finishSheet(&ctl, page.sheet, &page.pageInfo, fileType == kFileTypeJPEG, names); }

  void fetchSettings() {
    settings.clear();
    if (sc) sc->getScanProperty(&settings, page.sheet);
    bothFaces = settings.getInt(kKeyButtonDefination) == 3;
    if (sc) sc->m_bLastDoubleScan.store(bothFaces);
  }
  void finishFaceParams() {
    ctl.CreateSvcImgGParamsCustom(*params, page.sheet, &faceParams);
    fileType = kFileTypeJPEG;
    if (sc) sc->getSaveFileType(&fileType, page.sheet);
  }

  // A face finished with the first stage's (or a retry's) output.
  int finishFace(ImageHold* img, DescHold* desc, bool isFront, unsigned long value) {
    return ctl.DoDfckwSingleFaceImageProcess2(img->release(), desc->release(), isFront, &faceParams, page.blank,
                                              value, &page.pageInfo, fileType);
  }

  // ----- decode and prepare both faces
  int prepareFaces() {
    if (const int rc = Decode(ctl, params, names, page.frontData, &front, &frontDesc, true, kFrontTiming,
                              "ReadSplitJPEG (face) failed");
        rc != 0)
      return rc;
    if (const int rc = PrepareFront(ctl, params, firstPage, names, &front, &frontDesc, page.sheet, true,
                                    "StartImageProcessing failed");
        rc != 0)
      return rc;
    carrier = ctl.m_bCarrierSheet;
    if (carrier) page.frontData.reset();

    hasBack = page.backData.get() != nullptr;
    if (!hasBack) return 0;
    if (const int rc = Decode(ctl, params, names, page.backData, &back, &backDesc, false, kBackTiming,
                              "ReadSplitJPEG (back) failed");
        rc != 0)
      return rc;
    if (carrier) page.backData.reset();
    return Correct(ctl, params, names, &back, &backDesc, false);
  }

  // The framework's first stage over the faces given (the back may be null;
  // the inputs are the framework's whatever the result), then the settings of
  // the document kind it found, the custom face parameters and the file type.
  int firstStage(KRIMG* imgF, ImageDescriptionHandle descF, KRIMG* imgB, ImageDescriptionHandle descB,
                 const char* failText) {
    ctl.CreateSvcImgGParamsCommon(*params, page.sheet, &faceParams);
    const int pre = fw.DoPreImageProcess(imgF, descF, outF.out(), outDescF.out(), &valueF, imgB, descB, outB.out(),
                                         outDescB.out(), &valueB, &faceParams, KRDevCtl::SvcSheet(page.sheet));
    KRDevCtl::TakeSvcSheetResults(page.sheet);
    if (pre != 0) {
      dropOutputs(&outF, &outDescF);
      dropOutputs(&outB, &outDescB);
      KRMODE_FAIL(names, pre, failText, (std::string(failText) + ".").c_str());
      return pre;
    }
    fetchSettings();
    finishFaceParams();
    return 0;
  }

  // ----- carrier sheet
  int carrierSheet() {
    postMonitorCode(kMonitorCarrierSheet);
    if (ctl.m_ucCarrierSheetMode == 0 || !hasBack) return unitedCarrierSheet();
    return carrierSheetHalves();
  }

  // One united image, with its preview shown (a one-sided sheet: its front
  // without the sleeve's band).
  int unitedCarrierSheet() {
    if (const int rc = ctl.DoProcessPreviewImage(front.get(), frontDesc.get(), false, true, page.sheet); rc != 0) {
      KRMODE_FAIL(names, rc, "DoProcessPreviewImage", "DoProcessPreviewImage.");
      return rc;
    }
    ImageHold united;
    if (const KrSvcErr urc = ctl.UniteCarrierImages(united.out(), front.get(), frontDesc.get(), back.get(),
                                                    backDesc.get(), 0, hasBack ? 1 : 0);
        static_cast<uint16_t>(urc) != 0) {
      united.reset();
      return uniteFailed(names, urc);
    }
    front.reset();
    back.reset();
    // The united image's geometry is in both descriptions; it goes on with the back's.
    DescHold unitedDesc(hasBack ? backDesc.release() : frontDesc.release());
    frontDesc.reset();
    if (const int pre = firstStage(united.release(), unitedDesc.release(), nullptr, nullptr,
                                   "KrSvcDoPreImageProcess Step1 failed");
        pre != 0)
      return pre;
    if (const int rc = finishFace(&outF, &outDescF, true, valueF); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 A3 failed", "DoDfckwSingleFaceImageProcess2 A3 failed.");
      return rc;
    }
    return finish();
  }

  // Two halves: the front and the back, each without the sleeve's band.
  int carrierSheetHalves() {
    ImageHold first, second;
    DescHold firstDesc;
    if (const KrSvcErr urc =
            ctl.UniteCarrierImages(first.out(), front.get(), frontDesc.get(), back.get(), backDesc.get(), 0, 1);
        static_cast<uint16_t>(urc) != 0) {
      first.reset();
      return uniteFailed(names, urc);
    }
    // The uniting step writes its result's geometry into both descriptions:
    // the first half keeps a copy made before the second uniting.
    firstDesc.reset(KrSvcCopyImageDescription(frontDesc.get()));
    if (!firstDesc.get()) {
      KRMODE_FAIL(names, kKRDevErrGeneral, "Copying the image description failed",
                  "Copying the image description failed.");
      return static_cast<int>(kKRDevErrGeneral);
    }
    if (const KrSvcErr urc =
            ctl.UniteCarrierImages(second.out(), front.get(), frontDesc.get(), back.get(), backDesc.get(), 1, 1);
        static_cast<uint16_t>(urc) != 0) {
      second.reset();
      return uniteFailed(names, urc);
    }
    front.reset();
    back.reset();
    frontDesc.reset();
    if (const int pre = firstStage(first.release(), firstDesc.release(), second.release(), backDesc.release(),
                                   "KrSvcDoPreImageProcess Step1 failed");
        pre != 0)
      return pre;
    if (const int rc = finishFace(&outF, &outDescF, true, valueF); rc != 0) {
      KRMODE_FAIL(names, rc, "SingleFaceImageProcess back failed", "SingleFaceImageProcess Back failed");
      return rc;
    }
    if (!bothFaces) {
      dropOutputs(&outB, &outDescB);
      return finish();
    }
    if (const int rc = finishFace(&outB, &outDescB, false, valueB); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 A3 back failed",
                  "DoDfckwSingleFaceImageProcess2 A3 Back failed");
      return rc;
    }
    return finish();
  }

  // ----- first stage over both faces; the inputs are the framework's from here on
  int firstStageOverFaces() {
    if (const int pre = firstStage(front.release(), frontDesc.release(), back.release(), backDesc.release(),
                                   "KrSvcDoPreImageProcess failed");
        pre != 0)
      return pre;
    if (settings.getInt(kKeySkipBlankPage) != 1) {
      page.frontData.reset();
      page.backData.reset();
    }
    return 0;
  }

  int finishFront() {
    if (const int rc = finishFace(&outF, &outDescF, true, valueF); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 Face failed",
                  "DoDfckwSingleFaceImageProcess2 face failed");
      return rc;
    }
    return 0;
  }

  // Whether the back is kept: the profile keeps both faces and the sheet has one.
  bool keepsBack() const { return bothFaces && hasBack; }

  // One face kept: the back's first-stage result is not used and nothing is retried.
  int endWithFrontOnly() {
    dropOutputs(&outB, &outDescB);
    page.frontData.reset();
    page.backData.reset();
    return finish();
  }

  int finishBack() {
    if (const int rc = finishFace(&outB, &outDescB, false, valueB); rc != 0) {
      KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 back failed",
                  "DoDfckwSingleFaceImageProcess2 back failed.");
      return rc;
    }
    return 0;
  }

  // The second passes the result record asks for; a JPEG none needs goes.
  int retries() {
    if (page.blank->ucRetryFront == 0) {
      page.frontData.reset();
    } else if (const int rc = retry(page.frontData, true, valueF); rc != 0) {
      return rc;
    }
    if (page.blank->ucRetryBack == 0) {
      page.backData.reset();
    } else if (const int rc = retry(page.backData, false, valueB); rc != 0) {
      return rc;
    }
    return 0;
  }

  // A second pass of a face: decoded again from its kept JPEG and cropped again
  // (not the first stage), then finished with the first stage's value and the
  // settings fetched anew.
  int retry(JpegHold& data, bool isFront, unsigned long value) {
    if (!data.get()) return noKeptJpeg(names, isFront);
    ImageHold img;
    DescHold desc;
    if (const int rc = DecodeAgain(ctl, params, names, data, &img, &desc, isFront, isFront,
                                   isFront ? kFrontTiming : kBackTiming);
        rc != 0)
      return rc;
    ctl.CreateSvcImgGParamsCommon(*params, page.sheet, &faceParams);
    ImageHold out;
    DescHold outDesc;
    const int crop = fw.DoCropProcessForMavlorinRetry(img.release(), desc.release(), out.out(), outDesc.out(),
                                                      isFront ? 1 : 0, &faceParams, KRDevCtl::SvcSheet(page.sheet));
    KRDevCtl::TakeSvcSheetResults(page.sheet);
    if (crop != 0) {
      dropOutputs(&out, &outDesc);
      KRMODE_FAIL(names, crop, "KrSvcDoCropProcessForMavlorinRetry failed",
                  "KrSvcDoCropProcessForMavlorinRetry failed.");
      return crop;
    }
    fetchSettings();
    finishFaceParams();
    if (const int rc = finishFace(&out, &outDesc, isFront, value); rc != 0) {
      if (isFront)
        KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 Face failed",
                    "DoDfckwSingleFaceImageProcess2 face failed");
      else
        KRMODE_FAIL(names, rc, "DoDfckwSingleFaceImageProcess2 back failed",
                    "DoDfckwSingleFaceImageProcess2 back failed.");
      return rc;
    }
    return 0;
  }
};

int KRDevCtl::DoImageProcessAuto(KR_IMAGE_PARAMS* params, bool firstPage) {
  if (!params) {
    KRMODE_FAIL(kAutoNames, kKRDevErrGeneral, "The value of params is null", "The value of params is null.");
    return static_cast<int>(kKRDevErrGeneral);
  }
  Steps::AutoPage page(*this, params, firstPage);
  if (const int rc = page.prepareFaces(); rc != 0) return rc;
  if (page.carrier) return page.carrierSheet();
  if (const int rc = page.firstStageOverFaces(); rc != 0) return rc;
  if (const int rc = page.finishFront(); rc != 0) return rc;
  if (!page.keepsBack()) return page.endWithFrontOnly();
  if (const int rc = page.finishBack(); rc != 0) return rc;
  if (const int rc = page.retries(); rc != 0) return rc;
  return page.finish();
}
