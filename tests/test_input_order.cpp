// Host input reaches the program in the order it came: a press and its release that arrive
// between two waits are a click to MenuSelect and DragWindow, not a press found already let go.
#include <gtest/gtest.h>

#include <vector>

#include "platform/memory/memory.h"
#include "platform/menus/menus.h"
#include "platform/windows/windows.h"
#include "tests/test_windows_host.h"

namespace {

Point Centre(const Rect& r) { return Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)}; }

struct InputOrderTest : testing_support::MenuBarTest {
  WindowRef window = nullptr;
  void SetUp() override {
    MenuBarTest::SetUp();
    if (HasFatalFailure()) return;
    Rect r;
    SetRect(&r, 50, 50, 850, 650);
    window = NewCWindow(nullptr, &r, reinterpret_cast<const unsigned char*>("\x01W"), true, zoomNoGrow,
                        reinterpret_cast<WindowRef>(intptr_t(-1)), true, 0);
    ASSERT_NE(window, nullptr);
  }
  // Input that is all there before the program next waits.
  void Arrive(host::InputKind kind, Point p) {
    host::Input in;
    in.kind = kind;
    in.x = p.h;
    in.y = p.v;
    screen.Push(in);
  }
  // What the program's event loop does with the next mouse-down (updates left aside): 0 for the menu bar's choice,
  // or the window's new content origin for a drag.
  long Dispatch(Point* windowAt) {
    EventRecord e{};
    while (WaitNextEvent(everyEvent & ~updateMask, &e, 0, nullptr)) {
      if (e.what != mouseDown) continue;
      WindowRef w = nullptr;
      switch (FindWindow(e.where, &w)) {
        case inMenuBar: return MenuSelect(e.where);
        case inDrag: {
          Rect desk;
          GetRegionBounds(GetGrayRgn(), &desk);
          DragWindow(w, e.where, &desk);
          Rect content;
          GetWindowBounds(w, kWindowContentRgn, &content);
          *windowAt = Point{content.top, content.left};
          return 0;
        }
        default: return -1;
      }
    }
    return -2;
  }
};

TEST_F(InputOrderTest, APressAndItsReleaseBetweenTwoWaitsAreAClick) {
  const Rect app = menus::TitleRect(128);
  const Point title = Centre(app), about = Centre(menus::ItemRect(128, 1));
  const Point titleBar{38, 300}, away{400, 600};
  struct A {
    host::InputKind kind;
    Point at;
  };
  const struct {
    const char* what;
    std::vector<A> together;  // arrive at once
    std::vector<A> later;     // one each wait, after
    long result;
    Point windowAt;
  } cases[] = {
      {"a click on a title leaves its menu down; a click on About chooses it",
       {{host::InputKind::MouseDown, title}, {host::InputKind::MouseUp, title}},
       {{host::InputKind::MouseDown, about}, {host::InputKind::MouseUp, about}},
       (128L << 16) | 1, {}},
      {"a click on a title, then a click on About, all at once",
       {{host::InputKind::MouseDown, title}, {host::InputKind::MouseUp, title}, {host::InputKind::MouseDown, about},
        {host::InputKind::MouseUp, about}},
       {}, (128L << 16) | 1, {}},
      {"a press on a title moved to About and let go, all at once",
       {{host::InputKind::MouseDown, title}, {host::InputKind::MouseMove, about}, {host::InputKind::MouseUp, about}},
       {}, (128L << 16) | 1, {}},
      {"a click on the title bar leaves the window where it is",
       {{host::InputKind::MouseDown, titleBar}, {host::InputKind::MouseUp, titleBar}}, {}, 0, {50, 50}},
      {"a drag of the title bar, all at once",
       {{host::InputKind::MouseDown, titleBar}, {host::InputKind::MouseMove, Point{50, 340}},
        {host::InputKind::MouseUp, Point{60, 350}}},
       {}, 0, {72, 100}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MoveWindow(window, 50, 50, false);
    HiliteMenu(0);
    for (const A& a : c.together) Arrive(a.kind, a.at);
    for (const A& a : c.later) screen.Feed(a.kind, a.at.h, a.at.v);
    // Whatever is wrong, a click away ends a menu left down.
    screen.Feed(host::InputKind::MouseDown, away.h, away.v);
    screen.Feed(host::InputKind::MouseUp, away.h, away.v);
    Point at{};
    EXPECT_EQ(Dispatch(&at), c.result);
    if (c.result == 0) {
      EXPECT_EQ(at.v, c.windowAt.v);
      EXPECT_EQ(at.h, c.windowAt.h);
    }
    EXPECT_FALSE(bool(Button())) << "the release was read with its press";
    EXPECT_FALSE(screen.HasPendingInput());
    EXPECT_EQ(screen.Left(), 2u) << "the click away was not needed";
    EXPECT_EQ(menus::OpenMenu(), 0);
    // The rest reaches the event loop as it came: the click away, nothing else.
    std::vector<EventKind> rest;
    EventRecord e{};
    while (screen.Left() > 0 || screen.HasPendingInput()) {
      if (WaitNextEvent(everyEvent & ~updateMask, &e, 1, nullptr) && (e.what == mouseDown || e.what == mouseUp)) {
        rest.push_back(e.what);
      }
    }
    EXPECT_EQ(rest, (std::vector<EventKind>{mouseDown, mouseUp}));
  }
}

}  // namespace
