#include "KRMVOtherSettingsController.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QToolButton>

#include "KRMVDocumentSettingsController.h"
#include "KRMVSettingsInfo.h"

namespace dp = krmv::docpane;

KRMVOtherSettingsController::KRMVOtherSettingsController(QWidget* viewParent)
    : KRMVPaneController(new QWidget(viewParent), QStringLiteral("BusinessCards"), kViewHeight) {
  QWidget* v = view();
  txtTitle_ = dp::makeTitle(v);
  txtTitle_->setText(dp::localized("IDS_PANAL_TITLE_BUSINESSCARD"));
  txtColorMode_ = dp::makeLabel("IDS_DOC_LABEL_COLOR_MODE", v, "txtColorMode");
  txtImageQuality_ = dp::makeLabel("IDS_DOC_LABEL_IMAGE_QUALITY", v, "txtImageQuality");
  txtCommpresion_ = dp::makeLabel("IDS_DOC_LABEL_COMPRESSION", v, "txtCommpresion");
  txtScanSide_ = dp::makeLabel("IDS_DOC_LABEL_SCAN_SIDE", v, "txtScanSide");
  popColorMode_ = dp::makePopup(v, "popColorMode");
  popImageQuality_ = dp::makePopup(v, "popImageQuality");
  popCommpresion_ = dp::makePopup(v, "popCommpresion");
  popScanSide_ = dp::makePopup(v, "popScanSide");
  btnAutoRotate_ = dp::makeCheckBox("IDS_DOC_CHECK_AUTO_ROTATION", v, "btnAutoRotate");
  btnRemoveBlankPage_ = dp::makeCheckBox("IDS_DOC_CHECK_REMOVE_BLANK", v, "btnRemoveBlankPage");
  btnReduceBleed_ = dp::makeCheckBox("IDS_DOC_CHECK_REDUCE_BLEED", v, "btnReduceBleed");
  btnHelpInfo_ = dp::makeHelpButton(v);

  dp::setMenu(popColorMode_, dp::otherColorModeMenu());
  dp::setMenu(popImageQuality_, dp::otherResolutionMenu());
  dp::setMenu(popCommpresion_, dp::compressionMenu());
  dp::setMenu(popScanSide_, dp::scanSideMenu());

  QFormLayout* form = dp::makeForm();
  form->addRow(txtColorMode_, popColorMode_);
  form->addRow(txtImageQuality_, popImageQuality_);
  form->addRow(txtCommpresion_, popCommpresion_);
  form->addRow(txtScanSide_, popScanSide_);
  form->addRow(QString(), btnAutoRotate_);
  form->addRow(QString(), btnRemoveBlankPage_);
  form->addRow(QString(), btnReduceBleed_);
  dp::layOutPane(v, txtTitle_, form, btnHelpInfo_);

  // The help button passes the keyboard on to the colour mode.
  QWidget::setTabOrder(btnHelpInfo_, popColorMode_);

  connect(popColorMode_, &QComboBox::activated, this, [this] { updateColorMode(); });
  connect(popImageQuality_, &QComboBox::activated, this, [this] { updateImageQuality(); });
  connect(popCommpresion_, &QComboBox::activated, this, [this] { updateCommpresion(); });
  connect(popScanSide_, &QComboBox::activated, this, [this] { updateScanSide(); });
  connect(btnAutoRotate_, &QCheckBox::clicked, this, [this] { updateAutoRotate(); });
  connect(btnRemoveBlankPage_, &QCheckBox::clicked, this, [this] { updateRemoveBlankPage(); });
  connect(btnReduceBleed_, &QCheckBox::clicked, this, [this] { updateReduceBleed(); });
  connect(btnHelpInfo_, &QToolButton::clicked, this, [this] { helpAction(); });
}

void KRMVOtherSettingsController::settingsInfoChanged() {
  KRMVSettingsInfo* model = settingsInfo();
  if (!ownsType() || view() == nullptr) return;
  KRMVDocumentTypeSettingsInfo* obj = model->settingsForDocumentType(
      u8SettingsType_ == 2 ? kKRMVDocumentTypeBusinessCard : kKRMVDocumentTypePhotograph);
  documentSettingObject_ = obj;
  txtTitle_->setText(dp::localized(dp::titleKey(u8SettingsType_)));

  dp::selectItemWithTag(popColorMode_, obj->colorMode());
  dp::selectItemWithTag(popImageQuality_, obj->imageQuality());
  dp::selectItemWithTag(popCommpresion_, obj->compression());
  dp::selectItemWithTag(popScanSide_, obj->scanSide());
  dp::showState(btnAutoRotate_, obj->autoRotate());
  dp::showState(btnRemoveBlankPage_, obj->blankRemove());
  dp::showState(btnReduceBleed_, obj->reduce());

  txtColorMode_->setToolTip(dp::localized("IDS_COLOR_MODE_TOOLTIP"));
  txtImageQuality_->setToolTip(dp::localized("IDS_IMAGE_QUALITY_TOOLTIP"));
  txtCommpresion_->setToolTip(dp::localized("IDS_COMPRESSION_TOOLTIP"));
  txtScanSide_->setToolTip(dp::localized("IDS_SCAN_SIDE_TOOLTIP"));
  btnAutoRotate_->setToolTip(dp::localized("IDS_AUTO_ROTATION_TOOLTIP"));
  btnRemoveBlankPage_->setToolTip(dp::localized("IDS_REMOVE_BLANK_TOOLTIP"));
  btnReduceBleed_->setToolTip(dp::localized("IDS_REDUCE_BLEED_TOOLTIP"));
}

void KRMVOtherSettingsController::saveSettingsInfo() {
  if (KRMVSettingsInfo* model = settingsInfo()) model->saveInfoPlist();
}

void KRMVOtherSettingsController::updateColorMode() {
  const std::optional<int> mode = dp::selectedTag(popColorMode_);
  if (documentSettingObject_ == nullptr || !mode) return;
  documentSettingObject_->setColorMode(*mode);
  saveSettingsInfo();
}

void KRMVOtherSettingsController::updateImageQuality() {
  const std::optional<int> tag = dp::selectedTag(popImageQuality_);
  if (documentSettingObject_ == nullptr || !tag) return;
  documentSettingObject_->setImageQuality(*tag);
  saveSettingsInfo();
}

void KRMVOtherSettingsController::updateCommpresion() {
  const std::optional<int> tag = dp::selectedTag(popCommpresion_);
  if (documentSettingObject_ == nullptr || !tag) return;
  documentSettingObject_->setCompression(*tag);
  saveSettingsInfo();
}

void KRMVOtherSettingsController::updateScanSide() {
  const std::optional<int> tag = dp::selectedTag(popScanSide_);
  if (documentSettingObject_ == nullptr || !tag) return;
  documentSettingObject_->setScanSide(*tag);
  saveSettingsInfo();
}

void KRMVOtherSettingsController::updateAutoRotate() {
  if (documentSettingObject_ == nullptr) return;
  documentSettingObject_->setAutoRotate(btnAutoRotate_->isChecked() ? 1 : 0);
  saveSettingsInfo();
}

void KRMVOtherSettingsController::updateRemoveBlankPage() {
  if (documentSettingObject_ == nullptr) return;
  documentSettingObject_->setBlankRemove(btnRemoveBlankPage_->isChecked() ? 1 : 0);
  saveSettingsInfo();
}

void KRMVOtherSettingsController::updateReduceBleed() {
  if (documentSettingObject_ == nullptr) return;
  documentSettingObject_->setReduce(btnReduceBleed_->isChecked() ? 1 : 0);
  saveSettingsInfo();
}

void KRMVOtherSettingsController::helpAction() {
  if (ownsType()) dp::openHelpPage(dp::helpKey(u8SettingsType_));
}
