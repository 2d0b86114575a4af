// Menu Manager on a headless host: the program's menus as read from its resources, item edits,
// command keys, highlighting, and tracking with the mouse through the bar and the menus.
#include <gtest/gtest.h>

#include "platform/chrome/chrome.h"
#include "platform/memory/memory.h"
#include "platform/menus/menus.h"
#include "platform/windows/windows.h"
#include "tests/test_windows_host.h"

namespace {

using testing_support::StepHost;

struct MenusTest : ::testing::Test {
  StepHost screen;
  void SetUp() override {
    testing_support::FreshToolbox(&screen);
    bar = GetNewMBar(128);
    ASSERT_NE(bar, nullptr);
    SetMenuBar(bar);
    DrawMenuBar();
  }
  void TearDown() override {
    testing_support::ReleaseToolbox();
    DisposeHandle(bar);
  }
  Handle bar = nullptr;

  uint32_t At(int x, int y) const { return screen.ScreenPixel(x, y) & 0xFFFFFF; }
  static Point Centre(const Rect& r) { return Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)}; }
  // Presses on `menu`'s title, moves to `item` of it and releases there.
  long Choose(MenuID title, MenuID menu, MenuItemIndex item) {
    Point start = Centre(menus::TitleRect(title));
    // Where the item will be once its menu is down.
    Point end = Centre(menus::ItemRect(menu, item));
    testing_support::PressAt(start.h, start.v);
    Point via = Centre(menus::TitleRect(menu));
    screen.Feed(host::InputKind::MouseMove, via.h, via.v);
    screen.Feed(host::InputKind::MouseMove, end.h, end.v);
    screen.Feed(host::InputKind::MouseUp, end.h, end.v);
    return MenuSelect(start);
  }
};

TEST_F(MenusTest, TheBarHoldsTheApplicationFileAndEditMenus) {
  struct Expected {
    MenuID id;
    UInt16 count;
    MenuItemIndex item;
    const char* text;
    char key;
    bool enabled;
  } cases[] = {
      {128, 11, 1, "About Rotalune\u2026", 0, true},
      {128, 11, 2, "", 0, false},
      {128, 11, 3, "Preferences\u2026", ',', false},
      {128, 11, 11, "Quit Rotalune", 'Q', true},
      {129, 11, 10, "", 0, false},
      {129, 11, 11, "Quit", 'Q', true},
      {129, 11, 4, "Close", 'W', false},
      {130, 7, 1, "Undo", 'Z', false},
      {130, 7, 7, "Select All", 'A', false},
  };
  for (const Expected& e : cases) {
    MenuHandle m = GetMenuHandle(e.id);
    ASSERT_NE(m, nullptr) << e.id;
    EXPECT_EQ(GetMenuID(m), e.id);
    EXPECT_EQ(CountMenuItems(m), e.count) << e.id;
    EXPECT_EQ(menus::ItemText(m, e.item), e.text) << e.id << "/" << e.item;
    EXPECT_EQ(menus::ItemKey(m, e.item), e.key) << e.id << "/" << e.item;
    EXPECT_EQ(bool(IsMenuItemEnabled(m, e.item)), e.enabled) << e.id << "/" << e.item;
  }
  EXPECT_TRUE(menus::IsSeparator(GetMenuHandle(129), 10));
  EXPECT_EQ(GetMenuHandle(131), nullptr);
  EXPECT_EQ(GetNewMBar(999), nullptr);
  Str255 text;
  GetMenuItemText(GetMenuHandle(128), 1, text);
  EXPECT_EQ(text[0], 15);
  EXPECT_EQ(text[15], 0xC9);  // the ellipsis in Mac Roman
}

TEST_F(MenusTest, DeletingItemsMovesTheRestUp) {
  MenuHandle file = GetMenuHandle(129);
  DeleteMenuItem(file, 11);
  DeleteMenuItem(file, 10);
  EXPECT_EQ(CountMenuItems(file), 9);
  EXPECT_EQ(menus::ItemText(file, 9), "Print\u2026");
  DeleteMenuItem(file, 0);
  DeleteMenuItem(file, 10);
  EXPECT_EQ(CountMenuItems(file), 9);
  DeleteMenuItem(file, 1);
  EXPECT_EQ(menus::ItemText(file, 1), "Open\u2026");
  // ⌘Q now finds only the application menu's item.
  EXPECT_EQ(MenuKey('q'), (128L << 16) | 11);
}

TEST_F(MenusTest, MenuKeyFindsEnabledItemsWhateverTheCase) {
  struct Case {
    CharParameter ch;
    long result;
  } cases[] = {
      {'q', (128L << 16) | 11}, {'Q', (128L << 16) | 11},
      {'z', 0},                  // Undo is disabled
      {'w', 0}, {'k', 0}, {0, 0},
      {CharParameter(SInt8(0xD1)), 0},  // high characters arrive sign-extended
  };
  for (const Case& c : cases) {
    HiliteMenu(0);
    EXPECT_EQ(MenuKey(c.ch), c.result) << c.ch;
    EXPECT_EQ(menus::HilitedMenu(), c.result ? MenuID(c.result >> 16) : 0) << c.ch;
  }
  EnableMenuItem(GetMenuHandle(130), 1);
  EXPECT_EQ(MenuKey('Z'), (130L << 16) | 1);
}

TEST_F(MenusTest, TitlesSitSideBySideAndHighlight) {
  Rect a = menus::TitleRect(128), f = menus::TitleRect(129), e = menus::TitleRect(130);
  EXPECT_EQ(a.top, 0);
  EXPECT_EQ(a.bottom, windows::MenuBarHeight());
  EXPECT_LT(a.left, a.right);
  EXPECT_EQ(a.right, f.left);
  EXPECT_EQ(f.right, e.left);
  EXPECT_EQ(At(a.left + 2, 3), uint32_t(chrome::kMenuBar));
  HiliteMenu(128);
  EXPECT_EQ(At(a.left + 2, 3), uint32_t(chrome::kHilite));
  EXPECT_EQ(At(f.left + 2, 3), uint32_t(chrome::kMenuBar));
  HiliteMenu(129);
  EXPECT_EQ(At(a.left + 2, 3), uint32_t(chrome::kMenuBar));
  EXPECT_EQ(At(f.left + 2, 3), uint32_t(chrome::kHilite));
  HiliteMenu(0);
  EXPECT_EQ(At(f.left + 2, 3), uint32_t(chrome::kMenuBar));
  EXPECT_EQ(menus::HilitedMenu(), 0);
}

TEST_F(MenusTest, MenuSelectReturnsTheChosenEnabledItemAndKeepsItsTitleLit) {
  struct Case {
    MenuID menu;
    MenuItemIndex item;
    long result;
  } cases[] = {
      {128, 1, (128L << 16) | 1},
      {128, 11, (128L << 16) | 11},
      {129, 11, (129L << 16) | 11},  // reached by moving from the first title to the second
      {128, 2, 0},                    // separator
      {128, 3, 0},                    // disabled
      {130, 5, 0},
  };
  for (const Case& c : cases) {
    HiliteMenu(0);
    EXPECT_EQ(Choose(128, c.menu, c.item), c.result) << c.menu << "/" << c.item;
    EXPECT_EQ(menus::HilitedMenu(), c.result ? c.menu : 0);
    EXPECT_EQ(menus::OpenMenu(), 0);
  }
}

TEST_F(MenusTest, ReleasingAwayFromTheMenusChoosesNothing) {
  Point title = Centre(menus::TitleRect(128));
  testing_support::PressAt(title.h, title.v);
  Point item = Centre(menus::ItemRect(128, 1));
  screen.Feed(host::InputKind::MouseMove, item.h, item.v);
  screen.Feed(host::InputKind::MouseMove, 600, 400);
  screen.Feed(host::InputKind::MouseUp, 600, 400);
  EXPECT_EQ(MenuSelect(title), 0);
  EXPECT_EQ(menus::HilitedMenu(), 0);
  // A click on a title that the event loop saw whole (press and release) leaves its menu down;
  // a click away from it closes it.
  screen.Feed(host::InputKind::MouseDown, 600, 400);
  screen.Feed(host::InputKind::MouseUp, 600, 400);
  EXPECT_EQ(MenuSelect(title), 0);
  EXPECT_EQ(menus::HilitedMenu(), 0);
  EXPECT_EQ(menus::OpenMenu(), 0);
}

int gTicks = 0;
WindowRef gPainted = nullptr;
void PaintTick(EventLoopTimerRef, void*) {
  ++gTicks;
  CGrafPtr port = GetWindowPort(gPainted);
  quickdraw::FillPortRect(port, port->portRect, 0xFF00FF00u);
  windows::FlushWindow(gPainted, port->portRect);
}

TEST_F(MenusTest, PulledDownMenusStayAboveAWindowThatKeepsDrawing) {
  Rect r;
  SetRect(&r, 50, 50, 850, 650);
  gPainted = NewCWindow(nullptr, &r, reinterpret_cast<const unsigned char*>("\x01W"), true, zoomNoGrow,
                        reinterpret_cast<WindowRef>(intptr_t(-1)), true, 0);
  gTicks = 0;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0.02, PaintTick, nullptr, nullptr);
  Point title = Centre(menus::TitleRect(128));
  Rect item = menus::ItemRect(128, 10);  // a separator: no text to hit
  uint32_t underMenu = 0, besideMenu = 0;
  screen.onIdle = [&] {
    if (menus::OpenMenu() == 128) {
      underMenu = At(item.left + 60, item.top + 2);
      besideMenu = At(item.right + 40, item.top + 2);
    }
  };
  testing_support::PressAt(title.h, title.v);
  for (int k = 0; k < 20; ++k) screen.Feed(host::InputKind::MouseMove, title.h, title.v + 1 + k);
  screen.Feed(host::InputKind::MouseUp, 600, 400);
  EXPECT_EQ(MenuSelect(title), 0);
  EXPECT_GT(gTicks, 0);
  EXPECT_EQ(underMenu, uint32_t(chrome::kMenuBack));
  EXPECT_EQ(besideMenu, 0x00FF00u);
  // Once the menu is gone, the window shows through again.
  EXPECT_EQ(At(item.left + 60, item.top + 2), 0x00FF00u);
}

}  // namespace
