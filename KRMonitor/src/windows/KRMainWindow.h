// The manager's borderless window: frameless, translucent, able to become the
// active window, moved while the mouse is dragged inside the area its
// settings-window controller names, its top kept 21 px below the screen's top.
#pragma once

#include <QRect>
#include <QWidget>

// What names the drag area (the settings-window controller).
class KRDragAreaSource {
 public:
  virtual ~KRDragAreaSource() = default;
  // The drag area in the window's content coordinates (Qt's: y down).
  virtual QRect getDraggedArea() const = 0;
};

class KRMainWindow : public QWidget {
 public:
  explicit KRMainWindow(const QRect& contentRect, QWidget* parent = nullptr);
  void setMainWindowController(KRDragAreaSource* controller) { m_pMainWndControllor = controller; }

 protected:
  void mousePressEvent(class QMouseEvent* event) override;
  void mouseMoveEvent(class QMouseEvent* event) override;

 private:
  KRDragAreaSource* m_pMainWndControllor = nullptr;  // not owned
};
