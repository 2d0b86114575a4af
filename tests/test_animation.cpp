// The animation through the whole program: frames captured from the window by the headless
// runner, checked pixel by pixel against an independent model of where the figures go.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/frame_reference.h"
#include "tests/support/support.h"

namespace {

using namespace testing_support;

struct Frame {
  const char* name;
  int tick;  // 1 is the first frame
  int i, j;
};

// The frames the animation's cycle turns on.
const Frame kFrames[] = {
    {"first", 1, 0, 0},
    {"second", 2, 5, 5},
    {"last of the upward sweep", 100, 495, 495},
    {"top of the sweep, right loop", 101, 500, 500},
    {"end of the cycle", 200, 5, 995},
    {"first again", 201, 0, 0},
};

std::string Script(const std::string& picture, const std::string& dir) {
  std::string s = "choose " + picture + "\n";
  int at = 1;
  for (const Frame& f : kFrames) {
    if (f.tick > at) s += "ticks " + std::to_string(f.tick - at) + "\n";
    at = f.tick;
    s += "capture-window " + dir + "/tick" + std::to_string(f.tick) + ".png\n";
  }
  return s + "quit\nexpect-exit 0\n";
}

void CheckFrames(const Picture& picture) {
  std::string dir = TempDir();
  std::string path = dir + "/picture.png";
  ASSERT_TRUE(WritePicturePng(picture, path.c_str()));
  RunResult run = RunHeadless(Script(path, dir));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.output, "chooser\nexit 0\n") << "one chooser, on the first tick, and no other";
  for (const Frame& f : kFrames) {
    SCOPED_TRACE(f.name);
    Image window;
    ASSERT_TRUE(ReadPng(dir + "/tick" + std::to_string(f.tick) + ".png", &window));
    ASSERT_EQ(window.width, 800);
    ASSERT_EQ(window.height, 600);
    FrameCheck check = CheckFrame(picture, f.i, f.j, 600, 1, [&](int x, int row) { return window.Rgb(x, row); });
    EXPECT_EQ(check.mismatched, 0) << "first at (" << check.firstBadX << ", " << check.firstBadRow << "): got "
                                   << std::hex << check.firstBadGot << ", wanted " << check.firstBadWanted;
    EXPECT_GT(check.compared, 400000);
    EXPECT_GT(check.figurePixels, 1500) << "the figures are on the frame";
  }
  Image first, again;
  ASSERT_TRUE(ReadPng(dir + "/tick1.png", &first));
  ASSERT_TRUE(ReadPng(dir + "/tick201.png", &again));
  EXPECT_EQ(first.rgba, again.rgba) << "the cycle is 200 ticks";
}

TEST(Animation, FramesOfTheCycleMatchTheModel) {
  // 40 x 40: drawn 40 units high, one picture pixel a unit; the border is pure green.
  CheckFrames(QuadrantPicture(40, 40, 3));
}

TEST(Animation, LaterFiguresCoverEarlierOnesAndKeyedPixelsShowThrough) {
  // Drawn 40 x 800, the figures cross one another: the fixed figure, drawn last, covers the
  // orbiting one where they meet, except through its keyed border.
  CheckFrames(QuadrantPicture(8, 160, 1));
}

TEST(Animation, FirstFramePlacesTheFiguresAsDescribed) {
  std::string dir = TempDir();
  Picture picture = QuadrantPicture(40, 40, 3);
  std::string path = dir + "/picture.png";
  ASSERT_TRUE(WritePicturePng(picture, path.c_str()));
  RunResult run = RunHeadless("choose " + path + "\ncapture-window " + dir + "/f.png\nquit\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  Image f;
  ASSERT_TRUE(ReadPng(dir + "/f.png", &f));
  auto at = [&](double x, double y) { return f.Rgb(int(x), 599 - int(y)); };
  // Fixed figure, upright, bottom-centre at (600, 150): top-left quadrant up and to the left.
  EXPECT_EQ(at(590, 180), kQuadrantColours[0]);
  EXPECT_EQ(at(610, 180), kQuadrantColours[1]);
  EXPECT_EQ(at(590, 160), kQuadrantColours[2]);
  EXPECT_EQ(at(610, 160), kQuadrantColours[3]);
  // Orbiting figure at (600, 470), upside down: its top-left quadrant is below and to the right.
  EXPECT_EQ(at(610, 440), kQuadrantColours[0]);
  EXPECT_EQ(at(590, 460), kQuadrantColours[3]);
  // Diagonal figure at (0, 300) turned 45 degrees clockwise: only its right half lies inside
  // the window, up and to the right of the anchor.
  EXPECT_EQ(at(14, 302), kQuadrantColours[3]);
  // The growing figure has no size yet; the keyed border shows the black background.
  EXPECT_EQ(at(5, 5), 0x000000u);
  EXPECT_EQ(at(600, 151), 0x000000u);
}

TEST(Animation, WithoutAPictureEveryFigureAsksAndOnlyTheBackgroundShows) {
  std::string dir = TempDir();
  std::string fourCancels = "cancel\ncancel\ncancel\ncancel\n";
  RunResult run = RunHeadless(fourCancels + "capture-window " + dir + "/f.png\n" + fourCancels +
                              "ticks 1\nquit\nexpect-exit 0\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  // Every figure of both ticks asks again.
  std::string choosers;
  for (int k = 0; k < 8; ++k) choosers += "chooser\n";
  EXPECT_EQ(run.output, choosers + "exit 0\n");
  Image f;
  ASSERT_TRUE(ReadPng(dir + "/f.png", &f));
  for (int row = 0; row < 600; row += 7) {
    for (int x = 0; x < 800; x += 7) ASSERT_EQ(f.Rgb(x, row), 0x000000u) << x << "," << row;
  }
}

}  // namespace
