// A test controller derived from the real KRDevCtlPask whose device hooks are
// scripted and whose image hooks are real.
//
// Every hook that talks to the scanner (paper, scan, image data, page
// adjustment, pacing, preparation, counters, set-up, the scan thread's start)
// goes to a KRDevCtlScriptedModel, which records the call under the hook's
// name and answers from its sheet script and results. The image hooks are
// the real ones of KRDevCtlPask, KRDevCtlRell and KRDevCtlHoda (the option
// block, the automatic-size crop, the A3 carrier-sheet test, the edition's
// page pipeline, the original-image preview) and DoSetWindowInfo is Rell's,
// with SET WINDOW scripted; each of them is recorded in the scripted model
// too, and a result set there with setResult is returned in place of its work.
//
// DoImageProcess runs the base pipeline (KRDevCtl::DoImageProcess) when the
// scripted model's `pipeline` is Base, else the real one (the edition's). The
// scan thread CreateMainScanThread starts runs the scripted model's
// scanThreadBody with this controller. The scripted model must outlive this
// controller. Not copyable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "KRDevCtlPask.h"
#include "KRDevCtlScriptedModel.h"

namespace kr::test {

class KRDevCtlPaskTestModel : public KRDevCtlPask {
 public:
  KRDevCtlPaskTestModel(KRDevCtlScriptedModel& script, uint8_t hardwareType);
  ~KRDevCtlPaskTestModel() override;

  // ----- device hooks: scripted --------------------------------------------------------
  int DoInitailize(std::string* profileName) override;
  int DoCreateDevice() override;
  int DoReleaseDevice() override;
  int DoReadCustProps(uint16_t id, KR_PROPVALUE* value) override;
  int DoWriteCustProp(uint16_t id, KR_PROPVALUE value) override;
  int CreateMainScanThread() override;
  int DoCheckDeviceCondition() override;
  int DoCheckScanReady() override;
  int JobEnd() override;
  int DoButtonDectect(bool* pressed) override;
  int DoCheckReturnError(unsigned long code) override;
  int DoBatch(bool enter) override;
  int DoCheckPropList() override;
  int DoScanModeSetting() override;
  int DoADFCheck() override;
  int DoSendLUTTable() override;
  int DoTryLampOn() override;
  int DoLoadPaper(bool* firstSheet, bool* paperEnd) override;
  int DoStartScan() override;
  int DoGetImageData(char** front, unsigned long* frontSize, char** back, unsigned long* backSize) override;
  int DoAdjustmentAfterPageScan(bool firstPage, KR_IMAGEDATA_INFO* info) override;
  int DoScanDelay(bool firstPage, uint64_t* pageStart) override;
  int DoClearDeviceDataBuf(bool discard) override;
  int DoGetCount(unsigned long* c1, unsigned long* c2, unsigned long* c3) override;
  int DoClearCount(uint8_t which) override;
  int SetWindow(KRHoda_WINDOW_INFO* front, KRHoda_WINDOW_INFO* back) override;

  // ----- image hooks: real, recorded, forcible -----------------------------------------
  int DoSetWindowInfo() override;
  int DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) override;
  int DoStartImageProcessing(ImageDescription** desc, KR_IMAGE_PARAMS* params) override;
  int DoFinishImageProcessing() override;
  int DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE* image, void** block) override;
  int DoSingleFacePreProcess(KRIMG** img, ImageDescription** desc, bool front, KR_IMAGE_PARAMS* params) override;
  int DoDistortion(KRIMG** img, ImageDescription** desc, bool front) override;
  int DoCheckQTThreadSafe() override;
  bool IsA3CarrierSheetSize(unsigned long length) override;
  int DoCreateOriginaliPreviewImageData(KRIMG* img, ImageDescription** desc, bool flag,
                                        std::filesystem::path* url) override;

 private:
  KRDevCtlScriptedModel& script_;
};

}  // namespace kr::test
