// The image framework as the page pipeline calls it: one interface over the
// framework operations the pipeline uses (KrSvcImgFrmwk.h, KrSvcImgFace.h),
// with the real framework as its default backend. Tests put a scripted backend
// in its place per controller (KRDevCtl::SetImageFramework) to force results
// the real framework would only give for particular pages: the result record's
// bytes, the preview flags, the sheet's document kind, a failing step.
//
// Every method has the contract of the framework function of the same name
// (ownership included: the face operations take over their input image and
// description whether or not they succeed). Disposal (KrSvcDisposeKRIMG,
// KrSvcDisposeHandle) is not part of the interface: whatever a backend hands
// out must be releasable with those. Callable from any thread; the real
// backend keeps no state of its own.
#pragma once

#include "KrSvcImgFrmwk.h"

class KRDevCtlImageFramework {
 public:
  virtual ~KRDevCtlImageFramework() = default;

  virtual KrSvcErr ReadJPEG(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                            int32_t resolution) {
    return KrSvcReadJPEG(data, size, desc, img, resolution);
  }
  virtual KrSvcErr SplitJPEG(char** data1, char** data2, uint32_t* size1, uint32_t* size2,
                             ImageDescriptionHandle* desc) {
    return KrSvcSplitJPEG(data1, data2, size1, size2, desc);
  }
  virtual KrSvcErr ReadSplitedJPEG(const void* data, uint32_t size, ImageDescriptionHandle desc, KRIMG** img,
                                   int32_t resolution) {
    return KrSvcReadSplitedJPEG(data, size, desc, img, resolution);
  }
  virtual KrSvcErr ReadJPEGForSubImage(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                                       uint32_t height, uint32_t offset) {
    return KrSvcReadJPEGForSubImage(data, size, desc, img, height, offset);
  }
  virtual KrSvcErr GetScaleCopy(const KRIMG* img, KRIMG** grey, ImageDescriptionHandle desc) {
    return KrSvcGetScaleCopy(img, grey, desc);
  }
  virtual bool IsCarrierSheet(const KRIMG* grey, ImageDescriptionHandle desc, int32_t* aux, int32_t option,
                              int32_t* value) {
    return KrSvcIsCarrierSheet(grey, desc, aux, option, value);
  }
  virtual KrSvcErr UniteImages(KRIMG** out, const KRIMG* img1, ImageDescriptionHandle desc1, const KRIMG* img2,
                               ImageDescriptionHandle desc2, int32_t half, int32_t unite, uint8_t directionAdjust,
                               uint8_t* turned, int32_t reserved, KRSVC_A3_PAGE_SIZE_PROPERTY a3PageSize,
                               uint8_t hardwareType, int32_t languageCode) {
    return KrSvcUniteImages(out, img1, desc1, img2, desc2, half, unite, directionAdjust, turned, reserved, a3PageSize,
                            hardwareType, languageCode);
  }
  virtual KrSvcErr DoSingleFaceImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                            ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                            int32_t front, int32_t reserved, const KRSVC_IMAGE_PARAMS* params,
                                            BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet) {
    return KrSvcDoSingleFaceImageProcess(img, desc, outImg, outDesc, preview, flags, front, reserved, params, blank,
                                         sheet);
  }
  virtual KrSvcErr DoSingleFaceFinishImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                                  ImageDescriptionHandle* outDesc, KrSvcHandle* preview,
                                                  uint32_t* flags, int32_t face, const KRSVC_IMAGE_PARAMS* params,
                                                  BLANK_PAPER_INFO* blank, unsigned long value,
                                                  KRSVC_SHEET_INFO* sheet) {
    return KrSvcDoSingleFaceFinishImageProcess(img, desc, outImg, outDesc, preview, flags, face, params, blank, value,
                                               sheet);
  }
  virtual KrSvcErr DoPreImageProcess(KRIMG* imgF, ImageDescriptionHandle descF, KRIMG** outF,
                                     ImageDescriptionHandle* outDescF, unsigned long* valueF, KRIMG* imgB,
                                     ImageDescriptionHandle descB, KRIMG** outB, ImageDescriptionHandle* outDescB,
                                     unsigned long* valueB, const KRSVC_IMAGE_PARAMS* params,
                                     KRSVC_SHEET_INFO* sheet) {
    return KrSvcDoPreImageProcess(imgF, descF, outF, outDescF, valueF, imgB, descB, outB, outDescB, valueB, params,
                                  sheet);
  }
  virtual KrSvcErr DoCropProcessForMavlorinRetry(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                                 ImageDescriptionHandle* outDesc, int32_t front,
                                                 const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet) {
    return KrSvcDoCropProcessForMavlorinRetry(img, desc, outImg, outDesc, front, params, sheet);
  }
  virtual KrSvcErr DoCreatePreviewImageData(const KRIMG* img, ImageDescriptionHandle desc, KrSvcHandle* handle,
                                            uint32_t* size, bool front, const KRSVC_SHEET_INFO* sheet) {
    return KrSvcDoCreatePreviewImageData(img, desc, handle, size, front, sheet);
  }
};

// The real framework (a process-wide object without state).
KRDevCtlImageFramework& KRDevCtlRealImageFramework();
