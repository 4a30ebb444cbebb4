// KRDevCtl::DoImageProcess: the base page pipeline, run by the transfer thread
// for every page of the models that do not replace it.
//
// A page goes: decode, the model hooks (DoStartImageProcessing on a job's
// first page, DoDistortion), the carrier-sheet judgement of the front face,
// DoSingleFacePreProcess, the face parameters, then each face processed and
// handed to the scan controller, and at last the sheet counters. A duplex page
// arrives as one JPEG holding both faces, which is split first; the
// framework's result record may then ask for either face to be processed
// again from its kept JPEG. A carrier sheet's faces are united first.
//
// Ownership: the page's data buffers (params->pFrontData, pBackData) belong to
// this call, which frees them on every path and clears the fields; every
// decoded image, description and JPEG made on the way is released before it
// returns (KRDevCtlImageHold.h), except what a face operation took over.
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "KRAppGlobals.h"
#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlImageHold.h"
#include "KRDevCtlInternal.h"
#include "KRDevCtlMonitorCodes.h"
#include "KRDevErrorCodes.h"
#include "KRMonitorSend.h"
#include "KRScanControllerDevice.h"
#include "KRTempFile.h"

using kr::devctl::DescHold;
using kr::devctl::ImageHold;
using kr::devctl::JpegHold;

namespace {

constexpr const char* kSource = "KRDevCtl";
constexpr const char* kFunction = "DoImageProcess";
constexpr const char* kTrace = "KRDeviceCtl::DoImageProcess";

using kr::devctl::kMonitorImageHandling;
using kr::devctl::kMonitorSheetCount;

// The resolution a decoder writes when the JPEG states none (the scan
// resolution is written into the description afterwards).
constexpr int32_t kDecodeResolution = 512;
// File type of the base pipeline's hand-over: JPEG.
constexpr int kFileFormatJPEG = 2;

int code16(KrSvcErr rc) { return static_cast<uint16_t>(rc); }

using kr::devctl::postMonitorCode;

// A console line and the trace error line of a failing step; returns `code`.
int fail(int code, const char* console, const char* trace = nullptr) {
  KRDEV_LOG_AS(kSource, kFunction, static_cast<uint32_t>(code), console);
  kr::log::traceError(kTrace, static_cast<uint32_t>(code), trace ? trace : console);
  return code;
}

// Timing-log lines (LOG_MODE 1).
void writeTimingText(const char* text) {
  if (LOG_MODE == 1) WriteLogToFile(text);
}
void writeDecodeTime(const char* format, uint64_t start) {
  if (LOG_MODE != 1) return;
  char line[96];
  std::snprintf(line, sizeof line, format, static_cast<double>(getCurrentTimes() - start) / 1e6);
  WriteLogToFile(line);
}

}  // namespace

// The state of one page of the base pipeline and its steps, in the order a
// page takes them (a friend of KRDevCtl: the steps call the controller's
// protected shared steps).
struct KRDevCtlBasePage {
  KRDevCtl& ctl;
  KR_IMAGE_PARAMS* params;
  bool firstPage;
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  KR_SHEET_IMG* sheet = nullptr;
  KR_SCAN_PAGE_INFO pageInfo = {};
  KRSVC_IMAGE_PARAMS faceParams = {};

  BLANK_PAPER_INFO* blank() { return &params->stBlankInfo; }

  // ----- the start of a page ---------------------------------------------------------
  // The result record zeroed, 'krih' posted, the sheet record fetched and the
  // double-scan flag set from the job's faces.
  void begin() {
    std::memset(&params->stBlankInfo, 0, sizeof params->stBlankInfo);
    postMonitorCode(kMonitorImageHandling);
    sheet = ctl.PipelineSheet();
    if (sc) sc->m_bLastDoubleScan.store(ctl.m_ScanSettings.SCAN_FACE == 3);
  }

  void writePageLine() const {
    if (LOG_MODE != 1) return;
    char line[32];
    const long index = static_cast<long>(ctl.m_ulSheetIndex) + (sc ? sc->m_DFCKStartIndex : 0);
    std::snprintf(line, sizeof line, "Page %ld:\n", index);
    writeTimingText(line);
  }

  // The model's start step, on the job's first page only.
  int startJob(ImageDescription** desc) {
    if (!firstPage) return 0;
    if (const int r = ctl.DoStartImageProcessing(desc, params); r != 0)
      return fail(r, "The DoStartImageProcessing() function returns an error");
    return 0;
  }

  int handOver(KRIMG* img, ImageDescription** desc, bool front) {
    return ctl.DoDfckwSingleFaceImageProcess(img, desc, front, &faceParams, blank(), &pageInfo, kFileFormatJPEG);
  }

  // ----- one JPEG with one face ----------------------------------------------------
  int singleFace(JpegHold& data) {
    ImageHold img;
    DescHold desc;
    const uint64_t start = getCurrentTimes();
    const KrSvcErr rc =
        ctl.ImageFramework().ReadJPEG(data.get(), data.size(), desc.out(), img.out(), kDecodeResolution);
    writePageLine();
    writeDecodeTime("     Front: Decompress time is %fs.\n", start);
    if (code16(rc) != 0) return fail(code16(rc), "ReadJPEG failed");
    data.reset();
    KRDevCtl::SetDescriptionFields(desc.get(), params, nullptr);

    if (const int r = startJob(desc.get()); r != 0) return r;
    if (const int r = ctl.DoDistortion(img.out(), desc.get(), true); r != 0) return fail(r, "DoDistortion failed");
    if (const int r = ctl.JudgeCarrierSheet(img.get(), desc.get(), params, sheet, false, false); r != 0) return r;
    if (const int r = ctl.DoSingleFacePreProcess(img.out(), desc.get(), true, params); r != 0)
      return fail(r, "SingleFacePreProcess failed");
    ctl.CreateSvcImgGParams(*params, sheet, &faceParams);

    if (!ctl.m_bCarrierSheet) {
      if (const int r = handOver(img.release(), desc.release(), true); r != 0)
        return fail(r, "SingleFaceImageProcess failed");
      return sheetEnd();
    }

    // A carrier sheet scanned on one face: the face without its bar band.
    if (const int r = ctl.HandOverSingleFaceCarrierSheet(img.release(), desc.release(), &faceParams, blank(),
                                                         &pageInfo, kFileFormatJPEG);
        r != 0)
      return r;
    return sheetEnd();
  }

  // ----- one JPEG with both faces ----------------------------------------------------
  // The split, the front face (handed over at once unless the sheet is a
  // carrier sheet), the back face, then either the carrier sheet's uniting or
  // the back's hand-over and the retries the result record asks for.
  int twoFaces(JpegHold& front) {
    JpegHold back;
    DescHold desc;  // the split's own: the back face's, and the source of the copies
    if (const int r = splitPage(front, back, desc); r != 0) return r;
    DescHold frontDesc;
    DescHold spare;  // for the retries
    if (const int r = copyDescriptions(desc, frontDesc, spare); r != 0) return r;
    if (const int r = startJob(desc.get()); r != 0) return r;

    ImageHold frontImg;
    bool carrier = false;
    if (const int r = prepareSplitFront(front, frontImg, frontDesc, &carrier); r != 0) return r;
    if (!carrier) {
      if (const int r = handOverSplitFront(front, frontImg, frontDesc); r != 0) return r;
    }

    ImageHold backImg;
    if (const int r = prepareSplitBack(back, backImg, desc, carrier); r != 0) return r;
    if (carrier) return handOverCarrierSheet(frontImg, frontDesc, backImg, desc);

    if (const int r = handOver(backImg.release(), desc.release(), false); r != 0)
      return fail(r, "SingleFaceImageProcess back failed");
    if (const int r = retryFaces(front, back, spare); r != 0) return r;
    return sheetEnd();
  }

  // Splits the page's JPEG into the two faces' JPEGs (the front's replaces the
  // page's) and the split's description, and gives the sheet its faces' own
  // page files.
  int splitPage(JpegHold& front, JpegHold& back, DescHold& desc) {
    const KrSvcErr rc =
        ctl.ImageFramework().SplitJPEG(front.out(), back.out(), front.outSize(), back.outSize(), desc.out());
    if (code16(rc) != 0) return fail(code16(rc), "Split image failure", "Split image failure.");
    if (sheet) replacePageFiles(front, back);
    return 0;
  }

  // Writes a split face into a page file of its own: its name, or empty
  // when the write failed.
  static std::filesystem::path writeSplitFace(const JpegHold& face) {
    std::filesystem::path url;
    if (!face.get() || face.size() == 0 || face.size() > static_cast<uint32_t>(INT_MAX)) return url;
    if (WriteScanTempFile(face.get(), static_cast<int>(face.size()), &url, "ScanFiles", ".stemp", kFileFormatJPEG) !=
        0)
      url.clear();
    return url;
  }
  // The sheet's page files become the split faces' own. The combined page's
  // file, named by no record then, goes, so the temporary folder does not
  // fill up. When a face cannot be written the record keeps the combined
  // page, which still holds both faces, and a face file written goes.
  void replacePageFiles(const JpegHold& front, const JpegHold& back) {
    const std::filesystem::path frontFile = writeSplitFace(front);
    const std::filesystem::path backFile = writeSplitFace(back);
    std::error_code ec;
    if (frontFile.empty() || backFile.empty()) {
      if (!frontFile.empty()) std::filesystem::remove(frontFile, ec);
      if (!backFile.empty()) std::filesystem::remove(backFile, ec);
      return;
    }
    for (const std::filesystem::path* old : {&sheet->urlPageFront, &sheet->urlPageBack})
      if (!old->empty()) std::filesystem::remove(*old, ec);
    sheet->urlPageFront = frontFile;
    sheet->urlPageBack = backFile;
  }

  // The split's description with the page's resolutions, and two copies of it:
  // the front face's and the spare the retries copy from.
  int copyDescriptions(const DescHold& desc, DescHold& frontDesc, DescHold& spare) {
    KRDevCtl::SetDescriptionFields(desc.get(), params, nullptr);
    frontDesc.reset(KrSvcCopyImageDescription(desc.get()));
    spare.reset(KrSvcCopyImageDescription(desc.get()));
    if (!frontDesc.get() || !spare.get())
      return fail(static_cast<int>(kKRDevErrGeneral), "Copying the image description failed");
    return 0;
  }

  // The front face decoded, corrected and judged, and the face parameters
  // made; `*carrier` tells the judgement. The front JPEG is kept only while a
  // retry may need it.
  int prepareSplitFront(JpegHold& front, ImageHold& img, DescHold& desc, bool* carrier) {
    const uint64_t start = getCurrentTimes();
    const KrSvcErr rc =
        ctl.ImageFramework().ReadSplitedJPEG(front.get(), front.size(), desc.get(), img.out(), kDecodeResolution);
    writePageLine();
    writeDecodeTime("     Front: Decompress time is %fs.\n", start);
    if (code16(rc) != 0) return fail(code16(rc), "ReadSplitJPEG (face) failed");
    if (!params->bBlankSkip) front.reset();  // no retry can need it

    if (const int r = ctl.DoDistortion(img.out(), desc.get(), true); r != 0) return fail(r, "DoDistortion failed");
    if (const int r = ctl.JudgeCarrierSheet(img.get(), desc.get(), params, sheet, true, false); r != 0) return r;
    *carrier = ctl.m_bCarrierSheet;
    if (*carrier) front.reset();
    if (const int r = ctl.DoSingleFacePreProcess(img.out(), desc.get(), true, params); r != 0)
      return fail(r, "SingleFacePreProcess failed");
    ctl.CreateSvcImgGParams(*params, sheet, &faceParams);
    return 0;
  }

  // The front face handed over; its JPEG stays only when the result record
  // keeps it.
  int handOverSplitFront(JpegHold& front, ImageHold& img, DescHold& desc) {
    if (const int r = handOver(img.release(), desc.release(), true); r != 0)
      return fail(r, "DoSingleFaceImageProcess front failed", "SingleFaceImageProcess front failed");
    if (blank()->ucKeepFrontData == 0) front.reset();
    return 0;
  }

  // The back face decoded with the split's own description and corrected.
  int prepareSplitBack(JpegHold& back, ImageHold& img, DescHold& desc, bool carrier) {
    const uint64_t start = getCurrentTimes();
    const KrSvcErr rc =
        ctl.ImageFramework().ReadSplitedJPEG(back.get(), back.size(), desc.get(), img.out(), kDecodeResolution);
    writeDecodeTime("     Back : Decompress time is %fs.\n", start);
    if (code16(rc) != 0) return fail(code16(rc), "ReadSplitJPEG (back) failed");
    if (!params->bBlankSkip || carrier) back.reset();
    if (const int r = ctl.DoDistortion(img.out(), desc.get(), false); r != 0) return fail(r, "DoDistortion failed");
    if (const int r = ctl.DoSingleFacePreProcess(img.out(), desc.get(), false, params); r != 0)
      return fail(r, "SingleFacePreProcess failed");
    return 0;
  }

  // A carrier sheet's two faces united and handed over.
  int handOverCarrierSheet(ImageHold& frontImg, DescHold& frontDesc, ImageHold& backImg, DescHold& backDesc) {
    if (const int r = ctl.HandOverTwoFaceCarrierSheet(frontImg.release(), frontDesc.release(), backImg.release(),
                                                      backDesc.release(), &faceParams, blank(), &pageInfo, sheet,
                                                      kFileFormatJPEG);
        r != 0)
      return r;
    return sheetEnd();
  }

  // The result record after the back face asks for the faces again; a JPEG
  // no retry needs goes first.
  int retryFaces(JpegHold& front, JpegHold& back, const DescHold& spare) {
    const bool retryFront = blank()->ucRetryFront != 0;
    const bool retryBack = blank()->ucRetryBack != 0;
    if (!retryFront) front.reset();
    if (!retryBack) back.reset();
    if (retryFront) {
      if (const int r = retryFace(front, spare, true); r != 0) return r;
    }
    if (retryBack) {
      if (const int r = retryFace(back, spare, false); r != 0) return r;
    }
    return 0;
  }

  // Decodes a face again from its kept JPEG (which is freed) into a fresh
  // copy of the spare description and hands it over once more.
  int retryFace(JpegHold& data, const DescHold& spare, bool front) {
    // The framework asks again only for a face whose JPEG was kept; a request
    // for one already released cannot be met, and the face handed over first
    // stands.
    if (!data.get()) {
      KRDEV_LOG_AS(kSource, kFunction, 0,
                   front ? "The front's JPEG is no longer kept: no retry" : "The back's JPEG is no longer kept: no retry");
      return 0;
    }
    DescHold desc(KrSvcCopyImageDescription(spare.get()));
    if (!desc.get()) return fail(static_cast<int>(kKRDevErrGeneral), "Copying the image description failed");
    ImageHold img;
    const uint64_t start = getCurrentTimes();
    const KrSvcErr rc =
        ctl.ImageFramework().ReadSplitedJPEG(data.get(), data.size(), desc.get(), img.out(), kDecodeResolution);
    writeDecodeTime(front ? "   Retry Front : Decompress time is %fs.\n" : "   Retry Back : Decompress time is %fs.\n",
                    start);
    data.reset();
    if (code16(rc) != 0) return fail(code16(rc), front ? "ReadSplitJPEG (face) failed" : "ReadSplitJPEG (back) failed");
    if (const int r = ctl.DoDistortion(img.out(), desc.get(), front); r != 0) return fail(r, "DoDistortion failed");
    if (const int r = ctl.DoSingleFacePreProcess(img.out(), desc.get(), front, params); r != 0)
      return fail(r, "SingleFacePreProcess failed");
    if (const int r = handOver(img.release(), desc.release(), front); r != 0)
      return fail(r, front ? "SingleFaceImageProcess front failed" : "SingleFaceImageProcess back failed");
    return 0;
  }

  // ----- the sheet is done ---------------------------------------------------------------
  // A double-fed sheet (kind 2) leaves every counter as it was.
  int sheetEnd() {
    if (!sheet || sheet->siDFCKStatus != kKRSheetDoubleFeed) {
      ++ctl.m_ulSheetIndex;
      if (sc) ++sc->m_uiScannedPaperCount;
      postMonitorCode(kMonitorSheetCount);
      if (sc) ++sc->m_nLastestScanCount;
    }
    KRDEV_LOG_AS(kSource, kFunction, 0, "Exit Function");
    return 0;
  }
};

int KRDevCtl::DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) {
  if (!params) return fail(static_cast<int>(kKRDevErrGeneral), "The value of the image parameters is null");

  // The page's buffers belong to this call from here on.
  JpegHold frontData(params->pFrontData, params->ulFrontSize);
  JpegHold backData(params->pBackData, params->ulBackSize);
  params->pFrontData = nullptr;
  params->ulFrontSize = 0;
  params->pBackData = nullptr;
  params->ulBackSize = 0;

  KRDevCtlBasePage page{*this, params, firstPage};
  page.begin();
  return params->bDuplex ? page.twoFaces(frontData) : page.singleFace(frontData);
}
