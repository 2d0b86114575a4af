// The Menu Manager's own view of menus; only platform/menus/ includes this.
#pragma once

#include <string>
#include <vector>

#include "platform/menus/menus.h"

struct MenuItem {
  std::string text;  // UTF-8
  char key = 0;      // command key, 0 for none
  bool enabled = true;
  bool separator = false;
};

struct OpaqueMenuRef {
  MenuID id = 0;
  std::string title;  // UTF-8
  std::vector<MenuItem> items;
  bool titleBold = false;
};

namespace menus {

// The menus of the bar, left to right.
const std::vector<MenuRef>& BarMenus();

// Layout. Titles are `kTitlePad` from each side of their rectangle.
constexpr int kTitleStart = 10;
constexpr int kTitlePad = 10;
constexpr int kItemHeight = 20;
constexpr int kSeparatorHeight = 10;

// Redraws the bar (titles and highlight) and puts it on the screen.
void RedrawBar();
// Global rectangle of the pulled-down `menu`.
Rect MenuBounds(MenuRef menu);
// Pulls `menu` down with `item` highlighted (0: none), or takes it away (NULL).
void ShowMenu(MenuRef menu, MenuItemIndex item);
// The item of the pulled-down menu under `p` (global), 0 for none.
MenuItemIndex ItemAt(MenuRef menu, Point p);
// The bar's menu whose title is under `p`, or NULL.
MenuRef TitleAt(Point p);

void SetHilited(MenuID id);
void ResetDrawing();
void ResetTracking();

// The item quits the program: its command key is Q.
bool IsQuitItem(MenuRef menu, MenuItemIndex item);
// Whether an item can be chosen now, and whether a title is drawn plain (not dimmed): while a
// modal window is up only Quit can be, and only the menus holding it are.
bool ItemUsable(MenuRef menu, MenuItemIndex item);
bool TitleUsable(MenuRef menu);
// F10 in the event loop: where the press on the first title lands that opens the bar from the
// keyboard; false when there is no bar or a modal window is up.
bool OpenFromKeyboard(Point* where);
// Whether a key chooses the Quit item by its command key (Ctrl+Q, Super+Q).
bool ChoosesQuit(const host::Input& input);
// The command-key label shown beside an item.
std::string KeyLabel(char key);

}  // namespace menus
