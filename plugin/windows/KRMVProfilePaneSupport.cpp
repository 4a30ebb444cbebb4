/*
 * Supplies the menu tables, the control helpers and the shared base behaviour of the settings
 * panes that edit a document-type profile. Values travel as tags: showProfile turns a profile's
 * stored values into selections and check marks, and the update methods read a control back into
 * that same profile and save the model. A pane has to make the pop-ups and check boxes before it
 * fills, lays out or connects them, because those steps use the control pointers directly. Filling
 * and showing run with the controls' signals blocked, while storing hangs on signals that only a
 * user's action sends.
 */
#include "KRMVProfilePaneSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "KRMVCommonFuc.h"
#include "KRMVSettingsInfo.h"
#include "KrBundleCore.h"

namespace krmv::docpane {

namespace {

// Row and tag differ here: PDF is row 0 with tag 1, JPEG row 1 with tag 0. Code must go through
// the tag, not the row index.
constexpr MenuItem kFileFormatMenu[] = {
    {"IDS_DOC_MENU_FORMAT_PDF", kFileFormatPDF},
    {"IDS_DOC_MENU_FORMAT_JPEG", kFileFormatJPEG},
};
// Also serves otherColorModeMenu(), so an item added here appears in that menu as well.
constexpr MenuItem kPdfColorModeMenu[] = {
    {"IDS_DOC_MENU_COLOR_AUTO", kColorModeAuto},
    {"IDS_DOC_MENU_COLOR_COLOR", kColorModeColor},
    {"IDS_DOC_MENU_COLOR_GRAY", kColorModeGray},
    {"IDS_DOC_MENU_COLOR_BW", kColorModeBlackAndWhite},
};
// A JPEG file has no black-and-white form.
constexpr MenuItem kJpgColorModeMenu[] = {
    {"IDS_DOC_MENU_COLOR_AUTO", kColorModeAuto},
    {"IDS_DOC_MENU_COLOR_COLOR", kColorModeColor},
    {"IDS_DOC_MENU_COLOR_GRAY", kColorModeGray},
};
// Quality tags: 0 automatic resolution, 1 300 dpi, 2 200 dpi, 3 150 dpi, 4 600 dpi.
constexpr MenuItem kDocumentResolutionMenu[] = {
    {"IDS_DOC_MENU_QUALITY_AUTO", 0}, {"IDS_DOC_MENU_QUALITY_150", 3}, {"IDS_DOC_MENU_QUALITY_200", 2},
    {"IDS_DOC_MENU_QUALITY_300", 1},  {"IDS_DOC_MENU_QUALITY_600", 4},
};
// Receipts, cards and photographs are scanned at a chosen resolution.
constexpr MenuItem kFixedResolutionMenu[] = {
    {"IDS_DOC_MENU_QUALITY_150", 3},
    {"IDS_DOC_MENU_QUALITY_200", 2},
    {"IDS_DOC_MENU_QUALITY_300", 1},
    {"IDS_DOC_MENU_QUALITY_600", 4},
};
// The tags are what a profile stores, so rows may be reordered, but giving a row another tag
// changes the meaning of values already saved.
constexpr MenuItem kCompressionMenu[] = {
    {"IDS_DOC_MENU_COMPRESSION_LOW", 0},
    {"IDS_DOC_MENU_COMPRESSION_MEDIUM", 1},
    {"IDS_DOC_MENU_COMPRESSION_HIGH", 2},
};
// Side tags: 0 both sides, 1 the front side only.
constexpr MenuItem kScanSideMenu[] = {
    {"IDS_DOC_MENU_SIDE_DUPLEX", 0},
    {"IDS_DOC_MENU_SIDE_SIMPLEX", 1},
};

struct TypeTexts {
  const char* title;
  const char* help;
};
// Indexed by type - 1, so the order of the rows is fixed by the type numbers: type 3 reads row 2,
// the receipts.
constexpr TypeTexts kTypeTexts[] = {
    {"IDS_PANAL_TITLE_DOCUMENT", "TabDocumentslHelp"},
    {"IDS_PANAL_TITLE_BUSINESSCARD", "TabBusinessCardslHelp"},
    {"IDS_PANAL_TITLE_RECEIPTS", "TabReceiptsHelp"},
    {"IDS_PANAL_TITLE_PHOTOGRAPHS", "TabPhotographsHelp"},
};

}  // namespace

// Each span points at a constant table with static storage, so callers may keep it and have
// nothing to free.
std::span<const MenuItem> fileFormatMenu() { return kFileFormatMenu; }
std::span<const MenuItem> pdfColorModeMenu() { return kPdfColorModeMenu; }
std::span<const MenuItem> jpgColorModeMenu() { return kJpgColorModeMenu; }
std::span<const MenuItem> otherColorModeMenu() { return kPdfColorModeMenu; }
std::span<const MenuItem> documentResolutionMenu() { return kDocumentResolutionMenu; }
// This table has no row with tag 0, so a stored 0 (automatic) finds no item and leaves the pop-up
// without a selection.
std::span<const MenuItem> receiptResolutionMenu() { return kFixedResolutionMenu; }
std::span<const MenuItem> otherResolutionMenu() { return kFixedResolutionMenu; }
std::span<const MenuItem> compressionMenu() { return kCompressionMenu; }
std::span<const MenuItem> scanSideMenu() { return kScanSideMenu; }

// The range check guards the table index: 0 and 5 give null, 1 and 4 the first and last rows.
const char* titleKey(int type) { return type >= 1 && type <= 4 ? kTypeTexts[type - 1].title : nullptr; }
const char* helpKey(int type) { return type >= 1 && type <= 4 ? kTypeTexts[type - 1].help : nullptr; }

// Only a null result falls back to the key; a text that exists but is empty is returned empty.
QString localized(const char* key) {
  const QString text = KRMVCommonFuc::localizedString(QString::fromLatin1(key));
  return text.isNull() ? QString::fromLatin1(key) : text;
}

void setMenu(QComboBox* popup, std::span<const MenuItem> menu) {
  const QSignalBlocker block(popup);
  popup->clear();
  for (const MenuItem& item : menu) popup->addItem(localized(item.titleKey), item.tag);
  // Adding the first item to an empty combo box makes it current, so the selection has to be
  // cleared after the loop, not before it.
  popup->setCurrentIndex(-1);
}

// findData gives -1 for a tag the menu lacks, which is also the index for no selection. For
// example, black and white (3) against the JPEG colour menu shows an empty pop-up.
void selectItemWithTag(QComboBox* popup, std::optional<int> tag) {
  const QSignalBlocker block(popup);
  popup->setCurrentIndex(tag ? popup->findData(*tag) : -1);
}

// An empty optional keeps "nothing selected" apart from tag 0, which is a real value in several
// menus.
std::optional<int> selectedTag(const QComboBox* popup) {
  if (popup->currentIndex() < 0) return std::nullopt;
  const QVariant tag = popup->currentData();
  if (!tag.isValid()) return std::nullopt;
  return tag.toInt();
}

// An unset value counts as 0 and shows as off; 1 or 2 both show as on.
void showState(QAbstractButton* box, std::optional<int> value) {
  const QSignalBlocker block(box);
  box->setChecked(value.value_or(0) != 0);
}

// The key is looked up in the bundle directly rather than through localized(), whose fallback
// would hand the key itself on as a page name. A null key, as helpKey() gives outside 1 to 4, ends
// here.
void openHelpPage(const char* key) {
  const kr::bundle::KrBundle* bundle = krmv::pluginBundle();
  if (key == nullptr || bundle == nullptr) return;
  const std::optional<std::string> page = bundle->localizedString(key);
  if (!page || page->empty()) return;
  krmv::LocateHelpPage(QString::fromStdString(*page));
}

QLabel* makeLabel(const char* key, QWidget* parent, const char* name) {
  auto* l = new QLabel(localized(key), parent);
  l->setObjectName(QString::fromLatin1(name));
  return l;
}

QComboBox* makePopup(QWidget* parent, const char* name) {
  auto* p = new QComboBox(parent);
  p->setObjectName(QString::fromLatin1(name));
  p->setMinimumWidth(220);
  return p;
}

QCheckBox* makeCheckBox(const char* key, QWidget* parent, const char* name) {
  auto* b = new QCheckBox(localized(key), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

QLabel* makeTitle(QWidget* parent) {
  auto* title = new QLabel(parent);
  title->setObjectName(QStringLiteral("txtTitle"));
  QFont font = title->font();
  font.setBold(true);
  // Scales the inherited size, so a 10 point font gives a 12 point title.
  font.setPointSizeF(font.pointSizeF() * 1.2);
  title->setFont(font);
  return title;
}

QToolButton* makeHelpButton(QWidget* parent) {
  auto* help = new QToolButton(parent);
  help->setText(QStringLiteral("?"));
  help->setObjectName(QStringLiteral("btnHelpInfo"));
  help->setFixedSize(28, 28);
  return help;
}

QFormLayout* makeForm() {
  auto* form = new QFormLayout;
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignLeft | Qt::AlignTop);
  form->setFieldGrowthPolicy(QFormLayout::FieldsStayAtSizeHint);
  form->setHorizontalSpacing(12);
  form->setVerticalSpacing(10);
  return form;
}

// The stretch before the button pushes it right, and the one below the form pushes that row to the
// bottom. The column installs itself on the view, so this runs once per view that has no layout
// yet.
void layOutPane(QWidget* view, QLabel* title, QFormLayout* form, QToolButton* help) {
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(help);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(40, 20, 20, 16);
  column->addWidget(title);
  column->addSpacing(14);
  column->addLayout(form);
  column->addStretch(1);
  column->addLayout(bottom);
}

}  // namespace krmv::docpane

namespace dp = krmv::docpane;

KRMVProfilePaneController::KRMVProfilePaneController(QWidget* view, const QString& name, int height,
                                                     uint8_t firstType, uint8_t secondType)
    : KRMVPaneController(view, name, height), firstType_(firstType), secondType_(secondType),
      u8SettingsType_(firstType) {
  // The base class is already constructed, so its view is available; "this->" is needed because
  // the parameter of the same name hides the method.
  txtTitle_ = dp::makeTitle(this->view());
  txtTitle_->setText(dp::localized(dp::titleKey(firstType)));
}

void KRMVProfilePaneController::makeImagePopups() {
  QWidget* v = view();
  txtColorMode_ = dp::makeLabel("IDS_DOC_LABEL_COLOR_MODE", v, "txtColorMode");
  txtImageQuality_ = dp::makeLabel("IDS_DOC_LABEL_IMAGE_QUALITY", v, "txtImageQuality");
  txtCommpresion_ = dp::makeLabel("IDS_DOC_LABEL_COMPRESSION", v, "txtCommpresion");
  txtScanSide_ = dp::makeLabel("IDS_DOC_LABEL_SCAN_SIDE", v, "txtScanSide");
  popColorMode_ = dp::makePopup(v, "popColorMode");
  popImageQuality_ = dp::makePopup(v, "popImageQuality");
  popCommpresion_ = dp::makePopup(v, "popCommpresion");
  popScanSide_ = dp::makePopup(v, "popScanSide");
}

void KRMVProfilePaneController::makeImageCheckBoxes() {
  QWidget* v = view();
  btnAutoRotate_ = dp::makeCheckBox("IDS_DOC_CHECK_AUTO_ROTATION", v, "btnAutoRotate");
  btnRemoveBlankPage_ = dp::makeCheckBox("IDS_DOC_CHECK_REMOVE_BLANK", v, "btnRemoveBlankPage");
  btnReduceBleed_ = dp::makeCheckBox("IDS_DOC_CHECK_REDUCE_BLEED", v, "btnReduceBleed");
  btnHelpInfo_ = dp::makeHelpButton(v);
}

// Every pop-up is left without a selection, so until showProfile picks one the update methods find
// no tag and store nothing.
void KRMVProfilePaneController::setImageMenus(std::span<const dp::MenuItem> colorModes,
                                              std::span<const dp::MenuItem> resolutions) {
  dp::setMenu(popColorMode_, colorModes);
  dp::setMenu(popImageQuality_, resolutions);
  dp::setMenu(popCommpresion_, dp::compressionMenu());
  dp::setMenu(popScanSide_, dp::scanSideMenu());
}

void KRMVProfilePaneController::layOutWithImageRows(QFormLayout* form) {
  form->addRow(txtColorMode_, popColorMode_);
  form->addRow(txtImageQuality_, popImageQuality_);
  form->addRow(txtCommpresion_, popCommpresion_);
  form->addRow(txtScanSide_, popScanSide_);
  // The empty label keeps the check box in the column of the pop-ups.
  form->addRow(QString(), btnAutoRotate_);
  form->addRow(QString(), btnRemoveBlankPage_);
  form->addRow(QString(), btnReduceBleed_);
  dp::layOutPane(view(), txtTitle_, form, btnHelpInfo_);
}

// "activated" and "clicked" come from the user only, so showing a profile never writes back to it.
// Call this once: a second call would connect every control twice and store and save twice per
// action.
void KRMVProfilePaneController::connectImageControls() {
  connect(popColorMode_, &QComboBox::activated, this, [this] { updateColorMode(); });
  connect(popImageQuality_, &QComboBox::activated, this, [this] { updateImageQuality(); });
  connect(popCommpresion_, &QComboBox::activated, this, [this] { updateCommpresion(); });
  connect(popScanSide_, &QComboBox::activated, this, [this] { updateScanSide(); });
  connect(btnAutoRotate_, &QCheckBox::clicked, this, [this] { updateAutoRotate(); });
  connect(btnRemoveBlankPage_, &QCheckBox::clicked, this, [this] { updateRemoveBlankPage(); });
  connect(btnReduceBleed_, &QCheckBox::clicked, this, [this] { updateReduceBleed(); });
  connect(btnHelpInfo_, &QToolButton::clicked, this, [this] { helpAction(); });
}

// The profile must not be null, as it is read at once. The pointer is kept for later edits, so the
// profile has to outlive its use by the pane. The title follows the current type, which must
// therefore be set first.
void KRMVProfilePaneController::showProfile(KRMVDocumentTypeSettingsInfo* profile) {
  documentSettingObject_ = profile;
  txtTitle_->setText(dp::localized(dp::titleKey(u8SettingsType_)));

  dp::selectItemWithTag(popColorMode_, profile->colorMode());
  dp::selectItemWithTag(popImageQuality_, profile->imageQuality());
  dp::selectItemWithTag(popCommpresion_, profile->compression());
  dp::selectItemWithTag(popScanSide_, profile->scanSide());
  dp::showState(btnAutoRotate_, profile->autoRotate());
  dp::showState(btnRemoveBlankPage_, profile->blankRemove());
  dp::showState(btnReduceBleed_, profile->reduce());

  txtColorMode_->setToolTip(dp::localized("IDS_COLOR_MODE_TOOLTIP"));
  txtImageQuality_->setToolTip(dp::localized("IDS_IMAGE_QUALITY_TOOLTIP"));
  txtCommpresion_->setToolTip(dp::localized("IDS_COMPRESSION_TOOLTIP"));
  txtScanSide_->setToolTip(dp::localized("IDS_SCAN_SIDE_TOOLTIP"));
  btnAutoRotate_->setToolTip(dp::localized("IDS_AUTO_ROTATION_TOOLTIP"));
  btnRemoveBlankPage_->setToolTip(dp::localized("IDS_REMOVE_BLANK_TOOLTIP"));
  btnReduceBleed_->setToolTip(dp::localized("IDS_REDUCE_BLEED_TOOLTIP"));
}

void KRMVProfilePaneController::saveSettingsInfo() {
  // Without a model nothing is written out, though the edited profile already holds the new value.
  if (KRMVSettingsInfo* model = settingsInfo()) model->saveInfoPlist();
}

void KRMVProfilePaneController::updateColorMode() {
  const std::optional<int> mode = dp::selectedTag(popColorMode_);
  // Both guards matter: no profile has been shown yet, or the stored value matched no item and the
  // pop-up is empty. Either way the profile stays as it was.
  if (documentSettingObject_ == nullptr || !mode) return;
  documentSettingObject_->setColorMode(*mode);
  saveSettingsInfo();
  // Runs after the save, so an override sees the new mode in the profile; anything it changes
  // itself needs its own save.
  colorModeStored();
}

void KRMVProfilePaneController::updateImageQuality() {
  const std::optional<int> tag = dp::selectedTag(popImageQuality_);
  if (documentSettingObject_ == nullptr || !tag) return;
  // Stores the tag, so 300 dpi is 1 whether it sits in row 3 of the document menu or row 2 of the
  // fixed one.
  documentSettingObject_->setImageQuality(*tag);
  saveSettingsInfo();
}

void KRMVProfilePaneController::updateCommpresion() {
  const std::optional<int> tag = dp::selectedTag(popCommpresion_);
  if (documentSettingObject_ == nullptr || !tag) return;
  documentSettingObject_->setCompression(*tag);
  saveSettingsInfo();
}

void KRMVProfilePaneController::updateScanSide() {
  const std::optional<int> tag = dp::selectedTag(popScanSide_);
  if (documentSettingObject_ == nullptr || !tag) return;
  documentSettingObject_->setScanSide(*tag);
  saveSettingsInfo();
}

void KRMVProfilePaneController::updateAutoRotate() {
  if (documentSettingObject_ == nullptr) return;
  // A check box always has a state, so only the profile is checked above; the switch is stored as
  // 1 or 0.
  documentSettingObject_->setAutoRotate(btnAutoRotate_->isChecked() ? 1 : 0);
  saveSettingsInfo();
}

void KRMVProfilePaneController::updateRemoveBlankPage() {
  if (documentSettingObject_ == nullptr) return;
  documentSettingObject_->setBlankRemove(btnRemoveBlankPage_->isChecked() ? 1 : 0);
  saveSettingsInfo();
}

void KRMVProfilePaneController::updateReduceBleed() {
  if (documentSettingObject_ == nullptr) return;
  documentSettingObject_->setReduce(btnReduceBleed_->isChecked() ? 1 : 0);
  saveSettingsInfo();
}

void KRMVProfilePaneController::helpAction() {
  // A type outside the pane's pair opens no page, even if it has a help key of its own.
  if (ownsType()) dp::openHelpPage(dp::helpKey(u8SettingsType_));
}
