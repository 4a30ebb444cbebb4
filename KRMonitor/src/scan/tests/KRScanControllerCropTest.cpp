// The crop tool's checks of the scan controller over sheet records the test
// makes: which sheets count as a failed automatic crop, the finish handing a
// failed job to the crop window with "Crop Report" on, and the look-up of the
// overhead-model sheets; the hand-over of a face through the crop information
// file and the take-back of the crop tool's result (both kinds, damaged files,
// paths from outside), deleted faces and the clean-up after the crop tool quit.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <array>
#include <cstdlib>
#include <cstring>

#include <filesystem>
#include <string>
#include <vector>

#include "KRAlertTestApp.h"
#include "KRAppGlobals.h"
#include "KRCropConfigController.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KrPlistQt.h"
#include "KrRecordingPlugIn.h"
#include "KrRecordingUIController.h"
#include "KRTempFile.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

// What a sheet looks like for the crop-failure check.
struct FailureCase {
  // Names the row in failure messages and also begins the names of the files made for it, so it
  // has to work as part of a file name.
  const char* name;
  bool frontOriginal, frontBlank, frontFailed;
  // A non-empty list also switches the sheet to card mode in add, which makes the cards decide in
  // place of the front flag.
  std::vector<bool> cardsFailed;  // the card list (empty: no cards)
  bool backOriginal, backBlank, backFailed;
  // Read by the table test alone. Other tests fill it with 0 even for a sheet that fails, so it
  // says nothing there.
  int expected;
};

// Sheets are built by hand and put straight into the controller's array, so no scan is needed. The
// hub and the plug-in just record what they are asked to do, and tests count those records.
class Crop : public ::testing::Test {
 protected:
  void SetUp() override {
    DELETE_FILE_MODE = 0;
    g_sFormat = 2;
    hub_.setMavlorinBundle(&plugIn_);
    sc_.m_pUIController = &hub_;
    hub_.m_bPickPane = 0;  // the files go to the crop window or the rename panel, not the plug-in
  }
  // The sheets are made with new and handed over as raw pointers, so the array is released while
  // the hub and the plug-in still exist.
  void TearDown() override { sc_.releaseSheetArray(false); }

  // Makes a real file whose content is its own name. It lies in the test's folder, not in the
  // manager's temporary folder, a difference the take-back tests depend on.
  fs::path file(const std::string& name) {
    const fs::path p = dir_ / name;
    kr::test::writeFile(p, name);
    return p;
  }
  // Turns one row into a sheet. A face counts as present when slot 2 of its result paths, the
  // original image, is set; the other slots stay empty here.
  KR_SHEET_IMG* add(const FailureCase& c) {
    auto* s = new KR_SHEET_IMG();
    const std::string tag = c.name;
    if (c.frontOriginal) s->urlResultFront[2] = file(tag + "-orig-front");
    if (c.backOriginal) s->urlResultBack[2] = file(tag + "-orig-back");
    s->bFrontBlank = c.frontBlank;
    s->bFrontFlagged = c.frontFailed;
    s->bBackBlank = c.backBlank;
    s->bBackFlagged = c.backFailed;
    // The card list is filled before the mode is derived from it: an empty list gives ucMultiCrop
    // 0 and an ordinary sheet, any card gives 1.
    for (const bool failed : c.cardsFailed) {
      KR_MULTICROP_PIECE card;
      card.bFailed = failed;
      s->arrPieces.push_back(card);
    }
    s->ucMultiCrop = c.cardsFailed.empty() ? 0 : 1;
    sc_.m_arrSheetImage.append(s);
    return s;
  }
  // A sheet with nothing but a type, enough for the overhead look-up, which does not need files or
  // faces.
  KR_SHEET_IMG* addOfType(int hardwareType) {
    auto* s = new KR_SHEET_IMG();
    s->iHardwareType = hardwareType;
    sc_.m_arrSheetImage.append(s);
    return s;
  }

  fs::path dir_ = kr::test::freshDir("crop");
  // The hub and the plug-in are declared before the controller, so they are destroyed after it and
  // its pointers to them stay valid until the end.
  kr::test::KrRecordingUIController hub_;
  kr::test::KrRecordingPlugIn plugIn_;
  KRScanController sc_;
};

// ----- the crop-failure check ------------------------------------------------------------

TEST_F(Crop, ASheetFailsOnlyWhenAPresentUnblankFaceFailed) {
  // A face fails when its original is present, it is not blank and it is flagged. In card mode any
  // flagged card takes the place of the front flag. Rows such as "front-failed-blank" take away
  // one of these conditions at a time and expect 0.
  const FailureCase cases[] = {
      {"clean", true, false, false, {}, true, false, false, 0},
      {"front-failed", true, false, true, {}, false, false, false, 1},
      {"front-failed-no-original", false, false, true, {}, false, false, false, 0},
      {"front-failed-blank", true, true, true, {}, false, false, false, 0},
      {"card-failed", true, false, false, {false, true}, false, false, false, 1},
      // With cards, only the cards count: the face's own flag is not read.
      {"cards-clean-front-flag", true, false, true, {false, false}, false, false, false, 0},
      {"card-failed-front-blank", true, true, false, {true}, false, false, false, 0},
      {"card-failed-no-original", false, false, false, {true}, false, false, false, 0},
      {"back-failed", false, false, false, {}, true, false, true, 1},
      {"back-failed-blank", true, false, false, {}, true, true, true, 0},
      {"back-failed-no-original", true, false, false, {}, false, false, true, 0},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the sheet of the row before; a failed one left in the array would make the following
    // rows fail as well.
    sc_.releaseSheetArray(false);
    add(c);
    EXPECT_EQ(sc_.isCropFailed(), c.expected);
  }
}

TEST_F(Crop, AnyFailedSheetAmongCleanOnesFailsTheJob) {
  EXPECT_EQ(sc_.isCropFailed(), 0);  // no sheets
  // An empty entry at the front must be skipped, and it must not end the search for the sheets
  // behind it.
  sc_.m_arrSheetImage.append(nullptr);
  add({"first", true, false, false, {}, false, false, false, 0});
  EXPECT_EQ(sc_.isCropFailed(), 0);
  // The failed sheet stands between two clean ones, so neither the first nor the last sheet alone
  // may decide the result.
  add({"second", true, false, false, {}, true, false, true, 0});
  add({"third", true, false, false, {}, false, false, false, 0});
  EXPECT_EQ(sc_.isCropFailed(), 1);
}

// ----- the finish with "Crop Report" on (the preference's default) -------------------------

TEST_F(Crop, TheFinishOpensTheCropWindowForAFailedCropAndEndsOtherwise) {
  // The same job runs twice and differs just in the front flag, so the crop window and the kept
  // files can be traced to that flag.
  for (const bool failed : {true, false}) {
    SCOPED_TRACE(failed);
    // Both rounds share one fixture. What the plug-in recorded and the sheets of the first round
    // have to go, or the second would count them again.
    plugIn_.clear();
    sc_.releaseSheetArray(false);
    hub_.setMonitorStatus(kKRMonitorStatusScanning);
    sc_.m_bJobStarting.store(true);
    const fs::path out = dir_ / "out.jpg";
    kr::test::writeFile(out, "jpeg");
    sc_.m_ArrayFilesURL = {QUrl::fromLocalFile(QString::fromStdString(out.string()))};
    sc_.m_u32PageCnt = 1;
    KR_SHEET_IMG* sheet = add({failed ? "failed" : "clean", true, false, failed, {}, false, false, false, 0});
    // The sheet's result is the same file as the job's single output, so the sheet and the job's
    // file list describe one page.
    sheet->urlResultFront[0] = out;
    sheet->urlPageFront = file("page.tmp");  // a sheet without a page file is dropped as empty
    sheet->iFaceCount = 1;
    // The hub's record is not cleared between the rounds, so the check compares with the count
    // before the finish: one more for a failed crop, none for a clean one.
    const size_t windowsBefore = hub_.countOf("openCropWindow");

    // The prepared answers keep an unexpected alert from blocking the run. The check after the
    // finish then makes sure that none appeared.
    kr::test::KRAlertAnswerer answer({"OK", "OK", "OK"});
    sc_.doScanFinish();
    EXPECT_TRUE(answer.seen().empty()) << answer.seen().size();
    // Lets work that the finish queued on the event loop run before the results are checked.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();

    // No preference is written in this test, so 1 comes from the default.
    EXPECT_EQ(sc_.m_sCropReport, 1);
    EXPECT_EQ(hub_.countOf("openCropWindow"), windowsBefore + (failed ? 1 : 0));
    // The plug-in's job ends either way; handed to the crop window, the job's files stay.
    EXPECT_EQ(plugIn_.scanEnds(), std::vector<bool>{false});
    EXPECT_EQ(sc_.m_ArrayFilesURL.isEmpty(), !failed);
    // After a failed crop the list still names the file. It is emptied by hand before the file is
    // removed, so nothing is left pointing to it.
    sc_.m_ArrayFilesURL.clear();
    fs::remove(out);
  }
}

// ----- overhead-model sheets ---------------------------------------------------------------

TEST_F(Crop, OverheadSheetsGiveTheFirstIndexTheOnesBeforeTheSelectionAndTheCount) {
  // The look-up fills three counters over sheets of mixed types: the first overhead sheet's index,
  // the number of overhead sheets before the selected one and their total.
  uint32_t index = 0, select = 0, count = 0;
  EXPECT_FALSE(sc_.getLenkSheetImgIndexAndCount(&index, &select, &count));  // no sheets

  addOfType(2);
  addOfType(40);
  addOfType(5);
  addOfType(40);
  addOfType(40);
  // The selected sheet is an overhead sheet itself and is not counted among those before it: of
  // the three at 1, 3 and 4, two remain.
  sc_.m_nLenkImgIndex = 4;
  EXPECT_TRUE(sc_.getLenkSheetImgIndexAndCount(&index, &select, &count));
  EXPECT_EQ(index, 1u);
  EXPECT_EQ(select, 2u);  // the overhead sheets at 1 and 3 lie before sheet 4
  EXPECT_EQ(count, 3u);
}

TEST_F(Crop, OverheadLookUpRefusesMissingCountersAndHolesInTheArray) {
  // One overhead sheet is present, so the refusals that follow come from the missing counters and
  // not from an empty array.
  addOfType(40);
  uint32_t a = 0, b = 0, c = 0;
  EXPECT_FALSE(sc_.getLenkSheetImgIndexAndCount(nullptr, &b, &c));
  EXPECT_FALSE(sc_.getLenkSheetImgIndexAndCount(&a, nullptr, &c));
  EXPECT_FALSE(sc_.getLenkSheetImgIndexAndCount(&a, &b, nullptr));
  // A sheet of another type does no harm, while the null entry added next makes the call fail even
  // though an overhead sheet was already found at index 0.
  addOfType(0);
  EXPECT_TRUE(sc_.getLenkSheetImgIndexAndCount(&a, &b, &c));
  sc_.m_arrSheetImage.append(nullptr);
  EXPECT_FALSE(sc_.getLenkSheetImgIndexAndCount(&a, &b, &c));
}

// ----- hand-over and take-back ---------------------------------------------------------------

using Corners = std::array<int32_t, 8>;

// Eight 32-bit numbers fill the first 32 of the 80 bytes and the rest stays zero. The block comes
// from the C allocator and is handed to a sheet or a card, so the tests do not free it.
void* position(const Corners& c) {
  void* p = std::calloc(1, 80);
  std::memcpy(p, c.data(), sizeof(c));
  return p;
}
// Copies the first 32 bytes out, in the order x and y of the left upper, right upper, left bottom
// and right bottom corner, the order in which rect names them.
Corners cornersOf(const void* p) {
  Corners c{};
  std::memcpy(c.data(), p, sizeof(c));
  return c;
}

// Plays the crop tool's part: the controller writes the crop information file, the test checks it,
// then puts its own answer in the same place for the controller to read.
class CropExchange : public Crop {
 protected:
  // Files in the manager's temporary folder, where the crop tool's results lie.
  fs::path tempFile(const std::string& name) {
    // Paths in an answer must lie in the temporary folder or already belong to the sheet, so files
    // meant to be accepted are made here and not with file.
    std::string folder;
    EXPECT_EQ(GetTempFolder(folder, "ResultFiles"), 0);
    const fs::path p = fs::path(folder) / name;
    kr::test::writeFile(p, name);
    return p;
  }
  QUrl plist() const { return QUrl::fromLocalFile(QString::fromStdString((dir_ / "CropInfo.plist").string())); }
  // The crop information file as written.
  QVariantMap written() const {
    // Reads the list directly, because the tests check entries and an exact entry count for which
    // they use no getter of the crop configuration.
    QVariantMap root;
    EXPECT_EQ(kr::plist::readPlistDictionary(plist().toLocalFile(), &root), kr::plist::PlistStatus::Ok);
    return root;
  }
  // Writes a crop tool answer: kind, edited flag and the crop images.
  void answer(int kind, const QVariantList& images, bool edited = true) {
    KRCropConfigController crop;
    // Starts from an empty configuration, so entries of the controller's own hand-over do not mix
    // with the answer.
    crop.resetConfig();
    crop.setIntConfig(1, kind, nullptr);
    crop.setBoolConfig(2, edited, nullptr);
    for (int i = 0; i < images.size(); ++i) {
      const QVariantMap m = images[i].toMap();
      // Writes just the keys that are present. A test damages an image by removing or replacing a
      // key, and the gap then reaches the file unchanged.
      for (auto it = m.begin(); it != m.end(); ++it) {
        if (it.key() == "Rect") {
          const QVariantMap r = it.value().toMap();
          crop.setCropImageRectInfo(static_cast<unsigned>(i), 11, &r);
        } else if (it.key() == "Has Brisko Big Page") {
          crop.setCropImageBoolInfo(static_cast<unsigned>(i), 7, it.value().toBool());
        } else {
          // Kind 20 is the result, 21 the preview and 22 the card-mode image. A key not known here
          // would be written as kind 22 too, so new keys need a branch of their own.
          const unsigned kind2 = it.key() == "Crop Image Path" ? 20 : it.key() == "Preview Image Path" ? 21 : 22;
          crop.setCropImageInfo(static_cast<unsigned>(i), kind2, it.value().toString());
        }
      }
    }
    ASSERT_EQ(crop.saveConfig(plist()), 0);
  }
  // The names and the order match the numbers in the position block: {10, 20, 30, 40, ...} puts
  // the left upper corner at 10, 20 and the right upper one at 30, 40.
  static QVariantMap rect(const Corners& c) {
    return {{"left upperX", c[0]},    {"left upperY", c[1]},    {"right upperX", c[2]},  {"right upperY", c[3]},
            {"left bottomX", c[4]},   {"left bottomY", c[5]},   {"right bottomX", c[6]}, {"right bottomY", c[7]}};
  }
  static QVariantMap image(const fs::path& result, const fs::path& preview, const fs::path& card, const Corners& c,
                           bool bigPage = false) {
    return {{"Crop Image Path", QString::fromStdString(result.string())},
            {"Preview Image Path", QString::fromStdString(preview.string())},
            {"Card Mode Image Path", QString::fromStdString(card.string())},
            {"Has Brisko Big Page", bigPage},
            {"Rect", rect(c)}};
  }
  // A one-faced ordinary sheet with its four front files and a position.
  KR_SHEET_IMG* ordinary(const Corners& c) {
    // Slot 0 is the result, 1 the card-mode file and 2 the original, with the page file kept
    // apart. The front starts out flagged as failed, so an accepted answer has to clear the flag.
    auto* s = new KR_SHEET_IMG();
    s->urlResultFront[0] = tempFile("f-result");
    s->urlResultFront[1] = tempFile("f-card");
    s->urlResultFront[2] = tempFile("f-orig");
    s->urlPageFront = tempFile("f-temp");
    s->pCropPositionFront = position(c);
    s->iFaceCount = 1;
    s->iHardwareType = 2;
    s->bFrontFlagged = true;
    sc_.m_arrSheetImage.append(s);
    return s;
  }
};

TEST_F(CropExchange, AnOrdinaryFaceGoesOutAndItsEditedResultComesBack) {
  const Corners c{1, 2, 3, 4, 5, 6, 7, 8};
  KR_SHEET_IMG* s = ordinary(c);
  sc_.m_ScanningSettingForKRCrop.iPageSizeCode = 0x8040;
  sc_.m_ScanningSettingForKRCrop.iIsDoSearchablePDF = 1;
  // The numbers 3, 1 and 5 differ, so a swap shows. They come back under the integer kinds 3, 5
  // and 4, which is not the order of the arguments.
  ASSERT_EQ(sc_.setSettingToKRCropPlist(plist(), 0, 3, 1, 5, true), 0u);

  KRCropConfigController out;
  ASSERT_EQ(out.openConfig(plist()), 0u);
  QString original;
  out.getStringConfig(0, &original);
  // The original goes out as the source to crop from, while the current result and the page file
  // go out as the image's result and preview.
  EXPECT_EQ(original.toStdString(), s->urlResultFront[2].string());
  int n = -1;
  EXPECT_EQ(out.getIntConfig(3, &n), 0u);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(out.getIntConfig(5, &n), 0u);
  EXPECT_EQ(n, 1);
  EXPECT_EQ(out.getIntConfig(4, &n), 0u);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(out.getIntConfig(6, &n), 0u);
  EXPECT_EQ(n, 2);
  bool face = false;
  out.getBoolConfig(8, &face);
  EXPECT_TRUE(face);
  ASSERT_EQ(out.getCropImgCount(), 1);
  QString path;
  out.getCropImageInfo(0, 20, &path);
  EXPECT_EQ(path.toStdString(), s->urlResultFront[0].string());
  out.getCropImageInfo(0, 21, &path);
  EXPECT_EQ(path.toStdString(), s->urlPageFront.string());
  QVariantMap r;
  out.getCropImageRectInfo(0, 11, &r);
  EXPECT_EQ(r, rect(c));
  // The scanning settings: no page size for code 0x8040, OCR on for a searchable job.
  const QVariantMap settings = written().value("Scanning Settings").toMap();
  EXPECT_EQ(settings.value("Page Size Code").toInt(), 0x8040);
  // 0x8040 is an automatic size with no measurements, so the entry is left out and not written as
  // 0 x 0.
  EXPECT_FALSE(settings.contains("Page Size"));
  EXPECT_TRUE(settings.value("bOCRRun").toBool());
  EXPECT_EQ(settings.value("Erase Shadow").toInt(), 0);
  // The exact number guards against entries added or dropped unnoticed. A new scanning setting
  // means that this number changes too.
  EXPECT_EQ(settings.size(), 17);
  out.closeConfig();

  sc_.m_ScanningSettingForKRCrop.iPageSizeCode = 4;
  sc_.m_ScanningSettingForKRCrop.dPageSizeHeight = 297;
  sc_.m_ScanningSettingForKRCrop.dPageSizeWidth = 210;
  ASSERT_EQ(sc_.setSettingToKRCropPlist(plist(), 0, 3, 1, 5, true), 0u);
  EXPECT_EQ(written().value("Scanning Settings").toMap().value("Page Size").toMap(),
            (QVariantMap{{"Height", 297.0}, {"Width", 210.0}}));

  // The crop tool answers with new files and a new position.
  const Corners edited{10, 20, 30, 40, 50, 60, 70, 80};
  // These files lie in the temporary folder and differ from those sent out, so a path that was not
  // taken over is seen at once.
  const fs::path result = tempFile("e-result"), preview = tempFile("e-temp"), card = tempFile("e-card");
  answer(0, {image(result, preview, card, edited)});
  ASSERT_EQ(sc_.getSettingFromKRCropPlist(plist(), 0, true), 0u);
  // The three paths land in different places: the result in slot 0, the card-mode image in slot 1
  // and the preview in the page file.
  EXPECT_EQ(s->urlResultFront[0], result);
  EXPECT_EQ(s->urlResultFront[1], card);
  EXPECT_EQ(s->urlPageFront, preview);
  EXPECT_EQ(cornersOf(s->pCropPositionFront), edited);
  // An accepted answer settles the face: the failure flag goes and the state flag is set. The
  // count stays at 1, since one face came back for one face.
  EXPECT_FALSE(s->bFrontFlagged);
  EXPECT_TRUE(s->bFrontState);
  EXPECT_EQ(s->iFaceCount, 1);

  // A big page forgets the face's card-mode file.
  answer(0, {image(result, preview, card, edited, true)});
  // The same answer is taken a second time with the big-page flag set. Its card-mode path is still
  // in the file but must not be kept.
  ASSERT_EQ(sc_.getSettingFromKRCropPlist(plist(), 0, true), 0u);
  EXPECT_TRUE(s->bFrontBigPage);
  EXPECT_TRUE(s->urlResultFront[1].empty());
}

TEST_F(CropExchange, CardsGoOutOnePerCropImageAndComeBackAsANewCardList) {
  auto* s = new KR_SHEET_IMG();
  s->urlResultFront[2] = tempFile("c-orig");
  s->ucMultiCrop = 1;
  s->iFaceCount = 2;
  for (int i = 0; i < 2; ++i) {
    KR_MULTICROP_PIECE card;
    // A card orders its files differently from a face: the page file is in slot 0 and the result
    // in slot 2, where a face keeps its original.
    card.url[0] = tempFile("c" + std::to_string(i) + "-temp");
    card.url[1] = tempFile("c" + std::to_string(i) + "-card");
    card.url[2] = tempFile("c" + std::to_string(i) + "-result");
    card.bBigPage = i == 1;
    // Just the first card has a position and just the second is a big page, so a mix-up between
    // the cards would show in both checks.
    card.pCropPosition = i == 0 ? position({1, 1, 2, 2, 3, 3, 4, 4}) : nullptr;
    s->arrPieces.push_back(card);
  }
  sc_.m_arrSheetImage.append(s);
  ASSERT_EQ(sc_.setSettingToKRCropPlist(plist(), 0, 0, 0, 1, true), 0u);
  {
    KRCropConfigController out;
    ASSERT_EQ(out.openConfig(plist()), 0u);
    ASSERT_EQ(out.getCropImgCount(), 2);
    QString path;
    out.getCropImageInfo(1, 20, &path);
    EXPECT_EQ(path.toStdString(), s->arrPieces[1].url[2].string());
    bool big = false;
    out.getCropImageBoolInfo(1, 7, &big);
    EXPECT_TRUE(big);
    QVariantMap r;
    out.getCropImageRectInfo(0, 11, &r);
    EXPECT_EQ(r, rect({1, 1, 2, 2, 3, 3, 4, 4}));
    out.getCropImageRectInfo(1, 11, &r);
    EXPECT_TRUE(r.isEmpty());  // the card without a position has no "Rect"
  }

  // Three cards come back: the old ones (files kept) are replaced.
  QVariantList images;
  // Three cards come back for two, so the list must be replaced as a whole and the face count must
  // follow it. Updating the old cards in place would lose the third.
  for (int i = 0; i < 3; ++i) {
    const std::string t = "n" + std::to_string(i);
    images.append(image(tempFile(t + "-result"), tempFile(t + "-temp"), tempFile(t + "-card"),
                        {i, i, i, i, i, i, i, i}, i == 2));
  }
  // Kind 1 announces a card answer; with kind 0 the same images would be read as the result of one
  // ordinary face.
  answer(1, images);
  ASSERT_EQ(sc_.getSettingFromKRCropPlist(plist(), 0, true), 0u);
  ASSERT_EQ(s->arrPieces.size(), 3u);
  EXPECT_EQ(s->iFaceCount, 3);
  EXPECT_EQ(s->arrPieces[2].url[2].filename(), "n2-result");
  EXPECT_EQ(s->arrPieces[2].url[0].filename(), "n2-temp");
  EXPECT_EQ(s->arrPieces[2].url[1].filename(), "n2-card");
  EXPECT_TRUE(s->arrPieces[2].bBigPage);
  // Card 1 now carries the position from the answer. Before the hand-over this card had none, so
  // the block must be new.
  EXPECT_EQ(cornersOf(s->arrPieces[1].pCropPosition), (Corners{1, 1, 1, 1, 1, 1, 1, 1}));
}

TEST_F(CropExchange, AFaceOfKindOneWithoutCardsWritesNoCropImage) {
  auto* s = new KR_SHEET_IMG();
  s->ucMultiCrop = 1;
  // The face has a position, but a sheet in card mode takes its crop images from the card list.
  // With that list empty none is written, and the hand-over still succeeds.
  s->pCropPositionFront = position({1, 2, 3, 4, 5, 6, 7, 8});
  sc_.m_arrSheetImage.append(s);
  ASSERT_EQ(sc_.setSettingToKRCropPlist(plist(), 0, 0, 0, 1, true), 0u);
  KRCropConfigController out;
  ASSERT_EQ(out.openConfig(plist()), 0u);
  EXPECT_EQ(out.getCropImgCount(), 0);
  EXPECT_EQ(sc_.setSettingToKRCropPlist(plist(), 7, 0, 0, 1, true), 0xF0000001u);  // no such sheet
}

TEST_F(CropExchange, ADamagedOrForeignAnswerIsRefusedAndLeavesTheSheetAlone) {
  const Corners c{1, 2, 3, 4, 5, 6, 7, 8};
  KR_SHEET_IMG* s = ordinary(c);
  const fs::path result = tempFile("d-result"), preview = tempFile("d-temp"), card = tempFile("d-card");
  QVariantMap noRect = image(result, preview, card, c);
  noRect.remove("Rect");
  QVariantMap textCoordinate = image(result, preview, card, c);
  QVariantMap badRect = rect(c);
  // The text holds the right number, so a reader that converts it would accept the answer. The
  // type itself has to be checked.
  badRect["left bottomY"] = QStringLiteral("6");
  textCoordinate["Rect"] = badRect;
  QVariantMap missingCoordinate = image(result, preview, card, c);
  QVariantMap partRect = rect(c);
  partRect.remove("right upperX");
  missingCoordinate["Rect"] = partRect;
  // A file outside the hand-over and the temporary folder, also through "..".
  kr::test::writeFile(dir_ / "elsewhere", "x");
  QVariantMap foreign = image(dir_ / "elsewhere", preview, card, c);
  std::string temp;
  ASSERT_EQ(GetTempFolder(temp, nullptr), 0);
  // The path starts with the temporary folder and still leads out of it, so comparing the
  // beginning of the text is not enough; the ".." has to be resolved first.
  QVariantMap escaping = image(fs::path(temp) / ".." / "escaped", preview, card, c);
  QVariantMap relative = image("d-result", preview, card, c);
  struct Case {
    const char* name;
    int kind;
    QVariantList images;
  } cases[] = {
      {"no Rect", 0, {noRect}},
      {"coordinate as text", 0, {textCoordinate}},
      {"coordinate missing", 0, {missingCoordinate}},
      {"card without Rect", 1, {image(result, preview, card, c), noRect}},
      {"unknown kind", 2, {image(result, preview, card, c)}},
      {"no crop image for kind 0", 0, {}},
      {"foreign file", 0, {foreign}},
      {"escaping the temporary folder", 0, {escaping}},
      {"relative path", 0, {relative}},
  };
  // Kept as a copy, to show after each refusal that the sheet's path has not changed.
  const fs::path before = s->urlResultFront[0];
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    answer(k.kind, k.images);
    // The answer is checked before anything is stored: in "card without Rect" the first card is
    // complete, yet the whole answer is refused. The code differs from 0xF0000001, which stands
    // for a missing sheet.
    EXPECT_EQ(sc_.getSettingFromKRCropPlist(plist(), 0, true), 0xC0000001u);
    EXPECT_EQ(s->urlResultFront[0], before);
    EXPECT_EQ(cornersOf(s->pCropPositionFront), c);
    EXPECT_TRUE(s->bFrontFlagged);
    EXPECT_EQ(s->iFaceCount, 1);
  }
  // "Crop Mode" of the wrong type counts as missing.
  {
    KRCropConfigController crop;
    crop.resetConfig();
    // Writes the kind as the text "0". Turned into a number it would be a valid kind 0, so it must
    // be refused for its type.
    crop.setStringConfig(1, QStringLiteral("0"), nullptr);
    crop.setCropImageInfo(0, 20, QString::fromStdString(result.string()));
    ASSERT_EQ(crop.saveConfig(plist()), 0);
  }
  EXPECT_EQ(sc_.getSettingFromKRCropPlist(plist(), 0, true), 0xC0000001u);
  // An unreadable file.
  kr::test::writeFile(dir_ / "CropInfo.plist", "not a list");
  EXPECT_EQ(sc_.getSettingFromKRCropPlist(plist(), 0, true), 0xC0000001u);
  // The sheet's own files, named again, are taken even outside the temporary folder.
  s->urlResultFront[0] = dir_ / "elsewhere";
  answer(0, {image(dir_ / "elsewhere", preview, card, c)});
  EXPECT_EQ(sc_.getSettingFromKRCropPlist(plist(), 0, true), 0u);
}

// ----- deleted faces and the crop tool's end -----------------------------------------------

TEST_F(CropExchange, DeletingTheOnlyFaceRemovesTheSheetAndItsFiles) {
  KR_SHEET_IMG* s = ordinary({});
  // The paths are copied first, since removing the only face also removes the sheet and s may not
  // be used after that.
  const fs::path result = s->urlResultFront[0], temp = s->urlPageFront;
  // Index 3 does not exist. The error must leave sheet 0 in place for the real removal that
  // follows.
  EXPECT_EQ(sc_.removeSheetImageForKRCrop(3, true), 0xF0000001u);
  ASSERT_EQ(sc_.removeSheetImageForKRCrop(0, true), 0u);
  EXPECT_EQ(sc_.m_arrSheetImage.count(), 0u);
  EXPECT_FALSE(fs::exists(result));
  EXPECT_FALSE(fs::exists(temp));
}

TEST_F(CropExchange, DeletingOneFaceOfATwoFacedSheetKeepsTheOther) {
  KR_SHEET_IMG* s = ordinary({});
  // Adds a back face by hand. The face count must be raised with it, because it decides whether
  // the removal takes one face or the whole sheet.
  s->urlResultBack[0] = tempFile("b-result");
  s->bBackFlagged = true;
  s->iFaceCount = 2;
  // False selects the back. The front's path must survive, and the flag of the removed face must
  // not remain to count as a failed crop.
  ASSERT_EQ(sc_.removeSheetImageForKRCrop(0, false), 0u);
  ASSERT_EQ(sc_.m_arrSheetImage.count(), 1u);
  EXPECT_EQ(s->iFaceCount, 1);
  EXPECT_TRUE(s->urlResultBack[0].empty());
  EXPECT_FALSE(s->bBackFlagged);
  EXPECT_FALSE(s->urlResultFront[0].empty());
}

TEST_F(CropExchange, AfterTheCropToolOverheadSheetsBecomeOneFileSheets) {
  KR_SHEET_IMG* s = ordinary({});
  s->iHardwareType = 40;
  s->ucMultiCrop = 1;
  s->iFaceCount = 3;
  s->bFrontState = true;
  auto* other = new KR_SHEET_IMG();
  other->iHardwareType = 2;
  other->ucMultiCrop = 1;
  // An ordinary sheet in card mode stands behind the overhead one and must keep its mode, so the
  // change depends on the sheet's type.
  sc_.m_arrSheetImage.append(other);
  sc_.m_bCroped = true;
  sc_.m_nCropAppCommand = 1;
  // The start index 1 would skip the overhead sheet; it is changed all the same, because with
  // command 1 the index is not used.
  sc_.modifySheetImgFromIndexToEnd(1);  // not command 2: from sheet 0
  EXPECT_FALSE(sc_.m_bCroped);
  EXPECT_EQ(s->ucMultiCrop, 0);
  EXPECT_EQ(s->iFaceCount, 1);
  EXPECT_FALSE(s->bFrontState);
  EXPECT_EQ(other->ucMultiCrop, 1);
  EXPECT_EQ(sc_.m_u32PageCnt, 1u);
  EXPECT_EQ(sc_.m_urlThumbNailForErrWnd.toLocalFile().toStdString(), s->urlPageFront.string());

  // Command 2 starts at the given sheet and keeps m_bCroped.
  s->ucMultiCrop = 1;
  sc_.m_bCroped = true;
  sc_.m_nCropAppCommand = 2;
  sc_.modifySheetImgFromIndexToEnd(1);
  EXPECT_TRUE(sc_.m_bCroped);
  EXPECT_EQ(s->ucMultiCrop, 1);
}

TEST_F(Crop, AStoppedCountdownStopsTheHubsTimersAndEndsTheJobWithError99) {
  // The observer has to exist before the call, so that the notification it counts cannot be
  // missed.
  kr::test::Observed soer("OcurError");
  // Starts from 0, so that 99 can come from nothing but the stopped countdown.
  sc_.m_lastKRReturn = 0;
  sc_.LenkCountDownStopped();
  // The job may end through queued events, so the loop is run before the counts are read; exactly
  // one error notification is expected.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(hub_.countOf("timerScanStopTimer"), 1u);
  EXPECT_EQ(sc_.m_lastKRReturn, 99u);
  EXPECT_EQ(soer.count(), 1u);
}

}  // namespace
