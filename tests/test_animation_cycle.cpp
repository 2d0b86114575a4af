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

// Counters of the frame drawn at tick t (1 is the first), from the cycle's own description: i
// sweeps 0..500 and back in 200 ticks, j climbs by 5 a tick and restarts with the cycle.
void CountersAt(int tick, int* i, int* j) {
  int phase = (tick - 1) % 200;
  *i = 5 * (phase <= 100 ? phase : 200 - phase);
  *j = 5 * phase;
}

TEST(AnimationCycle, CountersFollowTheirCycleOverAThousandTicks) {
  const struct {
    int tick, i, j;
  } kTable[] = {{1, 0, 0},     {2, 5, 5},     {100, 495, 495}, {101, 500, 500}, {102, 495, 505},
                {200, 5, 995}, {201, 0, 0},   {301, 500, 500}, {400, 5, 995},   {1000, 5, 995}};
  for (const auto& row : kTable) {
    int i, j;
    CountersAt(row.tick, &i, &j);
    ASSERT_EQ(i, row.i) << row.tick;
    ASSERT_EQ(j, row.j) << row.tick;
  }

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

  for (int tick = 1; tick <= 1000; ++tick) {
    MyTimerProc(nullptr, window);
    int i, j;
    CountersAt(tick, &i, &j);
    FrameCheck check = CheckFrame(picture, i, j, 600, 3, [&](int x, int row) {
      return quickdraw::ReadPixelARGB(port, x, row) & 0xFFFFFF;
    });
    ASSERT_EQ(check.mismatched, 0) << "tick " << tick << " (i " << i << ", j " << j << "): first at ("
                                   << check.firstBadX << ", " << check.firstBadRow << ")";
    ASSERT_GT(check.figurePixels, 150) << "tick " << tick;
  }
  navigation::SetScriptedAnswerProc(nullptr);
  DisposeWindow(window);
  host::SetCurrent(nullptr);
}

TEST(AnimationCycle, OrbitHasNoJumpWhereItsLoopsMeet) {
  // The frames above match the model, so the model's orbit is the one on the screen. From one
  // tick to the next the orbiting figure moves one step: 3.6 degrees on a radius of about 102.
  const double kStep = 2 * M_PI * 102 / 100;
  for (int tick = 1; tick <= 400; ++tick) {
    int i0, j0, i1, j1;
    CountersAt(tick, &i0, &j0);
    CountersAt(tick + 1, &i1, &j1);
    Affine a = FigureTransforms(i0, j0)[1], b = FigureTransforms(i1, j1)[1];
    double moved = std::hypot(b.tx - a.tx, b.ty - a.ty);
    EXPECT_LT(moved, kStep * 1.05) << "j " << j0 << " to " << j1;
    // The figure's own turn changes as little: compare where its "up" points.
    double turn = std::atan2(a.b * b.a - a.a * b.b, a.a * b.a + a.b * b.b);
    EXPECT_LT(std::fabs(turn), 3.7 * M_PI / 180) << "j " << j0 << " to " << j1;
  }
  // At the junction the figure is upside down at (600, 470), from either loop.
  for (int j : {0, 500}) {
    Affine m = FigureTransforms(0, j)[1];
    EXPECT_NEAR(m.tx, 600, 0.1);
    EXPECT_NEAR(m.ty, 470, 0.1);
    EXPECT_NEAR(m.a, -1, 1e-3);
    EXPECT_NEAR(m.d, -1, 1e-3);
  }
}

}  // namespace
