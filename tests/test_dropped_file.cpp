// A file dropped onto the host window is for the chooser alone: the Event Manager passes over it
// and hands on what came after it, in order.
#include <gtest/gtest.h>

#include "platform/events/events.h"
#include "tests/test_windows_host.h"

namespace {

TEST(DroppedFile, IsNoEventAndHoldsNothingBack) {
  testing_support::StepHost screen;
  testing_support::FreshToolbox(&screen);
  host::Input drop;
  drop.kind = host::InputKind::DropFile;
  drop.path = "/tmp/picture.png";
  drop.x = 300;
  drop.y = 200;
  screen.Push(drop);
  screen.Feed(host::InputKind::MouseDown, 10, 40);
  EventRecord e{};
  ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 60, nullptr));
  EXPECT_EQ(e.what, mouseDown);
  EXPECT_EQ(e.where.h, 10);
  EXPECT_EQ(e.where.v, 40);
  // Nothing else is queued: the drop made no event of any kind.
  EXPECT_FALSE(WaitNextEvent(everyEvent, &e, 0, nullptr));
  EXPECT_EQ(e.what, nullEvent);
  testing_support::ReleaseToolbox();
}

}  // namespace
