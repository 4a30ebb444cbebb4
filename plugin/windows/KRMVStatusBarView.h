// The status item's view: the scanner state as a 16 x 16 picture, white on a
// highlight while the popover is shown, and the dark-menu-bar picture when the
// desktop theme is dark. Every mouse press goes to the delegate (the
// principal object), which opens or closes the popover.
//
// The view does not own its delegate. Main thread only.
#pragma once

#include <QPixmap>
#include <QWidget>

class KRMVStatusBarView;

class KRMVStatusBarViewDelegate {
 public:
  virtual ~KRMVStatusBarViewDelegate() = default;
  virtual void showPopoverAction(KRMVStatusBarView* sender) = 0;
};

class KRMVStatusBarView final : public QWidget {
  Q_OBJECT
 public:
  // The item's size in points.
  static constexpr int kSize = 16;

  explicit KRMVStatusBarView(QWidget* parent = nullptr);
  ~KRMVStatusBarView() override;

  const QPixmap& image() const { return image_; }
  void setImage(const QPixmap& image);
  const QPixmap& darkModeImage() const { return darkModeImage_; }
  void setDarkModeImage(const QPixmap& image);
  bool bHighLight() const { return bHighLight_; }
  // Also asks for a redraw.
  void setBHighLight(bool highlight);
  KRMVStatusBarViewDelegate* delegate() const { return delegate_; }
  void setDelegate(KRMVStatusBarViewDelegate* delegate) { delegate_ = delegate; }

  // The picture a redraw shows now: the dark one when the theme is dark and
  // the view is not highlighted, else the normal one.
  const QPixmap& shownImage() const;
  // Draws `image` at its own size centred in `rect`, whole, source-over, opacity 1.
  static void drawImage(QPainter& painter, const QPixmap& image, const QRect& rect);
  // The view as the tray shows it.
  QPixmap render();

 signals:
  // Any change of what the view draws (the tray item follows it).
  void appearanceChanged();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  QPixmap image_;
  KRMVStatusBarViewDelegate* delegate_ = nullptr;
  bool bHighLight_ = false;
  QPixmap darkModeImage_;
};
