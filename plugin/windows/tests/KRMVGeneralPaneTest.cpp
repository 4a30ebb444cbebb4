// The General pane: every control writes the model and saves it at once (the
// stored domain is read back), the power-saving mapping both ways, the
// do-not-upload rule, the carrier-sheet menu swap, size titles with the
// locale's decimal separator, the language list trimmed to the installed
// engines, the folder chooser and its validation, login items, help, the
// advanced part resizing the settings window (screenshots kept as
// artefacts), and the link fields and pop-up button of the settings window.
#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVCommonSettingsController.h"
#include "KRMVLinkFields.h"
#include "KRMVMessage.h"
#include "KRMVPopupBtn.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRMVWindowTestSupport.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"
#include "KrScreenGeometry.h"
#include "KrTestSandbox.h"

namespace fs = std::filesystem;

namespace {

// The notifications of one name, as posted.
struct Posts {
  // The callback captures this, so a Posts must stay where it was built and not be copied or
  // moved. It registers with a null sender and so also sees posts made by senders other than the
  // pane.
  explicit Posts(const char* name) {
    token = KRNotificationCenter::defaultCenter().addObserver(QString::fromLatin1(name), nullptr,
                                                              [this](const KRNotification& n) { seen.push_back(n); });
  }
  // Unregisters before the vector dies; a later post would otherwise run the callback on a
  // destroyed object.
  ~Posts() { KRNotificationCenter::defaultCenter().removeObserver(token); }
  KRObserverToken token;
  std::vector<KRNotification> seen;
};

// The user picks the item with `tag`, as a click in the open menu does.
void choose(KRMVPopupBtn* pop, int tag) {
  // Moving the current index in code does not count as a user's pick for a Qt combo box, so
  // activated is emitted by hand afterwards. A missing tag fails the test and leaves this helper
  // early, but the calling test runs on.
  const int index = pop->indexOfTag(tag);
  ASSERT_GE(index, 0) << "no item with tag " << tag;
  pop->setCurrentIndex(index);
  emit pop->activated(index);
}

// Gives the tags in menu order. Items without data are skipped, so comparing two results checks
// both which choices are offered and their order.
QVector<int> tagsOf(const KRMVPopupBtn* pop) {
  QVector<int> tags;
  for (int i = 0; i < pop->count(); ++i)
    if (pop->itemData(i).isValid()) tags << pop->itemData(i).toInt();
  return tags;
}

// A tag that is not in the menu should come out as an empty title, so the caller's comparison
// fails instead of reading a wrong item.
QString titleOfTag(const KRMVPopupBtn* pop, int tag) { return pop->itemText(pop->indexOfTag(tag)); }

QString homeFolder() { return QString::fromStdString(kr::folders::path(kr::folders::Folder::Home)); }

// Holds one model and one pane for each test. The pane writes into the model, the model saves, and
// stored() reads the saved domain back, so a setting that changed in memory but was not saved is
// noticed.
class GeneralPaneTest : public ::testing::Test {
 protected:
  // The pane is built here but not filled. A test that depends on stored values calls
  // setSettingsInfo or fillWith itself.
  void SetUp() override {
    krmv::test::useStagedBundles();
    model_ = KRMVSettingsInfo::create();
    ASSERT_NE(model_, nullptr);
    ctl_ = std::make_unique<KRMVCommonSettingsController>(&host_);
  }
  // The chooser, the alert presenter, the help opener and the default locale are process-wide. The
  // lambdas set by tests refer to locals that are gone by now, and a German locale left behind
  // would change the size titles in later tests, so all four are put back.
  void TearDown() override {
    ctl_.reset();
    KRMVCommonSettingsController::setFolderChooser({});
    KRMVMessage::setAlertPresenter({});
    krmv::setHelpOpener({});
    QLocale::setDefault(QLocale::c());
  }

  // The stored domain's "Common" dictionary and top level.
  QVariantMap stored() const {
    // Reads the preferences domain and not the model. A failed read marks the test as failed but
    // still returns the map, because a gtest ASSERT cannot be used in a function that returns a
    // value.
    QVariantMap domain;
    EXPECT_EQ(KRMVSettingsInfo::preferencesDomain().read(&domain), kr::prefs::PrefsStatus::Ok);
    return domain;
  }
  QVariantMap storedCommon() const { return stored().value(QString::fromLatin1(kKRMVKeyCommon)).toMap(); }
  // Fills the pane from the model after `edit` changed it.
  void fillWith(const std::function<void(KRMVCommonSettingsInfo*)>& edit) {
    // Setters on the model do not go through the controls, so the model is handed to the pane
    // again to make it show the edited values.
    edit(model_->commonSettings());
    ctl_->setSettingsInfo(model_.get());
  }
  KRMVCommonSettingsInfo* common() const { return model_->commonSettings(); }

  // Members are destroyed in reverse order: first the pane, then the model it points to, then the
  // host widget it was given. Keep this order when adding members.
  QWidget host_;
  std::unique_ptr<KRMVSettingsInfo> model_;
  std::unique_ptr<KRMVCommonSettingsController> ctl_;
};

}  // namespace

TEST_F(GeneralPaneTest, PowerSavingTagsStoreTheirValueAndTellTheManager) {
  ctl_->setSettingsInfo(model_.get());
  // Tags 0 to 3 store a single bit, 1 shifted left by the tag, so tag 2 stores 4 and tag 3 stores
  // 8. Tag 4 breaks the pattern and stores 0.
  const struct {
    int tag;
    int stored;
  } rows[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 0}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tag);
    // Created anew for each row, so the count below covers one pick: exactly one post, sent by the
    // pane and carrying the stored value rather than the tag.
    Posts energy(kKRMVNoteEnergySaverChanged);
    choose(ctl_->popPowerSave(), row.tag);
    EXPECT_EQ(common()->powerSaving(), row.stored);
    EXPECT_EQ(storedCommon().value(kKRMVKeyPowerOff), row.stored);
    ASSERT_EQ(energy.seen.size(), 1u);
    EXPECT_EQ(energy.seen[0].object, ctl_.get());
    EXPECT_EQ(energy.seen[0].userInfo, (QVariantMap{{kKRMVKeyPowerSaving, row.stored}}));
  }
  // Any other tag stores "never".
  EXPECT_EQ(KRMVCommonSettingsController::powerSavingValueForTag(7), 0);
}

TEST_F(GeneralPaneTest, StoredPowerSavingSelectsItsItem) {
  // The reverse of the table in the previous test: 8 selects tag 3, and 0 selects tag 4. The
  // values 5 and 7 are stored by no tag; both must still select an item, and it is tag 2, the one
  // for 4.
  const struct {
    int stored;
    int tag;
  } rows[] = {{0, 4}, {1, 0}, {2, 1}, {8, 3}, {4, 2}, {5, 2}, {7, 2}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    fillWith([&](KRMVCommonSettingsInfo* c) { c->setPowerSaving(row.stored); });
    EXPECT_EQ(ctl_->popPowerSave()->selectedTag(), row.tag);
  }
}

TEST_F(GeneralPaneTest, EachControlWritesItsSettingAndSavesAtOnce) {
  // The rows share one pane and run in order, so each starts from the state the last one left.
  // Continue scan is clicked first and last to see 1 and then 0. Saving to a folder must come
  // before do not upload, because that box is disabled while saving is off and a click on a
  // disabled button does nothing.
  ctl_->setSettingsInfo(model_.get());
  // The multi-feed buttons have the ids 0 and 1, which are also the stored values, and their key
  // is the mixed-paper-size one.
  const struct {
    const char* what;
    std::function<void(KRMVCommonSettingsController*)> act;
    const char* key;
    int value;
  } rows[] = {
      {"continue scan", [](auto* c) { c->btnContinueScan()->click(); }, kKRMVKeyContinueScan, 1},
      {"paper size", [](auto* c) { choose(c->popPaperSize(), 9); }, kKRMVKeyPageSizeCode, 9},
      {"carrier-sheet size", [](auto* c) { choose(c->popCSPaperSize(), 6); }, kKRMVKeyCSPageSizeCode, 6},
      {"language", [](auto* c) { choose(c->popRcgLaug(), 3); }, kKRMVKeyPDFLagOcr, 3},
      {"multi-feed off", [](auto* c) { c->btnMultifeedDetection()->button(0)->click(); }, kKRMVKeyMixedPaperSizeScan, 0},
      {"multi-feed on", [](auto* c) { c->btnMultifeedDetection()->button(1)->click(); }, kKRMVKeyMixedPaperSizeScan, 1},
      {"save to folder", [](auto* c) { c->btnShouldSaveFile()->click(); }, kKRMVKeyShouldSaveToFolder, 1},
      {"do not upload", [](auto* c) { c->btnNotUpload()->click(); }, kKRMVKeyNotUploadToMavlorin, 1},
      {"continue scan off", [](auto* c) { c->btnContinueScan()->click(); }, kKRMVKeyContinueScan, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    row.act(ctl_.get());
    // Read straight after the action with no save call in between, so the control's own handler
    // must have saved.
    EXPECT_EQ(storedCommon().value(QString::fromLatin1(row.key)), row.value);
  }
}

TEST_F(GeneralPaneTest, ScanModeIsStoredPostedAndFollowsOtherSenders) {
  ctl_->setSettingsInfo(model_.get());
  {
    // The inner block ends this observer before the second part, which counts its posts from zero.
    // The scan mode is read from the top level of the domain, not from the Common dictionary.
    Posts changes(kKRMVNoteChangeTheScanmode);
    choose(ctl_->popScanMode(), kKRMVScanModeReceipt);
    EXPECT_EQ(stored().value(kKRMVKeyScanMode), kKRMVScanModeReceipt);
    ASSERT_EQ(changes.seen.size(), 1u);
    EXPECT_EQ(changes.seen[0].object, ctl_.get());
    EXPECT_EQ(changes.seen[0].userInfo, (QVariantMap{{kKRMVKeySelectedScanmode, kKRMVScanModeReceipt}}));
  }
  // The popover's change (another sender) only selects the item.
  const int popover = 0;
  Posts changes(kKRMVNoteChangeTheScanmode);
  // The address of popover serves just as a sender that is not the pane. The pane must tell its
  // own posts from foreign ones, or following a change would post it again.
  KRNotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(kKRMVNoteChangeTheScanmode), &popover,
                                                             QVariantMap{{kKRMVKeySelectedScanmode, 2}});
  EXPECT_EQ(ctl_->popScanMode()->selectedTag(), 2);
  EXPECT_EQ(changes.seen.size(), 1u);  // the popover's own, nothing echoed
  // The receipt mode picked earlier is still stored: a followed change moves the menu without
  // saving.
  EXPECT_EQ(stored().value(kKRMVKeyScanMode), kKRMVScanModeReceipt);
}

TEST_F(GeneralPaneTest, TurningSavingOffHidesButKeepsTheDoNotUploadValue) {
  fillWith([](KRMVCommonSettingsInfo* c) {
    c->setShouldSaveToFolder(1);
    c->setNotUploadToMavlorin(1);
  });
  EXPECT_TRUE(ctl_->btnNotUpload()->isChecked());
  EXPECT_TRUE(ctl_->btnNotUpload()->isEnabled());
  EXPECT_TRUE(ctl_->popFolderPath()->isEnabled());

  // Switching saving off unchecks and disables the do-not-upload box, yet its stored value stays
  // 1. Unchecking it from code must therefore not write the setting the way a click does.
  ctl_->btnShouldSaveFile()->click();
  EXPECT_FALSE(ctl_->btnNotUpload()->isChecked());
  EXPECT_FALSE(ctl_->btnNotUpload()->isEnabled());
  EXPECT_FALSE(ctl_->popFolderPath()->isEnabled());
  EXPECT_EQ(storedCommon().value(kKRMVKeyShouldSaveToFolder), 0);
  EXPECT_EQ(storedCommon().value(kKRMVKeyNotUploadToMavlorin), 1);

  // The kept 1 is what lets the box come back checked when saving is switched on again.
  ctl_->btnShouldSaveFile()->click();
  EXPECT_TRUE(ctl_->btnNotUpload()->isChecked());
  EXPECT_TRUE(ctl_->btnNotUpload()->isEnabled());

  // Filling a model that does not save shows the box off, whatever it stores.
  fillWith([](KRMVCommonSettingsInfo* c) { c->setShouldSaveToFolder(0); });
  EXPECT_FALSE(ctl_->btnNotUpload()->isChecked());
  EXPECT_FALSE(ctl_->btnNotUpload()->isEnabled());
}

TEST_F(GeneralPaneTest, CarrierSheetModeSwapsTheSizeMenuAndStoresItsSelection) {
  fillWith([](KRMVCommonSettingsInfo* c) {
    c->setCsMode(0);
    c->setCsPageSize(8);
  });
  // Mind the names: menu2, with nine sizes, belongs to mode 0 and menu1, with four, to mode 1.
  const QVector<int> menu2{0, 1, 2, 3, 4, 5, 6, 7, 8};
  const QVector<int> menu1{0, 1, 2, 3};
  EXPECT_EQ(tagsOf(ctl_->popCSPaperSize()), menu2);
  EXPECT_EQ(ctl_->popCSPaperSize()->selectedTag(), 8);

  // Size 8 has no item in the four-size menu. Changing the mode must store the size along with it,
  // or the domain would hold mode 1 with a size that its menu cannot show.
  choose(ctl_->popCSMode(), 1);
  EXPECT_EQ(tagsOf(ctl_->popCSPaperSize()), menu1);
  EXPECT_EQ(storedCommon().value(kKRMVKeyCSProcessMode), 1);
  EXPECT_EQ(storedCommon().value(kKRMVKeyCSPageSizeCode), ctl_->popCSPaperSize()->selectedTag());
  EXPECT_EQ(storedCommon().value(kKRMVKeyCSPageSizeCode), 0);  // the new menu's selection, not 8

  // From here each menu has a selection of its own, 3 for the spread and 8 for separate sides. The
  // mode changes below must bring back the right one and store it: 8, then 3.
  choose(ctl_->popCSPaperSize(), 3);
  EXPECT_EQ(storedCommon().value(kKRMVKeyCSPageSizeCode), 3);

  // Back to separate sides: the menu shows its own earlier selection again.
  choose(ctl_->popCSMode(), 0);
  EXPECT_EQ(tagsOf(ctl_->popCSPaperSize()), menu2);
  EXPECT_EQ(storedCommon().value(kKRMVKeyCSProcessMode), 0);
  EXPECT_EQ(storedCommon().value(kKRMVKeyCSPageSizeCode), 8);
  // And the spread menu its own.
  choose(ctl_->popCSMode(), 1);
  EXPECT_EQ(storedCommon().value(kKRMVKeyCSPageSizeCode), 3);

  // A stored mode other than 0 fills with the spread menu.
  fillWith([](KRMVCommonSettingsInfo* c) {
    c->setCsMode(1);
    c->setCsPageSize(2);
  });
  EXPECT_EQ(tagsOf(ctl_->popCSPaperSize()), menu1);
  EXPECT_EQ(ctl_->popCSPaperSize()->selectedTag(), 2);
}

TEST_F(GeneralPaneTest, SizeTitlesUseTheLocaleDecimalSeparator) {
  ctl_->setSettingsInfo(model_.get());
  EXPECT_EQ(titleOfTag(ctl_->popPaperSize(), 9), QStringLiteral("Legal (215.9 × 355.6 mm)"));

  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  // The pane is filled again after the locale change, and this second fill is what must rewrite
  // the titles.
  ctl_->setSettingsInfo(model_.get());
  // The sizes carry one decimal even when it is zero, hence 11,0. The millimetres follow from 25.4
  // to the inch: 8.5 gives 215.9 and 11 gives 279.4.
  const QString letter = QStringLiteral("Letter (8,5 × 11,0 in / 215,9 × 279,4 mm)");
  EXPECT_EQ(titleOfTag(ctl_->popPaperSize(), 8), letter);
  EXPECT_EQ(titleOfTag(ctl_->popPaperSize(), 9), QStringLiteral("Legal (215,9 × 355,6 mm)"));
  // Separate sides: the Letter item of the carrier-sheet menu.
  EXPECT_EQ(titleOfTag(ctl_->popCSPaperSize(), 8), letter);
  // The spread menu, not shown, is updated too.
  choose(ctl_->popCSMode(), 1);
  // No fill follows the mode change, so this title was already rewritten while the other menu was
  // showing. The width is two Letter widths, 2 × 215.9 = 431.8.
  EXPECT_EQ(titleOfTag(ctl_->popCSPaperSize(), 3), QStringLiteral("Double Letter (431,8 × 279,4 mm)"));
}

TEST_F(GeneralPaneTest, LanguagesWithoutAnInstalledEngineAreRemoved) {
  // Two of the listed packs get a file here. The eng pack has none, so language 1 is the one that
  // must go.
  const fs::path packs = kr::test::freshDir("tessdata");
  kr::test::writeFile(packs / "jpn.traineddata", "x");
  kr::test::writeFile(packs / "fra.traineddata", "x");
  // Without an id the key is left out altogether. Reading a missing key as a number gives 0, which
  // is the id of the installed jpn entry, so the code under test has to check that the key is
  // there before it removes anything.
  auto entry = [&](const char* pack, std::optional<int> id) {
    QVariantMap e{{"Engine Path", QString::fromStdString((packs / pack).string())}};
    if (id) e.insert("Language ID", *id);
    return e;
  };
  const QVariantMap checkList{{"OCRLangList", QVariantList{
      entry("jpn.traineddata", 0), entry("eng.traineddata", 1), entry("fra.traineddata", 2),
      entry("none.traineddata", std::nullopt),  // no language: removes nothing
      entry("none.traineddata", 99)}}};          // no such item
  // The list goes into the resources of the running test's main bundle, and the folder is created
  // first in case it does not exist yet.
  const QString resources = QString::fromStdString(kr::bundle::mainBundle().resourcesPath());
  ASSERT_TRUE(QDir().mkpath(resources));
  const QString path = resources + QStringLiteral("/CheckList.plist");
  ASSERT_EQ(kr::plist::writePlistFile(path, checkList, kr::plist::PlistFormat::Xml, 0644), kr::plist::PlistStatus::Ok);

  // Taken before trimming, so the expectation follows the menu's real contents and order and not a
  // copied list.
  const QVector<int> all = tagsOf(ctl_->popRcgLaug());
  ctl_->setSupportOCRLanguage();
  QVector<int> expected = all;
  expected.removeAll(1);
  EXPECT_EQ(tagsOf(ctl_->popRcgLaug()), expected);
}

TEST_F(GeneralPaneTest, WithoutACheckListEveryLanguageStays) {
  // With no list nothing is known to be missing, so the menu must stay whole and not end up empty.
  const QVector<int> all = tagsOf(ctl_->popRcgLaug());
  ctl_->setSupportOCRLanguage();  // the test's manager bundle has none
  EXPECT_EQ(tagsOf(ctl_->popRcgLaug()), all);
  EXPECT_EQ(all.size(), 15);
}

TEST_F(GeneralPaneTest, TheShippedCheckListNamesAPackForEveryLanguageOffered) {
  QVariantMap checkList;
  // Reads the list in the manager app itself, not one written by a test.
  const fs::path file = kr::test::managerApp() / "Contents/Resources/CheckList.plist";
  ASSERT_EQ(kr::plist::readPlistDictionary(QString::fromStdString(file.string()), &checkList),
            kr::plist::PlistStatus::Ok);
  // Ids are kept in a vector and sorted, so the order in the list is free, but a language listed
  // twice, left out or not offered makes the comparison fail. Engine paths are checked for their
  // form alone; the packs need not be installed.
  QVector<int> ids;
  for (const QVariant& v : checkList.value("OCRLangList").toList()) {
    const QVariantMap e = v.toMap();
    ids << e.value("Language ID").toInt();
    const QString engine = e.value("Engine Path").toString();
    EXPECT_TRUE(engine.startsWith(QStringLiteral("/"))) << engine.toStdString();
    EXPECT_TRUE(engine.endsWith(QStringLiteral(".traineddata"))) << engine.toStdString();
  }
  std::sort(ids.begin(), ids.end());
  QVector<int> offered = tagsOf(ctl_->popRcgLaug());
  std::sort(offered.begin(), offered.end());
  EXPECT_EQ(ids, offered);
}

TEST_F(GeneralPaneTest, FillingShowsTheStoredValuesAndTheRealLoginState) {
  const QString folder = homeFolder() + QStringLiteral("/Scans/Receipts 2024");
  ASSERT_TRUE(KRMVCommonFuc::checkDocumentFolderIsExists(folder));
  model_->setScanMode(kKRMVScanModePhoto);
  model_->setNumLaunchAtLogin(1);
  // The model says 1 while the login items are empty. The two disagree on purpose, to show which
  // one the pane trusts.
  ASSERT_EQ(kr::launch::writeLoginItems({}), 0);  // removed by hand
  fillWith([&](KRMVCommonSettingsInfo* c) {
    c->setStrFolderPath(folder);
    c->setPagerSize(4);
    c->setRecogLaug(5);
    c->setMultifeedDetection(0);
    c->setContinueScan(1);
  });
  EXPECT_EQ(ctl_->popScanMode()->selectedTag(), kKRMVScanModePhoto);
  EXPECT_TRUE(ctl_->btnContinueScan()->isChecked());
  EXPECT_EQ(ctl_->popPaperSize()->selectedTag(), 4);
  EXPECT_EQ(ctl_->popRcgLaug()->selectedTag(), 5);
  EXPECT_EQ(ctl_->btnMultifeedDetection()->checkedId(), 0);
  EXPECT_EQ(ctl_->btnLaunch()->checkedId(), 0);  // the login items, not the stored 1
  // The item shows the last part of the path, spaces included, and not the whole path.
  EXPECT_EQ(ctl_->popFolderPath()->currentText(), QStringLiteral("Receipts 2024"));
  EXPECT_EQ(ctl_->popFolderPath()->selectedTag(), KRMVCommonSettingsController::kFolderItemTag);
  EXPECT_FALSE(ctl_->txtPowerSave()->toolTip().isEmpty());
  EXPECT_EQ(ctl_->txtScanMode()->toolTip(), KRMVCommonFuc::localizedString("IDS_SCANMODE_TOOLTIP"));
  EXPECT_TRUE(ctl_->btnContinueScan()->toolTip().isEmpty());
}

TEST_F(GeneralPaneTest, LaunchAtLoginAddsAndRemovesTheLoginItem) {
  ctl_->setSettingsInfo(model_.get());
  const QString manager = QString::fromStdString(kr::bundle::mainBundle().path());
  // Reads the login items themselves, so the test does not rely on the stored flag alone.
  auto loginPaths = [] {
    QStringList paths;
    for (const auto& item : kr::launch::readLoginItems()) paths << item.path;
    return paths;
  };
  ctl_->btnLaunch()->button(0)->click();
  EXPECT_FALSE(loginPaths().contains(manager));
  EXPECT_EQ(stored().value(kKRMVKeyLaunchAtStart), 0);
  ctl_->btnLaunch()->button(1)->click();
  // The second click on a button that is already on must not add the manager again; the comparison
  // below allows exactly one entry.
  ctl_->btnLaunch()->button(1)->click();
  EXPECT_EQ(loginPaths(), QStringList{manager});
  EXPECT_EQ(stored().value(kKRMVKeyLaunchAtStart), 1);
}

TEST_F(GeneralPaneTest, TheFolderChooserValidatesStoresAndFallsBack) {
  ctl_->setSettingsInfo(model_.get());
  QStringList alerts;
  // Records the message and answers at once, so no alert window waits for a user.
  KRMVMessage::setAlertPresenter([&](const KRMVAlertRequest& r) {
    alerts << r.informativeText;
    return kKRMVAlertDefaultReturn;
  });
  const QString documents = homeFolder() + QStringLiteral("/Documents");
  const QString target = QString::fromStdString(kr::test::freshDir("Chosen Scans").string());
  const QString file = target + QStringLiteral("/not-a-folder.txt");
  kr::test::writeFile(file.toStdString(), "x");
  const QString readOnly = QString::fromStdString(kr::test::freshDir("locked").string());
  // Read and execute without write: the folder can be opened and listed, but nothing can be saved
  // in it.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::ExeOwner);

  struct Answer {
    std::optional<QString> folder;
  };
  // The chooser below captures this by reference, so each step sets the next answer first. An
  // empty optional stands for a cancelled dialog.
  Answer answer;
  std::vector<KRMVFolderChooserRequest> asked;
  KRMVCommonSettingsController::setFolderChooser(
      [&](const KRMVFolderChooserRequest& r, std::function<void(const std::optional<QString>&)> done) {
        asked.push_back(r);
        // Answers before the chooser returns, without calling validate. That is why results can be
        // checked right after choose, and why the pane itself has to cope with an unusable answer.
        done(answer.folder);
      });
  const QString message2 = KRMVMessage::errorMessageText(2);

  // Validation while browsing: a missing or unwritable folder is refused with message 2.
  answer.folder = std::nullopt;
  choose(ctl_->popFolderPath(), KRMVCommonSettingsController::kChooseFolderItemTag);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].prompt, KRMVCommonFuc::localizedString("IDS_SELECT_TITLE"));
  EXPECT_EQ(asked[0].window, host_.window());
  EXPECT_EQ(asked[0].startFolder, common()->strFolderPath());
  // The test calls the request's validate as a dialog would while the user browses. A refusal also
  // raises the alert; an accepted folder raises none.
  EXPECT_FALSE(asked[0].validate(target + QStringLiteral("/missing")));
  EXPECT_EQ(alerts, QStringList{message2});
  if (geteuid() != 0) {  // root may write anywhere
    EXPECT_FALSE(asked[0].validate(readOnly));
    EXPECT_EQ(alerts.size(), 2);
  }
  alerts.clear();
  EXPECT_TRUE(asked[0].validate(target));
  EXPECT_TRUE(alerts.isEmpty());
  // Cancelled: the folder item is selected again and nothing is stored.
  EXPECT_EQ(ctl_->popFolderPath()->selectedTag(), KRMVCommonSettingsController::kFolderItemTag);
  EXPECT_EQ(storedCommon().value(kKRMVKeySaveFolder), documents);

  answer.folder = target;
  choose(ctl_->popFolderPath(), KRMVCommonSettingsController::kChooseFolderItemTag);
  EXPECT_EQ(storedCommon().value(kKRMVKeySaveFolder), target);
  EXPECT_EQ(ctl_->popFolderPath()->currentText(), QFileInfo(target).fileName());
  // The test relies only on the start of the name that freshDir gives, and compares the menu text
  // with the real one.
  EXPECT_TRUE(QFileInfo(target).fileName().startsWith(QStringLiteral("Chosen Scans")));
  EXPECT_EQ(ctl_->popFolderPath()->selectedTag(), KRMVCommonSettingsController::kFolderItemTag);

  // The chooser starts in the stored folder while it exists, else in Documents.
  answer.folder = file;  // not a folder: Documents is stored
  choose(ctl_->popFolderPath(), KRMVCommonSettingsController::kChooseFolderItemTag);
  // The request was made before the answer was applied, so it still starts in the folder chosen
  // before, although Documents is stored afterwards.
  EXPECT_EQ(asked.back().startFolder, target);
  EXPECT_EQ(storedCommon().value(kKRMVKeySaveFolder), documents);
  EXPECT_EQ(ctl_->popFolderPath()->currentText(), QStringLiteral("Documents"));

  // Changes the model behind the pane's back to a folder that does not exist, to reach the
  // fallback for the start folder.
  common()->setStrFolderPath(target + QStringLiteral("/gone"));
  answer.folder = std::nullopt;
  choose(ctl_->popFolderPath(), KRMVCommonSettingsController::kChooseFolderItemTag);
  EXPECT_EQ(asked.back().startFolder, documents);
  // Write permission is given back so that the folder can be cleaned up later.
  QFile::setPermissions(readOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(GeneralPaneTest, TheFolderDialogRefusesAFolderThatCannotBeUsed) {
  host_.show();
  ctl_->setSettingsInfo(model_.get());
  QStringList alerts;
  KRMVMessage::setAlertPresenter([&](const KRMVAlertRequest& r) {
    alerts << r.informativeText;
    return kKRMVAlertDefaultReturn;
  });
  // No chooser is set in this test, so the pane opens its real dialog. It must open without
  // blocking, because the dialog is looked up and driven after this call returns.
  choose(ctl_->popFolderPath(), KRMVCommonSettingsController::kChooseFolderItemTag);
  QFileDialog* dialog = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) dialog = d;
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), KRMVCommonFuc::localizedString("IDS_SELECT_TITLE"));

  const QString target = QString::fromStdString(kr::test::freshDir("Dialog Scans").string());
  dialog->selectFile(target + QStringLiteral("/missing"));
  // QFileDialog keeps accept protected, so it is called by name through the meta-object system.
  QMetaObject::invokeMethod(dialog, "accept");  // the accept button's slot
  EXPECT_EQ(alerts, QStringList{KRMVMessage::errorMessageText(2)});
  EXPECT_TRUE(dialog->isVisible());  // refused: the dialog stays

  dialog->selectFile(target);
  QMetaObject::invokeMethod(dialog, "accept");  // the accept button's slot
  // The folder is stored once events have been processed, so the test polls the domain instead of
  // reading it once.
  EXPECT_TRUE(krmv::test::spinUntil([&] { return storedCommon().value(kKRMVKeySaveFolder) == target; }));
  // Still the one alert from the refused folder; the accepted one added none.
  EXPECT_EQ(alerts.size(), 1);
}

TEST_F(GeneralPaneTest, HelpOpensTheGeneralPage) {
  QList<QUrl> opened;
  // Returning true reports the page as opened, and no browser is started.
  krmv::setHelpOpener([&](const QUrl& u) {
    opened << u;
    return true;
  });
  ctl_->btnHelpInfo()->click();
  // Both halves of the address come from localized strings, so the expected one is built from the
  // same keys and holds in any language.
  const QString base = KRMVCommonFuc::localizedString("HELP_LINK");
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0].toString(), base + QStringLiteral("/") + KRMVCommonFuc::localizedString("TabGeneralHelp"));
}

// The pane inside the settings window: the disclosure button resizes the window.
class GeneralPaneWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    krmv::test::useStagedBundles();
    model_ = KRMVSettingsInfo::create();
    ASSERT_NE(model_, nullptr);
    ctl_ = std::make_unique<KRMVSettingWndCtroller>();
    ctl_->setSettingsInfo(model_.get());
  }
  void TearDown() override { ctl_.reset(); }
  void waitForAnimation() {
    // An animation that has already ended will not signal again, and waiting for it would run into
    // the 5000 ms timeout. No events are processed between this check and the spy, so the signal
    // cannot slip through.
    if (!ctl_->isAnimating()) return;
    QSignalSpy finished(ctl_.get(), &KRMVSettingWndCtroller::animationFinished);
    ASSERT_TRUE(finished.wait(5000));
  }

  // Fixes the screen at 1440 × 900, so the heights do not depend on the machine running the test.
  // It is declared before the controller and therefore outlives it.
  kr::geometry::ScopedScreenGeometry screen_{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
  std::unique_ptr<KRMVSettingsInfo> model_;
  std::unique_ptr<KRMVSettingWndCtroller> ctl_;
};

TEST_F(GeneralPaneWindowTest, TheDisclosureButtonShowsAndHidesTheAdvancedPart) {
  ctl_->showSettingsWnd();
  KRMVSettingWindow* w = ctl_->window();
  ASSERT_NE(w, nullptr);
  KRMVCommonSettingsController* pane = ctl_->commonSettingsCtl();
  const int chrome = KRMVSettingWindow::kToolbarHeight;
  // The window grows and shrinks at its lower edge. The top must stay where it is while the height
  // changes by the difference between the two pane heights.
  const int top = w->geometry().top();
  EXPECT_FALSE(pane->advancedSettingsVisible());
  EXPECT_EQ(w->height(), chrome + KRMVCommonSettingsController::kCollapsedHeight);
  EXPECT_EQ(pane->btnAdvancedSettings()->text(), KRMVCommonFuc::localizedString("IDS_SHOW_ADVANCED_SETTING"));
  EXPECT_FALSE(pane->popPowerSave()->isVisible());
  krmv::test::saveArtifact(w, QStringLiteral("general-pane-collapsed"));

  // The signal must come once per toggle, carrying the new state; the counts below add up over
  // both clicks.
  QSignalSpy changed(pane, &KRMVCommonSettingsController::advancedSettingsVisibleChanged);
  QTest::mouseClick(pane->btnAdvancedSettings(), Qt::LeftButton);
  waitForAnimation();
  EXPECT_TRUE(pane->advancedSettingsVisible());
  EXPECT_TRUE(pane->view()->expanded());
  EXPECT_EQ(w->height(), chrome + KRMVCommonSettingsController::kExpandedHeight);
  EXPECT_EQ(w->geometry().top(), top);
  EXPECT_EQ(pane->view()->height(), KRMVCommonSettingsController::kExpandedHeight);
  EXPECT_TRUE(pane->popPowerSave()->isVisible());
  EXPECT_EQ(pane->btnAdvancedSettings()->text(), KRMVCommonFuc::localizedString("IDS_HIDE_ADVANCED_SETTING"));
  ASSERT_EQ(changed.size(), 1);
  EXPECT_TRUE(changed[0][0].toBool());
  krmv::test::saveArtifact(w, QStringLiteral("general-pane-expanded"));

  QTest::mouseClick(pane->btnAdvancedSettings(), Qt::LeftButton);
  waitForAnimation();
  EXPECT_FALSE(pane->advancedSettingsVisible());
  EXPECT_EQ(w->height(), chrome + KRMVCommonSettingsController::kCollapsedHeight);
  EXPECT_FALSE(pane->lineView()->isVisible());
  ASSERT_EQ(changed.size(), 2);
  EXPECT_FALSE(changed[1][0].toBool());

  // Closing while expanded still stores the collapsed height.
  pane->setAdvancedSettingsVisible(true);
  waitForAnimation();
  ctl_->closeSettingsWnd();
  // The stored frame is text that ends in its size, width 600 and then the height. Only that
  // ending is compared, since the window's position is free.
  EXPECT_TRUE(model_->windowFrame().endsWith(
      QStringLiteral("{600, %1}}").arg(chrome + KRMVCommonSettingsController::kCollapsedHeight)))
      << model_->windowFrame().toStdString();
}

// The link fields of the settings window.
class LinkFieldTest : public ::testing::Test {
 protected:
  void SetUp() override {
    krmv::test::useStagedBundles();
    krmv::setLinkOpener([this](const QUrl& u) {
      opened << u;
      return true;
    });
  }
  void TearDown() override { krmv::setLinkOpener({}); }
  // Clears the record first, so the result belongs to this click alone and is empty when nothing
  // was opened. The field gets a size because mouseClick aims at the centre of the widget.
  QList<QUrl> clickOn(KRMVUrlTextField* field) {
    opened.clear();
    field->resize(200, 20);
    QTest::mouseClick(field, Qt::LeftButton);
    return opened;
  }
  QList<QUrl> opened;
};

TEST_F(LinkFieldTest, AWebAddressGetsHttpUnlessItBeginsWithIt) {
  // The prefix test looks at http, so https addresses are kept as they are. "kr" and "htt" are
  // shorter than the prefix and must neither match nor be read past their end. The text with
  // spaces gives no valid address, so nothing is opened.
  const struct {
    const char* text;
    const char* opened;  // null: nothing
  } rows[] = {
      {"www.korrivan.com", "http://www.korrivan.com"},
      {"https://secure.korrivan.com/support", "https://secure.korrivan.com/support"},
      {"http://korrivan.com", "http://korrivan.com"},
      {"kr", "http://kr"},
      {"htt", "http://htt"},
      {"not a host", nullptr},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text);
    KRMVUrlTextField field(QString::fromUtf8(row.text));
    // The field takes no keyboard focus, so tabbing through the window passes it by.
    EXPECT_EQ(field.focusPolicy(), Qt::NoFocus);
    const QList<QUrl> got = clickOn(&field);
    if (row.opened == nullptr) {
      EXPECT_TRUE(got.isEmpty());
    } else {
      ASSERT_EQ(got.size(), 1);
      EXPECT_EQ(got[0].toString(), QString::fromUtf8(row.opened));
    }
  }
}

TEST_F(LinkFieldTest, MailAndLicenceFieldsOpenTheirTargets) {
  KRMVMailTextField mail(QStringLiteral("support@korrivan.com"));
  const QList<QUrl> got = clickOn(&mail);
  ASSERT_EQ(got.size(), 1);
  EXPECT_EQ(got[0].toString(), QStringLiteral("mailto:support@korrivan.com"));

  KRMVLicenceTextField licence(QStringLiteral("Licence agreement"));
  EXPECT_TRUE(clickOn(&licence).isEmpty());  // the test's manager bundle has none yet
  const fs::path eula = fs::path(kr::bundle::mainBundle().resourcesPath()) / "EULA.rtf";
  kr::test::writeFile(eula, "{\\rtf1 licence}");
  // The same field found nothing a moment ago, so the licence file has to be looked up at each
  // click and not once at construction.
  const QList<QUrl> shown = clickOn(&licence);
  ASSERT_EQ(shown.size(), 1);
  EXPECT_EQ(shown[0], QUrl::fromLocalFile(QString::fromStdString(eula.string())));
}

TEST(PopupBtnTest, CtrlWClosesItsWindowAndOtherKeysWorkAsUsual) {
  // Control must be the sole modifier: adding Shift, or using Alt instead, leaves the window open.
  const struct {
    Qt::KeyboardModifiers modifiers;
    bool closes;
  } rows[] = {{Qt::ControlModifier, true}, {Qt::NoModifier, false}, {Qt::AltModifier, false},
              {Qt::ControlModifier | Qt::ShiftModifier, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(static_cast<int>(row.modifiers));
    // Each row gets its own window, because a closed one would spoil the next check. The pop-up is
    // its child and is deleted with it.
    QWidget window;
    auto* pop = new KRMVPopupBtn(&window);
    pop->addItemWithTag(QStringLiteral("one"), 1);
    pop->addItemWithTag(QStringLiteral("two"), 2);
    window.show();
    ASSERT_TRUE(window.isVisible());
    QTest::keyClick(pop, Qt::Key_W, row.modifiers);
    EXPECT_EQ(!window.isVisible(), row.closes);
  }
  QWidget window;
  auto* pop = new KRMVPopupBtn(&window);
  pop->addItemWithTag(QStringLiteral("one"), 1);
  pop->addItemWithTag(QStringLiteral("two"), 2);
  window.show();
  // An arrow key must still reach the ordinary combo box handling and move from the first item to
  // the second.
  QTest::keyClick(pop, Qt::Key_Down);
  EXPECT_EQ(pop->selectedTag(), 2);
  EXPECT_TRUE(window.isVisible());
  // An unknown tag reports failure and also clears the selection, so callers must not expect the
  // previous item to stay selected.
  EXPECT_FALSE(pop->selectItemWithTag(5));
  EXPECT_EQ(pop->currentIndex(), -1);
}
