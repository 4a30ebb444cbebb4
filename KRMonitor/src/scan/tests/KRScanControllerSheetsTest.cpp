// The scan controller's sheet bookkeeping over sheet records whose files the
// test makes in its sandbox: the file lists by type and sheet kind, the
// multi-feed counts, the continue marking, the removal of one sheet, of empty
// sheets and of the whole array with the batch's temporary folders (and what
// DELETE_FILE_MODE keeps), the release after a card combination, the job
// thumbnail and the held A3 half.
#include <gtest/gtest.h>

#include <QImage>
#include <QList>
#include <QUrl>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "KRAppGlobals.h"
#include "KRScanController.h"
#include "KRScanControllerTestSupport.h"
#include "KRTempFile.h"
#include "KrImgFixtures.h"
#include "KrRecordingUIController.h"
#include "KrSvcImgFrmwk.h"
#include "KrTestSandbox.h"

namespace {

namespace fs = std::filesystem;

// These are siblings directly under the temporary folder. With folder removal on, a release
// deletes them, and with DELETE_FILE_MODE at 1 it leaves them all in place. CardModeFiles is not
// in the list because it has to survive the batch.
const std::vector<std::string> kBatchFolders = {"ScanFiles",          "DFCKFiles",      "ResultFiles",
                                                "CardModeResultFiles", "SearchablePDFFiles", "MarkerOCRFiles",
                                                "Mavlorin"};

// Keeps only the last path component, so expectations do not depend on where the sandbox lies. The
// list order is preserved because the order is itself under test.
std::vector<std::string> namesOf(const QList<QUrl>& urls) {
  std::vector<std::string> names;
  for (const QUrl& u : urls) names.push_back(fs::path(u.toLocalFile().toStdString()).filename().string());
  return names;
}

// The tests rely on this call leaving a real directory behind, since some check for a folder they
// touched in no other way. The check inside does not stop the caller: after a failure the test
// goes on with whatever path was filled in.
fs::path tempFolder(const char* name) {
  std::string path;
  EXPECT_EQ(GetTempFolder(path, name), 0) << name;
  return path;
}

// The controller here is only default-constructed and given a hub; construct is never called. The
// sheet functions under test therefore run without the button thread.
class Sheets : public ::testing::Test {
 protected:
  void SetUp() override {
    // The mode is a global that outlives the fixture, so it is set on both sides of each test and
    // a value of 1 cannot leak into the next one.
    DELETE_FILE_MODE = 0;
    sc_.m_pUIController = &hub_;
  }
  void TearDown() override {
    // This comes before the release below, so that a test ending with mode 1 still has the files
    // of its remaining sheets deleted.
    DELETE_FILE_MODE = 0;
    sc_.releaseSheetArray(false);  // frees what a test left listed
  }

  // A file of the test's folder holding its own name.
  fs::path file(const std::string& name) {
    const fs::path p = dir_ / name;
    kr::test::writeFile(p, name);
    return p;
  }
  // Gives a new zeroed heap block on each call, so no two faces or cards share a pointer that a
  // release would then meet twice.
  static void* position() { return std::calloc(1, 80); }

  // A sheet with all eight files ("<tag>-<role>-front|back") and both positions;
  // with `cards`, a card list of that many cards ("<tag>-cN-<role>").
  KR_SHEET_IMG* sheet(const std::string& tag, int cards = 0) {
    auto* s = new KR_SHEET_IMG();
    s->urlPageFront = file(tag + "-temp-front");
    s->urlPageBack = file(tag + "-temp-back");
    // In the result arrays, index 0 is the result, 1 the card-mode file and 2 the original. The
    // indices of a card's url array mean something else.
    s->urlResultFront[0] = file(tag + "-result-front");
    s->urlResultBack[0] = file(tag + "-result-back");
    s->urlResultFront[1] = file(tag + "-card-front");
    s->urlResultBack[1] = file(tag + "-card-back");
    s->urlResultFront[2] = file(tag + "-orig-front");
    s->urlResultBack[2] = file(tag + "-orig-back");
    s->pCropPositionFront = position();
    s->pCropPositionBack = position();
    for (int c = 1; c <= cards; ++c) {
      KR_MULTICROP_PIECE card;
      const std::string stem = tag + "-c" + std::to_string(c) + "-";
      // A card uses index 0 for the temp file, 1 for the card-mode file and 2 for the result. For
      // tag "k" and c = 1 the stem is "k-c1-", which gives "k-c1-temp", "k-c1-card" and
      // "k-c1-result".
      card.url[0] = file(stem + "temp");
      card.url[1] = file(stem + "card");
      card.url[2] = file(stem + "result");
      card.pCropPosition = position();
      s->arrPieces.push_back(card);
    }
    // This kind decides what gets listed: with 0 the sheet's own faces, with 1 its cards in their
    // place. A sheet with cards still has its eight face files, which the lists must then leave
    // out.
    s->ucMultiCrop = cards > 0 ? 1 : 0;
    return s;
  }
  // The array stores the pointer itself, so a test may go on changing the record through the
  // returned value. From here on the controller frees it, and a test must not delete it.
  KR_SHEET_IMG* add(KR_SHEET_IMG* s) {
    sc_.m_arrSheetImage.append(s);
    return s;
  }
  // The names left in the test's folder.
  std::vector<std::string> onDisk() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before whole lists are
    // compared.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Lets an expectation be written in a readable order and still compare equal to onDisk().
  static std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }

  fs::path dir_ = kr::test::freshDir("sheets");
  // Declared before the controller, so it is destroyed after it and the controller's pointer to
  // the hub stays valid to the end.
  kr::test::KrRecordingUIController hub_;
  KRScanController sc_;
};

// ----- file lists ------------------------------------------------------------------------------

TEST_F(Sheets, ListsEachTypeInSheetOrderWithOneFilePerCard) {
  add(sheet("a"));
  KR_SHEET_IMG* b = add(sheet("b"));
  b->urlResultBack[0].clear();  // a simplex result: only the front is listed
  b->urlPageBack.clear();
  b->urlResultBack[1].clear();
  add(sheet("k", 3));

  // Type 0 asks for results, 1 for the temp pages and 2 for the card-mode files. Type 3 matches
  // none of them: it adds nothing but still counts as success.
  struct Case {
    uint32_t type;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {0, {"a-result-front", "a-result-back", "b-result-front", "k-c1-result", "k-c2-result", "k-c3-result"}},
      {1, {"a-temp-front", "a-temp-back", "b-temp-front", "k-c1-temp", "k-c2-temp", "k-c3-temp"}},
      {2, {"a-card-front", "a-card-back", "b-card-front", "k-c1-card", "k-c2-card", "k-c3-card"}},
      {3, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    // The list starts with an entry of its own to show that the call appends and does not clear.
    // For type 0 the outcome is "first.pdf" followed by the six names of the row.
    QList<QUrl> files{QUrl::fromLocalFile("/kept/first.pdf")};
    EXPECT_EQ(sc_.getSheetIMGFilesURL(&files, c.type), 0u);
    std::vector<std::string> expected = {"first.pdf"};
    expected.insert(expected.end(), c.names.begin(), c.names.end());
    EXPECT_EQ(namesOf(files), expected);
  }
  EXPECT_FALSE(sc_.m_bBriskoHasBigPage.load()) << "no sheet has a big page";
}

TEST_F(Sheets, OnlyTheCardModeListNotesABigPage) {
  struct Case {
    bool sheetFlag, cardFlag;
    uint32_t type;
    bool expected;
  };
  // The flag is noted for type 2 when either the sheet or one of its cards carries it. The last
  // two rows set both flags and still expect false, because types 0 and 1 do not look at them.
  const Case cases[] = {{true, false, 2, true},  {false, true, 2, true},  {false, false, 2, false},
                        {true, true, 0, false},  {true, true, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sheetFlag << c.cardFlag << " type " << c.type);
    sc_.releaseSheetArray(false);
    // Reset by hand so that each row sees only its own call. The third row expects false right
    // after two rows that turned the flag on.
    sc_.m_bBriskoHasBigPage.store(false);
    add(sheet("s"))->bBackBigPage = c.sheetFlag;
    // The flag sits on the second of the two cards, so a check of the first card alone would miss
    // it.
    add(sheet("k", 2))->arrPieces[1].bBigPage = c.cardFlag;
    QList<QUrl> files;
    EXPECT_EQ(sc_.getSheetIMGFilesURL(&files, c.type), 0u);
    EXPECT_EQ(sc_.m_bBriskoHasBigPage.load(), c.expected);
  }
}

TEST_F(Sheets, AnUnknownKindEndsTheListKeepingWhatWasAppended) {
  add(sheet("a"));
  // Kind 2 is neither a plain sheet nor a card sheet. The call stops there with an error, so "c"
  // is not listed, but the two files of "a" stay in the list. A caller that gets the error cannot
  // assume its list is unchanged.
  add(sheet("x"))->ucMultiCrop = 2;
  add(sheet("c"));
  QList<QUrl> files;
  EXPECT_EQ(sc_.getSheetIMGFilesURL(&files, 0), kKRScanErrMissing);
  EXPECT_EQ(namesOf(files), (std::vector<std::string>{"a-result-front", "a-result-back"}));
}

TEST_F(Sheets, ANullListIsRefusedAndAnEmptyArrayListsNothing) {
  kr::test::ConsoleLines console;
  QList<QUrl> files;
  // An empty array is a success with nothing to list; it is the null list that gives the error,
  // although the logged text mentions both.
  EXPECT_EQ(sc_.getSheetIMGFilesURL(&files, 0), 0u);
  EXPECT_TRUE(files.isEmpty());
  EXPECT_EQ(sc_.getSheetIMGFilesURL(nullptr, 0), kKRScanErrMissing);
  EXPECT_TRUE(console.contains("getSheetIMGFilesURL fail,arrFilePath is nil or sheet Image count < 0"))
      << console.text();
}

// ----- multi-feed counts and the continue marking ----------------------------------------------

TEST_F(Sheets, HeldBackSheetsCountOverAllBatchesTheOthersOverTheGivenOne) {
  // Status 2 counts as held back, 3 as continued and 4 as scanned again; 1 and 5 are counted
  // nowhere. Status 3 occurs once in batch 1 and twice in batch 2, which gives 3 for batch 0,
  // where all batches are taken together.
  const struct {
    int32_t status, batch;
  } fed[] = {{2, 1}, {2, 2}, {3, 1}, {3, 2}, {3, 2}, {4, 1}, {4, 2}, {1, 2}, {5, 2}};
  for (const auto& f : fed) {
    auto* s = add(new KR_SHEET_IMG());
    s->siDFCKStatus = f.status;
    s->siDFCKScanCount = f.batch;
  }
  struct Case {
    uint32_t batch, held, continued, again;
  };
  // The held count stays 2 in each row, even for batch 7, which has no sheets. The other two
  // follow the batch: batch 2 has two sheets of status 3 and one of status 4.
  for (const Case& c : {Case{0, 2, 3, 2}, Case{1, 2, 1, 1}, Case{2, 2, 2, 1}, Case{7, 2, 0, 0}}) {
    SCOPED_TRACE(c.batch);
    // Starting at 99 shows that a count of zero is really written, as batch 7 requires for the
    // last two.
    uint32_t held = 99, continued = 99, again = 99;
    sc_.countDFCKOccurPages(&held, &continued, &again, c.batch);
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(continued, c.continued);
    EXPECT_EQ(again, c.again);
  }
  uint32_t continued = 99;
  sc_.countDFCKOccurPages(nullptr, &continued, nullptr, 0);  // missing counts are skipped
  EXPECT_EQ(continued, 3u);
}

// With an empty array the call returns before touching its outputs, unlike a batch without
// matches, which writes zeros. Callers must therefore initialise their counts themselves.
TEST_F(Sheets, WithoutSheetsNoCountIsWritten) {
  uint32_t held = 99, continued = 98, again = 97;
  sc_.countDFCKOccurPages(&held, &continued, &again, 0);
  EXPECT_EQ(held, 99u);
  EXPECT_EQ(continued, 98u);
  EXPECT_EQ(again, 97u);
}

TEST_F(Sheets, AContinuedScanKeepsEverySheet) {
  // Includes the statuses for held back, continued and scanned again. Each ends up with the same
  // kept status, whatever it was before.
  for (int32_t status : {1, 2, 3, 4}) add(new KR_SHEET_IMG())->siDFCKStatus = status;
  sc_.setSheetIMGStatusWhenContinueScan();
  for (KR_SHEET_IMG* s : sc_.m_arrSheetImage.snapshot()) EXPECT_EQ(s->siDFCKStatus, kKRSheetKeptForContinue);
}

// ----- removing one sheet, empty sheets, the whole array --------------------------------------

TEST_F(Sheets, RemovingOneSheetDeletesOnlyItsCardModeFiles) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    DELETE_FILE_MODE = mode;
    // The folder is wiped because the previous pass leaves files behind: those of "b" that the
    // removal kept no longer belong to any record, so no release reaches them.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    add(sheet("a"));
    add(sheet("b", 2));
    add(sheet("c"));
    const std::vector<std::string> before = onDisk();

    // Takes out the middle record, so "c" moves from index 2 to 1 while "a" stays where it was.
    sc_.removeSheetImageWithIndex(1);
    ASSERT_EQ(sc_.m_arrSheetImage.count(), 2u);
    EXPECT_EQ(sc_.m_arrSheetImage.at(0)->urlPageFront.filename(), "a-temp-front");
    EXPECT_EQ(sc_.m_arrSheetImage.at(1)->urlPageFront.filename(), "c-temp-front");
    std::vector<std::string> expected = before;
    // In mode 0 exactly two names go, the sheet's own card-mode faces. A card's file such as
    // "b-c1-card" does not match and must stay. In mode 1 nothing is deleted at all.
    if (mode == 0)
      std::erase_if(expected, [](const std::string& n) { return n == "b-card-front" || n == "b-card-back"; });
    EXPECT_EQ(onDisk(), expected) << "the cards' and the other faces' files stay on disk";

    // Two records remain, so 2 is the first index past the end. It is ignored without an error,
    // like the negative and the far one.
    for (long outside : {-1L, 2L, 100L}) sc_.removeSheetImageWithIndex(outside);
    EXPECT_EQ(sc_.m_arrSheetImage.count(), 2u);
    // Empties the array so that index 1 means "b" again in the next pass.
    sc_.releaseSheetArray(false);
  }
}

// A sheet is dropped when both page paths are empty and neither face is marked blank. One
// remaining page or one blank mark is enough to keep it.
TEST_F(Sheets, CleaningRemovesSheetsWithoutPagesButKeepsBlankOnes) {
  KR_SHEET_IMG* empty1 = add(sheet("e1", 1));
  KR_SHEET_IMG* blank = add(sheet("bl"));
  KR_SHEET_IMG* empty2 = add(sheet("e2"));
  KR_SHEET_IMG* empty3 = add(sheet("e3"));  // right after another empty sheet
  KR_SHEET_IMG* front = add(sheet("fr"));
  KR_SHEET_IMG* backBlank = add(sheet("bb"));
  for (KR_SHEET_IMG* s : {empty1, blank, empty2, empty3, backBlank}) {
    // The page files are removed before their paths are cleared. Once a path is empty the
    // controller cannot find its file, and the leftover would fail the disk check at the end.
    fs::remove(s->urlPageFront);
    fs::remove(s->urlPageBack);
    s->urlPageFront.clear();
    s->urlPageBack.clear();
  }
  front->urlPageBack.clear();
  blank->bFrontBlank = blank->bBackBlank = true;
  // Only the back is marked, with both pages gone, so this sheet shows that a single blank face is
  // enough.
  backBlank->bBackBlank = true;

  sc_.cleanSheetArray();
  std::vector<std::string> kept;
  // Identified by the result path, because the page paths of two of the kept sheets have been
  // cleared.
  for (KR_SHEET_IMG* s : sc_.m_arrSheetImage.snapshot()) kept.push_back(s->urlResultFront[0].filename().string());
  EXPECT_EQ(kept, (std::vector<std::string>{"bl-result-front", "fr-result-front", "bb-result-front"}));
  // The test rfind(prefix, 0) != 0 means that the name does not start with the prefix. It covers
  // the result, card-mode and original files of the dropped sheets, and for "e1" its card's files
  // too.
  for (const std::string& n : onDisk())
    EXPECT_TRUE(n.rfind("e1", 0) != 0 && n.rfind("e2", 0) != 0 && n.rfind("e3", 0) != 0) << n << " not deleted";
}

TEST_F(Sheets, TheBatchEndDeletesEveryFileAndTheSevenFolders) {
  add(sheet("a"));
  add(sheet("k", 2));
  const fs::path scanFiles = tempFolder("ScanFiles");
  // A file that no sheet record names, so the folder can only go if its contents are removed with
  // it.
  kr::test::writeFile(scanFiles / "page.jpg", "x");
  const fs::path cardMode = tempFolder("CardModeFiles");
  fs::remove_all(tempFolder("Mavlorin"));  // a missing folder is made and removed

  sc_.releaseSheetArray(true);
  EXPECT_EQ(sc_.m_arrSheetImage.count(), 0u);
  EXPECT_TRUE(onDisk().empty());
  for (const std::string& name : kBatchFolders) EXPECT_FALSE(fs::exists(scanFiles.parent_path() / name)) << name;
  EXPECT_TRUE(fs::is_directory(cardMode)) << "card-mode files outlive the batch";
  EXPECT_TRUE(fs::is_directory(scanFiles.parent_path())) << "the temporary folder itself stays";
}

TEST_F(Sheets, WithDeleteFileModeReleasingKeepsEveryFileAndFolder) {
  DELETE_FILE_MODE = 1;
  add(sheet("a"));
  add(sheet("k", 2));
  const std::vector<std::string> before = onDisk();
  const fs::path temp = tempFolder("ScanFiles").parent_path();
  // Mavlorin is missing before the release and expected afterwards, so the release makes the
  // folder even when it then deletes nothing.
  fs::remove_all(temp / "Mavlorin");

  sc_.releaseSheetArray(true);
  EXPECT_EQ(sc_.m_arrSheetImage.count(), 0u);
  EXPECT_EQ(onDisk(), before);
  for (const std::string& name : kBatchFolders) EXPECT_TRUE(fs::is_directory(temp / name)) << name;
}

// The argument governs only the batch folders. Deleting the sheets' files depends on
// DELETE_FILE_MODE, which is 0 here.
TEST_F(Sheets, ReleasingWithoutFoldersDeletesTheFilesOnly) {
  add(sheet("a"));
  const fs::path scanFiles = tempFolder("ScanFiles");
  sc_.releaseSheetArray(false);
  EXPECT_TRUE(onDisk().empty());
  EXPECT_TRUE(fs::is_directory(scanFiles));
}

// ----- after a card combination --------------------------------------------------------------

TEST_F(Sheets, ACombinationKeepsTheResultsAndTheCardModeFilesOnlyForQuickLaunch) {
  struct Case {
    uint8_t pickPane;
    bool extAppScan;
    int32_t extIndex;
    bool cardModeKept;
  };
  // The sheet's card-mode faces are kept only with the pick pane on, no extension application scan
  // and an extension index of 0. Each of the last three rows breaks exactly one of these
  // conditions.
  const Case cases[] = {{1, false, 0, true}, {0, false, 0, false}, {1, true, 0, false}, {1, false, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.pickPane) << c.extAppScan << c.extIndex);
    // The call clears the paths of the files it keeps, so the release at the end of a pass cannot
    // delete them and the folder has to be emptied here.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    hub_.m_bPickPane = c.pickPane;
    sc_.m_bExtAppScan = c.extAppScan;
    sc_.m_nExtAppIndex = c.extIndex;
    KR_SHEET_IMG* s = add(sheet("s", 2));

    sc_.removeAndReleaseSheetImgForCombineCard(s);
    // These six survive in every row: the sheet's results and, for each card, the card-mode file
    // and the result. The temp pages, the originals and the cards' temp files go.
    std::vector<std::string> expected = {"s-result-back", "s-result-front", "s-c1-card", "s-c1-result",
                                         "s-c2-card", "s-c2-result"};
    if (c.cardModeKept) expected.insert(expected.end(), {"s-card-back", "s-card-front"});
    EXPECT_EQ(onDisk(), sorted(expected));
    ASSERT_EQ(sc_.m_arrSheetImage.count(), 1u) << "the caller removes the record";
    // Even the paths of files still on disk are emptied. A caller that needs a kept file must take
    // its path before the call.
    EXPECT_TRUE(s->urlPageFront.empty() && s->urlResultFront[0].empty() && s->urlResultBack[1].empty() &&
                s->urlResultFront[2].empty());
    EXPECT_EQ(s->pCropPositionFront, nullptr);
    EXPECT_TRUE(s->arrPieces.empty());
    sc_.releaseSheetArray(false);
  }
  sc_.m_bExtAppScan = false;
  sc_.m_nExtAppIndex = 0;
}

// A null sheet is tolerated: the call reports it on the console and returns.
TEST_F(Sheets, ACombinationWithoutASheetOnlyLogs) {
  kr::test::ConsoleLines console;
  sc_.removeAndReleaseSheetImgForCombineCard(nullptr);
  EXPECT_TRUE(console.contains("removeAndReleaseSheetImgForCombineCard fail, sheet Image is nil.")) << console.text();
}

// ----- thumbnail and the A3 half ------------------------------------------------------------------

TEST_F(Sheets, TheThumbnailFileGoesUnlessFilesAreKept) {
  for (int mode : {0, 1}) {
    SCOPED_TRACE(mode);
    DELETE_FILE_MODE = mode;
    const fs::path thumb = file("thumb.jpg");
    sc_.m_urlThumbNail = QUrl::fromLocalFile(QString::fromStdString(thumb.string()));
    // Both members name the same file, so the release must cope with the second path pointing at
    // something already deleted.
    sc_.m_urlThumbNailForErrWnd = sc_.m_urlThumbNail;
    sc_.releaseThumbNailImg();
    // The paths are forgotten in both modes; the mode decides only whether the file itself goes.
    EXPECT_TRUE(sc_.m_urlThumbNail.isEmpty());
    EXPECT_TRUE(sc_.m_urlThumbNailForErrWnd.isEmpty());
    EXPECT_EQ(fs::exists(thumb), mode == 1);
  }
  // Without a thumbnail nothing changes.
  sc_.m_urlThumbNailForErrWnd = QUrl::fromLocalFile("/kept.jpg");
  // The main thumbnail path is empty after the loop, and that alone ends the call. The error
  // window's path is cleared only together with a main one.
  sc_.releaseThumbNailImg();
  EXPECT_EQ(sc_.m_urlThumbNailForErrWnd, QUrl::fromLocalFile("/kept.jpg"));
}

TEST_F(Sheets, TheA3HalfHoldsTheImageAndACopyOfTheDescription) {
  // Handles are counted against this starting value, since others may be alive already.
  const size_t baseline = KrSvcLiveHandleCount();
  QImage page(16, 8, QImage::Format_RGB888);
  page.fill(Qt::white);
  // The two images differ in resolution, 300 against 200, so that a later check can tell whose
  // description is held.
  KRIMG* first = kr::img::fixtures::toKrimg(page, 300);
  KRIMG* second = kr::img::fixtures::toKrimg(page, 200);
  ImageDescriptionHandle d1 = kr::img::fixtures::descriptionFor(first);
  ImageDescriptionHandle d2 = kr::img::fixtures::descriptionFor(second);
  ASSERT_TRUE(first && second && d1 && d2);

  sc_.setA3Image(first, d1);
  ASSERT_NE(sc_.m_hPreviousFace, nullptr);
  // A different handle with equal contents: the controller copies the description, and the test
  // remains the owner of d1.
  EXPECT_NE(sc_.m_hPreviousFace, d1);
  EXPECT_EQ(std::memcmp(*sc_.m_hPreviousFace, *d1, sizeof(ImageDescription)), 0);
  // The second half replaces the first (which is disposed) and the held copy.
  sc_.setA3Image(second, d2);
  // The image is held by the very pointer passed in, so it now belongs to the controller. From
  // here on "first" is disposed and must not be used.
  EXPECT_EQ(sc_.m_pImgPreviousFace, second);
  EXPECT_EQ((*sc_.m_hPreviousFace)->hRes, 200);
  // The three are d1, d2 and the one held copy. Had the copy of d1 not been disposed on
  // replacement, the count would be four above the baseline.
  EXPECT_EQ(KrSvcLiveHandleCount(), baseline + 3);
  // Handing the held image back keeps it alive.
  sc_.setA3Image(second, sc_.m_hPreviousFace);
  EXPECT_EQ(sc_.m_pImgPreviousFace, second);
  EXPECT_EQ((*sc_.m_hPreviousFace)->hRes, 200);
  // Reads through the image pointer, which would touch freed memory if setting the same image
  // again had disposed it.
  EXPECT_EQ(second->ulXRes, 200u);

  // The test disposes only its descriptions. The images were handed over and are left to the
  // controller.
  KrSvcDisposeHandle(d1);
  KrSvcDisposeHandle(d2);
  sc_.releaseA3Image();
  EXPECT_EQ(sc_.m_pImgPreviousFace, nullptr);
  EXPECT_EQ(sc_.m_hPreviousFace, nullptr);
  EXPECT_EQ(KrSvcLiveHandleCount(), baseline);
  sc_.releaseA3Image();  // nothing held: nothing to do
}

}  // namespace
