// Alerts: read from their resources, drawn with the chrome helpers into a modal window, run in a
// loop of their own.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/chrome/chrome.h"
#include "platform/dialogs/dialogs.h"
#include "platform/host/host.h"
#include "platform/menus/menus.h"
#include "platform/resources/resources.h"
#include "platform/windows/windows.h"

// Lives on Run's stack and is handed to the filter, so a filter must not keep the pointer after
// the alert returns.
struct OpaqueDialogPtr {
  WindowRef window = nullptr;
};

namespace dialogs {
namespace {

// A quarter of a second: with no input the loops still come round this often to look for a quit
// request, a lost release or a resized screen.
constexpr int64_t kWaitNs = 250'000'000;
constexpr uint32_t kReturn = 13, kEnter = 3, kEscape = 27;

struct Item {
  bool button = false;
  std::string text;
  Rect bounds{};
  bool bold = false;
  bool centred = false;
};

// Both item numbers count from 1, so item n is items[n - 1] and 0 is free to mean no item.
struct AlertTemplate {
  int width = 0, height = 0;
  DialogItemIndex defaultItem = 1, cancelItem = 1;
  std::vector<Item> items;
};

// Run's copy of what is on the screen, kept for AlertShown and AlertItemRect; an id of 0 marks the
// rest as not valid.
SInt16 gShownID = 0;
Rect gShownBounds{};
std::vector<Item> gShownItems;

// Takes the four numbers after the word "bounds" as top, left, bottom, right. With args {"OK",
// "bounds", "10", "20", "30", "90"} the word is at k = 1, and 1 + 4 < 6 proves that args[5]
// exists. Values are held to 0..4096 so they fit SInt16, and a rectangle without area is refused.
bool ReadBounds(const resources::Field& f, Rect* r) {
  for (size_t k = 0; k + 4 < f.args.size(); ++k) {
    if (f.args[k] != "bounds") continue;
    long v[4];
    for (int n = 0; n < 4; ++n) {
      if (!resources::IntArg(f, k + 1 + size_t(n), &v[n]) || v[n] < 0 || v[n] > 4096) return false;
    }
    *r = Rect{SInt16(v[0]), SInt16(v[1]), SInt16(v[2]), SInt16(v[3])};
    return !EmptyRect(r);
  }
  return false;
}

// On false `tmpl` may be partly filled, so the caller must drop it.
bool ReadAlert(SInt16 alertID, AlertTemplate* tmpl) {
  const resources::Resource* alrt = resources::Find('ALRT', alertID);
  if (!alrt) return false;
  const resources::Field* size = resources::FindField(*alrt, "size");
  const resources::Field* items = resources::FindField(*alrt, "items");
  long w = 0, h = 0, ditl = 0, value = 0;
  if (!size || !resources::IntArg(*size, 0, &w) || !resources::IntArg(*size, 1, &h)) return false;
  if (!items || !resources::IntArg(*items, 0, &ditl)) return false;
  // The caps keep the sizes within SInt16 and the canvas within 4096 * 4096 * 4 bytes, or 64 MiB;
  // the id must survive its cast to SInt16.
  if (w <= 0 || h <= 0 || w > 4096 || h > 4096 || ditl < -32768 || ditl > 32767) return false;
  tmpl->width = int(w);
  tmpl->height = int(h);
  if (const resources::Field* f = resources::FindField(*alrt, "default"); f && resources::IntArg(*f, 0, &value)) {
    tmpl->defaultItem = DialogItemIndex(value);
  }
  // Set before "cancel" is looked up, so an alert with only `default 2` also answers 2 to Escape.
  tmpl->cancelItem = tmpl->defaultItem;
  if (const resources::Field* f = resources::FindField(*alrt, "cancel"); f && resources::IntArg(*f, 0, &value)) {
    tmpl->cancelItem = DialogItemIndex(value);
  }
  const resources::Resource* list = resources::Find('DITL', SInt16(ditl));
  if (!list) return false;
  for (const resources::Field& f : list->fields) {
    Item item;
    // Fields of other names take no item number.
    if (f.name != "button" && f.name != "text") continue;
    // One bad item fails the whole alert: skipping it would shift the numbers of the items after
    // it.
    if (f.args.empty() || !ReadBounds(f, &item.bounds)) return false;
    item.button = f.name == "button";
    item.text = f.args[0];
    item.bold = resources::HasWord(f, "bold", 1);
    item.centred = resources::HasWord(f, "centred", 1);
    tmpl->items.push_back(item);
  }
  return !tmpl->items.empty();
}

struct Canvas {
  uint32_t* pixels = nullptr;
  int width = 0, height = 0;
};

// Repaints the whole canvas, then copies it to the window. `pressed` is the item drawn as held
// down, 0 for none.
void Draw(const Canvas& c, const AlertTemplate& tmpl, WindowRef window, DialogItemIndex pressed) {
  cairo_surface_t* surface = chrome::WrapPixels(c.pixels, c.width, c.height, c.width * 4);
  cairo_t* cr = cairo_create(surface);
  chrome::SetColor(cr, chrome::kDialogBack);
  cairo_paint(cr);
  for (size_t k = 0; k < tmpl.items.size(); ++k) {
    const Item& it = tmpl.items[k];
    DialogItemIndex index = DialogItemIndex(k + 1);
    if (it.button) {
      chrome::DrawButton(cr, it.bounds, it.text, index == tmpl.defaultItem, index == pressed);
    } else {
      cairo_save(cr);
      // Text is clipped to its own bounds, so a long one cannot run over the items near it.
      cairo_rectangle(cr, it.bounds.left, it.bounds.top, it.bounds.right - it.bounds.left,
                      it.bounds.bottom - it.bounds.top);
      cairo_clip(cr);
      chrome::DrawWrappedText(cr, it.text, it.bold ? chrome::Font::Bold : chrome::Font::Regular, it.bounds.left,
                              it.bounds.top, it.bounds.right - it.bounds.left, it.centred, chrome::kText);
      cairo_restore(cr);
    }
  }
  // Cairo is released before the copy, so its drawing is complete in the pixels.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  Rect all{0, 0, SInt16(c.height), SInt16(c.width)};
  windows::CopyNativeToPort(c.pixels, c.width * 4, window, all);
  windows::FlushWindow(window, all);
}

// Turns a screen point into content coordinates and returns the first button holding it, or 0.
// Right and bottom edges are outside: with content at left 200 and a button from 20 to 90, x = 289
// gives h = 89, a hit, and x = 290 a miss.
DialogItemIndex ButtonAt(const AlertTemplate& tmpl, const Rect& content, int x, int y) {
  for (size_t k = 0; k < tmpl.items.size(); ++k) {
    const Item& it = tmpl.items[k];
    if (!it.button) continue;
    int h = x - content.left, v = y - content.top;
    if (v >= it.bounds.top && v < it.bounds.bottom && h >= it.bounds.left && h < it.bounds.right) {
      return DialogItemIndex(k + 1);
    }
  }
  return 0;
}

// Follows a press on a button until release; true when released on it.
bool TrackButton(const Canvas& c, const AlertTemplate& tmpl, WindowRef window, const Rect& content, DialogItemIndex b) {
  // The caller has already found the press on button `b`.
  bool inside = true;
  Draw(c, tmpl, window, b);
  host::Input in;
  for (;;) {
    if (events::QuitPending()) {
      // A quit counts as no click; Run then meets the same pending request at the top of its loop
      // and cancels.
      inside = false;
      break;
    }
    if (!events::WaitForInput(&in, host::Current()->NowNs() + kWaitNs)) {
      // The button is up though no release arrived, so the last known position decides.
      if (!events::MouseIsDown()) break;
      continue;
    }
    // Keys and other input during the press are dropped here and reach neither the filter nor the
    // menus.
    if (in.kind != host::InputKind::MouseMove && in.kind != host::InputKind::MouseUp) continue;
    bool now = ButtonAt(tmpl, content, in.x, in.y) == b;
    if (now != inside) Draw(c, tmpl, window, now ? b : 0);
    inside = now;
    if (in.kind == host::InputKind::MouseUp) break;
  }
  if (inside) Draw(c, tmpl, window, 0);
  return inside;
}

// Where a modal window of this size comes up on the screen as it is now.
Rect CentredOnScreen(int width, int height) {
  // A third of the spare height goes above the window. On an 800 by 600 screen with a 20 pixel
  // menu bar, a 400 by 180 alert gets left 200 and top 20 + 400 / 3 = 153. The zero floors keep
  // the top left corner on screen and below the menu bar when the alert is too large.
  int menuBar = windows::MenuBarHeight();
  int screenW = host::Current()->ScreenWidth(), screenH = host::Current()->ScreenHeight();
  int left = std::max(0, (screenW - width) / 2);
  int top = menuBar + std::max(0, (screenH - menuBar - height) / 3);
  return Rect{SInt16(top), SInt16(left), SInt16(top + height), SInt16(left + width)};
}

// Runs one alert from resources to result. Input is offered to the menus first, then to the
// filter, and last to the alert's own buttons and keys; the loop ends once `hit` is not 0. Returns
// -1 if the resources cannot be read or the canvas or window cannot be made.
DialogItemIndex Run(SInt16 alertID, ModalFilterUPP filterProc) {
  AlertTemplate tmpl;
  if (!ReadAlert(alertID, &tmpl)) return -1;
  Canvas canvas;
  canvas.width = tmpl.width;
  canvas.height = tmpl.height;
  canvas.pixels = static_cast<uint32_t*>(std::calloc(size_t(tmpl.width) * size_t(tmpl.height), 4));
  if (!canvas.pixels) return -1;
  // The current port is kept here and set again once the alert's window is gone.
  GrafPtr savedPort;
  GetPort(&savedPort);
  WindowRef window = windows::NewModalWindow(Rect{0, 0, SInt16(tmpl.height), SInt16(tmpl.width)}, nullptr);
  if (!window) {
    std::free(canvas.pixels);
    return -1;
  }
  Rect content;
  // The window was asked for at 0, 0, so its real place is read back; hit testing and
  // AlertItemRect depend on it.
  GetWindowBounds(window, kWindowContentRgn, &content);
  gShownID = alertID;
  gShownBounds = content;
  gShownItems = tmpl.items;
  Draw(canvas, tmpl, window, 0);
  host::Trace(("alert " + std::to_string(alertID)).c_str());

  OpaqueDialogPtr dialog;
  dialog.window = window;
  DialogItemIndex hit = 0;
  host::Input in;
  while (hit == 0) {
    if (events::QuitPending()) {
      hit = tmpl.cancelItem;
      break;
    }
    if (!events::WaitForInput(&in, host::Current()->NowNs() + kWaitNs)) {
      // The desktop window was resized: the alert goes where it would have come up on this screen.
      Rect centred = CentredOnScreen(tmpl.width, tmpl.height);
      if (centred.left != content.left || centred.top != content.top) {
        MoveWindow(window, centred.left, centred.top, false);
        // Without this second reading, clicks would be tested against the old place.
        GetWindowBounds(window, kWindowContentRgn, &content);
        gShownBounds = content;
        Draw(canvas, tmpl, window, 0);
      }
      continue;
    }
    // The menu bar's Quit and its command key work while the alert is up.
    if (menus::TakeModalInput(in)) continue;
    if (filterProc) {
      EventRecord e;
      DialogItemIndex item = 0;
      // All three must hold: a filter that returns true but leaves the item at 0 does not end the
      // alert, and the input goes on to the handling below.
      if (events::EventOfInput(in, &e) && filterProc(&dialog, &e, &item) && item > 0) {
        hit = item;
        break;
      }
    }
    if (in.kind == host::InputKind::MouseDown) {
      DialogItemIndex b = ButtonAt(tmpl, content, in.x, in.y);
      // A release off the button leaves `hit` at 0 and the alert stays up.
      if (b && TrackButton(canvas, tmpl, window, content, b)) hit = b;
    } else if (in.kind == host::InputKind::KeyDown) {
      uint32_t ch = in.character & 0xFF;
      bool cmdPeriod = (in.modifiers & host::kModCmd) && ch == '.';
      if (ch == kReturn || ch == kEnter) hit = tmpl.defaultItem;
      else if (ch == kEscape || cmdPeriod) hit = tmpl.cancelItem;
    }
  }
  DisposeWindow(window);
  std::free(canvas.pixels);
  gShownID = 0;
  gShownItems.clear();
  SetPort(savedPort);
  return hit;
}

}  // namespace

SInt16 AlertShown() { return gShownID; }

// Moves the item's bounds from content to screen coordinates: {10, 20, 30, 90} in content at top
// 153, left 200 gives {163, 220, 183, 290}. An empty rectangle answers a bad item number or no
// alert.
Rect AlertItemRect(DialogItemIndex item) {
  if (!gShownID || item < 1 || size_t(item) > gShownItems.size()) return Rect{0, 0, 0, 0};
  const Rect& b = gShownItems[size_t(item) - 1].bounds;
  return Rect{SInt16(b.top + gShownBounds.top), SInt16(b.left + gShownBounds.left),
              SInt16(b.bottom + gShownBounds.top), SInt16(b.right + gShownBounds.left)};
}

}  // namespace dialogs

DialogItemIndex Alert(SInt16 alertID, ModalFilterUPP filterProc) { return dialogs::Run(alertID, filterProc); }
