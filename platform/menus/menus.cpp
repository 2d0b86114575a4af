// Menus and the menu bar as data: reading them from resources and editing their items.
#include <cstring>
#include <new>

#include "platform/chrome/chrome.h"
#include "platform/events/events.h"
#include "platform/memory/memory.h"
#include "platform/menus/menu_record.h"
#include "platform/resources/resources.h"
#include "platform/windows/windows.h"

namespace menus {
namespace {

// Never destroyed: the menus it holds live until the process ends, and stay reachable to the
// leak checker, which looks after static destructors have run.
std::vector<MenuRef>& Known() {
  static auto* known = new std::vector<MenuRef>;
  return *known;
}

// The bar only refers to menus that Known() owns, so clearing it frees none of them.
std::vector<MenuRef>& Bar() {
  static std::vector<MenuRef> bar;
  return bar;
}

// Turns a one-based item number into a pointer, NULL for a null menu or a number out of range; the
// accessors below lean on this check. The pointer is good only until the menu's items are added to
// or erased.
MenuItem* ItemOf(MenuRef menu, MenuItemIndex item) {
  if (!menu || item < 1 || item > menu->items.size()) return nullptr;
  return &menu->items[item - 1];
}

// Items are numbered by the order of their fields, separators included. Fields with other names
// are passed over.
MenuRef FromResource(short id) {
  const resources::Resource* r = resources::Find('MENU', id);
  if (!r) return nullptr;
  auto* menu = new (std::nothrow) OpaqueMenuRef;
  if (!menu) return nullptr;
  menu->id = id;
  for (const resources::Field& f : r->fields) {
    if (f.name == "title" && !f.args.empty()) {
      menu->title = f.args[0];
      menu->titleBold = resources::HasWord(f, "bold", 1);
    } else if (f.name == "separator") {
      MenuItem item;
      item.separator = true;
      item.enabled = false;
      menu->items.push_back(item);
    } else if (f.name == "item" && !f.args.empty()) {
      MenuItem item;
      item.text = f.args[0];
      const std::string* key = resources::ValueAfter(f, "key", 1);
      // A key must be exactly one byte; anything longer leaves the item without a command key.
      if (key && key->size() == 1) item.key = (*key)[0];
      item.enabled = !resources::HasWord(f, "disabled", 1);
      menu->items.push_back(item);
    }
  }
  return menu;
}

}  // namespace

const std::vector<MenuRef>& BarMenus() { return Bar(); }

std::string ItemText(MenuRef menu, MenuItemIndex item) {
  const MenuItem* it = ItemOf(menu, item);
  return it ? it->text : std::string();
}

char ItemKey(MenuRef menu, MenuItemIndex item) {
  const MenuItem* it = ItemOf(menu, item);
  return it ? it->key : 0;
}

std::string ItemKeyLabel(MenuRef menu, MenuItemIndex item) {
  const MenuItem* it = ItemOf(menu, item);
  return it && it->key ? KeyLabel(it->key) : std::string();
}

bool IsSeparator(MenuRef menu, MenuItemIndex item) {
  const MenuItem* it = ItemOf(menu, item);
  return it && it->separator;
}

bool IsQuitItem(MenuRef menu, MenuItemIndex item) {
  const MenuItem* it = ItemOf(menu, item);
  return it && (it->key == 'q' || it->key == 'Q');
}

bool ItemUsable(MenuRef menu, MenuItemIndex item) {
  return IsMenuItemEnabled(menu, item) && (!windows::ModalWindowUp() || IsQuitItem(menu, item));
}

// With no modal window up a title is plain even if all its items are disabled. Under one, a menu
// without a usable item, an empty one included, is dimmed.
bool TitleUsable(MenuRef menu) {
  if (!windows::ModalWindowUp()) return true;
  for (MenuItemIndex k = 1; k <= menu->items.size(); ++k) {
    if (ItemUsable(menu, k)) return true;
  }
  return false;
}

// Deletes every menu, so a MenuRef obtained earlier is invalid afterwards. The bar and the shown
// menu are raw pointers to the same objects and must be cleared along with them.
void ResetForTesting() {
  for (MenuRef m : Known()) delete m;
  Known().clear();
  Bar().clear();
  ResetDrawing();
  ResetTracking();
  windows::SetModalChangeProc(nullptr);
  events::SetMenuBarKeyProc(nullptr);
  events::SetQuitKeyProc(nullptr);
}

}  // namespace menus

// Later calls return the same object, so deleted or enabled items stay that way. A failed load is
// not remembered and is tried again next time.
MenuRef GetMenu(short resourceID) {
  for (MenuRef m : menus::Known()) {
    if (m->id == resourceID) return m;
  }
  MenuRef menu = menus::FromResource(resourceID);
  if (menu) menus::Known().push_back(menu);
  return menu;
}

// The list is a count and then the menus' ids, signed 16-bit each.
MenuBarHandle GetNewMBar(short menuBarID) {
  const resources::Resource* r = resources::Find('MBAR', menuBarID);
  if (!r) return nullptr;
  std::vector<SInt16> ids;
  for (const resources::Field& f : r->fields) {
    long id = 0;
    // The range is tested before the cast to short, which could otherwise turn a large id into
    // another menu's. Ids whose menu cannot be loaded are left out of the list and its count.
    if (f.name == "menu" && resources::IntArg(f, 0, &id) && id >= -32768 && id <= 32767 && GetMenu(short(id))) {
      ids.push_back(SInt16(id));
    }
  }
  // One slot more than there are ids, for the count: two menus take 6 bytes, the count at 0 and
  // the ids at 2 and 4. An empty list still holds its count.
  Handle h = NewHandleClear(Size(sizeof(SInt16) * (ids.size() + 1)));
  if (!h) return nullptr;
  SInt16 count = SInt16(ids.size());
  std::memcpy(*h, &count, sizeof count);
  if (!ids.empty()) std::memcpy(*h + sizeof count, ids.data(), ids.size() * sizeof(SInt16));
  return h;
}

void SetMenuBar(MenuBarHandle menuList) {
  if (!menuList || !*menuList) return;
  SInt16 count = 0;
  std::memcpy(&count, *menuList, sizeof count);
  // Checked before the bar is cleared, so a malformed list leaves the current bar in place. A
  // count of 3 needs a handle of at least 8 bytes.
  if (count < 0 || Size(sizeof(SInt16) * (size_t(count) + 1)) > GetHandleSize(menuList)) return;
  std::vector<MenuRef>& bar = menus::Bar();
  bar.clear();
  for (SInt16 k = 0; k < count; ++k) {
    SInt16 id = 0;
    std::memcpy(&id, *menuList + sizeof(SInt16) * (size_t(k) + 1), sizeof id);
    if (MenuRef m = GetMenu(id)) bar.push_back(m);
  }
  // Redraws only if a title was highlighted, so the caller still has to call DrawMenuBar to show
  // the new bar.
  menus::SetHilited(0);
  // A modal window coming or going dims the bar or brings it back; F10 opens it.
  windows::SetModalChangeProc(menus::RedrawBar);
  events::SetMenuBarKeyProc(menus::OpenFromKeyboard);
  events::SetQuitKeyProc(menus::ChoosesQuit);
}

// Searches the bar alone: a menu loaded by GetMenu but not in the bar gives NULL.
MenuHandle GetMenuHandle(MenuID menuID) {
  for (MenuRef m : menus::BarMenus()) {
    if (m->id == menuID) return m;
  }
  return nullptr;
}

MenuID GetMenuID(MenuRef menu) { return menu ? menu->id : 0; }

UInt16 CountMenuItems(MenuRef menu) { return menu ? UInt16(menu->items.size()) : 0; }

// Later items change number, so a caller deleting several should go from the highest down. Layout
// is computed from the items when asked for and needs no update here.
void DeleteMenuItem(MenuRef menu, MenuItemIndex item) {
  if (!menus::ItemOf(menu, item)) return;
  menu->items.erase(menu->items.begin() + (item - 1));
}

void EnableMenuItem(MenuRef menu, MenuItemIndex item) {
  // A separator stays disabled whatever is asked.
  if (MenuItem* it = menus::ItemOf(menu, item)) it->enabled = !it->separator;
}

// Takes no account of a modal window; ItemUsable adds that.
Boolean IsMenuItemEnabled(MenuRef menu, MenuItemIndex item) {
  const MenuItem* it = menus::ItemOf(menu, item);
  return it && it->enabled && !it->separator;
}

// Writes a Pascal string, a length byte and then the text with no terminating zero: "Quit" becomes
// 4, Q, u, i, t. The caller must provide 256 bytes. A missing item gives length 0.
void GetMenuItemText(MenuRef menu, MenuItemIndex item, Str255 itemString) {
  if (!itemString) return;
  std::string text = chrome::Utf8ToMacRoman(menus::ItemText(menu, item));
  // Cut after conversion, when each character is one byte, so none is split.
  if (text.size() > 255) text.resize(255);
  itemString[0] = UInt8(text.size());
  std::memcpy(itemString + 1, text.data(), text.size());
}
