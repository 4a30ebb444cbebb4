// The manager's menus: the menu bar (an application menu, Scan, Tools and
// Help), the Dock menu template with its builder, the actions behind their
// items and the items' validation.
//
// KRMenuController builds every menu in its constructor and owns them; it
// needs a QApplication. Each action forwards to the user-interface hub, to
// the scan controller or to a help page and then refreshes the Dock icon,
// unless its comment says otherwise. validateMenuItem() decides an item's
// state from the hub's monitor status; menuNeedsUpdate() runs whenever a menu
// is about to show and then applies it to every item of that menu. Every
// action carries an object name ("aboutAction", "duplexScanAction", ...) by
// which the diagnostics find it, and its role as its data.
//
// The hub (never null) and the scan controller are not owned and must outlive
// the controller; a null scan controller makes the scan actions do nothing. The
// quit function is what the quit item calls (the delegate's terminate()).
// Main thread only; not copyable.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class KRDevCtl;
class KRUIController;
class KRScanControllerIface;
class QAction;
class QMenu;

// What an item does (its QAction's data); the Dock menu's copies keep it.
enum class KRMenuItemRole : int {
  None = 0,
  About,
  Preferences,
  MainWindowSetting,
  ProfileManager,
  UsePP,
  SelectProfile,
  Quit,
  DuplexScan,
  SimplexScan,
  LenkScan,
  PCWifi,
  Manipulate,
  Help,
  HelpTrouble,
  FAQ,
  Establish,
  OnlineUpdate,
  SelectNetworkScanner,
};

// The menu scan codes handed to the scan controller's sendCommondToMonitor.
inline constexpr uint32_t kKRMenuDuplexScanCode = 0x44757363;   // 'Dusc'
inline constexpr uint32_t kKRMenuSimplexScanCode = 0x53697363;  // 'Sisc'
inline constexpr uint32_t kKRMenuLenkScanCode = 0x56327363;     // 'V2sc'

// The online updater, in the Mac form the folder lookup maps.
inline constexpr const char* kKROnlineUpdaterPath = "/Applications/Korrivan Online Update.localized/Freshmate.app";

// Positions in the Dock menu template (13 items) and in its Help submenu.
inline constexpr int kKRDockTemplateItemCount = 13;
inline constexpr int kKRDockHelpItemIndex = 11;
inline constexpr int kKRDockNetworkScannerItemIndex = 12;

class KRMenuController : public QObject {
 public:
  using QuitFunction = std::function<void()>;

  KRMenuController(KRUIController* hub, KRScanControllerIface* scanController, QuitFunction quit = {});
  ~KRMenuController() override;
  KRMenuController(const KRMenuController&) = delete;
  KRMenuController& operator=(const KRMenuController&) = delete;

  // ----- the menus ----------------------------------------------------------------
  // The menu bar: a menu whose items are the application menu, Scan, Tools
  // and Help (the tray icon's context menu).
  QMenu* menuBar() const { return m_menuBar.get(); }
  QMenu* helpMenu() const { return m_menuBarHelp; }
  // The template the Dock menu builder copies.
  QMenu* defaultDockMenu() const { return m_menuDefaultDockMenu.get(); }
  // The built Dock menu (null until updateDockMenuItemsForDevices ran).
  QMenu* getDockMenu() const { return m_menuDockLenk.get(); }
  QMenu* dockHelpMenu() const { return m_menuDockHelpLenk; }
  // The menu bar's items that carry an action, in menu order (no separators,
  // no submenu entries).
  QList<QAction*> menuBarActions() const;
  // The menu bar's item with that object name; null when none has it.
  QAction* menuBarAction(const QString& objectName) const;
  // What opening each menu of the bar does: menuNeedsUpdate for each.
  void refreshMenuBar();

  // ----- actions --------------------------------------------------------------------
  void aboutAction();
  // Only while a scanner is connecting: the menu scan code to the scan
  // controller and the Dock refresh; otherwise nothing at all.
  void duplexScanAction();
  void simplexScanAction();
  void LenkScanAction();
  // The scanner-operation window, while a scanner is connecting.
  void openMainpAction();
  void openMainWindowSetting();
  void openProfileManagerSettingAction();
  // The click menu, only in monitor status 0.
  void selectProfileAction();
  // In monitor status 0 toggles the hub's quick-launch flag; a flag that
  // becomes set with no quick-launch settings chosen chooses the custom ones (1).
  void usePPAction();
  // The PC Wi-Fi window unless the scanner is on USB; no Dock refresh.
  void openPCWifiWndAction();
  void preferencesAction();
  // Help pages named by "TopicSearchURL", "DlgTrbleHlpURL" and (only when
  // the key has a text) "EstablishConnectionURL".
  void helpAction();
  void helpTroubleAction();
  void establishAction();
  // The FAQ page ("FAQURLLink", or "FAQURLLinkJP" for a Japanese installation).
  void clickFAQAction();
  // Launches the online updater; a missing updater or a failed launch is
  // reported with an alert ("FreshmateNotExist", "FreshmateErrOccur").
  void onlineUpdate();
  void selectNetworkScannerSelectAction();
  void quitAction();

  // ----- validation -----------------------------------------------------------------
  // Busy: the quick-launch menu runs (the hub's isPickPaneRunning) or a modal window is up.
  // About, main-window settings, preferences, quit: not busy and status 0.
  // Profile manager: not busy, quick-launch flag clear, status 0, not
  // registered by an extension application. Help, trouble help, FAQ, online
  // update: not (busy while the status is not 0). Every other item: not busy.
  bool validateMenuItem(QAction* item) const;
  // The menu is about to show: the hub's monitor status, the Dock menu, the
  // Dock icon and the click menu refreshed, then every item of `menu` enabled
  // by validateMenuItem.
  void menuNeedsUpdate(QMenu* menu);
  // Every item of the menu bar enabled by validateMenuItem, with nothing else
  // refreshed: the hub runs it after each Dock menu refresh, since not every
  // tray host announces that a menu is about to show. Called from another
  // thread, it runs later on the controller's own.
  void validateMenuBar();
  // Empty in this edition.
  void updateDockMenu() {}
  void updateFAQMenuItem() {}

  // ----- the Dock menu builder (no caller in this edition) ---------------------------
  // Enables the built Dock menu's item at `index`; an index outside it is ignored.
  void setDockMenuItemAtIndex(int index, bool enable);
  // Rebuilds the Dock menu from the template for the attached devices.
  void updateDockMenuItemsForDevices(const std::vector<KRDevCtl*>& devices);
  void updateDockMenuItemForSingleDevice(int deviceType);
  void updateDockMenuItemForDevice1(int device1Type, int device2Type);
  // Enables the built Dock menu's items by device class and monitor status.
  void updateMenuItemsEnableForDevices();

 protected:
  // The "File Split" setting (19) of the extension application's settings
  // file (the registering application's, else the one chosen in the
  // application list): 0 with *value set, non-zero when it cannot be read.
  virtual int readExtAppFileSplit(int* value);

 private:
  QAction* addItem(QMenu* menu, const char* titleKey, const char* objectName, KRMenuItemRole role,
                   void (KRMenuController::*slot)());
  QMenu* addSubmenu(QMenu* parent, const QString& title, const char* objectName);
  void buildMenuBar();
  void buildDockTemplate();
  std::unique_ptr<QMenu> copyMenu(const QMenu* source);
  void watchMenu(QMenu* menu);
  void menuScan(uint32_t code);
  void openHelpKey(const QString& key);
  void refreshDockIcon();
  uint32_t monitorStatus() const;
  bool isBusy() const;
  void removeDockItem(int index);
  void setDockItemTitle(int index, const QString& title);
  void setDockHelpItemEnabled(int index, bool enable);
  QAction* profileManagerItem() const { return m_profileManagerAction; }

  KRUIController* m_pUIController = nullptr;
  KRScanControllerIface* m_pScanController = nullptr;
  QuitFunction m_quit;

  std::unique_ptr<QMenu> m_menuBar;
  QMenu* m_menuMain = nullptr;  // the application menu (owned by m_menuBar)
  QMenu* m_menuBarScan = nullptr;
  QMenu* m_menuBarTools = nullptr;
  QMenu* m_menuBarHelp = nullptr;
  QAction* m_profileManagerAction = nullptr;
  std::unique_ptr<QMenu> m_menuDefaultDockMenu;
  std::unique_ptr<QMenu> m_menuDockLenk;
  QMenu* m_menuDockHelpLenk = nullptr;  // owned by m_menuDockLenk
};
