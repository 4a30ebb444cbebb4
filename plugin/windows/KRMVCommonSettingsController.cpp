/*
 * Builds the General pane and keeps its controls and the settings model in step. Pop-up items
 * carry tags, and it is the tag, not the position, that is written to the model.
 * settingsInfoChanged() copies the model into the controls; in the other direction an action reads
 * its control, sets the model value, posts a notification where others must know, and saves.
 * Signals that fire on user input alone keep the two directions from feeding each other. The
 * carrier-sheet sizes have two alternative menus sharing one pop-up, so the mode must be applied
 * before a size is read or selected. Advanced controls sit on a child view that collapses.
 */
#include "KRMVCommonSettingsController.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QMutex>
#include <QPointer>
#include <QRadioButton>
#include <QToolButton>

#include <cmath>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVMessage.h"
#include "KRMVPopupBtn.h"
#include "KRMVSettingWndCtroller.h"
#include "KRMVSettingsInfo.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrPlistQt.h"

namespace {

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

// The text of a key of the plug-in's table, or nullopt when the table (or the
// plug-in's bundle) lacks it.
std::optional<QString> tableText(const char* key) {
  const kr::bundle::KrBundle* bundle = krmv::pluginBundle();
  if (bundle == nullptr) return std::nullopt;
  const std::optional<std::string> text = bundle->localizedString(key);
  if (!text) return std::nullopt;
  return QString::fromStdString(*text);
}

// The text shown for a key: its table text, else the key itself.
QString localized(const char* key) { return tableText(key).value_or(QString::fromLatin1(key)); }

// One menu row: the string-table key of its title and the tag that identifies it. Rows can be
// reordered freely, but a changed tag changes what stored settings mean.
struct ItemDef {
  const char* titleKey;
  int tag;
};

// Scan modes (the popover's numbering, "ScanMode").
constexpr ItemDef kScanModeItems[] = {
    {"IDS_GENERAL_SCANMODE_AUTO", kKRMVScanModeAuto},
    {"IDS_GENERAL_SCANMODE_DOC_PDF", kKRMVScanModeDocumentPDF},
    {"IDS_GENERAL_SCANMODE_DOC_JPG", kKRMVScanModeDocumentJPEG},
    {"IDS_GENERAL_SCANMODE_CARD", kKRMVScanModeBusinessCard},
    {"IDS_GENERAL_SCANMODE_RECEIPT", kKRMVScanModeReceipt},
    {"IDS_GENERAL_SCANMODE_PHOTO", kKRMVScanModePhoto},
};

// Paper sizes ("Page Size Code"). Letter (8) and Legal (9) carry the
// locale's decimal separator in their titles.
constexpr int kPaperTagLetter = 8;
constexpr int kPaperTagLegal = 9;
constexpr ItemDef kPaperSizeItems[] = {
    {"IDS_PAPER_SIZE_AUTO", 0},     {"IDS_PAPER_SIZE_A4", 1},     {"IDS_PAPER_SIZE_A5", 2},
    {"IDS_PAPER_SIZE_A6", 3},       {"IDS_PAPER_SIZE_B5", 4},     {"IDS_PAPER_SIZE_B6", 5},
    {"IDS_PAPER_SIZE_POSTCARD", 6}, {"IDS_PAPER_SIZE_CARD", 7},   {"IDS_COMMON_MENU_ITEM_LETTER", kPaperTagLetter},
    {"IDS_COMMON_MENU_ITEM_LEGAL_SIZE", kPaperTagLegal},
};

// Carrier-sheet modes ("CS Process Mode"): 0 each side its own page, 1 both
// sides joined into one spread.
constexpr ItemDef kCSModeItems[] = {
    {"IDS_CS_MODE_SEPARATE", 0},
    {"IDS_CS_MODE_SPREAD", 1},
};

// Carrier-sheet sizes ("CS Page Size Code"): menu 1 for the joined spread,
// menu 2 for separate sides.
constexpr int kCSMenu1TagDoubleLetter = 3;
// Tags here overlap with those of menu 2 and mean other sizes: 1 is A3 here and A4 there. A stored
// size code can therefore be read only together with the stored mode.
constexpr ItemDef kCSMenu1Items[] = {
    {"IDS_CS_SIZE_AUTO", 0},
    {"IDS_CS_SIZE_A3", 1},
    {"IDS_CS_SIZE_B4", 2},
    {"IDS_COMMON_MENU_ITEM_DOUBLE_LETTER", kCSMenu1TagDoubleLetter},
};
constexpr int kCSMenu2TagLetter = 8;
constexpr ItemDef kCSMenu2Items[] = {
    {"IDS_CS_SIZE_AUTO", 0},        {"IDS_PAPER_SIZE_A4", 1},   {"IDS_PAPER_SIZE_A5", 2},
    {"IDS_PAPER_SIZE_A6", 3},       {"IDS_PAPER_SIZE_B5", 4},   {"IDS_PAPER_SIZE_B6", 5},
    {"IDS_PAPER_SIZE_POSTCARD", 6}, {"IDS_PAPER_SIZE_CARD", 7}, {"IDS_COMMON_MENU_ITEM_LETTER", kCSMenu2TagLetter},
};

// Text-recognition languages ("PDFLagOcr"), by the plug-in's language numbers.
constexpr ItemDef kLanguageItems[] = {
    {"IDS_OCR_LANGUAGE_JAPANESE", 0},   {"IDS_OCR_LANGUAGE_ENGLISH", 1},   {"IDS_OCR_LANGUAGE_FRENCH", 2},
    {"IDS_OCR_LANGUAGE_GERMAN", 3},     {"IDS_OCR_LANGUAGE_ITALIAN", 4},   {"IDS_OCR_LANGUAGE_SPANISH", 5},
    {"IDS_OCR_LANGUAGE_CHINESE_S", 6},  {"IDS_OCR_LANGUAGE_CHINESE_T", 7}, {"IDS_OCR_LANGUAGE_KOREAN", 8},
    {"IDS_OCR_LANGUAGE_RUSSIAN", 9},    {"IDS_OCR_LANGUAGE_PORTUGUESE", 10}, {"IDS_OCR_LANGUAGE_DUTCH", 11},
    {"IDS_OCR_LANGUAGE_DANISH", 12},    {"IDS_OCR_LANGUAGE_FINNISH", 13},  {"IDS_OCR_LANGUAGE_SWEDISH", 14},
};

// Power saving, by pop-up tag (see powerSavingValueForTag).
constexpr ItemDef kPowerSaveItems[] = {
    {"IDS_POWER_SAVING_60", 0},  {"IDS_POWER_SAVING_120", 1}, {"IDS_POWER_SAVING_240", 2},
    {"IDS_POWER_SAVING_480", 3}, {"IDS_POWER_SAVING_NEVER", 4},
};

// The formats of the sized titles and how many separators each takes.
struct SizedTitle {
  // Also the key by which initialTitle() recognises a sized item.
  const char* formatKey;
  // How many times the separator is handed to the format, once for each decimal number in the
  // title.
  int separators;
};
constexpr SizedTitle kLetterTitle{"IDS_COMMON_MENU_ITEM_LETTER", 4};
constexpr SizedTitle kDoubleLetterTitle{"IDS_COMMON_MENU_ITEM_DOUBLE_LETTER", 2};
constexpr SizedTitle kLegalTitle{"IDS_COMMON_MENU_ITEM_LEGAL_SIZE", 2};

// The title of a sized item with `separator`; nullopt without its format.
std::optional<QString> sizedTitle(const SizedTitle& t, const QString& separator) {
  // The separator is repeated as often as the title needs, so Letter with "," gets four arguments,
  // all ",". A missing format gives nullopt, which lets the caller choose: initialTitle() shows
  // the key, updateSizeTitles() keeps the title already there.
  const std::optional<QString> format = tableText(t.formatKey);
  if (!format) return std::nullopt;
  QVariantList args;
  for (int i = 0; i < t.separators; ++i) args << separator;
  return krmv::formatMessage(*format, args);
}

// An item's title as the pane is first laid out: sized titles with a point.
QString initialTitle(const char* key) {
  // Compares the text of the keys, since equal string literals need not share one address. Keys
  // that match none of the three are looked up as ordinary titles.
  for (const SizedTitle& t : {kLetterTitle, kDoubleLetterTitle, kLegalTitle})
    if (qstrcmp(t.formatKey, key) == 0) return sizedTitle(t, QStringLiteral(".")).value_or(QString::fromLatin1(key));
  return localized(key);
}

// Makes a menu that exists apart from any pop-up. The carrier-sheet menus need this, because one
// of them is always out of sight and must still keep its titles up to date.
template <size_t N>
QVector<KRMVCommonSettingsController::MenuItem> menuOf(const ItemDef (&defs)[N]) {
  QVector<KRMVCommonSettingsController::MenuItem> out;
  for (const ItemDef& d : defs) out.push_back({initialTitle(d.titleKey), d.tag});
  return out;
}

// Appends without clearing, which suits a pop-up that is filled once after it is made.
template <size_t N>
void fill(KRMVPopupBtn* pop, const ItemDef (&defs)[N]) {
  for (const ItemDef& d : defs) pop->addItemWithTag(initialTitle(d.titleKey), d.tag);
}

// Replaces the whole content. Clearing also drops the selection, so the caller must set the
// current index afterwards.
void fill(KRMVPopupBtn* pop, const QVector<KRMVCommonSettingsController::MenuItem>& menu) {
  pop->clear();
  for (const auto& item : menu) pop->addItemWithTag(item.title, item.tag);
}

// Changes the stored menu, not what is on screen; the overload for a pop-up does that.
void setTitleOfTag(QVector<KRMVCommonSettingsController::MenuItem>& menu, int tag, const QString& title) {
  for (auto& item : menu)
    if (item.tag == tag) item.title = title;
}

// Changes the text in place, which leaves the selection alone. A tag the pop-up does not hold is
// ignored.
void setTitleOfTag(KRMVPopupBtn* pop, int tag, const QString& title) {
  const int index = pop->indexOfTag(tag);
  if (index >= 0) pop->setItemText(index, title);
}

QString homeFolder() { return QString::fromStdString(kr::folders::path(kr::folders::Folder::Home)); }
QString documentsFolder() { return homeFolder() + QStringLiteral("/Documents"); }

// The last path component, as a folder's name is shown.
QString lastPathComponent(const QString& path) {
  // Cleaning drops a trailing slash, which would otherwise leave an empty last part:
  // "/Volumes/Scans/" gives "Scans". The root has no last part and is returned as "/".
  const QString clean = QDir::cleanPath(path);
  if (clean == QLatin1String("/")) return clean;
  return clean.section(QLatin1Char('/'), -1);
}

// The folder dialog: a directory chooser whose accept button first asks the
// request whether the folder may be chosen.
class KRMVFolderDialog : public QFileDialog {
 public:
  // Uses Qt's own dialog, whose accept button runs the accept() override below. With a window the
  // dialog blocks that window alone; without one it blocks the application.
  explicit KRMVFolderDialog(const KRMVFolderChooserRequest& request)
      : QFileDialog(request.window, QString(), request.startFolder), validate_(request.validate) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    setOption(QFileDialog::ShowDirsOnly, true);
    setFileMode(QFileDialog::Directory);
    setAcceptMode(QFileDialog::AcceptOpen);
    if (!request.prompt.isEmpty()) setLabelText(QFileDialog::Accept, request.prompt);
    setWindowModality(request.window != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
  }

 protected:
  // Returning without calling the base class keeps the dialog open, so the user can pick another
  // folder after a refusal. A request without a validate function accepts any selected folder.
  void accept() override {
    const QStringList folders = selectedFiles();
    if (folders.isEmpty() || (validate_ && !validate_(folders.first()))) return;
    QFileDialog::accept();
  }

 private:
  std::function<bool(const QString&)> validate_;
};

// Returns as soon as the dialog is open; the answer comes later through `done`. It is called once,
// with the folder or with nullopt on cancel, and the caller depends on the nullopt to put its
// pop-up back. The dialog deletes itself on closing.
void defaultFolderChooser(const KRMVFolderChooserRequest& request,
                          std::function<void(const std::optional<QString>&)> done) {
  auto* dialog = new KRMVFolderDialog(request);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, done](int result) {
    const QStringList folders = dialog->selectedFiles();
    if (result == QDialog::Accepted && !folders.isEmpty()) done(folders.first());
    else done(std::nullopt);
  });
  dialog->open();
}

// Guards g_folderChooser, which is shared by all controllers.
QMutex g_chooserMutex;
KRMVFolderChooser g_folderChooser;

// Returns a copy, so the lock is already released when the caller runs the chooser. An empty
// stored function selects the default dialog.
KRMVFolderChooser folderChooser() {
  QMutexLocker lock(&g_chooserMutex);
  return g_folderChooser ? g_folderChooser : KRMVFolderChooser(defaultFolderChooser);
}

// Layout of the pane (the view is kViewWidth wide).
constexpr int kLabelX = 20;
// A label ends at 20 + 190 = 210, which leaves 10 before the controls at 220.
constexpr int kLabelWidth = 190;
constexpr int kControlX = 220;
constexpr int kPopupWidth = 300;
constexpr int kRowHeight = 26;

// The label is right-aligned against the control column and has the same height as a pop-up, so
// the two line up when given the same y.
QLabel* rowLabel(QWidget* parent, const char* key, int y) {
  auto* label = new QLabel(localized(key), parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setGeometry(kLabelX, y, kLabelWidth, kRowHeight);
  return label;
}

// The indent moves the left edge and takes the same amount off the width, so right edges stay in
// line: with indent 20 the pop-up starts at 240 and is 280 wide, still ending at 520.
KRMVPopupBtn* rowPopup(QWidget* parent, int y, int indent = 0) {
  auto* pop = new KRMVPopupBtn(parent);
  pop->setGeometry(kControlX + indent, y, kPopupWidth - indent, kRowHeight);
  return pop;
}


}  // namespace

// ---------------------------------------------------------------------------

KRMVCommonSettingView::KRMVCommonSettingView(QWidget* parent) : QWidget(parent) {}

// Stores the state, then resizes to the desired height, rounded to whole pixels. With a flexible
// top margin the bottom edge stays put: growing from 300 to 460 gives a growth of 160, so y goes
// from 200 to 40. Collapsing gives a negative growth and moves y back down.
void KRMVCommonSettingView::setExpanded(bool expanded) {
  expanded_ = expanded;
  const int height = static_cast<int>(std::lround(desiredHeight()));
  const int growth = height - this->height();
  // Qt's y grows downwards: keeping the top edge keeps y; keeping the bottom
  // edge (flexible top margin) moves y up by the growth.
  const int y = (autoresizingMask_ & kFlexibleTopMargin) ? this->y() - growth : this->y();
  setGeometry(x(), y, width(), height);
}

// ---------------------------------------------------------------------------

int KRMVCommonSettingsController::powerSavingValueForTag(int tag) {
  // Tags are menu positions, while the model stores other numbers: the items keyed 60, 120, 240
  // and 480 are stored as 1, 2, 4 and 8. Anything else, the "never" item with tag 4 included, is
  // stored as 0.
  switch (tag) {
    case 0: return 1;
    case 1: return 2;
    case 2: return 4;
    case 3: return 8;
    default: return 0;
  }
}

int KRMVCommonSettingsController::powerSavingTagForValue(int value) {
  // The inverse of powerSavingValueForTag(): tags 0 to 4 come back unchanged after both
  // conversions. Value 4 has no case of its own, since it shares tag 2 with unknown values; a
  // stored 5 thus shows the item keyed 240.
  switch (value) {
    case 0: return 4;
    case 1: return 0;
    case 2: return 1;
    case 8: return 3;
    default: return 2;
  }
}

void KRMVCommonSettingsController::setFolderChooser(KRMVFolderChooser chooser) {
  // Installing an empty function brings the default dialog back, as folderChooser() tests for it.
  QMutexLocker lock(&g_chooserMutex);
  g_folderChooser = std::move(chooser);
}

KRMVCommonSettingsController::KRMVCommonSettingsController(QWidget* viewParent)
    : KRMVPaneController(new KRMVCommonSettingView(viewParent), QStringLiteral("General"), kCollapsedHeight) {
  view()->setCollapsedHeight(kCollapsedHeight);
  // The order matters: awakeFromNib() collapses the advanced part and sets the tab order, so it
  // needs the controls made here.
  buildControls();
  awakeFromNib();
}

KRMVCommonSettingsController::~KRMVCommonSettingsController() {
  // A token of 0 stands for no registration. The callback points at this object, so it must be
  // gone from the centre before the object is.
  if (scanModeObserver_ != 0) center().removeObserver(scanModeObserver_);
}

// Makes the controls at fixed positions, fills the menus and connects the actions last. Selections
// are left to settingsInfoChanged(), apart from the carrier-sheet menu, which starts as the one
// for mode 0.
void KRMVCommonSettingsController::buildControls() {
  QWidget* v = view();
  // Laid out at the expanded height; the collapsed view shows the top part.
  v->resize(kViewWidth, kExpandedHeight);

  // Basic part.
  txtScanMode_ = rowLabel(v, "IDS_GENERAL_LABEL_SCANMODE", 20);
  popScanMode_ = rowPopup(v, 20);
  fill(popScanMode_, kScanModeItems);

  btnShouldSaveFile_ = new QCheckBox(localized("IDS_GENERAL_SHOULD_SAVE_TO_FOLDER"), v);
  btnShouldSaveFile_->setGeometry(kControlX, 58, kViewWidth - kControlX - 20, kRowHeight);
  rowLabel(v, "IDS_GENERAL_LABEL_SAVE", 58);
  popFolderPath_ = rowPopup(v, 86, 20);
  popFolderPath_->addItemWithTag(QString(), kFolderItemTag);
  // The separator takes index 1, which puts the chooser item at index 2. Code elsewhere finds both
  // items by tag and does not rely on these positions.
  popFolderPath_->insertSeparator(1);
  popFolderPath_->addItemWithTag(localized("IDS_GENERAL_CHOOSE_FOLDER"), kChooseFolderItemTag);
  btnNotUpload_ = new QCheckBox(localized("IDS_GENERAL_NOT_UPLOAD"), v);
  btnNotUpload_->setGeometry(kControlX + 20, 118, kViewWidth - kControlX - 40, kRowHeight);

  rowLabel(v, "IDS_GENERAL_LABEL_CONTINUE_SCAN", 152);
  btnContinueScan_ = new QCheckBox(localized("IDS_GENERAL_CONTINUE_SCAN"), v);
  btnContinueScan_->setGeometry(kControlX, 152, kViewWidth - kControlX - 20, kRowHeight);

  txtPaperSize_ = rowLabel(v, "IDS_GENERAL_LABEL_PAPER_SIZE", 188);
  popPaperSize_ = rowPopup(v, 188);
  fill(popPaperSize_, kPaperSizeItems);

  txtRcgLaug_ = rowLabel(v, "IDS_GENERAL_LABEL_TEXT_LANGUAGE", 224);
  popRcgLaug_ = rowPopup(v, 224);
  fill(popRcgLaug_, kLanguageItems);

  txtLanuch_ = rowLabel(v, "IDS_GENERAL_LABEL_LAUNCH", 260);
  btnLaunch_ = new QButtonGroup(v);
  auto* launchYes = new QRadioButton(localized("IDS_GENERAL_LAUNCH_YES"), v);
  auto* launchNo = new QRadioButton(localized("IDS_GENERAL_LAUNCH_NO"), v);
  launchYes->setGeometry(kControlX, 260, 140, kRowHeight);
  launchNo->setGeometry(kControlX + 150, 260, 140, kRowHeight);
  // The button ids double as the setting's values, 1 for yes and 0 for no, and reach
  // updateLaunchAtStart() unchanged.
  btnLaunch_->addButton(launchYes, 1);
  btnLaunch_->addButton(launchNo, 0);

  auto* help = new QToolButton(v);
  help->setText(QStringLiteral("?"));
  help->setObjectName(QStringLiteral("btnHelpInfo"));
  help->setGeometry(kLabelX, 302, 28, 28);
  btnHelpInfo_ = help;

  btnAdvancedSettings_ = new QToolButton(v);
  btnAdvancedSettings_->setObjectName(QStringLiteral("btnAdvancedSettings"));
  btnAdvancedSettings_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  btnAdvancedSettings_->setAutoRaise(true);
  btnAdvancedSettings_->setGeometry(kControlX, 302, kPopupWidth, 28);

  // Advanced part, below the collapsed height.
  advancedView_ = new QWidget(v);
  advancedView_->setObjectName(QStringLiteral("advancedSettings"));
  // Starts exactly where the collapsed view ends, so shrinking the view cuts it off whole.
  // Positions of the rows inside it are counted from its own top edge.
  advancedView_->setGeometry(0, kCollapsedHeight, kViewWidth, kExpandedHeight - kCollapsedHeight);
  QWidget* a = advancedView_;
  lineView_ = new QFrame(a);
  lineView_->setFrameShape(QFrame::HLine);
  lineView_->setFrameShadow(QFrame::Sunken);
  lineView_->setGeometry(kLabelX, 0, kViewWidth - 2 * kLabelX, 2);

  txtCSMode_ = rowLabel(a, "IDS_GENERAL_LABEL_CS_MODE", 16);
  popCSMode_ = rowPopup(a, 16);
  fill(popCSMode_, kCSModeItems);
  txtCSPaperSize_ = rowLabel(a, "IDS_GENERAL_LABEL_CS_PAPER_SIZE", 52);
  popCSPaperSize_ = rowPopup(a, 52);
  paperSizeMenu1_ = menuOf(kCSMenu1Items);
  paperSizeMenu2_ = menuOf(kCSMenu2Items);
  // Needs both stored menus to be built, because it copies one of them into the pop-up. Mode 0
  // picks menu 2.
  showCSPaperSizeMenuForMode(0);

  rowLabel(a, "IDS_GENERAL_LABEL_MULTIFEED", 88);
  btnMultifeedDetection_ = new QButtonGroup(a);
  auto* feedOn = new QRadioButton(localized("IDS_GENERAL_MULTIFEED_ON"), a);
  auto* feedOff = new QRadioButton(localized("IDS_GENERAL_MULTIFEED_OFF"), a);
  feedOn->setGeometry(kControlX, 88, 140, kRowHeight);
  feedOff->setGeometry(kControlX + 150, 88, 140, kRowHeight);
  btnMultifeedDetection_->addButton(feedOn, 1);
  btnMultifeedDetection_->addButton(feedOff, 0);

  txtPowerSave_ = rowLabel(a, "IDS_GENERAL_LABEL_POWER_SAVING", 124);
  popPowerSave_ = rowPopup(a, 124);
  fill(popPowerSave_, kPowerSaveItems);

  // Back to the collapsed height; the child widgets keep the positions they were given at the full
  // height.
  v->resize(kViewWidth, kCollapsedHeight);

  // Actions: user input only (activated, clicked), so filling the controls
  // from the model writes nothing.
  connect(btnShouldSaveFile_, &QCheckBox::clicked, this, [this] { updateShouldSaveFile(); });
  connect(btnNotUpload_, &QCheckBox::clicked, this, [this] { updateNotUploadToMavlorin(); });
  connect(popFolderPath_, &QComboBox::activated, this, [this](int index) { updateSaveFolder(index); });
  connect(popScanMode_, &QComboBox::activated, this, [this] { updateScanMode(); });
  connect(btnContinueScan_, &QCheckBox::clicked, this, [this] { updateContinueScan(); });
  connect(popPaperSize_, &QComboBox::activated, this, [this] { updatePaperSize(); });
  connect(popCSMode_, &QComboBox::activated, this, [this] { updateCSMode(); });
  connect(popCSPaperSize_, &QComboBox::activated, this, [this] { updateCSPaperSize(); });
  connect(popRcgLaug_, &QComboBox::activated, this, [this] { updateRegLaug(); });
  connect(btnMultifeedDetection_, &QButtonGroup::idClicked, this, [this](int tag) { updateMultifeedDetection(tag); });
  connect(btnLaunch_, &QButtonGroup::idClicked, this, [this](int tag) { updateLaunchAtStart(tag); });
  connect(popPowerSave_, &QComboBox::activated, this, [this] { updatePowerSave(); });
  connect(btnHelpInfo_, &QAbstractButton::clicked, this, [this] { helpAction(); });
  connect(btnAdvancedSettings_, &QAbstractButton::clicked, this, [this] { toggleAdvancedSettings(); });
}

void KRMVCommonSettingsController::awakeFromNib() {
  // Must be known before the next call, which sizes the view according to its state.
  view()->setExpandedHeight(kExpandedHeight);
  setAdvancedSettingsVisible(false);
  // Accepts any sender, this controller included. A mode chosen here comes back through the
  // observer and selects the item that is already chosen; nothing loops, since the handler neither
  // posts nor saves.
  scanModeObserver_ = center().addObserver(QString::fromLatin1(kKRMVNoteChangeTheScanmode), nullptr,
                                           [this](const KRNotification& note) { changePopoverViewScanMode(note); });
  QWidget::setTabOrder(btnHelpInfo_, popScanMode_);
  KRMVCommonFuc::checkDocumentFolderIsExists(documentsFolder());
}

// ---------------------------------------------------------------------------
// Filling the controls.

void KRMVCommonSettingsController::settingsInfoChanged() {
  // Copies every setting into its control. A model must be set when this runs. Values that were
  // never stored get a default here, and the model itself is not changed.
  const KRMVSettingsInfo* model = settingsInfo();
  const KRMVCommonSettingsInfo* common = model->commonSettings();

  const bool saving = common->shouldSaveToFolder().value_or(0) != 0;
  btnShouldSaveFile_->setChecked(saving);
  showSavingState(saving, *common);

  popScanMode_->selectItemWithTag(model->scanMode().value_or(0));
  // The stored continuous-scan choice, so the box never shows a setting the scans do not follow.
  btnContinueScan_->setChecked(common->continueScan().value_or(0) != 0);
  popPaperSize_->selectItemWithTag(common->pagerSize().value_or(0));
  const int csMode = common->csMode().value_or(0);
  popCSMode_->selectItemWithTag(csMode);
  // Must come before the size is selected further down: size tags differ between the two menus, so
  // tag 1 would pick A4 in one and A3 in the other.
  showCSPaperSizeMenuForMode(csMode);

  updateSizeTitles();

  setFolderItemTitle(common->strFolderPath());
  popFolderPath_->setCurrentIndex(popFolderPath_->indexOfTag(kFolderItemTag));

  popCSPaperSize_->selectItemWithTag(common->csPageSize().value_or(0));
  // No language has the tag -1, so a missing value is not shown as Japanese, whose tag is 0.
  popRcgLaug_->selectItemWithTag(common->recogLaug().value_or(-1));
  // button() gives null for an id that is not in the group, so a stored value other than 0 or 1
  // leaves the cells as they are.
  if (QAbstractButton* cell = btnMultifeedDetection_->button(common->multifeedDetection().value_or(0)))
    cell->setChecked(true);

  // The real login-item state, not the stored value.
  btnLaunch_->button(krmv::JudgeOrRemoveAppFromLaunchList(false) ? 1 : 0)->setChecked(true);

  // A missing value counts as 4, which becomes tag 2, the item keyed 240.
  popPowerSave_->selectItemWithTag(powerSavingTagForValue(common->powerSaving().value_or(4)));

  txtScanMode_->setToolTip(localized("IDS_SCANMODE_TOOLTIP"));
  btnShouldSaveFile_->setToolTip(localized("IDS_SHOULD_SAVE_TO_FOLDER_TOOLTIP"));
  txtPaperSize_->setToolTip(localized("IDS_PAPER_SIZE_TOOLTIP"));
  txtCSMode_->setToolTip(localized("IDS_CS_MODE_TOOLTIP"));
  txtCSPaperSize_->setToolTip(localized("IDS_CS_PAPER_SIZE_TOOLTIP"));
  txtRcgLaug_->setToolTip(localized("IDS_TEXT_LANGUAGE_TOOLTIP"));
  txtLanuch_->setToolTip(localized("IDS_LAUNCH_TOOLTIP"));
  txtPowerSave_->setToolTip(localized("IDS_POWER_SAVING_TOOLTIP"));
  btnContinueScan_->setToolTip(QString());
  for (QAbstractButton* cell : btnMultifeedDetection_->buttons()) cell->setToolTip(QString());
}

// Rewrites the sized titles with the locale's decimal separator. It runs at each refill, so a
// changed locale is picked up then. Without a separator, or without a format, the earlier titles
// stay.
void KRMVCommonSettingsController::updateSizeTitles() {
  const QString separator = krmv::CopyCurrentLocaleNumberSeparator(true);
  if (separator.isEmpty()) return;
  if (const auto letter = sizedTitle(kLetterTitle, separator)) {
    setTitleOfTag(paperSizeMenu2_, kCSMenu2TagLetter, *letter);
    // The visible pop-up holds a copy of the menu, so it has to be changed as well when this menu
    // is the one on show.
    if (shownCSMenu_ == 2) setTitleOfTag(popCSPaperSize_, kCSMenu2TagLetter, *letter);
    setTitleOfTag(popPaperSize_, kPaperTagLetter, *letter);
  }
  if (const auto doubleLetter = sizedTitle(kDoubleLetterTitle, separator)) {
    setTitleOfTag(paperSizeMenu1_, kCSMenu1TagDoubleLetter, *doubleLetter);
    // The test is essential here: tag 3 is Double Letter in menu 1 but A6 in menu 2, and without
    // it A6 would get the wrong title.
    if (shownCSMenu_ == 1) setTitleOfTag(popCSPaperSize_, kCSMenu1TagDoubleLetter, *doubleLetter);
  }
  if (const auto legal = sizedTitle(kLegalTitle, separator)) setTitleOfTag(popPaperSize_, kPaperTagLegal, *legal);
}

// Swaps the content of the single size pop-up when the mode calls for the other menu. The stored
// menus are the source, so titles rewritten while a menu was out of sight appear when it returns.
void KRMVCommonSettingsController::showCSPaperSizeMenuForMode(int csMode) {
  const int menu = csMode != 0 ? 1 : 2;
  // Refilling would lose the selection, so nothing happens when the right menu is already up.
  if (menu == shownCSMenu_) return;
  // Each menu keeps its own selection, as a pop-up's menu does.
  if (shownCSMenu_ == 1) menu1Selection_ = popCSPaperSize_->currentIndex();
  if (shownCSMenu_ == 2) menu2Selection_ = popCSPaperSize_->currentIndex();
  fill(popCSPaperSize_, menu == 1 ? paperSizeMenu1_ : paperSizeMenu2_);
  popCSPaperSize_->setCurrentIndex(menu == 1 ? menu1Selection_ : menu2Selection_);
  shownCSMenu_ = menu;
}

// Applies the switch to the controls that depend on it: the folder pop-up and the upload box are
// disabled while saving is off. It changes no setting.
void KRMVCommonSettingsController::showSavingState(bool saving, const KRMVCommonSettingsInfo& common) {
  popFolderPath_->setEnabled(saving);
  btnNotUpload_->setEnabled(saving);
  // The stored "Not Upload To Mavlorin" stays; it shows only while saving.
  btnNotUpload_->setChecked(saving && common.notUploadToMavlorin().value_or(0) != 0);
}

// Shows the folder's name and puts the full path in the tooltip, which tells apart folders of the
// same name. The item's tag is untouched, so it can still be found by it.
void KRMVCommonSettingsController::setFolderItemTitle(const QString& path) {
  const int index = popFolderPath_->indexOfTag(kFolderItemTag);
  if (index < 0) return;
  popFolderPath_->setItemText(index, lastPathComponent(path));
  popFolderPath_->setItemData(index, path, Qt::ToolTipRole);
}

// ---------------------------------------------------------------------------
// Control actions.

void KRMVCommonSettingsController::saveModel() {
  // Actions change the model in memory; this call writes it out. Without a model it does nothing.
  if (settingsInfo() != nullptr) settingsInfo()->saveInfoPlist();
}

// The dependent controls are refreshed from the model after the switch is set, so turning saving
// on again brings back the stored upload choice.
void KRMVCommonSettingsController::updateShouldSaveFile() {
  if (settingsInfo() == nullptr) return;
  KRMVCommonSettingsInfo* common = settingsInfo()->commonSettings();
  const bool saving = btnShouldSaveFile_->isChecked();
  common->setShouldSaveToFolder(saving ? 1 : 0);
  showSavingState(saving, *common);
  saveModel();
}

void KRMVCommonSettingsController::updateNotUploadToMavlorin() {
  if (settingsInfo() == nullptr) return;
  settingsInfo()->commonSettings()->setNotUploadToMavlorin(btnNotUpload_->isChecked() ? 1 : 0);
  saveModel();
}

// `index` is the item the user activated. It is compared by tag, because the separator shifts the
// positions.
void KRMVCommonSettingsController::updateSaveFolder(int index) {
  // The folder's own item (tag 0) stays as it is.
  if (popFolderPath_->itemData(index) == QVariant(kChooseFolderItemTag)) selectFolder();
}

// Posts the new mode with this controller as the sender, so that other views showing the mode can
// follow, and then saves.
void KRMVCommonSettingsController::updateScanMode() {
  if (settingsInfo() == nullptr) return;
  const int mode = popScanMode_->selectedTag();
  settingsInfo()->setScanMode(mode);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteChangeTheScanmode), this,
                                QVariantMap{{QString::fromLatin1(kKRMVKeySelectedScanmode), mode}});
  saveModel();
}

void KRMVCommonSettingsController::updateContinueScan() {
  if (settingsInfo() == nullptr) return;
  settingsInfo()->commonSettings()->setContinueScan(btnContinueScan_->isChecked() ? 1 : 0);
  saveModel();
}

void KRMVCommonSettingsController::updatePaperSize() {
  if (settingsInfo() == nullptr) return;
  settingsInfo()->commonSettings()->setPagerSize(popPaperSize_->selectedTag());
  saveModel();
}

void KRMVCommonSettingsController::updateCSMode() {
  if (settingsInfo() == nullptr) return;
  const int mode = popCSMode_->selectedTag();
  // The menu must be swapped before its tag is read below. Going from separate sides with A4 (tag
  // 1) to the spread would otherwise store 1, which means A3 there. The size is stored along with
  // the mode for the same reason.
  showCSPaperSizeMenuForMode(mode);
  KRMVCommonSettingsInfo* common = settingsInfo()->commonSettings();
  common->setCsMode(mode);
  common->setCsPageSize(popCSPaperSize_->selectedTag());
  saveModel();
}

void KRMVCommonSettingsController::updateCSPaperSize() {
  if (settingsInfo() == nullptr) return;
  settingsInfo()->commonSettings()->setCsPageSize(popCSPaperSize_->selectedTag());
  saveModel();
}

void KRMVCommonSettingsController::updateRegLaug() {
  if (settingsInfo() == nullptr) return;
  settingsInfo()->commonSettings()->setRecogLaug(popRcgLaug_->selectedTag());
  saveModel();
}

void KRMVCommonSettingsController::updateMultifeedDetection(int tag) {
  if (settingsInfo() == nullptr) return;
  settingsInfo()->commonSettings()->setMultifeedDetection(tag);
  saveModel();
}

// Keeps two things in step: the number in the model and the actual login item. The pane shows the
// login item on its next refill, so changing the number alone would have no visible effect.
void KRMVCommonSettingsController::updateLaunchAtStart(int tag) {
  if (settingsInfo() == nullptr) return;
  settingsInfo()->setNumLaunchAtLogin(tag);
  if (tag == 1) {
    // A second click on the chosen cell adds no second login item.
    if (!krmv::JudgeOrRemoveAppFromLaunchList(false)) krmv::AddLaunchWhenWindowStart();
  } else {
    // True removes the item; the calls with false just ask whether it exists.
    krmv::JudgeOrRemoveAppFromLaunchList(true);
  }
  saveModel();
}

void KRMVCommonSettingsController::updatePowerSave() {
  if (settingsInfo() == nullptr) return;
  // The stored number, not the tag, goes to the model and into the notification: choosing the item
  // keyed 480 has tag 3 and sends 8.
  const int value = powerSavingValueForTag(popPowerSave_->selectedTag());
  settingsInfo()->commonSettings()->setPowerSaving(value);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteEnergySaverChanged), this,
                                QVariantMap{{QString::fromLatin1(kKRMVKeyPowerSaving), value}});
  saveModel();
}

// Follows a mode chosen elsewhere. It moves the selection and leaves the model alone. A
// notification without userInfo, or with a mode that is not a number, is ignored.
void KRMVCommonSettingsController::changePopoverViewScanMode(const KRNotification& note) {
  if (!note.userInfo) return;
  const QVariant mode = note.userInfo->value(QString::fromLatin1(kKRMVKeySelectedScanmode));
  if (!KRMVIsNumber(mode)) return;
  popScanMode_->selectItemWithTag(mode.toInt());
}

void KRMVCommonSettingsController::helpAction() {
  // Asks the table directly and not through localized(), whose fallback would pass the key off as
  // a page name. Without a page nothing opens.
  const std::optional<QString> page = tableText("TabGeneralHelp");
  if (page && !page->isEmpty()) krmv::LocateHelpPage(*page);
}

// ---------------------------------------------------------------------------
// Folder chooser.

void KRMVCommonSettingsController::selectFolder() {
  // Opens the chooser at the first folder that exists: the stored one, then Documents, then home.
  // The choice arrives later through the callback, which may find the controller gone and
  // therefore checks a guarded pointer. Cancelling puts the selection back on the folder item.
  KRMVFolderChooserRequest request;
  request.window = view() != nullptr ? view()->window() : nullptr;
  const QString stored = settingsInfo() != nullptr ? settingsInfo()->commonSettings()->strFolderPath() : QString();
  if (KRMVCommonFuc::isPathExists(stored, 2)) request.startFolder = stored;
  else if (KRMVCommonFuc::isPathExists(documentsFolder(), 2)) request.startFolder = documentsFolder();
  else request.startFolder = homeFolder();
  request.prompt = localized("IDS_SELECT_TITLE");
  request.validate = [this](const QString& folder) { return validateFolder(folder); };
  QPointer<KRMVCommonSettingsController> self(this);
  folderChooser()(request, [self](const std::optional<QString>& folder) {
    if (!self) return;
    if (folder) {
      self->selectedURL(*folder);
    } else {
      // The chooser item never stays selected.
      self->popFolderPath_->setCurrentIndex(self->popFolderPath_->indexOfTag(kFolderItemTag));
    }
  });
}

// Run by the chooser before it accepts. The message is shown here, and false keeps the default
// dialog open for another choice.
bool KRMVCommonSettingsController::validateFolder(const QString& folder) const {
  if (KRMVCommonFuc::isPathExists(folder, 0) && KRMVCommonFuc::checkWritableWithPath(folder)) return true;
  KRMVMessage::ShowErrorMessage(2);
  return false;
}

// Checks the folder again, since it may have vanished after it was validated. The replacement,
// Documents or else home, is both shown and stored, so the pop-up and the model agree.
void KRMVCommonSettingsController::selectedURL(const QString& chosen) {
  QString folder = chosen;
  if (!KRMVCommonFuc::isPathExists(folder, 2))
    folder = KRMVCommonFuc::isPathExists(documentsFolder(), 2) ? documentsFolder() : homeFolder();
  setFolderItemTitle(folder);
  popFolderPath_->setCurrentIndex(popFolderPath_->indexOfTag(kFolderItemTag));
  if (settingsInfo() == nullptr) return;
  settingsInfo()->commonSettings()->setStrFolderPath(folder);
  saveModel();
}

// ---------------------------------------------------------------------------
// Advanced settings and languages.

void KRMVCommonSettingsController::setAdvancedSettingsVisible(bool visible) {
  // The caption names what the next click will do, so an open part offers to hide; the arrow shows
  // the present state.
  btnAdvancedSettings_->setText(localized(visible ? "IDS_HIDE_ADVANCED_SETTING" : "IDS_SHOW_ADVANCED_SETTING"));
  btnAdvancedSettings_->setArrowType(visible ? Qt::DownArrow : Qt::RightArrow);
  // The view takes its new size before the signal and delete_ announce the change, so a receiver
  // that reads its height gets the new one.
  view()->setExpanded(visible);
  if (visible) {
    // Clipped away while collapsed; hidden too, so the keyboard cannot reach it.
    advancedView_->show();
    advancedSettingsVisible_ = true;
    emit advancedSettingsVisibleChanged(true);
    // May be null, as the constructor already comes through this method; the signal is emitted
    // either way.
    if (delete_ != nullptr) delete_->showSettingsAdvancend(view());
  } else {
    lineView_->hide();
    advancedView_->hide();
    if (delete_ != nullptr) delete_->showSettingsAdvancend(view());
    advancedSettingsVisible_ = false;
    emit advancedSettingsVisibleChanged(false);
  }
}

// Decides by the view's own state, which setExpanded() has recorded.
void KRMVCommonSettingsController::toggleAdvancedSettings() { setAdvancedSettingsVisible(!view()->expanded()); }

// Takes languages off the pop-up when the main bundle's list names them but their engine is not on
// disk. For example, an entry with Language ID 8 and an absent path removes Korean. Languages the
// list does not mention stay, and when the list cannot be read all of them do. Removed items are
// not put back by a later call.
void KRMVCommonSettingsController::setSupportOCRLanguage() {
  const QString path =
      QString::fromStdString(kr::bundle::mainBundle().resourcesPath()) + QStringLiteral("/CheckList.plist");
  QVariantMap checkList;
  if (kr::plist::readPlistDictionary(path, &checkList) != kr::plist::PlistStatus::Ok) return;
  const QVariant list = checkList.value(QStringLiteral("OCRLangList"));
  if (list.typeId() != QMetaType::QVariantList) return;
  for (const QVariant& entry : list.toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap e = entry.toMap();
    const QVariant enginePath = e.value(QStringLiteral("Engine Path"));
    // An engine that exists keeps its language. An entry whose path is missing or not a string
    // falls through and counts as not installed.
    if (enginePath.typeId() == QMetaType::QString && QFileInfo::exists(enginePath.toString())) continue;
    const QVariant id = e.value(QStringLiteral("Language ID"));
    if (!KRMVIsNumber(id)) continue;
    // Looked up anew for every entry, because each removal shifts the items after it. A language
    // listed twice is simply not found the second time.
    const int index = popRcgLaug_->indexOfTag(id.toInt());
    if (index >= 0) popRcgLaug_->removeItem(index);
  }
}
