/*
 * Keeps the map from nib names to window builders and runs the life of a controller's window:
 * load, prepare, cover, centre, delete. Each open variant goes through loadWindow, which builds at
 * most one window at a time, and then prepareOpenedWindow, which installs a single event filter as
 * the delegate. From then on the window's close events pass through that filter to the
 * controller's virtual hooks. Builders have to be registered before the first open that names
 * them.
 */
#include "KRMonitorWndController.h"

#include <QEvent>
#include <QHash>
#include <QObject>

#include <cmath>

#include "KrScreenGeometry.h"

namespace {

QHash<QString, KRWindowNibLoader>& nibRegistry() {
  // Built on the first call, so a registration made while other static objects are still being
  // constructed finds a ready map.
  static QHash<QString, KRWindowNibLoader> registry;
  return registry;
}

}  // namespace

void KRRegisterWindowNib(const QString& nibName, KRWindowNibLoader loader) {
  if (loader)
    nibRegistry().insert(nibName, std::move(loader));
  else
    nibRegistry().remove(nibName);
}

bool KRIsWindowNibRegistered(const QString& nibName) { return nibRegistry().contains(nibName); }

// The controller as its window's delegate: turns the window's close events
// into the controller's windowShouldClose / windowWillClose.
class KRWindowDelegateFilter : public QObject {
 public:
  explicit KRWindowDelegateFilter(KRMonitorWndController* owner) : m_owner(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The window is looked up at each event, so only a close of the current window counts.
    if (event->type() == QEvent::Close && watched == m_owner->window()) {
      // A close the user asks for may be refused; one the program makes may not.
      if (event->spontaneous() && !m_owner->windowShouldClose()) {
        // Both steps are needed: the ignored event tells Qt to keep the window open, and true
        // stops the event before the window's own handler can accept it.
        event->ignore();
        return true;
      }
      m_owner->windowWillClose();
    }
    // An allowed close still goes on to the window, which then hides as usual.
    return false;
  }

 private:
  KRMonitorWndController* m_owner;
};

KRMonitorWndController::KRMonitorWndController() = default;

KRMonitorWndController::KRMonitorWndController(const QString& nibName) : m_strNibName(nibName) {}

KRMonitorWndController::~KRMonitorWndController() {
  if (m_wndWindow) {
    // The filter goes first, so that deleting the window cannot call back into a controller that
    // is being destroyed.
    if (m_delegate) m_wndWindow->removeEventFilter(m_delegate.get());
    delete m_wndWindow.data();
  }
}

bool KRMonitorWndController::loadWindow() {
  if (m_wndWindow) return true;
  if (m_strNibName.isEmpty()) return false;
  const auto it = nibRegistry().constFind(m_strNibName);
  if (it == nibRegistry().constEnd() || !*it) return false;
  // Copy the builder: it may register other nibs while it runs.
  const KRWindowNibLoader loader = *it;
  // A null result leaves the pointer empty, so a later open tries the builder again.
  m_wndWindow = loader(this);
  return m_wndWindow != nullptr;
}

void KRMonitorWndController::prepareOpenedWindow(bool makeFront) {
  if (makeFront) makeWindowFront();
  if (!m_delegate) {
    m_delegate = std::make_unique<KRWindowDelegateFilter>(this);
    m_wndWindow->installEventFilter(m_delegate.get());
  }
  if (QWidget* focus = m_wndWindow->focusWidget()) focus->clearFocus();
}

int32_t KRMonitorWndController::open() {
  if (!loadWindow()) return -50;
  prepareOpenedWindow(true);
  return 0;
}

int32_t KRMonitorWndController::openWithoutMakeWndFront() {
  if (!loadWindow()) return -50;
  prepareOpenedWindow(false);
  return 0;
}

int32_t KRMonitorWndController::open(const QString& nibName) {
  if (nibName.isEmpty()) {
    m_strWindowName.clear();
    return -50;
  }
  // A window already loaded stays as it is; the new name then only becomes windowName().
  if (!m_wndWindow) m_strNibName = nibName;
  if (!loadWindow()) {
    m_strWindowName.clear();
    return -50;
  }
  makeWindowFront();
  m_strWindowName = nibName;
  prepareOpenedWindow(false);
  return 0;
}

void KRMonitorWndController::setEnable(bool enable) {
  if (enable) {
    delete m_viewCover.data();
    m_viewCover = nullptr;
    return;
  }
  if (!m_wndWindow || m_viewCover) return;
  // A plain widget paints nothing and ignores the clicks it gets, which then go
  // to the window, never to the controls beneath it.
  auto* cover = new QWidget(m_wndWindow);
  cover->setObjectName(QStringLiteral("KRWindowCover"));
  cover->setGeometry(QRect(QPoint(0, 0), m_wndWindow->size()));
  cover->raise();
  cover->show();
  m_viewCover = cover;
}

void KRMonitorWndController::repositionWindow(QWidget* other) {
  if (!m_wndWindow) return;
  const QRect own = m_wndWindow->frameGeometry();
  QRect target;
  if (other) {
    target = other->frameGeometry();
  } else {
    target = kr::geometry::screenFor(own).available;
    if (target.isEmpty()) return;
  }
  const auto half = [](int otherSide, int ownSide) {
    // Halves in floating point so that odd differences round: 800 against 301 gives 249.5, so 250.
    // A wider own window gives a negative offset, 400 against 500 giving -50.
    return static_cast<int>(std::lround((otherSide - ownSide) * 0.5));
  };
  m_wndWindow->move(target.x() + half(target.width(), own.width()),
                    target.y() + half(target.height(), own.height()));
}

void KRMonitorWndController::makeWindowFront() {
  if (!m_wndWindow) return;
  m_wndWindow->raise();
  m_wndWindow->activateWindow();
}
