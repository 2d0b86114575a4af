// Layout and drawing of the menu bar and of the pulled-down menu, as Window Manager layers.
#include <algorithm>
#include <cstdlib>

#include "platform/chrome/chrome.h"
#include "platform/menus/menu_record.h"
#include "platform/windows/windows.h"

namespace menus {
namespace {

constexpr int kMenuSidePad = 18;   // left of item text
constexpr int kKeyGap = 28;        // between an item's text and its command key
constexpr int kMenuRightPad = 14;
constexpr int kMenuVerticalPad = 4;

// Id of the title drawn highlighted, 0 for none; RedrawBar reads it each time it paints.
MenuID gHilited = 0;

// Owns its pixels, one uint32_t each with no padding between rows, so the stride handed on is
// width * 4 bytes.
struct Buffer {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};
Buffer gBar;
Buffer gMenu;
// The menu and item last painted into gMenu. ShowMenu compares against them to skip repainting,
// and OpenMenu reports from them.
MenuRef gShown = nullptr;
MenuItemIndex gShownItem = 0;

// Makes the buffer exactly width by height. A block of the same size is kept with its old picture,
// so callers must paint every pixel; otherwise the old block is freed and its pointer becomes
// invalid.
bool Fit(Buffer* b, int width, int height) {
  if (b->pixels && b->width == width && b->height == height) return true;
  std::free(b->pixels);
  *b = Buffer{};
  // The buffer is already emptied here, so a failure leaves a null pointer and zero size, and the
  // next call tries again.
  if (width <= 0 || height <= 0) return false;
  b->pixels = static_cast<uint32_t*>(std::calloc(size_t(width) * size_t(height), 4));
  if (!b->pixels) return false;
  b->width = width;
  b->height = height;
  return true;
}

chrome::Font TitleFont(MenuRef m) { return m->titleBold ? chrome::Font::Bold : chrome::Font::Regular; }

// Distance from the menu's top edge to the item, found by adding up the rows before it. With an
// item, a separator and an item, item 3 starts at 4 + 20 + 10 = 34. One past the last item gives
// the end of the rows, here 54, which MenuBounds uses for the height.
int ItemTop(MenuRef menu, MenuItemIndex item) {
  int y = kMenuVerticalPad;
  for (MenuItemIndex k = 1; k < item && k <= menu->items.size(); ++k) {
    y += menu->items[k - 1].separator ? kSeparatorHeight : kItemHeight;
  }
  return y;
}

}  // namespace

// Command keys are Ctrl chords here (Super works as well).
std::string KeyLabel(char key) {
  std::string label = "Ctrl+";
  // Only ASCII a to z are raised, so 'q' is shown as "Ctrl+Q"; other characters pass unchanged.
  label.push_back(key >= 'a' && key <= 'z' ? char(key - 'a' + 'A') : key);
  return label;
}

// Adds up the widths of the titles to the left, so a title's place depends on every menu before
// it. With text widths 40 and 30, the first title spans 10 to 70 and the second 70 to 120.
Rect TitleRect(MenuID menuID) {
  int x = kTitleStart;
  for (MenuRef m : BarMenus()) {
    int w = chrome::TextWidth(m->title, TitleFont(m)) + 2 * kTitlePad;
    if (m->id == menuID) return Rect{0, SInt16(x), SInt16(windows::MenuBarHeight()), SInt16(x + w)};
    x += w;
  }
  return Rect{0, 0, 0, 0};
}

Rect MenuBounds(MenuRef menu) {
  Rect title = TitleRect(menu->id);
  int textWidth = 0, keyWidth = 0;
  for (const MenuItem& item : menu->items) {
    if (item.separator) continue;
    textWidth = std::max(textWidth, chrome::TextWidth(item.text, chrome::Font::Regular));
    if (item.key) keyWidth = std::max(keyWidth, chrome::TextWidth(KeyLabel(item.key), chrome::Font::Regular));
  }
  // The key column takes room only when some item has a key: text of 100 and keys of 40 give 18 +
  // 100 + 28 + 40 + 14 = 200, without keys 132.
  int width = kMenuSidePad + textWidth + (keyWidth ? kKeyGap + keyWidth : 0) + kMenuRightPad;
  width = std::max(width, title.right - title.left + 20);
  int height = ItemTop(menu, MenuItemIndex(menu->items.size() + 1)) + kMenuVerticalPad;
  int left = title.left;
  int screenWidth = windows::ScreenWidth();
  // A menu that would run off the right edge is shifted left to end at it: left 900 and width 200
  // on a screen of 1024 give 824. One wider than the screen starts at 0.
  if (left + width > screenWidth) left = std::max(0, screenWidth - width);
  int top = windows::MenuBarHeight();
  return Rect{SInt16(top), SInt16(left), SInt16(top + height), SInt16(left + width)};
}

Rect ItemRect(MenuID menuID, MenuItemIndex item) {
  MenuRef menu = GetMenuHandle(menuID);
  if (!menu || item < 1 || item > menu->items.size()) return Rect{0, 0, 0, 0};
  Rect b = MenuBounds(menu);
  int top = b.top + ItemTop(menu, item);
  int height = menu->items[item - 1].separator ? kSeparatorHeight : kItemHeight;
  // Drawn in by a pixel on each side, so the menu's border belongs to no item.
  return Rect{SInt16(top), SInt16(b.left + 1), SInt16(top + height), SInt16(b.right - 1)};
}

// Separators and disabled items are returned too, so a caller must test the result with
// ItemUsable. The bottom and right edges are exclusive, so a point where two rows meet belongs to
// the lower one only.
MenuItemIndex ItemAt(MenuRef menu, Point p) {
  if (!menu) return 0;
  for (MenuItemIndex k = 1; k <= menu->items.size(); ++k) {
    Rect r = ItemRect(menu->id, k);
    if (p.v >= r.top && p.v < r.bottom && p.h >= r.left && p.h < r.right) return k;
  }
  return 0;
}

MenuRef TitleAt(Point p) {
  if (p.v < 0 || p.v >= windows::MenuBarHeight()) return nullptr;
  for (MenuRef m : BarMenus()) {
    Rect r = TitleRect(m->id);
    if (p.h >= r.left && p.h < r.right) return m;
  }
  return nullptr;
}

void RedrawBar() {
  int width = windows::ScreenWidth(), height = windows::MenuBarHeight();
  if (!Fit(&gBar, width, height)) return;
  cairo_surface_t* surface = chrome::WrapPixels(gBar.pixels, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  chrome::SetColor(cr, chrome::kMenuBar);
  cairo_paint(cr);
  // The lowest row of the bar is its dividing line; highlights and text are therefore laid out in
  // height - 1.
  cairo_rectangle(cr, 0, height - 1, width, 1);
  chrome::SetColor(cr, chrome::kMenuBarLine);
  cairo_fill(cr);
  int textHeight = chrome::LineHeight(chrome::Font::Regular);
  for (MenuRef m : BarMenus()) {
    Rect r = TitleRect(m->id);
    bool lit = m->id == gHilited;
    if (lit) {
      cairo_rectangle(cr, r.left, 0, r.right - r.left, height - 1);
      chrome::SetColor(cr, chrome::kHilite);
      cairo_fill(cr);
    }
    uint32_t color = lit ? uint32_t(chrome::kHiliteText) : TitleUsable(m) ? uint32_t(chrome::kText)
                                                                          : uint32_t(chrome::kDisabledText);
    chrome::DrawText(cr, m->title, TitleFont(m), r.left + kTitlePad, (height - 1 - textHeight) / 2, color);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  windows::SetMenuBarRedraw(RedrawBar);
  // The layer gets the buffer itself, which stays owned by gBar after the Cairo objects are gone.
  windows::SetMenuBarLayer(gBar.pixels, width * 4);
  windows::RefreshScreen(Rect{0, 0, SInt16(height), SInt16(width)});
}

void ShowMenu(MenuRef menu, MenuItemIndex item) {
  if (!menu) {
    if (gShown) windows::SetOverlay(nullptr, 0, Rect{0, 0, 0, 0});
    gShown = nullptr;
    gShownItem = 0;
    return;
  }
  // Tracking calls this for each mouse move, so an unchanged menu and item must cost nothing.
  if (menu == gShown && item == gShownItem) return;
  Rect b = MenuBounds(menu);
  int width = b.right - b.left, height = b.bottom - b.top;
  // The overlay holds a pointer to gMenu's pixels, and Fit may free them for a menu of another
  // size, so it is taken down first.
  if (menu != gShown && gShown) windows::SetOverlay(nullptr, 0, Rect{0, 0, 0, 0});
  if (!Fit(&gMenu, width, height)) return;
  cairo_surface_t* surface = chrome::WrapPixels(gMenu.pixels, width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  chrome::SetColor(cr, chrome::kMenuBorder);
  cairo_paint(cr);
  // Filling from y = 0 leaves the border colour on the left, right and bottom only; the top edge,
  // against the bar, has none.
  cairo_rectangle(cr, 1, 0, width - 2, height - 1);
  chrome::SetColor(cr, chrome::kMenuBack);
  cairo_fill(cr);
  int textHeight = chrome::LineHeight(chrome::Font::Regular);
  for (MenuItemIndex k = 1; k <= menu->items.size(); ++k) {
    const MenuItem& it = menu->items[k - 1];
    Rect r = ItemRect(menu->id, k);
    // ItemRect is in screen coordinates, while drawing happens in the menu's own buffer.
    int top = r.top - b.top;
    if (it.separator) {
      cairo_rectangle(cr, 1, top + kSeparatorHeight / 2, width - 2, 1);
      chrome::SetColor(cr, chrome::kSeparator);
      cairo_fill(cr);
      continue;
    }
    bool usable = ItemUsable(menu, k);
    // An item that cannot be chosen is drawn dimmed even when the caller asks for it to be
    // highlighted.
    bool lit = k == item && usable;
    if (lit) {
      cairo_rectangle(cr, 1, top, width - 2, kItemHeight);
      chrome::SetColor(cr, chrome::kHilite);
      cairo_fill(cr);
    }
    uint32_t color = lit ? uint32_t(chrome::kHiliteText) : usable ? uint32_t(chrome::kText)
                                                                  : uint32_t(chrome::kDisabledText);
    int textTop = top + (kItemHeight - textHeight) / 2;
    chrome::DrawText(cr, it.text, chrome::Font::Regular, kMenuSidePad, textTop, color);
    if (it.key) {
      std::string label = KeyLabel(it.key);
      int kw = chrome::TextWidth(label, chrome::Font::Regular);
      // Labels are aligned on the right, each ending kMenuRightPad before the menu's edge.
      chrome::DrawText(cr, label, chrome::Font::Regular, width - kMenuRightPad - kw, textTop, color);
    }
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  gShown = menu;
  gShownItem = item;
  windows::SetOverlay(gMenu.pixels, width * 4, b);
  windows::RefreshScreen(b);
}

void SetHilited(MenuID id) {
  if (id == gHilited) return;
  gHilited = id;
  // With no menus in the bar a nonzero id is only remembered, while clearing the highlight still
  // redraws.
  if (!BarMenus().empty() || id == 0) RedrawBar();
}

MenuID HilitedMenu() { return gHilited; }
MenuID OpenMenu() { return gShown ? gShown->id : 0; }

// Clears the state directly instead of through ShowMenu and SetHilited, so nothing is redrawn on
// the way.
void ResetDrawing() {
  std::free(gBar.pixels);
  std::free(gMenu.pixels);
  gBar = Buffer{};
  gMenu = Buffer{};
  gShown = nullptr;
  gShownItem = 0;
  gHilited = 0;
}

}  // namespace menus

void DrawMenuBar() { menus::RedrawBar(); }

void HiliteMenu(MenuID menuID) {
  // An id that is not in the current bar clears the highlight.
  if (menuID != 0 && !GetMenuHandle(menuID)) menuID = 0;
  menus::SetHilited(menuID);
}
