// The settings window's widgets: the window (a toolbar of pane items above a
// content area that holds one pane view at a time), its toolbar items and the
// invisible cover that blocks all input while the manager shows a dialog.
//
// The window's frame is its whole client area, toolbar included; "chrome" is
// that height minus the content area's (the toolbar's height). Window-manager
// decorations are not part of it. The window belongs to its controller
// (KRMVSettingWndCtroller), which places, resizes and covers it; the pane views
// are children of the content area. Main thread only.
#pragma once

#include <QButtonGroup>
#include <QPointer>
#include <QToolButton>
#include <QWidget>

#include <vector>

// One toolbar item: a pane's tag, an identifier (the Wi-Fi item's is "Wi-Fi")
// and the pane's view (not owned).
class KRMVToolbarItem : public QToolButton {
  Q_OBJECT
 public:
  KRMVToolbarItem(int tag, const QString& itemIdentifier, const QString& label, QWidget* parent = nullptr);

  int tag() const { return tag_; }
  const QString& itemIdentifier() const { return itemIdentifier_; }
  QWidget* paneView() const { return paneView_; }
  void setPaneView(QWidget* view) { paneView_ = view; }

 private:
  int tag_;
  QString itemIdentifier_;
  QPointer<QWidget> paneView_;
};

// A transparent widget over the whole window that takes every mouse and key
// event, so nothing below it can be used.
class KRMVSettingCover : public QWidget {
  Q_OBJECT
 public:
  explicit KRMVSettingCover(QWidget* parent);

 protected:
  bool event(QEvent* e) override;
  void paintEvent(QPaintEvent*) override {}
};

class KRMVSettingWindow : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kToolbarHeight = 56;
  static constexpr int kWindowWidth = 600;

  explicit KRMVSettingWindow(QWidget* parent = nullptr);
  ~KRMVSettingWindow() override;

  QWidget* contentView() const { return contentView_; }
  QWidget* toolbar() const { return toolbar_; }
  KRMVSettingCover* cover() const { return cover_; }

  // The toolbar's items, in order. Adding puts the item at the end.
  void addToolbarItem(KRMVToolbarItem* item);
  // Removes (and deletes) every item with this tag.
  void removeToolbarItemsWithTag(int tag);
  const std::vector<KRMVToolbarItem*>& toolbarItems() const { return items_; }
  KRMVToolbarItem* toolbarItemWithTag(int tag) const;
  // The selected item's identifier (empty when none); selecting an unknown
  // identifier changes nothing and returns false.
  QString selectedItemIdentifier() const;
  bool setSelectedItemIdentifier(const QString& identifier);

  // The pane view the content area shows (its first subview), or null.
  QWidget* shownPane() const { return shownPane_; }
  // Shows `pane` in place of the current one at the content area's top left,
  // the content area's width and the pane's own height.
  void replacePane(QWidget* pane);
  // Window height minus content height.
  int chromeHeight() const;
  // Gives the window `frame` and lays its children out at once (a hidden
  // window gets its resize event only when shown).
  void setFrame(const QRect& frame);

  // The time a resize to `frame` takes (ms): the standard rate (0.2 s per 150
  // pixels of change) but never more than 0.25 s.
  int animationResizeTime(const QRect& frame) const;

 signals:
  void toolbarItemClicked(KRMVToolbarItem* item);
  // The window is about to close (not sent while the cover is up: a covered
  // window cannot be closed).
  void windowWillClose();
  // The window became the active window.
  void windowDidBecomeKey();

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void layoutChildren();

  QWidget* toolbar_;
  QWidget* contentView_;
  KRMVSettingCover* cover_;
  QButtonGroup group_;
  std::vector<KRMVToolbarItem*> items_;
  QPointer<QWidget> shownPane_;
};
