// Choosing from menus: with the mouse (MenuSelect) and by command key (MenuKey).
#include <cctype>

#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/menus/menu_record.h"

namespace menus {
namespace {

struct Tracking {
  MenuRef menu = nullptr;
  MenuItemIndex item = 0;
};

// Moving onto another title pulls its menu down; inside the pulled-down menu the enabled item
// under the mouse is highlighted. Outside both the menu stays down with nothing highlighted.
void Track(Tracking* t, Point p) {
  if (MenuRef titled = TitleAt(p)) {
    if (titled != t->menu) {
      t->menu = titled;
      t->item = 0;
      SetHilited(titled->id);
    }
  } else if (t->menu) {
    MenuItemIndex k = ItemAt(t->menu, p);
    t->item = IsMenuItemEnabled(t->menu, k) ? k : 0;
  }
  ShowMenu(t->menu, t->item);
}

}  // namespace
}  // namespace menus

long MenuSelect(Point startPt) {
  menus::Tracking t;
  menus::Track(&t, startPt);
  host::Input input;
  bool released = !events::MouseIsDown();
  while (!released && events::NextTrackedMouse(&input)) {
    menus::Track(&t, Point{SInt16(input.y), SInt16(input.x)});
    released = input.kind == host::InputKind::MouseUp;
  }
  menus::ShowMenu(nullptr, 0);
  if (!released || !t.menu || !t.item) {
    menus::SetHilited(0);
    return 0;
  }
  return (long(t.menu->id) << 16) | long(t.item);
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
