// The desktop follows the host's screen when it changes size: the gray region, the menu bar
// across the new width, the windows on it (kept reachable by their title bars when it shrinks),
// and the screen composed whole again; also while a loop of the toolbox is waiting for input.
#include <gtest/gtest.h>

#include "platform/chrome/chrome.h"
#include "platform/memory/memory.h"
#include "platform/menus/menus.h"
#include "platform/quartz/quartz.h"
#include "platform/windows/windows.h"
#include "tests/test_windows_host.h"

namespace {

const unsigned char kTitle[] = "\x08Rotalune";
const WindowRef kInFront = reinterpret_cast<WindowRef>(intptr_t(-1));

struct ScreenSizeTest : testing_support::MenuBarTest {
  WindowRef Make(short left, short top, short right, short bottom) {
    Rect r;
    SetRect(&r, left, top, right, bottom);
    return NewCWindow(nullptr, &r, kTitle, true, zoomNoGrow, kInFront, true, 0);
  }
  static Rect Gray() {
    Rect r;
    GetRegionBounds(GetGrayRgn(), &r);
    return r;
  }
  static Rect Content(WindowRef w) {
    Rect r{};
    GetWindowBounds(w, kWindowContentRgn, &r);
    return r;
  }
};

TEST_F(ScreenSizeTest, TheDesktopAndTheBarFollowEverySize) {
  WindowRef w = Make(50, 50, 450, 350);  // inside the smallest screen
  ASSERT_NE(w, nullptr);
  Paint(w, 0xFF2040C0);
  struct Case {
    int width, height;
  } cases[] = {{1600, 1000}, {640, 480}, {1366, 740}, {2560, 1440}, {1024, 768}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    uint64_t before = screen.PresentCount();
    screen.Resize(c.width, c.height);
    EXPECT_GT(screen.PresentCount(), before);
    Rect gray = Gray();
    EXPECT_EQ(gray.top, windows::MenuBarHeight());
    EXPECT_EQ(gray.left, 0);
    EXPECT_EQ(gray.right, c.width);
    EXPECT_EQ(gray.bottom, c.height);
    EXPECT_EQ(windows::ScreenWidth(), c.width);
    // The bar reaches the right edge, with its line under it, and the desktop shows below it.
    EXPECT_EQ(At(c.width - 1, 5), uint32_t(chrome::kMenuBar));
    EXPECT_EQ(At(c.width - 1, windows::MenuBarHeight() - 1), uint32_t(chrome::kMenuBarLine));
    EXPECT_EQ(At(c.width - 1, c.height - 1), uint32_t(chrome::kDesktop));
    // The titles stay where they were, and the window's pixels are on the new screen.
    Point apple{5, SInt16((menus::TitleRect(128).left + menus::TitleRect(128).right) / 2)};
    WindowRef hit = nullptr;
    EXPECT_EQ(FindWindow(apple, &hit), inMenuBar);
    EXPECT_EQ(At(100, 100), 0x2040C0u);
  }
}

TEST_F(ScreenSizeTest, AShrinkingScreenKeepsEveryTitleBarWithinReach) {
  struct Case {
    const char* what;
    Rect bounds;  // content: top, left, bottom, right
    int width, height;
    bool moves;
  } cases[] = {
      {"well inside", {50, 50, 650, 850}, 640, 480, false},
      {"off the right", {100, 900, 300, 1000}, 640, 480, true},
      {"below the bottom", {600, 100, 700, 300}, 800, 500, true},
      {"off both", {650, 900, 750, 1010}, 640, 480, true},
      {"narrow, at the right edge", {300, 960, 400, 1020}, 700, 600, true},
      {"growing moves nothing", {700, 950, 760, 1020}, 1400, 900, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen.Resize(1024, 768);
    WindowRef w = Make(c.bounds.left, c.bounds.top, c.bounds.right, c.bounds.bottom);
    ASSERT_NE(w, nullptr);
    screen.Resize(c.width, c.height);
    Rect now = Content(w);
    EXPECT_EQ(now.right - now.left, c.bounds.right - c.bounds.left);
    EXPECT_EQ(now.bottom - now.top, c.bounds.bottom - c.bounds.top);
    EXPECT_EQ(now.left != c.bounds.left || now.top != c.bounds.top, c.moves);
    // Some of the title bar, at its left end and its bottom row, is on the desktop: a press there
    // can drag the window.
    Rect structure{};
    GetWindowBounds(w, kWindowStructureRgn, &structure);
    Point grip{SInt16(now.top - 2), SInt16(std::min<int>(structure.left + 20, c.width - 1))};
    EXPECT_LT(grip.v, c.height);
    EXPECT_GE(structure.top, windows::MenuBarHeight());
    WindowRef hit = nullptr;
    EXPECT_EQ(FindWindow(grip, &hit), inDrag);
    EXPECT_EQ(hit, w);
    DisposeWindow(w);
  }
}

// A resize that comes while the program waits (in WaitNextEvent here, as between two frames) is
// followed at once: the new area is desktop, not left black.
TEST_F(ScreenSizeTest, AResizeWhileWaitingIsComposedBeforeTheWaitEnds) {
  WindowRef w = Make(50, 50, 850, 650);
  ASSERT_NE(w, nullptr);
  bool resized = false;
  screen.onIdle = [&] {
    if (resized) return;
    resized = true;
    screen.Resize(1280, 900);
  };
  EventRecord e;
  WaitNextEvent(0, &e, 10, nullptr);
  ASSERT_TRUE(resized);
  EXPECT_EQ(At(1270, 890), uint32_t(chrome::kDesktop));
  EXPECT_EQ(At(1270, 5), uint32_t(chrome::kMenuBar));
  EXPECT_EQ(At(100, 30) == uint32_t(chrome::kDesktop), false);  // the title bar is there
}

// While the host is not showing its screen (minimised), flushes leave the screen alone; showing
// it again composes what was drawn meanwhile, and a resize while hidden is followed too.
TEST_F(ScreenSizeTest, NothingIsComposedWhileHiddenAndEverythingOnceShown) {
  WindowRef w = Make(50, 50, 450, 350);
  ASSERT_NE(w, nullptr);
  Paint(w, 0xFF2040C0);
  struct Case {
    const char* what;
    int width, height;  // a resize while hidden, or 0
  } cases[] = {{"same size", 0, 0}, {"resized while hidden", 1300, 900}};
  UInt32 colour = 0xFF10A030;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    screen.SetShowing(false);
    uint64_t before = screen.PresentCount();
    Paint(w, colour);
    EXPECT_EQ(screen.PresentCount(), before);
    EXPECT_NE(At(100, 100), colour & 0xFFFFFF);
    int width = c.width ? c.width : windows::ScreenWidth();
    if (c.width) screen.Resize(c.width, c.height);
    screen.SetShowing(true);
    EXPECT_EQ(windows::ScreenWidth(), width);
    EXPECT_EQ(At(100, 100), colour & 0xFFFFFF);
    EXPECT_EQ(At(449, 349), colour & 0xFFFFFF);
    colour += 0x101010;
  }
}

}  // namespace
