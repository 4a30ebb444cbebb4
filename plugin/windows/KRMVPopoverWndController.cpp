/*
 * Shows the popover in one window, either frameless under the status item or as an ordinary window
 * with a menu bar. setProcessMode picks the chooser (0) or the progress view (1), sizes the window
 * and moves the single settings button into the view shown; showWindow then makes it visible. A
 * chosen mode goes into the model, out as a notification and into the preferences. Closing fades
 * the window out, and an opacity of zero afterwards marks it as closed. The flag bPopoverShow_
 * decides whether clicks and close events still count.
 */
#include "KRMVPopoverWndController.h"

#include <QApplication>
#include <QCloseEvent>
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

constexpr Qt::WindowFlags kPopoverFlags =
    Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint;
constexpr Qt::WindowFlags kOrdinaryWindowFlags =
    Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
    Qt::WindowCloseButtonHint;

}  // namespace

// ---- KRMVPopoverWnd

KRMVPopoverWnd::KRMVPopoverWnd(const QRect& contentRect) : QWidget(nullptr, kPopoverFlags) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAutoFillBackground(false);
  menuBar_ = new QMenuBar(this);
  menuBar_->setObjectName(QStringLiteral("KRMVPopoverMenuBar"));
  // In the window itself, also where the desktop offers a menu bar of its own.
  menuBar_->setNativeMenuBar(false);
  menuBar_->hide();
  setGeometry(contentRect);
  setWindowOpacity(1.0);
}

void KRMVPopoverWnd::setOrdinary(bool ordinary) {
  if (ordinary == ordinary_) return;
  ordinary_ = ordinary;
  // Hidden before its attributes and flags change. setWindowFlags leaves a window hidden as well,
  // so the caller must show it again after a switch.
  hide();
  // The clear background is the popover's (its rounded face); a window has its own.
  setAttribute(Qt::WA_TranslucentBackground, !ordinary);
  setAttribute(Qt::WA_NoSystemBackground, !ordinary);
  setAttribute(Qt::WA_ShowWithoutActivating, !ordinary);
  setAutoFillBackground(ordinary);
  setWindowFlags(ordinary ? kOrdinaryWindowFlags : kPopoverFlags);
  menuBar_->setVisible(ordinary && !menuBar_->actions().isEmpty());
}

// isVisibleTo asks whether the bar would show once the window does, so the height is right even
// while the window is still hidden.
int KRMVPopoverWnd::contentTop() const { return menuBar_->isVisibleTo(this) ? menuBar_->sizeHint().height() : 0; }

void KRMVPopoverWnd::closeEvent(QCloseEvent* event) {
  // Closing hides the window; the program runs on (it does not quit on its last window).
  QWidget::closeEvent(event);
  if (ordinary_ && event->isAccepted()) emit windowClosed();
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

  // There is one button for both views. It starts in the chooser, and its menu, being its child,
  // moves along with it.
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

  connect(window_.get(), &KRMVPopoverWnd::windowClosed, this, [this] { windowClosed(); });

  scanModeObserver_ = center().addObserver(QString::fromLatin1(kKRMVNoteChangeTheScanmode), nullptr,
                                           [this](const KRNotification& n) { changePopoverViewScanMode(n); });
}

KRMVPopoverWndController::~KRMVPopoverWndController() {
  // The handler captures this object, so it must be unregistered before the object goes.
  center().removeObserver(scanModeObserver_);
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (fade_) fade_->stop();
}

kr::geometry::MacRect KRMVPopoverWndController::popoverFrame(const kr::geometry::MacRect& statusBtnFrame,
                                                              const QSize& viewSize) {
  const double w = viewSize.width();
  const double h = viewSize.height();
  // Centres the view under the item in bottom-left coordinates. An item at x = 100, y = 1000, 30
  // wide, with a view of 360 x 278 gives x = 100 + 15 - 180 = -65 and y = 722; placedFrame then
  // corrects what leaves the screen.
  return {statusBtnFrame.x + statusBtnFrame.width / 2 - w / 2, statusBtnFrame.y - h, w, h};
}

QRect KRMVPopoverWndController::placedFrame(const kr::geometry::MacRect& statusBtnFrame, const QSize& viewSize) {
  const int primaryHeight = kr::geometry::primaryHeight();
  QRect frame = kr::geometry::toQt(popoverFrame(statusBtnFrame, viewSize), primaryHeight);
  const QRect anchor = kr::geometry::toQt(statusBtnFrame, primaryHeight);
  // QRect::center() of an empty rectangle is not a point inside it, so an empty item frame is
  // located by its corner.
  const QPoint anchorPoint = anchor.isEmpty() ? anchor.topLeft() : anchor.center();
  const QRect available = kr::geometry::screenFor(QRect(anchorPoint, QSize(1, 1))).available;
  if (available.isEmpty() || available.contains(frame)) return frame;
  if (frame.bottom() > available.bottom()) {
    // A status item in a bottom panel: the popover's bottom edge meets the item's top.
    const QRect above = frame.translated(0, anchor.top() - frame.height() - frame.top());
    // With the item's top at 1050 and a height of 278 the moved frame starts at 772 and ends on
    // row 1049. It is used if its top still fits; otherwise the first frame is clamped.
    if (above.top() >= available.top()) frame = above;
  }
  return kr::geometry::clampInto(frame, available);
}

void KRMVPopoverWndController::setPresentation(Presentation presentation) {
  if (presentation == presentation_) return;
  presentation_ = presentation;
  // The window is hidden by the switch without a fade and without telling the delegate; the
  // popover counts as closed until the next showWindow.
  bPopoverShow_ = false;
  if (qApp != nullptr) qApp->removeEventFilter(this);
  if (fade_) fade_->stop();
  window_->setOrdinary(presentation == Presentation::Window);
}

void KRMVPopoverWndController::setManagerMenu(const QString& title, QMenu* menu) {
  window_->setWindowTitle(title);
  QMenuBar* bar = window_->menuBar();
  bar->clear();
  // The bar shows the menu's own actions and does not take ownership of them, so a state change of
  // an action appears in both.
  if (menu != nullptr) bar->addActions(menu->actions());
  bar->setVisible(window_->isOrdinary() && !bar->actions().isEmpty());
}

void KRMVPopoverWndController::placeWindow(const QSize& viewSize) {
  if (presentation_ == Presentation::UnderStatusItem) {
    const QRect frame = placedFrame(statusBtnFrame_, viewSize);
    // The fixed size is renewed first, because the limits left from the other view would otherwise
    // hold back setGeometry.
    window_->setFixedSize(frame.size());
    window_->setGeometry(frame);
    return;
  }
  // The menu bar's height is added to the window, so the view keeps its full size below it;
  // without a visible bar this is 0.
  const int top = window_->contentTop();
  const QSize size(viewSize.width(), viewSize.height() + top);
  window_->setFixedSize(size);
  window_->menuBar()->setGeometry(0, 0, size.width(), top);
  if (window_->isVisible()) return;  // a shown window keeps its corner
  const QRect available = kr::geometry::primaryScreen().available;
  QRect frame(QPoint(0, 0), size);
  frame.moveCenter(available.center());
  window_->move(kr::geometry::clampInto(frame, available).topLeft());
}

void KRMVPopoverWndController::setProcessMode(int mode) {
  if (fade_) fade_->stop();
  // An animation stopped early leaves the opacity where it was and emits no finished signal, so
  // the opacity is restored by hand. This also reopens a window that a finished fade left at zero.
  window_->setWindowOpacity(1.0);
  KRMVNormalPopoverViewController* shown = nullptr;
  if (mode == 1) {
    normalPopoverView_->hide();
    shown = processPopoverView_;
  } else if (mode == 0) {
    processPopoverView_->hide();
    shown = normalPopoverView_;
  } else {
    // Any other mode leaves the view and the stored mode as they were.
    return;
  }
  mode_ = mode;
  placeWindow(shown->size());
  shown->move(0, window_->contentTop());
  shown->show();
  settingView_->setParent(shown->settingView());
  settingView_->move(0, 0);
  // setParent hides a widget, so the button must be shown again after each move.
  settingView_->show();
  // Must come before setSelectedScanMode: the first call fills the list of mode views, and on an
  // empty list the selection would be lost.
  shown->constructWithStatus(bScanning_);
  const int scanMode = settingsInfo_ != nullptr ? settingsInfo_->scanMode().value_or(kKRMVScanModeAuto) : 0;
  shown->setSelectedScanMode(scanMode);
  // Paints at once instead of waiting for the event loop, so the progress view appears even if the
  // caller goes on working.
  if (mode == 1) window_->repaint();
}

// Expects setProcessMode to have run, since that places the window and resets its opacity.
// Repeated calls are harmless to the event filter, as Qt keeps one entry per filter object.
void KRMVPopoverWndController::showWindow() {
  window_->show();
  window_->raise();
  bPopoverShow_ = true;
  if (presentation_ == Presentation::Window) {
    window_->activateWindow();
    return;
  }
  // Clicks elsewhere close the popover (not the ordinary window).
  if (qApp != nullptr) qApp->installEventFilter(this);
}

void KRMVPopoverWndController::closeWindow() {
  bPopoverShow_ = false;
  if (qApp != nullptr) qApp->removeEventFilter(this);
  // Zero opacity means already closed, so the delegate is not told again.
  if (window_->windowOpacity() <= 0.0) return;
  if (delegate_ != nullptr) delegate_->changeStatusIconBeforeWndClosed();
  if (fade_) fade_->stop();
  auto* fade = new QPropertyAnimation(window_.get(), "windowOpacity", window_.get());
  fade->setDuration(kFadeMilliseconds);
  // Starts from the present opacity, so a close during a running fade goes on from there without a
  // flash.
  fade->setStartValue(window_->windowOpacity());
  fade->setEndValue(0.0);
  // The window closes when the fade ends; a new setProcessMode stops both.
  connect(fade, &QPropertyAnimation::finished, window_.get(), [w = window_.get()] { w->hide(); });
  fade_ = fade;
  fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void KRMVPopoverWndController::windowClosed() {
  // A close event that follows closeWindow finds the flag cleared and is ignored, so the delegate
  // does not hear of the same closing twice.
  if (!bPopoverShow_) return;
  bPopoverShow_ = false;
  if (fade_) fade_->stop();
  if (delegate_ != nullptr) delegate_->changeStatusIconBeforeWndClosed();
  // Closed as a faded popover is: a later closeWindow does nothing.
  window_->setWindowOpacity(0.0);
}

void KRMVPopoverWndController::dismissPopover() {
  if (presentation_ == Presentation::UnderStatusItem) closeWindow();
}

void KRMVPopoverWndController::updateProcessInfo(const QString& text) { processPopoverView_->updateProcessInfo(text); }

void KRMVPopoverWndController::setBScanning(bool scanning) {
  // Kept as well as passed on, because setProcessMode hands it to the view it shows and the Quit
  // item depends on it.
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
  // The timer is bound to this object, so nothing fires if the controller is destroyed during the
  // delay.
  QTimer::singleShot(kCloseDelayMilliseconds, this, [this] { closeWindow(); });
}

bool KRMVPopoverWndController::validateMenuItem(const QAction* item) const {
  return !(item == quitItem_ && bScanning_);
}

void KRMVPopoverWndController::validateMenu() {
  for (QAction* item : settingMenu_->actions()) item->setEnabled(validateMenuItem(item));
}

// The chooser marks its own selection after this returns, so just the progress view is set here.
// The model is updated before the notification, so observers that read it find the new mode.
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
  // A note without the mode key is ignored; otherwise toInt() would yield 0 and select the first
  // mode.
  if (!mode.isValid()) return;
  normalPopoverView_->setSelectedScanMode(mode.toInt());
  processPopoverView_->setSelectedScanMode(mode.toInt());
  normalPopoverView_->update();
}

// The settings window closes the popover on any click. Another window does so while a modal dialog
// is up, and just when larger than 30 x 22: one of 31 x 23 counts, one of 30 x 23 does not.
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
    // The same press can also reach the filter for a QWindow, which is no widget; the isWidgetType
    // test skips it and makes this cast valid.
    const QWidget* w = static_cast<QWidget*>(watched)->window();
    if (clickClosesPopover(w)) closeWindow();
  }
  // The event is not consumed, so a click that closes the popover still reaches its target.
  return false;
}
