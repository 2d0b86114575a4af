// A headless host for tests of the toolbox's modal loops: input fed one item each time the
// program waits with nothing pending, 10 ms of virtual time apart, with a hook that sees the
// state of things while the loop runs; and the fixtures that set the toolbox up on it.
#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

#include "platform/events/events.h"
#include "platform/host/headless/headless_host.h"
#include "platform/memory/memory.h"
#include "platform/menus/menus.h"
#include "platform/quickdraw/quickdraw.h"
#include "platform/timers/timers.h"
#include "platform/windows/windows.h"
#include "tests/support/support.h"

namespace testing_support {

class StepHost : public host::HeadlessHost {
 public:
  StepHost(int width = 1024, int height = 768) : HeadlessHost(width, height) {}

  void Feed(host::InputKind kind, int x, int y, uint32_t character = 0, uint16_t modifiers = 0) {
    host::Input in;
    in.kind = kind;
    in.x = x;
    in.y = y;
    in.character = character;
    in.modifiers = modifiers;
    feed_.push_back(in);
  }
  void FeedDrag(int x0, int y0, int x1, int y1) {
    Feed(host::InputKind::MouseMove, (x0 + x1) / 2, (y0 + y1) / 2);
    Feed(host::InputKind::MouseMove, x1, y1);
    Feed(host::InputKind::MouseUp, x1, y1);
  }
  size_t Left() const { return feed_.size(); }

  // Runs whenever the program waits with no input pending, before the next input is fed.
  std::function<void()> onIdle;

 protected:
  void Idle(int64_t deadlineNs) override {
    if (onIdle) onIdle();
    if (feed_.empty()) {
      HeadlessHost::Idle(deadlineNs);
      return;
    }
    SetNow(std::min(deadlineNs, NowNs() + 10'000'000));
    Push(feed_.front());
    feed_.pop_front();
  }

 private:
  std::deque<host::Input> feed_;
};

// A press the event loop has already seen: the button state is down, as after WaitNextEvent
// returned the mouse-down.
inline void PressAt(int x, int y) {
  host::Input in;
  in.kind = host::InputKind::MouseDown;
  in.x = x;
  in.y = y;
  events::DeliverInput(in);
  EventRecord e;
  while (WaitNextEvent(mDownMask, &e, 0, nullptr)) {
  }
}

// Every manager back to its first state, on `host`.
inline void FreshToolbox(host::Host* host) {
  // Links tests/support in, which holds the executable's default host.
  (void)testing_support::SourcePath("");
  host::SetCurrent(host);
  windows::ResetForTesting();
  menus::ResetForTesting();
  events::ResetForTesting();
  timers::ResetForTesting();
}

inline void ReleaseToolbox() {
  windows::ResetForTesting();
  menus::ResetForTesting();
  events::ResetForTesting();
  timers::ResetForTesting();
  host::SetCurrent(nullptr);
}

// Each test on a fresh toolbox over its own StepHost.
struct ToolboxTest : ::testing::Test {
  StepHost screen;
  void SetUp() override { FreshToolbox(&screen); }
  void TearDown() override { ReleaseToolbox(); }

  // Fills the whole port with one big-endian ARGB value and flushes it.
  static void Paint(WindowRef w, UInt32 argb) {
    Rect r;
    GetWindowPortBounds(w, &r);
    quickdraw::FillPortRect(GetWindowPort(w), r, argb);
    windows::FlushWindow(w, r);
  }
  uint32_t At(int x, int y) const { return screen.ScreenPixel(x, y) & 0xFFFFFF; }
};

// The same, with the program's menu bar (MBAR 128) set and drawn.
struct MenuBarTest : ToolboxTest {
  Handle bar = nullptr;
  void SetUp() override {
    ToolboxTest::SetUp();
    bar = GetNewMBar(128);
    ASSERT_NE(bar, nullptr);
    SetMenuBar(bar);
    DrawMenuBar();
  }
  void TearDown() override {
    ToolboxTest::TearDown();
    DisposeHandle(bar);
  }
};

}  // namespace testing_support
