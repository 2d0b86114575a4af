// Choosing from menus: with the mouse and the keyboard (MenuSelect), by command key (MenuKey), and
// from inside a modal dialog, where only Quit can be chosen (TakeModalInput).
#include <cctype>

#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/menus/menu_record.h"
#include "platform/windows/windows.h"

namespace menus {
namespace {

// How long one wait of the tracking loop lasts: it ends early on input or a quit signal.
constexpr int64_t kWaitNs = 250'000'000;
constexpr uint32_t kEnter = 3, kReturn = 13, kEscape = 27, kLeft = 28, kRight = 29, kUp = 30, kDown = 31;

// F10 turned into a press on the first title: the MenuSelect that follows runs from the keyboard.
bool gKeyboardOpen = false;
// A tracking loop is running (a chooser the animation's tick opens meanwhile must not start another).
bool gTracking = false;

struct Tracking {
  MenuRef menu = nullptr;
  MenuItemIndex item = 0;
};

Point PointOf(const host::Input& in) { return Point{SInt16(in.y), SInt16(in.x)}; }

bool InBounds(const Rect& r, Point p) { return p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right; }

void Open(Tracking* t, MenuRef menu, MenuItemIndex item) {
  if (menu != t->menu) SetHilited(menu ? menu->id : 0);
  t->menu = menu;
  t->item = item;
  ShowMenu(t->menu, t->item);
}

// Moving onto another title pulls its menu down; inside the pulled-down menu the usable item
// under the mouse is highlighted. Outside both the menu stays down with nothing highlighted.
void Follow(Tracking* t, Point p) {
  if (MenuRef titled = TitleAt(p)) {
    Open(t, titled, titled == t->menu ? t->item : 0);
  } else if (t->menu) {
    MenuItemIndex k = ItemAt(t->menu, p);
    Open(t, t->menu, ItemUsable(t->menu, k) ? k : 0);
  }
}

// The next usable item of the menu after `from` going `step` (+1 or -1), round the end; 0 when the
// menu has none.
MenuItemIndex NextUsable(MenuRef menu, MenuItemIndex from, int step) {
  int count = int(menu->items.size());
  int k = from;
  for (int n = 0; n < count; ++n) {
    k += step;
    if (k < 1) k = count;
    if (k > count) k = 1;
    if (ItemUsable(menu, MenuItemIndex(k))) return MenuItemIndex(k);
  }
  return 0;
}

MenuRef Neighbour(MenuRef menu, int step) {
  const std::vector<MenuRef>& bar = BarMenus();
  int count = int(bar.size());
  for (int k = 0; k < count; ++k) {
    if (bar[size_t(k)] == menu) return bar[size_t((k + step + count) % count)];
  }
  return bar.empty() ? nullptr : bar.front();
}

// The usable item whose command key is `c`, as id << 16 | item; 0 for none.
long KeyChoice(uint32_t c) {
  int lower = std::tolower(int(c & 0xFF));
  if (lower == 0) return 0;
  for (MenuRef m : BarMenus()) {
    for (MenuItemIndex k = 1; k <= m->items.size(); ++k) {
      char key = m->items[k - 1].key;
      if (key && std::tolower(static_cast<unsigned char>(key)) == lower && ItemUsable(m, k)) {
        return (long(m->id) << 16) | long(k);
      }
    }
  }
  return 0;
}

// What one input does to an open menu: keeps tracking (0), or ends it with a choice (> 0) or
// without one (-1).
long Step(Tracking* t, bool* held, const host::Input& in) {
  Point p = PointOf(in);
  switch (in.kind) {
    case host::InputKind::MouseMove:
      Follow(t, p);
      return 0;
    case host::InputKind::MouseDown: {
      // The menu was left open by a click: this press chooses, moves to another title, or closes.
      MenuRef titled = TitleAt(p);
      if (titled && titled == t->menu) return -1;
      if (!titled && !(t->menu && InBounds(MenuBounds(t->menu), p))) return -1;
      *held = true;
      Follow(t, p);
      return 0;
    }
    case host::InputKind::MouseUp:
      *held = false;
      Follow(t, p);
      if (t->menu && t->item) return (long(t->menu->id) << 16) | long(t->item);
      // A release on a title is a click on it: its menu stays down until the next click.
      return TitleAt(p) ? 0 : -1;
    case host::InputKind::KeyDown:
    case host::InputKind::AutoKey: {
      uint32_t c = in.character;
      if (in.modifiers & host::kModCmd) {
        long choice = KeyChoice(c);
        if (choice) SetHilited(SInt16(choice >> 16));
        return choice ? choice : 0;
      }
      // F10 held down repeats: only a fresh press closes what it opened.
      if (c == events::kF10Key) return in.kind == host::InputKind::KeyDown ? -1 : 0;
      if (c == kEscape) return -1;
      if (c == kReturn || c == kEnter) return t->menu && t->item ? (long(t->menu->id) << 16) | long(t->item) : -1;
      if (!t->menu) return 0;
      if (c == kLeft || c == kRight) {
        MenuRef next = Neighbour(t->menu, c == kLeft ? -1 : 1);
        Open(t, next, NextUsable(next, 0, 1));
      } else if (c == kUp || c == kDown) {
        Open(t, t->menu, NextUsable(t->menu, t->item, c == kUp ? -1 : 1));
      }
      return 0;
    }
    default:
      return 0;
  }
}

// Tracks from a press at `start` (or, from the keyboard, with the first menu down and its first
// usable item highlighted) until an item is chosen or the menu is closed. A press let go on a title
// leaves its menu down, as does MenuSelect entered with the button already up. Timers keep firing
// meanwhile; a quit request ends it at once, with nothing chosen. Returns id << 16 | item, or 0.
long Track(Point start, bool keyboard) {
  gTracking = true;
  Tracking t;
  bool held = !keyboard && events::MouseIsDown();
  if (keyboard) {
    MenuRef first = BarMenus().empty() ? nullptr : BarMenus().front();
    if (first) Open(&t, first, NextUsable(first, 0, 1));
  } else {
    Follow(&t, start);
  }
  long result = 0;
  if (keyboard ? !t.menu : !held && !TitleAt(start)) result = -1;
  host::Input in;
  while (result == 0) {
    if (events::QuitPending()) {
      result = -1;
      break;
    }
    if (!events::WaitForInput(&in, host::Current()->NowNs() + kWaitNs)) continue;
    result = Step(&t, &held, in);
  }
  ShowMenu(nullptr, 0);
  gTracking = false;
  return result > 0 ? result : 0;
}

}  // namespace

bool OpenFromKeyboard(Point* where) {
  if (BarMenus().empty() || windows::ModalWindowUp()) return false;
  Rect r = TitleRect(BarMenus().front()->id);
  *where = Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)};
  gKeyboardOpen = true;
  return true;
}

bool TakeModalInput(const host::Input& input) {
  if (BarMenus().empty() || gTracking) return false;
  bool key = input.kind == host::InputKind::KeyDown || input.kind == host::InputKind::AutoKey;
  long choice = 0;
  MenuID lit = HilitedMenu();
  if (key && (input.modifiers & host::kModCmd)) {
    choice = KeyChoice(input.character);
    if (!choice) return false;
  } else if (input.kind == host::InputKind::KeyDown && input.character == events::kF10Key) {
    choice = Track(Point{0, 0}, true);
  } else if (input.kind == host::InputKind::MouseDown && input.y >= 0 && input.y < windows::MenuBarHeight()) {
    choice = Track(PointOf(input), false);
  } else {
    return false;
  }
  SetHilited(lit);
  // While a modal dialog is up only Quit can be chosen; it asks the program to quit as a signal
  // would, so the dialog ends as cancelled and the program's own handler runs.
  if (choice && IsQuitItem(GetMenuHandle(SInt16(choice >> 16)), MenuItemIndex(choice & 0xFFFF))) {
    events::PostQuitRequest();
  }
  return true;
}

bool ChoosesQuit(const host::Input& input) {
  if (input.kind != host::InputKind::KeyDown || !(input.modifiers & host::kModCmd)) return false;
  const long choice = KeyChoice(input.character);
  return choice && IsQuitItem(GetMenuHandle(SInt16(choice >> 16)), MenuItemIndex(choice & 0xFFFF));
}

void ResetTracking() {
  gKeyboardOpen = false;
  gTracking = false;
}

}  // namespace menus

long MenuSelect(Point startPt) {
  bool keyboard = menus::gKeyboardOpen && !events::MouseIsDown();
  menus::gKeyboardOpen = false;
  long result = menus::Track(startPt, keyboard);
  if (!result) menus::SetHilited(0);
  return result;
}

long MenuKey(CharParameter ch) {
  int c = std::tolower(ch & 0xFF);
  if (c == 0) return 0;
  for (MenuRef m : menus::BarMenus()) {
    for (MenuItemIndex k = 1; k <= m->items.size(); ++k) {
      const MenuItem& it = m->items[k - 1];
      if (it.key && std::tolower(static_cast<unsigned char>(it.key)) == c && IsMenuItemEnabled(m, k)) {
        menus::SetHilited(m->id);
        return (long(m->id) << 16) | long(k);
      }
    }
  }
  return 0;
}
