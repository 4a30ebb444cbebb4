/*
 * Builds the Wi-Fi pane's widgets and places them by hand, and builds the credential form with Qt
 * layouts. Construction, a resize and showButtons() all end in layoutChildren(), which reads each
 * action button's hidden flag, so visibility has to be set before it runs. In the credential form
 * reveal() swaps the two password fields, while enteredPassword() goes by the check box alone, so
 * box and fields have to change together. Tab moves inside the pane follow a stored list of
 * guarded pointers first and Qt's own chain only when the focus is not in that list.
 */
#include "KRMVWiFiSettingView.h"

#include <QFormLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "KRMVCommonFuc.h"

namespace {

// Only a null result falls back to the key; an entry that is empty but not null is kept and gives
// an empty label.
QString localized(const char* key) {
  const QString text = KRMVCommonFuc::localizedString(QString::fromLatin1(key));
  return text.isNull() ? QString::fromLatin1(key) : text;
}

// The button belongs to `parent` and starts hidden, so layoutChildren() gives it no place until it
// is shown. With auto-default off, Enter does not press it merely because it has the focus in a
// dialog.
QPushButton* makeButton(QWidget* parent, const char* titleKey, const char* name) {
  auto* b = new QPushButton(localized(titleKey), parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setProperty("tag", 0);
  b->setAutoDefault(false);
  b->hide();
  return b;
}

constexpr int kLightSize = 16;
constexpr int kButtonMinWidth = 110;
constexpr int kButtonSpacing = 8;

}  // namespace

KRMVProgressIndicator::KRMVProgressIndicator(QWidget* parent) : QProgressBar(parent) {
  setTextVisible(false);
  stopAnimation();
}

void KRMVProgressIndicator::startAnimation() {
  // A range of 0..0 makes the bar indeterminate: it runs until stopped.
  setRange(0, 0);
  animating_ = true;
}

void KRMVProgressIndicator::stopAnimation() {
  // A range of 0..1 at value 0 is an ordinary empty bar, which ends the indeterminate movement.
  setRange(0, 1);
  setValue(0);
  animating_ = false;
}

KRMVWiFiAuthView::KRMVWiFiAuthView(bool withUserName, QWidget* parent) : QWidget(parent) {
  setObjectName(withUserName ? QStringLiteral("enterpriseAuthView") : QStringLiteral("personalAuthView"));
  auto* form = new QFormLayout(this);
  form->setContentsMargins(0, 0, 0, 0);
  if (withUserName) {
    userName_ = new QLineEdit(this);
    userName_->setObjectName(QStringLiteral("enterpriseUsername"));
    form->addRow(localized("IDS_WIFI_AUTH_USERNAME"), userName_);
  }
  // The secure and the plain field share one row; one of them is shown.
  auto* fields = new QWidget(this);
  auto* stack = new QVBoxLayout(fields);
  stack->setContentsMargins(0, 0, 0, 0);
  password_ = new QLineEdit(fields);
  password_->setEchoMode(QLineEdit::Password);
  password_->setObjectName(withUserName ? QStringLiteral("enterprisePassword") : QStringLiteral("personalPassword"));
  showPassword_ = new QLineEdit(fields);
  showPassword_->setObjectName(withUserName ? QStringLiteral("showEnterprisePassword")
                                            : QStringLiteral("showPersonalPassword"));
  showPassword_->hide();
  stack->addWidget(password_);
  stack->addWidget(showPassword_);
  form->addRow(localized("IDS_WIFI_AUTH_PASSWORD"), fields);
  unhide_ = new QCheckBox(localized("IDS_WIFI_AUTH_SHOW_PASSWORD"), this);
  unhide_->setObjectName(withUserName ? QStringLiteral("unhideEnterprisePasswordBtn")
                                      : QStringLiteral("unhidePasswordBtn"));
  form->addRow(QString(), unhide_);
  setMinimumWidth(320);
}

void KRMVWiFiAuthView::clearFields() {
  if (userName_) userName_->clear();
  password_->clear();
  showPassword_->clear();
}

QString KRMVWiFiAuthView::enteredPassword() const {
  return unhide_->isChecked() ? showPassword_->text() : password_->text();
}

// The text is copied at the moment of the swap and the hidden field keeps its old copy. With "abc"
// in the secure field, reveal(true) puts "abc" in the plain one; if that is edited to "abcd",
// reveal(false) copies "abcd" back over the old text.
void KRMVWiFiAuthView::reveal(bool on) {
  QLineEdit* from = on ? password_ : showPassword_;
  QLineEdit* to = on ? showPassword_ : password_;
  to->setText(from->text());
  to->show();
  from->hide();
  // This comes after the swap: hiding a field that has the focus makes Qt move the focus on by
  // itself, and this call brings it back to the visible one.
  to->setFocus(Qt::OtherFocusReason);
  to->end(false);
}

KRMVWiFiSettingView::KRMVWiFiSettingView(QWidget* parent) : QWidget(parent) {
  statusImage_ = new QLabel(this);
  statusImage_->setObjectName(QStringLiteral("statusImage"));
  statusText_ = new QLabel(this);
  statusText_->setObjectName(QStringLiteral("status"));
  QFont bold = statusText_->font();
  bold.setBold(true);
  statusText_->setFont(bold);
  detailText_ = new QLabel(this);
  detailText_->setObjectName(QStringLiteral("detailTextView"));
  detailText_->setWordWrap(true);
  detailText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Plain text keeps Qt from reading tags in a detail message as markup.
  detailText_->setTextFormat(Qt::PlainText);
  detailText_->setMargin(0);
  progress_ = new KRMVProgressIndicator(this);
  progress_->setObjectName(QStringLiteral("ProgressIndicatorView"));
  progress_->hide();

  enable_ = makeButton(this, "IDS_WIFI_BUTTON_ENABLE", "enableWifiScanningBtn");
  disable_ = makeButton(this, "IDS_WIFI_BUTTON_DISABLE", "disableWifiScanningBtn");
  reconfigure_ = makeButton(this, "IDS_WIFI_BUTTON_RECONFIGURE", "reconfigureWifiScanningBtn");
  networkSettings_ = makeButton(this, "IDS_WIFI_BUTTON_NETWORK_SETTINGS", "networkSettingBtn");
  firmUpdate_ = makeButton(this, "IDS_WIFI_BUTTON_UPDATE_FIRMWARE", "firmUpdate");
  help_ = makeButton(this, "IDS_WIFI_BUTTON_HELP", "helpBtn");
  help_->show();
  layoutChildren();
}

QPushButton* KRMVWiFiSettingView::button(KRMVWiFiButton which) const {
  switch (which) {
    case KRMVWiFiButton::Enable: return enable_;
    case KRMVWiFiButton::Disable: return disable_;
    case KRMVWiFiButton::Reconfigure: return reconfigure_;
    case KRMVWiFiButton::NetworkSettings: return networkSettings_;
    case KRMVWiFiButton::Help: return help_;
    case KRMVWiFiButton::FirmUpdate: return firmUpdate_;
  }
  return help_;
}

QPixmap KRMVWiFiSettingView::lightPixmap(KRMVWiFiLight light) {
  QColor fill;
  switch (light) {
    case KRMVWiFiLight::Busy: return {};
    case KRMVWiFiLight::Available: fill = QColor(0x34, 0xc7, 0x59); break;
    case KRMVWiFiLight::Unavailable: fill = QColor(0xe5, 0x3b, 0x30); break;
    case KRMVWiFiLight::None: fill = QColor(0xa8, 0xa8, 0xa8); break;
  }
  QPixmap pixmap(kLightSize, kLightSize);
  // A new pixmap has undefined contents, so the corners around the disc have to be cleared first.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(fill.darker(140), 1));
  p.setBrush(fill);
  // The disc runs from 1.5 to 14.5; the one-pixel outline widens that to 1..15, which leaves one
  // clear pixel on each side of the 16-pixel square.
  p.drawEllipse(QRectF(1.5, 1.5, kLightSize - 3, kLightSize - 3));
  return pixmap;
}

void KRMVWiFiSettingView::showStatus(KRMVWiFiLight light, const QString& status, const QString& detail) {
  // For Busy the pixmap is null, which empties the label and so removes the previous light.
  statusImage_->setPixmap(lightPixmap(light));
  statusText_->setText(status);
  detailText_->setText(detail);
}

void KRMVWiFiSettingView::showButtons(const KRMVWiFiButtons& shown) {
  enable_->setVisible(shown.enable);
  disable_->setVisible(shown.disable);
  reconfigure_->setVisible(shown.reconfigure);
  networkSettings_->setVisible(shown.networkSettings);
  firmUpdate_->setVisible(shown.firmUpdate);
  layoutChildren();
}

void KRMVWiFiSettingView::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutChildren();
}

void KRMVWiFiSettingView::layoutChildren() {
  const int w = width();
  statusImage_->setGeometry(kMargin, 22, kLightSize, kLightSize);
  // The text ends at 44 + 400 = 444. In a pane 600 wide the progress bar starts at 460, so the two
  // do not overlap.
  statusText_->setGeometry(kTextLeft, 18, kTextWidth - 136, 24);
  progress_->setGeometry(w - kMargin - 120, 22, 120, 16);
  // At height 300 the text is 173 high and ends at 223, 25 above the buttons at 248. Below a
  // height of 127 the result is held at 0 instead of going negative.
  detailText_->setGeometry(kTextLeft, kDetailTop, kTextWidth, std::max(0, height() - kChromeHeight));

  const int y = height() - kMargin - kButtonHeight;
  help_->setGeometry(kMargin, y, kButtonHeight, kButtonHeight);
  // Right to left: Enable, Disable, Reconfigure, Update firmware, Network settings.
  int right = w - kMargin;
  for (QPushButton* b : {enable_, disable_, reconfigure_, firmUpdate_, networkSettings_}) {
    // isHidden() rather than !isVisible(): a child of a pane not yet on screen is never visible,
    // yet it must be placed. Skipped buttons leave no gap. At width 600 two shown buttons of 110
    // take 470..580 and 352..462.
    if (b->isHidden()) continue;
    const int bw = std::max(kButtonMinWidth, b->sizeHint().width());
    b->setGeometry(right - bw, y, bw, kButtonHeight);
    right -= bw + kButtonSpacing;
  }
}

void KRMVWiFiSettingView::setKeyViewLoop(const std::vector<QWidget*>& loop) {
  // The guarded pointers turn null when a widget is destroyed, and keyViewLoop() drops those, so
  // the loop closes over the remaining entries.
  keyLoop_.assign(loop.begin(), loop.end());
  // Qt's own chain follows the same order, for focus moves that do not pass here.
  for (size_t i = 1; i < loop.size(); ++i) QWidget::setTabOrder(loop[i - 1], loop[i]);
}

std::vector<QWidget*> KRMVWiFiSettingView::keyViewLoop() const {
  std::vector<QWidget*> out;
  for (const QPointer<QWidget>& w : keyLoop_)
    if (w) out.push_back(w);
  return out;
}

bool KRMVWiFiSettingView::focusNextPrevChild(bool next) {
  const std::vector<QWidget*> loop = keyViewLoop();
  QWidget* focus = focusWidget();
  for (size_t i = 0; i < loop.size(); ++i) {
    if (loop[i] != focus) continue;
    const size_t n = loop.size();
    // Adding n before subtracting keeps the unsigned index from wrapping below zero: with three
    // entries, going back from 0 gives (0 + 3 - 1) % 3 = 2.
    QWidget* target = loop[next ? (i + 1) % n : (i + n - 1) % n];
    target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
  }
  return QWidget::focusNextPrevChild(next);
}
