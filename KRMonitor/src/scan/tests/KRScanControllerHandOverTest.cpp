// The page pipeline's hand-overs against the real scan controller: a job of
// the edition's scripted scanner through the real scan and transfer threads
// and the edition's page pipeline, whose faces the real KRScanController
// saves and announces. Every face of a duplex sheet is saved (two files per
// sheet, or pages of one PDF) and the face counter releases the job; a full save folder's 38
// reaches the device layer as 38; a saver error outside the codes the
// pipeline passes on (1, no sheet record) becomes 0xd0040028.
#include <gtest/gtest.h>

#include <QVariantList>
#include <QVariantMap>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "KRDevCtlPipelineFixture.h"
#include "KRDevErrorCodes.h"
#include "KRNotificationCenter.h"
#include "KRPDFWriterTestSeam.h"
#include "KRScanController.h"
#include "KRTempFile.h"
#include "KrRecordingUIController.h"
#include "KrSvcPDFMaker.h"
#include "KrTestSandbox.h"

namespace kr::test {
namespace {

namespace fs = std::filesystem;

// The hub takes the scan window's previews over, as the real windows do.
class PreviewTakingHub : public KrRecordingUIController {
 public:
  void addScanPreviewImage(const QVariantMap& preview) override {
    KrRecordingUIController::addScanPreviewImage(preview);
    const auto handle = static_cast<intptr_t>(preview.value(QStringLiteral("ScanPreviewHandle")).toLongLong());
    if (handle != 0) KrSvcDisposeHandle(reinterpret_cast<KrSvcHandle>(handle));
  }
};

class HandOver : public KRDevCtlPipelineFixture {
 protected:
  void SetUp() override {
    KRDevCtlPipelineFixture::SetUp();
    model->pipeline = KRDevCtlScriptedModel::Pipeline::Edition;
    for (const char* f : {"ResultFiles", "Mavlorin"}) DeleteTempFolder(f);
    previous_ = g_pScanController;
    previousDevice_ = g_pScanControllerDevice;
    real_ = std::make_unique<KRScanController>(&hub_);
    real_->m_pUIController = &hub_;
    real_->setHardwareType(kKRHardwareTypeEdition);
    real_->m_IsDeviceConnected.store(true);
    QVariantMap profile{{"File Format", 2}, {"Button Defination", 3}, {"Skip Blank Page", 0}, {"QTbl", 153}};
    real_->m_arrAllDifferentSetting = QVariantList{profile, profile, profile, profile};
    hub_.setMonitorStatus(6);
    g_pScanController = real_.get();
    g_pScanControllerDevice = real_.get();
    g_pobjActiveDeviceCtl = ctl;  // the scan controller's set-up cleared it
    token_ = KRNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Receive Scan Data"), nullptr, [this](const KRNotification& n) {
          std::lock_guard<std::mutex> lock(mutex_);
          announced_.push_back(n.userInfo.value_or(QVariantMap()));
        });
  }
  void TearDown() override {
    if (ctl) {
      EXPECT_TRUE(ctl->WaitForScanThreadEnd(30000));
    }
    KRNotificationCenter::defaultCenter().removeObserver(token_);
    KRPDFWriterSetVolumeSourceForTest({});
    real_->m_DeviceCtl = nullptr;
    real_->releaseSheetArray(false);
    g_pScanController = previous_;
    g_pScanControllerDevice = previousDevice_;
    real_.reset();
    KRDevCtlPipelineFixture::TearDown();
  }

  std::vector<QVariantMap> announced() {
    std::lock_guard<std::mutex> lock(mutex_);
    return announced_;
  }

  PreviewTakingHub hub_;
  std::unique_ptr<KRScanController> real_;
  KRScanControllerIface* previous_ = nullptr;
  KRScanControllerDevice* previousDevice_ = nullptr;
  KRObserverToken token_ = 0;
  std::mutex mutex_;
  std::vector<QVariantMap> announced_;
};

TEST_F(HandOver, EveryFaceOfADuplexSheetIsSavedAndAnnounced) {
  ctl->m_ulFaceCount.store(0);
  ctl->m_bJobPending.store(true);
  ASSERT_EQ(runJob(documentSheets(2)), 0);
  ASSERT_TRUE(eventually([this] { return notifications().contains("ScanFinish"); }));

  EXPECT_EQ(real_->m_lastKRReturn, 0u);
  EXPECT_EQ(ctl->GetImageThreadError(), 0u);
  EXPECT_EQ(ctl->m_ulFaceCount.load(), 4u) << "both faces of each sheet are counted";
  EXPECT_FALSE(ctl->m_bJobPending.load()) << "the last queued face was saved " << real_->m_nLastestScanCount.load() << " " << real_->m_DFCKStartIndex << " " << (g_pobjActiveDeviceCtl == ctl);
  ASSERT_EQ(real_->m_ArrayFilesURL.size(), 4) << "two files per sheet";
  const std::vector<QVariantMap> pages = announced();
  ASSERT_EQ(pages.size(), 2u);
  for (size_t i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(pages[i].value("ScannedIndex").toInt(), static_cast<int>(i + 1));
    EXPECT_EQ(pages[i].value("Document Path").toString(), real_->m_ArrayFilesURL[2 * i].toLocalFile());
    EXPECT_EQ(pages[i].value("BackImagePath").toString(), real_->m_ArrayFilesURL[2 * i + 1].toLocalFile());
    EXPECT_GT(fs::file_size(pages[i].value("BackImagePath").toString().toStdString()), 0u);
  }
}

TEST_F(HandOver, ASingleFaceJobIsReleasedByItsLastSheetsFront) {
  ctl->GetScanSettings().SCAN_FACE = 1;
  ctl->m_ulFaceCount.store(0);
  ctl->m_bJobPending.store(true);
  ASSERT_EQ(runJob(documentSheets(2, false)), 0);
  ASSERT_TRUE(eventually([this] { return notifications().contains("ScanFinish"); }));
  EXPECT_EQ(ctl->GetImageThreadError(), 0u);
  EXPECT_EQ(ctl->m_ulFaceCount.load(), 2u);
  EXPECT_EQ(real_->m_ArrayFilesURL.size(), 2);
  EXPECT_FALSE(ctl->m_bJobPending.load());
}

// A PDF page's writer frees the face's image; the device layer must not free
// it again (ASan reports the double free).
TEST_F(HandOver, PDFPagesOfAJobGoIntoOneFileAndTheirImagesAreFreedOnce) {
  QVariantMap profile{{"File Format", 1}, {"Button Defination", 3}, {"Skip Blank Page", 0}, {"QTbl", 153}};
  real_->m_arrAllDifferentSetting = QVariantList{profile, profile, profile, profile};
  real_->m_ScanningSettingForKRCrop.iScanType = 1;
  ASSERT_EQ(runJob(documentSheets(2)), 0);
  ASSERT_TRUE(eventually([this] { return notifications().contains("ScanFinish"); }));

  EXPECT_EQ(ctl->GetImageThreadError(), 0u);
  EXPECT_EQ(real_->m_lastKRReturn, 0u);
  real_->PDF_End();
  ASSERT_EQ(real_->m_ArrayFilesURL.size(), 1);
  KrSvcPDFSourceRef source = nullptr;
  ASSERT_EQ(KrSvcPDFOpenDocumentWithURL(real_->m_ArrayFilesURL[0].toLocalFile().toStdString(), &source), 0);
  EXPECT_EQ(KrSvcPDFGetPageCount(source), 4) << "both faces of both sheets";
  KrSvcPDFReleaseDocument(source);
}

TEST_F(HandOver, SaverResultsReachTheDeviceLayerAsThePipelinePassesThem) {
  struct Row {
    const char* name;
    bool fullSaveFolder;  // else: no sheet record for the face (the saver's 1)
    uint32_t expect;
  };
  const Row rows[] = {{"save folder full", true, 38}, {"no sheet record", false, kKRDevErrSaveFace}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    real_->m_lastKRReturn = 0;
    real_->m_arrSheetImage.clear();
    real_->m_nLastestScanCount.store(0);
    real_->m_DFCKStartIndex = 0;
    const fs::path saveFolder = freshDir("save");
    if (r.fullSaveFolder) {
      std::strncpy(ctl->GetScanSettings().SAVE_FOLDER, saveFolder.c_str(), 511);
      real_->m_DeviceCtl = ctl;
      KRPDFWriterSetVolumeSourceForTest([saveFolder](const std::string& path, uint64_t* freeBytes, uint64_t* volume) {
        if (path.rfind(saveFolder.string(), 0) != 0) return kKRVolumeSourceFileSystem;
        *freeBytes = 0;
        *volume = 3;
        return 0;
      });
    } else {
      real_->m_DeviceCtl = nullptr;
      real_->m_DFCKStartIndex = 100;  // the saver finds no sheet record
    }
    ASSERT_EQ(runJob(documentSheets(1)), 0);
    EXPECT_EQ(ctl->GetImageThreadError(), r.expect);
    EXPECT_TRUE(announced().empty());
    // The scan thread reports the error (occurScanError waits its 500 ms).
    ASSERT_TRUE(eventually([&] { return real_->m_lastKRReturn != 0; }));
    EXPECT_EQ(real_->m_lastKRReturn, r.expect);
    ASSERT_TRUE(ctl->WaitForScanThreadEnd(30000));
    std::memset(ctl->GetScanSettings().SAVE_FOLDER, 0, sizeof ctl->GetScanSettings().SAVE_FOLDER);
    KRPDFWriterSetVolumeSourceForTest({});
  }
}

}  // namespace
}  // namespace kr::test
