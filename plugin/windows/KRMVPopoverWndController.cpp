#include "KRMVPopoverWndController.h"

#include <QApplication>
#include <QEvent>
#include <QPropertyAnimation>
#include <QTimer>

#include <cmath>

#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVImages.h"
#include "KRMVSettingsInfo.h"
#include "KrPrefs.h"

namespace {

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

QString localized(const char* key) { return KRMVCommonFuc::localizedString(QString::fromLatin1(key)); }

}  // namespace

// ---- KRMVPopoverWnd

KRMVPopoverWnd::KRMVPopoverWnd(const QRect& contentRect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(false);
  setGeometry(contentRect);
  setWindowOpacity(1.0);
}

// ---- KRMVPopoverWndController

KRMVPopoverWndController::KRMVPopoverWndController() : window_(std::make_unique<KRMVPopoverWnd>(QRect(0, 0, 100, 100))) {
  window_->setObjectName(QStringLiteral("KRMVPopoverWnd"));
  normalPopoverView_ = new KRMVNormalPopoverViewController(window_.get());
  processPopoverView_ = new KRMVProcessPopoverViewController(window_.get());
  normalPopoverView_->setDelegate(this);
  processPopoverView_->setDelegate(this);
  normalPopoverView_->hide();
  processPopoverView_->hide();

  settingView_ = new QToolButton(normalPopoverView_->settingView());
  settingView_->setObjectName(QStringLiteral("KRMVSettingButton"));
  settingView_->setFixedSize(28, 28);
  settingView_->setAutoRaise(true);
  settingView_->setIcon(QIcon(krmv::pluginImage(QStringLiteral("setting-button"))));
  settingView_->setIconSize(QSize(20, 20));
  settingView_->setToolTip(localized("IDS_POPOVER_SETTINGS_BUTTON"));
  settingView_->setPopupMode(QToolButton::InstantPopup);
  settingView_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
  settingMenu_ = new QMenu(settingView_);
  openSettingsItem_ = settingMenu_->addAction(localized("IDS_MENU_OPEN_SETTINGS"));
  settingMenu_->addSeparator();
  quitItem_ = settingMenu_->addAction(localized("IDS_MENU_QUIT"));
  connect(openSettingsItem_, &QAction::triggered, this, [this] { openSettingWindow(); });
  connect(quitItem_, &QAction::triggered, this, [this] { exitKorrivan(); });
  connect(settingMenu_, &QMenu::aboutToShow, this, [this] { validateMenu(); });
  settingView_->setMenu(settingMenu_);

  scanModeObserver_ = center().addObserver(QString::fromLatin1(kKRMVNoteChangeTheScanmode), nullptr,
                                           [this](const KRNotification& n) { changePopoverViewScanMode(n); });
}

KRMVPopoverWndController::~KRMVPopoverWndController() {
  center().removeObserver(scanModeObserver_);
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (fade_) fade_->stop();
}

kr::geometry::MacRect KRMVPopoverWndController::popoverFrame(const kr::geometry::MacRect& statusBtnFrame,
                                                              const QSize& viewSize) {
  const double w = viewSize.width();
  const double h = viewSize.height();
  return {statusBtnFrame.x + statusBtnFrame.width / 2 - w / 2, statusBtnFrame.y - h, w, h};
}

void KRMVPopoverWndController::setProcessMode(int mode) {
  if (fade_) fade_->stop();
  window_->setWindowOpacity(1.0);
  KRMVNormalPopoverViewController* shown = nullptr;
  if (mode == 1) {
    normalPopoverView_->hide();
    shown = processPopoverView_;
  } else if (mode == 0) {
    processPopoverView_->hide();
    shown = normalPopoverView_;
  } else {
    return;
  }
  mode_ = mode;
  window_->setGeometry(kr::geometry::toQt(popoverFrame(statusBtnFrame_, shown->size()), kr::geometry::primaryHeight()));
  shown->move(0, 0);
  shown->show();
  settingView_->setParent(shown->settingView());
  settingView_->move(0, 0);
  settingView_->show();
  shown->constructWithStatus(bScanning_);
  const int scanMode = settingsInfo_ != nullptr ? settingsInfo_->scanMode().value_or(kKRMVScanModeAuto) : 0;
  shown->setSelectedScanMode(scanMode);
  if (mode == 1) window_->repaint();
}

void KRMVPopoverWndController::showWindow() {
  window_->show();
  window_->raise();
  bPopoverShow_ = true;
  if (qApp != nullptr) qApp->installEventFilter(this);
}

void KRMVPopoverWndController::closeWindow() {
  bPopoverShow_ = false;
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (window_->windowOpacity() <= 0.0) return;
  if (delegate_ != nullptr) delegate_->changeStatusIconBeforeWndClosed();
  if (fade_) fade_->stop();
  auto* fade = new QPropertyAnimation(window_.get(), "windowOpacity", window_.get());
  fade->setDuration(kFadeMilliseconds);
  fade->setStartValue(window_->windowOpacity());
  fade->setEndValue(0.0);
  // The window closes when the fade ends; a new setProcessMode stops both.
  connect(fade, &QPropertyAnimation::finished, window_.get(), [w = window_.get()] { w->hide(); });
  fade_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void KRMVPopoverWndController::updateProcessInfo(const QString& text) { processPopoverView_->updateProcessInfo(text); }

void KRMVPopoverWndController::setBScanning(bool scanning) {
  bScanning_ = scanning;
  normalPopoverView_->constructWithStatus(scanning);
  processPopoverView_->constructWithStatus(scanning);
}

void KRMVPopoverWndController::openSettingWindow() {
  center().postNotificationName(QString::fromLatin1(kKRMVNoteOpenSettingWindow), this);
}

void KRMVPopoverWndController::exitKorrivan() {
  center().postNotificationName(QString::fromLatin1(kKRMVNoteExitKorrivan), this);
}

void KRMVPopoverWndController::closePopoverWindow() {
  QTimer::singleShot(kCloseDelayMilliseconds, this, [this] { closeWindow(); });
}

bool KRMVPopoverWndController::validateMenuItem(const QAction* item) const {
  return !(item == quitItem_ && bScanning_);
}

void KRMVPopoverWndController::validateMenu() {
  for (QAction* item : settingMenu_->actions()) item->setEnabled(validateMenuItem(item));
}

void KRMVPopoverWndController::changeScanMode(int index) {
  if (settingsInfo_ != nullptr) settingsInfo_->setScanMode(index);
  processPopoverView_->setSelectedScanMode(index);
  center().postNotificationName(QString::fromLatin1(kKRMVNoteChangeTheScanmode), this,
                                QVariantMap{{QString::fromLatin1(kKRMVKeySelectedScanmode), index}});
  KRMVSettingsInfo::preferencesDomain().setValue(QString::fromLatin1(kKRMVKeyScanMode), index);
}

void KRMVPopoverWndController::changePopoverViewScanMode(const KRNotification& note) {
  if (!note.userInfo) return;
  const QVariant mode = note.userInfo->value(QString::fromLatin1(kKRMVKeySelectedScanmode));
  if (!mode.isValid()) return;
  normalPopoverView_->setSelectedScanMode(mode.toInt());
  processPopoverView_->setSelectedScanMode(mode.toInt());
  normalPopoverView_->update();
}

bool KRMVPopoverWndController::clickClosesPopover(const QWidget* window) const {
  if (window == nullptr || window == window_.get()) return false;
  if (isSettingsWindow_ && isSettingsWindow_(window)) return true;
  const bool modalUp = QApplication::activeModalWidget() != nullptr;
  return modalUp && bPopoverShow_ && window->width() > 30 && window->height() > 22;
}

bool KRMVPopoverWndController::eventFilter(QObject* watched, QEvent* event) {
  if (!bPopoverShow_) return false;
  if (event->type() == QEvent::ApplicationStateChange) {
    // The nearest a desktop session offers to a click in another application.
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) closeWindow();
  } else if (event->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
    const QWidget* w = static_cast<QWidget*>(watched)->window();
    if (clickClosesPopover(w)) closeWindow();
  }
  return false;
}
