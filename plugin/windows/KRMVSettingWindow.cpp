/*
 * Lays out the settings window as a fixed-height toolbar strip, a content area below it and an
 * input-blocking cover over both. A click on an item leaves as a signal carrying that item, and
 * the receiver decides whether replacePane() is called. The constructor, setFrame() and resize
 * events share layoutChildren() for the geometry. The cover's visibility is shared state: while it
 * is visible, closeEvent() refuses to close and layout keeps the cover on top.
 */
#include "KRMVSettingWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

KRMVToolbarItem::KRMVToolbarItem(int tag, const QString& itemIdentifier, const QString& label, QWidget* parent)
    : QToolButton(parent), tag_(tag), itemIdentifier_(itemIdentifier) {
  setText(label);
  setCheckable(true);
  setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  setAutoRaise(true);
  setObjectName(itemIdentifier);
}

KRMVSettingCover::KRMVSettingCover(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_NoSystemBackground);
  setAutoFillBackground(false);
  setFocusPolicy(Qt::StrongFocus);
  hide();
}

bool KRMVSettingCover::event(QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    // Accepting the override makes Qt deliver the key as an ordinary press, which is taken here
    // too, instead of triggering a shortcut.
    case QEvent::ShortcutOverride:
      // Taken here, so neither the widgets below nor the window see it
      // (Tab included: focus cannot leave the cover).
      e->accept();
      return true;
    default:
      return QWidget::event(e);
  }
}

KRMVSettingWindow::KRMVSettingWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), toolbar_(new QWidget(this)), contentView_(new QWidget(this)),
      cover_(new KRMVSettingCover(this)) {
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  contentView_->setObjectName(QStringLiteral("contentView"));
  auto* row = new QHBoxLayout(toolbar_);
  row->setContentsMargins(8, 2, 8, 2);
  row->setSpacing(2);
  // The stretch stays the last entry of the row; addToolbarItem() relies on that when it inserts
  // at count() - 1.
  row->addStretch(1);
  group_.setExclusive(true);
  // buttonClicked comes from clicks, not from setChecked(), so setSelectedItemIdentifier() does
  // not emit toolbarItemClicked. The cast holds because addToolbarItem() fills the group with
  // toolbar items.
  connect(&group_, &QButtonGroup::buttonClicked, this,
          [this](QAbstractButton* b) { emit toolbarItemClicked(static_cast<KRMVToolbarItem*>(b)); });
  resize(kWindowWidth, kToolbarHeight);
  layoutChildren();
}

KRMVSettingWindow::~KRMVSettingWindow() = default;

void KRMVSettingWindow::addToolbarItem(KRMVToolbarItem* item) {
  item->setParent(toolbar_);
  auto* row = static_cast<QHBoxLayout*>(toolbar_->layout());
  // Before the closing stretch, so the items stay together on the left.
  row->insertWidget(row->count() - 1, item);
  group_.addButton(item);
  items_.push_back(item);
}

void KRMVSettingWindow::removeToolbarItemsWithTag(int tag) {
  for (auto it = items_.begin(); it != items_.end();) {
    if ((*it)->tag() != tag) {
      ++it;
      continue;
    }
    group_.removeButton(*it);
    delete *it;
    // erase() returns the following entry, so neighbouring items with the same tag are not
    // skipped.
    it = items_.erase(it);
  }
}

KRMVToolbarItem* KRMVSettingWindow::toolbarItemWithTag(int tag) const {
  for (KRMVToolbarItem* item : items_)
    if (item->tag() == tag) return item;
  return nullptr;
}

QString KRMVSettingWindow::selectedItemIdentifier() const {
  // Null when no item is checked, for example after the checked one was removed.
  auto* item = static_cast<KRMVToolbarItem*>(group_.checkedButton());
  return item ? item->itemIdentifier() : QString();
}

bool KRMVSettingWindow::setSelectedItemIdentifier(const QString& identifier) {
  for (KRMVToolbarItem* item : items_) {
    if (item->itemIdentifier() == identifier) {
      item->setChecked(true);
      return true;
    }
  }
  return false;
}

void KRMVSettingWindow::replacePane(QWidget* pane) {
  // The old pane is hidden but stays a child of the content area, ready to be shown again. A null
  // pane leaves the area empty.
  if (shownPane_ && shownPane_ != pane) shownPane_->hide();
  shownPane_ = pane;
  if (pane) {
    pane->setParent(contentView_);
    pane->setGeometry(0, 0, contentView_->width(), pane->height());
    // Needed because a change of parent hides a widget.
    pane->show();
  }
}

int KRMVSettingWindow::chromeHeight() const { return height() - contentView_->height(); }

void KRMVSettingWindow::setFrame(const QRect& frame) {
  setGeometry(frame);
  layoutChildren();
}

int KRMVSettingWindow::animationResizeTime(const QRect& frame) const {
  // The largest of the four edge and size changes sets the time: 90 pixels give 0.2 * 90 / 150 =
  // 0.12 s, so 120 ms; 300 pixels would give 0.4 s and are cut to 250 ms.
  const int change = std::max({std::abs(frame.x() - x()), std::abs(frame.y() - y()),
                               std::abs(frame.width() - width()), std::abs(frame.height() - height())});
  const double seconds = 0.2 * change / 150.0;
  return static_cast<int>(std::lround(std::min(seconds, 0.25) * 1000));
}

void KRMVSettingWindow::layoutChildren() {
  toolbar_->setGeometry(0, 0, width(), kToolbarHeight);
  contentView_->setGeometry(0, kToolbarHeight, width(), std::max(0, height() - kToolbarHeight));
  // The pane keeps its own height and stays at the top of the content area.
  if (shownPane_) shownPane_->setGeometry(0, 0, contentView_->width(), shownPane_->height());
  cover_->setGeometry(rect());
  if (cover_->isVisible()) cover_->raise();
}

void KRMVSettingWindow::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  layoutChildren();
}

void KRMVSettingWindow::keyPressEvent(QKeyEvent* e) {
  // Ctrl-W closes the window (the desktop's form of the close-window key).
  if (e->key() == Qt::Key_W && (e->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
    // Goes through closeEvent(), so a covered window refuses this as well.
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void KRMVSettingWindow::closeEvent(QCloseEvent* e) {
  if (cover_->isVisible()) {
    e->ignore();
    return;
  }
  // Sent before the window is hidden, so a directly connected slot can still read its frame and
  // focus.
  emit windowWillClose();
  e->accept();
}

void KRMVSettingWindow::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // This event comes on losing activation too, hence the second test.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) emit windowDidBecomeKey();
}
