// The counters' cycle over 1,000 ticks, seen through the frames the real timer procedure draws.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "animation/animation.h"
#include "platform/host/headless/headless_host.h"
#include "platform/navigation/navigation.h"
#include "tests/support/frame_reference.h"
#include "tests/support/support.h"

namespace {

using namespace testing_support;

std::string gPicturePath;

navigation::ScriptedAnswer ChooseThePicture(std::string* path) {
  *path = gPicturePath;
  return navigation::ScriptedAnswer::Chosen;
}

// The real timer procedure draws 1,000 frames; each is compared pixel by pixel with the model's
// frame for the counters the cycle gives, so what is asserted of the counters and of the orbit
// holds of the frames the program drew.
TEST(AnimationCycle, FramesFollowTheCycleAndTheOrbitHasNoJumpOverAThousandTicks) {
  // Ticks whose frames must be those of these counters, whatever CountersAt says.
  const struct {
    int tick, i, j;
  } kTable[] = {{1, 0, 0},     {2, 5, 5},     {100, 495, 495}, {101, 500, 500}, {102, 495, 505},
                {200, 5, 995}, {201, 0, 0},   {301, 500, 500}, {400, 5, 995},   {1000, 5, 995}};

  host::HeadlessHost headless;
  host::SetCurrent(&headless);
  Picture picture = QuadrantPicture(40, 40, 3);
  gPicturePath = TempDir() + "/picture.png";
  ASSERT_TRUE(WritePicturePng(picture, gPicturePath.c_str()));
  navigation::SetScriptedAnswerProc(ChooseThePicture);
  Rect bounds;
  SetRect(&bounds, 50, 50, 850, 650);
  WindowRef window = NewCWindow(NULL, &bounds, (ConstStr255Param) "\x08Rotalune", true, zoomNoGrow, (WindowRef)-1,
                                true, 0);
  ASSERT_NE(window, nullptr);
  GrafPtr port = GetWindowPort(window);
  auto frameIs = [&](int i, int j) {
    return CheckFrame(picture, i, j, 600, 3, [&](int x, int row) {
      return quickdraw::ReadPixelARGB(port, x, row) & 0xFFFFFF;
    });
  };

  // From one tick to the next the orbiting figure moves one step, 3.6 degrees on a radius of
  // about 102, and its own turn changes as little, where its loops meet too.
  const double kStep = 2 * M_PI * 102 / 100;
  Affine before = FigureTransforms(0, 0)[1];
  int tick = 0;
  for (const auto& row : kTable) {
    while (tick < row.tick) {
      ++tick;
      MyTimerProc(nullptr, window);
      int i, j;
      CountersAt(tick, &i, &j);
      FrameCheck check = frameIs(i, j);
      ASSERT_EQ(check.mismatched, 0) << "tick " << tick << " (i " << i << ", j " << j << "): first at ("
                                     << check.firstBadX << ", " << check.firstBadRow << ")";
      ASSERT_GT(check.figurePixels, 150) << "tick " << tick;
      Affine now = FigureTransforms(i, j)[1];
      EXPECT_LT(std::hypot(now.tx - before.tx, now.ty - before.ty), kStep * 1.05) << "tick " << tick;
      double turn = std::atan2(before.b * now.a - before.a * now.b, before.a * now.a + before.b * now.b);
      EXPECT_LT(std::fabs(turn), 3.7 * M_PI / 180) << "tick " << tick;
      before = now;
    }
    FrameCheck check = frameIs(row.i, row.j);
    EXPECT_EQ(check.mismatched, 0) << "tick " << row.tick << " is not the frame of i " << row.i << ", j " << row.j;
  }
  // Where the loops meet (ticks 1 and 201, checked above) the figure is upside down at (600, 470).
  Affine m = FigureTransforms(0, 0)[1];
  EXPECT_NEAR(m.tx, 600, 0.1);
  EXPECT_NEAR(m.ty, 470, 0.1);
  EXPECT_NEAR(m.a, -1, 1e-3);
  EXPECT_NEAR(m.d, -1, 1e-3);

  navigation::SetScriptedAnswerProc(nullptr);
  DisposeWindow(window);
  host::SetCurrent(nullptr);
}

}  // namespace
