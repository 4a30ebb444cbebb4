// The controllers of the models this edition does not drive (the ESC-command
// family, the mobile model and the overhead model): complete controller
// classes whose every model hook answers kKRDevErrModelNotSupported, so that
// an attached scanner of such a model fails cleanly at its initialisation
// instead of being driven by a controller of another model.
//
// KRDevCtlUnsupported<Base> overrides every hook of Base (KRDevCtl, or a model
// controller the class derives from); a button check also reports no press,
// IsA3CarrierSheetSize answers false. The constructors leave the device
// closed, m_bFirstPage set and the sheet count 0, as every controller does.
#pragma once

#include <string>

#include "KRDevCtl.h"
#include "KRDevErrorCodes.h"

template <class Base>
class KRDevCtlUnsupported : public Base {
 public:
  static constexpr int kCode = static_cast<int>(kKRDevErrModelNotSupported);

  int DoInitailize(std::string*) override { return kCode; }
  int DoCreateDevice() override { return kCode; }
  int DoReleaseDevice() override { return kCode; }
  int DoReadCustProps(uint16_t, KR_PROPVALUE*) override { return kCode; }
  int DoWriteCustProp(uint16_t, KR_PROPVALUE) override { return kCode; }
  int CreateMainScanThread() override { return kCode; }
  int DoCheckDeviceCondition() override { return kCode; }
  int DoCheckScanReady() override { return kCode; }
  int DoButtonDectect(bool* pressed) override {
    if (pressed) *pressed = false;
    return kCode;
  }
  int DoCheckReturnError(unsigned long) override { return kCode; }
  int DoCheckPropList() override { return kCode; }
  int DoScanModeSetting() override { return kCode; }
  int DoSetWindowInfo() override { return kCode; }
  int DoADFCheck() override { return kCode; }
  int DoSendLUTTable() override { return kCode; }
  int DoTryLampOn() override { return kCode; }
  int DoLoadPaper(bool*, bool*) override { return kCode; }
  int DoStartScan() override { return kCode; }
  int DoGetImageData(char**, unsigned long*, char**, unsigned long*) override { return kCode; }
  int DoAdjustmentAfterPageScan(bool, KR_IMAGEDATA_INFO*) override { return kCode; }
  int DoScanDelay(bool, uint64_t*) override { return kCode; }
  int DoClearDeviceDataBuf(bool) override { return kCode; }
  int DoStartImageProcessing(ImageDescription**, KR_IMAGE_PARAMS*) override { return kCode; }
  int DoFinishImageProcessing() override { return kCode; }
  int DoPrepareOptionImageProcessParams(KR_SCAN_IMAGE*, void**) override { return kCode; }
  int DoSingleFacePreProcess(KRIMG**, ImageDescription**, bool, KR_IMAGE_PARAMS*) override { return kCode; }
  int DoDistortion(KRIMG**, ImageDescription**, bool) override { return kCode; }
  int DoGetCount(unsigned long*, unsigned long*, unsigned long*) override { return kCode; }
  int DoClearCount(uint8_t) override { return kCode; }
  int DoCheckQTThreadSafe() override { return kCode; }
  bool IsA3CarrierSheetSize(unsigned long) override { return false; }
};
