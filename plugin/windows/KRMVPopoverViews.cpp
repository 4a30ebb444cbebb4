/*
 * Draws the popover's two faces and reports clicks on scan modes. A press goes from the mode view
 * to the chooser, which tells its own delegate and then marks the chosen mode. The progress view
 * inherits the chooser but drops its containers and title, so its mode views stay unplaced and
 * serve as a list. Its animation thread picks frame numbers and queues them to the main thread,
 * which does the drawing; two atomic flags carry the stop request and the running state.
 */
#include "KRMVPopoverViews.h"

#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "KRMVCommonFuc.h"
#include "KRMVImages.h"
#include "KrScreenGeometry.h"

namespace {

using kr::geometry::MacRect;

struct ScanModeEntry {
  const char* titleKey;
  const char* imageName;
};

constexpr ScanModeEntry kScanModes[KRMVScanModeView::kModeCount] = {
    {"IDS_SCAN_MODE_AUTO_TITLE", "auto-lg"},         {"IDS_SCAN_MODE_DOC_PDF_TITLE", "documentspdf-lg"},
    {"IDS_SCAN_MODE_DOC_JPG_TITLE", "documentsjpg-lg"}, {"IDS_SCAN_MODE_CARD_TITLE", "b-cards-lg"},
    {"IDS_SCAN_MODE_RECEIPTS_TITLE", "receipts-lg"}, {"IDS_SCAN_MODE_PHOTO_TITLE", "photos-lg"},
};

QColor grey(double level) { return QColor::fromRgbF(level, level, level, 1.0); }

// Places `child` at a frame given from its parent's bottom-left corner.
void placeMac(QWidget* child, const MacRect& frame, int parentHeight) {
  child->setGeometry(kr::geometry::toQt(frame, parentHeight));
}

// The popover's panel: a rounded face in the window colour.
void paintPanel(QWidget* w) {
  QPainter painter(w);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  // The half-pixel inset keeps the one-pixel outline wholly inside the widget; drawn on the edge
  // itself, half of it would be cut off.
  path.addRoundedRect(QRectF(w->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(path, w->palette().color(QPalette::Window));
  painter.setPen(grey(0.75));
  painter.drawPath(path);
}

QString localized(const char* key) { return KRMVCommonFuc::localizedString(QString::fromLatin1(key)); }

// The normal view: a title row with the settings button, then two rows of three modes.
constexpr int kNormalWidth = 3 * KRMVScanModeView::kSize + 12;
// With modes of 116 the chooser is 3 * 116 + 12 = 360 wide and 2 * 116 + 12 + 34 = 278 high: a
// margin of 6 around the grid and 34 for the title row.
constexpr int kNormalHeight = 2 * KRMVScanModeView::kSize + 12 + 34;
// The progress view.
constexpr int kProcessWidth = 300;
constexpr int kProcessHeight = 96;

}  // namespace

// ---- KRMVScanModeView

const char* KRMVScanModeView::titleKey(int index) {
  return index >= 0 && index < kModeCount ? kScanModes[index].titleKey : nullptr;
}

const char* KRMVScanModeView::imageName(int index) {
  return index >= 0 && index < kModeCount ? kScanModes[index].imageName : nullptr;
}

KRMVScanModeView::KRMVScanModeView(const QRect& frame, int scanMode, QWidget* parent) : QWidget(parent) {
  setGeometry(frame);
  const int w = frame.width();
  const int h = frame.height();
  imageView_ = new QLabel(this);
  // In a view 116 wide the picture starts at x = (116 - 64) / 2 = 26. Its bottom edge at 36 is
  // where the title, 30 high from 6, ends.
  placeMac(imageView_, MacRect{(w - 64) / 2.0, 36, 64, 64}, h);
  imageView_->setAlignment(Qt::AlignCenter);
  txtTitle_ = new QLabel(this);
  placeMac(txtTitle_, MacRect{6, 6, w - 12.0, 30}, h);
  txtTitle_->setAlignment(Qt::AlignCenter);
  txtTitle_->setWordWrap(true);
  QFont font = txtTitle_->font();
  font.setPointSize(11);
  txtTitle_->setFont(font);
  QPalette pal = txtTitle_->palette();
  pal.setColor(QPalette::WindowText, grey(0.3));
  txtTitle_->setPalette(pal);
  setScanModeIndex(scanMode);
}

// An index outside 0 to 5 keeps the old picture and title but is still stored, and a later press
// reports it. The selection is cleared in either case.
void KRMVScanModeView::setScanModeIndex(int index) {
  if (const char* key = titleKey(index)) {
    imageView_->setPixmap(krmv::pluginImage(QString::fromLatin1(imageName(index)), QSize(64, 64)));
    txtTitle_->setText(localized(key));
  }
  scanModeIndex_ = index;
  bSelected_ = false;
}

void KRMVScanModeView::paintEvent(QPaintEvent* event) {
  if (!bSelected_) {
    QWidget::paintEvent(event);
    return;
  }
  // The three-part button face across the bounds: fixed ends, stretched middle.
  QPainter painter(this);
  painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter.setOpacity(1.0);
  const QPixmap left = krmv::pluginImage(QStringLiteral("menu-button-bg-left"));
  const QPixmap mid = krmv::pluginImage(QStringLiteral("menu-button-bg-mid"));
  const QPixmap right = krmv::pluginImage(QStringLiteral("menu-button-bg-right"));
  // A missing end piece counts as zero wide, so the middle then stretches to that edge.
  const int lw = left.isNull() ? 0 : left.width();
  const int rw = right.isNull() ? 0 : right.width();
  if (!left.isNull()) painter.drawPixmap(QRect(0, 0, lw, height()), left);
  if (!mid.isNull()) painter.drawPixmap(QRect(lw, 0, width() - lw - rw, height()), mid);
  if (!right.isNull()) painter.drawPixmap(QRect(width() - rw, 0, rw, height()), right);
}

void KRMVScanModeView::mousePressEvent(QMouseEvent* event) {
  if (bScanning_) {
    event->accept();
    return;
  }
  if (delegate_ != nullptr) delegate_->scanModeSelecedIndex(scanModeIndex_);
  // The base handler ignores the event, so the press goes on to the parent widgets; a press during
  // a scan is accepted above and stops here.
  QWidget::mousePressEvent(event);
}

// ---- KRMVNormalPopoverViewController

KRMVNormalPopoverViewController::KRMVNormalPopoverViewController(QWidget* parent) : QWidget(parent) {
  setFixedSize(kNormalWidth, kNormalHeight);
  for (int i = 0; i < KRMVScanModeView::kModeCount; ++i) {
    // Made without a parent: the views get one in constructWithStatus, and the destructor deletes
    // those that never did.
    modeViews_[i] = new KRMVScanModeView(QRect(0, 0, KRMVScanModeView::kSize, KRMVScanModeView::kSize), i);
    modeViews_[i]->setDelegate(this);
  }
  txtScanMode_ = new QLabel(this);
  placeMac(txtScanMode_, MacRect{12, kNormalHeight - 30.0, 220, 22}, kNormalHeight);
  txtScanMode_->setText(localized("IDS_SCAN_MODE"));
  QPalette pal = txtScanMode_->palette();
  pal.setColor(QPalette::WindowText, grey(0.235));
  txtScanMode_->setPalette(pal);
  settingView_ = new QWidget(this);
  placeMac(settingView_, MacRect{kNormalWidth - 40.0, kNormalHeight - 32.0, 28, 28}, kNormalHeight);
  for (int i = 0; i < KRMVScanModeView::kModeCount; ++i) {
    auto* container = new QWidget(this);
    const int col = i % 3;
    const int row = i / 3;  // row 0 is the upper one
    // Rows count from the top but frames from the bottom, hence 1 - row. Mode 1 (column 1, row 0)
    // lands at x = 122, y = 122, and mode 4 (column 1, row 1) at x = 122, y = 6.
    placeMac(container,
             MacRect{6.0 + col * KRMVScanModeView::kSize, 6.0 + (1 - row) * KRMVScanModeView::kSize,
                     double(KRMVScanModeView::kSize), double(KRMVScanModeView::kSize)},
             kNormalHeight);
    containers_.push_back(container);
  }
}

KRMVNormalPopoverViewController::~KRMVNormalPopoverViewController() {
  // Mode views never placed in a container have no parent.
  for (KRMVScanModeView* v : modeViews_) {
    if (v->parent() == nullptr) delete v;
  }
}

void KRMVNormalPopoverViewController::constructWithStatus(bool scanning) {
  // The flags are set before the early return, so later calls still update them although the views
  // are placed once.
  for (KRMVScanModeView* v : modeViews_) v->setBScanning(scanning);
  if (!arrScanModeCtrl_.empty()) return;
  for (int i = 0; i < KRMVScanModeView::kModeCount; ++i) {
    KRMVScanModeView* v = modeViews_[i];
    // The progress view has no containers, so its mode views go into the list without a parent and
    // are not shown.
    if (static_cast<size_t>(i) < containers_.size()) {
      v->setParent(containers_[i]);
      v->move(0, 0);
      v->show();
    }
    arrScanModeCtrl_.push_back(v);
  }
}

KRMVScanModeView* KRMVNormalPopoverViewController::modeView(int index) const {
  return index >= 0 && index < KRMVScanModeView::kModeCount ? modeViews_[index] : nullptr;
}

// Before the first constructWithStatus the list is empty and this does nothing. An index that
// matches no position clears every selection.
void KRMVNormalPopoverViewController::setSelectedScanMode(int index) {
  for (size_t i = 0; i < arrScanModeCtrl_.size(); ++i) {
    arrScanModeCtrl_[i]->setBSelected(static_cast<int>(i) == index);
    arrScanModeCtrl_[i]->update();
  }
}

void KRMVNormalPopoverViewController::scanModeSelecedIndex(int index) {
  if (delegate_ != nullptr) delegate_->changeScanMode(index);
  setSelectedScanMode(index);
}

void KRMVNormalPopoverViewController::paintEvent(QPaintEvent*) { paintPanel(this); }

// ---- KRMVProcessPopoverViewController

KRMVProcessPopoverViewController::KRMVProcessPopoverViewController(QWidget* parent)
    : KRMVNormalPopoverViewController(parent) {
  // This view shows no mode views and no title: only the picture, the text and the settings button.
  for (QWidget* c : containers_) delete c;
  // The base class still looks at this list in constructWithStatus; emptying it keeps that method
  // from using the deleted containers.
  containers_.clear();
  delete txtScanMode_;
  txtScanMode_ = nullptr;
  setFixedSize(kProcessWidth, kProcessHeight);
  placeMac(settingView_, MacRect{kProcessWidth - 40.0, kProcessHeight - 32.0, 28, 28}, kProcessHeight);
  animationImage_ = new QLabel(this);
  placeMac(animationImage_, MacRect{14, 24, 48, 48}, kProcessHeight);
  animationImage_->setAlignment(Qt::AlignCenter);
  animationImage_->setPixmap(krmv::pluginImage(QStringLiteral("progress-1"), QSize(48, 48)));
  txtProcessInfo_ = new QLabel(this);
  placeMac(txtProcessInfo_, MacRect{74, 30, kProcessWidth - 124.0, 36}, kProcessHeight);
  txtProcessInfo_->setWordWrap(true);
  QPalette pal = txtProcessInfo_->palette();
  pal.setColor(QPalette::WindowText, grey(0.235));
  txtProcessInfo_->setPalette(pal);
}

// The thread works on this object's members, so it must be joined before they are destroyed.
// Frames still queued at that point are discarded by Qt together with their receiver.
KRMVProcessPopoverViewController::~KRMVProcessPopoverViewController() {
  bQuitThread_ = true;
  if (threadAnimation_.joinable()) threadAnimation_.join();
}

void KRMVProcessPopoverViewController::updateProcessInfo(const QString& text) {
  // Null and empty differ here: an empty but non-null string is shown as a blank text and keeps
  // the animation running.
  if (text.isNull()) {
    bQuitThread_ = true;
    return;
  }
  // Cleared before the start, because a new thread that found the flag set would leave its loop at
  // once.
  bQuitThread_ = false;
  startAnimateIconThread();
  txtProcessInfo_->setText(text);
}

void KRMVProcessPopoverViewController::startAnimateIconThread() {
  if (running_.load()) return;
  // A thread that has left its loop is joined before the next one starts.
  if (threadAnimation_.joinable()) threadAnimation_.join();
  // Set here and not in the thread, so that a second call made before the thread gets going does
  // not start another. Assigning to a std::thread that is still joinable would end the program,
  // hence the join above.
  running_ = true;
  threadAnimation_ = std::thread([this] { animateIconThread(); });
}

void KRMVProcessPopoverViewController::animateIconThread() {
  // The frames run 1, 2, 3, 4, 5 and back to 1, since 5 % 5 + 1 = 1.
  for (int frame = 1; !bQuitThread_.load(); frame = frame % kFrameCount + 1) {
    // Pixmaps and labels belong to the main thread, so the number is copied into a queued call
    // instead of being drawn here.
    QMetaObject::invokeMethod(this, [this, frame] { showFrame(frame); }, Qt::QueuedConnection);
    krmv::SleepWithFlag(0.2, &bQuitThread_);
  }
  running_ = false;
}

void KRMVProcessPopoverViewController::showFrame(int frame) {
  shownFrame_ = frame;
  animationImage_->setPixmap(krmv::pluginImage(QStringLiteral("progress-%1").arg(frame), QSize(48, 48)));
}
