// Event Manager: host input into event records, masks, null events, updates and quit signals.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>

#include <vector>

#include "platform/appleevents/appleevents.h"
#include "platform/events/events.h"
#include "platform/host/headless/headless_host.h"
#include "platform/timers/timers.h"

namespace {

// Scripts input through a headless host and checks what the Event Manager makes of it, with no
// real window or clock. A test pushes host inputs, then drains them through WaitNextEvent, as an
// event loop does, or WaitForInput, as a modal or tracking loop does. Both readers draw on the
// same pending input, so what one takes the other no longer sees, and the order of calls in a test
// matters. The host is made current before the resets, and is dropped in TearDown while the
// fixture that owns it still exists.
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
    // Only the character byte is compared, since a key's message also carries its key code in the
    // next byte up.
    EXPECT_EQ(e.message & charCodeMask, c.message);
    EXPECT_EQ(e.where.h, 120);
    EXPECT_EQ(e.where.v, 45);
    // The direct comparison holds because the host's modifier bits have the same values as the
    // Event Manager's; other bits in the field are masked off.
    EXPECT_EQ(e.modifiers & (cmdKey | shiftKey | optionKey | controlKey), c.mods);
  }
}

TEST_F(EventFixture, NothingArrivingGivesANullEventAfterTheSleep) {
  EventRecord e{};
  // A zeroed record would already read as nullEvent, so a different value is set to prove that the
  // call writes it.
  e.what = mouseDown;
  EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 30, nullptr));
  EXPECT_EQ(e.what, nullEvent);
  EXPECT_EQ(headless.NowNs(), 500000000) << "30 ticks are half a second";
  EXPECT_EQ(TickCount(), 30u);
  // The time is stamped when the sleep ends, not when the call began, which would give 0.
  EXPECT_EQ(e.when, 30u);
}

TEST_F(EventFixture, MaskLeavesOtherEventsQueuedInOrder) {
  Push(host::InputKind::KeyDown, 0, 0, 'a');
  Push(host::InputKind::MouseDown, 5, 6);
  Push(host::InputKind::KeyDown, 0, 0, 'b');
  EventRecord e{};
  // The mask passes over 'a', which came first and must still be delivered before 'b'.
  ASSERT_TRUE(WaitNextEvent(mDownMask, &e, 1, nullptr));
  EXPECT_EQ(e.what, mouseDown);
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.message & charCodeMask, UInt32('a'));
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.message & charCodeMask, UInt32('b'));
}

TEST_F(EventFixture, HostInputIsTakenInTheOrderItCameAndNoFurther) {
  // A click and a key arrive at once. The press's event sees the button down; the release is left
  // for whoever reads next, a tracking loop or the event loop.
  Push(host::InputKind::MouseDown, 5, 6);
  Push(host::InputKind::MouseMove, 7, 8);
  Push(host::InputKind::MouseUp, 7, 8);
  Push(host::InputKind::KeyDown, 0, 0, 'a');
  EventRecord e{};
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.what, mouseDown);
  EXPECT_TRUE(Button());
  // Still 5, not 7: the move to (7, 8) has not been read yet.
  EXPECT_EQ(events::MouseLocation().h, 5);
  host::Input in;
  // The second argument is a deadline on the host's clock, not a duration, hence the current time
  // plus one nanosecond.
  ASSERT_TRUE(events::WaitForInput(&in, headless.NowNs() + 1));
  EXPECT_EQ(in.kind, host::InputKind::MouseMove);
  EXPECT_TRUE(Button());
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.what, mouseUp);
  EXPECT_FALSE(Button());
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.what, keyDown);

  // Input a mask left queued as events comes first to a modal loop, then the host's.
  Push(host::InputKind::KeyDown, 0, 0, 'b');
  Push(host::InputKind::MouseDown, 9, 9);
  Push(host::InputKind::KeyDown, 0, 0, 'c');
  // To reach the press, this call turns 'b' into a queued event, while 'c' stays with the host.
  ASSERT_TRUE(WaitNextEvent(mDownMask, &e, 1, nullptr));
  EXPECT_EQ(e.what, mouseDown);
  std::vector<uint32_t> keys;
  while (events::WaitForInput(&in, headless.NowNs() + 1)) keys.push_back(in.character);
  EXPECT_EQ(keys, (std::vector<uint32_t>{'b', 'c'}));
  EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 1, nullptr)) << "the modal loop took the queued key";
}

TEST_F(EventFixture, KeysWithoutACharacterOfTheirOwnCarryTheirKeyCode) {
  // No menu bar to open: F10 is a key like any other.
  Push(host::InputKind::KeyDown, 0, 0, events::kF10Key);
  EventRecord e{};
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
  EXPECT_EQ(e.what, keyDown);
  EXPECT_EQ(e.message & charCodeMask, 0x10u);
  // The character 0x10 doesn't say which function key it was; the key code in bits 8 to 15 does.
  EXPECT_EQ((e.message & keyCodeMask) >> 8, 0x6Du);
  // Moves, the wheel and dropped files make no event.
  for (host::InputKind kind : {host::InputKind::MouseMove, host::InputKind::Wheel, host::InputKind::DropFile}) {
    host::Input in;
    in.kind = kind;
    EXPECT_FALSE(events::EventOfInput(in, &e));
  }
}

TEST_F(EventFixture, EachQuitSignalIsOneQueuedQuitEvent) {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    // Without a handler, each of these signals would by default end the test process.
    events::InstallQuitSignals();
    // A host that sleeps in its own wait watches this descriptor: the signal must wake it.
    const int wake = host::WakeFd();
    ASSERT_GE(wake, 0) << "the host was handed no wake descriptor";
    raise(sig);
    pollfd p{wake, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 1) << "signal " << sig << " does not wake the host";
    // More than a query: it takes the byte from the descriptor and queues the event, so the poll
    // for a wake has to come before it.
    EXPECT_TRUE(events::QuitPending()) << "signal " << sig;
    EXPECT_EQ(poll(&p, 1, 0), 0) << "the signal's byte is still there once it is queued as an event";
    EventRecord e{};
    ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 1, nullptr));
    EXPECT_EQ(e.what, kHighLevelEvent);
    EXPECT_EQ(e.message, UInt32(kCoreEventClass));
    // A high-level event carries its ID in the where field: 'quit' is 0x71756974, so v holds
    // 0x7175 and h holds 0x6974. The UInt16 casts stop a negative half from spreading its sign.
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
  // The modal loop has been told to end, yet the quit stays pending for the event loop.
  EXPECT_TRUE(events::QuitPending());
}

// The update source is a plain function with no context argument, so the window it reports sits in
// a global.
WindowRef gPending = nullptr;
WindowRef PendingUpdate() { return gPending; }

TEST_F(EventFixture, UpdateEventsComeAfterQueuedEventsAndCarryTheWindow) {
  // A made-up address: only its value is compared, as the update event's message.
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
