// The application shell through the whole program under rotalune-headless: the window and its
// place, the chooser and the animation, the ways out, the about alert, the File menu's layouts,
// input that must do nothing, dragging and zooming. What a run did is read from its trace, its
// exit status and screen captures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/chrome/chrome.h"
#include "platform/memory/memory.h"
#include "platform/menus/menus.h"
#include "platform/windows/windows.h"
#include "tests/support/frame_reference.h"
#include "tests/support/support.h"

namespace {

using namespace testing_support;

constexpr int kScreenWidth = 1024, kScreenHeight = 768;  // the runner's default screen
constexpr uint32_t kBlack = 0x000000, kWhite = 0xFFFFFF;

const Rect kContent{50, 50, 650, 850};  // top, left, bottom, right: where the program puts it
constexpr int kTop = windows::kFrameWidth + windows::kTitleBarHeight;  // structure above the content
constexpr int kSide = windows::kFrameWidth;

Rect Structure(const Rect& content) {
  return Rect{SInt16(content.top - kTop), SInt16(content.left - kSide), SInt16(content.bottom + kSide),
              SInt16(content.right + kSide)};
}

Point Centre(const Rect& r) { return Point{SInt16((r.top + r.bottom) / 2), SInt16((r.left + r.right) / 2)}; }

bool Same(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

std::string Show(const Rect& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ")-(" + std::to_string(r.right) + ", " +
         std::to_string(r.bottom) + ")";
}

std::string At(const char* verb, Point p) {
  return std::string(verb) + " " + std::to_string(p.h) + " " + std::to_string(p.v) + "\n";
}

// A box of the title bar (chrome::CloseBoxRect or ZoomBoxRect) in global coordinates.
Rect BoxOf(Rect (*box)(int, const chrome::FrameLook&), const Rect& content) {
  Rect s = Structure(content);
  chrome::FrameLook look;
  look.titleBarHeight = windows::kTitleBarHeight;
  look.frameWidth = windows::kFrameWidth;
  Rect r = box(s.right - s.left, look);
  return Rect{SInt16(r.top + s.top), SInt16(r.left + s.left), SInt16(r.bottom + s.top), SInt16(r.right + s.left)};
}

// Where the program's menus lie: the Menu Manager reading the same resources, on a screen the
// runner's size, with the File menu as the resource gives it.
struct MenuLayout {
  Rect appTitle, fileTitle, editTitle;
  Rect appItem[12], fileItem[12];
};

const MenuLayout& Menus() {
  static const MenuLayout layout = [] {
    MenuLayout l{};
    Handle bar = GetNewMBar(128);
    SetMenuBar(bar);
    l.appTitle = menus::TitleRect(128);
    l.fileTitle = menus::TitleRect(129);
    l.editTitle = menus::TitleRect(130);
    for (MenuItemIndex k = 1; k <= 11; ++k) {
      l.appItem[k] = menus::ItemRect(128, k);
      l.fileItem[k] = menus::ItemRect(129, k);
    }
    DisposeHandle(bar);
    menus::ResetForTesting();
    return l;
  }();
  return layout;
}

// Presses on a menu's title, moves onto one of its items and lets go there.
std::string ChooseItem(const Rect& title, const Rect& item) {
  return At("down", Centre(title)) + At("move", Centre(item)) + At("up", Centre(item));
}

std::string About() { return ChooseItem(Menus().appTitle, Menus().appItem[1]); }

// A picture that is all pure green: keyed out whole, it leaves every frame plain black, so the
// screen stays the same from tick to tick unless something else changes it.
const std::string& KeyedOutPicture() {
  static const std::string path = [] {
    Picture p;
    p.width = p.height = 8;
    p.rgb.assign(64, 0x00FF00);
    std::string file = TempDir() + "/green.png";
    if (!WritePicturePng(p, file.c_str())) std::abort();
    return file;
  }();
  return path;
}

// The picture chosen and a couple of frames drawn.
std::string Started() { return "choose " + KeyedOutPicture() + "\nticks 2\n"; }

// One run of the program: a script with captures into a directory of its own.
struct ScriptedRun {
  std::string dir = TempDir();
  std::string script;
  RunResult result;

  ScriptedRun& Add(const std::string& steps) {
    script += steps;
    return *this;
  }
  ScriptedRun& Capture(const std::string& name) { return Add("capture " + dir + "/" + name + ".png\n"); }
  ScriptedRun& CaptureWindow(const std::string& name) { return Add("capture-window " + dir + "/" + name + ".png\n"); }
  const RunResult& Run(const std::vector<std::string>& arguments = {}) {
    result = RunHeadless(script, arguments);
    EXPECT_EQ(result.errors.find("runtime error"), std::string::npos) << result.errors;
    return result;
  }
  Image Shot(const std::string& name) const {
    Image image;
    EXPECT_TRUE(ReadPng(dir + "/" + name + ".png", &image)) << name;
    return image;
  }
};

// Pixels of `r` that are not `rgb`.
long Differing(const Image& image, const Rect& r, uint32_t rgb) {
  long bad = 0;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) bad += image.Rgb(x, y) != rgb;
  }
  return bad;
}

long Count(const Image& image, const Rect& r, uint32_t rgb) {
  return long(r.bottom - r.top) * (r.right - r.left) - Differing(image, r, rgb);
}

Rect Whole(const Image& image) { return Rect{0, 0, SInt16(image.height), SInt16(image.width)}; }

// Bounding box of the pixels of one colour, below the menu bar.
Rect BoundsOf(const Image& image, uint32_t rgb) {
  Rect box{0, 0, 0, 0};
  bool any = false;
  for (int y = windows::MenuBarHeight(); y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.Rgb(x, y) != rgb) continue;
      if (!any) box = Rect{SInt16(y), SInt16(x), SInt16(y + 1), SInt16(x + 1)};
      box.top = std::min<SInt16>(box.top, SInt16(y));
      box.left = std::min<SInt16>(box.left, SInt16(x));
      box.bottom = std::max<SInt16>(box.bottom, SInt16(y + 1));
      box.right = std::max<SInt16>(box.right, SInt16(x + 1));
      any = true;
    }
  }
  return box;
}

// Pixels of the frame and title bar around `content` that differ from the program's window frame
// titled "Rotalune", with its close and zoom boxes, as the chrome draws it for the front (active)
// window or one behind another.
long FrameMismatches(const Image& image, const Rect& content, bool active = true) {
  Rect s = Structure(content);
  int width = s.right - s.left, height = s.bottom - s.top;
  std::vector<uint32_t> pixels(size_t(width) * size_t(height));
  cairo_surface_t* surface = chrome::WrapPixels(pixels.data(), width, height, width * 4);
  cairo_t* cr = cairo_create(surface);
  chrome::FrameLook look;
  look.title = "Rotalune";
  look.active = active;
  look.hasClose = true;
  look.hasZoom = true;
  look.titleBarHeight = windows::kTitleBarHeight;
  look.frameWidth = windows::kFrameWidth;
  chrome::DrawWindowFrame(cr, width, height, look);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  long bad = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      bool inContent = y >= kTop && y < height - kSide && x >= kSide && x < width - kSide;
      if (inContent || s.left + x < 0 || s.top + y < 0 || s.left + x >= image.width || s.top + y >= image.height) {
        continue;
      }
      bad += image.Rgb(s.left + x, s.top + y) != (pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF);
    }
  }
  return bad;
}

// The front window as a capture shows it: its content all black exactly at `content` (as far as
// the screen reaches), the frame and title bar of the active window around it.
void ExpectWindowAt(const Image& screen, const Rect& content) {
  ASSERT_GT(screen.width, 0);
  Rect shown{std::max<SInt16>(content.top, 0), std::max<SInt16>(content.left, 0),
             std::min<SInt16>(content.bottom, SInt16(screen.height)),
             std::min<SInt16>(content.right, SInt16(screen.width))};
  EXPECT_TRUE(Same(BoundsOf(screen, kBlack), shown)) << "black content at " << Show(BoundsOf(screen, kBlack))
                                                     << ", wanted " << Show(shown);
  EXPECT_EQ(Differing(screen, shown, kBlack), 0);
  EXPECT_EQ(FrameMismatches(screen, content), 0) << "frame around " << Show(content);
}

TEST(ShellWindow, TitledRotaluneInFrontWithItsContentAt50_50) {
  // The place is global whatever the screen; on a small one the window runs off its edges.
  const struct {
    std::vector<std::string> arguments;
    int width, height;
  } screens[] = {{{}, kScreenWidth, kScreenHeight}, {{"--screen", "1920x1080"}, 1920, 1080},
                 {{"--screen", "640x480"}, 640, 480}};
  for (const auto& c : screens) {
    SCOPED_TRACE(c.width);
    ScriptedRun s;
    s.Add(Started()).Capture("screen").CaptureWindow("content").Add("quit\nexpect-exit 0\n");
    ASSERT_EQ(s.Run(c.arguments).status, 0) << s.result.errors;
    Image screen = s.Shot("screen");
    ASSERT_EQ(screen.width, c.width);
    ASSERT_EQ(screen.height, c.height);
    ExpectWindowAt(screen, kContent);
    Image content = s.Shot("content");
    EXPECT_EQ(content.width, 800);
    EXPECT_EQ(content.height, 600);
    EXPECT_EQ(Differing(content, Whole(content), kBlack), 0);
    // The menu bar lies over the top of the screen, its titles unlit.
    EXPECT_EQ(screen.Rgb(Menus().appTitle.left + 2, 4), uint32_t(chrome::kMenuBar));
  }
}

TEST(ShellWindow, TheChooserComesOnTheFirstTickAndTheAnimationFollowsTheChoice) {
  ScriptedRun s;
  std::string picture = s.dir + "/quadrants.png";
  ASSERT_TRUE(WritePicturePng(QuadrantPicture(40, 40, 3), picture.c_str()));
  // Steps before the choice run while the chooser is up.
  s.Add("capture-every 1 " + s.dir + "/every\n").CaptureWindow("in-chooser");
  s.Add("choose " + picture + "\nticks 3\nquit\nexpect-exit 0\n");
  ASSERT_EQ(s.Run().status, 0) << s.result.errors;
  EXPECT_EQ(s.result.output, "chooser\nexit 0\n");
  // The first frame had painted its background when its first figure asked for the picture.
  Image inChooser = s.Shot("in-chooser");
  ASSERT_EQ(inChooser.width, 800);
  EXPECT_EQ(Differing(inChooser, Whole(inChooser), kBlack), 0);
  Image frames[4];
  for (int tick = 1; tick <= 4; ++tick) {
    char name[32];
    std::snprintf(name, sizeof name, "every/%06d", tick);
    frames[tick - 1] = s.Shot(name);
    ASSERT_EQ(frames[tick - 1].width, 800) << tick;
    EXPECT_GT(Differing(frames[tick - 1], Whole(frames[tick - 1]), kBlack), 1000) << "figures on tick " << tick;
  }
  for (int k = 1; k < 4; ++k) EXPECT_NE(frames[k].rgba, frames[k - 1].rgba) << "tick " << k + 1 << " moved nothing";
}

TEST(ShellQuit, EveryWayOutEndsTheProgramAtOnceWithStatusZero) {
  const Rect closeBox = BoxOf(chrome::CloseBoxRect, kContent);
  const struct {
    const char* what;
    std::string steps;
    bool windowDisposed;
    std::vector<std::string> arguments;
  } cases[] = {
      // The close box is not tracked: the press alone ends the program.
      {"a press in the close box", At("down", Centre(closeBox)), true, {}},
      {"a press at the close box's corner", At("down", Point{SInt16(closeBox.top + 1), SInt16(closeBox.left + 1)}),
       true, {}},
      {"Cmd-Q", "key q cmd\n", false, {}},
      {"Cmd-Shift-Q", "key Q cmd shift\n", false, {}},
      {"Cmd-Option-Q", "key q cmd option\n", false, {}},
      {"Cmd-Control-Q", "key q cmd control\n", false, {}},
      {"Quit in the application menu", ChooseItem(Menus().appTitle, Menus().appItem[11]), false, {}},
      {"the quit event", "quit\n", false, {}},
      // Menus are searched left to right: the application menu's Quit comes before File's.
      {"Cmd-Q with File's Quit kept", "key q cmd\n", false, {"--aqua-menus", "no"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    // Nothing after the way out but what looks at the end: a running program fails expect-exit.
    s.Add(Started() + c.steps + "expect-exit 0\n").Capture("end");
    ASSERT_EQ(s.Run(c.arguments).status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nexit 0\n");
    Image end = s.Shot("end");
    ASSERT_EQ(end.width, kScreenWidth);
    if (c.windowDisposed) {
      EXPECT_EQ(Count(end, Structure(kContent), chrome::kDesktop),
                long(kContent.bottom - kContent.top + kTop + kSide) * (kContent.right - kContent.left + 2 * kSide))
          << "the window was disposed of first";
    } else {
      ExpectWindowAt(end, kContent);
    }
  }
}

TEST(ShellQuit, TheQuitEventEndsTheProgramWhereverItIs) {
  const struct {
    const char* what;
    std::string steps;
    const char* trace;
  } cases[] = {
      {"in the event loop", Started() + "quit\n", "chooser\nexit 0\n"},
      // The first tick's other figures ask again and are cancelled at once: the quit is pending.
      {"while the chooser is up", "quit\n", "chooser\nchooser\nchooser\nchooser\nexit 0\n"},
      {"while the about alert is up", Started() + About() + "ticks 2\nquit\n", "chooser\nalert 200\nexit 0\n"},
      // Tracking the mouse ends at once, the button still held: nothing is chosen, the window
      // stays where the drag had taken it, the box is not hit.
      {"while a menu is held down",
       Started() + At("down", Centre(Menus().appTitle)) + At("move", Centre(Menus().appItem[1])) + "ticks 2\nquit\n",
       "chooser\nexit 0\n"},
      {"while a menu is open after a click on its title",
       Started() + At("click", Centre(Menus().appTitle)) + At("move", Centre(Menus().appItem[1])) + "ticks 2\nquit\n",
       "chooser\nexit 0\n"},
      {"while the window is dragged", Started() + "down 300 38\nmove 350 60\nticks 2\nquit\n", "chooser\nexit 0\n"},
      {"while the zoom box is held", Started() + At("down", Centre(BoxOf(chrome::ZoomBoxRect, kContent))) + "quit\n",
       "chooser\nexit 0\n"},
        };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(c.steps + "expect-exit 0\n").Capture("end");
    EXPECT_EQ(s.Run().status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, c.trace);
    // Whatever was tracked left nothing behind: no menu down, the window where it was taken.
    Image end = s.Shot("end");
    ASSERT_EQ(end.width, kScreenWidth);
    EXPECT_EQ(Count(end, Menus().appItem[1], chrome::kMenuBack), 0);
    bool dragged = std::string(c.what) == "while the window is dragged";
    ExpectWindowAt(end, dragged ? Rect{72, 100, 672, 900} : kContent);
  }
}

// The about alert's default button, found in a capture while the alert is up.
Rect AboutButton() {
  static const Rect button = [] {
    ScriptedRun s;
    s.Add(Started() + About()).Capture("alert").Add("key escape\nquit\nexpect-exit 0\n");
    if (s.Run().status != 0) return Rect{0, 0, 0, 0};
    return BoundsOf(s.Shot("alert"), chrome::kHilite);
  }();
  return button;
}

TEST(ShellAbout, TheAlertComesToTheMiddleOfAScreenThatChangedSize) {
  const Rect button = AboutButton();
  ASSERT_FALSE(EmptyRect(&button));
  ScriptedRun s;
  s.Add(Started() + About() + "screen 1400 900\n").Capture("wide").Add("key escape\nquit\nexpect-exit 0\n");
  ASSERT_EQ(s.Run().status, 0);
  // Centred as it came up on the first screen: moved by half the growth across, a third down.
  const Rect moved = BoundsOf(s.Shot("wide"), chrome::kHilite);
  EXPECT_EQ(moved.left - button.left, (1400 - 1024) / 2);
  EXPECT_EQ(moved.top - button.top, (900 - 768) / 3);
}

TEST(ShellAbout, TheAlertKeepsTheApplicationMenuLitUntilItIsDismissed) {
  const Rect button = AboutButton();
  ASSERT_FALSE(EmptyRect(&button)) << "no default button drawn in the alert";
  const Point lit{4, SInt16(Menus().appTitle.left + 2)};  // inside the title's highlight, beside its text
  const Point beside{Centre(button).v, SInt16(button.left - 40)};
  const Point away{300, 300};
  const struct {
    const char* what;
    std::string ignored;  // steps the alert stays up through
    std::string dismiss;
  } cases[] = {
      {"its button", "", At("click", Centre(button))},
      {"Return", "", "key return\n"},
      {"Enter", "", "key enter\n"},
      {"Escape", "", "key escape\n"},
      {"Cmd-period", "", "key . cmd\n"},
      {"its button, after a press on it let go outside", At("down", Centre(button)) + At("move", away) + At("up", away),
       At("click", Centre(button))},
      {"Return, after a click beside the button and other keys", At("click", beside) + "key q\nkey w cmd\nkey space\n",
       "key return\n"},
      {"Escape, after clicks in the boxes of the window behind",
       At("click", Centre(BoxOf(chrome::CloseBoxRect, kContent))) +
           At("click", Centre(BoxOf(chrome::ZoomBoxRect, kContent))),
       "key escape\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(Started()).Capture("before").Add(About()).Capture("up").Add(c.ignored + "ticks 5\n").Capture("still-up");
    s.Add(c.dismiss + "ticks 2\n").Capture("after").Add("quit\nexpect-exit 0\n");
    ASSERT_EQ(s.Run().status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nalert 200\nexit 0\n");
    for (const char* name : {"up", "still-up"}) {
      Image up = s.Shot(name);
      ASSERT_EQ(up.width, kScreenWidth);
      EXPECT_EQ(up.Rgb(lit.h, lit.v), uint32_t(chrome::kHilite)) << name << ": the application menu is lit";
      EXPECT_GT(Count(up, Whole(up), chrome::kDialogBack), 20000) << name << ": the alert is up";
      EXPECT_EQ(Count(up, Menus().appItem[1], chrome::kMenuBack), 0) << name << ": the menu is not down";
      EXPECT_EQ(FrameMismatches(up, kContent, false), 0) << name << ": the alert in front, the window is inactive";
    }
    // Dismissed, the alert leaves the screen as it found it, the title unlit.
    Image before = s.Shot("before"), after = s.Shot("after");
    EXPECT_EQ(after.Rgb(lit.h, lit.v), uint32_t(chrome::kMenuBar));
    EXPECT_TRUE(before.rgba == after.rgba);
  }
}

TEST(ShellMenus, MenusOpenByAClickOrF10AndChooseByClickOrKeys) {
  const MenuLayout& m = Menus();
  const struct {
    const char* what;
    std::string steps;
    const char* trace;
  } cases[] = {
      {"a click on the title, then one on About", At("click", Centre(m.appTitle)) + "ticks 3\n" +
                                                      At("click", Centre(m.appItem[1])) + "key escape\nquit\n",
       "chooser\nalert 200\nexit 0\n"},
      {"a click on the title, then one on Quit",
       At("click", Centre(m.appTitle)) + "ticks 3\n" + At("click", Centre(m.appItem[11])), "chooser\nexit 0\n"},
      {"F10 and Return on About", "key f10\nticks 3\nkey return\nkey escape\nquit\n",
       "chooser\nalert 200\nexit 0\n"},
      {"F10, Down to Quit, Return", "key f10\nkey down\nticks 3\nkey return\n", "chooser\nexit 0\n"},
      {"F10, Up round to Quit, Enter", "key f10\nkey up\nkey enter\n", "chooser\nexit 0\n"},
      {"F10, Right and Left, Down, Return", "key f10\nkey right\nkey left\nkey down\nkey return\n",
       "chooser\nexit 0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(Started() + c.steps + "expect-exit 0\n");
    ASSERT_EQ(s.Run().status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, c.trace);
  }
  // The menu a click left down, drawn above the animation with its command keys as Ctrl chords.
  ScriptedRun s;
  s.Add(Started() + At("click", Centre(m.appTitle)) + At("move", Centre(m.appItem[11])) + "ticks 3\n")
      .Capture("open")
      .Add("key escape\nticks 1\n")
      .Capture("closed")
      .Add("quit\nexpect-exit 0\n");
  ASSERT_EQ(s.Run().status, 0) << s.result.errors;
  Image open = s.Shot("open"), closed = s.Shot("closed");
  ASSERT_EQ(open.width, kScreenWidth);
  EXPECT_GT(Count(open, m.appItem[1], chrome::kMenuBack), 100) << "the menu is down";
  EXPECT_GT(Count(open, m.appItem[11], chrome::kHilite), 100) << "Quit under the mouse is lit";
  EXPECT_EQ(open.Rgb(Centre(m.appTitle).h, 2), uint32_t(chrome::kHilite)) << "its title lit";
  EXPECT_EQ(Count(closed, m.appItem[1], chrome::kMenuBack), 0) << "Escape closed it";
  EXPECT_EQ(closed.Rgb(Centre(m.appTitle).h, 2), uint32_t(chrome::kMenuBar));
  // The label's ink: "Ctrl+Q" right-aligned, the item text at the left, a gap between.
  const Rect quit = m.appItem[11];
  int rightmost = 0, leftmost = quit.right;
  for (int y = quit.top; y < quit.bottom; ++y) {
    for (int x = quit.left; x < quit.right; ++x) {
      if (open.Rgb(x, y) == uint32_t(chrome::kHilite)) continue;
      rightmost = std::max(rightmost, x);
      if (x > (quit.left + quit.right) / 2) leftmost = std::min(leftmost, x);
    }
  }
  const int labelWidth = chrome::TextWidth("Ctrl+Q", chrome::Font::Regular);
  EXPECT_NEAR(rightmost - leftmost + 1, labelWidth, 4) << "the key label is as wide as 'Ctrl+Q'";
}

// The darkest grey level inside `r`: text drawn plain reaches near black, dimmed text its grey.
int Darkest(const Image& image, const Rect& r) {
  int darkest = 255;
  for (int y = r.top; y < r.bottom; ++y) {
    for (int x = r.left; x < r.right; ++x) {
      uint32_t c = image.Rgb(x, y);
      darkest = std::min({darkest, int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)});
    }
  }
  return darkest;
}

TEST(ShellMenus, DuringTheAboutAlertTheBarIsDimmedButQuitWorks) {
  const MenuLayout& m = Menus();
  const struct {
    const char* what;
    std::string steps;
    bool quits;
  } cases[] = {
      {"Ctrl+Q", "key q cmd control\n", true},
      {"Super+Q", "key q cmd\n", true},
      {"Quit in the application menu, by clicks",
       At("click", Centre(m.appTitle)) + "ticks 2\n" + At("click", Centre(m.appItem[11])), true},
      {"Quit in the application menu, dragged to", ChooseItem(m.appTitle, m.appItem[11]), true},
      {"F10, Return", "key f10\nkey return\n", true},
      {"About, disabled meanwhile", At("click", Centre(m.appTitle)) + At("click", Centre(m.appItem[1])), false},
      {"a command key with nothing usable", "key a cmd\nkey w cmd\n", false},
      {"F10, Escape", "key f10\nkey escape\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(Started() + About() + "ticks 2\n").Capture("up").Add(c.steps + "ticks 2\n").Capture("after");
    if (!c.quits) s.Add("key escape\nticks 1\n").Capture("gone").Add("quit\n");
    s.Add("expect-exit 0\n");
    ASSERT_EQ(s.Run().status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nalert 200\nexit 0\n");
    Image up = s.Shot("up");
    ASSERT_EQ(up.width, kScreenWidth);
    // File (its Quit taken out) and Edit dimmed; the application menu's title lit as the about
    // command leaves it.
    for (const Rect& title : {m.fileTitle, m.editTitle}) {
      EXPECT_NEAR(Darkest(up, title), int(chrome::kDisabledText & 0xFF), 0x10) << "dimmed";
    }
    EXPECT_EQ(up.Rgb(Centre(m.appTitle).h, 2), uint32_t(chrome::kHilite));
    if (!c.quits) {
      Image after = s.Shot("after"), gone = s.Shot("gone");
      EXPECT_GT(Count(after, Whole(after), chrome::kDialogBack), 20000) << "the alert is still up";
      EXPECT_EQ(Count(after, m.appItem[1], chrome::kMenuBack), 0) << "no menu left down";
      EXPECT_LT(Darkest(gone, m.fileTitle), 0x40) << "the bar is back once the alert is gone";
    }
  }
}

TEST(ShellMenus, TheAquaLayoutTakesItems10And11OutOfTheFileMenu) {
  const MenuLayout& m = Menus();
  const int top = windows::MenuBarHeight();
  const int pad = m.fileItem[1].top - top;  // the menu is padded alike above and below its items
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    MenuItemIndex lastItem;
  } cases[] = {
      {"by default", {}, 9},
      {"--aqua-menus yes", {"--aqua-menus", "yes"}, 9},
      {"--aqua-menus no", {"--aqua-menus", "no"}, 11},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(Started()).Capture("before").Add(At("down", Centre(m.fileTitle))).Capture("open");
    s.Add(At("up", Centre(m.fileTitle)));
    // Letting go where File's item 11 (Quit) lies chooses it if it is there, and it does nothing.
    s.Add(ChooseItem(m.fileTitle, m.fileItem[11]) + "ticks 2\n").Capture("after").Add("quit\nexpect-exit 0\n");
    ASSERT_EQ(s.Run(c.arguments).status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nexit 0\n");
    Image open = s.Shot("open");
    ASSERT_EQ(open.width, kScreenWidth);
    // The menu's left border runs from the bar to its bottom edge.
    const int border = m.fileItem[1].left - 1;
    int bottom = top;
    while (bottom < open.height && open.Rgb(border, bottom) == chrome::kMenuBorder) ++bottom;
    EXPECT_EQ(bottom, m.fileItem[c.lastItem].bottom + pad) << "the File menu's drawn height";
    bool hasQuit = c.lastItem == 11;
    EXPECT_EQ(Count(open, m.fileItem[11], chrome::kMenuBack) > 0, hasQuit) << "File's Quit item drawn";
    EXPECT_EQ(open.Rgb(Centre(m.fileTitle).h, 2), uint32_t(chrome::kHilite)) << "File's title lit";
    EXPECT_TRUE(s.Shot("before").rgba == s.Shot("after").rgba) << "the title unlit again, nothing else changed";
  }
}

TEST(ShellInput, KeysAutoKeysAndClicksThatMeanNothingChangeNothing) {
  const struct {
    const char* what;
    std::string steps;
  } cases[] = {
      {"an auto-key Cmd-Q", "autokey q cmd\n"},
      {"an auto-key Q", "autokey q\n"},
      {"a plain q", "key q\n"},
      {"a shifted Q", "key Q shift\n"},
      {"q with option and control", "key q option control\n"},
      {"Return", "key return\n"},
      {"Cmd with a disabled item's key", "key w cmd\n"},
      {"Cmd with a key no item has", "key j cmd\n"},
      {"a click in the front window's content", "click 450 350\n"},
      {"a click at the content's top-left pixel", "click 50 50\n"},
      {"a press in the content let go in the menu bar", "down 700 600\nup 300 5\n"},
      {"a click on the desktop", "click 950 700\n"},
      {"a click on the title bar", "click 300 38\n"},
      {"a click on the application menu's title, and another", At("click", Centre(Menus().appTitle)) +
                                                                   At("click", Centre(Menus().appTitle))},
      {"a click on a title, then one on the desktop", At("click", Centre(Menus().fileTitle)) + "click 950 700\n"},
      {"F10, then Escape", "key f10\nkey escape\n"},
      {"F10, Right, Down, Return on a disabled item", "key f10\nkey right\nkey down\nkey return\n"},
      {"a click in the menu bar beyond its titles", "click 1000 10\n"},
      {"a disabled item chosen", ChooseItem(Menus().appTitle, Menus().appItem[3])},
      {"a separator chosen", ChooseItem(Menus().appTitle, Menus().appItem[2])},
      {"a menu let go below its items", ChooseItem(Menus().appTitle, Rect{400, 20, 402, 22})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(Started()).Capture("before").Add(c.steps + "ticks 3\n").Capture("after").Add("quit\nexpect-exit 0\n");
    ASSERT_EQ(s.Run().status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nexit 0\n");
    Image before = s.Shot("before"), after = s.Shot("after");
    ASSERT_EQ(after.width, kScreenWidth);
    EXPECT_TRUE(before.rgba == after.rgba);
  }
}

TEST(ShellWindow, DraggingTheTitleBarMovesTheWindowAndKeepsItOnTheDesktop) {
  const Point grab{38, 300};  // in the title bar, away from the boxes and the title
  const std::vector<std::string> small = {"--screen", "640x480"};
  // The frame is 802 x 624. On the default desktop, (0, 22)-(1024, 768), the content's top-left
  // can go from (1, 45) to (223, 167); on a smaller one the frame keeps its top-left inside.
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    Point to;
    SInt16 left, top;  // where the content ends up
  } cases[] = {
      {"a short way", {}, {88, 400}, 150, 100},
      {"far beyond the bottom-right", {}, {9000, 9000}, 223, 167},
      {"far beyond the top-left", {}, {-9000, -9000}, 1, 45},
      {"up into the menu bar", {}, {3, 300}, 50, 45},
      {"far to the right", {}, {38, 9000}, 223, 50},
      {"far down", {}, {9000, 300}, 50, 167},
      {"a short way on a smaller screen", small, {48, 310}, 1, 45},
      {"far beyond the top-left of a smaller screen", small, {-9000, -9000}, 1, 45},
      {"far beyond the bottom-right of a smaller screen", small, {9000, 9000}, 1, 45},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    Point half{SInt16((grab.v + c.to.v) / 2), SInt16((grab.h + c.to.h) / 2)};
    s.Add(Started() + At("down", grab) + At("move", half) + At("move", c.to) + At("up", c.to) + "ticks 2\n");
    s.Capture("moved").CaptureWindow("content").Add("quit\nexpect-exit 0\n");
    ASSERT_EQ(s.Run(c.arguments).status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nexit 0\n");
    Rect want{c.top, c.left, SInt16(c.top + 600), SInt16(c.left + 800)};
    ExpectWindowAt(s.Shot("moved"), want);
    Image content = s.Shot("content");
    EXPECT_EQ(content.width, 800);
    EXPECT_EQ(content.height, 600);
  }
}

TEST(ShellWindow, TheZoomBoxZoomsOnlyWhenLetGoInside) {
  const Rect zoomBox = BoxOf(chrome::ZoomBoxRect, kContent);
  const struct {
    const char* what;
    std::string steps;
    bool zooms;
  } cases[] = {
      {"a click", At("click", Centre(zoomBox)), true},
      {"a press let go back inside", At("down", Centre(zoomBox)) + "move 600 300\n" + At("up", Centre(zoomBox)),
       true},
      {"a press let go outside", At("down", Centre(zoomBox)) + "move 600 300\nup 600 300\n", false},
  };
  // The standard state fills the desktop, (0, 22)-(1024, 768), with the frame.
  const Rect zoomed{SInt16(windows::MenuBarHeight() + kTop), kSide, SInt16(kScreenHeight - kSide),
                    SInt16(kScreenWidth - kSide)};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(Started()).Capture("before").Add(c.steps + "ticks 3\n").Capture("after").Add("quit\nexpect-exit 0\n");
    ASSERT_EQ(s.Run().status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nexit 0\n");
    Image after = s.Shot("after");
    ASSERT_EQ(after.width, kScreenWidth);
    if (!c.zooms) {
      EXPECT_TRUE(s.Shot("before").rgba == after.rgba);
      continue;
    }
    EXPECT_EQ(FrameMismatches(after, zoomed), 0);
    Rect frame{SInt16(zoomed.bottom - 600), zoomed.left, zoomed.bottom, SInt16(zoomed.left + 800)};
    EXPECT_TRUE(Same(BoundsOf(after, kBlack), frame)) << Show(BoundsOf(after, kBlack));
    EXPECT_EQ(Differing(after, frame, kBlack), 0);
    EXPECT_EQ(Count(after, zoomed, kWhite), long(zoomed.bottom - zoomed.top) * (zoomed.right - zoomed.left) -
                                                 600L * 800L)
        << "outside the bottom-left 800 x 600 the content stays erased";
  }
}

TEST(ShellWindow, ZoomingRepaintsOnlyTheBottomLeftAndZoomingAgainReturns) {
  const Rect zoomed{SInt16(windows::MenuBarHeight() + kTop), kSide, SInt16(kScreenHeight - kSide),
                    SInt16(kScreenWidth - kSide)};
  const Rect frame{SInt16(zoomed.bottom - 600), zoomed.left, zoomed.bottom, SInt16(zoomed.left + 800)};
  const Rect dragged{150, 150, 750, 950};
  const struct {
    const char* what;
    std::string first;
    Rect user;  // the content before the zoom, and after zooming back
  } cases[] = {
      {"from where the program put it", "", kContent},
      {"after a drag", "down 300 38\nmove 400 138\nup 400 138\nticks 1\n", dragged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedRun s;
    s.Add(Started() + c.first).Capture("before").Add(At("click", Centre(BoxOf(chrome::ZoomBoxRect, c.user))));
    s.Capture("at-once").Add("ticks 1\n").Capture("one").Add("ticks 50\n").Capture("fifty").CaptureWindow("zoomed");
    s.Add(At("click", Centre(BoxOf(chrome::ZoomBoxRect, zoomed))) + "ticks 2\n").Capture("back").CaptureWindow("user");
    s.Add("quit\nexpect-exit 0\n");
    ASSERT_EQ(s.Run().status, 0) << s.result.errors;
    EXPECT_EQ(s.result.output, "chooser\nexit 0\n");
    ExpectWindowAt(s.Shot("before"), c.user);
    Image window = s.Shot("zoomed");
    EXPECT_EQ(window.width, zoomed.right - zoomed.left);
    EXPECT_EQ(window.height, zoomed.bottom - zoomed.top);
    // Erased and zoomed, the content is white until the next tick paints its frame.
    Image atOnce = s.Shot("at-once");
    ASSERT_EQ(atOnce.width, kScreenWidth);
    EXPECT_EQ(Differing(atOnce, zoomed, kWhite), 0);
    for (const char* name : {"one", "fifty"}) {
      Image shot = s.Shot(name);
      ASSERT_EQ(shot.width, kScreenWidth);
      EXPECT_EQ(FrameMismatches(shot, zoomed), 0) << name;
      for (int y = zoomed.top; y < zoomed.bottom; ++y) {
        for (int x = zoomed.left; x < zoomed.right; ++x) {
          bool painted = y >= frame.top && x < frame.right;
          ASSERT_EQ(shot.Rgb(x, y), painted ? kBlack : kWhite) << name << " at " << x << ", " << y;
        }
      }
    }
    Image user = s.Shot("user");
    EXPECT_EQ(user.width, 800);
    EXPECT_EQ(user.height, 600);
    EXPECT_TRUE(s.Shot("before").rgba == s.Shot("back").rgba) << "back where it was, as it was";
  }
}

}  // namespace
