// The page pipeline of the edition's scanners: a job of duplex A4 300 dpi
// sheets (2480 x 3508 colour JPEGs of document-like pages on the scanner's dark
// background) through the real scan and transfer threads, the scripted model
// with the edition's image hooks and pipeline (automatic mode, then fixed mode
// 1 as a second job), and the real image framework, with the processing a new
// partner profile asks for (rotation, blank-page skip, automatic colour). The bench's scan
// controller saves each handed-over face as a JPEG file below the bench root,
// as the scan controller's saving step does, and counts hand-overs and
// delivered pages. The preview each face operation makes (for the scan
// window, which the bench has none of) is disposed as it comes out of the
// framework.
//
// Prints per run the total and per-sheet seconds and the resident memory after
// sheets 1, 5, 10 and the last (flat: no growth beyond noise), and checks that
// every face was handed over and saved and that the automatic mode delivered
// every page (fixed mode 1 leaves its delivery to the end of the job). Run
// from a build with -DKR_SANITIZE=OFF. Runs in KR_ROOT, or in a temporary root
// it removes. The configuration store is not opened (its values read as 0);
// the trace log is off and console lines are counted, not printed.
//
//   bench_image_pipeline [sheets=20]
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlPageMaker.h"
#include "KRDevCtlScriptedModel.h"
#include "KRStandaloneScanController.h"
#include "KRTempFile.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"

namespace {

using Clock = std::chrono::steady_clock;
using kr::bench::statusKb;
using kr::test::KRDevCtlScriptedModel;

constexpr uint32_t kWidth = 2480, kHeight = 3508, kDpi = 300;

// The scan controller's side of the job: saves each face with an image into
// `folder` and fills the page information, counts hand-overs, saves and
// deliveries, keeps the job's error.
class BenchController final : public KRStandaloneScanController {
 public:
  explicit BenchController(std::filesystem::path folder) : folder_(std::move(folder)) {}

  int scanComplete2mavlorin(KR_FACE_COMPRESS* face, bool lastPage, const KRDevValueMap*, KR_SCAN_PAGE_INFO* pageInfo,
                            int) override {
    if (lastPage) {
      lastPages.fetch_add(1);
      return 0;
    }
    if (!face) return 0;
    const int n = handedOver.fetch_add(1) + 1;
    if (!face->theKRIMG || !face->hDesc || !pageInfo || face->siDFCKStatus == kKRSheetDoubleFeed) return 0;
    // Compressing writes the compressed size into the description: a copy.
    ImageDescriptionHandle desc = KrSvcCopyImageDescription(face->hDesc);
    KrSvcHandle jpeg = nullptr;
    KrSvcErr rc = kKrSvcErrMemory;
    if (desc) rc = KrSvcCompressJPEG(face->theKRIMG, desc, 512, face->uiImageType, &jpeg);
    const std::filesystem::path path = folder_ / ("face" + std::to_string(n) + ".jpg");
    if (rc == 0) {
      KrSvcURL url = path.string();
      rc = KrSvcSaveJPEGImgFile(&jpeg, static_cast<uint32_t>((*desc)->dataSize), face->uiImageType, &url, nullptr);
    }
    KrSvcDisposeHandle(jpeg);
    KrSvcDisposeHandle(desc);
    if (rc != 0) return 0;
    char* field = face->bFront ? pageInfo->szDocumentPath : pageInfo->szBackImagePath;
    std::strncpy(field, path.c_str(), 255);
    saved.fetch_add(1);
    return 0;
  }
  int occurScanError(unsigned long code) override {
    error.store(code);
    return 0;
  }
  // A partner profile with the steps a new profile has on (rotation to
  // upright, the blank-page judgement, the colour found per face), saving
  // JPEG pages so that the automatic mode delivers them.
  void getScanProperty(KRDevValueMap* out, KR_SHEET_IMG*) override {
    if (!out) return;
    out->clear();
    out->setInt("File Format", 2);
    out->setInt("Button Defination", 3);  // both faces
    out->setInt("Muki Hosei", 1);
    out->setInt("Skip Blank Page", 1);
    out->setInt("Color Mode", 0);  // automatic
    out->setInt("Resolutions", 300);
  }
  int sendMavlorinNotifyAndSaveCopy(KR_SHEET_IMG*, KR_SCAN_PAGE_INFO* pageInfo, int) override {
    if (pageInfo && pageInfo->szDocumentPath[0] && pageInfo->szBackImagePath[0]) delivered.fetch_add(1);
    return 0;
  }

  std::atomic<int> handedOver{0}, saved{0}, delivered{0}, lastPages{0};
  std::atomic<unsigned long> error{0};

 private:
  std::filesystem::path folder_;
};

// The real framework, with each face's preview disposed as it comes out.
class BenchFramework final : public KRDevCtlImageFramework {
 public:
  KrSvcErr DoSingleFaceImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                    ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                    int32_t front, int32_t reserved, const KRSVC_IMAGE_PARAMS* params,
                                    BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet) override {
    const KrSvcErr rc = KRDevCtlImageFramework::DoSingleFaceImageProcess(img, desc, outImg, outDesc, preview, flags,
                                                                         front, reserved, params, blank, sheet);
    dropPreview(preview);
    return rc;
  }
  KrSvcErr DoSingleFaceFinishImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                          ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                          int32_t face, const KRSVC_IMAGE_PARAMS* params, BLANK_PAPER_INFO* blank,
                                          unsigned long value, KRSVC_SHEET_INFO* sheet) override {
    const KrSvcErr rc = KRDevCtlImageFramework::DoSingleFaceFinishImageProcess(
        img, desc, outImg, outDesc, preview, flags, face, params, blank, value, sheet);
    dropPreview(preview);
    return rc;
  }
  std::atomic<int> previews{0};

 private:
  void dropPreview(KrSvcHandle* preview) {
    if (!preview || !*preview) return;
    KrSvcDisposeHandle(*preview);
    *preview = nullptr;
    previews.fetch_add(1);
  }
};

// The scripted model running the edition's pipeline; notes the resident size
// after each page.
class BenchModel final : public KRDevCtlScriptedModel {
 public:
  explicit BenchModel(int sheets) : rssAfter(static_cast<size_t>(sheets) + 1, -1) {
    pipelineHooks = true;
    pipeline = Pipeline::Edition;
  }
  int DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) override {
    const int rc = KRDevCtlScriptedModel::DoImageProcess(params, firstPage);
    const size_t n = static_cast<size_t>(pages.fetch_add(1) + 1);
    if (n < rssAfter.size()) rssAfter[n] = statusKb("VmRSS");
    if (rc != 0) failures.fetch_add(1);
    return rc;
  }
  std::vector<long> rssAfter;  // written by the transfer thread only, read after the job
  std::atomic<int> pages{0}, failures{0};
};

struct Run {
  const char* name;
  int32_t scanType;
  int wantDelivered;  // per sheet
};

// One job; false when it went wrong.
bool runJob(const Run& run, const std::vector<kr::test::KRScriptedSheet>& sheets, const std::string& root) {
  const int count = static_cast<int>(sheets.size());
  const std::filesystem::path folder = std::filesystem::path(root) / "saved" / run.name;
  std::filesystem::create_directories(folder);
  BenchController controller(folder);
  controller.m_IsDeviceConnected.store(true);
  controller.m_ucHardWareType = kKRHardwareTypeEdition;
  controller.m_ScanningSettingForKRCrop.iScanType = run.scanType;
  g_pScanControllerDevice = &controller;

  bool ok = true;
  {
    KRUSBDriver driver;
    BenchFramework framework;
    BenchModel model(count);
    KR_SCAN_SETTINGS& s = model.GetScanSettings();
    s.SCAN_FACE = 3;
    s.SCAN_RES_X = s.SCAN_RES_Y = kDpi;
    s.PAGES_SIZE_CODE = 0x8001;
    s.COLOR_MODE = 1;
    s.MONO_LEVEL = 128;
    s.GAMMA_CONV_TYPE = 1;
    s.INCLINATION_ADJUST = 1;  // the fixed mode's rotation and blank-page skip, as the profile's
    s.BLANK_SKIP = 1;
    if (model.Initialize(&driver) != 0) {
      std::fprintf(stderr, "the controller could not be initialised\n");
      g_pScanControllerDevice = nullptr;
      return false;
    }
    model.SetImageFramework(&framework);
    model.scanThreadBody = &KRDevCtl::ScanPapers;
    model.setSheets(sheets);
    g_pobjActiveDeviceCtl = &model;

    const long before = statusKb("VmRSS");
    const auto start = Clock::now();
    if (model.Start() != 0 || !model.WaitForScanThreadEnd(600000)) {
      std::fprintf(stderr, "%s: the job did not run to its end\n", run.name);
      ok = false;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto mib = [&](int sheet) {
      return sheet >= 1 && sheet <= count ? model.rssAfter[static_cast<size_t>(sheet)] / 1024.0 : -1.0;
    };
    std::printf("%s: %d duplex sheets %ux%u at %u dpi: %.2f s, %.3f s per sheet\n", run.name, count, kWidth, kHeight,
                kDpi, seconds, seconds / count);
    std::printf("%s: resident memory (MiB): before %.1f, after sheet 1 %.1f, 5 %.1f, 10 %.1f, %d %.1f\n", run.name,
                before / 1024.0, mib(1), mib(5), mib(10), count, mib(count));
    const int wantDelivered = run.wantDelivered * count;
    std::printf("%s: faces handed over %d (want %d), saved %d, pages delivered %d (want %d), previews %d\n", run.name,
                controller.handedOver.load(), 2 * count, controller.saved.load(), controller.delivered.load(),
                wantDelivered, framework.previews.load());
    if (controller.handedOver.load() != 2 * count || controller.saved.load() != 2 * count ||
        controller.delivered.load() != wantDelivered || controller.error.load() != 0 ||
        controller.lastPages.load() != 1 || model.failures.load() != 0 || model.pages.load() != count) {
      std::printf("%s: the job went wrong: error 0x%08lx, failed pages %d, pages %d, last-page calls %d\n", run.name,
                  controller.error.load(), model.failures.load(), model.pages.load(), controller.lastPages.load());
      ok = false;
    }
    g_pobjActiveDeviceCtl = nullptr;
  }
  g_pScanControllerDevice = nullptr;
  DeleteTempFolder("ScanFiles");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 20;
  if (count < 1) {
    std::fprintf(stderr, "usage: bench_image_pipeline [sheets]\n");
    return 2;
  }
  std::string ownRoot;
  if (!kr::bench::useBenchRoot(&ownRoot)) return 1;
  const std::string root = std::getenv("KR_ROOT");
  kr::test::KRScriptedInstallBundle(root + "/bundle");
  dwTrcOnOffFlg = 0;
  static std::atomic<long> consoleLines{0};
  kr::log::setConsoleSink([](const std::string&, void*) { consoleLines.fetch_add(1); }, nullptr);

  std::vector<kr::test::KRScriptedSheet> sheets(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    kr::test::KRScriptedSheet& s = sheets[static_cast<size_t>(i)];
    s.front = kr::test::KRDocumentPageJpeg(kWidth, kHeight, kDpi, static_cast<uint32_t>(2 * i + 1));
    s.back = kr::test::KRDocumentPageJpeg(kWidth, kHeight, kDpi, static_cast<uint32_t>(2 * i + 2));
    s.info = {0, 0, kHeight};
    if (s.front.empty() || s.back.empty()) {
      std::fprintf(stderr, "the pages could not be made\n");
      return 1;
    }
  }

  const Run runs[] = {{"automatic mode", 0, 1}, {"fixed mode 1", 1, 0}};
  int rc = 0;
  for (const Run& run : runs)
    if (!runJob(run, sheets, root)) rc = 1;
  std::printf("console lines: %ld\n", consoleLines.load());
  kr::log::setConsoleSink(nullptr, nullptr);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return rc;
}
