// The scan controller's device view for programs that use the device layer
// without the manager (diagnostic tools, benchmarks): no scan job runs and no
// device slot has a controller. Programs override what they watch or need
// (for example a tool that takes arrivals into slot 1).
#pragma once

#include "KRScanControllerDevice.h"

class KRStandaloneScanController : public KRScanControllerDevice {
 public:
  // False: no scanner is added.
  bool checkCanDeviceAdd() override;
  // False: no device slot has a controller.
  bool isMobileOccupy() override;
  // Null for both slots.
  KRUSBDriver* slotControllerTransport(int slot) override;
  // The job calls answer 0 and change nothing.
  int scanComplete2mavlorin(KR_FACE_COMPRESS* face, bool lastPage, const KRDevValueMap* settings,
                            KR_SCAN_PAGE_INFO* pageInfo, int fileFormat) override;
  int scanComplete(KR_FACE_COMPRESS* face, bool lastPage) override;
  int occurScanError(unsigned long code) override;
  // Deletes the record of m_arrSheetImage (there are no files to delete).
  void removeSheetImageWithIndex(long index) override;
  // An empty map.
  void getScanProperty(KRDevValueMap* out, KR_SHEET_IMG* sheet) override;
  // 2 (JPEG).
  void getSaveFileType(int* out, KR_SHEET_IMG* sheet) override;
  int sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG* sheet, KR_SCAN_PAGE_INFO* pageInfo, int pageIndex) override;
  // No page sizes are known: (0, 0) and 0xC0000001.
  int paperSizeWidth(double* width, double* height, int code, uint8_t deviceType) override;
};
