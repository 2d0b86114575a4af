// Event Manager: host input into event records, masks, null events, updates and quit signals.
#include <gtest/gtest.h>
#include <signal.h>

#include "platform/appleevents/appleevents.h"
#include "platform/events/events.h"
#include "platform/host/headless/headless_host.h"
#include "platform/timers/timers.h"

namespace {

struct EventFixture : ::testing::Test {
  host::HeadlessHost headless;
  void SetUp() override {
    host::SetCurrent(&headless);
    events::ResetForTesting();
    timers::ResetForTesting();
  }
  void TearDown() override {
    events::ResetForTesting();
    host::SetCurrent(nullptr);
  }
  void Push(host::InputKind kind, int x, int y, uint32_t c = 0, uint16_t mods = 0) {
    host::Input in;
    in.kind = kind;
    in.x = x;
    in.y = y;
    in.character = c;
    in.modifiers = mods;
    headless.Push(in);
  }
};

TEST_F(EventFixture, HostInputBecomesEventRecords) {
  struct Case {
    host::InputKind kind;
    uint32_t character;
    uint16_t mods;
    EventKind what;
    UInt32 message;
  } cases[] = {
      {host::InputKind::MouseDown, 0, 0, mouseDown, 0},
      {host::InputKind::MouseUp, 0, host::kModShift, mouseUp, 0},
      {host::InputKind::KeyDown, 'q', host::kModCmd, keyDown, 'q'},
      {host::InputKind::AutoKey, 'q', host::kModCmd | host::kModOption, autoKey, 'q'},
      {host::InputKind::KeyUp, 0xE9, host::kModControl, keyUp, 0xE9},
  };
  for (const Case& c : cases) {
    Push(c.kind, 120, 45, c.character, c.mods);
    EventRecord e{};
    ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 60, nullptr));
    EXPECT_EQ(e.what, c.what);
    EXPECT_EQ(e.message & charCodeMask, c.message);
    EXPECT_EQ(e.where.h, 120);
    EXPECT_EQ(e.where.v, 45);
    EXPECT_EQ(e.modifiers & (cmdKey | shiftKey | optionKey | controlKey), c.mods);
  }
}

TEST_F(EventFixture, NothingArrivingGivesANullEventAfterTheSleep) {
  EventRecord e{};
  e.what = mouseDown;
  EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 30, nullptr));
  EXPECT_EQ(e.what, nullEvent);
  EXPECT_EQ(headless.NowNs(), 500000000) << "30 ticks are half a second";
  EXPECT_EQ(TickCount(), 30u);
  EXPECT_EQ(e.when, 30u);
}

TEST_F(EventFixture, MaskLeavesOtherEventsQueuedInOrder) {
  Push(host::InputKind::KeyDown, 0, 0, 'a');
  Push(host::InputKind::MouseDown, 5, 6);
  Push(host::InputKind::KeyDown, 0, 0, 'b');
  EventRecord e{};
  ASSERT_TRUE(WaitNextEvent(mDownMask, &e, 1, nullptr));
  EXPECT_EQ(e.what, mouseDown);
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.message & charCodeMask, UInt32('a'));
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.message & charCodeMask, UInt32('b'));
}

TEST_F(EventFixture, EachQuitSignalIsOneQueuedQuitEvent) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    events::InstallQuitSignals();
    raise(sig);
    EXPECT_TRUE(events::QuitPending()) << "signal " << sig;
    EventRecord e{};
    ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
    EXPECT_EQ(e.what, kHighLevelEvent);
    EXPECT_EQ(e.message, UInt32(kCoreEventClass));
    UInt32 id = (UInt32(UInt16(e.where.v)) << 16) | UInt16(e.where.h);
    EXPECT_EQ(id, UInt32(kAEQuitApplication));
    EXPECT_FALSE(events::QuitPending());
    EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 1, nullptr)) << "one event for one signal";
  }
}

TEST_F(EventFixture, HostQuitEndsAModalWaitAndQueuesTheEvent) {
  Push(host::InputKind::Quit, 0, 0);
  host::Input in;
  ASSERT_TRUE(events::WaitForInput(&in, 1000000000));
  EXPECT_EQ(in.kind, host::InputKind::Quit);
  EXPECT_TRUE(events::QuitPending());
}

WindowRef gPending = nullptr;
WindowRef PendingUpdate() { return gPending; }

TEST_F(EventFixture, UpdateEventsComeAfterQueuedEventsAndCarryTheWindow) {
  gPending = reinterpret_cast<WindowRef>(uintptr_t(0x1234));
  events::SetUpdateSource(PendingUpdate);
  Push(host::InputKind::MouseDown, 1, 1);
  EventRecord e{};
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.what, mouseDown);
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.what, updateEvt);
  EXPECT_EQ(e.message, 0x1234u);
  gPending = nullptr;
  EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_FALSE(WaitNextEvent(everyEvent & ~updateMask, &e, 1, nullptr));
}

}  // namespace
