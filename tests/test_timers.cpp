// Timers: fixed-rate schedule, skipped late ticks, no re-entry, firing only inside waits.
#include <gtest/gtest.h>

#include <vector>

#include "platform/events/events.h"
#include "platform/host/headless/headless_host.h"
#include "platform/timers/timers.h"

namespace {

constexpr int64_t kMs = 1000000;

struct TimerFixture : ::testing::Test {
  host::HeadlessHost headless;
  void SetUp() override {
    host::SetCurrent(&headless);
    timers::ResetForTesting();
    events::ResetForTesting();
  }
  void TearDown() override {
    timers::ResetForTesting();
    host::SetCurrent(nullptr);
  }
};

// Waits the way the event loop does, for `ticks` sixtieths of a second.
void Wait(UInt32 ticks) {
  EventRecord e;
  WaitNextEvent(everyEvent, &e, ticks, nullptr);
}

std::vector<int64_t> gFiredAt;
int64_t gWorkNs = 0;

void Record(EventLoopTimerRef, void*) { gFiredAt.push_back(host::Current()->NowNs()); }

TEST_F(TimerFixture, FiresFirstAfterItsDelayThenEveryInterval) {
  gFiredAt.clear();
  EventLoopTimerRef timer = nullptr;
  ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, NewEventLoopTimerUPP(Record), nullptr, &timer),
            noErr);
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(gFiredAt.empty()) << "a timer fires only inside a wait";
  Wait(6);  // 0.1 s
  ASSERT_EQ(gFiredAt.size(), 6u);  // 0, 20, 40, 60, 80, 100 ms
  for (size_t k = 0; k < gFiredAt.size(); ++k) EXPECT_EQ(gFiredAt[k], int64_t(k) * 20 * kMs);
}

// A callback that runs long (as the chooser does inside a tick) makes the timer late.
void SlowOnce(EventLoopTimerRef, void*) {
  gFiredAt.push_back(host::Current()->NowNs());
  if (gFiredAt.size() == 2) {
    host::Input nothing;
    events::WaitForInput(&nothing, host::Current()->NowNs() + gWorkNs);
  }
}

TEST_F(TimerFixture, LateTickFiresOnceAndMissedTicksAreSkipped) {
  gFiredAt.clear();
  gWorkNs = 75 * kMs;  // the second tick (at 20 ms) takes until 95 ms
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, SlowOnce, nullptr, nullptr);
  Wait(9);  // 150 ms
  std::vector<int64_t> expected = {0, 20 * kMs, 100 * kMs, 120 * kMs, 140 * kMs};
  EXPECT_EQ(gFiredAt, expected) << "slots 40, 60 and 80 ms were missed and are not made up";
}

TEST_F(TimerFixture, CallbackIsNotReenteredFromItsOwnModalWait) {
  gFiredAt.clear();
  gWorkNs = 200 * kMs;  // long enough for ten slots to pass inside the callback's wait
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, SlowOnce, nullptr, nullptr);
  Wait(3);
  // Only the outer calls: the modal wait inside the second call (20 to 220 ms) fired nothing.
  EXPECT_EQ(gFiredAt, (std::vector<int64_t>{0, 20 * kMs}));
  Wait(3);  // to 270 ms: the schedule goes on at the next slots after the callback's end
  EXPECT_EQ(gFiredAt, (std::vector<int64_t>{0, 20 * kMs, 240 * kMs, 260 * kMs}));
}

int gOtherFired = 0;
void CountOther(EventLoopTimerRef, void*) { ++gOtherFired; }

TEST_F(TimerFixture, OtherTimersFireInsideAModalWait) {
  gFiredAt.clear();
  gOtherFired = 0;
  gWorkNs = 100 * kMs;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, SlowOnce, nullptr, nullptr);
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.03, 0.01, CountOther, nullptr, nullptr);
  Wait(2);  // 33 ms: the slow callback's wait spans 20..120 ms
  EXPECT_GE(gOtherFired, 9) << "a modal wait keeps the other timers going";
}

TEST_F(TimerFixture, RemovedTimerNeverFiresAgainAndBadArgumentsFail) {
  gFiredAt.clear();
  EventLoopTimerRef timer = nullptr;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, Record, nullptr, &timer);
  Wait(1);
  EXPECT_EQ(RemoveEventLoopTimer(timer), noErr);
  Wait(10);
  EXPECT_EQ(gFiredAt.size(), 1u);
  EXPECT_NE(RemoveEventLoopTimer(timer), noErr);
  EventLoopTimerRef none = reinterpret_cast<EventLoopTimerRef>(1);
  EXPECT_NE(InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, nullptr, nullptr, &none), noErr);
  EXPECT_EQ(none, nullptr);
}

// A timer ref is the timer's token, not its address: the timer installed after a removed one
// (which may well get the same memory) is never reached through the removed one's ref, and refs
// no timer call gave are refused.
TEST_F(TimerFixture, StaleAndForeignRefsAreRefused) {
  gFiredAt.clear();
  EventLoopTimerRef a = nullptr, b = nullptr;
  ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, Record, nullptr, &a), noErr);
  ASSERT_EQ(RemoveEventLoopTimer(a), noErr);
  ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, Record, nullptr, &b), noErr);
  EXPECT_NE(a, b);
  EXPECT_EQ(RemoveEventLoopTimer(a), paramErr) << "A's ref reached B";

  int local = 0;
  const uintptr_t bits = reinterpret_cast<uintptr_t>(b);
  struct {
    const char* name;
    EventLoopTimerRef ref;
  } foreign[] = {
      {"address", reinterpret_cast<EventLoopTimerRef>(&local)},
      {"next generation", reinterpret_cast<EventLoopTimerRef>(bits + (uintptr_t(1) << 16))},
      {"other slot", reinterpret_cast<EventLoopTimerRef>(bits + 1)},
      {"no slot", reinterpret_cast<EventLoopTimerRef>(bits & ~uintptr_t(0xFFFF))},
      {"untagged (a WindowRef's form)", reinterpret_cast<EventLoopTimerRef>(bits & 0xFFFFFFFFu)},
  };
  for (const auto& f : foreign) EXPECT_EQ(RemoveEventLoopTimer(f.ref), paramErr) << f.name;

  Wait(3);  // 0, 20, 40 ms
  EXPECT_EQ(gFiredAt.size(), 3u) << "B stopped";
  EXPECT_EQ(RemoveEventLoopTimer(b), noErr);
}

// Every callback gets the ref its installation gave, the one that removes it.
EventLoopTimerRef gGiven = nullptr;
void RemoveWhatIsGiven(EventLoopTimerRef self, void*) {
  gFiredAt.push_back(host::Current()->NowNs());
  EXPECT_EQ(self, gGiven);
  EXPECT_EQ(RemoveEventLoopTimer(self), noErr);
}

TEST_F(TimerFixture, CallbackGetsTheRefItsInstallationGave) {
  gFiredAt.clear();
  ASSERT_EQ(InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, RemoveWhatIsGiven, nullptr, &gGiven), noErr);
  Wait(3);
  EXPECT_EQ(gFiredAt.size(), 1u);
}

// Removed timers are freed, also when one removes itself or another from inside a callback, and
// when a one-shot timer ends; the sanitizer build catches a timer used after it was freed.
EventLoopTimerRef gVictim = nullptr;
void RemoveSelfAndVictim(EventLoopTimerRef self, void*) {
  gFiredAt.push_back(host::Current()->NowNs());
  EXPECT_EQ(RemoveEventLoopTimer(self), noErr);
  EXPECT_EQ(RemoveEventLoopTimer(gVictim), noErr);
  Wait(1);  // a modal wait while both are removed: neither fires
}

TEST_F(TimerFixture, TimersRemovedInsideCallbacksStopAndAreFreed) {
  gFiredAt.clear();
  gOtherFired = 0;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, RemoveSelfAndVictim, nullptr, nullptr);
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.001, 0.01, CountOther, nullptr, &gVictim);
  EventLoopTimerRef once = nullptr;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.005, 0.0, CountOther, nullptr, &once);
  Wait(6);
  EXPECT_EQ(gFiredAt, std::vector<int64_t>{0});
  EXPECT_EQ(gOtherFired, 1);  // the one-shot timer, inside the callback's wait; the victim never
  EXPECT_NE(RemoveEventLoopTimer(once), noErr);  // it ended when it fired
  EXPECT_EQ(timers::NextDeadlineNs(), INT64_MAX);
}

TEST_F(TimerFixture, ThousandsOfTicksRunOnTheVirtualClock) {
  gFiredAt.clear();
  InstallEventLoopTimer(GetCurrentEventLoop(), 0.0, 0.02, Record, nullptr, nullptr);
  for (int k = 0; k < 100; ++k) Wait(60);  // 100 s of virtual time
  EXPECT_EQ(gFiredAt.size(), 5001u);
  EXPECT_EQ(gFiredAt.back(), 100000 * kMs);
}

}  // namespace
