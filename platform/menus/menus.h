// Menu Manager: menus read from 'MENU' resources, the menu bar from 'MBAR', tracking with the
// mouse and command-key equivalents. The bar and pulled-down menus are layers of the Window
// Manager, above every window.
#pragma once

#include <string>

#include "platform/host/host.h"
#include "platform/quickdraw/quickdraw.h"

typedef struct OpaqueMenuRef* MenuRef;
typedef MenuRef MenuHandle;
typedef SInt16 MenuID;
typedef UInt16 MenuItemIndex;
typedef SInt16 CharParameter;
typedef Handle MenuBarHandle;

// The menu of 'MENU' `resourceID`, made once and kept; NULL when there is none.
MenuRef GetMenu(short resourceID);
// A menu list of the menus 'MBAR' `menuBarID` names (loading each); NULL when it is missing.
MenuBarHandle GetNewMBar(short menuBarID);
// Makes the list the menu bar. Draw it with DrawMenuBar.
void SetMenuBar(MenuBarHandle menuList);
void DrawMenuBar();
// A menu of the current menu bar, or NULL.
MenuHandle GetMenuHandle(MenuID menuID);
MenuID GetMenuID(MenuRef menu);

UInt16 CountMenuItems(MenuRef menu);
// Items after it move up by one. Out-of-range items are ignored.
void DeleteMenuItem(MenuRef menu, MenuItemIndex item);
void EnableMenuItem(MenuRef menu, MenuItemIndex item);
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item);
// The item's text in Mac Roman.
void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 itemString);

// Tracks the mouse through the bar and the menus (timers keep firing). A press let go on a title,
// or MenuSelect entered with the button already up, leaves the menu down until the next click: on
// an item it chooses it, elsewhere it closes the menu. Left and Right move between menus, Up and
// Down between usable items, Return chooses, Escape closes; F10 in WaitNextEvent arrives as a
// press on the first title and opens it from the keyboard. A quit request ends tracking at once.
// Returns menuID << 16 | item, or 0 when nothing was chosen. A chosen menu's title stays
// highlighted until HiliteMenu(0).
long MenuSelect(Point startPt);
// The enabled item whose command key is `ch` (case-insensitive), highlighting its menu's title;
// 0 when none.
long MenuKey(CharParameter ch);
// Highlights a title of the bar, 0 for none.
void HiliteMenu(MenuID menuID);

namespace menus {

// The highlighted title, 0 for none.
MenuID HilitedMenu();
// The menu pulled down, 0 for none.
MenuID OpenMenu();
// Where a title lies in the bar, and where an item lies when its menu is pulled down (global).
// Empty for one not in the bar.
Rect TitleRect(MenuID menuID);
Rect ItemRect(MenuID menuID, MenuItemIndex item);
// An item's text (UTF-8) and command key (0 for none).
std::string ItemText(MenuRef menu, MenuItemIndex item);
char ItemKey(MenuRef menu, MenuItemIndex item);
// The command key as the menu shows it ("Ctrl+Q"), empty for none.
std::string ItemKeyLabel(MenuRef menu, MenuItemIndex item);
bool IsSeparator(MenuRef menu, MenuItemIndex item);

// A modal dialog's loop (alert, chooser) offers each host input here first. True when the Menu
// Manager took it: the menu bar stays usable with only its Quit item enabled, and Quit, by menu or
// command key, posts the quit Apple event, so the dialog sees events::QuitPending() and ends.
bool TakeModalInput(const host::Input& input);

void ResetForTesting();

}  // namespace menus
