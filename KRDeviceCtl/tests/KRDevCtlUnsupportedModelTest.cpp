// The controllers of the models this edition does not drive (Tavo, Norla,
// Norlai, Kiber, Lenk): every model hook answers the one "not supported"
// code, Initialize fails with it, a new controller is closed with an empty
// batch, the overhead model's controller is a Pask-family controller, and the
// mobile model drops a pending A3 half through the scan controller.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "KRDevCtlKiber.h"
#include "KRDevCtlLenk.h"
#include "KRDevCtlNorla.h"
#include "KRDevCtlNorlai.h"
#include "KRDevCtlPask.h"
#include "KRDevCtlTavo.h"
#include "KRDevErrorCodes.h"
#include "KRStandaloneScanController.h"
#include "KRUSBDriver.h"

namespace {

constexpr int kNotSupported = static_cast<int>(kKRDevErrModelNotSupported);

struct Model {
  const char* name;
  std::function<std::unique_ptr<KRDevCtl>()> make;
};

const std::vector<Model>& models() {
  static const std::vector<Model> all = {
      {"Tavo", [] { return std::make_unique<KRDevCtlTavo>(); }},
      {"Norla", [] { return std::make_unique<KRDevCtlNorla>(); }},
      {"Norlai", [] { return std::make_unique<KRDevCtlNorlai>(); }},
      {"Kiber", [] { return std::make_unique<KRDevCtlKiber>(); }},
      {"Lenk", [] { return std::make_unique<KRDevCtlLenk>(); }},
  };
  return all;
}

struct Hook {
  const char* name;
  std::function<int(KRDevCtl&)> call;
};

// Every hook of KRDevCtl with a result code, called as the base code calls them.
std::vector<Hook> hooks() {
  static char byte = 0;
  return {
      {"DoInitailize", [](KRDevCtl& c) { std::string p; return c.DoInitailize(&p); }},
      {"DoCreateDevice", [](KRDevCtl& c) { return c.DoCreateDevice(); }},
      {"DoReleaseDevice", [](KRDevCtl& c) { return c.DoReleaseDevice(); }},
      {"DoReadCustProps", [](KRDevCtl& c) { KR_PROPVALUE v{}; return c.DoReadCustProps(31, &v); }},
      {"DoWriteCustProp", [](KRDevCtl& c) { return c.DoWriteCustProp(34, KR_PROPVALUE{}); }},
      {"CreateMainScanThread", [](KRDevCtl& c) { return c.CreateMainScanThread(); }},
      {"DoCheckDeviceCondition", [](KRDevCtl& c) { return c.DoCheckDeviceCondition(); }},
      {"DoCheckScanReady", [](KRDevCtl& c) { return c.DoCheckScanReady(); }},
      {"DoCheckReturnError", [](KRDevCtl& c) { return c.DoCheckReturnError(0xD0020005); }},
      {"DoCheckPropList", [](KRDevCtl& c) { return c.DoCheckPropList(); }},
      {"DoScanModeSetting", [](KRDevCtl& c) { return c.DoScanModeSetting(); }},
      {"DoSetWindowInfo", [](KRDevCtl& c) { return c.DoSetWindowInfo(); }},
      {"DoADFCheck", [](KRDevCtl& c) { return c.DoADFCheck(); }},
      {"DoSendLUTTable", [](KRDevCtl& c) { return c.DoSendLUTTable(); }},
      {"DoTryLampOn", [](KRDevCtl& c) { return c.DoTryLampOn(); }},
      {"DoLoadPaper", [](KRDevCtl& c) { bool f = true, e = false; return c.DoLoadPaper(&f, &e); }},
      {"DoStartScan", [](KRDevCtl& c) { return c.DoStartScan(); }},
      {"DoGetImageData",
       [](KRDevCtl& c) {
         char* f = nullptr;
         char* b = nullptr;
         unsigned long fs = 0, bs = 0;
         return c.DoGetImageData(&f, &fs, &b, &bs);
       }},
      {"DoAdjustmentAfterPageScan", [](KRDevCtl& c) { return c.DoAdjustmentAfterPageScan(true, nullptr); }},
      {"DoScanDelay", [](KRDevCtl& c) { uint64_t t = 0; return c.DoScanDelay(true, &t); }},
      {"DoClearDeviceDataBuf", [](KRDevCtl& c) { return c.DoClearDeviceDataBuf(true); }},
      {"DoStartImageProcessing", [](KRDevCtl& c) { return c.DoStartImageProcessing(nullptr, nullptr); }},
      {"DoFinishImageProcessing", [](KRDevCtl& c) { return c.DoFinishImageProcessing(); }},
      {"DoPrepareOptionImageProcessParams",
       [](KRDevCtl& c) { void* block = &byte; return c.DoPrepareOptionImageProcessParams(nullptr, &block); }},
      {"DoSingleFacePreProcess", [](KRDevCtl& c) { return c.DoSingleFacePreProcess(nullptr, nullptr, true, nullptr); }},
      {"DoDistortion", [](KRDevCtl& c) { return c.DoDistortion(nullptr, nullptr, true); }},
      {"DoGetCount", [](KRDevCtl& c) { unsigned long a = 0, b = 0, d = 0; return c.DoGetCount(&a, &b, &d); }},
      {"DoClearCount", [](KRDevCtl& c) { return c.DoClearCount(1); }},
      {"DoCheckQTThreadSafe", [](KRDevCtl& c) { return c.DoCheckQTThreadSafe(); }},
  };
}

TEST(KRDevCtlUnsupportedModel, EveryHookAnswersNotSupported) {
  for (const Model& m : models()) {
    SCOPED_TRACE(m.name);
    std::unique_ptr<KRDevCtl> ctl = m.make();
    for (const Hook& h : hooks()) EXPECT_EQ(h.call(*ctl), kNotSupported) << h.name;
    bool pressed = true;
    EXPECT_EQ(ctl->DoButtonDectect(&pressed), kNotSupported);
    EXPECT_FALSE(pressed);
    EXPECT_FALSE(ctl->IsA3CarrierSheetSize(420));
  }
}

TEST(KRDevCtlUnsupportedModel, ANewControllerIsClosedWithAnEmptyBatchAndCannotBeInitialised) {
  KRUSBDriver usb;
  for (const Model& m : models()) {
    SCOPED_TRACE(m.name);
    std::unique_ptr<KRDevCtl> ctl = m.make();
    EXPECT_FALSE(ctl->GetDeviceConnectStatus());
    EXPECT_TRUE(ctl->m_bFirstPage.load());
    EXPECT_EQ(ctl->m_ulSheetCount.load(), 0u);
    EXPECT_EQ(ctl->Initialize(&usb), kNotSupported);
    // Nothing past the model's own set-up was made.
    EXPECT_EQ(ctl->GetDeviceColorWorld(), nullptr);
    EXPECT_EQ(ctl->GetImageThreadMutex(), nullptr);
    EXPECT_FALSE(ctl->GetDeviceConnectStatus());
  }
}

TEST(KRDevCtlUnsupportedModel, TheOverheadModelIsAPaskFamilyController) {
  static_assert(std::is_base_of_v<KRDevCtlPask, KRDevCtlLenk>);
  std::unique_ptr<KRDevCtl> lenk = std::make_unique<KRDevCtlLenk>();
  EXPECT_NE(dynamic_cast<KRDevCtlPask*>(lenk.get()), nullptr);
  std::unique_ptr<KRDevCtl> tavo = std::make_unique<KRDevCtlTavo>();
  EXPECT_EQ(dynamic_cast<KRDevCtlPask*>(tavo.get()), nullptr);
}

TEST(KRDevCtlUnsupportedModel, TheMobileModelDropsAPendingA3HalfOnce) {
  KRStandaloneScanController sc;
  g_pScanControllerDevice = &sc;
  std::vector<KR_SHEET_IMG*> sheets;
  for (int i = 0; i < 3; ++i) {
    sheets.push_back(new KR_SHEET_IMG{});
    sc.m_arrSheetImage.append(sheets.back());
  }
  KRDevCtlKiber kiber;

  // Nothing pending: the scan controller's sheets stay.
  kiber.DeleteLastScannedA3SheetImageForKiberWhenStopScan();
  EXPECT_EQ(sc.m_arrSheetImage.count(), 3u);

  kiber.m_lA3HalfSheetIndex = 1;
  kiber.DeleteLastScannedA3SheetImageForKiberWhenStopScan();
  EXPECT_EQ(sc.m_arrSheetImage.snapshot(), (std::vector<KR_SHEET_IMG*>{sheets[0], sheets[2]}));
  EXPECT_EQ(kiber.m_lA3HalfSheetIndex.load(), -1);

  // The half is gone: a second release removes nothing more.
  kiber.DeleteLastScannedA3SheetImageForKiberWhenStopScan();
  EXPECT_EQ(sc.m_arrSheetImage.count(), 2u);

  // Without a scan controller the pending state is still cleared.
  g_pScanControllerDevice = nullptr;
  kiber.m_lA3HalfSheetIndex = 0;
  kiber.DeleteLastScannedA3SheetImageForKiberWhenStopScan();
  EXPECT_EQ(kiber.m_lA3HalfSheetIndex.load(), -1);
  EXPECT_EQ(sc.m_arrSheetImage.count(), 2u);
}

}  // namespace
