// The finished-file announcements: "Receive Scan Data" posted synchronously
// on the calling thread with object null, the keys of the three kinds of
// finished file, the document type of a JPEG sheet, and the copies into the
// save folder (under a free name, never over or through what is there; a
// refused copy recorded as unsaved when it was the file's only place).
#include <gtest/gtest.h>

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "KRDevCtlScriptedModel.h"
#include "KRNotificationCenter.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KrRecordingUIController.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

void setText(char (&field)[256], const fs::path& p) {
  std::memset(field, 0, sizeof field);
  std::strncpy(field, p.c_str(), sizeof field - 1);
}

QString q(const fs::path& p) { return QString::fromStdString(p.string()); }

class Notify : public ::testing::Test {
 protected:
  void SetUp() override {
    sc_.m_pUIController = &hub_;
    token_ = KRNotificationCenter::defaultCenter().addObserver(
        QStringLiteral("Receive Scan Data"), nullptr, [this](const KRNotification& n) {
          seen_.push_back({n.userInfo.value_or(QVariantMap()), n.object, std::this_thread::get_id()});
        });
    dir_ = kr::test::freshDir("notify");
  }
  void TearDown() override {
    KRNotificationCenter::defaultCenter().removeObserver(token_);
    sc_.m_DeviceCtl = nullptr;
  }

  fs::path file(const std::string& name, const std::string& content) {
    const fs::path p = dir_ / name;
    kr::test::writeFile(p, content);
    return p;
  }
  // Slot 1's controller with `folder` as its save folder.
  void useSaveFolder(const fs::path& folder) {
    std::strncpy(model_.GetScanSettings().SAVE_FOLDER, folder.c_str(), 511);
    sc_.m_DeviceCtl = &model_;
  }

  struct Seen {
    QVariantMap info;
    const void* object;
    std::thread::id thread;
  };
  kr::test::KrRecordingUIController hub_;
  KRScanController sc_{&hub_};
  kr::test::KRDevCtlScriptedModel model_{16};
  std::vector<Seen> seen_;
  KRObserverToken token_ = 0;
  fs::path dir_;
};

TEST_F(Notify, JpegSheetIsAnnouncedOnThePostingThreadBeforeTheCallReturns) {
  const fs::path front = file("front.jpg", "F"), back = file("back.jpg", "B");
  KR_SCAN_PAGE_INFO info{};
  setText(info.szDocumentPath, front);
  setText(info.szPreviewPath, "/thumbs/front");
  setText(info.szBackImagePath, back);
  setText(info.szBackThumbPath, "/thumbs/back");
  KR_SHEET_IMG sheet;
  std::thread::id poster;
  size_t seenWhenReturned = 0;
  std::thread t([&] {
    poster = std::this_thread::get_id();
    EXPECT_EQ(sc_.sendMavlorinNotifyAndSaveCopy(&sheet, &info, 3), 0);
    seenWhenReturned = seen_.size();
  });
  t.join();
  ASSERT_EQ(seenWhenReturned, 1u);
  EXPECT_EQ(seen_[0].thread, poster);
  EXPECT_EQ(seen_[0].object, nullptr);
  EXPECT_EQ(seen_[0].info, (QVariantMap{{"Document Path", q(front)},
                                        {"Preview Path", "/thumbs/front"},
                                        {"BackImagePath", q(back)},
                                        {"BackThumbPath", "/thumbs/back"},
                                        {"Document Type", 0},
                                        {"ScannedIndex", 3}}));

  // A simplex sheet: empty back paths.
  KR_SCAN_PAGE_INFO simplex{};
  setText(simplex.szDocumentPath, front);
  sc_.sendMavlorinNotifyAndSaveCopy(&sheet, &simplex, 4);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].info.value("BackImagePath").toString(), QString());
  EXPECT_EQ(seen_[1].info.value("BackThumbPath").toString(), QString());
  EXPECT_TRUE(seen_[1].info.contains("BackImagePath"));
}

TEST_F(Notify, DocumentTypeOfAJpegSheetFollowsTheScanModeAndKind) {
  struct Row {
    int scanMode;
    uint64_t kind;
    int type;
  };
  const Row rows[] = {{0, 0, 0}, {0, 1, 2}, {0, 2, 1}, {0, 3, 3}, {0, 9, 0},
                      {1, 1, 0}, {2, 3, 0}, {3, 0, 1}, {4, 0, 2}, {5, 0, 3}};
  KR_SCAN_PAGE_INFO info{};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.scanMode * 10 + static_cast<int>(r.kind));
    sc_.m_ScanningSettingForKRCrop.iScanType = r.scanMode;
    KR_SHEET_IMG sheet;
    sheet.ullDocumentKind = r.kind;
    seen_.clear();
    sc_.sendMavlorinNotifyAndSaveCopy(&sheet, &info, 1);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].info.value("Document Type").toInt(), r.type);
  }
}

TEST_F(Notify, PdfAndSearchablePdfAnnouncements) {
  sc_.m_PDFFilePath = QStringLiteral("/out/a.pdf");
  sc_.m_PDFThumbFilePath = QStringLiteral("/thumbs/a");
  sc_.sendMavlorinNotifyAndSaveCopy(5, 2);
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].info, (QVariantMap{{"Document Path", "/out/a.pdf"},
                                        {"Preview Path", "/thumbs/a"},
                                        {"Document Type", 2},
                                        {"ScannedIndex", 5}}));
  EXPECT_TRUE(sc_.m_PDFFilePath.isEmpty()) << "the next PDF records its own paths";
  EXPECT_TRUE(sc_.m_PDFThumbFilePath.isEmpty());

  sc_.sendMavlorinNotifyAndSaveCopy(QStringLiteral("/out/s.pdf"), 6, 0);
  ASSERT_EQ(seen_.size(), 2u);
  EXPECT_EQ(seen_[1].info, (QVariantMap{{"Document Path", "/out/s.pdf"},
                                        {"Preview Path", "/out/s.pdf"},
                                        {"Document Type", 0},
                                        {"ScannedIndex", 6}}));
}

// Another user, a second computer or a sync client may have put files and
// links under the names the copies would take: each copy takes the next free
// name, follows no link and leaves what is there as it is.
TEST_F(Notify, ACopyWhoseNameIsTakenTakesTheNextFreeNameAndFollowsNoLink) {
  const fs::path saveFolder = kr::test::freshDir("save");
  useSaveFolder(saveFolder);
  const fs::path front = file("f.jpg", "front bytes"), back = file("b.jpg", "back bytes");
  const fs::path target = file("target.txt", "another user's file");
  kr::test::writeFile(saveFolder / "b.jpg", "the user's own file");
  fs::create_symlink(target, saveFolder / "f.jpg");
  fs::create_symlink(dir_ / "nowhere", saveFolder / "f000.jpg");  // a link to nothing is taken too
  KR_SCAN_PAGE_INFO info{};
  setText(info.szDocumentPath, front);
  setText(info.szBackImagePath, back);
  KR_SHEET_IMG sheet;
  sc_.sendMavlorinNotifyAndSaveCopy(&sheet, &info, 1);

  EXPECT_EQ(kr::test::readFile(saveFolder / "f001.jpg"), "front bytes");
  EXPECT_EQ(kr::test::readFile(saveFolder / "b000.jpg"), "back bytes");
  EXPECT_EQ(kr::test::readFile(saveFolder / "b.jpg"), "the user's own file");
  EXPECT_EQ(kr::test::readFile(target), "another user's file");
  EXPECT_EQ(fs::read_symlink(saveFolder / "f.jpg"), target);
  EXPECT_EQ(fs::read_symlink(saveFolder / "f000.jpg"), dir_ / "nowhere");
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  EXPECT_EQ(sc_.m_arrSavedFiles, (QVariantList{q(saveFolder / "f001.jpg"), q(saveFolder / "b000.jpg")}));

  // The plain PDF is copied under its own name when that is free.
  const fs::path pdf = file("c.pdf", "%PDF");
  sc_.m_PDFFilePath = q(pdf);
  sc_.sendMavlorinNotifyAndSaveCopy(2, 0);
  EXPECT_EQ(kr::test::readFile(saveFolder / "c.pdf"), "%PDF");
  EXPECT_EQ(sc_.m_arrSavedFiles.last(), QVariant(q(saveFolder / "c.pdf")));
  {
    std::lock_guard<std::mutex> lock(sc_.m_unsavedLock);
    EXPECT_TRUE(sc_.m_arrUnsavedFiles.isEmpty());
  }
}

// A save folder that refuses the copy: the reason is logged and the list keeps
// an empty entry for the file. When the partner application takes no file
// the copy was the file's only place, so the file is recorded as unsaved.
TEST_F(Notify, ACopyTheSaveFolderRefusesIsUnsavedWhenThePartnerTakesNoFile) {
  struct Case {
    const char* name;
    bool partner;
    bool unsaved;
  };
  const Case cases[] = {{"partner application present", true, false}, {"no partner application", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path notAFolder = file("not-a-folder", "a plain file where the folder was");
    useSaveFolder(notAFolder);
    hub_.m_bCheckMavlorinExistBeforeSend = c.partner;
    sc_.m_arrSavedFiles.clear();
    {
      std::lock_guard<std::mutex> lock(sc_.m_unsavedLock);
      sc_.m_arrUnsavedFiles.clear();
    }
    const fs::path front = file("page.jpg", "page");
    KR_SCAN_PAGE_INFO info{};
    setText(info.szDocumentPath, front);
    KR_SHEET_IMG sheet;
    kr::test::ConsoleLines console;
    sc_.sendMavlorinNotifyAndSaveCopy(&sheet, &info, 1);

    EXPECT_TRUE(console.contains(front.string())) << console.text();
    EXPECT_TRUE(console.contains(std::strerror(ENOTDIR))) << console.text();
    EXPECT_EQ(sc_.m_arrSavedFiles, QVariantList{QString()});
    std::lock_guard<std::mutex> lock(sc_.m_unsavedLock);
    EXPECT_EQ(sc_.m_arrUnsavedFiles, c.unsaved ? QStringList{q(front)} : QStringList{});
    EXPECT_EQ(sc_.m_iUnsavedCopyError, c.unsaved ? ENOTDIR : 0);
  }
}

TEST_F(Notify, WithoutASaveFolderNothingIsCopied) {
  const fs::path front = file("only.jpg", "x");
  KR_SCAN_PAGE_INFO info{};
  setText(info.szDocumentPath, front);
  KR_SHEET_IMG sheet;
  sc_.sendMavlorinNotifyAndSaveCopy(&sheet, &info, 1);  // no controller in slot 1
  useSaveFolder({});                                      // a controller without a save folder
  sc_.sendMavlorinNotifyAndSaveCopy(&sheet, &info, 2);
  EXPECT_EQ(seen_.size(), 2u);
  EXPECT_TRUE(sc_.m_arrSavedFiles.isEmpty());
}

}  // namespace
