// The page pipeline of the edition's scanners: a job of duplex A4 300 dpi
// sheets through the real scan and transfer threads, the scripted model with
// the edition's image hooks and pipeline (automatic mode, then fixed mode 1 as
// a second job), and the real image framework, with the processing a new
// partner profile asks for (rotation, blank-page skip, automatic colour). The
// bench's scan controller saves each handed-over face as a JPEG file below the
// bench root, as the scan controller's saving step does. The preview each face
// operation makes (for the scan window, which the bench has none of) is
// disposed as it comes out of the framework.
//
// The thread's global record is the edition's: the colour world of the device
// profile its controller names and the document gamma table.
//
// The pages are what users feed: rendered text in real glyphs (varied line
// counts and point sizes, a few pages upside down or sideways), photographs
// and a blank sheet with dust, each turned by up to 3 degrees on the scanner's
// dark background, JPEG quality 85; no two faces are alike.
//
// The process binds itself to the idlest core it may use (the target is
// stated for one core) once the pages are rendered; the jobs' scan and
// transfer threads share that core. A face's time is the CPU time of the
// transfer thread in the framework calls the pipeline makes for that face,
// plus the scan controller's re-encode of it: the face operation (fixed mode:
// crop, deskew, blank judgement, orientation, colour choice, preview;
// automatic mode: the finishing stage, and a retry's crop) and the re-encode
// go to their face; the page's decodes, the automatic mode's first stage over
// both faces and the carrier-sheet judgement are split evenly over the page's
// faces. CPU time, not wall-clock time, so that neither the scan thread nor
// another process on the core is counted; the framework starts no thread, so
// its whole work is on the transfer thread. Beside it are printed the
// wall-clock medians (of the timed calls, and of the transfer thread's page
// time per face, with the share of the page time the timed calls cover, a
// check that the attribution misses nothing large) and the CPU time the other
// threads took. The orientation engine starts with the first job's transfer
// thread (the framework's set-up, before the first page) and is kept for the
// process: its start is in the time beside the page operations.
//
// Prints per run the total and per-sheet seconds; the per-face median, p90
// and maximum over all faces and over the text faces (the 120 ms target is a
// median over text pages); the medians of the parts; the resident memory
// after sheets 1, 5, 10 and the last (flat: no growth beyond noise). Checks
// that every face was handed over, that exactly the blank faces were skipped
// and every other face saved, none of them left sideways (landscape), that the
// automatic mode saved exactly the photographs in colour and delivered every
// page (fixed mode 1 leaves its delivery to the end of the job). Exits
// non-zero when a job went wrong, never for a time over the target. Run from a
// build with -DKR_SANITIZE=OFF. Runs in KR_ROOT, or in a temporary root it
// removes. The configuration store is not opened (its values read as 0); the
// trace log is off and console lines are counted, not printed.
//
//   bench_image_pipeline [sheets=20]
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "KRConsoleLog.h"
#include "KRDevCtl.h"
#include "KRDevCtlScriptedModel.h"
#include "KRStandaloneScanController.h"
#include "KRTempFile.h"
#include "KRTraceRing.h"
#include "KRUSBDriver.h"
#include "KrBenchCore.h"
#include "KrBenchMemory.h"
#include "KrBenchRoot.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrImgFixtures.h"

namespace fx = kr::img::fixtures;

namespace {

using Clock = std::chrono::steady_clock;
using kr::bench::statusKb;
using kr::test::KRDevCtlScriptedModel;

constexpr int kDpi = 300;
constexpr int kJpegQuality = 85;
constexpr int kMarginPx = 40;      // dark background around the turned sheet
constexpr double kTargetMs = 120;  // per face, median, one core
// The colour profile the edition's controller names (its DoInitailize).
constexpr const char* kDeviceProfile = "Korrivan Yumbo.icm";

double msSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

using kr::bench::cpuSeconds;

// Nearest-rank percentile (q in 0..1) of `v`; 0 for none.
double percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())));
  return v[std::clamp<size_t>(rank, 1, v.size()) - 1];
}

// ----- the pages ----------------------------------------------------------------------------

enum class Kind { Text, Photo, Dust };

// What face `f` of the job shows (faces 2i and 2i+1 are sheet i's front and
// back). Over every 20 faces: 17 text pages (two upside down, two sideways),
// two photographs and one blank back with dust.
struct FacePlan {
  Kind kind = Kind::Text;
  int lines = 40;
  double points = 11;
  int quarterTurns = 0;  // clockwise
  double angleDeg = 0;
};

FacePlan planFor(int f) {
  static const double kPoints[] = {9, 10, 11, 12, 14};
  const int k = f % 20;
  FacePlan p;
  p.kind = k == 4 || k == 15 ? Kind::Photo : k == 11 ? Kind::Dust : Kind::Text;
  p.lines = 14 + (f * 11) % 37;  // 14 .. 50, as many as fit the page
  p.points = kPoints[(f * 3) % 5];
  p.quarterTurns = k == 2 || k == 9 ? 2 : k == 6 ? 1 : k == 17 ? 3 : 0;
  p.angleDeg = ((f * 7) % 9 - 4) * 0.75;  // -3 .. +3 degrees
  return p;
}

struct Face {
  std::vector<uint8_t> jpeg;
  int width = 0, height = 0;
};

Face renderFace(int f) {
  const FacePlan plan = planFor(f);
  QImage page = plan.kind == Kind::Photo  ? fx::photoPage(kDpi)
                : plan.kind == Kind::Dust ? fx::dustPage(kDpi, 10, static_cast<unsigned>(f) + 1)
                                          : fx::textPage(kDpi, plan.lines, plan.points);
  if (plan.quarterTurns) page = fx::turned(page, plan.quarterTurns);
  const QImage scan = fx::onDarkBackground(page, plan.angleDeg, kMarginPx);
  return {fx::toJpeg(scan, kDpi, kJpegQuality), scan.width(), scan.height()};
}

// ----- timing -------------------------------------------------------------------------------

// The parts of a face's time.
enum Part { kDecode, kFirstStage, kFaceOp, kEncode, kOther, kParts };

// Milliseconds of timed calls: CPU time of the calling thread per part, and
// wall-clock time.
struct Spent {
  double cpu[kParts] = {};
  double wall = 0;
};

// The timed calls of one page, on the transfer thread while it runs the page.
struct PageClock {
  Spent shared;   // split evenly over the page's faces
  Spent face[2];  // front, back
};
thread_local PageClock* tPage = nullptr;

// Runs `call` and adds its time to the page being processed by this thread:
// to the face (0 front, 1 back) or, for -1, to the page's shared time. Calls
// outside a page (on the scan thread) are not counted.
template <typename Call>
auto timed(Part part, int face, Call&& call) {
  const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto start = Clock::now();
  auto result = call();
  if (tPage) {
    Spent& to = face < 0 ? tPage->shared : tPage->face[face];
    to.cpu[part] += 1000 * (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart);
    to.wall += msSince(start);
  }
  return result;
}

// One face's time (ms): the CPU time of its parts and their sum, the
// wall-clock time of its calls, and the transfer thread's page time (wall)
// per face.
struct FaceTime {
  double part[kParts] = {};
  double cpu = 0;
  double wall = 0;
  double pageShare = 0;
};

// ----- the scan controller ------------------------------------------------------------------

// The scan controller's side of the job: saves each face with an image into
// `folder` (the re-encode timed for its face) and fills the page information,
// counts hand-overs, skipped blank faces, saves (by colour and shape) and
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
    if (!face->theKRIMG || !face->hDesc) {
      if (!face->theKRIMG && !face->hDesc) skippedBlank.push_back(n);
      return 0;
    }
    if (!pageInfo || face->siDFCKStatus == kKRSheetDoubleFeed) return 0;
    const KRIMG& img = *face->theKRIMG;
    // Compressing writes the compressed size into the description: a copy.
    ImageDescriptionHandle desc = KrSvcCopyImageDescription(face->hDesc);
    KrSvcHandle jpeg = nullptr;
    KrSvcErr rc = kKrSvcErrMemory;
    if (desc)
      rc = timed(kEncode, face->bFront ? 0 : 1,
                 [&] { return KrSvcCompressJPEG(face->theKRIMG, desc, 512, face->uiImageType, &jpeg); });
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
    (img.usDepth == 24 ? colour : img.usDepth == 8 ? grey : mono).fetch_add(1);
    if (img.ulWidth > img.ulHeight) landscape.fetch_add(1);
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
    if (pageInfo && (pageInfo->szDocumentPath[0] || pageInfo->szBackImagePath[0])) delivered.fetch_add(1);
    return 0;
  }

  std::atomic<int> handedOver{0}, saved{0}, delivered{0}, lastPages{0};
  std::vector<int> skippedBlank;  // numbers of the faces handed over blank (transfer thread only)
  std::atomic<int> colour{0}, grey{0}, mono{0}, landscape{0};
  std::atomic<unsigned long> error{0};

 private:
  std::filesystem::path folder_;
};

// ----- the framework ------------------------------------------------------------------------

// The real framework, every call timed for its face or its page, with each
// face's preview disposed as it comes out.
class BenchFramework final : public KRDevCtlImageFramework {
  using Base = KRDevCtlImageFramework;

 public:
  KrSvcErr ReadJPEG(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                    int32_t resolution) override {
    return timed(kDecode, -1, [&] { return Base::ReadJPEG(data, size, desc, img, resolution); });
  }
  KrSvcErr SplitJPEG(char** data1, char** data2, uint32_t* size1, uint32_t* size2,
                     ImageDescriptionHandle* desc) override {
    return timed(kDecode, -1, [&] { return Base::SplitJPEG(data1, data2, size1, size2, desc); });
  }
  KrSvcErr ReadSplitedJPEG(const void* data, uint32_t size, ImageDescriptionHandle desc, KRIMG** img,
                           int32_t resolution) override {
    return timed(kDecode, -1, [&] { return Base::ReadSplitedJPEG(data, size, desc, img, resolution); });
  }
  KrSvcErr ReadJPEGForSubImage(const void* data, uint32_t size, ImageDescriptionHandle* desc, KRIMG** img,
                               uint32_t height, uint32_t offset) override {
    return timed(kOther, -1, [&] { return Base::ReadJPEGForSubImage(data, size, desc, img, height, offset); });
  }
  KrSvcErr GetScaleCopy(const KRIMG* img, KRIMG** grey, ImageDescriptionHandle desc) override {
    return timed(kOther, -1, [&] { return Base::GetScaleCopy(img, grey, desc); });
  }
  bool IsCarrierSheet(const KRIMG* grey, ImageDescriptionHandle desc, int32_t* aux, int32_t option,
                      int32_t* value) override {
    return timed(kOther, -1, [&] { return Base::IsCarrierSheet(grey, desc, aux, option, value); });
  }
  KrSvcErr UniteImages(KRIMG** out, const KRIMG* img1, ImageDescriptionHandle desc1, const KRIMG* img2,
                       ImageDescriptionHandle desc2, int32_t half, int32_t unite, uint8_t directionAdjust,
                       uint8_t* turned, int32_t reserved, KRSVC_A3_PAGE_SIZE_PROPERTY a3PageSize, uint8_t hardwareType,
                       int32_t languageCode) override {
    return timed(kOther, -1, [&] {
      return Base::UniteImages(out, img1, desc1, img2, desc2, half, unite, directionAdjust, turned, reserved,
                               a3PageSize, hardwareType, languageCode);
    });
  }
  KrSvcErr DoSingleFaceImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                    ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                    int32_t front, int32_t reserved, const KRSVC_IMAGE_PARAMS* params,
                                    BLANK_PAPER_INFO* blank, KRSVC_SHEET_INFO* sheet) override {
    const KrSvcErr rc = timed(kFaceOp, front == 1 ? 0 : 1, [&] {
      return Base::DoSingleFaceImageProcess(img, desc, outImg, outDesc, preview, flags, front, reserved, params, blank,
                                            sheet);
    });
    dropPreview(preview);
    return rc;
  }
  KrSvcErr DoSingleFaceFinishImageProcess(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                          ImageDescriptionHandle* outDesc, KrSvcHandle* preview, uint32_t* flags,
                                          int32_t face, const KRSVC_IMAGE_PARAMS* params, BLANK_PAPER_INFO* blank,
                                          unsigned long value, KRSVC_SHEET_INFO* sheet) override {
    const KrSvcErr rc = timed(kFaceOp, face == 1 ? 0 : 1, [&] {
      return Base::DoSingleFaceFinishImageProcess(img, desc, outImg, outDesc, preview, flags, face, params, blank,
                                                  value, sheet);
    });
    dropPreview(preview);
    return rc;
  }
  KrSvcErr DoPreImageProcess(KRIMG* imgF, ImageDescriptionHandle descF, KRIMG** outF, ImageDescriptionHandle* outDescF,
                             unsigned long* valueF, KRIMG* imgB, ImageDescriptionHandle descB, KRIMG** outB,
                             ImageDescriptionHandle* outDescB, unsigned long* valueB, const KRSVC_IMAGE_PARAMS* params,
                             KRSVC_SHEET_INFO* sheet) override {
    return timed(kFirstStage, -1, [&] {
      return Base::DoPreImageProcess(imgF, descF, outF, outDescF, valueF, imgB, descB, outB, outDescB, valueB, params,
                                     sheet);
    });
  }
  KrSvcErr DoCropProcessForMavlorinRetry(KRIMG* img, ImageDescriptionHandle desc, KRIMG** outImg,
                                         ImageDescriptionHandle* outDesc, int32_t front,
                                         const KRSVC_IMAGE_PARAMS* params, KRSVC_SHEET_INFO* sheet) override {
    retries.fetch_add(1);
    return timed(kFaceOp, front == 1 ? 0 : 1,
                 [&] { return Base::DoCropProcessForMavlorinRetry(img, desc, outImg, outDesc, front, params, sheet); });
  }
  KrSvcErr DoCreatePreviewImageData(const KRIMG* img, ImageDescriptionHandle desc, KrSvcHandle* handle, uint32_t* size,
                                    bool front, const KRSVC_SHEET_INFO* sheet) override {
    return timed(kOther, front ? 0 : 1,
                 [&] { return Base::DoCreatePreviewImageData(img, desc, handle, size, front, sheet); });
  }

  std::atomic<int> previews{0}, retries{0};

 private:
  void dropPreview(KrSvcHandle* preview) {
    if (!preview || !*preview) return;
    KrSvcDisposeHandle(*preview);
    *preview = nullptr;
    previews.fetch_add(1);
  }
};

// ----- the model ----------------------------------------------------------------------------

// The scripted model running the edition's pipeline; times each page and
// gives its faces their times, notes the resident size and the transfer
// thread's CPU time after each page.
class BenchModel final : public KRDevCtlScriptedModel {
 public:
  explicit BenchModel(int sheets) : rssAfter(static_cast<size_t>(sheets) + 1, -1) {
    pipelineHooks = true;
    pipeline = Pipeline::Edition;
  }
  int DoImageProcess(KR_IMAGE_PARAMS* params, bool firstPage) override {
    const int faces = params && params->pBackData ? 2 : 1;
    PageClock page;
    tPage = &page;
    const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    const int rc = KRDevCtlScriptedModel::DoImageProcess(params, firstPage);
    const double pageMs = msSince(start);
    pageCpu += cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    pageWall += pageMs;
    tPage = nullptr;
    for (int f = 0; f < faces; ++f) {
      FaceTime t;
      for (int p = 0; p < kParts; ++p) {
        t.part[p] = page.face[f].cpu[p] + page.shared.cpu[p] / faces;
        t.cpu += t.part[p];
      }
      t.wall = page.face[f].wall + page.shared.wall / faces;
      t.pageShare = pageMs / faces;
      timedWall += t.wall;
      faceTimes.push_back(t);
    }
    const size_t n = static_cast<size_t>(pages.fetch_add(1) + 1);
    if (n < rssAfter.size()) rssAfter[n] = statusKb("VmRSS");
    if (rc != 0) failures.fetch_add(1);
    return rc;
  }
  // Written by the transfer thread only, read after the job.
  std::vector<long> rssAfter;
  std::vector<FaceTime> faceTimes;
  double pageCpu = 0;    // s
  double pageWall = 0;   // ms
  double timedWall = 0;  // ms, of the timed calls
  std::atomic<int> pages{0}, failures{0};
};

// ----- a job --------------------------------------------------------------------------------

struct Run {
  const char* name;
  int32_t scanType;
  bool automatic;  // chooses the colour per face and delivers page by page
};

struct JobPages {
  std::vector<kr::test::KRScriptedSheet> sheets;
  std::vector<Kind> kinds;  // by face, in the order of the hand-overs
  std::vector<int> blank;   // numbers (from 1) of the blank faces
  int photos = 0;
};

std::string numbers(const std::vector<int>& v) {
  std::string s;
  for (int n : v) s += (s.empty() ? "" : " ") + std::to_string(n);
  return s.empty() ? "none" : s;
}

// The per-face figures of a job: all faces, and the text pages (the target's
// input) alone.
void printTimes(const char* name, const std::vector<FaceTime>& times, const std::vector<Kind>& kinds,
                const BenchModel& model) {
  std::vector<double> all, text, wall, page, part[kParts];
  for (size_t i = 0; i < times.size(); ++i) {
    const FaceTime& t = times[i];
    all.push_back(t.cpu);
    if (i < kinds.size() && kinds[i] == Kind::Text) text.push_back(t.cpu);
    wall.push_back(t.wall);
    page.push_back(t.pageShare);
    for (int p = 0; p < kParts; ++p) part[p].push_back(t.part[p]);
  }
  const double textMedian = percentile(text, 0.5);
  std::printf(
      "%s: per face (CPU ms, one core): all %zu faces median %.1f, p90 %.1f, max %.1f; %zu text faces "
      "median %.1f, p90 %.1f; target median <= %.0f on text: %s\n",
      name, all.size(), percentile(all, 0.5), percentile(all, 0.9), percentile(all, 1.0), text.size(), textMedian,
      percentile(text, 0.9), kTargetMs, textMedian <= kTargetMs ? "met" : "missed");
  std::printf(
      "%s: per face medians (CPU ms): decode %.1f, first stage %.1f, face operation %.1f, re-encode %.1f, "
      "other %.1f\n",
      name, percentile(part[kDecode], 0.5), percentile(part[kFirstStage], 0.5), percentile(part[kFaceOp], 0.5),
      percentile(part[kEncode], 0.5), percentile(part[kOther], 0.5));
  std::printf(
      "%s: per face wall clock (ms): timed calls median %.1f, page time per face median %.1f; the timed calls "
      "are %.1f %% of the page time\n",
      name, percentile(wall, 0.5), percentile(page, 0.5),
      model.pageWall > 0 ? 100 * model.timedWall / model.pageWall : 0.0);
}

// One job; false when it went wrong.
bool runJob(const Run& run, const JobPages& job, const std::string& root) {
  const int count = static_cast<int>(job.sheets.size());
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
    // The colour world of the device profile the edition's controller names,
    // and its document-mode gamma table (GAMMA_CONV_TYPE 1 selects it), from
    // the bundle (copied into the bench's own by main).
    model.setProfileName(kDeviceProfile);
    GAMMA_LUT* doc = nullptr;
    const KrSvcURL docUrl = kr::bundle::mainBundle().resourcesPath() + "/Docmode.gmm";
    if (KrSvcReadGammaLUTForDoc(&docUrl, &doc) != 0) {
      std::fprintf(stderr, "no document gamma table at %s\n", docUrl.c_str());
      g_pScanControllerDevice = nullptr;
      return false;
    }
    model.setDocGammaLUT(doc);  // the controller frees it
    if (model.Initialize(&driver) != 0) {
      std::fprintf(stderr, "the controller could not be initialised\n");
      g_pScanControllerDevice = nullptr;
      return false;
    }
    model.SetImageFramework(&framework);
    model.scanThreadBody = &KRDevCtl::ScanPapers;
    model.setSheets(job.sheets);
    g_pobjActiveDeviceCtl = &model;

    const long before = statusKb("VmRSS");
    const double cpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    const double mainCpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    if (model.Start() != 0 || !model.WaitForScanThreadEnd(600000)) {
      std::fprintf(stderr, "%s: the job did not run to its end\n", run.name);
      ok = false;
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double besideCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart -
                             (cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - mainCpuStart) - model.pageCpu;
    auto mib = [&](int sheet) { return model.rssAfter[static_cast<size_t>(sheet)] / 1024.0; };
    std::printf("%s: %d duplex sheets at %d dpi: %.2f s, %.3f s per sheet\n", run.name, count, kDpi, seconds,
                seconds / count);
    printTimes(run.name, model.faceTimes, job.kinds, model);
    std::printf(
        "%s: CPU of the page operations %.2f s; beside them (scan thread, transfer thread between pages) "
        "%.3f s, %.1f ms per sheet\n",
        run.name, model.pageCpu, besideCpu, 1000 * besideCpu / count);
    std::vector<int> marks;
    for (int sheet : {1, 5, 10, count})
      if (sheet <= count && std::find(marks.begin(), marks.end(), sheet) == marks.end()) marks.push_back(sheet);
    std::string memory;
    for (int sheet : marks) {
      char item[48];
      std::snprintf(item, sizeof item, ", %s%d %.1f", memory.empty() ? "after sheet " : "", sheet, mib(sheet));
      memory += item;
    }
    std::printf("%s: resident memory (MiB): before %.1f%s\n", run.name, before / 1024.0, memory.c_str());
    const int faces = 2 * count;
    const int wantSaved = faces - static_cast<int>(job.blank.size());
    const int wantDelivered = run.automatic ? count : 0;
    std::printf(
        "%s: faces handed over %d (want %d), saved %d (want %d), pages delivered %d (want %d), "
        "previews %d, retries %d\n",
        run.name, controller.handedOver.load(), faces, controller.saved.load(), wantSaved, controller.delivered.load(),
        wantDelivered, framework.previews.load(), framework.retries.load());
    std::printf("%s: faces skipped as blank: %s (want %s)\n", run.name, numbers(controller.skippedBlank).c_str(),
                numbers(job.blank).c_str());
    const bool colourRight = !run.automatic || controller.colour.load() == job.photos;
    std::printf("%s: saved faces in colour %d%s, grey %d, black and white %d; landscape %d (want 0)\n", run.name,
                controller.colour.load(), run.automatic ? (" (want " + std::to_string(job.photos) + ")").c_str() : "",
                controller.grey.load(), controller.mono.load(), controller.landscape.load());
    if (controller.handedOver.load() != faces || controller.skippedBlank != job.blank ||
        controller.saved.load() != wantSaved || controller.delivered.load() != wantDelivered ||
        controller.landscape.load() != 0 || !colourRight || controller.error.load() != 0 ||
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
  kr::folders::confineEnvironmentToRoot();  // Qt's runtime folder too
  // The staged manager bundle's device profile and gamma table, read as the
  // edition's controller reads them.
  std::map<std::string, std::string> resources;
  for (const char* name : {kDeviceProfile, "Docmode.gmm"}) {
    std::ifstream in(std::string(KR_BENCH_RESOURCES) + "/" + name, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in || bytes.empty()) {
      std::fprintf(stderr, "%s missing in %s\n", name, KR_BENCH_RESOURCES);
      return 1;
    }
    resources[name] = std::move(bytes);
  }
  kr::test::KRScriptedInstallBundle(root + "/bundle", resources);
  // The device layer traces into the root's ring (a running manager's when there is one).
  const kr::log::ToolRing ring = kr::log::useRingForTool();
  static std::atomic<long> consoleLines{0};
  kr::log::setConsoleSink([](const std::string&, void*) { consoleLines.fetch_add(1); }, nullptr);

  // The pages are rendered before the process binds itself to one core, on
  // whatever threads the painting uses; every thread started later (the jobs'
  // scan and transfer threads) inherits the binding.
  const auto renderStart = Clock::now();
  JobPages job;
  job.sheets.resize(static_cast<size_t>(count));
  int text = 0, upsideDown = 0, sideways = 0;
  size_t jpegBytes = 0;
  int minW = 1 << 30, maxW = 0, minH = 1 << 30, maxH = 0;
  for (int f = 0; f < 2 * count; ++f) {
    const FacePlan plan = planFor(f);
    Face face = renderFace(f);
    if (face.jpeg.empty()) {
      std::fprintf(stderr, "the pages could not be made\n");
      return 1;
    }
    job.kinds.push_back(plan.kind);
    if (plan.kind == Kind::Dust) job.blank.push_back(f + 1);
    if (plan.kind == Kind::Photo) ++job.photos;
    if (plan.kind == Kind::Text) {
      ++text;
      if (plan.quarterTurns == 2) ++upsideDown;
      if (plan.quarterTurns % 2 == 1) ++sideways;
    }
    jpegBytes += face.jpeg.size();
    minW = std::min(minW, face.width), maxW = std::max(maxW, face.width);
    minH = std::min(minH, face.height), maxH = std::max(maxH, face.height);
    kr::test::KRScriptedSheet& s = job.sheets[static_cast<size_t>(f / 2)];
    if (f % 2 == 0) {
      s.front = std::move(face.jpeg);
      s.info = {0, 0, static_cast<uint32_t>(face.height)};
    } else {
      s.back = std::move(face.jpeg);
    }
  }
  std::printf(
      "pages: %d faces in %.1f s: %d text (%d upside down, %d sideways), %d photographs, %d blank with "
      "dust; A4 sheets turned by up to 3 degrees on the dark background, windows %d..%d x %d..%d px, "
      "JPEG quality %d, %.0f KiB a face\n",
      2 * count, msSince(renderStart) / 1000, text, upsideDown, sideways, job.photos,
      static_cast<int>(job.blank.size()), minW, maxW, minH, maxH, kJpegQuality,
      static_cast<double>(jpegBytes) / 1024 / (2 * count));

  const int core = kr::bench::bindToIdlestCore();
  if (core < 0) {
    std::fprintf(stderr, "cannot bind to one core\n");
    return 1;
  }
  std::printf("bound to core %d\n", core);

  const Run runs[] = {{"automatic mode", 0, true}, {"fixed mode 1", 1, false}};
  int rc = 0;
  for (const Run& run : runs)
    if (!runJob(run, job, root)) rc = 1;
  std::printf("console lines: %ld\n", consoleLines.load());
  kr::log::setConsoleSink(nullptr, nullptr);
  kr::log::releaseRingForTool(ring);
  if (!ownRoot.empty()) std::filesystem::remove_all(ownRoot);
  return rc;
}
