// The base of the manager's window controllers, on Qt Widgets.
//
// A controller loads its window by name (open / open(name): the "nib" is a
// window-building function registered under that name, KRRegisterWindowNib),
// brings the manager to the front when a window opens, acts as the window's
// delegate (close requests reach windowShouldClose / windowWillClose), keeps
// an open flag (its subclasses set and clear it), can lay a cover over the
// window so that its controls take no clicks, and can centre its window over
// another one.
//
// The controller owns its window: it deletes it when it is destroyed (unless
// the window was deleted before). A nib whose builder is missing or returns
// null does not load: every open variant then answers -50 and nothing else
// changes (open(name) also drops the kept name). Main thread only; nothing
// throws.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class KRMonitorWndController;

// Builds the window of a nib name for a controller; null when it cannot. The
// controller takes ownership of the window returned.
using KRWindowNibLoader = std::function<QWidget*(KRMonitorWndController* owner)>;
// Registers (or with an empty loader removes) the window builder of a nib
// name. A later registration replaces an earlier one. Main thread.
void KRRegisterWindowNib(const QString& nibName, KRWindowNibLoader loader);
// Whether a builder is registered under the name.
bool KRIsWindowNibRegistered(const QString& nibName);

class KRMonitorWndController {
 public:
  // No nib: open() answers -50 until open(name) gives one.
  KRMonitorWndController();
  explicit KRMonitorWndController(const QString& nibName);
  virtual ~KRMonitorWndController();
  KRMonitorWndController(const KRMonitorWndController&) = delete;
  KRMonitorWndController& operator=(const KRMonitorWndController&) = delete;

  // Loads the window (once) and prepares it: brings the manager to the front,
  // becomes the window's delegate and clears its focus widget. -50 when it
  // does not load, else 0. Does not show the window: the subclass does.
  virtual int32_t open();
  // open() without bringing the manager to the front.
  int32_t openWithoutMakeWndFront();
  // Re-initialises with `nibName` when there is no window yet, then as open()
  // and keeps the name (windowName()). -50 for an empty name or a window that
  // does not load; the kept name is then dropped.
  virtual int32_t open(const QString& nibName);
  bool isWindowOpenning() const { return m_bIsWindowOpened; }
  // false lays one plain cover over the whole content, above every control,
  // so that clicks reach none of them (a second false adds no other cover);
  // true removes the cover (nothing without one). Nothing without a window.
  void setEnable(bool enable);
  // Centres this window over `other`: origin = other's origin + (other's
  // size - own size) / 2 on each axis, rounded to the nearest pixel, size
  // kept. With null, centres it on the available area of its screen.
  void repositionWindow(QWidget* other);
  // Raises the window and asks the window system to activate it. There is no
  // separate "front process" on Linux: activating the window is what brings
  // the manager forward (the window manager may still decline).
  void makeWindowFront();

  // Subclasses close their window and mark it closed; the base does nothing.
  virtual int32_t closeWindow() { return 0; }
  virtual int32_t readConfig() { return 0; }
  virtual int32_t saveConfig() { return 0; }

  // Delegate hooks: the user (or the window system) asks to close the window.
  // windowShouldClose false keeps it open; windowWillClose runs when it does
  // close. The base allows it and does nothing.
  virtual bool windowShouldClose() { return true; }
  virtual void windowWillClose() {}

  QWidget* window() const { return m_wndWindow; }
  const QString& windowName() const { return m_strWindowName; }
  QWidget* coverView() const { return m_viewCover; }

 protected:
  // Loads the window of m_strNibName unless there is one: true when a window exists.
  bool loadWindow();
  // The steps after loading: delegate, focus, optionally the front.
  void prepareOpenedWindow(bool makeFront);

  QString m_strNibName;       // the nib this controller was initialised with
  QString m_strWindowName;    // the nib name kept by open(name)
  QPointer<QWidget> m_wndWindow;
  QPointer<QWidget> m_viewCover;
  bool m_bIsWindowOpened = false;

 private:
  std::unique_ptr<class KRWindowDelegateFilter> m_delegate;
};
