/*
 * Fills and drives a settings pane that serves two document types, with type 1 editing the
 * Document profile and any other owned type the Receipt profile. settingsInfoChanged copies the
 * model into the controls, while the update methods carry user input back to the model and save
 * it. The file format drives the rest: it picks the colour mode menu and enables the searchable
 * PDF box, and the colour mode in turn decides whether compression can be chosen.
 */
#include "KRMVDocumentSettingsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>

#include "KRMVSettingsInfo.h"

namespace dp = krmv::docpane;

KRMVDocumentSettingsController::KRMVDocumentSettingsController(QWidget* viewParent)
    : KRMVProfilePaneController(new QWidget(viewParent), QStringLiteral("Documents"), kViewHeight, 1, 3) {
  QWidget* v = view();
  txtFileFormat_ = dp::makeLabel("IDS_DOC_LABEL_FILE_FORMAT", v, "txtFileFormat");
  popFileFormat_ = dp::makePopup(v, "popFileFormat");
  makeImagePopups();
  btnPDFSearch_ = dp::makeCheckBox("IDS_DOC_CHECK_PDF_SEARCHABLE", v, "btnPDFSearch");
  makeImageCheckBoxes();

  dp::setMenu(popFileFormat_, dp::fileFormatMenu());
  setImageMenus(dp::pdfColorModeMenu(), dp::documentResolutionMenu());

  auto* format = new QHBoxLayout;
  format->addWidget(popFileFormat_);
  format->addSpacing(12);
  format->addWidget(btnPDFSearch_);
  QFormLayout* form = dp::makeForm();
  form->addRow(txtFileFormat_, format);
  layOutWithImageRows(form);

  // The help button passes the keyboard on to the file format.
  QWidget::setTabOrder(btnHelpInfo_, popFileFormat_);

  // QComboBox::activated and QCheckBox::clicked fire on user input only, so filling the controls
  // from the model does not come back here as an edit and a save.
  connect(popFileFormat_, &QComboBox::activated, this, [this] { updateFileFormat(); });
  connect(btnPDFSearch_, &QCheckBox::clicked, this, [this] { updatePDFSearchable(); });
  connectImageControls();
}

void KRMVDocumentSettingsController::settingsInfoChanged() {
  KRMVSettingsInfo* model = settingsInfo();
  if (!ownsType() || view() == nullptr) return;
  const uint8_t type = u8SettingsType();
  KRMVDocumentTypeSettingsInfo* obj =
      model->settingsForDocumentType(type == 1 ? kKRMVDocumentTypeDocument : kKRMVDocumentTypeReceipt);

  dp::setMenu(popImageQuality_, type == 1 ? dp::documentResolutionMenu() : dp::receiptResolutionMenu());
  dp::selectItemWithTag(popFileFormat_, obj->fileFormat());
  dp::showState(btnPDFSearch_, model->documentSettings()->pdfSearchable());
  // Before the colour mode is shown: the format decides its menu.
  showMenusForFileFormat(obj->fileFormat().value_or(dp::kFileFormatJPEG));
  showProfile(obj);
  enableCompressionForColorMode();

  txtFileFormat_->setToolTip(dp::localized("IDS_FILE_FORMATE_TOOLTIP"));
  btnPDFSearch_->setToolTip(dp::localized("IDS_PDF_SEARCHABLE_TOOLTIP"));
}

// A receipt set to PDF gets the JPEG colour menu with the searchable box enabled; a type 1 PDF
// gets the PDF menu. An unset format reaches here from settingsInfoChanged as JPEG.
void KRMVDocumentSettingsController::showMenusForFileFormat(int fileFormat) {
  if (fileFormat != dp::kFileFormatJPEG) {
    // Receipts keep the JPEG colour modes even as PDF.
    dp::setMenu(popColorMode_, u8SettingsType() == 1 ? dp::pdfColorModeMenu() : dp::jpgColorModeMenu());
    btnPDFSearch_->setEnabled(true);
  } else {
    dp::setMenu(popColorMode_, dp::jpgColorModeMenu());
    btnPDFSearch_->setEnabled(false);
  }
}

// A missing profile or an unset colour mode counts as automatic, which leaves compression enabled.
void KRMVDocumentSettingsController::enableCompressionForColorMode() {
  const int mode = documentSettingObject_ ? documentSettingObject_->colorMode().value_or(dp::kColorModeAuto)
                                          : dp::kColorModeAuto;
  popCommpresion_->setEnabled(mode != dp::kColorModeBlackAndWhite);
}

void KRMVDocumentSettingsController::updateFileFormat() {
  const std::optional<int> format = dp::selectedTag(popFileFormat_);
  if (documentSettingObject_ == nullptr || !format) return;
  documentSettingObject_->setFileFormat(*format);
  showMenusForFileFormat(*format);
  // Black and white exists only in PDF files.
  int mode = documentSettingObject_->colorMode().value_or(dp::kColorModeAuto);
  // Going from PDF in black and white to JPEG stores automatic instead, and the last call below
  // then enables compression again. Other modes carry over unchanged.
  if (*format == dp::kFileFormatJPEG && mode == dp::kColorModeBlackAndWhite) mode = dp::kColorModeAuto;
  dp::selectItemWithTag(popColorMode_, mode);
  documentSettingObject_->setColorMode(mode);
  // Saved once, after both format and colour mode are set, so the saved pair always matches.
  saveSettingsInfo();
  enableCompressionForColorMode();
}

void KRMVDocumentSettingsController::updatePDFSearchable() {
  KRMVSettingsInfo* model = settingsInfo();
  if (model == nullptr || documentSettingObject_ == nullptr) return;
  // One switch for both panes: the Document profile's.
  model->documentSettings()->setPdfSearchable(btnPDFSearch_->isChecked() ? 1 : 0);
  saveSettingsInfo();
}
