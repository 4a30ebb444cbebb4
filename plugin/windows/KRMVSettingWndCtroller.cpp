/*
 * Runs the settings window from its first showing to its closing: builds it on demand, places it,
 * swaps and fills its panes, and saves its frame. showSettingsWnd() selects the first pane,
 * settles tempWindowFrame_, clamps it to the screen and then shows the window; windowWillClose()
 * stores the frame and renews tempWindowFrame_ for the next showing. A toolbar click passes
 * through toolbarItemClicked(), preparePane() and switchToView(), which ends in setWindowFrame().
 * The device state, network flag and enable flag may arrive before the window exists, so they are
 * kept in members and applied later.
 */
#include "KRMVSettingWndCtroller.h"

#include <QApplication>
#include <QStyle>

#include "KRMVAboutController.h"
#include "KRMVBundleController.h"
#include "KRMVCommonFuc.h"
#include "KRMVCommonSettingsController.h"
#include "KRMVDocumentSettingsController.h"
#include "KRMVOtherSettingsController.h"
#include "KRMVSettingWindow.h"
#include "KRMVSettingWindowFrame.h"
#include "KRMVSettingsInfo.h"
#include "KRNotificationCenter.h"
#include "KrBundleCore.h"

using kr::geometry::MacRect;
namespace frame = krmv::settingwnd;

namespace {

KRNotificationCenter& center() { return KRNotificationCenter::defaultCenter(); }

QString localized(const char* key) {
  const QString text = KRMVCommonFuc::localizedString(QString::fromLatin1(key));
  // Only a null text falls back to the key; an empty but non-null one is returned as it is.
  return text.isNull() ? QString::fromLatin1(key) : text;
}

// The integer under `key` of the state's "Device info" when it is a number.
std::optional<qlonglong> deviceInfoNumber(const std::optional<QVariantMap>& state, const char* key) {
  if (!state) return std::nullopt;
  const QVariant info = state->value(QString::fromLatin1(kKRMVKeyDeviceInfo));
  if (info.typeId() != QMetaType::QVariantMap) return std::nullopt;
  const QVariant v = info.toMap().value(QString::fromLatin1(key));
  // The type is checked because toLongLong() would also convert a text such as "1", which must not
  // count as a number here. A missing key gives an invalid variant and ends in the default case.
  switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
      return v.toLongLong();
    default:
      return std::nullopt;
  }
}

// The toolbar's items: tag, label key, icon.
struct ToolbarItemDef {
  int tag;
  const char* labelKey;
  QStyle::StandardPixmap icon;
};
// The order here is the toolbar's order, and the first entry is the pane each showing starts with.
// Each tag also indexes paneViews in awakeFromNib(), so tags and that array must change together.
constexpr ToolbarItemDef kItems[] = {
    {KRMVSettingWndCtroller::kPaneGeneral, "IDS_SETTING_TOOLBAR_GENERAL", QStyle::SP_FileDialogDetailedView},
    {KRMVSettingWndCtroller::kPaneDocuments, "IDS_SETTING_TOOLBAR_DOCUMENTS", QStyle::SP_FileIcon},
    {KRMVSettingWndCtroller::kPaneBusinessCards, "IDS_SETTING_TOOLBAR_BUSINESSCARDS", QStyle::SP_FileDialogInfoView},
    {KRMVSettingWndCtroller::kPaneReceipts, "IDS_SETTING_TOOLBAR_RECEIPTS", QStyle::SP_FileDialogListView},
    {KRMVSettingWndCtroller::kPanePhotographs, "IDS_SETTING_TOOLBAR_PHOTOGRAPHS", QStyle::SP_DesktopIcon},
    {KRMVSettingWndCtroller::kPaneInformation, "IDS_SETTING_TOOLBAR_INFORMATION", QStyle::SP_MessageBoxInformation},
    {KRMVSettingWndCtroller::kPaneWiFi, "IDS_SETTING_TOOLBAR_WIFI", QStyle::SP_DriveNetIcon},
};

// The pane subview that takes the keyboard first: the one whose "tag" property is 10.
QWidget* initialFirstResponder(QWidget* pane) {
  // Searches all descendants of the pane, not just its direct children. A null result makes
  // switchToView() leave the focus alone.
  for (QWidget* w : pane->findChildren<QWidget*>()) {
    const QVariant tag = w->property("tag");
    if (tag.isValid() && tag.toInt() == 10) return w;
  }
  return nullptr;
}

}  // namespace

KRMVSettingWndCtroller::KRMVSettingWndCtroller(const QString& windowNibName) : windowNibName_(windowNibName) {}

KRMVSettingWndCtroller::~KRMVSettingWndCtroller() {
  if (animation_) animation_->stop();
  // The window owns the pane views; the controllers only guard them.
  window_.reset();
}

void KRMVSettingWndCtroller::awakeFromNib() {
  window_ = std::make_unique<KRMVSettingWindow>();
  window_->setObjectName(windowNibName_);
  window_->setWindowTitle(localized("IDS_SETTING_WINDOW_TITLE"));
  QWidget* content = window_->contentView();
  commonSettingsCtl_ = std::make_unique<KRMVCommonSettingsController>(content);
  documentSettingsCtl_ = std::make_unique<KRMVDocumentSettingsController>(content);
  otherSettingsCtl_ = std::make_unique<KRMVOtherSettingsController>(content);
  aboutCtl_ = std::make_unique<KRMVAboutController>(content);
  wifiSettingCtl_ = std::make_unique<KRMVWiFiSettingController>(content);

  // Indexed by pane tag. Seven panes share five views: tags 1 and 3 use the document view, tags 2
  // and 4 the other-settings view, and preparePane() tells the shared view which pane it stands
  // for.
  QWidget* const paneViews[] = {commonSettingsCtl_->view(), documentSettingsCtl_->view(), otherSettingsCtl_->view(),
                                documentSettingsCtl_->view(), otherSettingsCtl_->view(), aboutCtl_->view(),
                                wifiSettingCtl_->view()};
  for (const ToolbarItemDef& def : kItems) {
    const QString identifier =
        def.tag == kPaneWiFi ? QString::fromLatin1(kWiFiItemIdentifier) : QString::fromLatin1(def.labelKey);
    // Made without a parent; addToolbarItem() puts it under the toolbar, which then owns it.
    auto* item = new KRMVToolbarItem(def.tag, identifier, localized(def.labelKey));
    item->setIcon(window_->style()->standardIcon(def.icon));
    item->setPaneView(paneViews[def.tag]);
    window_->addToolbarItem(item);
  }
  connect(window_.get(), &KRMVSettingWindow::toolbarItemClicked, this,
          [this](KRMVToolbarItem* item) { toolbarItemClicked(item); });
  connect(window_.get(), &KRMVSettingWindow::windowWillClose, this, [this] { windowWillClose(); });
  connect(window_.get(), &KRMVSettingWindow::windowDidBecomeKey, this, [this] { windowDidBecomeKey(); });

  // The first item's pane, shown without animation.
  KRMVToolbarItem* first = window_->toolbarItems().front();
  window_->setSelectedItemIdentifier(first->itemIdentifier());
  switchToView(first->paneView(), false);

  // An installation without Wi-Fi scanning: the manager's Info.plist says so.
  if (const auto disable = kr::bundle::mainBundle().infoNumber("DisableWiFi"); disable && *disable != 0)
    window_->removeToolbarItemsWithTag(kPaneWiFi);

  // Changing a window flag hides a window that is showing, so this belongs before the first
  // show().
  window_->setWindowFlag(Qt::WindowStaysOnTopHint, true);
  bIsCovering_ = false;
  // Transparent until showSettingsWnd() has placed it.
  window_->setWindowOpacity(0.0);

  wifiSettingCtl_->setWifiDelegate(this);
  // The Wi-Fi controller did not exist when the device state and the network flag may have been
  // set, so both are handed over now. A missing firmware number counts as 0, while an unknown
  // network flag is not passed on at all.
  wifiSettingCtl_->setShouldUpdateFirmware(
      static_cast<int32_t>(deviceInfoNumber(dicDeviceInfo_, kKRMVKeyShouldUpdateFirmwareVersion).value_or(0)));
  if (deviceFoundInNet_) wifiSettingCtl_->setScannerFoundInWifiNet(*deviceFoundInNet_);
  bWiFiSetting_ = false;
  commonSettingsCtl_->setSupportOCRLanguage();
}

MacRect KRMVSettingWndCtroller::windowFrame() const {
  // Qt measures y downwards from the top, so the primary screen's height is needed to flip it.
  // setWindowFrame() uses the same height for the way back.
  return kr::geometry::toMac(window_->geometry(), kr::geometry::primaryHeight());
}

bool KRMVSettingWndCtroller::isAnimating() const {
  // The animation deletes itself when it stops and the guarded pointer then becomes null, so the
  // pointer is tested before the state.
  return animation_ && animation_->state() == QAbstractAnimation::Running;
}

void KRMVSettingWndCtroller::setWindowFrame(const MacRect& mac, bool animate, int durationMs) {
  const QRect target = kr::geometry::toQt(mac, kr::geometry::primaryHeight());
  // A running animation would keep writing its own geometry over the new frame. Stopped part-way,
  // it does not emit finished(), so a replaced resize gives no animationFinished().
  if (animation_) animation_->stop();
  // The immediate route emits no animationFinished() either; a caller waiting for that signal must
  // have started an animated resize.
  if (!animate || durationMs <= 0) {
    window_->setFrame(target);
    return;
  }
  auto* animation = new QPropertyAnimation(window_.get(), "geometry", this);
  animation->setDuration(durationMs);
  // No start value is set, so the animation begins at the window's current geometry, even one left
  // by an interrupted resize.
  animation->setEndValue(target);
  connect(animation, &QPropertyAnimation::finished, this, [this] { endAnimation(); });
  animation_ = animation;
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void KRMVSettingWndCtroller::endAnimation() { emit animationFinished(); }

void KRMVSettingWndCtroller::showSettingsWnd() {
  if (bWndShow_) return;
  // Widgets need a QApplication; a program without one has no settings window.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
    krmv::KRMVNSLog("the settings window needs a widget application");
    return;
  }
  if (!window_) awakeFromNib();

  const MacRect screen = kr::geometry::macFrame(kr::geometry::primaryScreen());
  KRMVToolbarItem* first = window_->toolbarItems().front();
  window_->setSelectedItemIdentifier(first->itemIdentifier());
  // Fits the window to the pane before placement, because defaultFrame() below takes the window's
  // current height.
  switchToView(first->paneView(), false);

  // Still zero only until the first placement. Later showings start from the frame
  // windowWillClose() left here and do not read the stored text again.
  if (tempWindowFrame_ == MacRect{}) {
    // A stored text that holds no rectangle with a size counts as none.
    MacRect stored;
    if (settingsInfo_ && !settingsInfo_->windowFrame().isNull())
      stored = frame::rectFromString(settingsInfo_->windowFrame());
    tempWindowFrame_ = stored.isEmpty() ? frame::defaultFrame(screen, window_->width(), window_->height()) : stored;
  }

  if (settingsInfo_) commonSettingsCtl_->setSettingsInfo(settingsInfo_);
  commonSettingsCtl_->set_delete(this);
  wifiSettingCtl_->setDelegate(this);

  // Runs on every showing, since the screens may have changed since the frame was kept.
  modifyCurrentWindowFrame();

  setWindowFrame(tempWindowFrame_, false, 0);
  window_->setWindowOpacity(1.0);
  window_->show();
  window_->raise();
  window_->activateWindow();
  bWndShow_ = true;

  // Must follow bWndShow_ = true, as setEnable() otherwise only records the value. Without an
  // earlier setEnable() call the window starts uncovered.
  setEnable(bSetCovered_ ? bEnable_ : true);
  // Matches the pane selected above, so a click on General does nothing until another pane has
  // been chosen.
  nCurrentPanle_ = kPaneGeneral;
}

void KRMVSettingWndCtroller::closeSettingsWnd() {
  if (!bWndShow_ || !window_) return;
  // The window ignores a close while its cover is visible, so the cover has to go first. bEnable_
  // is left as it is.
  if (bIsCovering_) {
    window_->cover()->hide();
    bIsCovering_ = false;
  }
  window_->close();
}

void KRMVSettingWndCtroller::modifyCurrentWindowFrame() {
  // The visible frame of the screen the frame is on (the primary one when it
  // is on none).
  const kr::geometry::ScreenGeometry on =
      kr::geometry::screenFor(kr::geometry::toQt(tempWindowFrame_, kr::geometry::primaryHeight()));
  const MacRect visible = kr::geometry::macVisibleFrame(on);
  tempWindowFrame_ = frame::clampToVisibleFrame(tempWindowFrame_, visible);
}

// Records the value before the early return, so that showSettingsWnd() can apply it later.
// bIsCovering_ follows the real state of the cover, and a repeated call with the same value
// changes nothing on screen.
void KRMVSettingWndCtroller::setEnable(bool enable) {
  bEnable_ = enable;
  bSetCovered_ = true;
  if (!bWndShow_ || !window_) return;
  KRMVSettingCover* cover = window_->cover();
  if (enable) {
    if (bIsCovering_) {
      cover->hide();
      bIsCovering_ = false;
    }
  } else if (!bIsCovering_) {
    cover->setGeometry(window_->rect());
    cover->show();
    cover->raise();
    // Key events go to the focus widget; without the focus on the cover, a control below it would
    // go on receiving typing.
    cover->setFocus(Qt::OtherFocusReason);
    bIsCovering_ = true;
  }
}

void KRMVSettingWndCtroller::deviceIsFoundInNet(bool found) {
  deviceFoundInNet_ = found;
  if (wifiSettingCtl_) wifiSettingCtl_->setScannerFoundInWifiNet(found);
}

void KRMVSettingWndCtroller::toolbarItemClicked(KRMVToolbarItem* item) {
  if (!window_ || item == nullptr) return;
  // The button group has already checked the clicked item when this runs, so refusing the switch
  // also means putting the selection back.
  if (bWiFiSetting_) {
    // The Wi-Fi pane is held while its operation runs.
    if (!window_->setSelectedItemIdentifier(QString::fromLatin1(kWiFiItemIdentifier))) {
      // Reached when the Wi-Fi item is not in the toolbar; the current pane's item gets the mark
      // instead.
      if (KRMVToolbarItem* current = window_->toolbarItemWithTag(nCurrentPanle_))
        window_->setSelectedItemIdentifier(current->itemIdentifier());
    }
    return;
  }
  if (item->tag() == nCurrentPanle_) return;
  nCurrentPanle_ = item->tag();
  preparePane(nCurrentPanle_);
  // Runs on a switch to any other pane, whether or not the Wi-Fi pane was the one left.
  if (nCurrentPanle_ != kPaneWiFi) {
    if (KRMVProgressIndicator* spinner = wifiSettingCtl_->ProgressIndicatorView()) {
      spinner->stopAnimation();
      spinner->hide();
    }
  }
  switchToView(item->paneView(), true);
}

// Brings a pane up to date before switchToView() shows it. This matters most for the shared views,
// which would otherwise appear with the type of the pane they last stood for.
void KRMVSettingWndCtroller::preparePane(int tag) {
  switch (tag) {
    case kPaneGeneral:
      commonSettingsCtl_->setSettingsInfo(settingsInfo_);
      break;
    case kPaneDocuments:
    case kPaneReceipts:
      // The pane tag doubles as the settings type, so this view receives 1 for Documents or 3 for
      // Receipts.
      documentSettingsCtl_->setU8SettingsType(static_cast<uint8_t>(tag));
      documentSettingsCtl_->setSettingsInfo(settingsInfo_);
      break;
    case kPaneBusinessCards:
    case kPanePhotographs:
      otherSettingsCtl_->setU8SettingsType(static_cast<uint8_t>(tag));
      otherSettingsCtl_->setSettingsInfo(settingsInfo_);
      break;
    case kPaneInformation:
      // Fresh counts first; then the last device state and scanning flags for the pane.
      center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdatePageRollerCount), nullptr);
      center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), this, dicDeviceInfo_);
      center().postNotificationName(QString::fromLatin1(kKRMVNoteSetResetEnable), nullptr, dicScanningFlag_);
      break;
    case kPaneWiFi:
      wifiSettingCtl_->setSettingsInfo(settingsInfo_);
      // A missing or non-numeric value is an empty optional, which does not equal 1, so it takes
      // the other branch and posts the last known state.
      if (deviceInfoNumber(dicDeviceInfo_, kKRMVKeyConnectedType) == 1) {
        center().postNotificationName(QString::fromLatin1(kKRMVNoteGetScannerInfo), nullptr);
      } else {
        center().postNotificationName(QString::fromLatin1(kKRMVNoteUpdateDeviceInfo), this, dicDeviceInfo_);
      }
      break;
    default:
      break;
  }
}

void KRMVSettingWndCtroller::switchToView(QWidget* view, bool animate) {
  if (!window_ || view == nullptr) return;
  const bool hadPane = window_->shownPane() != nullptr;
  // Skips just one combination: an animated switch while no pane is shown. An unanimated switch
  // always goes ahead, which is how the first pane gets in.
  if (!(animate && !hadPane)) {
    const MacRect target =
        frame::withHeightKeepingTop(windowFrame(), window_->chromeHeight() + view->height());
    // The target is the toolbar height plus the view's own height with the top edge fixed. With a
    // toolbar of 56, a window at y = 200 and 456 high has its top at 656; a view 300 high makes it
    // 356 high at y = 300.
    window_->replacePane(view);
    setWindowFrame(target, animate, kPaneSwitchDuration);
  }
  // Desktop keyboard navigation reaches every control, so the focus is kept
  // where it is; the pane's tagged subview takes it when the window next becomes active.
  if (QWidget* first = initialFirstResponder(view)) first->setFocus(Qt::OtherFocusReason);
}

void KRMVSettingWndCtroller::showSettingsAdvancend(KRMVCommonSettingView* view) {
  if (!window_ || view == nullptr) return;
  const MacRect target =
      frame::withHeightKeepingTop(windowFrame(), window_->chromeHeight() + view->desiredHeight());
  // animationResizeTime() compares with the widget's Qt geometry, so it needs the converted
  // rectangle, while setWindowFrame() takes the Mac one and converts it itself.
  setWindowFrame(target, true, window_->animationResizeTime(kr::geometry::toQt(target, kr::geometry::primaryHeight())));
}

void KRMVSettingWndCtroller::saveWindowFrame() {
  // A zero frame means the window was never placed, so there is no position worth storing.
  if (tempWindowFrame_ == MacRect{} || settingsInfo_ == nullptr) return;
  // The stored height is that of the collapsed General view, whichever pane is open at closing,
  // because the next showing starts on General. Position of the top edge and width come from the
  // window as it stands.
  const MacRect stored = frame::withHeightKeepingTop(
      windowFrame(), window_->chromeHeight() + commonSettingsCtl_->view()->collapsedHeight());
  settingsInfo_->setWindowFrame(frame::stringFromRect(stored));
}

MacRect KRMVSettingWndCtroller::modifyCurrentWindowHeight() const {
  return frame::withHeightKeepingTop(windowFrame(),
                                     window_->chromeHeight() + commonSettingsCtl_->view()->desiredHeight());
}

void KRMVSettingWndCtroller::windowWillClose() {
  // A resize still running ends where it was going, so the frame kept is the final one.
  if (isAnimating()) animation_->setCurrentTime(animation_->duration());
  // The frame has to be in the model before the model is saved on the next line.
  saveWindowFrame();
  if (settingsInfo_) settingsInfo_->saveInfoPlist();
  // Kept in memory with the desired height, not the collapsed one that was stored. With a toolbar
  // of 56, a collapsed height of 250 and a desired height of 400, the text holds 306 and this
  // frame 456.
  tempWindowFrame_ = modifyCurrentWindowHeight();
  if (QWidget* focus = window_->focusWidget()) focus->clearFocus();
  center().postNotificationName(QString::fromLatin1(kKRMVNoteCloseMainWindow), this);
  // Lets showSettingsWnd() run again. The flag is still true while the closing note above is
  // posted.
  bWndShow_ = false;
}

void KRMVSettingWndCtroller::windowDidBecomeKey() {
  // While covered, a modal dialog of the application keeps the keyboard.
  if (!bIsCovering_) return;
  QWidget* modal = QApplication::activeModalWidget();
  // A modal widget inside this window is left out, since activating it would only activate this
  // window again.
  if (modal && modal->window() != window_.get()) {
    modal->raise();
    modal->activateWindow();
  }
}
