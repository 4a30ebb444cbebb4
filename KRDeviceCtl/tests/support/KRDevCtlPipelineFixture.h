// Fixture base of the page pipeline's tests: the scripted model of the
// edition's scanner (hardware type 16, the edition's image hooks, 300 dpi
// colour duplex at the automatic size) with the scripted image framework
// installed, the configuration store opened on the test's own domain (the
// image-parameter builders read it), the device colour profile in the main
// bundle, the recording scan controller with a saving step and a preview
// disposer, and the real monitor bridge for the scan threads' posts.
//
// The saving step (the fake's onScanFace) acts as the scan controller's: a
// face with an image whose sheet kind is not 2 is compressed and written as a
// JPEG file below the sandbox, and its path goes into the page information
// (front: szDocumentPath, back: szBackImagePath); a double-fed sheet's face
// (kind 2) is kept, image and description, and disposed at tear-down. The
// preview step (onAddScanPreviewImage) disposes each handed-over handle.
//
// The scan controller starts in the automatic scan mode (iScanType 0) with
// settings {"File Format" 2, "Button Defination" 3, "Skip Blank Page" 0};
// tests change fake.m_ScanningSettingForKRCrop and fake.setScanProperty.
//
// A page runs through DoImageProcess directly (runPage, on the test thread,
// between KrSvcImgFrmwkInit and KrSvcImgFrmwkReset as the transfer thread
// does) or a whole job through Start and the real scan and transfer threads
// (runJob). Choose the pipeline with model->pipeline before either (the
// model's default, Scripted, runs none). Keep pages small (ASan): the makers
// default to 600 x 800 pixels at 300 dpi.
//
// The controller the cases run on is `ctl`: the scripted model itself, or,
// when a test program has installed a controller factory before the tests
// run, a controller the factory makes around the scripted model (one whose
// device hooks the scripted model scripts and whose image hooks are a real
// model's). `model` is the script either way: its sheets, results and
// recorded calls; state of the controller (settings, counters, carrier-sheet
// flags) is read and written through `ctl`.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "KRConfigTestUtil.h"
#include "KRDevCtl.h"
#include "KRDevCtlJobTestSupport.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevCtlScriptedFramework.h"
#include "KRDevCtlScriptedModel.h"
#include "KRMainControllerIface.h"
#include "KRNotificationCenter.h"
#include "KRUSBDriver.h"
#include "KrFakeScanController.h"

namespace kr::test {

class KRDevCtlPipelineFixture : public NConfig {
 protected:
  // One face handed to the scan controller (scanComplete2mavlorin, lastPage NO).
  struct FaceCall {
    bool front;
    int status;      // siDFCKStatus: the sheet kind
    int imageType;   // uiImageType
    int fileFormat;  // 1 PDF, 2 JPEG
    bool hasImage;
    int width;
    int height;
  };
  // One delivered page (sendMavlorinNotifyAndSaveCopy).
  struct DeliveredPage {
    std::string documentPath, previewPath, backImagePath, backThumbPath;
    int pageIndex;
  };

  static constexpr uint32_t kWidth = 600;
  static constexpr uint32_t kHeight = 800;
  static constexpr uint32_t kDpi = 300;

  void SetUp() override;
  void TearDown() override;

 public:
  // Makes the controller the cases run on around the scripted model (which
  // outlives it); null (the default) runs them on the scripted model itself.
  // Set before the tests run (a test program's static initialiser).
  using ControllerFactory = std::unique_ptr<KRDevCtl> (*)(KRDevCtlScriptedModel& script);
  static void setControllerFactory(ControllerFactory factory);

 protected:

  // ----- pages -------------------------------------------------------------------------
  static std::vector<uint8_t> documentPage(uint32_t seed = 1, uint32_t width = kWidth, uint32_t height = kHeight,
                                           uint32_t dpi = kDpi) {
    return KRDocumentPageJpeg(width, height, dpi, seed);
  }
  static std::vector<uint8_t> blankPage(uint32_t width = kWidth, uint32_t height = kHeight, uint32_t dpi = kDpi) {
    return KRBlankPageJpeg(width, height, dpi);
  }
  // Front in the left half, back in the right half (the base pipeline's split).
  static std::vector<uint8_t> twoFacePage(uint32_t faceWidth = kWidth, uint32_t height = kHeight,
                                          uint32_t dpi = kDpi) {
    return KRTwoFacePageJpeg(faceWidth, height, dpi);
  }
  // A page the real carrier-sheet judgement finds.
  static std::vector<uint8_t> carrierSheetPage(uint32_t width = kWidth, uint32_t height = kHeight,
                                               uint32_t dpi = kDpi) {
    return KRCarrierSheetJpeg(width, height, dpi);
  }
  // Document sheets for a job (front seed 2i+1, back seed 2i+2 when duplex).
  static std::vector<KRScriptedSheet> documentSheets(int count, bool duplex = true, uint32_t width = kWidth,
                                                     uint32_t height = kHeight);

  // ----- records -----------------------------------------------------------------------
  // A sheet record appended to the fake's m_arrSheetImage (hardware type 16);
  // the list owns it.
  KR_SHEET_IMG* addSheet(int32_t kind = kKRSheetNormal, bool carrierSheet = false);
  // Page parameters as the transfer thread builds them from the controller's
  // settings, with malloc'd copies of the faces. bDuplex is set when a back is
  // given; the base pipeline's two-face page is combinedParams.
  KR_IMAGE_PARAMS makeParams(const std::vector<uint8_t>& front, const std::vector<uint8_t>& back = {});
  KR_IMAGE_PARAMS combinedParams(const std::vector<uint8_t>& combined);
  // Frees what the pipeline left in the parameters (nothing after a sound page).
  static void freeParams(KR_IMAGE_PARAMS& p);

  // ----- running -------------------------------------------------------------------------
  // One page through ctl->DoImageProcess on the test thread, with the
  // framework initialised from the controller's global record and reset
  // after. Without an option block in `p` the controller's block is made (and
  // freed after) as the transfer thread does: the scripted model's
  // imageOptions block, when it has one.
  int runPage(KR_IMAGE_PARAMS& p, bool first);
  // A job of `sheets` through Start and the real scan and transfer threads
  // (KRDevCtl::ScanPapers); returns Start's result once the job has ended.
  int runJob(std::vector<KRScriptedSheet> sheets);

  // ----- what the scan controller saw ---------------------------------------------------
  std::vector<FaceCall> faceCalls() const;
  std::vector<DeliveredPage> deliveredPages() const;
  // Faces the saving step wrote (their files, in order), faces it could not write.
  std::vector<std::filesystem::path> savedFiles() const;
  int saveFailures() const;
  // Double-fed sheets' faces kept by the saving step.
  size_t keptFaces() const;
  // Preview handles disposed by the preview step; previews cleared (null handle).
  int previews() const;
  int previewClears() const;
  // Monitor notification names the main thread received, in order.
  QStringList notifications() const { return names_; }

  // Runs the main thread's event loop until `done` holds or `limit` passes.
  template <class F>
  bool eventually(F done, std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Delivers what the monitor bridge still holds for the main thread.
  void pump();

  KrFakeScanController& fake = scan;
  KRUSBDriver driver;
  KRDevCtlScriptedFramework framework;
  std::unique_ptr<KRDevCtlScriptedModel> model;
  KRDevCtl* ctl = nullptr;  // the controller under test (model.get() or the factory's)
  std::filesystem::path saveDir;

 private:
  void saveFace(KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO* pageInfo);
  static void processEventsOnce();

  KRIdentityMainController controller_;
  std::unique_ptr<KRDevCtl> made_;  // the factory's controller
  KRObserverToken token_ = 0;
  QStringList names_;
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> saved_;
  std::vector<std::pair<KRIMG*, ImageDescriptionHandle>> kept_;
  int saveFailures_ = 0;
  int previews_ = 0;
  int previewClears_ = 0;
  size_t handlesAtStart_ = 0;
};

template <class F>
bool KRDevCtlPipelineFixture::eventually(F done, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    processEventsOnce();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace kr::test
