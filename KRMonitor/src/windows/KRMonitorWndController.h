// The base of the manager's window controllers, on Qt Widgets.
//
// A controller loads its window by name (open / open(name): the "nib" is a
// window-building function registered under that name, KRRegisterWindowNib),
// brings the manager to the front when a window opens, keeps an open flag
// (its subclasses set it), can lay a cover over the window so that its
// controls take no input, and can centre its window over another one.
// Main thread only. The controller owns its window.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class KRMonitorWndController;

// Builds the window of a nib name for a controller; null when it cannot.
using KRWindowNibLoader = std::function<QWidget*(KRMonitorWndController* owner)>;
// Registers (or with an empty loader removes) the window builder of a nib name.
void KRRegisterWindowNib(const QString& nibName, KRWindowNibLoader loader);

class KRMonitorWndController {
 public:
  KRMonitorWndController();
  explicit KRMonitorWndController(const QString& nibName);
  virtual ~KRMonitorWndController();
  KRMonitorWndController(const KRMonitorWndController&) = delete;
  KRMonitorWndController& operator=(const KRMonitorWndController&) = delete;

  // Loads the window (once) and prepares it: -50 when it does not load, else 0.
  virtual int32_t open();
  int32_t openWithoutMakeWndFront();
  // Re-initialises with `nibName` when there is no window yet; -50 for an
  // empty name or a window that does not load (the kept name is dropped).
  virtual int32_t open(const QString& nibName);
  bool isWindowOpenning() const { return m_bIsWindowOpened; }
  // false lays one cover over the content; true removes it.
  void setEnable(bool enable);
  // Centres this window over `other`, or on the screen when null.
  void repositionWindow(QWidget* other);
  void makeWindowFront();

  // Subclasses close their window and mark it closed; the base does nothing.
  virtual int32_t closeWindow() { return 0; }
  virtual int32_t readConfig() { return 0; }
  virtual int32_t saveConfig() { return 0; }

  QWidget* window() const { return m_wndWindow; }
  const QString& windowName() const { return m_strWindowName; }
  QWidget* coverView() const { return m_viewCover; }

 protected:
  QString m_strNibName;       // the nib this controller was initialised with
  QString m_strWindowName;    // the nib name kept by open(name)
  QPointer<QWidget> m_wndWindow;
  QWidget* m_viewCover = nullptr;
  bool m_bIsWindowOpened = false;
};
