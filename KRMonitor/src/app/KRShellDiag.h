// The manager's diagnostics of its application shell, so that a test or a
// person can read and use the menus and the Dock icon of a manager that runs
// without a screen or a tray (krprobe manager menu / dock-icon).
//
// Both are handlers of diagnostic events (class 'kdia', KrAppleEvent.h) on the
// manager's message server, whose layer admits only peers of this user. Main
// thread.
#pragma once

#include "KrAppleEvent.h"

class KRMenuController;
class KRUIController;

// 'kdia'/'menu': every action of the menu bar, in menu order, as the reply's
// 'acts': a list of {"name": object name, "title": text, "enabled": bool},
// each menu updated and validated first as opening it would. With a direct
// parameter naming an action (its object name), that action is triggered
// from the event loop once the reply has gone, as a click would, and the
// reply's 'pres' names it; it is validated again right before it is
// triggered, and not triggered if it has become disabled by then. 0;
// kMsgNoSuchObject without menus or for an unknown name; kMsgBadParameter
// when the action is disabled (nothing is triggered). The list is in the
// reply in every case but the first.
inline constexpr uint32_t kMenuDiagEventId = kr::fourCC("menu");
inline constexpr uint32_t kMenuActionsKeyword = kr::fourCC("acts");
inline constexpr char kMenuActionNameKey[] = "name";
inline constexpr char kMenuActionTitleKey[] = "title";
inline constexpr char kMenuActionEnabledKey[] = "enabled";
int KRDiagnoseMenu(KRMenuController* menus, const kr::messages::KrAppleEvent& event,
                   kr::messages::KrAppleEvent* reply);

// 'kdia'/'dock': writes the Dock icon's current image (the hub's
// dockIconImage()) as a PNG file to the absolute path of the direct
// parameter, a path of the asking peer's choice; the reply's 'wdth' and
// 'hght' give its size, 'dtyp' the Dock icon type (value type 12). The file
// is written whole beside the target and then replaces it. 0;
// kMsgBadParameter for a missing or relative path, a symbolic link, a path
// that exists and is not a regular file (a folder, FIFO or device), or a
// file that cannot be written; kMsgNoSuchObject before any icon image was set.
inline constexpr uint32_t kDockDiagEventId = kr::fourCC("dock");
inline constexpr uint32_t kDockWidthKeyword = kr::fourCC("wdth");
inline constexpr uint32_t kDockHeightKeyword = kr::fourCC("hght");
inline constexpr uint32_t kDockIconTypeKeyword = kr::fourCC("dtyp");
int KRDiagnoseDockIcon(const KRUIController* hub, const kr::messages::KrAppleEvent& event,
                       kr::messages::KrAppleEvent* reply);
