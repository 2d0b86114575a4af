// The drawn chooser: a modal window over the desktop, driven by raw host input.
#include "platform/navigation/dialog.h"

#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

#include "platform/events/events.h"
#include "platform/files/files.h"
#include "platform/host/host.h"
#include "platform/importers/quicklook.h"
#include "platform/menus/menus.h"
#include "platform/navigation/dialog_draw.h"
#include "platform/navigation/desktop.h"
#include "platform/navigation/dialog_model.h"
#include "platform/navigation/preview.h"
#include "platform/windows/windows.h"

namespace navigation {
namespace {

// The folder the chooser last showed; the next one opens there.
std::string gLastFolder;
// Folders shown in this run, oldest first, for the places list.
std::vector<std::string> gVisited;
// The last chooser was cancelled: the next one says why it came back.
bool gCancelled = false;
constexpr size_t kVisitedShown = 5;
bool gSettles = false;
bool gUp = false;

constexpr int kWheelRows = 3;
// How long one turn of the loop may read a folder: input and a quit request are looked at
// between turns.
constexpr int64_t kListingBudgetNs = 20'000'000;
// How often the loop looks at the worker and the folder's changes while nothing else happens.
constexpr int64_t kBusyWaitNs = 10'000'000;
constexpr int64_t kIdleWaitNs = 200'000'000;
// How often changes to the shown folder are applied while they keep coming.
constexpr int64_t kApplyEveryNs = 100'000'000;

struct Dialog {
  WindowRef window = nullptr;
  cairo_surface_t* surface = nullptr;
  int width = kChooserWidth, height = kChooserHeight;
  int screenWidth = 0, screenHeight = 0;  // the screen it was laid out for
  ChooserState state;
  ChooserLayout layout;
  ChooserPress pressed = ChooserPress::None;
  // The preview: what is shown, and the file asked for.
  Preview preview;
  bool hasPreview = false;
  std::string previewWanted;
  uint64_t ticket = 0;
  bool previewPending = false;
  // The file the previous chooser handed out, while the worker looks at why it failed.
  std::string lastChosen;
  uint64_t noticeTicket = 0;
  bool noticePending = false;
  // The shown folder's changes.
  FolderWatch* watch = nullptr;
  // Changes read but not yet shown, by name: applied together a few times a second, so that a
  // folder changing all the time costs a few passes over the listing, not one per change.
  std::vector<FolderChange> pending;
  std::unordered_map<std::string, size_t> pendingAt;
  int64_t lastAppliedNs = 0;
  std::string watched;
};

void Redraw(Dialog* d) {
  cairo_t* cr = cairo_create(d->surface);
  PreviewView view;
  view.preview = d->hasPreview ? &d->preview : nullptr;
  view.waiting = d->previewPending;
  DrawChooser(cr, d->state, d->layout, d->pressed, view);
  cairo_destroy(cr);
  cairo_surface_flush(d->surface);
  Rect all{0, 0, SInt16(d->height), SInt16(d->width)};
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

// Input for a tracking loop; the menu bar sees it first.
bool Waited(host::Input* in) {
  if (!events::WaitForInput(in, host::Current()->NowNs() + kIdleWaitNs)) return false;
  return !menus::TakeModalInput(*in);
}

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
  if (x < 0 || y < 0 || x >= d->width || y >= d->height) {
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
  int place = ChooserPlaceAt(d->state, l, x, y);
  if (place >= 0 && d->state.places[size_t(place)].path.empty()) {
    host::Current()->PickFile();
    return ChooserOutcome::Continue;
  }
  if (place >= 0) {
    // The keyboard goes on in the files the click has shown.
    ChooserOpenPlace(&d->state, place);
    d->state.focus = ChooserFocus::List;
    d->state.focusedPlace = place;
    return ChooserOutcome::Continue;
  }
  if (d->state.locationOpen && InRect(l.title, x, y)) {
    d->state.focus = ChooserFocus::Location;
    return ChooserOutcome::Continue;
  }
  d->state.locationOpen = false;
  if (d->state.focus == ChooserFocus::Location) d->state.focus = ChooserFocus::List;
  int row = ChooserRowAt(d->state, l, x, y);
  if (row >= 0) {
    d->state.focus = ChooserFocus::List;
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
  int64_t budget = gSettles ? -1 : kListingBudgetNs;
  if (!gLastFolder.empty() && ChooserShowFolder(s, gLastFolder, std::string(), budget)) return;
  const char* home = std::getenv("HOME");
  if (ChooserShowFolder(s, PicturesFolder(std::getenv("XDG_PICTURES_DIR"), UserSpecialFolder("XDG_PICTURES_DIR"), home),
                        std::string(), budget))
    return;
  if (home && ChooserShowFolder(s, home, std::string(), budget)) return;
  ChooserShowFolder(s, "/", std::string(), budget);
}

std::string ExecutablePath() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, size_t(n));
}

void MakePlaces(ChooserState* s) {
  std::vector<std::string> visited;
  for (size_t i = gVisited.size() > kVisitedShown ? gVisited.size() - kVisitedShown : 0; i < gVisited.size(); ++i)
    visited.push_back(gVisited[i]);
  s->places = ChooserPlaces(CurrentDesktopFolders(std::getenv("HOME"), ExecutablePath()), visited);
  // The host's own picker, for files this machine's folders do not hold (the browser's).
  if (host::Current()->CanPickFile()) s->places.push_back(ChooserPlace{"From this computer\u2026", std::string()});
  s->place = -1;
  for (size_t i = 0; i < s->places.size(); ++i)
    if (s->places[i].path == s->folder) s->place = int(i);
}

void NoteVisited(const std::string& folder) {
  auto it = std::find(gVisited.begin(), gVisited.end(), folder);
  if (it != gVisited.end()) gVisited.erase(it);
  gVisited.push_back(folder);
}

// Follows the shown folder: a new watch when the folder changes.
void Watch(Dialog* d) {
  if (d->watched == d->state.folder) return;
  StopWatching(d->watch);
  d->watched = d->state.folder;
  d->watch = WatchFolder(d->watched);
  d->pending.clear();
  d->pendingAt.clear();
}

// The folder's changes since the last look, shown at most every kApplyEveryNs, or `now` (before
// an input is taken, so that it acts on the folder as it is, and in a settled run); true when the
// entries changed.
bool ReadChanges(Dialog* d, bool now = false) {
  FolderNews news;
  if (TakeFolderNews(d->watch, &news)) {
    if (news.folderGone) {
      // The shown folder was deleted or moved away: the nearest folder above it that is left.
      std::string folder = d->state.folder;
      do folder = ParentFolder(folder);
      while (folder != "/" && !IsFolderPath(folder));
      ChooserShowFolder(&d->state, folder);
      d->state.notice = "The folder " + QuotedName(d->watched) + " is gone.";
      return true;
    }
    if (news.relist) {
      ChooserRelist(&d->state);
      d->pending.clear();
      d->pendingAt.clear();
      d->lastAppliedNs = host::Current()->NowNs();
      return true;
    }
    for (FolderChange& c : news.changes) {
      auto it = d->pendingAt.find(c.name);
      if (it != d->pendingAt.end()) {
        d->pending[it->second].gone = c.gone;
      } else {
        d->pendingAt.emplace(c.name, d->pending.size());
        d->pending.push_back(std::move(c));
      }
    }
  }
  if (d->pending.empty()) return false;
  int64_t nowNs = host::Current()->NowNs();
  if (!now && !gSettles && nowNs - d->lastAppliedNs < kApplyEveryNs) return false;
  d->lastAppliedNs = nowNs;
  for (const FolderChange& c : d->pending)
    // The file previewed was rewritten: look at it again.
    if (d->previewWanted == JoinPath(d->state.folder, c.name)) d->previewWanted.clear();
  ChooserApplyChanges(&d->state, d->pending);
  d->pending.clear();
  d->pendingAt.clear();
  return true;
}

void AskForPreview(Dialog* d) {
  std::string file = ChooserSelectedFile(d->state);
  if (file == d->previewWanted) return;
  d->previewWanted = file;
  if (file.empty()) {
    d->hasPreview = false;
    d->previewPending = false;
    return;
  }
  Rect box = ChooserPreviewBox(d->layout);
  RequestPreview(PreviewSlot::Selection, ++d->ticket, file, box.right - box.left, box.bottom - box.top);
  d->previewPending = true;
}

// The dialog's background work, a turn at a time; true when something shown changed.
bool Pump(Dialog* d) {
  bool changed = false;
  std::string folder = d->state.folder;
  if (ChooserListing(d->state)) {
    ChooserContinueListing(&d->state, gSettles ? -1 : kListingBudgetNs);
    changed = true;
  }
  if (ReadChanges(d)) changed = true;
  if (d->state.folder != folder) changed = true;
  if (d->state.folder != d->watched) {
    NoteVisited(d->state.folder);
    MakePlaces(&d->state);
    Watch(d);
  }
  AskForPreview(d);
  PreviewSlot slot;
  uint64_t ticket;
  Preview p;
  while (TakePreview(&slot, &ticket, &p)) {
    if (slot == PreviewSlot::Selection && ticket == d->ticket) {
      d->preview = std::move(p);
      d->hasPreview = true;
      d->previewPending = false;
      changed = true;
    } else if (slot == PreviewSlot::Notice && ticket == d->noticeTicket && d->noticePending) {
      d->noticePending = false;
      if (!p.problem.empty()) {
        d->state.notice = QuotedName(d->lastChosen) + " could not be opened: " + p.problem + ".";
        changed = true;
      }
    }
  }
  return changed;
}

// The dialog's size for the screen as it is now: a small screen gets a smaller dialog, with room
// for its title bar under the menu bar.
void FitToScreen(Dialog* d) {
  host::Host* h = host::Current();
  d->screenWidth = h->ScreenWidth();
  d->screenHeight = h->ScreenHeight();
  d->width = std::min(kChooserWidth, d->screenWidth - 16);
  d->height = std::min(kChooserHeight, d->screenHeight - 80);
  d->layout = ChooserLayoutFor(d->width, d->height);
  d->state.visibleRows = d->layout.visibleRows;
  d->previewWanted.clear();  // the preview box may have another size
}

bool MakeWindow(Dialog* d) {
  d->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, d->width, d->height);
  if (cairo_surface_status(d->surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(d->surface);
    d->surface = nullptr;
    return false;
  }
  Rect content{0, 0, SInt16(d->height), SInt16(d->width)};
  d->window = windows::NewModalWindow(content, "Open a Picture");
  if (!d->window) {
    cairo_surface_destroy(d->surface);
    d->surface = nullptr;
    return false;
  }
  return true;
}

bool Busy(const Dialog& d) { return ChooserListing(d.state) || d.previewPending || d.noticePending; }

// Work that the next input must not race: all of it, in a settled run. True when something
// shown changed.
bool Settle(Dialog* d) {
  bool changed = Pump(d);
  for (int i = 0; i < 4 && Busy(*d); ++i) {
    WaitForPreviews();
    if (Pump(d)) changed = true;
  }
  return changed;
}

}  // namespace

void ForgetChooserFolder() {
  gLastFolder.clear();
  gCancelled = false;
  gVisited.clear();
}

void SetChooserSettles(bool settles) { gSettles = settles; }

bool ChooserIsUp() { return gUp; }

bool RunChooserDialog(TypeFilterProc passes, const void* filterData, std::string* path,
                      const std::string& lastChosen, const std::string& startIn) {
  if (events::QuitPending()) return false;
  Dialog d;
  // A small screen gets a smaller dialog, with room for its title bar under the menu bar.
  host::Host* h = host::Current();
  FitToScreen(&d);
  d.state.passes = passes;
  d.state.filterData = filterData;
  d.state.typeOf = files::TypeOfPath;
  d.state.recognises = importers::Recognises;
  d.state.visibleRows = d.layout.visibleRows;
  // A file that failed to load is shown where it is, selected; else a folder asked for.
  int64_t budget = gSettles ? -1 : kListingBudgetNs;
  bool opened = false;
  if (!lastChosen.empty()) {
    const std::string file = NormalizedPath(lastChosen);
    std::string folder = ParentFolder(file);
    std::string name = file.substr(file.rfind('/') + 1);
    // Its folder gone too: the nearest folder above it that is left.
    while (!IsFolderPath(folder) && folder != "/") {
      folder = ParentFolder(folder);
      name.clear();
    }
    opened = IsFolderPath(folder) && ChooserShowFolder(&d.state, folder, name, budget);
  }
  if (!opened && !startIn.empty()) opened = ChooserShowFolder(&d.state, startIn, std::string(), budget);
  if (!opened) OpenFirstFolder(&d.state);
  // The folders tried on the way to the first shown are no act of the user's to answer.
  d.state.notice.clear();
  d.lastChosen = lastChosen;
  if (gCancelled) d.state.hint = kCancelHint;
  if (!lastChosen.empty()) {
    RequestPreview(PreviewSlot::Notice, ++d.noticeTicket, lastChosen, 1, 1);
    d.noticePending = true;
  }

  if (!MakeWindow(&d)) return false;
  gUp = true;
  h->ShowBusy(false);
  h->AcceptDrops(true);
  if (gSettles) Settle(&d);
  else Pump(&d);
  Redraw(&d);

  std::string chosen;
  ChooserOutcome outcome = ChooserOutcome::Continue;
  host::Input in;
  while (outcome == ChooserOutcome::Continue) {
    if (events::QuitPending()) {
      outcome = ChooserOutcome::Cancelled;
      break;
    }
    // The desktop window was resized: the dialog is laid out for the new screen, in its middle.
    if (d.screenWidth != h->ScreenWidth() || d.screenHeight != h->ScreenHeight()) {
      DisposeWindow(d.window);
      cairo_surface_destroy(d.surface);
      d.window = nullptr;
      d.surface = nullptr;
      FitToScreen(&d);
      ChooserScrollIntoView(&d.state);
      if (!MakeWindow(&d)) break;
      Redraw(&d);
    }
    if (gSettles ? Settle(&d) : Pump(&d)) Redraw(&d);
    int64_t wait = Busy(d) ? kBusyWaitNs : d.pending.empty() ? kIdleWaitNs : kApplyEveryNs;
    if (!events::WaitForInput(&in, host::Current()->NowNs() + wait)) continue;
    if (menus::TakeModalInput(in)) continue;
    if (in.kind == host::InputKind::KeyDown || in.kind == host::InputKind::AutoKey ||
        in.kind == host::InputKind::MouseDown)
      ReadChanges(&d, true);
    switch (in.kind) {
      case host::InputKind::KeyDown:
      case host::InputKind::AutoKey:
        outcome = ChooserKey(&d.state, in.character, in.modifiers, host::Current()->NowNs(), &chosen);
        if (outcome == ChooserOutcome::PickFile) {
          host::Current()->PickFile();
          outcome = ChooserOutcome::Continue;
        }
        break;
      case host::InputKind::MouseDown:
        outcome = MouseDown(&d, in, &chosen);
        break;
      case host::InputKind::Wheel:
        ChooserScroll(&d.state, -in.wheel * kWheelRows);
        break;
      case host::InputKind::DropFile:
        if (in.path.empty()) continue;
        chosen = in.path;
        outcome = ChooserOutcome::Chosen;
        break;
      default:
        continue;  // nothing to redraw
    }
    if (outcome == ChooserOutcome::Continue) {
      Pump(&d);
      Redraw(&d);
    }
  }

  gUp = false;
  h->AcceptDrops(false);
  gLastFolder = d.state.folder;
  gCancelled = outcome == ChooserOutcome::Cancelled && !events::QuitPending();
  if (d.window) DisposeWindow(d.window);
  if (d.surface) cairo_surface_destroy(d.surface);
  StopWatching(d.watch);
  if (outcome != ChooserOutcome::Chosen || events::QuitPending()) return false;
  *path = chosen;
  return true;
}

}  // namespace navigation
