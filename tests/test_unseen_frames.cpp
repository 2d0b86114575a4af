// While the host shows nothing (minimised, covered whole) the animation's ticks draw nothing into
// its window: the port's pixels stay as the last frame seen left them and nothing is presented,
// yet the counters go on, and the first frame drawn when shown again is the one of the tick count
// reached, pixel for pixel what a run that was never hidden draws on that tick.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "platform/host/headless/headless_host.h"
#include "platform/navigation/navigation.h"
#include "platform/quartz/quartz.h"
#include "platform/windows/windows.h"
#include "tests/support/frame_reference.h"
#include "tests/support/support.h"

namespace {

using namespace testing_support;

std::string gPicturePath;

navigation::ScriptedAnswer ChooseThePicture(std::string* path) {
  *path = gPicturePath;
  return navigation::ScriptedAnswer::Chosen;
}

constexpr int kWidth = 800, kHeight = 600;

std::vector<uint32_t> PortPixels(GrafPtr port) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(quickdraw::ReadPixelARGB(port, x, y));
  return pixels;
}

// The window's content as the screen shows it.
std::vector<uint32_t> ScreenPixels(const host::HeadlessHost& host, WindowRef window) {
  Rect content;
  GetWindowBounds(window, kWindowContentRgn, &content);
  std::vector<uint32_t> pixels;
  for (int y = content.top; y < content.bottom; ++y)
    for (int x = content.left; x < content.right; ++x) pixels.push_back(host.ScreenPixel(x, y));
  return pixels;
}

void Save(const std::string& path, const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  std::fwrite(a.data(), 4, a.size(), f);
  std::fwrite(b.data(), 4, b.size(), f);
  std::fclose(f);
}

std::vector<uint32_t> Load(const std::string& path) {
  std::vector<uint32_t> all;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return all;
  uint32_t word;
  while (std::fread(&word, 4, 1, f) == 1) all.push_back(word);
  std::fclose(f);
  return all;
}

// Runs the real timer procedure `shownBefore` ticks shown, `hidden` ticks hidden, then one tick
// shown again (or, when `hide` is false, all of them shown), and saves the last frame's port
// and screen pixels to `out`. Runs in a fresh process: the counters are the procedure's statics.
void RunTicks(int shownBefore, int hidden, bool hide, const std::string& out) {
  host::HeadlessHost headless;
  host::SetCurrent(&headless);
  navigation::SetScriptedAnswerProc(ChooseThePicture);
  Rect bounds;
  SetRect(&bounds, 50, 50, 50 + kWidth, 50 + kHeight);
  WindowRef window = NewCWindow(NULL, &bounds, (ConstStr255Param) "\x08Rotalune", true, zoomNoGrow, (WindowRef)-1,
                                true, 0);
  ASSERT_NE(window, nullptr);
  GrafPtr port = GetWindowPort(window);
  Picture picture = QuadrantPicture(40, 40, 3);
  int tick = 0;
  for (; tick < shownBefore; ++tick) MyTimerProc(nullptr, window);

  if (hide) headless.SetShowing(false);
  const std::vector<uint32_t> seen = PortPixels(port);
  const uint64_t presents = headless.PresentCount();
  for (int k = 0; k < hidden; ++k, ++tick) {
    MyTimerProc(nullptr, window);
    if (!hide) continue;
    ASSERT_EQ(headless.PresentCount(), presents) << "hidden tick " << k;
    ASSERT_TRUE(PortPixels(port) == seen) << "hidden tick " << k << " drew into the window";
  }
  if (hide) headless.SetShowing(true);

  MyTimerProc(nullptr, window);
  ++tick;
  int i, j;
  CountersAt(tick, &i, &j);
  FrameCheck check = CheckFrame(picture, i, j, kHeight, 3, [&](int x, int row) {
    return quickdraw::ReadPixelARGB(port, x, row) & 0xFFFFFF;
  });
  EXPECT_EQ(check.mismatched, 0) << "tick " << tick << " is not the frame of i " << i << ", j " << j
                                 << ": first at (" << check.firstBadX << ", " << check.firstBadRow << ")";
  EXPECT_GT(check.figurePixels, 150);
  Save(out, PortPixels(port), ScreenPixels(headless, window));
  navigation::SetScriptedAnswerProc(nullptr);
  DisposeWindow(window);
  host::SetCurrent(nullptr);
}

TEST(UnseenFrames, HiddenTicksDrawNothingAndTheNextFrameIsTheOneDueThen) {
  gPicturePath = TempDir() + "/picture.png";
  ASSERT_TRUE(WritePicturePng(QuadrantPicture(40, 40, 3), gPicturePath.c_str()));
  const struct {
    const char* what;
    int shownBefore, hidden;
  } kCases[] = {
      {"one tick hidden", 10, 1},
      {"hidden across the turn of i", 90, 37},
      {"hidden across the cycle's end", 150, 120},
      {"hidden from the first tick", 0, 25},  // shown again with nothing drawn before
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string dir = TempDir();
    ASSERT_TRUE(InFreshProcess([&] { RunTicks(c.shownBefore, c.hidden, true, dir + "/hidden.bin"); }));
    ASSERT_TRUE(InFreshProcess([&] { RunTicks(c.shownBefore, c.hidden, false, dir + "/shown.bin"); }));
    const std::vector<uint32_t> hidden = Load(dir + "/hidden.bin"), shown = Load(dir + "/shown.bin");
    ASSERT_EQ(hidden.size(), size_t(2 * kWidth * kHeight));
    ASSERT_EQ(shown.size(), hidden.size());
    size_t portDiffers = 0, screenDiffers = 0;
    for (size_t k = 0; k < hidden.size(); ++k)
      (k < hidden.size() / 2 ? portDiffers : screenDiffers) += hidden[k] != shown[k];
    EXPECT_EQ(portDiffers, 0u) << "port pixels unlike the frame drawn all along";
    EXPECT_EQ(screenDiffers, 0u) << "screen pixels unlike the frame drawn all along";
  }
}

// Offscreen worlds are drawn whether or not the host shows anything: the picture's and the
// chooser's preview are read back, never seen through a window.
TEST(UnseenFrames, OffscreenWorldsDrawWhileHidden) {
  host::HeadlessHost headless;
  host::SetCurrent(&headless);
  headless.SetShowing(false);
  std::vector<uint32_t> store(16 * 16, 0);
  Rect r;
  SetRect(&r, 0, 0, 16, 16);
  GWorldPtr world = nullptr;
  ASSERT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &r, nullptr, nullptr, 0, store.data(), 64), noErr);
  CGContextRef context = nullptr;
  ASSERT_EQ(CreateCGContextForPort(world, &context), noErr);
  CGContextSetRGBFillColor(context, 1, 0, 0, 1);
  CGContextFillRect(context, CGRectMake(0, 0, 16, 16));
  CGContextRelease(context);
  EXPECT_EQ(quickdraw::ReadPixelARGB(world, 5, 5), 0xFFFF0000u);
  DisposeGWorld(world);
  host::SetCurrent(nullptr);
}

}  // namespace
