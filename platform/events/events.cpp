#include "platform/events/events.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <deque>

#include "platform/appleevents/appleevents.h"
#include "platform/timers/timers.h"

namespace {

// An event, and for one that came from host input, that input: a modal loop that reads raw input
// takes such events first, so nothing is read past them.
struct Queued {
  EventRecord event;
  bool fromInput = false;
  host::Input input;
};

std::deque<Queued>& Queue() {
  static std::deque<Queued> queue;
  return queue;
}

Point gMouse{0, 0};
bool gMouseDown = false;
EventModifiers gModifiers = 0;
int gQuitsQueued = 0;
events::UpdateSource gUpdateSource = nullptr;
events::MenuBarKeyProc gMenuBarKey = nullptr;

int gSignalPipe[2] = {-1, -1};

// Only write(2) runs in the handler; the byte becomes a quit event on the main thread.
void OnQuitSignal(int) {
  int saved = errno;
  char byte = 'q';
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
  errno = saved;
}

// Each signal that arrived becomes one queued quit request.
bool DrainSignals() {
  if (gSignalPipe[0] < 0) return false;
  bool any = false;
  char bytes[64];
  ssize_t n;
  while ((n = read(gSignalPipe[0], bytes, sizeof bytes)) > 0) {
    for (ssize_t i = 0; i < n; ++i) events::PostQuitRequest();
    any = true;
  }
  return any;
}

EventMask MaskOf(EventKind what) {
  if (what == kHighLevelEvent) return highLevelEventMask;
  return what < 16 ? EventMask(1u << what) : 0;
}

bool IsQuitEvent(const EventRecord& e) {
  if (e.what != kHighLevelEvent || e.message != kCoreEventClass) return false;
  UInt32 id = (UInt32(UInt16(e.where.v)) << 16) | UInt16(e.where.h);
  return id == kAEQuitApplication;
}

Point PointOf(const host::Input& input) {
  return Point{SInt16(std::clamp(input.y, -32768, 32767)), SInt16(std::clamp(input.x, -32768, 32767))};
}

void NoteInput(const host::Input& input) {
  gMouse = PointOf(input);
  if (input.kind == host::InputKind::MouseDown) gMouseDown = true;
  if (input.kind == host::InputKind::MouseUp) gMouseDown = false;
  gModifiers = input.modifiers & (cmdKey | shiftKey | optionKey | controlKey);
}

int64_t Now() { return host::Current()->NowNs(); }

int64_t TicksToNs(UInt32 ticks) { return int64_t(ticks) * 1000000000 / 60; }

EventRecord BlankEvent(EventKind what) {
  EventRecord e{};
  e.what = what;
  e.when = TickCount();
  e.where = gMouse;
  e.modifiers = gModifiers;
  return e;
}

bool TakeQueued(EventMask mask, EventRecord* out) {
  std::deque<Queued>& q = Queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (MaskOf(it->event.what) & mask) {
      *out = it->event;
      q.erase(it);
      if (IsQuitEvent(*out) && gQuitsQueued > 0) --gQuitsQueued;
      return true;
    }
  }
  return false;
}

bool TakeUpdate(EventMask mask, EventRecord* out) {
  if (!(mask & updateMask) || !gUpdateSource) return false;
  WindowRef w = gUpdateSource();
  if (!w) return false;
  *out = BlankEvent(updateEvt);
  out->message = UInt32(reinterpret_cast<uintptr_t>(w));
  return true;
}

}  // namespace

UInt32 TickCount() { return events::TicksOf(Now()); }

Boolean Button() { return events::MouseIsDown(); }

Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle) {
  events::InstallQuitSignals();
  host::Host* h = host::Current();
  int64_t start = h->NowNs();
  int64_t deadline = sleep >= UInt32(INT32_MAX) ? INT64_MAX : start + TicksToNs(sleep);
  for (;;) {
    DrainSignals();
    timers::FireDue(h->NowNs());
    // Queued events come first, then host input, then updates, as the classic toolbox orders them.
    if (TakeQueued(eventMask, theEvent)) return true;
    // Host input is read one item at a time, up to the first that makes a wanted event: what came
    // after it (a press's release) stays unread for the next reader, a tracking loop maybe, and
    // the mouse state is the one that event saw.
    host::Input input;
    bool quit = false;
    while (!quit && h->NextInput(&input)) {
      NoteInput(input);
      EventRecord e;
      if (input.kind == host::InputKind::Quit) {
        events::PostQuitRequest();
        quit = true;
      } else if (events::EventOfInput(input, &e)) {
        Point title;
        if (e.what == keyDown && input.character == events::kF10Key && gMenuBarKey && gMenuBarKey(&title)) {
          e.what = mouseDown;
          e.message = 0;
          e.where = title;
        }
        if (MaskOf(e.what) & eventMask) {
          *theEvent = e;
          return true;
        }
        Queue().push_back(Queued{e, true, input});
      }
    }
    if (quit) continue;
    if (TakeUpdate(eventMask, theEvent)) return true;
    int64_t now = h->NowNs();
    if (now >= deadline) {
      *theEvent = BlankEvent(nullEvent);
      return false;
    }
    h->WaitUntil(std::min(deadline, timers::NextDeadlineNs()));
  }
}

namespace events {

UInt32 TicksOf(int64_t ns) { return UInt32(ns / (1000000000 / 60) & 0xFFFFFFFF); }

void PostEvent(const EventRecord& event) { Queue().push_back(Queued{event, false, host::Input{}}); }

bool EventOfInput(const host::Input& input, EventRecord* event) {
  EventKind what;
  switch (input.kind) {
    case host::InputKind::MouseDown: what = mouseDown; break;
    case host::InputKind::MouseUp: what = mouseUp; break;
    case host::InputKind::KeyDown: what = keyDown; break;
    case host::InputKind::AutoKey: what = autoKey; break;
    case host::InputKind::KeyUp: what = keyUp; break;
    default: return false;
  }
  *event = EventRecord{};
  event->what = what;
  event->when = TickCount();
  event->where = PointOf(input);
  event->modifiers = input.modifiers & (cmdKey | shiftKey | optionKey | controlKey);
  if (what == keyDown || what == autoKey || what == keyUp) {
    event->message = input.character & (charCodeMask | keyCodeMask);
  }
  return true;
}

void DeliverInput(const host::Input& input) {
  NoteInput(input);
  if (input.kind == host::InputKind::Quit) {
    PostQuitRequest();
    return;
  }
  EventRecord e;
  if (EventOfInput(input, &e)) Queue().push_back(Queued{e, true, input});
}

bool WaitForInput(host::Input* input, int64_t deadlineNs) {
  InstallQuitSignals();
  host::Host* h = host::Current();
  for (;;) {
    // A quit request returns at once, so the loop can see it and end.
    if (DrainSignals()) return false;
    timers::FireDue(h->NowNs());
    // Input that became an event and was left queued came before anything the host holds.
    std::deque<Queued>& q = Queue();
    for (auto it = q.begin(); it != q.end(); ++it) {
      if (!it->fromInput) continue;
      *input = it->input;
      q.erase(it);
      NoteInput(*input);
      return true;
    }
    if (h->NextInput(input)) {
      NoteInput(*input);
      if (input->kind == host::InputKind::Quit) PostQuitRequest();
      return true;
    }
    if (h->NowNs() >= deadlineNs) return false;
    h->WaitUntil(std::min(deadlineNs, timers::NextDeadlineNs()));
  }
}

bool NextTrackedMouse(host::Input* input) {
  // Long enough to sleep through a held button, short enough to notice it was let go unseen.
  constexpr int64_t kTrackWaitNs = 250'000'000;
  for (;;) {
    // A quit request ends tracking at once, the button held or not: the program must not wait
    // for a release to quit.
    if (QuitPending()) return false;
    if (WaitForInput(input, host::Current()->NowNs() + kTrackWaitNs)) {
      if (input->kind == host::InputKind::MouseMove || input->kind == host::InputKind::MouseUp ||
          input->kind == host::InputKind::MouseDown) {
        return true;
      }
      continue;
    }
    if (!QuitPending() && !MouseIsDown()) return false;
  }
}

bool QuitPending() {
  DrainSignals();
  return gQuitsQueued > 0;
}

void PostQuitRequest() {
  PostEvent(appleevents::MakeHighLevelEvent(kCoreEventClass, kAEQuitApplication));
  ++gQuitsQueued;
}

Point MouseLocation() { return gMouse; }
bool MouseIsDown() { return gMouseDown; }

void SetUpdateSource(UpdateSource source) { gUpdateSource = source; }
void SetMenuBarKeyProc(MenuBarKeyProc proc) { gMenuBarKey = proc; }

void InstallQuitSignals() {
  if (gSignalPipe[0] >= 0) return;
  if (pipe2(gSignalPipe, O_NONBLOCK | O_CLOEXEC) != 0) {
    gSignalPipe[0] = gSignalPipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  host::SetWakeFd(gSignalPipe[0]);
}

void ResetForTesting() {
  Queue().clear();
  gMouse = Point{0, 0};
  gMouseDown = false;
  gModifiers = 0;
  gQuitsQueued = 0;
  gUpdateSource = nullptr;
}

}  // namespace events
