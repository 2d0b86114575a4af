// Window Manager on a headless host: geometry and hit testing, composition (isolation, layers,
// pixel format, changed area only), stacking and activation, updates, zooming, dragging and boxes.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/chrome/chrome.h"
#include "platform/quartz/quartz.h"
#include "platform/windows/windows.h"
#include "tests/test_windows_host.h"

namespace {

// A Pascal string: the first byte is the length, 8, and the characters follow.
const unsigned char kTitle[] = "\x08Rotalune";
// As the `behind` argument, -1 puts the new window in front of the others, while nullptr puts it
// behind them.
const WindowRef kInFront = reinterpret_cast<WindowRef>(intptr_t(-1));

constexpr uint32_t kOpaque = 0xFF000000u;

// The windows made here are visible, have a close box and carry refCon 7, which later tests read
// back. `Make` takes left, top, right, bottom as SetRect does, but a braced Rect is top, left,
// bottom, right and a braced Point is v, h; mixing them up swaps the axes.
struct WindowsTest : testing_support::ToolboxTest {
  WindowRef Make(short left, short top, short right, short bottom, short procID = zoomNoGrow,
                 WindowRef behind = kInFront) {
    Rect r;
    SetRect(&r, left, top, right, bottom);
    return NewCWindow(nullptr, &r, kTitle, true, procID, behind, true, 7);
  }
  // The window's content lies at these global coordinates.
  static void ExpectContent(WindowRef w, int left, int top, int right, int bottom) {
    Rect content;
    ASSERT_EQ(GetWindowBounds(w, kWindowContentRgn, &content), noErr);
    EXPECT_EQ(content.left, left);
    EXPECT_EQ(content.top, top);
    EXPECT_EQ(content.right, right);
    EXPECT_EQ(content.bottom, bottom);
  }
};

TEST_F(WindowsTest, NewWindowHasItsContentAtTheBoundsAndAWhitePort) {
  WindowRef w = Make(50, 50, 850, 650);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(FrontWindow(), w);
  EXPECT_EQ(GetWRefCon(w), 7);
  Rect port;
  // Port coordinates start at the content's own corner, so the global 50..850 by 50..650 becomes
  // 0..800 by 0..600.
  EXPECT_EQ(GetWindowPortBounds(w, &port), &port);
  EXPECT_EQ(port.top, 0);
  EXPECT_EQ(port.left, 0);
  EXPECT_EQ(port.bottom, 600);
  EXPECT_EQ(port.right, 800);
  CGrafPtr p = GetWindowPort(w);
  EXPECT_EQ(p->window, w);
  EXPECT_EQ(p->pixMap.pixelSize, 32);
  EXPECT_EQ(quickdraw::ReadPixelARGB(p, 799, 599), 0xFFFFFFFFu);
  ExpectContent(w, 50, 50, 850, 650);
  // Content corners are on the screen, white; just outside is the frame, not the desktop.
  EXPECT_EQ(At(50, 50), 0xFFFFFFu);
  // Right and bottom edges are exclusive: the content ends at pixel (849, 649), and column 850
  // already belongs to the frame.
  EXPECT_EQ(At(849, 649), 0xFFFFFFu);
  EXPECT_EQ(At(49, 300), uint32_t(chrome::kFrame));
  EXPECT_EQ(At(850, 300), uint32_t(chrome::kFrame));
  EXPECT_EQ(At(900, 300), uint32_t(chrome::kDesktop));
}

TEST_F(WindowsTest, FindWindowTellsThePartUnderThePoint) {
  WindowRef w = Make(50, 50, 850, 650);
  Rect s;
  GetWindowBounds(w, kWindowStructureRgn, &s);
  EXPECT_EQ(s.top, 50 - windows::kTitleBarHeight - windows::kFrameWidth);
  // Halfway between the frame's top and the content's top, which is inside the title bar. The
  // frame is 802 by 624 for 800 by 600 of content, so its top is at 27 and this gives (27 + 50) /
  // 2 = 38.
  const int titleV = (s.top + 50) / 2;
  struct Case {
    int h, v;
    WindowPartCode part;
    bool onWindow;
  } cases[] = {
      {400, 5, inMenuBar, false},
      {10, 300, inDesk, false},
      {900, 700, inDesk, false},
      {400, 300, inContent, true},
      {50, 50, inContent, true},
      {849, 649, inContent, true},
      {400, titleV, inDrag, true},
      {49, 300, inDrag, true},          // the frame's side
      {s.left + 15, titleV, inGoAway, true},
      {s.right - 15, titleV, inZoomOut, true},  // user state: the box zooms out
  };
  for (const Case& c : cases) {
    // Starts as a value that is neither null nor the window, so the menu bar and desktop cases
    // pass only if FindWindow itself writes null.
    WindowRef found = reinterpret_cast<WindowRef>(intptr_t(1));
    EXPECT_EQ(FindWindow(Point{SInt16(c.v), SInt16(c.h)}, &found), c.part) << c.h << "," << c.v;
    EXPECT_EQ(found, c.onWindow ? w : nullptr) << c.h << "," << c.v;
  }
}

TEST_F(WindowsTest, WindowsWithoutBoxesHaveNoBoxParts) {
  WindowRef w = Make(100, 100, 500, 400, noGrowDocProc);
  Rect s;
  GetWindowBounds(w, kWindowStructureRgn, &s);
  const SInt16 titleV = SInt16((s.top + 100) / 2);
  WindowRef found;
  // With no zoom box, the place where one would be is ordinary title bar and drags the window.
  EXPECT_EQ(FindWindow(Point{titleV, SInt16(s.right - 15)}, &found), inDrag);  // no zoom box
  EXPECT_EQ(FindWindow(Point{titleV, SInt16(s.left + 15)}, &found), inGoAway);
  Rect r;
  SetRect(&r, 600, 100, 700, 200);
  // The false argument leaves out the close box, so the same offset from the left edge that gave
  // inGoAway above now gives inDrag.
  WindowRef plain = NewCWindow(nullptr, &r, kTitle, true, zoomNoGrow, kInFront, false, 0);
  GetWindowBounds(plain, kWindowStructureRgn, &s);
  EXPECT_EQ(FindWindow(Point{SInt16(s.top + 10), SInt16(s.left + 15)}, &found), inDrag);  // no close box
}

// Three windows overlap so that each point has one right owner. From the front they are `front`,
// `back` and `high`; `high` has its content at 700..900 by 10..100, partly under the menu bar and
// partly under `back`.
TEST_F(WindowsTest, DrawingIntoOneWindowNeverPaintsOverAnotherOrTheMenuBar) {
  WindowRef back = Make(50, 50, 850, 650);
  WindowRef front = Make(300, 200, 600, 400);
  ASSERT_EQ(FrontWindow(), front);
  // A window dragged under the menu bar: its content must not paint over the bar.
  WindowRef high = Make(700, 10, 900, 100, zoomNoGrow, nullptr);
  Paint(back, 0xFFFF0000u);
  Paint(high, 0xFF00FF00u);
  EXPECT_EQ(At(100, 100), 0xFF0000u);
  EXPECT_EQ(At(450, 300), 0xFFFFFFu);     // the front window's content
  EXPECT_NE(At(450, 190), 0xFF0000u);     // its title bar
  EXPECT_EQ(At(800, 15), uint32_t(chrome::kMenuBar));
  EXPECT_EQ(At(880, 60), 0x00FF00u);      // behind all, where nothing covers it
  EXPECT_EQ(At(800, 60), 0xFF0000u);      // behind `back` there
  // Bringing the back window forward shows its whole content, kept in its store.
  SelectWindow(back);
  // Nothing is painted after the first fill: the red under the front window was kept in the port
  // while covered, and selecting the window composes it from there.
  EXPECT_EQ(At(450, 300), 0xFF0000u);
}

TEST_F(WindowsTest, PortPixelsReachTheScreenAsNativeOpaqueWords) {
  WindowRef w = Make(50, 50, 850, 650);
  CGrafPtr port = GetWindowPort(w);
  // One row of three pixels. The third is never filled, so it must arrive as the port's initial
  // white.
  Rect r{0, 0, 1, 3};
  quickdraw::FillPortRect(port, Rect{0, 0, 1, 1}, 0xFF123456u);
  quickdraw::FillPortRect(port, Rect{0, 1, 1, 2}, 0x00ABCDEFu);  // alpha never makes the screen clear
  const auto* bytes = reinterpret_cast<const UInt8*>(port->pixMap.baseAddr);
  // Read byte by byte because the order in memory is fixed whatever the machine's own: a
  // little-endian machine storing the word directly would have 0x56 first. Flushing turns the
  // bytes back into native words and forces alpha to 0xFF, so 0x00ABCDEF arrives as 0xFFABCDEF.
  EXPECT_EQ(bytes[0], 0xFF);  // big-endian A, R, G, B in memory
  EXPECT_EQ(bytes[1], 0x12);
  EXPECT_EQ(bytes[3], 0x56);
  windows::FlushWindow(w, r);
  EXPECT_EQ(screen.ScreenPixel(50, 50), 0xFF123456u);
  EXPECT_EQ(screen.ScreenPixel(51, 50), 0xFFABCDEFu);
  EXPECT_EQ(screen.ScreenPixel(52, 50), 0xFFFFFFFFu);
}

TEST_F(WindowsTest, FlushComposesOnlyTheFlushedArea) {
  WindowRef w = Make(50, 50, 850, 650);
  CGrafPtr port = GetWindowPort(w);
  quickdraw::FillPortRect(port, port->portRect, 0xFF0000FFu);
  EXPECT_EQ(At(60, 60), 0xFFFFFFu);  // drawn, not flushed
  // The rectangle is in port coordinates: rows 10..19 and columns 10..29 land on screen rows
  // 60..69 and columns 60..79. The four checks below take its first and last pixel and then the
  // first column and row past it.
  windows::FlushWindow(w, Rect{10, 10, 20, 30});
  EXPECT_EQ(At(60, 60), 0x0000FFu);
  EXPECT_EQ(At(79, 69), 0x0000FFu);
  EXPECT_EQ(At(80, 60), 0xFFFFFFu);
  EXPECT_EQ(At(60, 70), 0xFFFFFFu);
  // Areas outside the port are clipped away.
  windows::FlushWindow(w, Rect{-100, -100, 1000, 1000});
  EXPECT_EQ(At(849, 649), 0x0000FFu);
  EXPECT_EQ(At(900, 700), uint32_t(chrome::kDesktop));
}

TEST_F(WindowsTest, OverlaysStayAboveWindowsAndUncoverThemWhenRemoved) {
  WindowRef w = Make(50, 50, 850, 650);
  // The buffer is 100 pixels wide and 50 high, matching `at`, whose rows are 100..149 and columns
  // 100..199; a row is 100 * 4 bytes.
  std::vector<uint32_t> menu(100 * 50, 0xFF336699u);
  Rect at{100, 100, 150, 200};
  windows::SetOverlay(menu.data(), 100 * 4, at);
  windows::RefreshScreen(at);
  Paint(w, 0xFF00FF00u);
  EXPECT_EQ(At(120, 120), 0x336699u);
  EXPECT_EQ(At(220, 120), 0x00FF00u);
  windows::SetOverlay(nullptr, 0, at);
  // The green was flushed while the overlay covered it and shows now without a RefreshScreen call,
  // so removing an overlay must recompose the area it held.
  EXPECT_EQ(At(120, 120), 0x00FF00u);
}

TEST_F(WindowsTest, SelectingAWindowBringsItForwardAndPostsActivateEvents) {
  WindowRef a = Make(50, 50, 400, 400);
  WindowRef b = Make(200, 200, 600, 600);
  EventRecord e;
  // Making the windows has already posted activate events. They are emptied out here, so that the
  // loop below sees only those that SelectWindow causes.
  while (WaitNextEvent(activMask, &e, 0, nullptr)) {
  }
  SelectWindow(a);
  EXPECT_EQ(FrontWindow(), a);
  WindowRef found;
  // Both windows contain (300, 300), so the answer shows the order hit testing uses.
  EXPECT_EQ(FindWindow(Point{300, 300}, &found), inContent);
  EXPECT_EQ(found, a);
  bool deactivated = false, activated = false;
  while (WaitNextEvent(activMask, &e, 0, nullptr)) {
    // The message is a 32-bit field, which is why a WindowRef has to fit in 32 bits to be
    // recovered from it.
    WindowRef target = reinterpret_cast<WindowRef>(uintptr_t(e.message));
    if (target == b && !(e.modifiers & activeFlag)) deactivated = true;
    if (target == a && (e.modifiers & activeFlag)) activated = true;
  }
  EXPECT_TRUE(deactivated);
  EXPECT_TRUE(activated);
  // The inactive window's title bar is drawn inactive.
  Rect s;
  GetWindowBounds(b, kWindowStructureRgn, &s);
  // Column 580 is right of `a`, which ends at about 401, so the title bar of `b` is uncovered
  // there although `a` is in front.
  EXPECT_EQ(At(580, s.top + 3), uint32_t(chrome::kTitleInactive));
}

TEST_F(WindowsTest, DisposingAWindowUncoversWhatWasBehind) {
  WindowRef back = Make(50, 50, 850, 650);
  Paint(back, 0xFF0000FFu);
  WindowRef front = Make(300, 200, 600, 400);
  // Makes the port about to be freed the current one, the case in which disposal has to reset the
  // current port.
  SetPort(GetWindowPort(front));
  DisposeWindow(front);
  EXPECT_EQ(FrontWindow(), back);
  EXPECT_EQ(At(450, 300), 0x0000FFu);
  GrafPtr current;
  GetPort(&current);
  EXPECT_EQ(current, nullptr);  // never left pointing at a freed port
  DisposeWindow(back);
  EXPECT_EQ(FrontWindow(), nullptr);
  EXPECT_EQ(At(450, 300), uint32_t(chrome::kDesktop));
  DisposeWindow(back);  // a stale reference is ignored
}

TEST_F(WindowsTest, UpdateEventsCarryTheWindowAndEndWithBeginUpdate) {
  WindowRef w = Make(50, 50, 850, 650);
  EventRecord e;
  // A new window needs drawing at once, so its first update event is there without an
  // InvalWindowRect.
  ASSERT_TRUE(WaitNextEvent(updateMask, &e, 0, nullptr));
  EXPECT_EQ(e.what, updateEvt);
  // The message is 32 bits wide and still names the window.
  EXPECT_EQ(reinterpret_cast<WindowRef>(uintptr_t(e.message)), w);
  BeginUpdate(w);
  EndUpdate(w);
  // BeginUpdate is what clears the pending area; without it the same event would be reported again
  // on the next wait.
  EXPECT_FALSE(WaitNextEvent(updateMask, &e, 0, nullptr));
  Rect r{10, 10, 20, 20};
  InvalWindowRect(w, &r);
  EXPECT_EQ(windows::NextWindowToUpdate(), w);
  ValidWindowRect(w, &r);
  EXPECT_EQ(windows::NextWindowToUpdate(), nullptr);
}

// A WindowRef is the Window Manager's token, not an address: a disposed window's ref and refs it
// never gave are refused by every call, and never reach the window made after it.
TEST_F(WindowsTest, StaleAndForeignRefsAreRefusedByEveryCall) {
  // Its address is a genuine pointer that the Window Manager never gave out as a ref.
  int local = 0;
  // Each bad ref is made from the real window `b`; NULL stands for a disposed window's ref, whose
  // slot of the table (and memory) the window made just after it takes.
  struct Bad {
    // The low 16 bits of a ref pick the slot and the bits above them tell successive windows in
    // that slot apart. Adding 1 << 16 therefore keeps the slot of `b` but names another window,
    // clearing the low 16 bits names no slot, and setting bit 40 makes a value whose low 32 bits
    // alone would match `b`.
    const char* name;
    WindowRef (*from)(WindowRef b, int* local);
  } bads[] = {
      {"stale", nullptr},
      {"address", [](WindowRef, int* local) { return reinterpret_cast<WindowRef>(local); }},
      {"next generation", [](WindowRef b, int*) {
         return reinterpret_cast<WindowRef>(reinterpret_cast<uintptr_t>(b) + (uintptr_t(1) << 16));
       }},
      {"wide", [](WindowRef b, int*) {
         return reinterpret_cast<WindowRef>(reinterpret_cast<uintptr_t>(b) | (uintptr_t(1) << 40));
       }},
      {"no slot", [](WindowRef b, int*) {
         return reinterpret_cast<WindowRef>(reinterpret_cast<uintptr_t>(b) & ~uintptr_t(0xFFFF));
       }},
  };
  // Each entry makes one call with the bad ref and checks its own result. The lambdas capture
  // nothing, as they must to convert to function pointers, so the fixture and the real window come
  // in as arguments.
  struct Call {
    const char* name;
    void (*call)(WindowsTest*, WindowRef bad, WindowRef b);
  } calls[] = {
      {"DisposeWindow", [](WindowsTest*, WindowRef bad, WindowRef) { DisposeWindow(bad); }},
      {"GetWindowPort", [](WindowsTest*, WindowRef bad, WindowRef) { EXPECT_EQ(GetWindowPort(bad), nullptr); }},
      {"GetWindowPortBounds", [](WindowsTest*, WindowRef bad, WindowRef) {
         // Starts non-empty, so that an empty result proves the call wrote it.
         Rect r{1, 1, 2, 2};
         GetWindowPortBounds(bad, &r);
         EXPECT_TRUE(EmptyRect(&r));
       }},
      {"GetWindowBounds", [](WindowsTest*, WindowRef bad, WindowRef) {
         Rect r;
         EXPECT_EQ(GetWindowBounds(bad, kWindowContentRgn, &r), paramErr);
       }},
      {"GetWRefCon", [](WindowsTest*, WindowRef bad, WindowRef) { EXPECT_EQ(GetWRefCon(bad), 0); }},
      {"SelectWindow", [](WindowsTest*, WindowRef bad, WindowRef) { SelectWindow(bad); }},
      {"MoveWindow", [](WindowsTest*, WindowRef bad, WindowRef) { MoveWindow(bad, 300, 300, true); }},
      {"ZoomWindow", [](WindowsTest*, WindowRef bad, WindowRef) { ZoomWindow(bad, inZoomOut, true); }},
      {"DragWindow", [](WindowsTest*, WindowRef bad, WindowRef) {
         Rect limit{0, 0, 700, 1000};
         DragWindow(bad, Point{40, 120}, &limit);
       }},
      {"TrackBox", [](WindowsTest*, WindowRef bad, WindowRef b) {
         Rect s;
         GetWindowBounds(b, kWindowStructureRgn, &s);
         // The same point, in the close box of `b`, is accepted for the real ref first; the
         // refusal that follows can then only come from the ref.
         EXPECT_TRUE(TrackBox(b, Point{SInt16(s.top + 11), SInt16(s.left + 15)}, inGoAway));  // the real one
         EXPECT_FALSE(TrackBox(bad, Point{SInt16(s.top + 11), SInt16(s.left + 15)}, inGoAway));
       }},
      {"InvalWindowRect", [](WindowsTest*, WindowRef bad, WindowRef) {
         Rect r{0, 0, 10, 10};
         EXPECT_EQ(InvalWindowRect(bad, &r), paramErr);
         // Both windows were validated before the call, so a window to update here would mean the
         // bad ref had marked one.
         EXPECT_EQ(windows::NextWindowToUpdate(), nullptr);
       }},
      {"ValidWindowRect", [](WindowsTest*, WindowRef bad, WindowRef b) {
         Rect r{0, 0, 10, 10};
         // Marks `b` first, because a call that wrongly reached it would clear the mark; that the
         // mark survives is the proof. BeginUpdate is tested the same way below.
         InvalWindowRect(b, &r);
         EXPECT_EQ(ValidWindowRect(bad, &r), paramErr);
         EXPECT_EQ(windows::NextWindowToUpdate(), b);
       }},
      {"BeginUpdate", [](WindowsTest*, WindowRef bad, WindowRef b) {
         Rect r{0, 0, 10, 10};
         InvalWindowRect(b, &r);
         BeginUpdate(bad);
         EXPECT_EQ(windows::NextWindowToUpdate(), b);
       }},
      {"FlushWindow", [](WindowsTest* t, WindowRef bad, WindowRef b) {
         Rect r;
         GetWindowPortBounds(b, &r);
         // Filling a port does not touch the screen by itself, so the red would show only if the
         // flush through the bad ref reached `b`.
         quickdraw::FillPortRect(GetWindowPort(b), r, 0xFFFF0000u);
         windows::FlushWindow(bad, r);
         EXPECT_EQ(t->At(120, 120), 0xFFFFFFu);  // still white: nothing flushed
       }},
      {"CopyNativeToPort", [](WindowsTest*, WindowRef bad, WindowRef b) {
         uint32_t pixel = 0xFF102030u;
         windows::CopyNativeToPort(&pixel, 4, bad, Rect{0, 0, 1, 1});
         EXPECT_EQ(quickdraw::ReadPixelARGB(GetWindowPort(b), 0, 0), 0xFFFFFFFFu);
       }},
  };
  // Each pair starts from a reset Window Manager, so damage done by one call cannot hide or cause
  // a failure in the next: 5 refs by 15 calls make 75 runs.
  for (const Bad& bad : bads) {
    for (const Call& call : calls) {
      SCOPED_TRACE(std::string(bad.name) + " ref, " + call.name);
      windows::ResetForTesting();
      WindowRef front = Make(600, 400, 900, 700);
      // The order is what makes the stale case: a window is made and disposed, and `b` follows
      // directly so that it takes the freed slot. For the other refs nothing is made here,
      // DisposeWindow gets null, and the ref is derived from `b` once that exists.
      WindowRef ref = bad.from ? nullptr : Make(100, 100, 400, 400, zoomNoGrow, nullptr);
      DisposeWindow(ref);
      WindowRef b = Make(100, 100, 400, 400, zoomNoGrow, nullptr);
      if (bad.from) ref = bad.from(b, &local);
      ASSERT_NE(b, nullptr);
      ASSERT_NE(ref, b);
      // Refs fit an event record's message.
      EXPECT_LE(reinterpret_cast<uintptr_t>(b), uintptr_t(UINT32_MAX));
      Rect all{0, 0, 1000, 1000};
      // Clears the updates the new windows start with. The rectangle is larger than either port,
      // so it covers all of both.
      ValidWindowRect(front, &all);
      ValidWindowRect(b, &all);
      call.call(this, ref, b);
      // The real window is as it was: there, behind, visible, not zoomed, its own refCon.
      ExpectContent(b, 100, 100, 400, 400);
      EXPECT_EQ(GetWRefCon(b), 7);
      WindowRef found = nullptr;
      // The two windows do not overlap, so `b` is found here although it is behind; a call that
      // had moved, zoomed or raised it would fail one of these checks.
      EXPECT_EQ(FindWindow(Point{200, 200}, &found), inContent);
      EXPECT_EQ(found, b);
      EXPECT_EQ(FrontWindow(), front);
      EXPECT_NE(GetWindowPort(b), nullptr);
      EXPECT_EQ(GetWindowPort(b)->window, b);
    }
  }
}

// The fill leaves a black 800 by 600 area to follow through both zooms. Code may hold on to the
// port pointer across a zoom, but has to read its size and row length again.
TEST_F(WindowsTest, ZoomGrowsThePortToTheDesktopAndBack) {
  WindowRef w = Make(50, 50, 850, 650);
  CGrafPtr port = GetWindowPort(w);
  quickdraw::FillPortRect(port, port->portRect, 0xFF000000u);
  ZoomWindow(w, inZoomOut, true);
  EXPECT_EQ(GetWindowPort(w), port);  // the same port, grown
  Rect r;
  GetWindowPortBounds(w, &r);
  // The zoomed frame takes the whole screen below the menu bar, so the content loses a frame width
  // on each side: 1024 - 2 = 1022 columns, and rows of 1022 * 4 = 4088 bytes.
  EXPECT_EQ(r.right, 1024 - 2 * windows::kFrameWidth);
  EXPECT_EQ(r.bottom, 768 - windows::MenuBarHeight() - windows::kTitleBarHeight - 2 * windows::kFrameWidth);
  Rect s;
  GetWindowBounds(w, kWindowStructureRgn, &s);
  EXPECT_EQ(s.top, windows::MenuBarHeight());
  EXPECT_EQ(s.left, 0);
  EXPECT_EQ(s.right, 1024);
  EXPECT_EQ(s.bottom, 768);
  // Old content at the top-left, new area white.
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 799, 599), 0xFF000000u);
  // The first column to the right of the old content and the first row below it: new area has to
  // be filled white, not left as whatever the memory held.
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 800, 10), 0xFFFFFFFFu);
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 10, 600), 0xFFFFFFFFu);
  EXPECT_EQ(port->pixMap.rowBytes, r.right * 4);
  WindowRef found;
  // The box now answers with the opposite part, so passing FindWindow's result on to ZoomWindow
  // toggles the window between its two states.
  EXPECT_EQ(FindWindow(Point{SInt16(s.top + 11), SInt16(s.right - 15)}, &found), inZoomIn);
  ZoomWindow(w, inZoomIn, true);
  ExpectContent(w, 50, 50, 850, 650);
  EXPECT_EQ(port->portRect.right, 800);
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 799, 599), 0xFF000000u);
  EXPECT_EQ(At(900, 300), uint32_t(chrome::kDesktop));  // the frame shrank with it
  ZoomWindow(w, inZoomIn, true);  // already in the user state
  EXPECT_EQ(port->portRect.right, 800);
}

TEST_F(WindowsTest, GrayRegionIsTheScreenBelowTheMenuBar) {
  Rect r;
  GetRegionBounds(GetGrayRgn(), &r);
  EXPECT_EQ(r.top, windows::MenuBarHeight());
  EXPECT_EQ(r.left, 0);
  EXPECT_EQ(r.bottom, 768);
  EXPECT_EQ(r.right, 1024);
}

// A global because the timer callback is a plain function; the test sets it to zero before
// installing the timer.
int gTicks = 0;
void CountTick(EventLoopTimerRef, void*) { ++gTicks; }

TEST_F(WindowsTest, DraggingFollowsTheMouseWithinTheBoundsWhileTimersFire) {
  WindowRef w = Make(50, 50, 850, 650);
  gTicks = 0;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0.02, CountTick, nullptr, nullptr);
  Rect desk;
  GetRegionBounds(GetGrayRgn(), &desk);
  testing_support::PressAt(400, 38);
  // The mouse input is queued beforehand because DragWindow runs its own loop and returns only
  // when the drag is over. The drag goes 100 right and 100 down, taking the content from (50, 50)
  // to (150, 150).
  screen.FeedDrag(400, 38, 500, 138);
  DragWindow(w, Point{38, 400}, &desk);
  Rect c;
  GetWindowBounds(w, kWindowContentRgn, &c);
  EXPECT_EQ(c.left, 150);
  EXPECT_EQ(c.top, 150);
  // Ticks can only come from the drag's own waits, since the test makes no wait itself; a drag
  // loop that did not serve timers would freeze the animation.
  EXPECT_GT(gTicks, 0);
  EXPECT_EQ(At(100, 100), uint32_t(chrome::kDesktop));
  EXPECT_EQ(At(150, 150), 0xFFFFFFu);

  struct Case {
    int x, y;
    int left, top;  // where the frame ends up
  } cases[] = {
      {3000, 3000, 1024 - 802, 768 - 624},
      {-3000, -3000, 0, windows::MenuBarHeight()},
      {3000, -3000, 1024 - 802, windows::MenuBarHeight()},
  };
  for (const Case& k : cases) {
    Rect s;
    GetWindowBounds(w, kWindowStructureRgn, &s);
    // Taken from the window's present frame, because each case starts where the last drag left the
    // window.
    int h = s.left + 300, v = s.top + 10;
    testing_support::PressAt(h, v);
    screen.FeedDrag(h, v, k.x, k.y);
    DragWindow(w, Point{SInt16(v), SInt16(h)}, &desk);
    GetWindowBounds(w, kWindowStructureRgn, &s);
    EXPECT_EQ(s.left, k.left) << k.x << "," << k.y;
    EXPECT_EQ(s.top, k.top) << k.x << "," << k.y;
  }
}

TEST_F(WindowsTest, DraggingABackWindowBringsItForward) {
  WindowRef back = Make(50, 50, 850, 650);
  WindowRef front = Make(300, 200, 600, 400);
  Rect desk;
  GetRegionBounds(GetGrayRgn(), &desk);
  // Column 100 is in the back window's title bar and left of the front window. The mouse is
  // released where it was pressed, so the press alone must bring the window forward.
  testing_support::PressAt(100, 38);
  screen.Feed(host::InputKind::MouseUp, 100, 38);
  DragWindow(back, Point{38, 100}, &desk);
  EXPECT_EQ(FrontWindow(), back);
  EXPECT_NE(FrontWindow(), front);
}

TEST_F(WindowsTest, TrackBoxIsTrueOnlyForAReleaseInsideAndShowsThePress) {
  WindowRef w = Make(50, 50, 850, 650);
  Rect s;
  GetWindowBounds(w, kWindowStructureRgn, &s);
  const int boxH = s.right - 15, boxV = s.top + 11;
  const uint32_t idle = At(boxH, boxV);
  uint32_t during = 0;
  // Runs while TrackBox waits for input and samples the middle of the box, the only way to see the
  // pressed look, which is gone again by the time TrackBox returns.
  screen.onIdle = [&] { during = At(boxH, boxV); };
  struct Case {
    int upH, upV;
    bool hit;
  } cases[] = {{boxH, boxV, true}, {boxH - 200, boxV, false}, {boxH, boxV + 100, false}};
  for (const Case& c : cases) {
    during = 0;
    testing_support::PressAt(boxH, boxV);
    screen.Feed(host::InputKind::MouseUp, c.upH, c.upV);
    EXPECT_EQ(TrackBox(w, Point{SInt16(boxV), SInt16(boxH)}, inZoomOut), c.hit);
    EXPECT_NE(during, idle);  // drawn pressed while the mouse was on it
    EXPECT_EQ(At(boxH, boxV), idle);
  }
  // Moving off and back on before the release still counts.
  testing_support::PressAt(boxH, boxV);
  screen.Feed(host::InputKind::MouseMove, 10, 300);
  screen.Feed(host::InputKind::MouseUp, boxH, boxV);
  EXPECT_TRUE(TrackBox(w, Point{SInt16(boxV), SInt16(boxH)}, inZoomOut));
}

TEST_F(WindowsTest, ModalWindowIsCentredInFrontWithoutBoxes) {
  WindowRef doc = Make(50, 50, 850, 650);
  // Only the size of the rectangle counts, 340 wide by 150 high; the window is centred, so its
  // left edge is at (1024 - 340) / 2 = 342.
  WindowRef modal = windows::NewModalWindow(Rect{0, 0, 150, 340}, nullptr);
  ASSERT_NE(modal, nullptr);
  EXPECT_EQ(FrontWindow(), modal);
  Rect c;
  GetWindowBounds(modal, kWindowContentRgn, &c);
  EXPECT_EQ(c.left, (1024 - 340) / 2);
  EXPECT_EQ(c.right - c.left, 340);
  EXPECT_EQ(c.bottom - c.top, 150);
  EXPECT_GE(c.top, windows::MenuBarHeight());
  WindowRef found;
  EXPECT_EQ(FindWindow(Point{SInt16(c.top + 1), SInt16(c.left + 5)}, &found), inContent);
  EXPECT_EQ(found, modal);
  // The window behind keeps flushing without touching the modal window.
  Paint(doc, 0xFF00FF00u);
  EXPECT_EQ(At(c.left + 5, c.top + 5), 0xFFFFFFu);
  DisposeWindow(modal);
  EXPECT_EQ(FrontWindow(), doc);
  // The green painted while the modal window covered this point was kept in the document's port,
  // and disposing the modal window brings it out.
  EXPECT_EQ(At(c.left + 5, c.top + 5), 0x00FF00u);
}

TEST_F(WindowsTest, CopyNativeToPortConvertsToBigEndianAndClips) {
  WindowRef w = Make(50, 50, 150, 150);
  uint32_t pixels[4] = {0xFF102030u, 0xFF405060u, 0xFF708090u, 0xFFA0B0C0u};
  // The source is two pixels by two with 8 bytes to a row, and it goes to the last corner of the
  // 100 by 100 port: the first pixel to (98, 98), the fourth to (99, 99).
  windows::CopyNativeToPort(pixels, 8, w, Rect{98, 98, 100, 100});
  CGrafPtr port = GetWindowPort(w);
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 98, 98), 0xFF102030u);
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 99, 99), 0xFFA0B0C0u);
  // Three of the four pixels fall outside. Clipping must move the source along with the
  // destination: port pixel (0, 0) takes the fourth pixel, not the first.
  windows::CopyNativeToPort(pixels, 8, w, Rect{-1, -1, 1, 1});  // only the last pixel lands
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 0, 0), 0xFFA0B0C0u);
  EXPECT_EQ(quickdraw::ReadPixelARGB(port, 1, 0), 0xFFFFFFFFu);
}

TEST_F(WindowsTest, TitlesAreMacRomanAndDrawnCentred) {
  // The length byte stands in its own literal because the C after it would be read as another
  // digit of the hex escape. Byte 0x8E is é in Mac Roman and becomes the two bytes C3 A9.
  const unsigned char title[] = "\x05" "Caf\x8e!";
  Rect r;
  SetRect(&r, 50, 50, 850, 650);
  WindowRef w = NewCWindow(nullptr, &r, title, true, zoomNoGrow, kInFront, true, 0);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(chrome::MacRomanToUtf8(title + 1, 5), "Caf\xC3\xA9!");
  // Dark title pixels around the middle of the title bar, none near its ends past the boxes.
  int dark = 0, darkAtEnds = 0;
  // These rows lie inside the title bar, between the frame's top at 27 and the content at 50. The
  // window's middle is column 450, so a centred title darkens columns around it and none from 101
  // to 299.
  for (int y = 28; y < 49; ++y) {
    for (int x = 60; x < 840; ++x) {
      uint32_t p = At(x, y);
      bool isDark = ((p >> 16) & 0xFF) < 0x80;
      if (!isDark) continue;
      if (x > 400 && x < 500) ++dark;
      if (x > 100 && x < 300) ++darkAtEnds;
    }
  }
  EXPECT_GT(dark, 20);
  EXPECT_EQ(darkAtEnds, 0);
}

// A frame as the animation draws one: the whole port filled black, then a figure on it.
void DrawFrame(WindowRef w, CGRect figure) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(GetWindowPort(w), &c), noErr);
  Rect r;
  GetWindowPortBounds(w, &r);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, r.right - r.left, r.bottom - r.top));
  CGContextSetGrayFillColor(c, 1, 1);
  CGContextFillRect(c, figure);
  CGContextFlush(c);
  CGContextRelease(c);
}

// Changes the port through a context of its own, in grey so that it differs from both background
// and figure, and makes no CGContextFlush call.
void Scribble(WindowRef w, CGRect where) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(GetWindowPort(w), &c), noErr);
  CGContextSetGrayFillColor(c, 0.5, 1);
  CGContextFillRect(c, where);
  CGContextRelease(c);
}

// The background fill skips what it knows to be black already; whatever else wrote the port since
// the last frame, the next frame is black but for its own figure, in the port and on the screen.
TEST_F(WindowsTest, EachFrameCoversWhateverWasOnThePortBefore) {
  const struct {
    const char* what;
    void (*between)(WindowRef);
  } cases[] = {
      {"nothing", [](WindowRef) {}},
      {"an erase", [](WindowRef w) {
         // EraseRect draws into the current port, so the window's port has to be made current
         // first.
         SetPort(GetWindowPort(w));
         Rect r;
         SetRect(&r, 100, 100, 140, 120);
         EraseRect(&r);
       }},
      {"a zoom", [](WindowRef w) { ZoomWindow(w, inZoomOut, true); }},
      {"another context", [](WindowRef w) { Scribble(w, CGRectMake(200, 200, 30, 30)); }},
      {"a picture drawn into the port", [](WindowRef w) {
         Rect r;
         SetRect(&r, 300, 10, 320, 30);
         quickdraw::FillPortRect(GetWindowPort(w), r, 0xFF00FF00u);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a window with no drawing history, or black remembered from the previous case
    // could change what the fill skips.
    testing_support::ReleaseToolbox();
    testing_support::FreshToolbox(&screen);
    WindowRef w = Make(50, 50, 450, 350);
    DrawFrame(w, CGRectMake(10, 10, 20, 20));
    // With two frames drawn, the fill has had the chance to learn what is black. Even in the
    // "nothing" case the third frame has to cover the second figure, at columns 60..79.
    DrawFrame(w, CGRectMake(60, 10, 20, 20));
    c.between(w);
    DrawFrame(w, CGRectMake(120, 10, 20, 20));
    Rect r, content;
    // Read after the third frame because the zoom case has enlarged the port; the expected figure
    // is placed from this new bottom edge.
    GetWindowPortBounds(w, &r);
    ASSERT_EQ(GetWindowBounds(w, kWindowContentRgn, &content), noErr);
    int wrong = 0;
    for (int y = r.top; y < r.bottom; ++y) {
      for (int x = r.left; x < r.right; ++x) {
        // The last figure covers columns 120..139 and, from the top, the rows 20 from the bottom.
        const bool figure = x >= 120 && x < 140 && y >= r.bottom - 30 && y < r.bottom - 10;
        const uint32_t want = figure ? 0xFFFFFFFFu : 0xFF000000u;
        // Adds one for each pixel that differs, so a failure reports how many are wrong in the
        // port and on the screen together.
        wrong += quickdraw::ReadPixelARGB(GetWindowPort(w), x, y) != want;
        const int sx = content.left + x, sy = content.top + y;
        // Content that lies beyond the screen has no screen pixel to compare.
        if (sx < screen.ScreenWidth() && sy < screen.ScreenHeight())
          wrong += (screen.ScreenPixel(sx, sy) | 0xFF000000u) != want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// A context made while another is drawing the same port: neither trusts what the other changed.
TEST_F(WindowsTest, TwoContextsOnOnePortEachSeeTheOthersPixels) {
  WindowRef w = Make(50, 50, 250, 250);
  DrawFrame(w, CGRectMake(10, 10, 20, 20));
  CGContextRef first = nullptr, second = nullptr;
  ASSERT_EQ(CreateCGContextForPort(GetWindowPort(w), &first), noErr);
  ASSERT_EQ(CreateCGContextForPort(GetWindowPort(w), &second), noErr);
  CGContextSetGrayFillColor(second, 1, 1);
  // The white square is drawn after `first` was created, so whatever `first` knew about black
  // areas then is out of date. If its fill skipped by that knowledge, the square would survive.
  CGContextFillRect(second, CGRectMake(100, 100, 10, 10));
  CGContextSetGrayFillColor(first, 0, 1);
  // Covers the whole 200 by 200 port, so the square and the earlier frame's white figure must both
  // be gone and the count of non-black pixels zero.
  CGContextFillRect(first, CGRectMake(0, 0, 200, 200));
  CGContextRelease(second);
  CGContextFlush(first);
  CGContextRelease(first);
  int wrong = 0;
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) wrong += quickdraw::ReadPixelARGB(GetWindowPort(w), x, y) != 0xFF000000u;
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace
