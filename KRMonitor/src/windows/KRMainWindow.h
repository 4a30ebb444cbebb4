// The manager's borderless window: frameless, with a translucent background
// (a window that paints nothing is fully clear), able to become the active
// window, with whatever shadow the compositor gives frameless windows. The
// user moves it by dragging inside the area its settings-window controller
// names; its top edge then stays at least 21 px below the top of the primary
// screen (clear of a top panel).
//
// The mouse-press point is kept in one static point shared by every instance
// (window coordinates), as a drag can only run in one window at a time. The
// window does not own its controller. Main thread only.
#pragma once

#include <QPoint>
#include <QRect>
#include <QWidget>

// What names the drag area (the settings-window controller).
class KRDragAreaSource {
 public:
  virtual ~KRDragAreaSource() = default;
  // The drag area in the window's content coordinates (Qt's: y down).
  virtual QRect getDraggedArea() const = 0;
};

// The distance the window's top keeps from the top of the screen while dragged.
inline constexpr int kKRMainWindowTopMargin = 21;

class KRMainWindow : public QWidget {
 public:
  // A top-level window with `contentRect` as its frame (Qt coordinates).
  explicit KRMainWindow(const QRect& contentRect, QWidget* parent = nullptr);
  // Stores the controller (not owned; null: the window is never dragged).
  void setMainWindowController(KRDragAreaSource* controller) { m_pMainWndControllor = controller; }
  KRDragAreaSource* mainWindowController() const { return m_pMainWndControllor; }

  // The press point of the last left-button press in any instance.
  static QPoint mouseDownPoint() { return s_mouseDownPoint; }
  // Where a drag to `point` (window coordinates) with the press at `pressPoint`
  // puts a window whose frame is `frame`: frame's top-left + (point - press),
  // its top kept kKRMainWindowTopMargin below the primary screen's top.
  static QPoint draggedOrigin(const QRect& frame, const QPoint& pressPoint, const QPoint& point);

 protected:
  void mousePressEvent(class QMouseEvent* event) override;
  void mouseMoveEvent(class QMouseEvent* event) override;

 private:
  KRDragAreaSource* m_pMainWndControllor = nullptr;  // not owned
  static QPoint s_mouseDownPoint;
};
