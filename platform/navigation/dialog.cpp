// The drawn chooser: a modal window over the desktop, driven by raw host input.
#include "platform/navigation/dialog.h"

#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/events/events.h"
#include "platform/files/files.h"
#include "platform/navigation/dialog_draw.h"
#include "platform/navigation/dialog_model.h"
#include "platform/windows/windows.h"

namespace navigation {
namespace {

// The folder the chooser last showed; the next one opens there.
std::string gLastFolder;

constexpr int kWheelRows = 3;

struct Dialog {
  WindowRef window = nullptr;
  cairo_surface_t* surface = nullptr;
  ChooserState state;
  ChooserLayout layout;
  ChooserPress pressed = ChooserPress::None;
};

void Redraw(Dialog* d) {
  cairo_t* cr = cairo_create(d->surface);
  DrawChooser(cr, d->state, d->layout, d->pressed);
  cairo_destroy(cr);
  cairo_surface_flush(d->surface);
  Rect all{0, 0, SInt16(kChooserHeight), SInt16(kChooserWidth)};
  windows::CopyNativeToPort(reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(d->surface)),
                            cairo_image_surface_get_stride(d->surface), d->window, all);
  windows::FlushWindow(d->window, all);
}

// Input positions are global; the dialog works in its content's coordinates.
void ToLocal(const Dialog& d, const host::Input& in, int* x, int* y) {
  Rect content{};
  GetWindowBounds(d.window, kWindowContentRgn, &content);
  *x = in.x - content.left;
  *y = in.y - content.top;
}

bool Waited(host::Input* in) { return events::WaitForInput(in, INT64_MAX); }

// The next move or release of the mouse while a press is followed, in the dialog's coordinates;
// false once a quit request is pending.
bool NextDrag(const Dialog& d, host::Input* in, int* x, int* y) {
  while (!events::QuitPending()) {
    if (!Waited(in)) continue;
    if (in->kind != host::InputKind::MouseMove && in->kind != host::InputKind::MouseUp) continue;
    ToLocal(d, *in, x, y);
    return true;
  }
  return false;
}

// A press on a button: it shows pressed while the mouse is over it; true when released there.
bool TrackButton(Dialog* d, const Rect& button, ChooserPress which) {
  d->pressed = which;
  Redraw(d);
  bool inside = true;
  host::Input in;
  int x, y;
  while (NextDrag(*d, &in, &x, &y)) {
    bool now = InRect(button, x, y);
    if (in.kind == host::InputKind::MouseUp) {
      inside = now;
      break;
    }
    if (now != inside) {
      inside = now;
      d->pressed = inside ? which : ChooserPress::None;
      Redraw(d);
    }
  }
  d->pressed = ChooserPress::None;
  Redraw(d);
  return inside && !events::QuitPending();
}

// Dragging the thumb scrolls the list with it.
void TrackThumb(Dialog* d, int grabY) {
  Rect thumb = ChooserThumb(d->state, d->layout);
  int offset = grabY - thumb.top;
  int thumbH = thumb.bottom - thumb.top;
  int trackTop = d->layout.scrollBar.top + 1;
  int trackH = d->layout.scrollBar.bottom - d->layout.scrollBar.top - 2;
  int range = int(d->state.entries.size()) - d->layout.visibleRows;
  host::Input in;
  int x, y;
  while (NextDrag(*d, &in, &x, &y)) {
    if (trackH > thumbH && range > 0) {
      int pos = y - offset - trackTop;
      int top = (pos * range + (trackH - thumbH) / 2) / (trackH - thumbH);
      ChooserScroll(&d->state, top - d->state.top);
      Redraw(d);
    }
    if (in.kind == host::InputKind::MouseUp) break;
  }
}

ChooserOutcome MouseDown(Dialog* d, const host::Input& in, std::string* path) {
  int x, y;
  ToLocal(*d, in, &x, &y);
  const ChooserLayout& l = d->layout;
  if (x < 0 || y < 0 || x >= kChooserWidth || y >= kChooserHeight) {
    // The title bar moves the dialog; anything else outside it is ignored while it is up.
    WindowRef hit = nullptr;
    Point where{SInt16(in.y), SInt16(in.x)};
    if (FindWindow(where, &hit) == inDrag && hit == d->window) {
      Rect bounds{};
      GetRegionBounds(GetGrayRgn(), &bounds);
      DragWindow(d->window, where, &bounds);
    }
    return ChooserOutcome::Continue;
  }
  int row = ChooserRowAt(d->state, l, x, y);
  if (row >= 0) {
    bool again = row == d->state.selected;
    ChooserSelect(&d->state, row);
    if (again && in.clicks >= 2) return ChooserActivate(&d->state, path);
    return ChooserOutcome::Continue;
  }
  if (InRect(l.scrollBar, x, y)) {
    Rect thumb = ChooserThumb(d->state, l);
    if (EmptyRect(&thumb)) return ChooserOutcome::Continue;
    int page = std::max(1, l.visibleRows - 1);
    if (y < thumb.top) ChooserScroll(&d->state, -page);
    else if (y >= thumb.bottom) ChooserScroll(&d->state, page);
    else TrackThumb(d, y);
    return ChooserOutcome::Continue;
  }
  if (InRect(l.openButton, x, y) && ChooserCanOpen(d->state)) {
    if (TrackButton(d, l.openButton, ChooserPress::Open)) return ChooserActivate(&d->state, path);
    return ChooserOutcome::Continue;
  }
  if (InRect(l.cancelButton, x, y)) {
    if (TrackButton(d, l.cancelButton, ChooserPress::Cancel)) return ChooserOutcome::Cancelled;
  }
  return ChooserOutcome::Continue;
}

void OpenFirstFolder(ChooserState* s) {
  if (!gLastFolder.empty() && ChooserShowFolder(s, gLastFolder)) return;
  const char* home = std::getenv("HOME");
  if (ChooserShowFolder(s, PicturesFolder(std::getenv("XDG_PICTURES_DIR"), std::getenv("XDG_CONFIG_HOME"), home)))
    return;
  if (home && ChooserShowFolder(s, home)) return;
  ChooserShowFolder(s, "/");
}

}  // namespace

void ForgetChooserFolder() { gLastFolder.clear(); }

bool RunChooserDialog(TypeFilterProc passes, const void* filterData, std::string* path) {
  if (events::QuitPending()) return false;
  Dialog d;
  d.layout = ChooserLayoutFor(kChooserWidth, kChooserHeight);
  d.state.passes = passes;
  d.state.filterData = filterData;
  d.state.typeOf = files::TypeOfPath;
  d.state.visibleRows = d.layout.visibleRows;
  OpenFirstFolder(&d.state);

  d.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kChooserWidth, kChooserHeight);
  if (cairo_surface_status(d.surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(d.surface);
    return false;
  }
  Rect content{0, 0, SInt16(kChooserHeight), SInt16(kChooserWidth)};
  d.window = windows::NewModalWindow(content, "Open");
  if (!d.window) {
    cairo_surface_destroy(d.surface);
    return false;
  }
  Redraw(&d);

  std::string chosen;
  ChooserOutcome outcome = ChooserOutcome::Continue;
  host::Input in;
  while (outcome == ChooserOutcome::Continue) {
    if (events::QuitPending()) {
      outcome = ChooserOutcome::Cancelled;
      break;
    }
    if (!Waited(&in)) continue;
    switch (in.kind) {
      case host::InputKind::KeyDown:
      case host::InputKind::AutoKey:
        outcome = ChooserKey(&d.state, in.character, in.modifiers, host::Current()->NowNs(), &chosen);
        break;
      case host::InputKind::MouseDown:
        outcome = MouseDown(&d, in, &chosen);
        break;
      case host::InputKind::Wheel:
        ChooserScroll(&d.state, -in.wheel * kWheelRows);
        break;
      default:
        continue;  // nothing to redraw
    }
    if (outcome == ChooserOutcome::Continue) Redraw(&d);
  }

  gLastFolder = d.state.folder;
  DisposeWindow(d.window);
  cairo_surface_destroy(d.surface);
  if (outcome != ChooserOutcome::Chosen || events::QuitPending()) return false;
  *path = chosen;
  return true;
}

}  // namespace navigation
