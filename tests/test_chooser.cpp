// The drawn file chooser: listing, ordering, the start folder, keys and clicks, on a temporary
// folder; then the real dialog on a headless screen driven by pushed input.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstdio>
#include <deque>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

#include "platform/chrome/chrome.h"
#include "platform/events/events.h"
#include "platform/files/files.h"
#include "platform/host/headless/headless_host.h"
#include "platform/importers/quicklook.h"
#include "platform/navigation/dialog.h"
#include "platform/navigation/dialog_model.h"
#include "platform/navigation/navigation.h"
#include "platform/timers/timers.h"
#include "platform/windows/windows.h"
#include "tests/support/support.h"

namespace nav = navigation;

namespace {

void Touch(const std::string& path) { std::ofstream(path) << "x"; }
void Folder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// Pictures of three kinds pass; text and unknown types do not.
bool SomePictures(OSType type, const void*) {
  return type == FOUR_CC("JPEG") || type == FOUR_CC("GIFf") || type == FOUR_CC("TIFF");
}

std::vector<std::string> Names(const std::vector<nav::ChooserEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back((e.isFolder ? "/" : "") + e.name);
  return out;
}

// A folder with folders, pictures, other files, hidden entries and things that are not files.
std::string MakeMixedFolder() {
  std::string root = testing_support::TempDir();
  Folder(root + "/b folder");
  Folder(root + "/A folder");
  Folder(root + "/.hidden folder");
  for (const char* name : {"z.tif", "a.JPG", "img10.gif", "img2.gif", "Img3.gif", ".hidden.gif", "notes.txt",
                           "data.xyz", "\xC3\x89t\xC3\xA9.jpg"})
    Touch(root + "/" + name);
  EXPECT_EQ(symlink((root + "/A folder").c_str(), (root + "/linked").c_str()), 0);
  EXPECT_EQ(symlink((root + "/missing.gif").c_str(), (root + "/broken.gif").c_str()), 0);
  EXPECT_EQ(mkfifo((root + "/pipe.gif").c_str(), 0644), 0);
  return root;
}

nav::ChooserState StateFor(nav::TypeFilterProc passes = SomePictures) {
  nav::ChooserState s;
  s.passes = passes;
  s.typeOf = files::TypeOfPath;
  s.visibleRows = nav::ChooserLayoutFor(nav::kChooserWidth, nav::kChooserHeight).visibleRows;
  return s;
}

TEST(ChooserListing, FoldersFirstThenPassingFilesEachInNameOrder) {
  std::string root = MakeMixedFolder();
  std::vector<nav::ChooserEntry> entries;
  ASSERT_TRUE(nav::ListFolder(root, SomePictures, nullptr, files::TypeOfPath, &entries));
  // Case folded, numbers by value; no hidden entries, no pipe, no dangling link, no text.
  std::vector<std::string> expected = {"/A folder", "/b folder", "/linked",  "a.JPG",
                                       "\xC3\x89t\xC3\xA9.jpg", "img2.gif", "Img3.gif", "img10.gif", "z.tif"};
  EXPECT_EQ(Names(entries), expected);

  // With no filter every plain file is offered.
  ASSERT_TRUE(nav::ListFolder(root, nullptr, nullptr, files::TypeOfPath, &entries));
  std::vector<std::string> names = Names(entries);
  EXPECT_NE(std::find(names.begin(), names.end(), "notes.txt"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), "data.xyz"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "pipe.gif"), names.end());

  EXPECT_FALSE(nav::ListFolder(root + "/no such folder", nullptr, nullptr, files::TypeOfPath, &entries));
}

TEST(ChooserListing, NameOrder) {
  struct Case {
    const char* a;
    const char* b;
  } before[] = {
      {"a", "B"},           {"img2", "img10"},   {"img02", "img3"}, {"x9y", "x10"},
      {"Apple", "apple"},   {"abc", "abcd"},     {"1", "a"},        {"\xC3\xA9t\xC3\xA9", "\xC3\x89u"}, {"d", "\xC3\xA9"},
  };
  for (const Case& c : before) {
    EXPECT_TRUE(nav::NameBefore(c.a, c.b)) << c.a << " < " << c.b;
    EXPECT_FALSE(nav::NameBefore(c.b, c.a)) << c.b << " > " << c.a;
  }
  EXPECT_FALSE(nav::NameBefore("same", "same"));
}

TEST(ChooserPaths, ParentAndJoin) {
  EXPECT_EQ(nav::ParentFolder("/home/user/Pictures"), "/home/user");
  EXPECT_EQ(nav::ParentFolder("/home/"), "/");
  EXPECT_EQ(nav::ParentFolder("/home"), "/");
  EXPECT_EQ(nav::ParentFolder("/"), "/");
  EXPECT_EQ(nav::JoinPath("/", "etc"), "/etc");
  EXPECT_EQ(nav::JoinPath("/home/user", "a b.jpg"), "/home/user/a b.jpg");
}

TEST(ChooserPaths, StartFolderPrefersThePicturesFolder) {
  std::string home = testing_support::TempDir();
  Folder(home + "/Bilder");
  Folder(home + "/Elsewhere");
  std::string bare = testing_support::TempDir();  // a home with nothing in it
  const struct {
    std::string env, named, home, expected;
  } kCases[] = {
      {home + "/Elsewhere", home + "/Bilder", home, home + "/Elsewhere"},  // the environment first
      {home + "/gone", "", bare, bare},            // a name that is no folder falls through; no Pictures: home
      {"", home + "/Bilder", home, home + "/Bilder"},  // then what the desktop names
      {"", home + "/Elsewhere/", home, home + "/Elsewhere"},
      {"", "", home, home},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(nav::PicturesFolder(c.env.empty() ? nullptr : c.env.c_str(), c.named, c.home.c_str()), c.expected)
        << c.env << " " << c.named;
  Folder(home + "/Pictures");
  EXPECT_EQ(nav::PicturesFolder(nullptr, "", home.c_str()), home + "/Pictures");
  EXPECT_EQ(nav::PicturesFolder(nullptr, "", nullptr), "/");
}

TEST(ChooserDesktop, UserFoldersAreReadAsTheDesktopWritesThem) {
  // In a process of its own: GLib reads the file once per process.
  EXPECT_TRUE(testing_support::InFreshProcess([] {
    std::string home = testing_support::TempDir();
    Folder(home + "/.config");
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
    std::ofstream(home + "/.config/user-dirs.dirs")
        << "# written by xdg-user-dirs-update\n"
           "XDG_PICTURES_DIR=\"$HOME/Old\"\n"
           "XDG_PICTURES_DIR=\"$HOME/My \\\"Best\\\" Pictures\"\n"  // the last one counts; quotes escaped
           "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n"
           "XDG_DESKTOP_DIR=\"$HOME/\"\n";  // the home folder: turned off
    EXPECT_EQ(nav::UserSpecialFolder("XDG_PICTURES_DIR"), home + "/My \"Best\" Pictures");
    EXPECT_EQ(nav::UserSpecialFolder("XDG_DOCUMENTS_DIR"), "/srv/docs");
    EXPECT_EQ(nav::UserSpecialFolder("XDG_DESKTOP_DIR"), "");
    EXPECT_EQ(nav::UserSpecialFolder("XDG_NO_SUCH_DIR"), "");
  }));
  // Mounted volumes are the user's, never the system's own.
  for (const std::string& v : nav::MountedVolumes()) {
    EXPECT_NE(v, "/");
    EXPECT_NE(v.rfind("/proc", 0), 0u) << v;
    EXPECT_NE(v.rfind("/sys", 0), 0u) << v;
  }
}

TEST(ChooserState, EnteringAndLeavingFolders) {
  std::string root = MakeMixedFolder();
  Touch(root + "/A folder/inner.gif");
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root + "/"));
  EXPECT_EQ(s.folder, root);
  ASSERT_FALSE(s.entries.empty());
  EXPECT_EQ(s.entries[0].name, "..");
  // Entering a folder selects its first entry, not the way up.
  EXPECT_EQ(s.selected, 1);  // "A folder"
  EXPECT_TRUE(nav::ChooserCanOpen(s));

  std::string chosen;
  EXPECT_EQ(nav::ChooserKey(&s, 13, 0, 0, &chosen), nav::ChooserOutcome::Continue);
  EXPECT_EQ(s.folder, root + "/A folder");
  EXPECT_EQ(Names(s.entries), (std::vector<std::string>{"/..", "inner.gif"}));
  EXPECT_EQ(s.selected, 1);

  // Going up selects the folder we came from, whichever key does it.
  struct Up {
    uint32_t character;
    uint16_t modifiers;
  } ups[] = {{30, host::kModCmd}, {30, host::kModOption}, {8, 0}, {28, 0}};
  for (const Up& up : ups) {
    ASSERT_TRUE(nav::ChooserShowFolder(&s, root + "/A folder"));
    EXPECT_EQ(nav::ChooserKey(&s, up.character, up.modifiers, 0, &chosen), nav::ChooserOutcome::Continue);
    EXPECT_EQ(s.folder, root) << "key " << up.character;
    ASSERT_GE(s.selected, 0);
    EXPECT_EQ(s.entries[size_t(s.selected)].name, "A folder") << "key " << up.character;
  }

  // ".." is the way up too, and the root has none.
  nav::ChooserSelect(&s, 0);
  nav::ChooserActivate(&s, &chosen);
  EXPECT_EQ(s.folder, nav::ParentFolder(root));
  ASSERT_TRUE(nav::ChooserShowFolder(&s, "/"));
  ASSERT_FALSE(s.entries.empty());
  EXPECT_NE(s.entries[0].name, "..");
  nav::ChooserGoUp(&s);
  EXPECT_EQ(s.folder, "/");

  // An unreadable folder leaves the state as it was.
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  size_t count = s.entries.size();
  EXPECT_FALSE(nav::ChooserShowFolder(&s, root + "/nothing here"));
  EXPECT_EQ(s.folder, root);
  EXPECT_EQ(s.entries.size(), count);
}

// A folder whose path is longer than the system takes is refused, and the notice says so; so is
// one that cannot be read.
TEST(ChooserState, AFolderThatCannotBeOpenedSaysWhy) {
  const std::string root = testing_support::TempDir();
  const std::string level(100, 'd');
  // Made from inside, a level at a time: the whole path is too long for mkdir.
  const int top = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(top, 0);
  int at = top;
  std::string parent = root;
  while (parent.size() + level.size() + 1 < PATH_MAX) {
    ASSERT_EQ(mkdirat(at, level.c_str(), 0755), 0);
    const int next = openat(at, level.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(next, 0);
    if (at != top) close(at);
    at = next;
    parent += "/" + level;
  }
  ASSERT_EQ(mkdirat(at, level.c_str(), 0755), 0);  // its path is past PATH_MAX
  ASSERT_EQ(mkdirat(at, "closed", 0), 0);
  if (at != top) close(at);
  close(top);

  struct Case {
    const char* folder;
    const char* says;
  } cases[] = {{"", "nested too deeply"}, {"closed", "permission"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    if (std::string(c.folder) == "closed" && geteuid() == 0) continue;  // root reads any folder
    nav::ChooserState s = StateFor();
    ASSERT_TRUE(nav::ChooserShowFolder(&s, parent));
    const std::string name = *c.folder ? c.folder : level;
    int row = -1;
    for (size_t i = 0; i < s.entries.size(); ++i)
      if (s.entries[i].name == name) row = int(i);
    ASSERT_GE(row, 0) << "the folder is listed";
    nav::ChooserSelect(&s, row);
    std::string chosen;
    EXPECT_EQ(nav::ChooserActivate(&s, &chosen), nav::ChooserOutcome::Continue);
    EXPECT_TRUE(s.folder == parent) << "the folder shown stays";
    EXPECT_NE(s.notice.find(c.says), std::string::npos) << s.notice;
    EXPECT_NE(s.notice.find(name.substr(0, 20)), std::string::npos) << "names the folder: " << s.notice;
    // The next act takes the message away.
    nav::ChooserSelect(&s, 0);
    EXPECT_EQ(s.notice, "");
  }
  EXPECT_EQ(std::system(("rm -rf '" + root + "'").c_str()), 0);
}

TEST(ChooserState, KeysMoveTheSelectionAndChoose) {
  std::string root = MakeMixedFolder();
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  int last = int(s.entries.size()) - 1;
  std::string chosen;
  s.selected = -1;
  struct Step {
    uint32_t character;
    uint16_t modifiers;
    int selected;  // after the key
  } steps[] = {
      {31, 0, 0},     // down with nothing selected: the first row
      {31, 0, 1},     {30, 0, 0},
      {30, 0, 0},     // stays at the top
      {4, 0, last},   // end
      {31, 0, last},  // stays at the bottom
      {1, 0, 0},      // home
      {12, 0, std::min(s.visibleRows - 1, last)},  // page down
      {11, 0, 0},     // page up
  };
  for (const Step& step : steps) {
    EXPECT_EQ(nav::ChooserKey(&s, step.character, step.modifiers, 0, &chosen), nav::ChooserOutcome::Continue);
    EXPECT_EQ(s.selected, step.selected) << "after key " << step.character;
  }
  s.selected = -1;
  nav::ChooserKey(&s, 30, 0, 0, &chosen);
  EXPECT_EQ(s.selected, last);  // up with nothing selected: the last row

  // Return and Enter choose a file; Escape and Command-period cancel.
  for (uint32_t key : {13u, 3u}) {
    nav::ChooserSelect(&s, last);
    chosen.clear();
    EXPECT_EQ(nav::ChooserKey(&s, key, 0, 0, &chosen), nav::ChooserOutcome::Chosen);
    EXPECT_EQ(chosen, root + "/z.tif");
  }
  EXPECT_EQ(nav::ChooserKey(&s, 27, 0, 0, &chosen), nav::ChooserOutcome::Cancelled);
  EXPECT_EQ(nav::ChooserKey(&s, '.', host::kModCmd, 0, &chosen), nav::ChooserOutcome::Cancelled);
  // Command-down opens, like Return.
  EXPECT_EQ(nav::ChooserKey(&s, 31, host::kModCmd, 0, &chosen), nav::ChooserOutcome::Chosen);
}

TEST(ChooserState, TypeAheadSelectsByPrefixAndStartsOverAfterAPause) {
  std::string root = MakeMixedFolder();
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  std::string chosen;
  auto selectedName = [&s] { return s.selected < 0 ? std::string() : s.entries[size_t(s.selected)].name; };
  const int64_t ms = 1000000;
  int64_t t = 5000 * ms;

  struct Step {
    uint32_t character;
    int64_t after;  // since the previous key
    const char* selected;
  } steps[] = {
      {'i', 0, "img2.gif"},       // case folded: "Img3" does not come first, "img2" sorts before it
      {'m', 100 * ms, "img2.gif"},
      {'g', 100 * ms, "img2.gif"},
      {'1', 100 * ms, "img10.gif"},
      {'z', 1500 * ms, "z.tif"},  // after a pause a new search starts
      {'B', 1500 * ms, "b folder"},
      {'q', 1500 * ms, "b folder"},  // no match: the selection stays
      {0x83, 1500 * ms, "\xC3\x89t\xC3\xA9.jpg"},  // Mac Roman 0x83 is É; matches whatever the case
      {'e', 1500 * ms, "\xC3\x89t\xC3\xA9.jpg"},   // and whatever the accent
  };
  for (const Step& step : steps) {
    t += step.after;
    nav::ChooserKey(&s, step.character, 0, t, &chosen);
    EXPECT_EQ(selectedName(), step.selected) << "after '" << char(step.character) << "'";
  }
  // Typed letters with the command key held are not a search.
  nav::ChooserSelect(&s, 0);
  nav::ChooserKey(&s, 'z', host::kModCmd, t + 5000 * ms, &chosen);
  EXPECT_EQ(s.selected, 0);
}

TEST(ChooserState, ScrollingKeepsTheSelectionInView) {
  std::string root = testing_support::TempDir();
  for (int i = 0; i < 60; ++i) Touch(root + "/p" + std::to_string(i) + ".gif");
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  ASSERT_EQ(s.entries.size(), 61u);
  nav::ChooserLayout l = nav::ChooserLayoutFor(nav::kChooserWidth, nav::kChooserHeight);
  int rows = l.visibleRows;

  nav::ChooserSelect(&s, 60);
  EXPECT_EQ(s.top, 61 - rows);
  nav::ChooserSelect(&s, 3);
  EXPECT_EQ(s.top, 3);
  nav::ChooserScroll(&s, -100);
  EXPECT_EQ(s.top, 0);
  nav::ChooserScroll(&s, 1000);
  EXPECT_EQ(s.top, 61 - rows);

  // Rows under the pointer follow the view; the scroll bar and the margins are no row.
  int rowY = l.list.top + 1 + l.rowHeight / 2;
  EXPECT_EQ(nav::ChooserRowAt(s, l, l.list.left + 30, rowY), s.top);
  EXPECT_EQ(nav::ChooserRowAt(s, l, l.list.left + 30, rowY + 2 * l.rowHeight), s.top + 2);
  EXPECT_EQ(nav::ChooserRowAt(s, l, l.scrollBar.left + 2, rowY), -1);
  EXPECT_EQ(nav::ChooserRowAt(s, l, l.list.left + 30, l.list.bottom + 2), -1);

  // The thumb sits at the top and the bottom of its track at the two ends.
  Rect bottom = nav::ChooserThumb(s, l);
  EXPECT_EQ(bottom.bottom, l.scrollBar.bottom - 1);
  nav::ChooserScroll(&s, -1000);
  Rect top = nav::ChooserThumb(s, l);
  EXPECT_EQ(top.top, l.scrollBar.top + 1);

  // Few entries: everything fits, no thumb, and rows past the end are no row.
  ASSERT_TRUE(nav::ChooserShowFolder(&s, testing_support::TempDir()));
  Rect none = nav::ChooserThumb(s, l);
  EXPECT_TRUE(EmptyRect(&none));
  EXPECT_EQ(nav::ChooserRowAt(s, l, l.list.left + 30, rowY + l.rowHeight), -1);
}

TEST(ChooserText, MacRomanCharactersBecomeUtf8) {
  EXPECT_EQ(nav::Utf8OfMacRoman('a'), "a");
  EXPECT_EQ(nav::Utf8OfMacRoman(0x8E), "\xC3\xA9");          // é
  EXPECT_EQ(nav::Utf8OfMacRoman(0xDB), "\xE2\x82\xAC");      // €
  EXPECT_EQ(nav::Utf8OfMacRoman(0x5199), "\xE5\x86\x99");    // beyond Mac Roman: Unicode
  EXPECT_EQ(nav::Utf8OfMacRoman(0), "");
}

// ---- The real dialog on a headless screen -------------------------------------------------

// Input positions may be given relative to the front window's content, resolved when the
// dialog reads them. When the script runs dry the dialog is told to quit, so a dialog that
// ignores its input fails the test instead of waiting for ever.
class ChooserHost : public host::HeadlessHost {
 public:
  struct Step {
    host::Input input;
    bool relative = false;
    bool snapshot = false;  // copy the screen, then go on
    std::string create;     // make this file, then go on
    std::function<void()> act;  // do this to the folders, then go on
  };
  void Do(const std::function<void()>& act) {
    Step s;
    s.act = act;
    steps_.push_back(s);
    Mouse(host::InputKind::MouseMove, 1, 1);
  }
  void Create(const std::string& path) {
    Step s;
    s.create = path;
    steps_.push_back(s);
    // A move, so the dialog looks at its folder before the next key.
    Mouse(host::InputKind::MouseMove, 1, 1);
  }
  void Key(uint32_t c, uint16_t mods = 0) {
    Step s;
    s.input.kind = host::InputKind::KeyDown;
    s.input.character = c;
    s.input.modifiers = mods;
    steps_.push_back(s);
  }
  void Type(const std::string& text) {
    for (char c : text) Key(uint8_t(c));
  }
  void Mouse(host::InputKind kind, int x, int y, int clicks = 1) {
    Step s;
    s.input.kind = kind;
    s.input.x = x;
    s.input.y = y;
    s.input.clicks = clicks;
    s.relative = true;
    steps_.push_back(s);
  }
  void Click(int x, int y, int clicks = 1) {
    Mouse(host::InputKind::MouseDown, x, y, clicks);
    Mouse(host::InputKind::MouseUp, x, y, clicks);
  }
  void Wheel(int x, int y, int wheel) {
    Mouse(host::InputKind::Wheel, x, y);
    steps_.back().input.wheel = wheel;
  }
  void Snapshot() {
    Step s;
    s.snapshot = true;
    steps_.push_back(s);
  }

  bool NextInput(host::Input* input) override {
    while (!steps_.empty()) {
      Step s = steps_.front();
      steps_.pop_front();
      if (!s.create.empty()) {
        std::ofstream(s.create) << "x";
        continue;
      }
      if (s.act) {
        s.act();
        continue;
      }
      if (s.snapshot) {
        snapshots.push_back(Screen());
        Rect content{};
        GetWindowBounds(FrontWindow(), kWindowContentRgn, &content);
        snapshotOrigins.push_back(content);
        continue;
      }
      if (s.relative) {
        Rect content{};
        GetWindowBounds(FrontWindow(), kWindowContentRgn, &content);
        s.input.x += content.left;
        s.input.y += content.top;
      }
      *input = s.input;
      return true;
    }
    if (!ranDry) {
      ranDry = true;
      input->kind = host::InputKind::Quit;
      return true;
    }
    return false;
  }

  bool ranDry = false;
 protected:
  std::deque<Step> steps_;
 public:
  std::vector<std::vector<uint32_t>> snapshots;
  std::vector<Rect> snapshotOrigins;
};

struct DialogFixture : ::testing::Test {
  ChooserHost screen;
  std::string root;
  void SetUp() override {
    host::SetCurrent(&screen);
    events::ResetForTesting();
    timers::ResetForTesting();
    windows::ResetForTesting();
    nav::ForgetChooserFolder();
    root = MakeMixedFolder();
    setenv("XDG_PICTURES_DIR", root.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("XDG_PICTURES_DIR");
    windows::ResetForTesting();
    events::ResetForTesting();
    host::SetCurrent(nullptr);
  }
  bool Run(std::string* path) { return nav::RunChooserDialog(SomePictures, nullptr, path); }
  static nav::ChooserLayout Layout() { return nav::ChooserLayoutFor(nav::kChooserWidth, nav::kChooserHeight); }
  // Content coordinates of the middle of a row shown on screen.
  static int RowY(int row) {
    nav::ChooserLayout l = Layout();
    return l.list.top + 1 + row * l.rowHeight + l.rowHeight / 2;
  }
  static int RowX() { return Layout().list.left + 40; }
};

TEST_F(DialogFixture, TypeAheadAndReturnChooseAFileInThePicturesFolder) {
  screen.Type("img1");
  screen.Key(13);
  std::string path;
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, root + "/img10.gif");
  EXPECT_FALSE(screen.ranDry);
  EXPECT_EQ(FrontWindow(), nullptr);  // the dialog's window is gone
}

TEST_F(DialogFixture, EscapeAndAQuitRequestCancel) {
  screen.Key(27);
  std::string path = "untouched";
  EXPECT_FALSE(Run(&path));
  EXPECT_EQ(path, "untouched");
  EXPECT_FALSE(screen.ranDry);

  // Nothing scripted: the host's quit request ends the dialog as cancelled.
  events::ResetForTesting();
  EXPECT_FALSE(Run(&path));
  EXPECT_TRUE(screen.ranDry);
  EXPECT_TRUE(events::QuitPending());
}

TEST_F(DialogFixture, DoubleClickEntersAFolderAndOpensAFile) {
  Touch(root + "/b folder/deep.jpg");
  // Rows: "..", "A folder", "b folder", ...
  screen.Click(RowX(), RowY(2));
  screen.Click(RowX(), RowY(2), 2);
  screen.Click(RowX(), RowY(1));
  screen.Click(RowX(), RowY(1), 2);
  std::string path;
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, root + "/b folder/deep.jpg");
  EXPECT_FALSE(screen.ranDry);
}

TEST_F(DialogFixture, ButtonsAndTheWheel) {
  nav::ChooserLayout l = Layout();
  auto mid = [](const Rect& r, bool x) { return x ? (r.left + r.right) / 2 : (r.top + r.bottom) / 2; };
  for (int i = 0; i < 40; ++i) Touch(root + "/w" + std::to_string(100 + i) + ".gif");
  // The wheel scrolls the view, not the selection, so the first row on screen is then a later
  // entry.
  screen.Wheel(RowX(), RowY(3), -2);
  screen.Click(RowX(), RowY(0));
  // A press on Open released outside it does not open.
  screen.Mouse(host::InputKind::MouseDown, mid(l.openButton, true), mid(l.openButton, false));
  screen.Mouse(host::InputKind::MouseMove, 5, 5);
  screen.Mouse(host::InputKind::MouseUp, 5, 5);
  screen.Click(mid(l.openButton, true), mid(l.openButton, false));
  std::string path;
  ASSERT_TRUE(Run(&path));
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  EXPECT_EQ(path, root + "/" + s.entries[6].name);  // two notches of three rows

  // Cancel, and the next dialog opens in the folder this one showed.
  screen.Key(1);   // home: ".."
  screen.Key(31);
  screen.Key(13);  // into "A folder"
  screen.Click(mid(l.cancelButton, true), mid(l.cancelButton, false));
  EXPECT_FALSE(Run(&path));
  EXPECT_FALSE(screen.ranDry);
  // The next dialog shows "A folder", which holds nothing: below ".." no row carries an icon.
  screen.Snapshot();
  screen.Key(27);
  EXPECT_FALSE(Run(&path));
  ASSERT_EQ(screen.snapshots.size(), 1u);
  const Rect& c = screen.snapshotOrigins[0];
  auto pixel = [&](int x, int y) { return screen.snapshots[0][size_t(c.top + y) * 1024 + size_t(c.left + x)]; };
  // Row 1 would carry a file icon if the folder were the pictures folder.
  bool rowOneBlank = true;
  for (int x = l.list.left + 4; x < l.list.left + 26; ++x)
    for (int y = RowY(1) - 8; y < RowY(1) + 8; ++y)
      if ((pixel(x, y) & 0xFFFFFF) != (pixel(l.list.left + 200, RowY(1)) & 0xFFFFFF)) rowOneBlank = false;
  EXPECT_TRUE(rowOneBlank);
}

TEST_F(DialogFixture, TheSelectedRowIsDrawnInTheHighlightColour) {
  screen.Key(31);
  screen.Key(30);  // "A folder"
  screen.Snapshot();
  screen.Key(27);
  std::string path;
  EXPECT_FALSE(Run(&path));
  ASSERT_EQ(screen.snapshots.size(), 1u);
  const Rect& c = screen.snapshotOrigins[0];
  EXPECT_EQ(c.right - c.left, nav::kChooserWidth);
  auto pixel = [&](int x, int y) {
    return screen.snapshots[0][size_t(c.top + y) * 1024 + size_t(c.left + x)] & 0xFFFFFF;
  };
  // Right of the name, left of the scroll bar: highlight on row 1, list background elsewhere.
  int x = Layout().scrollBar.left - 4;
  EXPECT_EQ(pixel(x, RowY(1)), uint32_t(chrome::kHilite));
  EXPECT_NE(pixel(x, RowY(0)), uint32_t(chrome::kHilite));
  EXPECT_NE(pixel(x, RowY(2)), uint32_t(chrome::kHilite));
  EXPECT_EQ(pixel(4, 4), uint32_t(chrome::kDialogBack));
}

TEST_F(DialogFixture, AFileMadeWhileTheDialogIsUpIsListedInItsPlace) {
  // "img5.gif" sorts between img2 and img10; End then Return picks the one made last.
  screen.Create(root + "/img5.gif");
  screen.Create(root + "/zz last.gif");
  screen.Type("img5");
  screen.Key(13);
  std::string path;
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, root + "/img5.gif");
  screen.Create(root + "/zzz.gif");
  screen.Key(4);
  screen.Key(13);
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, root + "/zzz.gif");
  EXPECT_FALSE(screen.ranDry);
}

TEST_F(DialogFixture, AWatchWhoseQueueOverflowsRelistsAndADeletedFolderIsLeftForItsParent) {
  // More changes than the kernel queues for one watch: the queue overflows and events are lost.
  int queued = 16384;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> queued;
  const int files = queued + 100;
  screen.Do([this, files] {
    for (int i = 0; i < files; ++i) std::ofstream(root + "/zz" + std::to_string(i) + ".gif") << "x";
  });
  screen.Key(4);  // End: the last name, which only a relist after the overflow knows
  screen.Key(13);
  std::string path;
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, root + "/zz" + std::to_string(files - 1) + ".gif");

  // The shown folder deleted: the chooser goes to the folder above and says why.
  nav::ForgetChooserFolder();
  std::string parent = testing_support::TempDir();
  Touch(parent + "/left.gif");
  Folder(parent + "/doomed");
  Touch(parent + "/doomed/inside.gif");
  setenv("XDG_PICTURES_DIR", (parent + "/doomed").c_str(), 1);
  screen.Do([parent] {
    std::remove((parent + "/doomed/inside.gif").c_str());
    rmdir((parent + "/doomed").c_str());
  });
  screen.Snapshot();
  screen.Key(4);
  screen.Key(13);
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, parent + "/left.gif");
  ASSERT_FALSE(screen.snapshots.empty());
  // The notice line says the folder is gone, in the problem colour.
  nav::ChooserLayout l = Layout();
  const std::vector<uint32_t>& shot = screen.snapshots.back();
  Rect c = screen.snapshotOrigins.back();
  int problem = 0;
  for (int y = l.notice.top; y < l.notice.bottom; ++y)
    for (int x = l.notice.left; x < l.notice.right; ++x)
      problem += (shot[size_t(c.top + y) * size_t(screen.ScreenWidth()) + size_t(c.left + x)] & 0xFFFFFF) == 0xB3261E;
  EXPECT_GT(problem, 20);
}

TEST(ChooserWatch, ChangesComeOncePerNameAndTheFolderGoingIsTold) {
  std::string dir = testing_support::TempDir();
  nav::FolderWatch* watch = nav::WatchFolder(dir);
  ASSERT_NE(watch, nullptr);
  nav::FolderNews news;
  EXPECT_FALSE(nav::TakeFolderNews(watch, &news));
  Touch(dir + "/a.gif");
  Touch(dir + "/b.gif");
  Touch(dir + "/a.gif");  // rewritten: still one change
  std::remove((dir + "/b.gif").c_str());
  ASSERT_EQ(rename((dir + "/a.gif").c_str(), (dir + "/c.gif").c_str()), 0);
  ASSERT_TRUE(nav::TakeFolderNews(watch, &news));
  std::vector<std::string> got;
  for (const nav::FolderChange& c : news.changes) got.push_back(c.name + (c.gone ? " gone" : " here"));
  EXPECT_EQ(got, (std::vector<std::string>{"a.gif gone", "b.gif gone", "c.gif here"}));
  EXPECT_FALSE(news.relist);
  EXPECT_FALSE(news.folderGone);
  std::remove((dir + "/c.gif").c_str());
  ASSERT_EQ(rmdir(dir.c_str()), 0);
  ASSERT_TRUE(nav::TakeFolderNews(watch, &news));
  EXPECT_TRUE(news.folderGone);
  nav::StopWatching(watch);
  EXPECT_EQ(nav::WatchFolder(dir + "/no such folder"), nullptr);
}

TEST(ChooserListing, ABatchOfChangesIsAppliedInOrder) {
  std::string root = MakeMixedFolder();
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  nav::ChooserSelect(&s, 6);
  std::string selected = s.entries[6].name;
  Touch(root + "/img4.gif");
  Touch(root + "/c.tif");
  Touch(root + "/skipped.txt");                 // not offered
  std::remove((root + "/z.tif").c_str());
  nav::ChooserApplyChanges(&s, {{"img4.gif", false}, {"c.tif", false}, {"skipped.txt", false}, {"z.tif", true},
                                {"a.JPG", false}, {"..", true}, {"not there.gif", false}});
  nav::ChooserState fresh = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&fresh, root));
  EXPECT_EQ(Names(s.entries), Names(fresh.entries)) << "a batch lists the folder as a fresh read does";
  EXPECT_EQ(s.entries[size_t(s.selected)].name, selected) << "the selection stays on its entry";
}

// What the chooser answers through the toolbox call, as a path ("" when cancelled).
std::string ChooseThroughTheToolbox() {
  NavReplyRecord reply;
  OSErr err = NavChooseFile(nullptr, &reply, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  std::string path;
  if (err == noErr && reply.validRecord) {
    AEKeyword keyword;
    DescType type;
    FSSpec file;
    Size actual = 0;
    if (AEGetNthPtr(&reply.selection, 1, typeFSS, &keyword, &type, &file, sizeof(file), &actual) == noErr)
      files::PathOfFSSpec(file, &path);
  }
  NavDisposeReply(&reply);
  return path;
}

TEST_F(DialogFixture, AFolderHandedOverOpensTheChooserInItAndAFileThatFailsComesBackSelected) {
  std::string elsewhere = testing_support::TempDir();
  Touch(elsewhere + "/a.gif");
  Touch(elsewhere + "/b.gif");
  Touch(elsewhere + "/c.gif");
  // A folder on the command line: the chooser comes up in it.
  host::OfferFile(elsewhere);
  screen.Key(13);
  EXPECT_EQ(ChooseThroughTheToolbox(), elsewhere + "/a.gif");
  // A file handed out that then failed to load: the next chooser is in its folder, on it, and
  // says why (here: the first file chosen, handed out again on Return).
  host::OfferFile(elsewhere + "/b.gif");
  EXPECT_EQ(ChooseThroughTheToolbox(), elsewhere + "/b.gif");
  screen.Snapshot();
  screen.Key(13);
  EXPECT_EQ(ChooseThroughTheToolbox(), elsewhere + "/b.gif");
  // A missing file: handed out as named (the load says it is missing), then its folder.
  host::OfferFile(elsewhere + "/gone.gif");
  EXPECT_EQ(ChooseThroughTheToolbox(), elsewhere + "/gone.gif");
  screen.Key(4);
  screen.Key(13);
  EXPECT_EQ(ChooseThroughTheToolbox(), elsewhere + "/c.gif");
  EXPECT_FALSE(screen.ranDry);
}

// The first chooser of a process, for a FILE whose folder is gone as well: it comes up in the
// nearest folder above it that is left, not in the first place.
TEST_F(DialogFixture, AFileWhoseFolderIsGoneBringsTheChooserUpInTheNearestFolderLeft) {
  std::string elsewhere = testing_support::TempDir();
  Touch(elsewhere + "/a.gif");
  Touch(elsewhere + "/c.gif");
  host::OfferFile(elsewhere + "/gone/deeper/x.gif");
  EXPECT_EQ(ChooseThroughTheToolbox(), elsewhere + "/gone/deeper/x.gif");
  screen.Key(4);
  screen.Key(13);
  EXPECT_EQ(ChooseThroughTheToolbox(), elsewhere + "/c.gif");
  EXPECT_FALSE(screen.ranDry);
}

// A host with a file picker of its own, as the browser's: what it picks comes back as a drop.
class PickingHost : public ChooserHost {
 public:
  int picks = 0;
  std::string picked;
  bool CanPickFile() const override { return true; }
  void PickFile() override {
    ++picks;
    Step s;
    s.input.kind = host::InputKind::DropFile;
    s.input.path = picked;
    steps_.push_back(s);
  }
};

TEST_F(DialogFixture, AHostsOwnPickerIsTheLastPlaceAndWhatItPicksAnswers) {
  PickingHost picking;
  host::SetCurrent(&picking);
  picking.picked = root + "/img2.gif";
  // Every place row, last first: the picker's row opens it once; the others only change the
  // folder, and its answer comes after them.
  nav::ChooserLayout l = Layout();
  for (int row = l.visibleRows; row >= 0; --row) {
    int y = l.places.top + 1 + row * l.rowHeight + l.rowHeight / 2;
    if (y < l.places.bottom) picking.Click(l.places.left + 30, y);
  }
  std::string path;
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, root + "/img2.gif");
  EXPECT_EQ(picking.picks, 1);
  EXPECT_FALSE(picking.ranDry);

  // From the keyboard: Shift+Tab to the places, End to the last, Return.
  picking.picks = 0;
  picking.picked = root + "/img10.gif";
  picking.Key(9, host::kModShift);
  picking.Key(4);
  picking.Key(13);
  ASSERT_TRUE(Run(&path));
  EXPECT_EQ(path, root + "/img10.gif");
  EXPECT_EQ(picking.picks, 1);
  EXPECT_FALSE(picking.ranDry);

  // A host without one offers no such place: the same clicks pick nothing.
  host::SetCurrent(&screen);
  for (int row = l.visibleRows; row >= 0; --row) {
    int y = l.places.top + 1 + row * l.rowHeight + l.rowHeight / 2;
    if (y < l.places.bottom) screen.Click(l.places.left + 30, y);
  }
  EXPECT_FALSE(Run(&path));
  EXPECT_TRUE(screen.ranDry);
}

TEST(ChooserPlaces, HomeUserFoldersSamplesVolumesAndVisitedFoldersThatExist) {
  std::string home = testing_support::TempDir();
  Folder(home + "/Desktop");
  Folder(home + "/Bureau");        // the desktop moved Documents here
  Folder(home + "/Pictures");
  std::string prefix = testing_support::TempDir();
  Folder(prefix + "/bin");
  Folder(prefix + "/share");
  Folder(prefix + "/share/rotalune");
  std::string media = testing_support::TempDir();
  Folder(media + "/USB STICK");
  Touch(media + "/not a volume");
  std::string visited = testing_support::TempDir();
  nav::DesktopFolders desktop;
  desktop.home = home;
  desktop.userFolders = {{"Pictures", home + "/Pictures"},
                         {"Desktop", home + "/Desktop"},
                         {"Documents", home + "/Bureau"},
                         {"Downloads", home + "/Nowhere"}};
  desktop.sample = nav::SampleFolder(prefix + "/bin/rotalune");
  desktop.volumes = {media + "/USB STICK", media + "/not a volume", "/no/such/media"};
  std::vector<nav::ChooserPlace> places = nav::ChooserPlaces(desktop, {visited, home + "/Desktop"});
  std::vector<std::string> got;
  for (const auto& p : places) got.push_back(p.label + "=" + p.path);
  std::vector<std::string> expected = {
      "Home=" + home,
      "Pictures=" + home + "/Pictures",
      "Desktop=" + home + "/Desktop",
      "Documents=" + home + "/Bureau",
      "Sample pictures=" + prefix + "/share/rotalune",
      "USB STICK=" + media + "/USB STICK",
      visited.substr(visited.rfind('/') + 1) + "=" + visited,  // Desktop is listed already
  };
  EXPECT_EQ(got, expected);

  // The sample folder from a build tree: the copy beside its executables, not the source's data/
  // with its scripts and icons.
  std::string build = testing_support::TempDir();
  Folder(build + "/share");
  Folder(build + "/share/rotalune");
  EXPECT_EQ(nav::SampleFolder(build + "/rotalune"), build + "/share/rotalune");
  std::string ours = nav::SampleFolder(ROTALUNE_HEADLESS);
  ASSERT_NE(ours, "");
  std::vector<nav::ChooserEntry> samples;
  ASSERT_TRUE(nav::ListFolder(ours, nullptr, nullptr, nullptr, &samples, true));
  ASSERT_FALSE(samples.empty());
  for (const nav::ChooserEntry& e : samples)
    EXPECT_TRUE(!e.isFolder && importers::Recognises(nav::JoinPath(ours, e.name))) << e.name << " is no picture";
  EXPECT_EQ(nav::SampleFolder("/no/such/bin/rotalune"), "");
  EXPECT_EQ(nav::SampleFolder(""), "");
}

TEST(ChooserNames, BidirectionalControlsAreShownAndQuotedNamesIsolated) {
  const struct {
    const char* name;
    const char* shown;
  } kCases[] = {
      {"plain.png", "plain.png"},
      {"zz\xE2\x80\xAEgnp.txt", "zz\xE2\x80\xB9RLO\xE2\x80\xBAgnp.txt"},
      {"a\xE2\x81\xA7" "b\xE2\x81\xA9" "c", "a\xE2\x80\xB9RLI\xE2\x80\xBA" "b\xE2\x80\xB9PDI\xE2\x80\xBA" "c"},
      {"\xE2\x80\x8F\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.png", "\xE2\x80\xB9RLM\xE2\x80\xBA\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D.png"},
      {"bad\xFF.png", "bad\xEF\xBF\xBD.png"},  // not UTF-8: the byte shows as a replacement
  };
  for (const auto& c : kCases) EXPECT_EQ(nav::DisplayName(c.name), c.shown) << c.name;
  EXPECT_EQ(nav::QuotedName("/a/b/zz\xE2\x80\xAEgnp.txt"),
            "\xE2\x80\x9C\xE2\x81\xA8zz\xE2\x80\xB9RLO\xE2\x80\xBAgnp.txt\xE2\x81\xA9\xE2\x80\x9D");
}

TEST(ChooserLocation, TildeExpandsAndTabCompletes) {
  std::string home = testing_support::TempDir();
  Folder(home + "/Pictures");
  Folder(home + "/Pictorial");
  Folder(home + "/Music");
  Folder(home + "/.hidden");
  Touch(home + "/Music/song one.gif");
  Touch(home + "/Music/song two.gif");
  const char* h = home.c_str();
  struct Case {
    std::string typed;
    std::string expanded;
    std::string completed;
  } cases[] = {
      {"~", home, "~/"},
      {"~/Mu", home + "/Mu", "~/Music/"},             // one folder: completed with its slash
      {"~/Pic", home + "/Pic", "~/Pict"},             // two: as far as they agree
      {"~/Music/s", home + "/Music/s", "~/Music/song "},
      {"~/Music/song o", home + "/Music/song o", "~/Music/song one.gif"},  // a file: no slash
      {"~/.h", home + "/.h", "~/.hidden/"},          // hidden names when the name typed starts with a dot
      {"~/Zz", home + "/Zz", "~/Zz"},                 // nothing matches: as typed
      {home + "/Mu", home + "/Mu", home + "/Music/"},
      {"Mu", home + "/Mu", "Music/"},                 // relative to the shown folder
      {"~user/x", home + "/~user/x", "~user/x"},      // only the user's own ~ is expanded
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nav::ExpandLocation(c.typed, home, h), c.expanded) << c.typed;
    EXPECT_EQ(nav::CompleteLocation(c.typed, home, h), c.completed) << c.typed;
  }
}

// Keys as the location field takes them: a character and its modifiers.
struct FieldKey {
  uint32_t character;
  uint16_t modifiers = 0;
};
constexpr uint16_t kCtrl = host::kModCmd | host::kModControl;
constexpr uint16_t kShift = host::kModShift;

TEST(ChooserLocation, TheFieldEditsAsDesktopTextFieldsDo) {
  std::string root = testing_support::TempDir();
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  auto type = [](const std::string& text) {
    std::vector<FieldKey> keys;
    for (char c : text) keys.push_back({uint32_t(static_cast<unsigned char>(c))});
    return keys;
  };
  auto cat = [](std::vector<FieldKey> a, const std::vector<FieldKey>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  const std::string folder = root + "/";
  const struct Case {
    const char* name;
    std::vector<FieldKey> keys;  // after Ctrl+L
    std::string text;
    size_t caret;
    size_t anchor;
  } kCases[] = {
      {"opens with the folder's path selected", {}, folder, folder.size(), 0},
      {"typing replaces the selection", type("/tmp/pics"), "/tmp/pics", 9, 9},
      {"Home and End move the caret", cat(type("/abc"), {{1}, {'x'}, {4}, {'y'}}), "x/abcy", 6, 6},
      {"caret keys move by a character", cat(type("ab\x8E"), {{28}, {28}, {'-'}}), "a-b\xC3\xA9", 2, 2},
      {"Delete takes the character after the caret", cat(type("abc"), {{1}, {127}}), "bc", 0, 0},
      {"Backspace takes the character before it", cat(type("abc"), {{28}, {8}}), "ac", 1, 1},
      {"a right arrow ends a selection at its end", {{29}, {'z'}}, folder + "z", folder.size() + 1, folder.size() + 1},
      {"a left arrow at its start", {{28}, {'z'}}, "z" + folder, 1, 1},
      {"Ctrl+A selects everything", cat(type("/a/b"), {{'a', kCtrl}, {'q'}}), "q", 1, 1},
      {"Ctrl+U deletes to the start", cat(type("/a/bc"), {{28}, {'u', kCtrl}}), "c", 0, 0},
      {"Ctrl+W deletes a folder's name", cat(type("/tmp/pics/"), {{'w', kCtrl}}), "/tmp/", 5, 5},
      {"Ctrl+Backspace does too", cat(type("/tmp/pics"), {{8, kCtrl}}), "/tmp/", 5, 5},
      {"Shift extends the selection", cat(type("abcd"), {{28, kShift}, {28, kShift}, {'x'}}), "abx", 3, 3},
      {"Shift+Home selects to the start", cat(type("abcd"), {{28}, {1, kShift}, {8}}), "d", 0, 0},
  };
  for (const Case& c : kCases) {
    std::string chosen;
    nav::ChooserKey(&s, 'l', kCtrl, 0, &chosen);
    ASSERT_TRUE(s.locationOpen) << c.name;
    for (const FieldKey& k : c.keys) nav::ChooserKey(&s, k.character, k.modifiers, 0, &chosen);
    EXPECT_EQ(s.location, c.text) << c.name;
    EXPECT_EQ(s.locationCaret, c.caret) << c.name;
    EXPECT_EQ(s.locationAnchor, c.anchor) << c.name;
    nav::ChooserKey(&s, 27, 0, 0, &chosen);
    EXPECT_FALSE(s.locationOpen) << c.name << ": Escape closes the field";
  }
}

TEST(ChooserLocation, AnAbsolutePathReachesItsFileAndMessagesGoAtTheNextAct) {
  std::string root = testing_support::TempDir(), other = testing_support::TempDir();
  Touch(other + "/pic.gif");
  Touch(other + "/photo one.gif");
  Touch(other + "/photo two.gif");
  Touch(other + "/zebra.gif");
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  std::string chosen;
  auto typeIn = [&](const std::string& text) {
    for (char c : text) nav::ChooserKey(&s, uint32_t(static_cast<unsigned char>(c)), 0, 0, &chosen);
  };
  // An ambiguous Tab completes what the candidates share and lists them.
  nav::ChooserKey(&s, 'l', kCtrl, 0, &chosen);
  typeIn(other + "/ph");
  nav::ChooserKey(&s, 9, 0, 0, &chosen);
  EXPECT_EQ(s.location, other + "/photo ");
  nav::ChooserKey(&s, 9, 0, 0, &chosen);
  EXPECT_EQ(s.location, other + "/photo ");
  EXPECT_EQ(s.folder, other);
  EXPECT_EQ(Names(s.entries), (std::vector<std::string>{"photo one.gif", "photo two.gif"}));
  EXPECT_TRUE(s.locationOpen);

  // A path that is not there says so, and the next key takes the message away.
  nav::ChooserKey(&s, 'a', kCtrl, 0, &chosen);
  typeIn(other + "/nothing.gif");
  EXPECT_EQ(nav::ChooserKey(&s, 13, 0, 0, &chosen), nav::ChooserOutcome::Continue);
  EXPECT_NE(s.notice.find("There is no file or folder"), std::string::npos);
  nav::ChooserKey(&s, 8, 0, 0, &chosen);
  EXPECT_EQ(s.notice, "");
  EXPECT_EQ(nav::ChooserKey(&s, 13, 0, 0, &chosen), nav::ChooserOutcome::Continue);
  EXPECT_NE(s.notice, "");
  nav::ChooserKey(&s, 27, 0, 0, &chosen);
  EXPECT_EQ(s.notice, "") << "closing the field";
  // Showing another folder lists it whole again, and moving, changing folder or place clear a message.
  ASSERT_TRUE(nav::ChooserShowFolder(&s, other));
  EXPECT_EQ(s.entries.size(), 5u);
  s.places = {{"Root", root}};
  for (int act = 0; act < 3; ++act) {
    s.notice = "a message";
    if (act == 0) nav::ChooserSelect(&s, 1);
    if (act == 1) nav::ChooserGoUp(&s);
    if (act == 2) nav::ChooserOpenPlace(&s, 0);
    EXPECT_EQ(s.notice, "") << act;
  }

  // Ctrl+L, then an absolute path typed over the selection, reaches the file.
  nav::ChooserKey(&s, 'l', kCtrl, 0, &chosen);
  typeIn(other + "/pic.gif");
  EXPECT_EQ(nav::ChooserKey(&s, 13, 0, 0, &chosen), nav::ChooserOutcome::Chosen);
  EXPECT_EQ(chosen, other + "/pic.gif");
}

TEST(ChooserFocus, TabMovesItAndReturnOrSpaceActsOnTheFocusedControl) {
  std::string root = testing_support::TempDir(), other = testing_support::TempDir();
  Touch(root + "/a.gif");
  nav::ChooserState s = StateFor();
  s.places = {{"Root", root}, {"Other", other}};
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  using F = nav::ChooserFocus;
  std::string chosen;
  auto order = [&](uint16_t mods) {
    std::vector<F> seen;
    for (int i = 0; i < 5; ++i) {
      nav::ChooserKey(&s, 9, mods, 0, &chosen);
      seen.push_back(s.focus);
    }
    return seen;
  };
  EXPECT_EQ(s.focus, F::List);
  EXPECT_EQ(order(0), (std::vector<F>{F::Cancel, F::Open, F::Places, F::List, F::Cancel}));
  EXPECT_EQ(order(kShift), (std::vector<F>{F::List, F::Places, F::Open, F::Cancel, F::List}));
  // The location field joins the order while it is open; Tab with nothing to complete leaves it.
  nav::ChooserKey(&s, 'l', kCtrl, 0, &chosen);
  EXPECT_EQ(s.focus, F::Location);
  nav::ChooserKey(&s, 'a', kCtrl, 0, &chosen);
  nav::ChooserKey(&s, 'q', 0, 0, &chosen);
  nav::ChooserKey(&s, 9, 0, 0, &chosen);
  EXPECT_EQ(s.focus, F::Places);
  EXPECT_EQ(s.focusedPlace, 0) << "the shown folder's place";
  nav::ChooserKey(&s, 'x', 0, 0, &chosen);
  EXPECT_EQ(s.location, "q") << "keys go to the focused control, not the field";
  nav::ChooserKey(&s, 9, kShift, 0, &chosen);
  EXPECT_EQ(s.focus, F::Location);
  nav::ChooserKey(&s, 27, 0, 0, &chosen);
  EXPECT_FALSE(s.locationOpen);
  EXPECT_EQ(s.focus, F::List);

  // Return opens the focused place; Space presses the focused button.
  nav::ChooserKey(&s, 9, kShift, 0, &chosen);
  ASSERT_EQ(s.focus, F::Places);
  nav::ChooserKey(&s, 31, 0, 0, &chosen);
  EXPECT_EQ(s.folder, root) << "moving among the places opens nothing";
  EXPECT_EQ(nav::ChooserKey(&s, 13, 0, 0, &chosen), nav::ChooserOutcome::Continue);
  EXPECT_EQ(s.folder, other);
  EXPECT_EQ(s.focus, F::Places);
  nav::ChooserKey(&s, 9, kShift, 0, &chosen);
  nav::ChooserKey(&s, 9, kShift, 0, &chosen);
  EXPECT_EQ(s.focus, F::Cancel);
  EXPECT_EQ(nav::ChooserKey(&s, ' ', 0, 0, &chosen), nav::ChooserOutcome::Cancelled);
  // A dimmed Open button is passed over.
  nav::ChooserOpenPlace(&s, 0);
  nav::ChooserSelect(&s, 1);
  s.recognises = [](const std::string&) { return false; };
  nav::ChooserKey(&s, 9, 0, 0, &chosen);
  EXPECT_EQ(s.focus, F::Places);
  s.recognises = nullptr;
  s.focus = F::Open;
  EXPECT_EQ(nav::ChooserKey(&s, ' ', 0, 0, &chosen), nav::ChooserOutcome::Chosen);
  EXPECT_EQ(chosen, root + "/a.gif");
}

TEST(ChooserState, CtrlHShowsHiddenEntriesAndKeepsTheSelection) {
  std::string root = MakeMixedFolder();
  nav::ChooserState s = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  auto names = [&s] { return Names(s.entries); };
  auto has = [&](const std::string& n) {
    std::vector<std::string> v = names();
    return std::find(v.begin(), v.end(), n) != v.end();
  };
  nav::ChooserSelect(&s, 5);
  std::string selected = s.entries[5].name;
  EXPECT_FALSE(has(".hidden.gif"));
  std::string chosen;
  for (uint16_t mods : {uint16_t(host::kModControl), uint16_t(host::kModCmd | host::kModControl)}) {
    nav::ChooserKey(&s, 'h', mods, 0, &chosen);
    EXPECT_TRUE(has(".hidden.gif"));
    EXPECT_TRUE(has("/.hidden folder"));
    EXPECT_EQ(s.entries[size_t(s.selected)].name, selected);
    nav::ChooserKey(&s, 'h', mods, 0, &chosen);
    EXPECT_FALSE(has(".hidden.gif"));
    EXPECT_EQ(s.entries[size_t(s.selected)].name, selected);
  }
}

TEST(ChooserState, RowsNoDecoderRecognisesCannotBeOpened) {
  std::string root = testing_support::TempDir();
  Touch(root + "/a.gif");
  Touch(root + "/b.gif");
  nav::ChooserState s = StateFor();
  // Only "b.gif" is recognised here.
  s.recognises = [](const std::string& path) { return path.size() >= 5 && path.compare(path.size() - 5, 5, "b.gif") == 0; };
  ASSERT_TRUE(nav::ChooserShowFolder(&s, root));
  ASSERT_EQ(Names(s.entries), (std::vector<std::string>{"/..", "a.gif", "b.gif"}));
  EXPECT_TRUE(nav::ChooserEntryOpenable(s, 0));  // folders always
  EXPECT_FALSE(nav::ChooserEntryOpenable(s, 1));
  EXPECT_TRUE(nav::ChooserEntryOpenable(s, 2));
  std::string chosen;
  EXPECT_EQ(s.selected, 1);
  EXPECT_FALSE(nav::ChooserCanOpen(s));
  EXPECT_EQ(nav::ChooserKey(&s, 13, 0, 0, &chosen), nav::ChooserOutcome::Continue);
  EXPECT_EQ(chosen, "");
  nav::ChooserSelect(&s, 2);
  EXPECT_EQ(nav::ChooserKey(&s, 13, 0, 0, &chosen), nav::ChooserOutcome::Chosen);
  EXPECT_EQ(chosen, root + "/b.gif");
}

TEST(ChooserListing, AFolderReadABatchAtATimeEndsAsOneReadWhole) {
  std::string root = testing_support::TempDir();
  for (int i = 0; i < 3000; ++i) Touch(root + "/p" + std::to_string(i) + ".gif");
  Folder(root + "/zfolder");
  nav::ChooserState whole = StateFor(), batched = StateFor();
  ASSERT_TRUE(nav::ChooserShowFolder(&whole, root));
  EXPECT_FALSE(nav::ChooserListing(whole));
  // A budget of nothing reads a few entries a turn.
  ASSERT_TRUE(nav::ChooserShowFolder(&batched, root, std::string(), 0));
  int turns = 0;
  while (nav::ChooserListing(batched)) {
    nav::ChooserContinueListing(&batched, 0);
    ++turns;
    // The folder is first wherever it was read, and the first entry stays selected.
    ASSERT_EQ(batched.selected, 1);
  }
  EXPECT_GT(turns, 5);
  EXPECT_EQ(Names(batched.entries), Names(whole.entries));
  EXPECT_EQ(batched.entries[1].name, "zfolder");
  EXPECT_EQ(batched.entries[2].name, "p0.gif");
  EXPECT_EQ(batched.entries.back().name, "p2999.gif");
}

}  // namespace
