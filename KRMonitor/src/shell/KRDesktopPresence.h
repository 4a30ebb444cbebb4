// How the manager shows itself on the desktop, so that it is never invisible.
//
// With a system tray: its Dock icon and the partner plug-in's status item as
// tray icons; a reopen (a second start) opens the plug-in's popover under
// the status item's icon. Without one: the plug-in's popover as an ordinary
// window, titled with the manager's name and carrying its menu, at start,
// at every reopen and whenever the tray goes away. Qt has no signal for a
// tray that comes or goes, so a check every kCheckIntervalMs (one question
// to the display) follows it and moves between the two ways.
//
// The hub is not owned and must outlive the object; the menu handed to
// start() must stay until stop(). Main thread only; not copyable.
#pragma once

#include <QTimer>

class KRUIController;
class QMenu;

class KRDesktopPresence {
 public:
  static constexpr int kCheckIntervalMs = 2000;

  explicit KRDesktopPresence(KRUIController* hub);
  ~KRDesktopPresence();
  KRDesktopPresence(const KRDesktopPresence&) = delete;
  KRDesktopPresence& operator=(const KRDesktopPresence&) = delete;

  // Once the plug-in is loaded and the menus are made: the console line that
  // names the way, the plug-in told, the window shown where there is no
  // tray, and the periodic check started.
  void start(QMenu* managerMenu);
  // A second start: the popover, under the tray icon or as the window.
  void reopen();
  // Stops the check and takes the menu back from the plug-in.
  void stop();
  bool usesTray() const { return usesTray_; }

 private:
  void check();
  void apply(bool tray);

  KRUIController* hub_;
  QTimer timer_;
  bool usesTray_ = false;
  bool started_ = false;
};
