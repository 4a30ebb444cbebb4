// The popover's two views: the scan-mode chooser (six mode views and the
// settings button's place) and the progress view (an animated picture and the
// progress text the principal object builds).
//
// Coordinates inside a view follow the Mac's layout rules (origin bottom
// left); kr::geometry::toQt turns each frame into the widget's own. Main
// thread only, except the progress animation thread, which only reads its
// stop flag and hands each picture to the main thread.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include <atomic>
#include <thread>
#include <vector>

class KRMVScanModeView;

class KRMVScanModeViewDelegate {
 public:
  virtual ~KRMVScanModeViewDelegate() = default;
  virtual void scanModeSelecedIndex(int index) = 0;
};

// One scan mode: its picture and title; drawn on the three-part button
// background when selected. A press while scanning is ignored.
class KRMVScanModeView final : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kModeCount = 6;
  static constexpr int kSize = 116;

  // The title key and picture name of a scan mode (0 to 5); null outside.
  static const char* titleKey(int index);
  static const char* imageName(int index);

  KRMVScanModeView(const QRect& frame, int scanMode, QWidget* parent = nullptr);

  void setScanModeIndex(int index);
  int scanModeIndex() const { return scanModeIndex_; }
  bool bSelected() const { return bSelected_; }
  void setBSelected(bool selected) { bSelected_ = selected; }
  bool bScanning() const { return bScanning_; }
  void setBScanning(bool scanning) { bScanning_ = scanning; }
  KRMVScanModeViewDelegate* delegate() const { return delegate_; }
  void setDelegate(KRMVScanModeViewDelegate* delegate) { delegate_ = delegate; }

  QLabel* txtTitle() const { return txtTitle_; }
  QLabel* imageView() const { return imageView_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  KRMVScanModeViewDelegate* delegate_ = nullptr;
  QLabel* txtTitle_ = nullptr;
  QLabel* imageView_ = nullptr;
  bool bSelected_ = false;
  bool bScanning_ = false;
  int scanModeIndex_ = 0;
};

class KRMVNormalPopoverViewControllerDelegate {
 public:
  virtual ~KRMVNormalPopoverViewControllerDelegate() = default;
  virtual void changeScanMode(int index) = 0;
};

// The scan-mode chooser. The view is the controller (a widget of fixed size).
class KRMVNormalPopoverViewController : public QWidget, public KRMVScanModeViewDelegate {
  Q_OBJECT
 public:
  explicit KRMVNormalPopoverViewController(QWidget* parent = nullptr);
  ~KRMVNormalPopoverViewController() override;

  // Sets every mode view's scanning flag; the first call places the mode
  // views in their containers (when the view has them).
  void constructWithStatus(bool scanning);
  // Marks the mode at that list position selected and every other one not.
  void setSelectedScanMode(int index);
  void scanModeSelecedIndex(int index) override;

  QWidget* settingView() const { return settingView_; }
  void setSettingView(QWidget* view) { settingView_ = view; }
  KRMVNormalPopoverViewControllerDelegate* delegate() const { return delegate_; }
  void setDelegate(KRMVNormalPopoverViewControllerDelegate* delegate) { delegate_ = delegate; }

  // The mode views in mode order (empty before the first constructWithStatus).
  const std::vector<KRMVScanModeView*>& arrScanModeCtrl() const { return arrScanModeCtrl_; }
  KRMVScanModeView* modeView(int index) const;

 protected:
  // The container of each mode, in mode order; empty for a view without them.
  std::vector<QWidget*> containers_;
  QWidget* settingView_ = nullptr;
  QLabel* txtScanMode_ = nullptr;
  void paintEvent(QPaintEvent* event) override;

 private:
  KRMVScanModeView* modeViews_[KRMVScanModeView::kModeCount] = {};
  std::vector<KRMVScanModeView*> arrScanModeCtrl_;
  KRMVNormalPopoverViewControllerDelegate* delegate_ = nullptr;
};

// The progress view: "progress-1" .. "progress-5" in turn every 0.2 s while a
// job runs, beside the progress text.
class KRMVProcessPopoverViewController final : public KRMVNormalPopoverViewController {
  Q_OBJECT
 public:
  static constexpr int kFrameCount = 5;

  explicit KRMVProcessPopoverViewController(QWidget* parent = nullptr);
  // Stops a running animation and waits for its thread.
  ~KRMVProcessPopoverViewController() override;

  // A text: shown, and the animation runs (started unless it runs). Null:
  // the animation is asked to stop; the text stays.
  void updateProcessInfo(const QString& text);
  void startAnimateIconThread();

  QLabel* txtProcessInfo() const { return txtProcessInfo_; }
  QLabel* animationImage() const { return animationImage_; }
  // True from the animation thread's start until it has left its loop.
  bool animationRunning() const { return running_.load(); }
  // The picture shown now (1 to 5; 0 before the first).
  int shownFrame() const { return shownFrame_; }

 private:
  void animateIconThread();
  void showFrame(int frame);

  QLabel* txtProcessInfo_ = nullptr;
  QLabel* animationImage_ = nullptr;
  std::atomic<bool> bQuitThread_{false};
  std::atomic<bool> running_{false};
  std::thread threadAnimation_;
  int shownFrame_ = 0;
};
