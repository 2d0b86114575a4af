// Event Manager: the classic event record, WaitNextEvent, and the primitives modal loops use.
#pragma once

#include <atomic>

#include "platform/host/host.h"
#include "platform/quickdraw/quickdraw.h"

typedef UInt16 EventKind;
typedef UInt16 EventMask;
typedef UInt16 EventModifiers;

enum : EventKind {
  nullEvent = 0,
  mouseDown = 1,
  mouseUp = 2,
  keyDown = 3,
  keyUp = 4,
  autoKey = 5,
  updateEvt = 6,
  diskEvt = 7,
  activateEvt = 8,
  osEvt = 15,
  kHighLevelEvent = 23,
};

enum : EventMask {
  mDownMask = 1 << mouseDown,
  mUpMask = 1 << mouseUp,
  keyDownMask = 1 << keyDown,
  keyUpMask = 1 << keyUp,
  autoKeyMask = 1 << autoKey,
  updateMask = 1 << updateEvt,
  activMask = 1 << activateEvt,
  highLevelEventMask = 0x0400,
  everyEvent = 0xFFFF,
};

enum : UInt32 {
  charCodeMask = 0x000000FF,
  keyCodeMask = 0x0000FF00,
};

enum : EventModifiers {
  activeFlag = 0x0001,
  btnState = 0x0080,
  cmdKey = 0x0100,
  shiftKey = 0x0200,
  alphaLock = 0x0400,
  optionKey = 0x0800,
  controlKey = 0x1000,
};

struct EventRecord {
  EventKind what;
  UInt32 message;
  UInt32 when;    // ticks, 1/60 s
  Point where;    // global
  EventModifiers modifiers;
};

// Waits up to `sleep` ticks for an event in `eventMask`, firing due timers meanwhile. False with
// a null event when none arrived.
Boolean WaitNextEvent(EventMask eventMask, EventRecord* theEvent, UInt32 sleep, RgnHandle mouseRgn);
UInt32 TickCount();
Boolean Button();

namespace events {

// Ticks (1/60 s) of a host clock reading.
UInt32 TicksOf(int64_t ns);

// Adds an event at the end of the queue.
void PostEvent(const EventRecord& event);
// The event host input makes (mouse presses and releases, keys); false for input that makes
// none (moves, the wheel, quit requests, dropped files). A key's message is its `character`: the
// character code, and for keys that have none of their own (F10) a key code above it.
bool EventOfInput(const host::Input& input, EventRecord* event);
// Notes host input and puts its event at the end of the queue (tests; WaitNextEvent reads the
// host itself).
void DeliverInput(const host::Input& input);

// F10's `character`: the function-key character code with F10's key code above it.
constexpr uint32_t kF10Key = 0x6D10;

// For modal loops (menu tracking, dragging, boxes, alerts, the chooser): waits until `deadlineNs`
// for the next raw host input, in the order it came (input queued as events first), firing due
// timers meanwhile. Keeps the mouse state current. False at the deadline, and at once when a quit
// signal arrives.
bool WaitForInput(host::Input* input, int64_t deadlineNs);

// The next mouse input (move, press or release) of a tracking loop: dragging, a title-bar box.
// It waits as long as the button is held; false once a quit request is pending, or once the
// button is found up with no release left to read.
bool NextTrackedMouse(host::Input* input);

// A quit request (signal, host) is queued and not yet dispatched. Modal loops end as if
// cancelled while this holds.
bool QuitPending();
// Queues one high-level 'aevt'/'quit' event.
void PostQuitRequest();

// Global mouse position and button, as of the last input seen.
Point MouseLocation();
bool MouseIsDown();

// Where windows with an invalid area come from: the Window Manager sets it. It gives the window
// whose update event is due, or NULL.
typedef WindowRef (*UpdateSource)();
void SetUpdateSource(UpdateSource source);

// F10 in WaitNextEvent asks the Menu Manager where the press that opens the bar from the
// keyboard lands; the key becomes that mouse-down. The Menu Manager sets it with the bar.
typedef bool (*MenuBarKeyProc)(Point* where);
void SetMenuBarKeyProc(MenuBarKeyProc proc);

// A Quit item's command key (Ctrl+Q, Super+Q) says so: while the program is busy (WaitWhileBusy)
// such a key is the quit request rather than a key. The Menu Manager sets it with the bar.
typedef bool (*QuitKeyProc)(const host::Input& key);
void SetQuitKeyProc(QuitKeyProc proc);
// A press the program answers by ending (a window's close box) says so: while the program is
// busy such a press stops the work, and is queued as the click it is. The Window Manager sets it.
typedef bool (*EndingPressProc)(Point where);
void SetEndingPressProc(EndingPressProc proc);

// Waits while `work(arg)` runs on a worker thread, as long as it runs: the host stays alive, and
// `tick(arg)` runs here every 5 ms. No timer fires. After 40 ms host input is read and queued as
// the events it makes, in order, as WaitNextEvent would take it (F10 included); a quit request
// (a signal, the host's close button, Quit's command key, a quit event) is queued for the
// program and sets `*cancel`, and so does a press in a close box, which is queued too. The work
// is joined before this returns; the program then takes what was queued from its own loop.
void WaitWhileBusy(void (*work)(void*), void (*tick)(void*), void* arg, std::atomic<bool>* cancel);
// Where no worker thread can be had, WaitWhileBusy runs the work on its own thread, and the work
// calls this between its rows: every 20 ms it looks as the threaded wait does (quit requests,
// input, the tick) and gives the host a wait that ends at once, in which a browser page paints
// and takes its input. Elsewhere it does nothing.
void TakeBusyTurn();
// Makes WaitWhileBusy run its work in place, as where no thread can be had (tests).
void SetNoWorkersForTesting(bool none);

// Installs the signal handlers (once; the first WaitNextEvent does it too) and hands the host the
// read end of the self-pipe they write to, as its wake descriptor.
void InstallQuitSignals();

// Forgets queued events and mouse state (tests).
void ResetForTesting();

}  // namespace events
