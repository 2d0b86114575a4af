#include "platform/events/events.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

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
events::QuitKeyProc gQuitKey = nullptr;
events::EndingPressProc gEndingPress = nullptr;

int gSignalPipe[2] = {-1, -1};
// Set by the handler once its byte is in the pipe: the event loop looks for signals every time
// round, and a read finding nothing was a system call a frame.
std::atomic<bool> gSignalWritten{false};
static_assert(std::atomic<bool>::is_always_lock_free);

// Only write(2) runs in the handler; the byte becomes a quit event on the main thread.
void OnQuitSignal(int) {
  int saved = errno;
  char byte = 'q';
  ssize_t ignored = write(gSignalPipe[1], &byte, 1);
  (void)ignored;
  gSignalWritten.store(true);
  errno = saved;
}

// Each signal that arrived becomes one queued quit request.
bool DrainSignals() {
  if (gSignalPipe[0] < 0 || !gSignalWritten.exchange(false)) return false;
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

bool EventOfHostInput(const host::Input& input, EventRecord* e);

bool TakeQueued(EventMask mask, EventRecord* out) {
  std::deque<Queued>& q = Queue();
  for (auto it = q.begin(); it != q.end(); ++it) {
    // F10 queued while the bar could not be opened (a load's progress window was up) opens it
    // once it can.
    if (it->fromInput && it->event.what == keyDown && it->input.character == events::kF10Key)
      EventOfHostInput(it->input, &it->event);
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

// The one mapping from host input to the program's events: EventOfInput, and F10 as a press on
// the bar's first title, so that the program's MenuSelect opens the bar from the keyboard.
bool EventOfHostInput(const host::Input& input, EventRecord* e) {
  if (!events::EventOfInput(input, e)) return false;
  Point title;
  if (e->what == keyDown && input.character == events::kF10Key && gMenuBarKey && gMenuBarKey(&title)) {
    e->what = mouseDown;
    e->message = 0;
    e->where = title;
  }
  return true;
}

}  // namespace

UInt32 TickCount() { return events::TicksOf(Now()); }

Boolean Button() { return events::MouseIsDown(); }

Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle) {
  events::InstallQuitSignals();
  host::Host* h = host::Current();
  // The program waits for events again: whatever it was busy with is done.
  h->ShowBusy(false);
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
      } else if (EventOfHostInput(input, &e)) {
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

namespace {

constexpr auto kPollEvery = std::chrono::milliseconds(5);
// A short wait leaves the host alone (one in a test may have none yet); a long one reads its
// input, so the desktop window's close button and the keyboard are heard.
constexpr auto kHostAfter = std::chrono::milliseconds(40);

// The worker's side of a wait: its end, told under the lock.
struct Busy {
  void (*work)(void*) = nullptr;
  void* arg = nullptr;
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
};

// Input that comes while the program is busy, taken as WaitNextEvent would take it, in order: a
// quit (the host's close button, Quit's command key) becomes the quit request and stops the work,
// a press that ends the program (the close box) stops it and is queued as the click it is, and
// the rest is queued as its event.
void TakeBusyInput(const host::Input& input, std::atomic<bool>* cancel) {
  NoteInput(input);
  if (input.kind == host::InputKind::Quit || (gQuitKey && gQuitKey(input))) {
    PostQuitRequest();
    cancel->store(true);
    return;
  }
  EventRecord e;
  if (!EventOfHostInput(input, &e)) return;
  if (e.what == mouseDown && gEndingPress && gEndingPress(e.where)) cancel->store(true);
  Queue().push_back(Queued{e, true, input});
}

// One look at the world while the program is busy: a quit request stops the work, input is taken
// once the wait has lasted a moment, and the waiter's tick runs.
void LookWhileBusy(std::chrono::steady_clock::time_point start, void (*tick)(void*), void* arg,
                   std::atomic<bool>* cancel) {
  if (QuitPending()) cancel->store(true);
  if (std::chrono::steady_clock::now() - start >= kHostAfter) {
    host::Host* h = host::Current();
    host::Input input;
    while (h->NextInput(&input)) TakeBusyInput(input, cancel);
  }
  tick(arg);
}

// Work that runs on the waiting thread itself, for want of a worker: its rows give the turns.
struct InlineBusy {
  void (*tick)(void*) = nullptr;
  void* arg = nullptr;
  std::atomic<bool>* cancel = nullptr;
  std::chrono::steady_clock::time_point start, last;
};
thread_local InlineBusy* tInline = nullptr;
bool gNoWorkers = false;

// A browser's page paints and delivers input only between the program's turns, so the work
// hands the host one this often, and the rows between cost nothing but a clock read.
constexpr auto kTurnEvery = std::chrono::milliseconds(20);

}  // namespace

void TakeBusyTurn() {
  InlineBusy* busy = tInline;
  if (!busy) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - busy->last < kTurnEvery) return;
  busy->last = now;
  LookWhileBusy(busy->start, busy->tick, busy->arg, busy->cancel);
  host::Host* h = host::Current();
  h->WaitUntil(h->NowNs());
}

void SetNoWorkersForTesting(bool none) { gNoWorkers = none; }

void WaitWhileBusy(void (*work)(void*), void (*tick)(void*), void* arg, std::atomic<bool>* cancel) {
  InstallQuitSignals();
  const auto start = std::chrono::steady_clock::now();
  Busy busy;
  busy.work = work;
  busy.arg = arg;
  std::thread worker;
  try {
    if (gNoWorkers) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    worker = std::thread([&busy] {
      busy.work(busy.arg);
      std::lock_guard<std::mutex> hold(busy.lock);
      busy.done = true;
      busy.finished.notify_one();
    });
  } catch (...) {
    // No thread to be had (a browser page without shared memory): the work runs here, and its
    // rows call TakeBusyTurn.
    InlineBusy here{tick, arg, cancel, start, start};
    InlineBusy* outer = tInline;
    tInline = &here;
    work(arg);
    tInline = outer;
    return;
  }
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(busy.lock);
      if (busy.finished.wait_for(hold, kPollEvery, [&busy] { return busy.done; })) break;
    }
    LookWhileBusy(start, tick, arg, cancel);
  }
  worker.join();
}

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
  static host::Host* seenHost = nullptr;
  static int seenWidth = 0, seenHeight = 0;
  for (;;) {
    // A quit request returns at once, so the loop can see it and end.
    if (DrainSignals()) return false;
    // So does a screen that changed size, so that a modal loop can lay itself out again.
    if (seenHost != h || seenWidth != h->ScreenWidth() || seenHeight != h->ScreenHeight()) {
      bool changed = seenHost == h;
      seenHost = h;
      seenWidth = h->ScreenWidth();
      seenHeight = h->ScreenHeight();
      if (changed) return false;
    }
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
void SetQuitKeyProc(QuitKeyProc proc) { gQuitKey = proc; }
void SetEndingPressProc(EndingPressProc proc) { gEndingPress = proc; }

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
  gEndingPress = nullptr;
}

}  // namespace events
