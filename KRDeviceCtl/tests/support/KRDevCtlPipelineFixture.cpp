/*
 * Sets up a controller with scripted hardware and plays the scan controller's part around it, so
 * tests can run the page pipeline and look at what comes out. A page goes in directly through
 * runPage, or as scripted sheets through runJob and a real scan thread. Callbacks on the fake
 * controller save, keep or dispose of what the pipeline hands over, under one mutex, and the
 * accessors return copies or counts. Teardown stops the thread, releases the objects in order and
 * then compares the number of live image handles with the number at the start.
 */
#include "KRDevCtlPipelineFixture.h"

#include <QCoreApplication>
#include <QVariantMap>

#include <cstdlib>
#include <cstring>

#include "KRAppGlobals.h"
#include "KRDevCtlTestSeam.h"
#include "KRMonitorBridge.h"
#include "KRTempFile.h"
#include "KRUSBProductIDs.h"
#include "KrTestSandbox.h"

namespace kr::test {

namespace {

// Allocates with malloc because freeParams releases with free. Empty input gives a null pointer,
// which stands for a missing face.
char* mallocCopy(const std::vector<uint8_t>& bytes) {
  if (bytes.empty()) return nullptr;
  char* p = static_cast<char*>(std::malloc(bytes.size()));
  if (p) std::memcpy(p, bytes.data(), bytes.size());
  return p;
}

// Taking the array by reference keeps its size known to sizeof. At most 255 characters are copied,
// so the last byte stays 0: a path of 300 characters is cut to 255.
void copyPath(char (&field)[256], const std::string& path) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, path.c_str(), sizeof field - 1);
}

// Shared by all tests of the process and not reset by TearDown, so a factory stays in force until
// another is set. Null means that the scripted model itself is the controller.
KRDevCtlPipelineFixture::ControllerFactory gControllerFactory = nullptr;

}  // namespace

// Has to be called before SetUp, which reads the factory once.
void KRDevCtlPipelineFixture::setControllerFactory(ControllerFactory factory) { gControllerFactory = factory; }

void KRDevCtlPipelineFixture::SetUp() {
  NConfig::SetUp();
  // Taken before the fixture makes any image handle; TearDown expects exactly this count again.
  handlesAtStart_ = KrSvcLiveHandleCount();
  open(kKRHardwareTypeEdition);
  KRDevCtlSetWaitLimitMsForTest(30000);
  LOG_MODE = 0;

  g_pMainController = &controller_;
  // Delivers notifications left from earlier before the observer exists, so they do not end up in
  // names_.
  pump();
  // The observer captures this fixture, so TearDown has to remove it by its token.
  token_ = KRNotificationCenter::defaultCenter().addObserver(
      QString(), &controller_, [this](const KRNotification& n) { names_ << n.name; });

  fake.m_ucHardWareType = kKRHardwareTypeEdition;
  fake.m_IsDeviceConnected.store(true);
  KRUseJobScanSettings(fake);
  DeleteTempFolder("ScanFiles");
  DeleteTempFolder("DFCKFiles");

  saveDir = freshDir("saved");
  fake.onScanFace = [this](KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO* pageInfo, int) { saveFace(face, pageInfo); };
  fake.onAddScanPreviewImage = [this](const QVariantMap& preview) {
    // The handle travels as an integer inside the map. A missing entry reads as 0 and so counts as
    // a clear.
    const auto handle = static_cast<intptr_t>(preview.value(QString::fromLatin1(kKRScanPreviewHandle)).toLongLong());
    std::lock_guard<std::mutex> lock(mutex_);
    if (handle == 0) {
      ++previewClears_;
      return;
    }
    // The receiver owns the preview. Without this the handle would still be alive at the count in
    // TearDown.
    KrSvcDisposeHandle(reinterpret_cast<KrSvcHandle>(handle));
    ++previews_;
  };

  // The device colour profile beside the configuration's bundle identity.
  writeFile(bundle / "Contents" / "Resources" / kKRScriptedProfileName, KRScriptedColourProfile());

  model = std::make_unique<KRDevCtlScriptedModel>(kKRHardwareTypeEdition);
  model->pipelineHooks = true;
  // The made controller may refer to the model for its whole life, so the model is built first and
  // destroyed last.
  if (gControllerFactory) made_ = gControllerFactory(*model);
  ctl = made_ ? made_.get() : model.get();
  KR_SCAN_SETTINGS& s = ctl->GetScanSettings();
  s.SCAN_FACE = 3;
  s.SCAN_RES_X = s.SCAN_RES_Y = kDpi;
  s.PAGES_SIZE_CODE = 0x8001;  // automatic size: the sheet is cropped, carrier sheets are judged
  s.COLOR_MODE = 1;            // colour
  s.MONO_LEVEL = 128;
  s.GAMMA_CONV_TYPE = 1;
  s.FILE_FORMAT = 2;
  s.COMPRESS_LEVEL = 3;
  // The edition's scanner, whatever an earlier test left as the default device type.
  driver.m_usProductID = kKRProductIdYumboMV;
  // A failure leaves SetUp at once and the test body is skipped, but GoogleTest still runs
  // TearDown, which therefore has to cope with a half-finished set-up.
  ASSERT_EQ(ctl->Initialize(&driver), 0);
  ctl->SetImageFramework(&framework);
  ctl->DoSetWindowInfo();  // as a job's preparation leaves the carrier-sheet switch
  // Drops the calls recorded during set-up, so a test sees only those it causes.
  model->clearCalls();
  g_pobjActiveDeviceCtl = ctl;
}

void KRDevCtlPipelineFixture::TearDown() {
  if (ctl) {
    // Has to come first: a scan thread still running would use the controller and the callbacks
    // released below.
    EXPECT_TRUE(ctl->WaitForScanThreadEnd(30000));
  }
  // The made controller goes before the model, because it may still use the model while being
  // destroyed.
  made_.reset();
  model.reset();
  ctl = nullptr;
  g_pobjActiveDeviceCtl = nullptr;
  // Both callbacks capture this fixture and must not outlive it.
  fake.onScanFace = nullptr;
  fake.onAddScanPreviewImage = nullptr;
  // These double-fed faces were handed over by saveFace and are released here, before the handle
  // count is compared.
  for (auto& [img, desc] : kept_) {
    KrSvcDisposeKRIMG(img);
    KrSvcHUnlock(desc);
    KrSvcDisposeHandle(desc);
  }
  kept_.clear();
  // Descriptions and previews live in the framework's handle registry, where a
  // leak checker does not see them: none made during the test may be left.
  EXPECT_EQ(KrSvcLiveHandleCount(), handlesAtStart_) << "image description or preview handles were not disposed";
  // Delivers what is still pending while the observer and the main controller are in place.
  pump();
  KRNotificationCenter::defaultCenter().removeObserver(token_);
  g_pMainController = nullptr;
  KRDevCtlSetWaitLimitMsForTest(0);
  NConfig::TearDown();
}

// ----- pages and records ---------------------------------------------------------------------

std::vector<KRScriptedSheet> KRDevCtlPipelineFixture::documentSheets(int count, bool duplex, uint32_t width,
                                                                     uint32_t height) {
  std::vector<KRScriptedSheet> sheets(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    KRScriptedSheet& s = sheets[static_cast<size_t>(i)];
    // Gives every face a seed of its own: sheet 0 gets 1 and 2, sheet 1 gets 3 and 4. Without
    // duplex the fronts keep the seeds 1, 3, 5.
    s.front = KRDocumentPageJpeg(width, height, kDpi, static_cast<uint32_t>(2 * i + 1));
    if (duplex) s.back = KRDocumentPageJpeg(width, height, kDpi, static_cast<uint32_t>(2 * i + 2));
    // The third value is the page length, here the full height in pixels.
    s.info = {0, 0, height};
  }
  return sheets;
}

KR_SHEET_IMG* KRDevCtlPipelineFixture::addSheet(int32_t kind, bool carrierSheet) {
  auto* sheet = new KR_SHEET_IMG();
  sheet->siDFCKStatus = kind;
  sheet->bCarrierSheet = carrierSheet;
  sheet->iHardwareType = kKRHardwareTypeEdition;
  fake.m_arrSheetImage.append(sheet);
  return sheet;
}

KR_IMAGE_PARAMS KRDevCtlPipelineFixture::makeParams(const std::vector<uint8_t>& front,
                                                    const std::vector<uint8_t>& back) {
  // Copies the settings as they are now, so a test has to change them before this call. The two
  // buffers belong to the caller, who releases them with freeParams.
  const KR_SCAN_SETTINGS& s = ctl->GetScanSettings();
  KR_IMAGE_PARAMS p;
  // Fields not set below stay zero, among them pOption, whose null tells runPage that it may
  // supply a block.
  std::memset(&p, 0, sizeof p);
  p.pFrontData = mallocCopy(front);
  p.ulFrontSize = static_cast<uint32_t>(front.size());
  p.pBackData = mallocCopy(back);
  p.ulBackSize = static_cast<uint32_t>(back.size());
  p.bDuplex = !back.empty();
  p.usResX = s.SCAN_RES_X;
  p.usResY = s.SCAN_RES_Y;
  p.ucColorMode = s.COLOR_MODE;
  p.ucMonoLevel = s.MONO_LEVEL;
  // Only the value 1 turns blank skipping on, while the two adjustments below accept any nonzero
  // value.
  p.bBlankSkip = s.BLANK_SKIP == 1;
  p.bInclinationAdjust = s.INCLINATION_ADJUST != 0;
  p.bDirectionAdjust = s.DIRECTION_ADJUST != 0;
  p.ucCompressLevel = s.COMPRESS_LEVEL;
  return p;
}

KR_IMAGE_PARAMS KRDevCtlPipelineFixture::combinedParams(const std::vector<uint8_t>& combined) {
  KR_IMAGE_PARAMS p = makeParams(combined);
  // Both faces sit in the one front buffer. makeParams saw no back data and cleared the flag, so
  // it is set by hand.
  p.bDuplex = true;
  return p;
}

void KRDevCtlPipelineFixture::freeParams(KR_IMAGE_PARAMS& p) {
  std::free(p.pFrontData);
  std::free(p.pBackData);
  // Nulling the pointers makes a second call harmless, since free accepts null.
  p.pFrontData = p.pBackData = nullptr;
}

// ----- running ---------------------------------------------------------------------------------

int KRDevCtlPipelineFixture::runPage(KR_IMAGE_PARAMS& p, bool first) {
  KRSVC_IMAGE_GLOBAL_PARAMS global;
  std::memset(&global, 0, sizeof global);
  ctl->CreateSvcImgGlobalParams(&global);
  // The framework gets the controller's parameters before the page runs and is reset after it, so
  // each page starts from the settings in force at that time.
  KrSvcImgFrmwkInit(&global);
  void* option = nullptr;
  // A block supplied by the test is kept. Otherwise one is prepared for a made controller, or for
  // the scripted model if it asks for image options.
  if (!p.pOption && (made_ || model->imageOptions)) {
    // The page record as the scan thread queued it: the page length of the adjustment.
    KR_SCAN_IMAGE page;
    page.ulFrontSize = p.ulFrontSize;
    page.ulBackSize = p.ulBackSize;
    // makeParams leaves ulImageData at 0, so a test that depends on the page length has to set it
    // first.
    page.stImageDataInfo = {0, 0, p.ulImageData};
    ctl->DoPrepareOptionImageProcessParams(&page, &option);
    p.pOption = option;
  }
  const int rc = ctl->DoImageProcess(&p, first);
  if (option) {
    // Only the block prepared here is freed. The pointer is cleared so that the same params can be
    // run again without a dangling block.
    std::free(option);
    p.pOption = nullptr;
  }
  KrSvcImgFrmwkReset();
  return rc;
}

int KRDevCtlPipelineFixture::runJob(std::vector<KRScriptedSheet> sheets) {
  model->setSheets(std::move(sheets));
  // The sheets and the thread body have to be in place before Start, because the scan thread may
  // begin at once.
  model->scanThreadBody = &KRDevCtl::ScanPapers;
  const int rc = ctl->Start();
  if (rc != 0) return rc;
  // A job that does not end marks the test as failed, but 0 is still returned: the return value
  // tells only whether the job started.
  EXPECT_TRUE(eventually([this] { return ctl->WaitForScanThreadEnd(1); })) << "the job did not end";
  pump();
  return 0;
}

// Handles pending events for at most 5 ms, for tests that need to look at the state between steps.
void KRDevCtlPipelineFixture::processEventsOnce() { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); }

void KRDevCtlPipelineFixture::pump() { KRPumpNotifications(); }

// ----- the scan controller's side ----------------------------------------------------------------

void KRDevCtlPipelineFixture::saveFace(KR_FACE_COMPRESS* face, KR_SCAN_PAGE_INFO* pageInfo) {
  if (!face) return;
  if (face->siDFCKStatus == kKRSheetDoubleFeed) {
    // The scan controller keeps a double-fed sheet's faces for the user's choice.
    if (face->theKRIMG || face->hDesc) {
      std::lock_guard<std::mutex> lock(mutex_);
      // The image and its description now belong to the fixture, and TearDown disposes of them.
      kept_.emplace_back(face->theKRIMG, face->hDesc);
    }
    return;
  }
  // An incomplete face is passed over and counts neither as saved nor as a failure.
  if (!face->theKRIMG || !face->hDesc || !pageInfo) return;
  // Compressing writes the compressed size into the description: use a copy,
  // the face stays the pipeline's.
  ImageDescriptionHandle desc = KrSvcCopyImageDescription(face->hDesc);
  KrSvcHandle jpeg = nullptr;
  // Starts as an error, so that a failed copy of the description is counted as a save failure.
  KrSvcErr rc = kKrSvcErrMemory;
  if (desc) rc = KrSvcCompressJPEG(face->theKRIMG, desc, 512, face->uiImageType, &jpeg);
  std::filesystem::path path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Failures count in the number too: after two saved faces and one failure the next file is
    // face3, so a failed attempt's name is not used again.
    path = saveDir / ("face" + std::to_string(saved_.size() + static_cast<size_t>(saveFailures_)) +
                      (face->bFront ? "-front.jpg" : "-back.jpg"));
  }
  if (rc == 0) {
    KrSvcURL url = path.string();
    // The size is the one that compressing wrote into the copied description. rc is 0 only if that
    // copy exists, so desc can be read here.
    rc = KrSvcSaveJPEGImgFile(&jpeg, static_cast<uint32_t>((*desc)->dataSize), face->uiImageType, &url, nullptr);
  }
  KrSvcDisposeHandle(jpeg);
  KrSvcDisposeHandle(desc);
  std::lock_guard<std::mutex> lock(mutex_);
  if (rc != 0) {
    ++saveFailures_;
    return;
  }
  // The page record receives a path only after a successful save; a failed face leaves its field
  // as it was.
  copyPath(face->bFront ? pageInfo->szDocumentPath : pageInfo->szBackImagePath, path.string());
  saved_.push_back(path);
}

std::vector<KRDevCtlPipelineFixture::FaceCall> KRDevCtlPipelineFixture::faceCalls() const {
  std::vector<FaceCall> out;
  for (const auto& c : fake.callsOf("scanComplete2mavlorin")) {
    const QVariantList& a = c.args;
    // Short argument lists are skipped as well, as the positions up to 9 are read below.
    if (a.size() < 10 || a.value(3).toBool()) continue;  // the last-page call
    out.push_back(FaceCall{a.value(0).toInt() != 0, a.value(1).toInt(), a.value(2).toInt(), a.value(6).toInt(),
                           a.value(7).toBool(), a.value(8).toInt(), a.value(9).toInt()});
  }
  return out;
}

std::vector<KRDevCtlPipelineFixture::DeliveredPage> KRDevCtlPipelineFixture::deliveredPages() const {
  std::vector<DeliveredPage> out;
  for (const auto& c : fake.callsOf("sendMavlorinNotifyAndSaveCopy")) {
    const QVariantList& a = c.args;
    // The last argument is the number, whatever the length of the list. With fewer than five
    // arguments the paths stay empty, but the page is still listed.
    DeliveredPage page{{}, {}, {}, {}, a.value(a.size() - 1).toInt()};
    if (a.size() >= 5) {
      page.documentPath = a.value(0).toString().toStdString();
      page.previewPath = a.value(1).toString().toStdString();
      page.backImagePath = a.value(2).toString().toStdString();
      page.backThumbPath = a.value(3).toString().toStdString();
    }
    out.push_back(std::move(page));
  }
  return out;
}

std::vector<std::filesystem::path> KRDevCtlPipelineFixture::savedFiles() const {
  // The copy is finished before the lock is released, so a test may call this while a job is still
  // saving.
  std::lock_guard<std::mutex> lock(mutex_);
  return saved_;
}

int KRDevCtlPipelineFixture::saveFailures() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return saveFailures_;
}

size_t KRDevCtlPipelineFixture::keptFaces() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return kept_.size();
}

int KRDevCtlPipelineFixture::previews() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return previews_;
}

int KRDevCtlPipelineFixture::previewClears() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return previewClears_;
}

}  // namespace kr::test
