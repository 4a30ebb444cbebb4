/*
 * Shows what is known about the connected scanner in read-only labels, and offers the
 * roller-counter reset, the online updater and a help page. The constructor builds the controls
 * with placeholder texts, registers three observers on the default notification centre and then
 * reads the version text. After that the scanner labels follow the notifications, whose loosely
 * typed userInfo values the handlers turn into text. A reset travels the other way: the button
 * opens a confirmation sheet, and the answer is posted for others to act on. The updater's
 * launcher is process-wide state behind a mutex and belongs to no controller.
 */
#include "KRMVAboutController.h"

#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVProfilePaneSupport.h"
#include "KRMVLinkFields.h"
#include "KRMVMessage.h"
#include "KRMVSettingsInfo.h"
#include "KrBundleCore.h"
#include "KrFolders.h"
#include "KrLaunch.h"
#include "KrPlistQt.h"

#ifndef KR_ONLINE_UPDATER_APP
#error "KR_ONLINE_UPDATER_APP (the online updater's path) is a build setting"
#endif

namespace dp = krmv::docpane;

namespace {

// Stands for a value that is absent, of the wrong type or not yet received, so a label is not left
// empty.
constexpr char kNoValue[] = "-";
// Error messages of the updater: not installed, could not be started.
constexpr int kErrUpdaterMissing = 7;
constexpr int kErrUpdaterFailed = 10;

// Guards g_launcher. It is held while the function is copied or replaced, not while it runs.
std::mutex g_launcherMutex;
// Empty until a launcher is installed; launchUpdater() takes empty to mean the launch layer.
krmv::KRMVUpdaterLauncher g_launcher;

// Copies the launcher under the lock and calls the copy after the lock is released. A slow
// launcher therefore blocks nobody, and one that calls setUpdaterLauncher() itself does not
// deadlock on the non-recursive mutex. Returns 0 when the updater was started.
int launchUpdater(const QString& path) {
  krmv::KRMVUpdaterLauncher launcher;
  {
    std::lock_guard<std::mutex> lock(g_launcherMutex);
    launcher = g_launcher;
  }
  return launcher ? launcher(path) : kr::launch::launchAtPath(path, {});
}

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

// A stored switch: a number (or boolean) that is not 0.
bool isOn(const QVariant& v) { return KRMVIsNumber(v) && v.toDouble() != 0; }

// A text the pane shows as it is: a string that is not blank.
QString textValue(const QVariant& v) {
  // A value of another type counts as missing too, so a number stored under a text key shows "-".
  // The text itself is passed on untrimmed.
  if (v.typeId() != QMetaType::QString || KRMVCommonFuc::isBlank(v.toString())) return QString::fromLatin1(kNoValue);
  return v.toString();
}

// A counter's decimal text.
QString countValue(const QVariant& v) {
  // Something that is not a number shows "-" and not "0", so an unknown counter cannot be mistaken
  // for a new one.
  if (!KRMVIsNumber(v)) return QString::fromLatin1(kNoValue);
  // All the digits of a whole count ("1234567", not "1.23457e+06").
  if (v.typeId() == QMetaType::Double || v.typeId() == QMetaType::Float)
    return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
  return QString::number(v.toLongLong());
}

// Makes a label that starts with the placeholder. The parent owns it, and the object name lets it
// be found among the view's children.
QLabel* valueField(QWidget* parent, const char* name) {
  auto* field = new QLabel(QString::fromLatin1(kNoValue), parent);
  field->setObjectName(QString::fromLatin1(name));
  // Lets the user select a value, such as the MAC address, and copy it.
  field->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return field;
}

// `key` names the caption in the string table; `name` is the object name and is not shown.
QPushButton* button(const char* key, QWidget* parent, const char* name) {
  auto* b = new QPushButton(dp::localized(key), parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

}  // namespace

// Replaces the launcher for the whole process. A launch that has already taken its copy goes on
// with the old one.
void krmv::setUpdaterLauncher(KRMVUpdaterLauncher launcher) {
  std::lock_guard<std::mutex> lock(g_launcherMutex);
  g_launcher = std::move(launcher);
}

// The path is mapped anew at each call, so nothing here goes stale if the folder lookup gives
// another result later.
QString KRMVAboutController::updaterPath() {
  return QString::fromStdString(kr::folders::mapMacPath(KR_ONLINE_UPDATER_APP));
}

// The widget made here becomes the pane's view and owns the controls, which is why none of them is
// deleted in the destructor.
KRMVAboutController::KRMVAboutController(QWidget* viewParent)
    : KRMVPaneController(new QWidget(viewParent), QStringLiteral("Information"), kViewHeight) {
  QWidget* v = view();
  QLabel* title = dp::makeTitle(v);
  title->setText(dp::localized("IDS_INFO_TITLE"));
  txtScannerName_ = valueField(v, "txtScannerName");
  txtFirmwareVersion_ = valueField(v, "txtFirmwareVersion");
  txtConnectionType_ = valueField(v, "txtConnectionType");
  txtTotalPageCount_ = valueField(v, "txtTotalPageCount");
  txtRollerCount_ = valueField(v, "txtRollerCount");
  txtMacAddress_ = valueField(v, "txtMacAddress");
  btnReset_ = button("IDS_INFO_RESET_BUTTON", v, "btnReset");
  btnReset_->setEnabled(false);  // no scanner known yet
  btnCheckVersion_ = button("IDS_INFO_CHECK_VERSION_BUTTON", v, "btnCheckVersion");
  txtVersion_ = new QLabel(dp::localized("IDS_INFO_VERSION_UNKNOWN"), v);
  txtVersion_->setObjectName(QStringLiteral("txtVersion"));
  btnHelp_ = dp::makeHelpButton(v);
  btnHelp_->setObjectName(QStringLiteral("btnHelp"));

  // The count and its reset button share one form row, so they go into a layout of their own; the
  // stretch keeps both at the left.
  auto* roller = new QHBoxLayout;
  roller->addWidget(txtRollerCount_);
  roller->addSpacing(16);
  roller->addWidget(btnReset_);
  roller->addStretch(1);
  QFormLayout* form = dp::makeForm();
  form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
  form->setVerticalSpacing(8);
  form->addRow(dp::localized("IDS_INFO_SCANNER_NAME"), txtScannerName_);
  form->addRow(dp::localized("IDS_INFO_FIRMWARE_VERSION"), txtFirmwareVersion_);
  form->addRow(dp::localized("IDS_INFO_CONNECTION_TYPE"), txtConnectionType_);
  form->addRow(dp::localized("IDS_INFO_TOTAL_PAGE_COUNT"), txtTotalPageCount_);
  form->addRow(dp::localized("IDS_INFO_ROLLER_COUNT"), roller);
  form->addRow(dp::localized("IDS_INFO_MAC_ADDRESS"), txtMacAddress_);

  auto* line = new QFrame(v);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  auto* version = new QHBoxLayout;
  version->addWidget(txtVersion_);
  version->addStretch(1);
  version->addWidget(btnCheckVersion_);
  auto* links = new QHBoxLayout;
  auto* website = new KRMVUrlTextField(dp::localized("IDS_INFO_WEBSITE_LINK"), v);
  website->setObjectName(QStringLiteral("txtWebsite"));
  auto* mail = new KRMVMailTextField(dp::localized("IDS_INFO_SUPPORT_MAIL_LINK"), v);
  mail->setObjectName(QStringLiteral("txtSupportMail"));
  auto* licence = new KRMVLicenceTextField(dp::localized("IDS_INFO_LICENCE_LINK"), v);
  licence->setObjectName(QStringLiteral("txtLicence"));
  links->addWidget(website);
  links->addSpacing(16);
  links->addWidget(mail);
  links->addSpacing(16);
  links->addWidget(licence);
  links->addStretch(1);
  links->addWidget(btnHelp_);

  // Installed on the view itself. The layouts added to it below are taken over by it, so they need
  // no parent when made.
  auto* column = new QVBoxLayout(v);
  column->setContentsMargins(40, 20, 20, 16);
  column->addWidget(title);
  column->addSpacing(10);
  column->addLayout(form);
  column->addSpacing(8);
  column->addWidget(line);
  column->addSpacing(4);
  column->addLayout(version);
  column->addStretch(1);
  column->addLayout(links);

  // Keyboard loop: update, reset, help, and round again.
  QWidget::setTabOrder(btnCheckVersion_, btnReset_);
  QWidget::setTabOrder(btnReset_, btnHelp_);
  QWidget::setTabOrder(btnHelp_, btnCheckVersion_);

  connect(btnReset_, &QPushButton::clicked, this, [this] { resetRollerCount(); });
  connect(btnCheckVersion_, &QPushButton::clicked, this, [this] { checkVersion(); });
  connect(btnHelp_, &QToolButton::clicked, this, [this] { helpAction(); });

  // Registered after all controls exist, because a handler writes to the labels and the reset
  // button as soon as a notification comes in. The null object accepts any sender. The callbacks
  // hold a plain `this`, so the tokens are kept for the destructor.
  observers_[0] = center().addObserver(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), nullptr,
                                       [this](const KRNotification& n) { updateDeviceInfo(n.userInfo); });
  observers_[1] = center().addObserver(QString::fromLatin1(kKRMVNoteUpdateRollerCount), nullptr,
                                       [this](const KRNotification& n) { updateRollerSetCount(n.userInfo); });
  observers_[2] = center().addObserver(QString::fromLatin1(kKRMVNoteSetResetEnable), nullptr,
                                       [this](const KRNotification& n) { setResetButtonEnable(n.userInfo); });
  readVersionText();
}

// The centre outlives the pane and its callbacks point at this object; without the removal the
// next notification would call into a destroyed controller.
KRMVAboutController::~KRMVAboutController() {
  for (KRObserverToken t : observers_) center().removeObserver(t);
}

// Fills the version label from the main bundle. Every early return leaves the "unknown" text that
// the constructor put there, so a missing file, an unreadable one or an incomplete one all look
// the same to the user.
void KRMVAboutController::readVersionText() {
  const QString path =
      QString::fromStdString(kr::bundle::mainBundle().contentsPath()) + QStringLiteral("/version.plist");
  if (!KRMVCommonFuc::isPathExists(path, 1)) return;
  QVariantMap version;
  if (kr::plist::readPlistDictionary(path, &version) != kr::plist::PlistStatus::Ok) return;
  const QVariant shortVersion = version.value(QStringLiteral("CFBundleShortVersionString"));
  const QVariant sourceVersion = version.value(QStringLiteral("SourceVersion"));
  // Both parts must be non-empty strings, since the format takes the two together; one alone is
  // not shown.
  if (shortVersion.typeId() != QMetaType::QString || shortVersion.toString().isEmpty() ||
      sourceVersion.typeId() != QMetaType::QString || sourceVersion.toString().isEmpty())
    return;
  const QString format = KRMVCommonFuc::localizedString(QStringLiteral("IDS_VERSION_INFO"));
  // A null format means the text is missing. Formatting is skipped, and the label keeps its
  // earlier text.
  if (format.isNull()) return;
  const QString text = krmv::formatMessage(format, {shortVersion.toString(), sourceVersion.toString()});
  if (!text.isEmpty()) txtVersion_->setText(text);
}

// Sets the text and its colour together, so a count never keeps the colour of the one before. The
// palette is taken afresh from the parent widget: starting from the label's own would carry an
// earlier red over to a normal count.
void KRMVAboutController::showRollerCount(const QString& text, bool warning) {
  txtRollerCount_->setText(text);
  // The field's own colour unless the count calls for new rollers.
  QPalette pal = txtRollerCount_->parentWidget()->palette();
  if (warning) pal.setColor(QPalette::WindowText, Qt::red);
  txtRollerCount_->setPalette(pal);
}

// Reads the colour back from the label's palette, so it reports what showRollerCount() last set
// and needs no flag of its own.
QColor KRMVAboutController::rollerCountColor() const {
  return txtRollerCount_->palette().color(QPalette::WindowText);
}

// Clears all fields first and fills them again only for a connected scanner with data, so values
// of a scanner that has gone do not linger. No userInfo, no connection or an empty device
// dictionary each end with "-" in every field.
void KRMVAboutController::updateDeviceInfo(const std::optional<QVariantMap>& userInfo) {
  if (view() == nullptr) return;
  for (QLabel* field : {txtScannerName_, txtFirmwareVersion_, txtConnectionType_, txtTotalPageCount_, txtMacAddress_})
    field->setText(QString::fromLatin1(kNoValue));
  showRollerCount(QString::fromLatin1(kNoValue), false);
  if (!userInfo) return;

  const bool connected = isOn(userInfo->value(QString::fromLatin1(kKRMVKeyDeviceConnectInfo)));
  // Follows the connection alone: the button is enabled for a connected scanner even when its
  // device dictionary is missing or empty.
  btnReset_->setEnabled(connected);
  const QVariant infoValue = userInfo->value(QString::fromLatin1(kKRMVKeyDeviceInfo));
  if (!connected || infoValue.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap info = infoValue.toMap();
  if (info.isEmpty()) return;

  txtScannerName_->setText(textValue(info.value(QString::fromLatin1(kKRMVKeyScannerName))));
  txtFirmwareVersion_->setText(textValue(info.value(QString::fromLatin1(kKRMVKeyFirmwareVersion))));
  txtConnectionType_->setText(textValue(info.value(QString::fromLatin1(kKRMVKeyConnectionType))));
  txtTotalPageCount_->setText(countValue(info.value(QString::fromLatin1(kKRMVKeyTotalPageCount))));
  const QVariant roller = info.value(QString::fromLatin1(kKRMVKeyRollerSetCount));
  // The limit itself already warns: 99999 is shown in the normal colour, 100000 in red. The number
  // test comes first, so a missing count shows "-" without a warning.
  showRollerCount(countValue(roller), KRMVIsNumber(roller) && roller.toDouble() >= kRollerCountWarning);
  const QVariant mac = info.value(QString::fromLatin1(kKRMVKeyScannerMacAddress));
  txtMacAddress_->setText(mac.typeId() == QMetaType::QString && !mac.toString().isEmpty()
                              ? mac.toString()
                              : QString::fromLatin1(kNoValue));
}

// Here the roller key carries a success flag, whereas in the device dictionary the same key
// carries the count. A true flag shows 0 at once, without waiting for new device data; a false one
// leaves the old count.
void KRMVAboutController::updateRollerSetCount(const std::optional<QVariantMap>& userInfo) {
  if (view() == nullptr || !userInfo) return;
  // True after a reset the scanner carried out.
  if (isOn(userInfo->value(QString::fromLatin1(kKRMVKeyRollerSetCount)))) showRollerCount(QStringLiteral("0"), false);
}

// A dictionary without the key leaves the button as it is. With the key present, a value that is
// not a number disables the button, because isOn() takes it as off.
void KRMVAboutController::setResetButtonEnable(const std::optional<QVariantMap>& userInfo) {
  if (view() == nullptr || !userInfo || userInfo->isEmpty()) return;
  const QString key = QString::fromLatin1(kKRMVKeyResetButtonEnable);
  if (userInfo->contains(key)) btnReset_->setEnabled(isOn(userInfo->value(key)));
}

// Announces the confirmation before the sheet opens, then leaves the rest to sheetDidEnd(). The
// opening note with true is paired with one carrying false, posted by sheetDidEnd() or, when no
// sheet appeared, at the end of this method. The guarded pointer is needed because the answer may
// come after the pane has been destroyed.
void KRMVAboutController::resetRollerCount() {
  const QString name = QString::fromLatin1(kKRMVNoteOpenResetWindow);
  const QString key = QString::fromLatin1(kKRMVKeyOpenResetWindow);
  center().postNotificationName(name, nullptr, QVariantMap{{key, true}});
  QPointer<KRMVAboutController> self(this);
  const int rc = KRMVMessage::ShowCMInfoMessageAlertSheet(
      view() ? view()->window() : nullptr,
      [self](int returnCode) {
        if (self) self->sheetDidEnd(returnCode);
      },
      QStringLiteral("IDS_MSG_CONFIRM_RESET_ROLLER"), kKRMVButtonYes, kKRMVButtonNo, QString());
  // No sheet (its text is missing): the confirmation is over at once.
  if (rc != 0) center().postNotificationName(name, nullptr, QVariantMap{{key, false}});
}

// The reset request goes out before the closing note, so observers hear of it while the
// confirmation still counts as open. Any answer other than the default button posts the closing
// note alone.
void KRMVAboutController::sheetDidEnd(int returnCode) {
  if (returnCode == kKRMVAlertDefaultReturn)
    center().postNotificationName(QString::fromLatin1(kKRMVNoteResetRollerCount), this);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteOpenResetWindow), nullptr,
                                QVariantMap{{QString::fromLatin1(kKRMVKeyOpenResetWindow), false}});
}

// Checks that the updater exists before launching, so that "not installed" and "could not be
// started" get different messages. The launch status goes to the log; the user sees the fixed
// message number.
void KRMVAboutController::checkVersion() {
  const QString path = updaterPath();
  if (!KRMVCommonFuc::isPathExists(path, 0)) {
    KRMVMessage::ShowErrorMessage(kErrUpdaterMissing);
    return;
  }
  const int rc = launchUpdater(path);
  if (rc != 0) {
    krmv::KRMVNSLog("the online updater could not be started: %d", rc);
    KRMVMessage::ShowErrorMessage(kErrUpdaterFailed);
  }
}

void KRMVAboutController::helpAction() { dp::openHelpPage("TabInformationHelp"); }
