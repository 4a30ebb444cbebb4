/*
 * Follows whether the desktop has a tray and switches the plug-in between icon and window. start()
 * applies the first answer, the timer then compares later answers with usesTray_, and stop() ends
 * the polling and withdraws the menu. The plug-in is fetched from the hub at each use, and a null
 * one is skipped.
 */
#include "KRDesktopPresence.h"

#include "KRConsoleLog.h"
#include "KRMVBundleController.h"
#include "KRUIController.h"

namespace {

void consoleLine(int line, const char* function, const char* text) {
  ConsoleLogPrint(static_cast<uint16_t>(line), __FILE__, function, 0, text);
}

}  // namespace

KRDesktopPresence::KRDesktopPresence(KRUIController* hub) : hub_(hub) {
  timer_.setInterval(kCheckIntervalMs);
  QObject::connect(&timer_, &QTimer::timeout, [this] { check(); });
}

KRDesktopPresence::~KRDesktopPresence() { stop(); }

void KRDesktopPresence::start(QMenu* managerMenu) {
  if (started_) return;
  started_ = true;
  // The menu goes in before apply(), which without a tray shows the popover at once.
  if (KRMVBundleController* plugIn = hub_->getMavlorinBundle()) plugIn->setManagerMenu(hub_->managerName(), managerMenu);
  usesTray_ = hub_->hasSystemTray();
  consoleLine(__LINE__, __func__,
              usesTray_ ? "The desktop has a system tray: the manager shows its icons there"
                        : "The desktop has no system tray: the manager shows its window instead (start the "
                          "manager again to reopen it)");
  apply(usesTray_);
  timer_.start();
}

void KRDesktopPresence::reopen() {
  if (!started_) return;
  if (KRMVBundleController* plugIn = hub_->getMavlorinBundle()) plugIn->showPopover();
}

// Runs again from the destructor; after an earlier stop(), started_ is false and the plug-in is
// left alone.
void KRDesktopPresence::stop() {
  timer_.stop();
  if (!started_) return;
  started_ = false;
  if (KRMVBundleController* plugIn = hub_->getMavlorinBundle()) plugIn->setManagerMenu(hub_->managerName(), nullptr);
}

void KRDesktopPresence::check() {
  const bool tray = hub_->hasSystemTray();
  // Acting on changes alone keeps the popover from being shown again at each 2000 ms check while
  // there is no tray.
  if (tray == usesTray_) return;
  usesTray_ = tray;
  consoleLine(__LINE__, __func__,
              tray ? "A system tray appeared: the manager moves to its icons there"
                   : "The system tray went away: the manager shows its window instead");
  apply(tray);
}

void KRDesktopPresence::apply(bool tray) {
  KRMVBundleController* plugIn = hub_->getMavlorinBundle();
  if (plugIn) plugIn->setSystemTrayAvailable(tray);
  // A tray that appears gets the Dock icon (a tray that goes takes Qt's icon with it).
  if (tray) hub_->updateDockIcon();
  else if (plugIn) plugIn->showPopover();
}
