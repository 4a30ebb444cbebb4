// The four document-type panes inside the settings window: every control
// writes its own profile's key and nothing else, saved at once; filling the
// controls from a profile (menus by file format, the Document profile's
// searchable switch on the Receipts pane, compression by colour mode); the
// file-format rules; a controller given a type of the other controller; help
// pages; and a picture of each pane kept as an artefact.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QAbstractButton>
#include <QSignalSpy>

#include <memory>
#include <vector>

#include "KRMVCommonFuc.h"
#include "KRMVDocumentSettingsController.h"
#include "KRMVMessage.h"
#include "KRMVOtherSettingsController.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KRMVWindowTestSupport.h"
#include "KrScreenGeometry.h"

// Readable failures for the values compared here.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
// An invalid QVariant has a null type name, which must not reach the stream. Printing the type as
// well tells a number 0 from a string "0" in a failure message.
inline void PrintTo(const QVariant& v, std::ostream* os) {
  *os << (v.typeName() ? v.typeName() : "invalid") << '(' << v.toString().toStdString() << ')';
}
QT_END_NAMESPACE

namespace {

using Pane = KRMVSettingWndCtroller::Pane;

// The profile key of each pane.
const char* profileKey(int pane) {
  // The default case serves the Photographs pane, and any other number passed in also ends there.
  switch (pane) {
    case Pane::kPaneDocuments: return kKRMVKeyDocument;
    case Pane::kPaneBusinessCards: return kKRMVKeyBusinessCard;
    case Pane::kPaneReceipts: return kKRMVKeyReceipt;
    default: return kKRMVKeyPhotograph;
  }
}

// Lists the item data in menu order, so comparing two lists checks the order as well as the
// contents.
QList<int> menuTags(const QComboBox* popup) {
  QList<int> tags;
  for (int i = 0; i < popup->count(); ++i) tags << popup->itemData(i).toInt();
  return tags;
}

// What the user does: picks the item with `tag` from a pop-up.
void choose(QComboBox* popup, int tag) {
  const int index = popup->findData(tag);
  // A failed ASSERT returns from choose() only; the calling test carries on with the old selection
  // and reports its own mismatches too.
  ASSERT_GE(index, 0) << popup->objectName().toStdString() << " has no item " << tag;
  popup->setCurrentIndex(index);
  // Qt emits activated() only for a user's choice, not for setCurrentIndex(), so it is sent by
  // hand. It is also sent when the item was already the current one.
  emit popup->activated(index);
}

// Each test gets a fresh model and a window that is already open. The controller works on a raw
// pointer to the model, so `model_` is declared before `ctl_` and is destroyed after it. Tests
// change the model directly and then call open() to have the controls filled, or work a control
// and read the result back with stored().
class DocumentPanesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    krmv::test::useStagedBundles();
    // No alert is expected; one would otherwise wait for a person.
    KRMVMessage::setAlertPresenter([](const KRMVAlertRequest& r) {
      // ADD_FAILURE records the failure without stopping, and the returned answer lets the code
      // that raised the alert run on, so the test ends instead of hanging.
      ADD_FAILURE() << "unexpected alert: " << r.informativeText.toStdString();
      return kKRMVAlertAlternateReturn;
    });
    model_ = KRMVSettingsInfo::create();
    ASSERT_NE(model_, nullptr);
    ctl_ = std::make_unique<KRMVSettingWndCtroller>();
    // The model is handed over before the window is shown, so the panes have values to show from
    // the start.
    ctl_->setSettingsInfo(model_.get());
    ctl_->showSettingsWnd();
    ASSERT_NE(ctl_->window(), nullptr);
  }
  void TearDown() override {
    // The controller goes first, while the alert hook is still in place, so an alert raised during
    // its destruction is still reported as a failure.
    ctl_.reset();
    KRMVMessage::setAlertPresenter({});
    // The help test installs a lambda that refers to a local vector of that test; it has to be
    // removed before a later test can call it.
    krmv::setHelpOpener({});
  }

  // Chooses the pane's toolbar item (by way of the General pane when it is
  // shown already, so that it is filled again) and returns its view.
  QWidget* open(int pane) {
    KRMVSettingWindow* w = ctl_->window();
    if (ctl_->currentPanel() == pane) w->toolbarItemWithTag(Pane::kPaneGeneral)->click();
    w->toolbarItemWithTag(pane)->click();
    QCoreApplication::processEvents();  // lays the pane out
    return w->shownPane();
  }
  void waitForAnimation() {
    // If the animation is already over, its signal has been sent and will not come again, so
    // waiting for it would run into the five-second limit.
    if (!ctl_->isAnimating()) return;
    QSignalSpy finished(ctl_.get(), &KRMVSettingWndCtroller::animationFinished);
    ASSERT_TRUE(finished.wait(5000));
  }
  template <typename T>
  T* control(QWidget* pane, const char* name) {
    // Searches the whole subtree by object name. A wrong name or a wrong widget type gives null
    // and is reported with the name asked for.
    T* c = pane->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
  }
  QVariantMap stored() {
    QVariantMap domain;
    // Reads the preferences domain and not `model_`, so a value that was changed in memory but not
    // written does not pass as saved.
    EXPECT_EQ(KRMVSettingsInfo::preferencesDomain().read(&domain), kr::prefs::PrefsStatus::Ok);
    return domain;
  }
  // A profile that is not stored gives an empty map, so looking up a key in it yields an invalid
  // value that equals none of the expected numbers.
  QVariantMap storedProfile(const char* key) { return stored().value(QString::fromLatin1(key)).toMap(); }

  // Gives the window code a fixed screen of 1440 by 900, whatever machine the tests run on. As the
  // first member it is in place before the controller exists and is removed after it is gone.
  kr::geometry::ScopedScreenGeometry screen_{{QRect(0, 0, 1440, 900), QRect(0, 0, 1440, 900)}};
  std::unique_ptr<KRMVSettingsInfo> model_;
  std::unique_ptr<KRMVSettingWndCtroller> ctl_;
};

}  // namespace

// All rows work on the same model and the changes add up, so the order of the rows matters: each
// is compared with the state just before it, not with the defaults.
TEST_F(DocumentPanesTest, EveryControlWritesItsOwnProfileOnlyAndSavesAtOnce) {
  // From the model's defaults, each row changes one value to one it does not hold.
  struct Row {
    int pane;
    const char* control;  // a pop-up or a check box
    int tag;              // the item chosen; -1: the check box is clicked
    const char* key;
    int stored;
  };
  // The Business-card and Photograph rows have no popFileFormat because their pane lacks it.
  // btnPDFSearch is left out as well: on the Receipts pane it writes to the Document profile,
  // which the comparison below would reject, so it has its own test. Auto-rotate goes to 1 for
  // photographs and to 0 elsewhere, since a click turns over the default.
  const Row rows[] = {
      {Pane::kPaneDocuments, "popFileFormat", 0, kKRMVKeyFileFormat, 0},
      {Pane::kPaneDocuments, "popColorMode", 2, kKRMVKeyColorMode, 2},
      {Pane::kPaneDocuments, "popImageQuality", 3, kKRMVKeyResolutions, 3},
      {Pane::kPaneDocuments, "popCommpresion", 0, kKRMVKeyQTbl, 0},
      {Pane::kPaneDocuments, "popScanSide", 1, kKRMVKeyButtonDefination, 1},
      {Pane::kPaneDocuments, "btnAutoRotate", -1, kKRMVKeyMukiHosei, 0},
      {Pane::kPaneDocuments, "btnRemoveBlankPage", -1, kKRMVKeySkipBlankPage, 0},
      {Pane::kPaneDocuments, "btnReduceBleed", -1, kKRMVKeyReduceBleedThrough, 1},
      {Pane::kPaneReceipts, "popFileFormat", 1, kKRMVKeyFileFormat, 1},
      {Pane::kPaneReceipts, "popColorMode", 2, kKRMVKeyColorMode, 2},
      {Pane::kPaneReceipts, "popImageQuality", 4, kKRMVKeyResolutions, 4},
      {Pane::kPaneReceipts, "popCommpresion", 2, kKRMVKeyQTbl, 2},
      {Pane::kPaneReceipts, "popScanSide", 0, kKRMVKeyButtonDefination, 0},
      {Pane::kPaneReceipts, "btnAutoRotate", -1, kKRMVKeyMukiHosei, 0},
      {Pane::kPaneReceipts, "btnRemoveBlankPage", -1, kKRMVKeySkipBlankPage, 0},
      {Pane::kPaneReceipts, "btnReduceBleed", -1, kKRMVKeyReduceBleedThrough, 1},
      {Pane::kPaneBusinessCards, "popColorMode", 3, kKRMVKeyColorMode, 3},
      {Pane::kPaneBusinessCards, "popImageQuality", 2, kKRMVKeyResolutions, 2},
      {Pane::kPaneBusinessCards, "popCommpresion", 0, kKRMVKeyQTbl, 0},
      {Pane::kPaneBusinessCards, "popScanSide", 1, kKRMVKeyButtonDefination, 1},
      {Pane::kPaneBusinessCards, "btnAutoRotate", -1, kKRMVKeyMukiHosei, 0},
      {Pane::kPaneBusinessCards, "btnRemoveBlankPage", -1, kKRMVKeySkipBlankPage, 0},
      {Pane::kPaneBusinessCards, "btnReduceBleed", -1, kKRMVKeyReduceBleedThrough, 1},
      {Pane::kPanePhotographs, "popColorMode", 2, kKRMVKeyColorMode, 2},
      {Pane::kPanePhotographs, "popImageQuality", 4, kKRMVKeyResolutions, 4},
      {Pane::kPanePhotographs, "popCommpresion", 2, kKRMVKeyQTbl, 2},
      {Pane::kPanePhotographs, "popScanSide", 0, kKRMVKeyButtonDefination, 0},
      {Pane::kPanePhotographs, "btnAutoRotate", -1, kKRMVKeyMukiHosei, 1},
      {Pane::kPanePhotographs, "btnRemoveBlankPage", -1, kKRMVKeySkipBlankPage, 0},
      {Pane::kPanePhotographs, "btnReduceBleed", -1, kKRMVKeyReduceBleedThrough, 1},
  };
  const int allPanes[] = {Pane::kPaneDocuments, Pane::kPaneBusinessCards, Pane::kPaneReceipts,
                          Pane::kPanePhotographs};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(profileKey(r.pane)) + " " + r.control);
    QWidget* pane = open(r.pane);
    // Taken after the pane is open, so anything written while opening it is not counted as the
    // control's doing.
    const QVariantMap before = stored();
    if (r.tag >= 0) {
      choose(control<QComboBox>(pane, r.control), r.tag);
    } else {
      // click() toggles the box and emits clicked() as a mouse press would; setChecked() would not
      // emit clicked().
      control<QCheckBox>(pane, r.control)->click();
    }
    const QVariantMap after = stored();
    // Its profile holds the new value; every other value of every profile is as it was.
    for (int p : allPanes) {
      // Whole profiles are compared, so a second key changed by the same control also fails. For
      // popColorMode on the Documents pane, the expected Document profile is the earlier one with
      // the colour mode replaced by 2, and the other three must be equal to their earlier copies.
      QVariantMap expected = before.value(QString::fromLatin1(profileKey(p))).toMap();
      if (p == r.pane) expected.insert(QString::fromLatin1(r.key), r.stored);
      EXPECT_EQ(after.value(QString::fromLatin1(profileKey(p))).toMap(), expected) << profileKey(p);
    }
  }
}

// Here the values go into the model first and the pane is opened afterwards, so this covers the
// way from profile to controls and not the way back.
TEST_F(DocumentPanesTest, FillingFollowsTheProfileTheFormatAndTheColourMode) {
  struct Row {
    const char* what;
    int pane;
    int fileFormat;
    int colorMode;
    QList<int> colorMenu;
    int selectedColor;  // -1: no item (the menu lacks the stored mode)
    bool searchableEnabled;
    bool compressionEnabled;
  };
  // Colour 3 is in the Documents menu only for format 1, and not in the Receipts menu even then. A
  // receipt stored with format 1 and colour 3 therefore selects nothing, yet still has compression
  // disabled. For business cards and photographs the searchable value is not read, since the check
  // is skipped when the pane has no format menu.
  const Row rows[] = {
      {"documents as PDF in black and white", Pane::kPaneDocuments, 1, 3, {0, 1, 2, 3}, 3, true, false},
      {"documents as JPEG", Pane::kPaneDocuments, 0, 1, {0, 1, 2}, 1, false, true},
      {"receipts as PDF keep the JPEG colours", Pane::kPaneReceipts, 1, 2, {0, 1, 2}, 2, true, true},
      {"receipts with a stored black and white", Pane::kPaneReceipts, 1, 3, {0, 1, 2}, -1, true, false},
      {"receipts as JPEG", Pane::kPaneReceipts, 0, 0, {0, 1, 2}, 0, false, true},
      {"business cards in black and white", Pane::kPaneBusinessCards, 0, 3, {0, 1, 2, 3}, 3, false, true},
      {"photographs in black and white", Pane::kPanePhotographs, 0, 3, {0, 1, 2, 3}, 3, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    KRMVDocumentTypeSettingsInfo* profile =
        model_->settingsForDocumentType(r.pane == Pane::kPaneDocuments       ? kKRMVDocumentTypeDocument
                                        : r.pane == Pane::kPaneReceipts      ? kKRMVDocumentTypeReceipt
                                        : r.pane == Pane::kPaneBusinessCards ? kKRMVDocumentTypeBusinessCard
                                                                             : kKRMVDocumentTypePhotograph);
    // Written straight to the model, with no control involved. Consecutive rows can use the same
    // pane; open() then leaves it and returns, and without that the controls would still show the
    // previous row.
    profile->setFileFormat(r.fileFormat);
    profile->setColorMode(r.colorMode);
    profile->setImageQuality(4);
    profile->setCompression(2);
    profile->setScanSide(1);
    profile->setAutoRotate(0);
    profile->setBlankRemove(1);
    profile->setReduce(1);
    QWidget* pane = open(r.pane);
    auto* color = control<QComboBox>(pane, "popColorMode");
    EXPECT_EQ(menuTags(color), r.colorMenu);
    // With no selection currentData() is invalid and toInt() would give 0, which is a real colour
    // mode, so that case is mapped to -1 first.
    EXPECT_EQ(color->currentIndex() < 0 ? -1 : color->currentData().toInt(), r.selectedColor);
    EXPECT_EQ(control<QComboBox>(pane, "popCommpresion")->isEnabled(), r.compressionEnabled);
    EXPECT_EQ(control<QComboBox>(pane, "popImageQuality")->currentData().toInt(), 4);
    EXPECT_EQ(control<QComboBox>(pane, "popCommpresion")->currentData().toInt(), 2);
    EXPECT_EQ(control<QComboBox>(pane, "popScanSide")->currentData().toInt(), 1);
    EXPECT_FALSE(control<QCheckBox>(pane, "btnAutoRotate")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(pane, "btnRemoveBlankPage")->isChecked());
    EXPECT_TRUE(control<QCheckBox>(pane, "btnReduceBleed")->isChecked());
    const bool hasFormat = r.pane == Pane::kPaneDocuments || r.pane == Pane::kPaneReceipts;
    if (hasFormat) {
      EXPECT_EQ(control<QComboBox>(pane, "popFileFormat")->currentData().toInt(), r.fileFormat);
      EXPECT_EQ(control<QCheckBox>(pane, "btnPDFSearch")->isEnabled(), r.searchableEnabled);
    }
    // The Business-card and Photograph pane has no format or searchable control.
    EXPECT_EQ(pane->findChild<QComboBox*>(QStringLiteral("popFileFormat")) != nullptr, hasFormat);
    EXPECT_EQ(control<QLabel>(pane, "txtColorMode")->toolTip(),
              KRMVCommonFuc::localizedString(QStringLiteral("IDS_COLOR_MODE_TOOLTIP")));
  }
  // Only documents offer the automatic resolution.
  EXPECT_TRUE(menuTags(control<QComboBox>(open(Pane::kPaneDocuments), "popImageQuality")).contains(0));
  EXPECT_FALSE(menuTags(control<QComboBox>(open(Pane::kPaneReceipts), "popImageQuality")).contains(0));
}

TEST_F(DocumentPanesTest, TheReceiptsSearchableBoxIsTheDocumentProfiles) {
  // The two profiles hold opposite values, so the state of the box shows which of them it was
  // filled from.
  model_->documentSettings()->setPdfSearchable(1);
  model_->receiptSettings()->setPdfSearchable(0);
  // Format 1 enables the box. With format 0 it is disabled, and click() on a disabled button does
  // nothing.
  model_->receiptSettings()->setFileFormat(1);
  QWidget* receipts = open(Pane::kPaneReceipts);
  auto* box = control<QCheckBox>(receipts, "btnPDFSearch");
  EXPECT_TRUE(box->isChecked());  // the Document profile's value
  ASSERT_TRUE(box->isEnabled());
  box->click();
  EXPECT_EQ(storedProfile(kKRMVKeyDocument).value(kKRMVKeyPDFSearchable), 0);
  EXPECT_EQ(storedProfile(kKRMVKeyReceipt).value(kKRMVKeyPDFSearchable), 0);
  box->click();
  // After the first click both profiles hold 0, which cannot tell them apart. The second click
  // can: the Document profile goes to 1 while the Receipt profile stays at 0.
  EXPECT_EQ(storedProfile(kKRMVKeyDocument).value(kKRMVKeyPDFSearchable), 1);
  EXPECT_EQ(storedProfile(kKRMVKeyReceipt).value(kKRMVKeyPDFSearchable), 0);
  EXPECT_EQ(model_->receiptSettings()->pdfSearchable(), 0);
  // The Documents pane shows the same switch.
  model_->documentSettings()->setPdfSearchable(0);
  // The last click left the switch on, so an unchecked box here must come from the value just set
  // in the model.
  EXPECT_FALSE(control<QCheckBox>(open(Pane::kPaneDocuments), "btnPDFSearch")->isChecked());
}

// Goes through the format menu, where the filling test sets the model. Besides the new format, the
// choice may have to change the stored colour, the colour menu and the enabled state of two other
// controls, all without the pane being opened again.
TEST_F(DocumentPanesTest, ChangingTheFileFormatAppliesTheColourRules) {
  struct Row {
    const char* what;
    int pane;
    int fromFormat;
    int fromColor;
    int toFormat;
    int storedColor;
    QList<int> colorMenu;
    bool searchableEnabled;
    bool compressionEnabled;
  };
  // JPEG has no colour 3, so a change from format 1 to 0 turns a stored 3 into 0, while 2 is kept
  // because both menus have it. In the first row the store ends with format 0 and colour 0, the
  // menu shrinks to 0, 1, 2, and compression, disabled by colour 3, is enabled again.
  const Row rows[] = {
      {"document PDF black and white to JPEG", Pane::kPaneDocuments, 1, 3, 0, 0, {0, 1, 2}, false, true},
      {"document PDF gray to JPEG", Pane::kPaneDocuments, 1, 2, 0, 2, {0, 1, 2}, false, true},
      {"document JPEG to PDF", Pane::kPaneDocuments, 0, 1, 1, 1, {0, 1, 2, 3}, true, true},
      {"receipt JPEG to PDF", Pane::kPaneReceipts, 0, 1, 1, 1, {0, 1, 2}, true, true},
      {"receipt PDF black and white to JPEG", Pane::kPaneReceipts, 1, 3, 0, 0, {0, 1, 2}, false, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    KRMVDocumentTypeSettingsInfo* profile =
        r.pane == Pane::kPaneDocuments ? model_->documentSettings() : model_->receiptSettings();
    // The starting state has to be in the model before open(), because the change is judged from
    // what the pane was filled with.
    profile->setFileFormat(r.fromFormat);
    profile->setColorMode(r.fromColor);
    QWidget* pane = open(r.pane);
    choose(control<QComboBox>(pane, "popFileFormat"), r.toFormat);
    const QVariantMap saved = storedProfile(profileKey(r.pane));
    EXPECT_EQ(saved.value(kKRMVKeyFileFormat), r.toFormat);
    EXPECT_EQ(saved.value(kKRMVKeyColorMode), r.storedColor);
    auto* color = control<QComboBox>(pane, "popColorMode");
    EXPECT_EQ(menuTags(color), r.colorMenu);
    EXPECT_EQ(color->currentData().toInt(), r.storedColor);
    EXPECT_EQ(control<QCheckBox>(pane, "btnPDFSearch")->isEnabled(), r.searchableEnabled);
    EXPECT_EQ(control<QComboBox>(pane, "popCommpresion")->isEnabled(), r.compressionEnabled);
  }
}

// The format stays at the model's default, and the first row needs colour 3 in the Documents menu,
// which exists there only for format 1. The second row goes back from 3 to 1 on the same pane and
// so shows that compression is enabled again.
TEST_F(DocumentPanesTest, BlackAndWhiteDisablesCompressionOnTheDocumentPanesOnly) {
  struct Row {
    int pane;
    int color;
    bool compressionEnabled;
  };
  const Row rows[] = {
      {Pane::kPaneDocuments, 3, false}, {Pane::kPaneDocuments, 1, true}, {Pane::kPaneBusinessCards, 3, true},
      {Pane::kPanePhotographs, 3, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(profileKey(r.pane)) + " colour " + std::to_string(r.color));
    QWidget* pane = open(r.pane);
    // The table holds only 3 and 1, so this chooses the row's own colour.
    choose(control<QComboBox>(pane, "popColorMode"), r.color == 3 ? 3 : 1);
    EXPECT_EQ(storedProfile(profileKey(r.pane)).value(kKRMVKeyColorMode), r.color);
    EXPECT_EQ(control<QComboBox>(pane, "popCommpresion")->isEnabled(), r.compressionEnabled);
  }
}

// Each controller is given a type it does not handle and then a model. It must take the model but
// leave its profile and its controls alone.
TEST_F(DocumentPanesTest, ATypeOfTheOtherControllerKeepsTheModelAndChangesNoControl) {
  QWidget* pane = open(Pane::kPaneDocuments);
  KRMVDocumentSettingsController* documents = ctl_->documentSettingsCtl();
  auto* color = control<QComboBox>(pane, "popColorMode");
  auto* title = control<QLabel>(pane, "txtTitle");
  // Menu, selection and title are recorded before the call, to be compared with the same widgets
  // afterwards.
  const QList<int> menu = menuTags(color);
  const int selected = color->currentIndex();
  const QString titleText = title->text();

  std::unique_ptr<KRMVSettingsInfo> other = KRMVSettingsInfo::create();
  // Makes the second model differ where it would show: filling the pane from a document of format
  // 0 would give the shorter colour menu.
  other->documentSettings()->setFileFormat(0);
  other->businessCardSettings()->setColorMode(2);
  // The type is set before the model, so it already applies when setSettingsInfo() decides whether
  // to fill the pane.
  documents->setU8SettingsType(2);
  documents->setSettingsInfo(other.get());
  EXPECT_EQ(documents->settingsInfo(), other.get());
  // The controller now refers to the second model, but the profile its controls work on is still
  // the one from the first.
  EXPECT_EQ(documents->documentSettingObject(), model_->documentSettings());
  EXPECT_EQ(menuTags(color), menu);
  EXPECT_EQ(color->currentIndex(), selected);
  EXPECT_EQ(title->text(), titleText);

  KRMVOtherSettingsController* cards = ctl_->otherSettingsCtl();
  cards->setU8SettingsType(3);
  cards->setSettingsInfo(other.get());
  EXPECT_EQ(cards->settingsInfo(), other.get());
  EXPECT_EQ(cards->documentSettingObject(), nullptr);  // never filled
}

TEST_F(DocumentPanesTest, HelpOpensEachTypesPage) {
  std::vector<QUrl> opened;
  krmv::setHelpOpener([&opened](const QUrl& url) {
    opened.push_back(url);
    return true;
  });
  const QString base = KRMVCommonFuc::localizedString(QStringLiteral("HELP_LINK"));
  struct Row {
    int pane;
    const char* helpKey;
  };
  const Row rows[] = {{Pane::kPaneDocuments, "TabDocumentslHelp"},
                      {Pane::kPaneBusinessCards, "TabBusinessCardslHelp"},
                      {Pane::kPaneReceipts, "TabReceiptsHelp"},
                      {Pane::kPanePhotographs, "TabPhotographsHelp"}};
  for (const Row& r : rows) {
    // Emptied for each row, so the size check below means exactly one page per click.
    opened.clear();
    control<QAbstractButton>(open(r.pane), "btnHelpInfo")->click();
    const QString page = KRMVCommonFuc::localizedString(QString::fromLatin1(r.helpKey));
    ASSERT_EQ(opened.size(), 1u) << r.helpKey;
    // The expected address is built from the same lookup, so a lookup that merely returned the key
    // could match on both sides; this check rules that out.
    EXPECT_NE(page, QString::fromLatin1(r.helpKey)) << "the table names a page";
    EXPECT_EQ(opened[0].toString(), base + QLatin1Char('/') + page) << r.helpKey;
  }
}

TEST_F(DocumentPanesTest, EachPaneShowsItsTitleWithEveryControlInsideTheView) {
  struct Row {
    int pane;
    const char* titleKey;
    const char* artifact;
  };
  const Row rows[] = {{Pane::kPaneDocuments, "IDS_PANAL_TITLE_DOCUMENT", "pane-documents"},
                      {Pane::kPaneReceipts, "IDS_PANAL_TITLE_RECEIPTS", "pane-receipts"},
                      {Pane::kPaneBusinessCards, "IDS_PANAL_TITLE_BUSINESSCARD", "pane-business-cards"},
                      {Pane::kPanePhotographs, "IDS_PANAL_TITLE_PHOTOGRAPHS", "pane-photographs"}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.artifact);
    QWidget* pane = open(r.pane);
    // Sizes and the picture are taken once the window has settled; during the animation they could
    // be those of an in-between state.
    waitForAnimation();
    EXPECT_EQ(control<QLabel>(pane, "txtTitle")->text(), KRMVCommonFuc::localizedString(QString::fromLatin1(r.titleKey)));
    // geometry() is relative to the direct parent, so it can be compared with the pane's own
    // rectangle only for direct children.
    for (QWidget* w : pane->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      if (w->isHidden()) continue;
      EXPECT_TRUE(pane->rect().contains(w->geometry())) << w->objectName().toStdString();
      // A widget narrower than its minimum hint would cut off its text, for example with a long
      // translation. A widget without a hint reports -1 and passes.
      EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    }
    // The checks above do not end the test when they fail, so the picture is saved for a faulty
    // pane too.
    krmv::test::saveArtifact(ctl_->window(), QString::fromLatin1(r.artifact));
  }
}
