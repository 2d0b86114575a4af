// Menu Manager on a headless host: the program's menus as read from its resources, item edits,
// command keys, highlighting, and tracking with the mouse through the bar and the menus.
#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

#include "platform/chrome/chrome.h"
#include "platform/memory/memory.h"
#include "platform/menus/menus.h"
#include "platform/windows/windows.h"
#include "tests/test_windows_host.h"

namespace {

using testing_support::StepHost;

// Fixture for the menu tests. A test usually queues its whole input script first and then calls
// MenuSelect once, since that call goes on reading input until tracking ends and gives the test no
// turn in between, except through `screen.onIdle`.
struct MenusTest : testing_support::MenuBarTest {
  // Integer halves, so a 2 by 2 rectangle at 400, 600 gives the point v 401, h 601. Static and
  // public because the act builders further down call it without a fixture object.
  static Point Centre(const Rect& r) { return Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)}; }
  // Presses on `menu`'s title, moves to `item` of it and releases there.
  long Choose(MenuID title, MenuID menu, MenuItemIndex item) {
    // `title` is where the button goes down and `menu` is where the choice is made. The two differ
    // when a case drags from one title to another.
    Point start = Centre(menus::TitleRect(title));
    // Where the item will be once its menu is down.
    Point end = Centre(menus::ItemRect(menu, item));
    // The press comes before the moves are queued, so that tracking starts with the button held
    // and the release at the end is what makes the choice.
    testing_support::PressAt(start.h, start.v);
    Point via = Centre(menus::TitleRect(menu));
    // Crossing the title of `menu` brings that menu down before the pointer heads for its item.
    // Without this step a drag from 128 to item 11 of 129 would still have 128's menu open. When
    // both are the same menu it is a harmless move within the title.
    screen.Feed(host::InputKind::MouseMove, via.h, via.v);
    screen.Feed(host::InputKind::MouseMove, end.h, end.v);
    screen.Feed(host::InputKind::MouseUp, end.h, end.v);
    return MenuSelect(start);
  }
};

// Checks the menus as loaded, before any edit. Separators are numbered like other items, so they
// count towards `count` and read as an empty, disabled item: item 10 of menu 129 is one.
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
    // A fatal check, because the calls below would otherwise be handed a null menu.
    ASSERT_NE(m, nullptr) << e.id;
    EXPECT_EQ(GetMenuID(m), e.id);
    EXPECT_EQ(CountMenuItems(m), e.count) << e.id;
    EXPECT_EQ(menus::ItemText(m, e.item), e.text) << e.id << "/" << e.item;
    EXPECT_EQ(menus::ItemKey(m, e.item), e.key) << e.id << "/" << e.item;
    EXPECT_EQ(bool(IsMenuItemEnabled(m, e.item)), e.enabled) << e.id << "/" << e.item;
  }
  EXPECT_TRUE(menus::IsSeparator(GetMenuHandle(129), 10));
  // An ID that no menu or menu bar has gives null rather than an empty object.
  EXPECT_EQ(GetMenuHandle(131), nullptr);
  EXPECT_EQ(GetNewMBar(999), nullptr);
  // A Pascal string: byte 0 is the length and the characters start at byte 1. "About Rotalune" is
  // 14 characters and the ellipsis is one byte in Mac Roman, hence length 15 with the ellipsis at
  // index 15.
  Str255 text;
  GetMenuItemText(GetMenuHandle(128), 1, text);
  EXPECT_EQ(text[0], 15);
  EXPECT_EQ(text[15], 0xC9);  // the ellipsis in Mac Roman
}

// Later tests rely on items being renumbered at once after a deletion, so code that removes
// several must work from the bottom up.
TEST_F(MenusTest, DeletingItemsMovesTheRestUp) {
  MenuHandle file = GetMenuHandle(129);
  // The higher number goes first: deleting 10 first would turn 11 into 10, and the second call
  // would then miss it.
  DeleteMenuItem(file, 11);
  DeleteMenuItem(file, 10);
  EXPECT_EQ(CountMenuItems(file), 9);
  EXPECT_EQ(menus::ItemText(file, 9), "Print\u2026");
  // With nine items left, 0 and 10 are both out of range. Such a deletion changes nothing, as the
  // unchanged count shows.
  DeleteMenuItem(file, 0);
  DeleteMenuItem(file, 10);
  EXPECT_EQ(CountMenuItems(file), 9);
  DeleteMenuItem(file, 1);
  EXPECT_EQ(menus::ItemText(file, 1), "Open\u2026");
  // ⌘Q now finds only the application menu's item.
  EXPECT_EQ(MenuKey('q'), (128L << 16) | 11);
}

// The result packs the menu ID in the high word and the item number in the low one: Quit in menu
// 128 is 128 * 65536 + 11 = 8388619. Zero means that no enabled item has the key.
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
    // Puts out the title lit by the row before, so that the highlight checked below can come from
    // this key alone.
    HiliteMenu(0);
    EXPECT_EQ(MenuKey(c.ch), c.result) << c.ch;
    EXPECT_EQ(menus::HilitedMenu(), c.result ? MenuID(c.result >> 16) : 0) << c.ch;
  }
  // The same key gave 0 in the table, so it was the disabled state that held Undo back, and
  // enabling the item is enough to make it reachable.
  EnableMenuItem(GetMenuHandle(130), 1);
  EXPECT_EQ(MenuKey('Z'), (130L << 16) | 1);
}

// Colours are sampled two pixels in from a title's left edge and three down, where the title's
// background shows rather than its text.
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
  // Lighting one title puts out the other: the bar has a single lit title, and 0 stands for none.
  HiliteMenu(129);
  EXPECT_EQ(At(a.left + 2, 3), uint32_t(chrome::kMenuBar));
  EXPECT_EQ(At(f.left + 2, 3), uint32_t(chrome::kHilite));
  HiliteMenu(0);
  EXPECT_EQ(At(f.left + 2, 3), uint32_t(chrome::kMenuBar));
  EXPECT_EQ(menus::HilitedMenu(), 0);
}

// The press is on menu 128's title in all rows, so those for 129 and 130 also test the switch from
// one open menu to another during a drag.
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
    // After a choice the title stays lit for the caller to clear with HiliteMenu(0). After a 0
    // result it is already out. The menu itself is gone in both cases.
    EXPECT_EQ(menus::HilitedMenu(), c.result ? c.menu : 0);
    EXPECT_EQ(menus::OpenMenu(), 0);
  }
}

TEST_F(MenusTest, ReleasingAwayFromTheMenusChoosesNothing) {
  Point title = Centre(menus::TitleRect(128));
  testing_support::PressAt(title.h, title.v);
  // The pointer passes over an enabled item first, which shows that the place of the release
  // decides and not the last item visited.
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
  // The first run read the release, so the button is already up when this call begins. The menu is
  // then left down, and the press fed above, away from it, ends the tracking with 0.
  EXPECT_EQ(MenuSelect(title), 0);
  EXPECT_EQ(menus::HilitedMenu(), 0);
  EXPECT_EQ(menus::OpenMenu(), 0);
}

// The timer callback is a plain function and cannot capture, so the test shares its count and its
// window with it through these two globals.
int gTicks = 0;
WindowRef gPainted = nullptr;
// Fills the whole window with opaque green and flushes it, including the part beneath an open
// menu. That flush is what could wrongly overwrite the menu on the screen.
void PaintTick(EventLoopTimerRef, void*) {
  ++gTicks;
  CGrafPtr port = GetWindowPort(gPainted);
  quickdraw::FillPortRect(port, port->portRect, 0xFF00FF00u);
  windows::FlushWindow(gPainted, port->portRect);
}

TEST_F(MenusTest, PulledDownMenusStayAboveAWindowThatKeepsDrawing) {
  Rect r;
  SetRect(&r, 50, 50, 850, 650);
  // The title is a Pascal string, length byte 1 and then W. The -1 passed as the window behind
  // places the new window in front of the others.
  gPainted = NewCWindow(nullptr, &r, reinterpret_cast<const unsigned char*>("\x01W"), true, zoomNoGrow,
                        reinterpret_cast<WindowRef>(intptr_t(-1)), true, 0);
  gTicks = 0;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0.02, PaintTick, nullptr, nullptr);
  Point title = Centre(menus::TitleRect(128));
  Rect item = menus::ItemRect(128, 10);  // a separator: no text to hit
  uint32_t underMenu = 0, besideMenu = 0;
  // Samples while the menu is open, because it is gone by the time MenuSelect returns. Later idles
  // overwrite earlier ones, so the values checked are the last seen with the menu down, after the
  // window has had time to repaint. The second point lies beside the menu and proves that the
  // window really was drawn.
  screen.onIdle = [&] {
    if (menus::OpenMenu() == 128) {
      underMenu = At(item.left + 60, item.top + 2);
      besideMenu = At(item.right + 40, item.top + 2);
    }
  };
  testing_support::PressAt(title.h, title.v);
  // Twenty small moves keep tracking alive long enough for the 20 ms timer to fire several times
  // before the release.
  for (int k = 0; k < 20; ++k) screen.Feed(host::InputKind::MouseMove, title.h, title.v + 1 + k);
  screen.Feed(host::InputKind::MouseUp, 600, 400);
  EXPECT_EQ(MenuSelect(title), 0);
  EXPECT_GT(gTicks, 0);
  EXPECT_EQ(underMenu, uint32_t(chrome::kMenuBack));
  EXPECT_EQ(besideMenu, 0x00FF00u);
  // Once the menu is gone, the window shows through again.
  EXPECT_EQ(At(item.left + 60, item.top + 2), 0x00FF00u);
}

// A click or a key the tracking loop reads, in the steps of the tables below.
struct Act {
  // The first three kinds use `at`, the last two `character` and `modifiers`. AutoKey is the
  // repeat of a key being held.
  enum Kind { Down, Up, Move, Key, AutoKey } kind;
  Point at{};  // for the mouse
  uint32_t character = 0;
  uint16_t modifiers = 0;
};

// One table row: `acts` are the inputs that follow the opening press or F10, and `result` is what
// MenuSelect must return for them.
struct Scripted {
  const char* what;
  std::vector<Act> acts;
  long result;
};

// Only queues the acts. Nothing happens to the menus until MenuSelect or TakeModalInput reads
// them, in this order.
void FeedActs(StepHost* screen, const std::vector<Act>& acts) {
  for (const Act& a : acts) {
    switch (a.kind) {
      case Act::Down: screen->Feed(host::InputKind::MouseDown, a.at.h, a.at.v); break;
      case Act::Up: screen->Feed(host::InputKind::MouseUp, a.at.h, a.at.v); break;
      case Act::Move: screen->Feed(host::InputKind::MouseMove, a.at.h, a.at.v); break;
      case Act::Key: screen->Feed(host::InputKind::KeyDown, 0, 0, a.character, a.modifiers); break;
      case Act::AutoKey: screen->Feed(host::InputKind::AutoKey, 0, 0, a.character, a.modifiers); break;
    }
  }
}

Act Down(const Rect& r) { return Act{Act::Down, MenusTest::Centre(r)}; }
Act Up(const Rect& r) { return Act{Act::Up, MenusTest::Centre(r)}; }
Act Move(const Rect& r) { return Act{Act::Move, MenusTest::Centre(r)}; }
Act Key(uint32_t c, uint16_t mods = 0) { return Act{Act::Key, Point{}, c, mods}; }
// A Rect is given as top, left, bottom, right, so this is a spot at v 400, h 600, clear of the bar
// and the menus.
const Rect kAway{400, 600, 402, 602};
constexpr uint32_t kReturn = 13, kEscape = 27, kLeft = 28, kRight = 29, kUp = 30, kDown = 31;

// A press and release on the title do not end MenuSelect. It goes on reading input with the button
// up, until a later click, Return or Escape settles the result. The last row moves off the title
// before releasing and so keeps the older press and drag behaviour.
TEST_F(MenusTest, AClickOnATitleLeavesItsMenuDownUntilTheNextClick) {
  const Rect app = menus::TitleRect(128), file = menus::TitleRect(129);
  const Scripted cases[] = {
      {"a click on About", {Up(app), Down(menus::ItemRect(128, 1)), Up(menus::ItemRect(128, 1))}, (128L << 16) | 1},
      {"moved onto Quit, then a click there",
       {Up(app), Move(menus::ItemRect(128, 11)), Down(menus::ItemRect(128, 11)), Up(menus::ItemRect(128, 11))},
       (128L << 16) | 11},
      {"a click on another title, then on its item",
       {Up(app), Down(file), Up(file), Down(menus::ItemRect(129, 11)), Up(menus::ItemRect(129, 11))},
       (129L << 16) | 11},
      {"a press on the next title dragged to its item", {Up(app), Down(file), Up(menus::ItemRect(129, 11))},
       (129L << 16) | 11},
      // The press closes it; its release is the event loop's.
      {"a second click on the title closes it", {Up(app), Down(app)}, 0},
      {"a click away closes it", {Up(app), Down(kAway)}, 0},
      {"a click on a disabled item closes it", {Up(app), Down(menus::ItemRect(128, 3)), Up(menus::ItemRect(128, 3))},
       0},
      {"Return chooses the item under the mouse", {Up(app), Move(menus::ItemRect(128, 1)), Key(kReturn)},
       (128L << 16) | 1},
      {"Escape closes it", {Up(app), Move(menus::ItemRect(128, 1)), Key(kEscape)}, 0},
      {"press, drag and release still choose", {Move(menus::ItemRect(128, 1)), Up(menus::ItemRect(128, 1))},
       (128L << 16) | 1},
  };
  for (const Scripted& c : cases) {
    SCOPED_TRACE(c.what);
    HiliteMenu(0);
    std::vector<MenuID> open;
    // Notes which menu is open each time the host idles. The lambda refers to `open`, which lives
    // for one pass of the loop, so the hook must be cleared before the pass ends.
    screen.onIdle = [&] { open.push_back(menus::OpenMenu()); };
    testing_support::PressAt(Centre(app).h, Centre(app).v);
    FeedActs(&screen, c.acts);
    EXPECT_EQ(MenuSelect(Centre(app)), c.result);
    // Nothing may be left over for the event loop. For this reason the two rows that close the
    // menu by a press alone feed no release.
    EXPECT_EQ(screen.Left(), 0u) << "every input was read";
    EXPECT_EQ(menus::OpenMenu(), 0);
    EXPECT_EQ(menus::HilitedMenu(), c.result ? MenuID(c.result >> 16) : 0);
    // Down from the press until the last input, whatever the button did between.
    screen.onIdle = nullptr;
    // Guards the indexing below. The host may idle more often than there are acts, but fewer idles
    // would mean reading past the end of `open`.
    ASSERT_GE(open.size(), c.acts.size());
    for (size_t k = 0; k < c.acts.size(); ++k) EXPECT_NE(open[k], 0) << "before input " << k;
  }
}

int gOpenTicks = 0;
// Counts just the ticks that come while a menu is open, adding 1 or 0, so ticks before or after
// tracking do not help the test pass.
void CountTick(EventLoopTimerRef, void*) { gOpenTicks += menus::OpenMenu() != 0; }

TEST_F(MenusTest, TimersKeepFiringWhileAMenuIsLeftDown) {
  gOpenTicks = 0;
  InstallEventLoopTimer(GetCurrentEventLoop(), 0, 0.02, CountTick, nullptr, nullptr);
  const Rect app = menus::TitleRect(128);
  testing_support::PressAt(Centre(app).h, Centre(app).v);
  std::vector<Act> acts{Up(app)};
  // Items run from 1 to 11 and start over: k = 10 gives item 11 and k = 11 gives item 1. The
  // pointer thus stays within the menu, which has eleven items.
  for (int k = 0; k < 30; ++k) acts.push_back(Move(menus::ItemRect(128, 1 + k % 11)));
  acts.push_back(Key(kEscape));
  FeedActs(&screen, acts);
  EXPECT_EQ(MenuSelect(Centre(app)), 0);
  // 31 inputs 10 ms apart with the menu down: some 15 ticks of 20 ms.
  EXPECT_GE(gOpenTicks, 10);
}

TEST_F(MenusTest, F10OpensTheFirstMenuAndTheArrowsReturnAndEscapeMoveThroughTheBar) {
  // A menu reached by keyboard starts on its first enabled item, and Up and Down skip what is
  // disabled. In menu 128 Down goes from 1 straight to 11, and a second Down wraps to 1. File
  // starts on 11, so Right and Return choose its Quit with no Down. Left and Right wrap round the
  // bar too: Left from 128 is Edit, and two Rights from there reach File.
  const Scripted cases[] = {
      {"Return on the first item", {Key(kReturn)}, (128L << 16) | 1},
      {"Down to Quit", {Key(kDown), Key(kReturn)}, (128L << 16) | 11},
      {"Up, round the end to Quit", {Key(kUp), Key(kReturn)}, (128L << 16) | 11},
      {"Down twice, round to About", {Key(kDown), Key(kDown), Key(kReturn)}, (128L << 16) | 1},
      {"Right to File's Quit", {Key(kRight), Key(kReturn)}, (129L << 16) | 11},
      {"Left, round to Edit, where nothing is enabled", {Key(kLeft), Key(kDown), Key(kReturn)}, 0},
      {"Left and Right twice to File", {Key(kLeft), Key(kRight), Key(kRight), Key(kReturn)}, (129L << 16) | 11},
      {"Escape", {Key(kDown), Key(kEscape)}, 0},
      {"F10 again", {Key(events::kF10Key)}, 0},
      {"F10 held, repeating", {Act{Act::AutoKey, Point{}, events::kF10Key}, Key(kReturn)}, (128L << 16) | 1},
      {"a command key", {Key('q', host::kModCmd)}, (128L << 16) | 11},
      {"plain letters do nothing", {Key('q'), Key('x'), Key(kReturn)}, (128L << 16) | 1},
  };
  for (const Scripted& c : cases) {
    SCOPED_TRACE(c.what);
    HiliteMenu(0);
    // The pointer is at 500, 300, far from the bar, so the press that comes out of the event queue
    // gets its place from F10 and not from the mouse.
    screen.Push(host::Input{host::InputKind::KeyDown, 500, 300, events::kF10Key});
    EventRecord e{};
    ASSERT_TRUE(WaitNextEvent(everyEvent, &e, 0, nullptr));
    ASSERT_EQ(e.what, mouseDown) << "F10 is a press on the first title";
    WindowRef w = nullptr;
    ASSERT_EQ(FindWindow(e.where, &w), inMenuBar);
    std::vector<MenuID> open;
    screen.onIdle = [&] { open.push_back(menus::OpenMenu()); };
    // Fed after WaitNextEvent has returned, so that the acts are left for MenuSelect to read.
    FeedActs(&screen, c.acts);
    EXPECT_EQ(MenuSelect(e.where), c.result);
    screen.onIdle = nullptr;
    EXPECT_EQ(screen.Left(), 0u);
    // Fatal, since `front` on an empty vector is undefined.
    ASSERT_FALSE(open.empty());
    EXPECT_EQ(open.front(), 128) << "the first menu comes down at once";
    EXPECT_EQ(menus::OpenMenu(), 0);
  }
  // The mouse on a title is a mouse press as ever: F10 left nothing behind.
  Point title = Centre(menus::TitleRect(130));
  testing_support::PressAt(title.h, title.v);
  screen.Feed(host::InputKind::MouseUp, kAway.left, kAway.top);
  EXPECT_EQ(MenuSelect(title), 0);
}

TEST_F(MenusTest, CommandKeysAreShownAsCtrlChords) {
  EXPECT_EQ(menus::ItemKeyLabel(GetMenuHandle(128), 11), "Ctrl+Q");
  EXPECT_EQ(menus::ItemKeyLabel(GetMenuHandle(128), 3), "Ctrl+,");
  EXPECT_EQ(menus::ItemKeyLabel(GetMenuHandle(130), 1), "Ctrl+Z");
  // An item without a command key gives an empty label.
  EXPECT_EQ(menus::ItemKeyLabel(GetMenuHandle(128), 1), "");
  // Super works as well: hosts report both as the command key.
  EXPECT_EQ(MenuKey('q'), (128L << 16) | 11);
}

// Pixels of `r` on the screen that are exactly `rgb`.
long Pixels(const StepHost& s, const Rect& r, uint32_t rgb) {
  // The right and bottom edges are excluded, and the mask drops the top byte, so the count
  // compares colour alone.
  long n = 0;
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) n += (s.ScreenPixel(x, y) & 0xFFFFFF) == rgb;
  return n;
}

TEST_F(MenusTest, AModalWindowDimsTheBarButForTheMenuHoldingQuit) {
  const Rect app = menus::TitleRect(128), file = menus::TitleRect(129), edit = menus::TitleRect(130);
  // The baseline: all three titles show enabled text before the dialog exists, so a count of 0
  // later can be put down to dimming.
  for (const Rect& r : {app, file, edit}) EXPECT_GT(Pixels(screen, r, chrome::kText), 0);
  WindowRef dialog = windows::NewModalWindow(Rect{0, 0, 100, 200}, nullptr);
  ASSERT_NE(dialog, nullptr);
  EXPECT_GT(Pixels(screen, app, chrome::kText), 0);
  // File still holds its Quit here (the Aqua layout takes it out); Edit has none.
  EXPECT_GT(Pixels(screen, file, chrome::kText), 0);
  EXPECT_EQ(Pixels(screen, edit, chrome::kText), 0);
  EXPECT_GT(Pixels(screen, edit, chrome::kDisabledText), 0);
  // With its Quit gone, File has nothing to offer during the dialog. The bar is redrawn before its
  // pixels are counted again.
  DeleteMenuItem(GetMenuHandle(129), 11);
  DrawMenuBar();
  EXPECT_EQ(Pixels(screen, file, chrome::kText), 0);
  // Inside, only Quit is drawn as enabled.
  testing_support::PressAt(Centre(app).h, Centre(app).v);
  Rect about = menus::ItemRect(128, 1), quit = menus::ItemRect(128, 11);
  // -1 means not measured yet. It makes the hook keep its first sample, and it makes the check for
  // 0 below fail if the menu was never seen open.
  long aboutText = -1, quitText = -1;
  screen.onIdle = [&] {
    if (menus::OpenMenu() != 128 || aboutText >= 0) return;
    aboutText = Pixels(screen, about, chrome::kText);
    quitText = Pixels(screen, quit, chrome::kText);
  };
  screen.Feed(host::InputKind::MouseUp, kAway.left, kAway.top);
  // A mere mouse move is not for the menus and is handed back to the dialog, even over the bar.
  // The release queued above is left for the press that follows.
  EXPECT_FALSE(menus::TakeModalInput(host::Input{host::InputKind::MouseMove, 5, 5}));
  host::Input press{host::InputKind::MouseDown, Centre(app).h, Centre(app).v};
  // Taken although nothing is chosen: the press on the title starts tracking, which reads the
  // queued release away from the menu and ends.
  EXPECT_TRUE(menus::TakeModalInput(press));
  screen.onIdle = nullptr;
  EXPECT_EQ(aboutText, 0);
  EXPECT_GT(quitText, 0);
  DisposeWindow(dialog);
  for (const Rect& r : {app, edit}) EXPECT_GT(Pixels(screen, r, chrome::kText), 0) << "the bar is back";
}

// `taken` says who handles the input and `quits` whether a quit is pending afterwards. They differ
// where tracking ends without a choice: F10 and then Escape is taken but does not quit, while a
// command key with no usable item goes back to the dialog.
TEST_F(MenusTest, DuringAModalDialogQuitByMenuOrKeyPostsTheQuitEventAndNothingElseIsTaken) {
  const Rect app = menus::TitleRect(128);
  const Rect about = menus::ItemRect(128, 1), quit = menus::ItemRect(128, 11);
  auto key = [](uint32_t c, uint16_t mods) { return host::Input{host::InputKind::KeyDown, 0, 0, c, mods}; };
  const struct {
    const char* what;
    host::Input input;
    std::vector<Act> then;
    bool taken, quits;
  } cases[] = {
      {"Ctrl+Q", key('q', host::kModCmd | host::kModControl), {}, true, true},
      {"Super+Q", key('q', host::kModCmd), {}, true, true},
      {"Ctrl+Shift+Q", key('Q', host::kModCmd | host::kModControl | host::kModShift), {}, true, true},
      {"a command key with no usable item", key('z', host::kModCmd), {}, false, false},
      {"Cmd-period, the dialog's own", key('.', host::kModCmd), {}, false, false},
      {"a plain q", key('q', 0), {}, false, false},
      {"Return", key(kReturn, 0), {}, false, false},
      {"a press in the dialog", host::Input{host::InputKind::MouseDown, 500, 300}, {}, false, false},
      {"Quit dragged to", host::Input{host::InputKind::MouseDown, Centre(app).h, Centre(app).v},
       {Move(quit), Up(quit)}, true, true},
      {"a click on the title, then on Quit", host::Input{host::InputKind::MouseDown, Centre(app).h, Centre(app).v},
       {Up(app), Down(quit), Up(quit)}, true, true},
      {"About, disabled meanwhile", host::Input{host::InputKind::MouseDown, Centre(app).h, Centre(app).v},
       {Up(app), Down(about), Up(about)}, true, false},
      {"F10 comes to Quit first", key(events::kF10Key, 0), {Key(kReturn)}, true, true},
      {"F10, then Escape", key(events::kF10Key, 0), {Key(kEscape)}, true, false},
      {"F10, Right to File's Quit", key(events::kF10Key, 0), {Key(kRight), Key(kReturn)}, true, true},
      {"F10, Left to Edit, dimmed", key(events::kF10Key, 0), {Key(kLeft), Key(kDown), Key(kReturn)}, true, false},
  };
  WindowRef dialog = windows::NewModalWindow(Rect{0, 0, 100, 200}, nullptr);
  ASSERT_NE(dialog, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A quit left pending by one row would otherwise count as the next row's.
    events::ResetForTesting();
    HiliteMenu(128);  // as the about command leaves it
    // Queued before the call below, because TakeModalInput runs the tracking to its end before it
    // returns. The first input is passed to it directly and is not in the queue.
    FeedActs(&screen, c.then);
    host::Input in = c.input;
    if (in.kind == host::InputKind::MouseDown) {
      // The dialog's loop read the press: the button is down.
      testing_support::PressAt(in.x, in.y);
    }
    EXPECT_EQ(menus::TakeModalInput(in), c.taken);
    EXPECT_EQ(screen.Left(), 0u);
    EXPECT_EQ(events::QuitPending(), c.quits);
    EXPECT_EQ(menus::OpenMenu(), 0);
    EXPECT_EQ(menus::HilitedMenu(), 128) << "the title lit before is lit again";
  }
  DisposeWindow(dialog);
}

TEST_F(MenusTest, AQuitRequestEndsTrackingAtOnceWithTheButtonHeld) {
  const Rect app = menus::TitleRect(128);
  for (bool clicked : {false, true}) {
    SCOPED_TRACE(clicked ? "a menu left down by a click" : "a menu held down");
    events::ResetForTesting();
    // Must come before the raise: without a handler, SIGTERM would end the test process itself.
    events::InstallQuitSignals();
    int idles = 0;
    screen.onIdle = [&] {
      // The fourth idle falls after tracking has begun and well before the ten moves run out, so
      // input is still waiting when the request arrives.
      if (++idles == 4) raise(SIGTERM);
    };
    testing_support::PressAt(Centre(app).h, Centre(app).v);
    if (clicked) screen.Feed(host::InputKind::MouseUp, Centre(app).h, Centre(app).v);
    // The mouse rests on Quit: the request must not choose it.
    for (int k = 0; k < 10; ++k) screen.Feed(host::InputKind::MouseMove, Centre(menus::ItemRect(128, 11)).h,
                                             Centre(menus::ItemRect(128, 11)).v + k % 2);
    // This release must stay unread in the held case. The checks below see that from the button,
    // which still counts as down after MenuSelect returns.
    if (!clicked) screen.Feed(host::InputKind::MouseUp, Centre(menus::ItemRect(128, 11)).h, 300);
    EXPECT_EQ(MenuSelect(Centre(app)), 0);
    EXPECT_GT(screen.Left(), 0u) << "ended before the input ran out";
    EXPECT_EQ(bool(Button()), !clicked);
    EXPECT_TRUE(events::QuitPending());
    EXPECT_EQ(menus::OpenMenu(), 0);
    EXPECT_EQ(menus::HilitedMenu(), 0);
    // The hook refers to this pass's `idles`, and the drain below may idle as well, so it is
    // cleared first.
    screen.onIdle = nullptr;
    // Reads what tracking left behind, the release included, so that the next pass starts with an
    // empty queue and the button up. The deadline of 20 ms ahead bounds each wait.
    while (screen.Left() > 0) {
      host::Input drain;
      events::WaitForInput(&drain, screen.NowNs() + 20'000'000);
    }
  }
}

}  // namespace
