// KRDevCtl: the page pipeline's small shared steps: the image framework it
// calls, the page's sheet record and the framework's view of it, and the
// description fields written after every decode.
#include <cstring>

#include "KRDevCtl.h"
#include "KRDevCtlInternal.h"
#include "KRDevErrorCodes.h"
#include "KRScanControllerDevice.h"

// Built on the first call and shared by every controller without a framework of its own.
KRDevCtlImageFramework& KRDevCtlRealImageFramework() {
  static KRDevCtlImageFramework real;
  return real;
}

// Only the pointer is kept, so the framework must outlive its use here. Null brings back the real
// one.
void KRDevCtl::SetImageFramework(KRDevCtlImageFramework* framework) { m_pImageFramework = framework; }

KRDevCtlImageFramework& KRDevCtl::ImageFramework() const {
  return m_pImageFramework ? *m_pImageFramework : KRDevCtlRealImageFramework();
}

KR_SHEET_IMG* KRDevCtl::PipelineSheet() const {
  KRScanControllerDevice* sc = g_pScanControllerDevice;
  if (!sc) return nullptr;
  // With a start index of 10 and sheet index 2 this is record 12. Fetch it before the page's end
  // raises the sheet index.
  return sc->m_arrSheetImage.at(static_cast<long>(m_ulSheetIndex) + sc->m_DFCKStartIndex);
}

// Refreshes the three input fields on each call and leaves the result fields alone. The pointer
// leads into the sheet record itself; TakeSvcSheetResults copies the results back.
KRSVC_SHEET_INFO* KRDevCtl::SvcSheet(KR_SHEET_IMG* sheet) {
  if (!sheet) return nullptr;
  KRSVC_SHEET_INFO& s = sheet->stSvcSheet;
  s.ucHardwareType = static_cast<uint8_t>(sheet->iHardwareType);
  s.ucCarrierSheet = sheet->bCarrierSheet ? 1 : 0;
  s.slCarrierValue = sheet->iJudgementValue;
  return &s;
}

void KRDevCtl::TakeSvcSheetResults(KR_SHEET_IMG* sheet) {
  if (!sheet) return;
  const KRSVC_SHEET_INFO& s = sheet->stSvcSheet;
  sheet->ullDocumentKind = s.ullDocumentKind;
  sheet->bFrontBlank = s.ucFrontBlank != 0;
  sheet->bBackBlank = s.ucBackBlank != 0;
  sheet->bFrontFlagged = s.ucFrontCropFailed != 0;
  sheet->bBackFlagged = s.ucBackCropFailed != 0;
  sheet->bFrontBigPage = s.ucFrontBigPage != 0;
  sheet->bBackBigPage = s.ucBackBigPage != 0;
}

void KRDevCtl::SetDescriptionFields(ImageDescription** desc, const KR_IMAGE_PARAMS* params, const KRIMG* img) {
  if (!desc || !*desc || !params) return;
  // Plain dots per inch, not 16.16 fixed values.
  (*desc)->hRes = params->usResX;
  (*desc)->vRes = params->usResY;
  // Without an image the data size stays as it was, as the base pipeline wants after a decode.
  if (img) (*desc)->dataSize = static_cast<int32_t>(img->ulDataSize);
}

// The default for models without a preview: it clears the name and returns an error.
int KRDevCtl::DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool flag,
                                                std::filesystem::path* url) {
  (void)img;
  (void)desc;
  (void)flag;
  if (url) url->clear();
  KRDEV_LOG(kKRDevErrGeneral, "This model makes no original-image preview");
  return static_cast<int>(kKRDevErrGeneral);
}
