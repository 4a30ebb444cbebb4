/*
 * Builds the application's menus, runs their actions and decides which items are enabled. An item
 * carries its role as data: slotOf turns the role into the action to run, validateMenuItem into an
 * enabled state. The Dock menu starts as a copy of a template from which
 * updateDockMenuItemsForDevices removes or renames items to suit the connected devices.
 * updateMenuItemsEnableForDevices then addresses the remaining items by position, so the two must
 * agree on the indexes. Monitor status and the m_bPickPane switch are read from the hub, which
 * also opens the windows.
 */
#include "KRMenuController.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QMenu>
#include <QMetaObject>
#include <QThread>
#include <QUrl>
#include <QVariantList>

#include <vector>

#include "KRAppGlobals.h"
#include "KRCommonApps.h"
#include "KRConfigKinds.h"
#include "KRConsoleLog.h"
#include "KRExtAppConfigController.h"
#include "KRHelpPage.h"
#include "KRLocalizedString.h"
#include "KRMsgNotify.h"
#include "KRScanControllerIface.h"
#include "KRUIController.h"
#include "KrFolders.h"
#include "KrStringFormat.h"
#include "NConfigMethods.h"

namespace {

using Slot = void (KRMenuController::*)();

// The action each role runs, for the menu bar's items and the Dock menu's copies alike.
Slot slotOf(KRMenuItemRole role) {
  // There is no default branch, so a compiler that checks enum switches can point out a role that
  // was added without an action.
  switch (role) {
    case KRMenuItemRole::About: return &KRMenuController::aboutAction;
    case KRMenuItemRole::Preferences: return &KRMenuController::preferencesAction;
    case KRMenuItemRole::MainWindowSetting: return &KRMenuController::openMainWindowSetting;
    case KRMenuItemRole::ProfileManager: return &KRMenuController::openProfileManagerSettingAction;
    case KRMenuItemRole::UsePP: return &KRMenuController::usePPAction;
    case KRMenuItemRole::SelectProfile: return &KRMenuController::selectProfileAction;
    case KRMenuItemRole::Quit: return &KRMenuController::quitAction;
    case KRMenuItemRole::DuplexScan: return &KRMenuController::duplexScanAction;
    case KRMenuItemRole::SimplexScan: return &KRMenuController::simplexScanAction;
    case KRMenuItemRole::LenkScan: return &KRMenuController::LenkScanAction;
    case KRMenuItemRole::PCWifi: return &KRMenuController::openPCWifiWndAction;
    case KRMenuItemRole::Manipulate: return &KRMenuController::openMainpAction;
    case KRMenuItemRole::Help: return &KRMenuController::helpAction;
    case KRMenuItemRole::HelpTrouble: return &KRMenuController::helpTroubleAction;
    case KRMenuItemRole::FAQ: return &KRMenuController::clickFAQAction;
    case KRMenuItemRole::Establish: return &KRMenuController::establishAction;
    case KRMenuItemRole::OnlineUpdate: return &KRMenuController::onlineUpdate;
    case KRMenuItemRole::SelectNetworkScanner: return &KRMenuController::selectNetworkScannerSelectAction;
    case KRMenuItemRole::None: break;
  }
  return nullptr;
}

// Reverses the setData of addItem. An action without data reads as 0.
KRMenuItemRole roleOf(const QAction* action) { return static_cast<KRMenuItemRole>(action->data().toInt()); }

const char* faqTitleKey() { return g_bIsEnglishLanguageVersion ? "FAQTitle" : "FAQTitleJP"; }

void log(uint16_t line, const char* function, const char* text) {
  ConsoleLogPrint(line, __FILE__, function, 0, text);
}

// Walks depth first and collects only the items that can be chosen: separators and the entries
// that open a submenu are left out, the submenu's own items are added in their place.
void collectActions(const QMenu* menu, QList<QAction*>* out) {
  for (QAction* a : menu->actions()) {
    if (a->isSeparator()) continue;
    if (a->menu()) collectActions(a->menu(), out);
    else out->append(a);
  }
}

// Item indexes of the built Dock menu for one device class (an empty pair:
// the class has no such items).
struct DockRow {
  // pairA holds the duplex and simplex scan items; pairB holds the second device's scan and the
  // scanner operation, as far as the class has them. Both follow the hub's answer whether a scan
  // is possible.
  std::vector<int> pairA, pairB;
  // The settings item.
  int itemC;
  // The profile manager and the profile selection, which are enabled together.
  std::vector<int> pairD;
  // The Wi-Fi item.
  int itemE;
};

}  // namespace

// The hub must not be null, as the actions use it unchecked. A null scanController is allowed: the
// scan actions then do nothing. Building only connects the menus, so no hub method is called
// before a menu is shown or an action runs.
KRMenuController::KRMenuController(KRUIController* hub, KRScanControllerIface* scanController, QuitFunction quit)
    : m_pUIController(hub), m_pScanController(scanController), m_quit(std::move(quit)) {
  buildMenuBar();
  buildDockTemplate();
}

KRMenuController::~KRMenuController() = default;

// ----- building the menus ---------------------------------------------------------------

QAction* KRMenuController::addItem(QMenu* menu, const char* titleKey, const char* objectName, KRMenuItemRole role,
                                   Slot slot) {
  QAction* action = menu->addAction(KRLocalizedString(QString::fromLatin1(titleKey)));
  action->setObjectName(QString::fromLatin1(objectName));
  action->setData(static_cast<int>(role));
  // A null slot leaves the item unconnected, which is how the Dock template is built. The
  // controller is the connection's context, so the connection ends with it and the captured
  // pointer cannot outlive it.
  if (slot) connect(action, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
  return action;
}

QMenu* KRMenuController::addSubmenu(QMenu* parent, const QString& title, const char* objectName) {
  QMenu* menu = parent->addMenu(title);
  menu->setObjectName(QString::fromLatin1(objectName));
  // The submenu's entry in its parent gets the same name, because copyMenu takes the entry's name
  // from the action and the submenu's from the menu.
  menu->menuAction()->setObjectName(QString::fromLatin1(objectName));
  watchMenu(menu);
  return menu;
}

void KRMenuController::watchMenu(QMenu* menu) {
  // The captured menu is the sender itself, so the pointer is valid whenever the signal fires.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { menuNeedsUpdate(menu); });
}

void KRMenuController::buildMenuBar() {
  using R = KRMenuItemRole;
  // The menu bar is modelled as a plain menu whose entries are the real menus; that lets
  // collectActions and refreshMenuBar treat all levels alike.
  m_menuBar = std::make_unique<QMenu>();
  m_menuBar->setObjectName(QStringLiteral("menuBar"));
  watchMenu(m_menuBar.get());

  // The application menu; the profile manager is its item 3 (the Dock menu
  // builder enables that item).
  m_menuMain = addSubmenu(m_menuBar.get(), KRLocalizedString(QStringLiteral("QorKrMon")), "applicationMenu");
  addItem(m_menuMain, "MenuAbout", "aboutAction", R::About, slotOf(R::About));
  addItem(m_menuMain, "MenuPreferences", "preferencesAction", R::Preferences, slotOf(R::Preferences));
  addItem(m_menuMain, "MenuSettings", "openMainWindowSettingAction", R::MainWindowSetting,
          slotOf(R::MainWindowSetting));
  // Kept in a member because its state is also set outside the validation, when the Dock items are
  // enabled.
  m_profileManagerAction = addItem(m_menuMain, "MenuProfileManager", "openProfileManagerSettingAction",
                                   R::ProfileManager, slotOf(R::ProfileManager));
  m_menuMain->addSeparator();
  addItem(m_menuMain, "MenuQuickLaunch", "usePPAction", R::UsePP, slotOf(R::UsePP));
  addItem(m_menuMain, "MenuSelectProfile", "selectProfileAction", R::SelectProfile, slotOf(R::SelectProfile));
  m_menuMain->addSeparator();
  addItem(m_menuMain, "MenuQuit", "quitAction", R::Quit, slotOf(R::Quit));

  m_menuBarScan = addSubmenu(m_menuBar.get(), KRLocalizedString(QStringLiteral("MenuScan")), "scanMenu");
  addItem(m_menuBarScan, "MenuDuplexScan", "duplexScanAction", R::DuplexScan, slotOf(R::DuplexScan));
  addItem(m_menuBarScan, "MenuSimplexScan", "simplexScanAction", R::SimplexScan, slotOf(R::SimplexScan));
  addItem(m_menuBarScan, "MenuScanSecondDevice", "LenkScanAction", R::LenkScan, slotOf(R::LenkScan));

  m_menuBarTools = addSubmenu(m_menuBar.get(), KRLocalizedString(QStringLiteral("MenuTools")), "toolsMenu");
  addItem(m_menuBarTools, "MenuPCWifi", "openPCWifiWndAction", R::PCWifi, slotOf(R::PCWifi));
  addItem(m_menuBarTools, "MenuScannerOperation", "openMainpAction", R::Manipulate, slotOf(R::Manipulate));

  // The FAQ is item 2 of the Help menu (the Dock menu builder retitles it).
  m_menuBarHelp = addSubmenu(m_menuBar.get(), KRLocalizedString(QStringLiteral("MenuHelp")), "helpMenu");
  addItem(m_menuBarHelp, "MenuHelpTopics", "helpAction", R::Help, slotOf(R::Help));
  addItem(m_menuBarHelp, "MenuTroubleHelp", "helpTroubleAction", R::HelpTrouble, slotOf(R::HelpTrouble));
  addItem(m_menuBarHelp, faqTitleKey(), "clickFAQAction", R::FAQ, slotOf(R::FAQ));
  addItem(m_menuBarHelp, "MenuEstablishConnection", "establishAction", R::Establish, slotOf(R::Establish));
  m_menuBarHelp->addSeparator();
  addItem(m_menuBarHelp, "MenuOnlineUpdate", "onlineUpdateAction", R::OnlineUpdate, slotOf(R::OnlineUpdate));
}

// The template's items carry their roles only: the built copy runs them.
void KRMenuController::buildDockTemplate() {
  using R = KRMenuItemRole;
  // The numbers at the line ends are the positions that the removals and the DockRow tables count
  // on. Inserting or moving an item here means adjusting both.
  m_menuDefaultDockMenu = std::make_unique<QMenu>();
  QMenu* dock = m_menuDefaultDockMenu.get();
  dock->setObjectName(QStringLiteral("defaultDockMenu"));
  addItem(dock, "MenuDuplexScan", "dockDuplexScanAction", R::DuplexScan, nullptr);            // 0
  addItem(dock, "MenuSimplexScan", "dockSimplexScanAction", R::SimplexScan, nullptr);         // 1
  addItem(dock, "MenuScanSecondDevice", "dockLenkScanAction", R::LenkScan, nullptr);          // 2
  dock->addSeparator();                                                                       // 3
  addItem(dock, "MenuSettings", "dockMainWindowSettingAction", R::MainWindowSetting, nullptr);  // 4
  addItem(dock, "MenuProfileManager", "dockProfileManagerAction", R::ProfileManager, nullptr);  // 5
  addItem(dock, "MenuSelectProfile", "dockSelectProfileAction", R::SelectProfile, nullptr);     // 6
  dock->addSeparator();                                                                       // 7
  addItem(dock, "MenuPCWifi", "dockPCWifiAction", R::PCWifi, nullptr);                         // 8
  dock->addSeparator();                                                                       // 9
  addItem(dock, "MenuScannerOperation", "dockMainpAction", R::Manipulate, nullptr);            // 10
  QMenu* help = dock->addMenu(KRLocalizedString(QStringLiteral("MenuHelp")));                 // 11
  help->setObjectName(QStringLiteral("dockHelpMenu"));
  help->menuAction()->setObjectName(QStringLiteral("dockHelpMenu"));
  addItem(help, "MenuHelpTopics", "dockHelpAction", R::Help, nullptr);                         // 0
  addItem(help, "MenuTroubleHelp", "dockHelpTroubleAction", R::HelpTrouble, nullptr);          // 1
  addItem(help, faqTitleKey(), "dockFAQAction", R::FAQ, nullptr);                              // 2
  help->addSeparator();                                                                       // 3
  addItem(help, "MenuEstablishConnection", "dockEstablishAction", R::Establish, nullptr);      // 4
  addItem(help, "MenuAbout", "dockAboutAction", R::About, nullptr);                            // 5
  addItem(help, "MenuOnlineUpdate", "dockOnlineUpdateAction", R::OnlineUpdate, nullptr);       // 6
  addItem(dock, "MenuSelectNetworkScanner", "dockNetworkScannerAction", R::SelectNetworkScanner, nullptr);  // 12
}

// A copy of a menu whose items run their roles' actions, with this
// controller updating each of its menus before they show.
std::unique_ptr<QMenu> KRMenuController::copyMenu(const QMenu* source) {
  auto copy = std::make_unique<QMenu>(source->title());
  copy->setObjectName(source->objectName());
  watchMenu(copy.get());
  // A std::function, because the lambda calls itself for submenus. It captures by reference and is
  // used only during this call.
  std::function<void(const QMenu*, QMenu*)> fill = [&](const QMenu* from, QMenu* to) {
    for (const QAction* a : from->actions()) {
      if (a->isSeparator()) {
        to->addSeparator();
      } else if (a->menu()) {
        QMenu* sub = to->addMenu(a->text());
        sub->setObjectName(a->menu()->objectName());
        sub->menuAction()->setObjectName(a->objectName());
        // A submenu is watched separately, since menuNeedsUpdate handles just the direct items of
        // the menu it is given.
        watchMenu(sub);
        fill(a->menu(), sub);
      } else {
        QAction* c = to->addAction(a->text());
        c->setObjectName(a->objectName());
        c->setData(a->data());
        c->setEnabled(a->isEnabled());
        // The template's items are unconnected, so the action is found again through the role. A
        // role without an action gives an item that does nothing.
        if (Slot slot = slotOf(roleOf(a)))
          connect(c, &QAction::triggered, this, [this, slot] { (this->*slot)(); });
      }
    }
  };
  fill(source, copy.get());
  return copy;
}

QList<QAction*> KRMenuController::menuBarActions() const {
  QList<QAction*> out;
  collectActions(m_menuBar.get(), &out);
  return out;
}

QAction* KRMenuController::menuBarAction(const QString& objectName) const {
  // Searches choosable items only, so the name of a submenu such as "toolsMenu" gives null.
  for (QAction* a : menuBarActions())
    if (a->objectName() == objectName) return a;
  return nullptr;
}

void KRMenuController::refreshMenuBar() {
  // Updates a menu before its submenus, as if each one had been opened in turn.
  std::function<void(QMenu*)> visit = [&](QMenu* menu) {
    menuNeedsUpdate(menu);
    for (QAction* a : menu->actions())
      if (a->menu()) visit(a->menu());
  };
  visit(m_menuBar.get());
}

// ----- actions --------------------------------------------------------------------------

void KRMenuController::refreshDockIcon() { m_pUIController->updateDockIcon(); }

uint32_t KRMenuController::monitorStatus() const { return m_pUIController->m_MonitorStatus.load(); }

void KRMenuController::aboutAction() {
  m_pUIController->openAboutWinndow();
  refreshDockIcon();
}

void KRMenuController::menuScan(uint32_t code) {
  // Without a connected device the command is dropped, and the Dock menu and icon are left as they
  // are.
  if (!m_pScanController || !m_pScanController->isAnyDeviceConnecting()) return;
  m_pScanController->sendCommondToMonitor(code);
  updateDockMenu();
  refreshDockIcon();
}

void KRMenuController::duplexScanAction() { menuScan(kKRMenuDuplexScanCode); }
void KRMenuController::simplexScanAction() { menuScan(kKRMenuSimplexScanCode); }
void KRMenuController::LenkScanAction() { menuScan(kKRMenuLenkScanCode); }

void KRMenuController::openMainpAction() {
  if (m_pScanController && m_pScanController->isAnyDeviceConnecting()) m_pUIController->openManipulateWindow();
  refreshDockIcon();
}

void KRMenuController::openMainWindowSetting() {
  m_pUIController->openMainWindow();
  refreshDockIcon();
}

void KRMenuController::openProfileManagerSettingAction() {
  m_pUIController->openManagerSettingWinndow();
  refreshDockIcon();
}

void KRMenuController::selectProfileAction() {
  // Outside the idle status the choice has no effect beyond the refresh below.
  if (monitorStatus() == EStatusIdle) m_pUIController->openClickMenu();
  updateDockMenu();
  refreshDockIcon();
}

void KRMenuController::usePPAction() {
  KRUIController* hub = m_pUIController;
  if (monitorStatus() == EStatusIdle) {
    // Switches between 0 and 1, only while idle. Turning it on with m_iPickPane still 0 selects 1,
    // so the switch is not on with 0 selected; turning it off keeps the selection for the next
    // time.
    hub->m_bPickPane = hub->m_bPickPane ? 0 : 1;
    if (hub->m_bPickPane && hub->m_iPickPane == 0) hub->m_iPickPane = 1;
  }
  updateDockMenu();
  refreshDockIcon();
}

void KRMenuController::openPCWifiWndAction() {
  if (m_pUIController->getScannnerConnectStatusUSBorWIFI() != 1) m_pUIController->openPCWifiWindow();
}

void KRMenuController::preferencesAction() { refreshDockIcon(); }

void KRMenuController::openHelpKey(const QString& key) {
  // A key without a text comes back as itself and is passed on as the page.
  LocateHelpPage(KRLocalizedString(key));
  updateDockMenu();
  refreshDockIcon();
}

void KRMenuController::helpAction() { openHelpKey(QStringLiteral("TopicSearchURL")); }
void KRMenuController::helpTroubleAction() { openHelpKey(QStringLiteral("DlgTrbleHlpURL")); }

void KRMenuController::establishAction() {
  // Uses the optional lookup so that a missing or empty text opens no page, where openHelpKey
  // would pass on the key.
  const std::optional<QString> page = KRLocalizedStringIfPresent(QStringLiteral("EstablishConnectionURL"));
  if (page && !page->isEmpty()) LocateHelpPage(*page);
  updateDockMenu();
  refreshDockIcon();
}

void KRMenuController::clickFAQAction() {
  const QString key = QString::fromLatin1(g_bIsEnglishLanguageVersion ? "FAQURLLink" : "FAQURLLinkJP");
  KROpenURL(QUrl(KRLocalizedString(key)));
  refreshDockIcon();
}

void KRMenuController::onlineUpdate() {
  // The existence test comes first so that a missing updater and one that fails to start get
  // different messages. With neither failure messageKey stays null and no alert is shown.
  const QString path = QString::fromStdString(kr::folders::mapMacPath(kKROnlineUpdaterPath));
  const char* messageKey = nullptr;
  if (path.isEmpty() || !QFileInfo::exists(path))
    messageKey = "FreshmateNotExist";
  else if (RegistScan2xxx(QUrl::fromLocalFile(path), false) != 0)
    messageKey = "FreshmateErrOccur";
  if (messageKey) {
    // The optional lookup lets the alert fall back to a readable name; the plain one would put the
    // raw key in the title.
    std::optional<QString> title = KRLocalizedStringIfPresent(QStringLiteral("QorKrMon"));
    if (!title || title->isEmpty()) title = QStringLiteral("Korrivan Manager");
    MsgNotify(*title, KRLocalizedString(QString::fromLatin1(messageKey)));
  }
  refreshDockIcon();
}

void KRMenuController::selectNetworkScannerSelectAction() {
  log(__LINE__, __func__, "Network scanner is null");
  refreshDockIcon();
}

void KRMenuController::quitAction() {
  // Calling an empty std::function would throw, hence the test.
  if (m_quit) m_quit();
}

// ----- validation -----------------------------------------------------------------------

bool KRMenuController::isBusy() const {
  // Busy means that the pick pane is running or a modal window is open; the monitor's status is a
  // separate condition.
  return m_pUIController->isPickPaneRunning() || QApplication::activeModalWidget() != nullptr;
}

bool KRMenuController::validateMenuItem(QAction* item) const {
  if (!item) return false;
  const bool busy = isBusy();
  const bool idle = monitorStatus() == EStatusIdle;
  // The busy flag and the idle status are weighed differently per role. With a modal window open
  // while the monitor is idle, Quit is disabled but Help stays enabled; without one, during a
  // scan, Help is enabled and Quit is not. Help is refused only when both conditions stand against
  // it.
  switch (roleOf(item)) {
    case KRMenuItemRole::About:
    case KRMenuItemRole::MainWindowSetting:
    case KRMenuItemRole::Preferences:
    case KRMenuItemRole::Quit:
      return !busy && idle;
    case KRMenuItemRole::ProfileManager:
      // The same profile condition is applied to the Dock items in
      // updateMenuItemsEnableForDevices, so a change belongs in both places.
      return !busy && m_pUIController->m_bPickPane == 0 && idle && !m_pUIController->isRegisterByExtApp();
    case KRMenuItemRole::Help:
    case KRMenuItemRole::HelpTrouble:
    case KRMenuItemRole::FAQ:
    case KRMenuItemRole::OnlineUpdate:
      return !(busy && !idle);
    default:
      return !busy;
  }
}

void KRMenuController::menuNeedsUpdate(QMenu* menu) {
  // The hub is brought up to date before the items are validated, because validateMenuItem reads
  // the hub's status. These calls also run for a null menu.
  m_pUIController->updateMonitorStatus();
  updateDockMenu();
  m_pUIController->updateDockIcon();
  m_pUIController->closeClickMenu();
  if (!menu) return;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && !a->menu()) a->setEnabled(validateMenuItem(a));
}

void KRMenuController::validateMenuBar() {
  // Widgets may be touched only on their own thread. A call from another one is queued to the
  // controller's thread and returns at once, before any item has changed.
  if (QThread::currentThread() != thread()) {
    QMetaObject::invokeMethod(this, [this] { validateMenuBar(); }, Qt::QueuedConnection);
    return;
  }
  for (QAction* a : menuBarActions()) a->setEnabled(validateMenuItem(a));
}

// ----- the Dock menu builder --------------------------------------------------------------

void KRMenuController::setDockMenuItemAtIndex(int index, bool enable) {
  if (!m_menuDockLenk) return;
  const QList<QAction*> items = m_menuDockLenk->actions();
  // An index outside the menu is ignored, so a table entry without an item does no harm.
  if (index < 0 || index >= items.size()) return;
  items[index]->setEnabled(enable);
}

void KRMenuController::removeDockItem(int index) {
  // Needs m_menuDockLenk to be set, which the callers ensure. Each removal moves the later items
  // down by one, so several removals must go from the highest index to the lowest.
  const QList<QAction*> items = m_menuDockLenk->actions();
  if (index < 0 || index >= items.size()) return;
  QAction* item = items[index];
  m_menuDockLenk->removeAction(item);
  if (item->menu()) {
    // The pointer to the help submenu has to be cleared before its menu is deleted, or
    // setDockHelpItemEnabled would use a deleted object.
    if (item->menu() == m_menuDockHelpLenk) m_menuDockHelpLenk = nullptr;
    // A submenu owns the action that stands for it, so deleting the menu deletes the item as well.
    // removeAction alone only takes an item out and frees nothing.
    delete item->menu();
  } else {
    delete item;
  }
}

void KRMenuController::setDockItemTitle(int index, const QString& title) {
  const QList<QAction*> items = m_menuDockLenk->actions();
  if (index >= 0 && index < items.size()) items[index]->setText(title);
}

void KRMenuController::setDockHelpItemEnabled(int index, bool enable) {
  if (!m_menuDockHelpLenk) return;
  const QList<QAction*> items = m_menuDockHelpLenk->actions();
  if (index >= 0 && index < items.size()) items[index]->setEnabled(enable);
}

void KRMenuController::updateDockMenuItemsForDevices(const std::vector<KRDevCtl*>& devices) {
  // Cleared first because it points into the copy that the next line replaces.
  m_menuDockHelpLenk = nullptr;
  m_menuDockLenk = copyMenu(m_menuDefaultDockMenu.get());
  const QList<QAction*> items = m_menuDockLenk->actions();
  // The help submenu must be found by its template position now, before any removal shifts it.
  if (items.size() > kKRDockHelpItemIndex) m_menuDockHelpLenk = items[kKRDockHelpItemIndex]->menu();

  // The title is looked up on each rebuild, so it follows the current value of
  // g_bIsEnglishLanguageVersion even though the template was built once.
  const QString faq = KRLocalizedString(QString::fromLatin1(faqTitleKey()));
  if (m_menuDockHelpLenk && m_menuDockHelpLenk->actions().size() > 2) m_menuDockHelpLenk->actions()[2]->setText(faq);
  if (m_menuBarHelp->actions().size() > 2) m_menuBarHelp->actions()[2]->setText(faq);

  // The template has this entry last, at 12, so taking it out first leaves 0 to 11 where the
  // following steps expect them. With no device, or with more than two, it stays.
  if (devices.size() == 1 || devices.size() == 2) removeDockItem(kKRDockNetworkScannerItemIndex);
  const int type = m_pUIController->getScanIntValueWithType(kDeviceType);
  // Types from 150 up stand for two devices, whose own types are then asked for separately.
  if (type < 150)
    updateDockMenuItemForSingleDevice(type);
  else
    updateDockMenuItemForDevice1(m_pUIController->getScanIntValueWithType(kFirstDeviceType),
                                 m_pUIController->getScanIntValueWithType(kSecondDeviceType));
}

void KRMenuController::updateDockMenuItemForSingleDevice(int deviceType) {
  if (!m_menuDockLenk) return;
  // Removes both the duplex and the simplex item, so the scan item from position 2 becomes item 0,
  // settings move from 4 to 2 and the scanner operation from 10 to 8.
  if (deviceType >= 40 && deviceType <= 149) {
    removeDockItem(1);
    removeDockItem(0);
  } else if ((deviceType >= 30 && deviceType <= 39) || deviceType == 170) {
    // The title is set while the item is still at 1. The removals then run 10, 2, 0, after which
    // this single scan item is item 0 and settings are at 2.
    setDockItemTitle(1, KRLocalizedString(QStringLiteral("DockMenuScan")));
    removeDockItem(10);
    removeDockItem(2);
    removeDockItem(0);
  } else {
    removeDockItem(2);
  }
}

void KRMenuController::updateDockMenuItemForDevice1(int device1Type, int device2Type) {
  if (!m_menuDockLenk) return;
  const auto format = [](const char* key, const QString& name) {
    return kr::bundle::formatLocalized(KRLocalizedString(QString::fromLatin1(key)), QVariantList{name});
  };
  const QString name1 = KRUIController::createDeviceName(device1Type);
  // Both scan items stay and get the first device's name, so nothing moves.
  if (device1Type == 14 || device1Type == 22) {
    setDockItemTitle(0, format("DockMenuDuplexScanFenx", name1));
    setDockItemTitle(1, format("DockMenuSimplexScanFenx", name1));
  } else if (device1Type == 30) {
    // One scan item is enough for this type; it is renamed before the removal moves it from 1 to
    // 0.
    setDockItemTitle(1, format("DockMenuScanLenk", name1));
    removeDockItem(0);
  }
  const QString name2 = KRUIController::createDeviceName(device2Type);
  // The second device's scan item is at 2 in the template and at 1 once item 0 has been removed
  // for type 30.
  setDockItemTitle(device1Type == 30 ? 1 : 2, format("DockMenuScanLenk", name2));
}

void KRMenuController::updateMenuItemsEnableForDevices() {
  const int type = m_pUIController->getScanIntValueWithType(kDeviceType);
  const bool belowThirty = type < 30;
  const bool twoDevices = type >= 150 && type != 170;
  // Each table repeats the positions left by the removals. Below 30 only item 2 went, so settings
  // moved from 4 to 3, the Wi-Fi item from 8 to 7 and the scanner operation from 10 to 9. Two
  // devices other than 170 lose none of these, so their row holds the template's own positions.
  DockRow row{{0, 1}, {9}, 3, {4, 5}, 7};  // below 30
  if (type >= 30 && type <= 39) row = {{0}, {}, 2, {3, 4}, 6};
  else if (type >= 40 && type <= 149) row = {{}, {0, 8}, 2, {3, 4}, 6};
  else if (type == 170) row = {{0}, {1, 9}, 3, {4, 5}, 7};
  else if (twoDevices) row = {{0, 1}, {2, 10}, 4, {5, 6}, 8};

  const uint32_t status = monitorStatus();
  const bool busyStatus = (status >= 1 && status <= 8) || status == 10 || status == 11;
  // A status that is neither in this group nor EStatusIdle changes nothing in the two branches,
  // and the items keep the state copied from the template.
  if (busyStatus) {
    for (int i : row.pairA) setDockMenuItemAtIndex(i, false);
    for (int i : row.pairB) setDockMenuItemAtIndex(i, false);
    for (int i : row.pairD) setDockMenuItemAtIndex(i, false);
    setDockMenuItemAtIndex(row.itemC, false);
    setDockMenuItemAtIndex(row.itemE, false);
    const bool notBusy = !isBusy();
    // Index 3 of the help submenu is a separator and is skipped. The help pages, the FAQ and the
    // online update stay usable while the monitor works, unless a modal window or the pick pane is
    // open; items 4 and 5 do not.
    for (int i : {0, 1, 2, 6}) setDockHelpItemEnabled(i, notBusy);
    for (int i : {4, 5}) setDockHelpItemEnabled(i, false);
  } else if (status == EStatusIdle) {
    const bool canScan = m_pUIController->getBoolValueWithType(0);
    for (int i : row.pairA) setDockMenuItemAtIndex(i, canScan);
    for (int i : row.pairB) setDockMenuItemAtIndex(i, canScan);
    setDockMenuItemAtIndex(row.itemC, true);
    const bool profiles = m_pUIController->m_bPickPane == 0 && !m_pUIController->isRegisterByExtApp();
    for (int i : row.pairD) setDockMenuItemAtIndex(i, profiles);
    // The application menu's own profile manager follows the same condition as the Dock's copy.
    if (QAction* profileManager = profileManagerItem()) profileManager->setEnabled(profiles);
    setDockMenuItemAtIndex(row.itemE, m_pUIController->getScannnerConnectStatusUSBorWIFI() != 1);
    for (int i : {0, 1, 2, 4, 5, 6}) setDockHelpItemEnabled(i, true);
  }

  // Only these classes have the duplex item at 0 and the simplex item at 1; in the others the
  // index used below would hit a different item.
  if (!belowThirty && !twoDevices) return;
  int fileSplit = 0;
  if (readExtAppFileSplit(&fileSplit) != 0) {
    log(__LINE__, __func__, "Open user config error in [-(void)updateMenuItemsEnableForDevices]");
    return;
  }
  // Runs after the branches above because it can only take away: a file split of 2 disables the
  // duplex item, any other value the simplex item. When the setting cannot be read, both keep
  // their state.
  setDockMenuItemAtIndex(fileSplit == 2 ? 0 : 1, false);
}

int KRMenuController::readExtAppFileSplit(int* value) {
  *value = 0;
  int popupIndex = 0;
  // A registered external application takes precedence over the one stored in the user's
  // configuration.
  if (m_pUIController->isRegisterByExtApp()) {
    popupIndex = NConfigMethods::GetAppListPopupButtonIndex(m_pUIController->registerApplicationID());
  } else {
    // A configuration some job holds open is read as it is and left open.
    const bool opened = gPropertyList == nullptr;
    // A configuration is opened only when none is open, and only then closed below; closing one
    // that a job had opened would take it away from that job.
    if (opened && NConfigMethods::OpenConfig(static_cast<unsigned char>(m_pUIController->getCurrentDeviceType())) != 0)
      return kKRShellGeneralFailure;
    // Starts at 0, so the lookup below has a defined ID even if GetConfig stores nothing.
    long applicationID = 0;
    NConfigMethods::GetConfig(kr::config::kind::ApplicationID, &applicationID);
    if (opened) NConfigMethods::CloseConfig();
    popupIndex = NConfigMethods::GetAppListPopupButtonIndex(applicationID);
  }
  KRExtAppConfigController config;
  if (config.openExtAppConfigWithAppIndex(popupIndex) != 0) return kKRShellGeneralFailure;
  const unsigned st = config.getIntConfig(static_cast<unsigned>(kr::config::kind::FileSplit), value);
  // Closed before the status is examined, so that a failed read closes it too.
  config.closeConfig();
  return st == 0 ? 0 : static_cast<int>(kKRShellGeneralFailure);
}
