// The drawn chooser through the headless runner (`chooser drawn`): which file each way of moving
// through it reaches, what its captures show (the preview, the messages, the dimmed rows), and
// the preview itself, made directly.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/chrome/chrome.h"
#include "platform/importers/decoder.h"
#include "platform/navigation/dialog_draw.h"
#include "platform/navigation/dialog_model.h"
#include "platform/navigation/preview.h"
#include "tests/support/support.h"

namespace nav = navigation;
using testing_support::Image;

namespace {

// The tests below count this as the good picture: 400 x 300 pixels, with between 300 and 900
// thousandths of it keyed out.
std::string Sample() { return testing_support::SourcePath("data/sample.png"); }

// Reads in binary mode, so no byte is translated. A file that cannot be opened yields an empty
// string rather than a failure, so a missing fixture shows up only in the checks that follow.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so the next line can already read it or run a script on it.
void Write(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
// Makes one level only, so the parent must exist. The assertion sits in a void helper: when it
// fails it marks the test as failed and leaves the helper, not the calling test.
void Folder(const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0) << path; }

// A 24-bit BMP of one row: pure green, then red.
std::string GreenAndRedBmp() {
  std::string b = "BM";
  // BMP fields are little-endian, so the lowest byte goes first: 40 becomes 28 00 00 00.
  auto u32 = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF); };
  auto u16 = [&b](uint16_t v) { b += char(v & 0xFF); b += char(v >> 8); };
  // The file header: 62 bytes in total, a reserved zero, and pixels that start at offset 54, right
  // after the two headers.
  u32(14 + 40 + 8); u32(0); u32(14 + 40);
  // The info header: 40 bytes long, 2 x 1 pixels, one plane, 24 bits, no compression and 8 bytes
  // of pixel data.
  u32(40); u32(2); u32(1); u16(1); u16(24); u32(0); u32(8); u32(2835); u32(2835); u32(0); u32(0);
  // Two pixels take 6 bytes, and a BMP row is padded to a multiple of 4, hence the two zeros. The
  // explicit lengths are needed because the literals hold zero bytes, at which a plain conversion
  // to a string would stop.
  b += std::string("\x00\xFF\x00", 3) + std::string("\x00\x00\xFF", 3) + std::string(2, '\0');  // BGR
  return b;
}

// Headers that declare 40000 × 30000 pixels and hold nothing more.
std::string HugeBmp() {
  std::string b = "BM";
  auto u32 = [&b](uint32_t v) { for (int i = 0; i < 4; ++i) b += char((v >> (8 * i)) & 0xFF); };
  auto u16 = [&b](uint16_t v) { b += char(v & 0xFF); b += char(v >> 8); };
  // The file size and the pixel offset are both 54, so the file ends exactly where its pixels
  // would begin.
  u32(54); u32(0); u32(54);
  u32(40); u32(40000); u32(30000); u16(1); u16(24); u32(0); u32(0); u32(2835); u32(2835); u32(0); u32(0);
  return b;
}
// Builds a PNG with a proper signature, IHDR and IEND but no pixel data. The checksums are right,
// so the declared size is what a reader has to object to, not a damaged chunk.
std::string HugePng() {
  // PNG numbers are big-endian, the reverse of the BMP fields above: 40000 is 00 00 9C 40.
  auto be32 = [](uint32_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
  };
  auto chunk = [&be32](const std::string& type, const std::string& data) {
    std::string td = type + data;
    // A chunk's checksum covers its type and its data but not the length in front, so the two are
    // joined before the CRC is taken.
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size()));
    return be32(uint32_t(data.size())) + td + be32(uint32_t(crc));
  };
  // After the width and height come bit depth 8, colour type 2 (RGB), and zeros for compression,
  // filter and interlace. The length 5 keeps those zeros in the string.
  std::string ihdr = be32(40000) + be32(30000) + std::string("\x08\x02\x00\x00\x00", 5);
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IEND", "");
}

// The dialog's content on the runner's 1024x768 screen, centred under the menu bar.
constexpr int kLeft = (1024 - nav::kChooserWidth) / 2;
// A third of the free height below the 22-pixel menu bar goes above the dialog and the rest below
// it. This has to agree with where the dialog really appears, because the pixel checks add kLeft
// and kTop to positions inside the dialog.
constexpr int kTop = 22 + (768 - 22 - nav::kChooserHeight) / 3;
// The rectangles are relative to the top left of the dialog's content, not to the screen.
nav::ChooserLayout Layout() { return nav::ChooserLayoutFor(nav::kChooserWidth, nav::kChooserHeight); }

struct Outcome {
  testing_support::RunResult result;
  int choosers = 0;  // how many times a chooser came up
};

// Runs `script` with HOME at `home` and the pictures folder at `pictures`.
Outcome RunIn(const std::string& home, const std::string& pictures, const std::string& script) {
  // The three variables are overwritten for the whole test process and stay set afterwards, so
  // each run sets them all again before it starts.
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
  setenv("XDG_PICTURES_DIR", pictures.c_str(), 1);
  Outcome r;
  r.result = testing_support::RunHeadless(script);
  // Counts the output's "chooser" line endings. The match is 8 characters long with its newline,
  // so the search goes on 8 further and meets each one once.
  for (size_t at = 0; (at = r.result.output.find("chooser\n", at)) != std::string::npos; at += 8) ++r.choosers;
  return r;
}

// A picture chosen and shown ends the choosing: the chooser came up once. A wrong file (none of
// the decoys is a picture) brings it back.
constexpr const char* kThenAnimate = "ticks 10\nquit\nexpect-exit 0\n";

// Each case arranges its files so that only the intended movement ends on the picture. In the
// natural sort case, plain byte order would put img10.png before img2.png, because '1' is less
// than '2', and Return would then open the decoy.
TEST(DrawnChooser, EachWayThroughItReachesThePicture) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, bool>> files;  // relative path, a picture (else text)
    std::string start;                                 // the pictures folder, relative to home
    // Script lines, in which '@' stands for the temporary home that is known only when the case
    // runs.
    std::string keys;
  } cases[] = {
      {"entering a folder selects its first entry", {{"P/a.png", true}, {"P/b.png", false}}, "P", "key return\n"},
      {"names sort naturally", {{"P/img10.png", false}, {"P/img2.png", true}}, "P", "key return\n"},
      {"Return does nothing on a dimmed row",
       {{"P/a.txt", false}, {"P/b.png", true}}, "P", "key return\nkey down\nkey return\n"},
      {"Backspace goes up to the folder it came from",
       {{"P/inner/x.txt", false}, {"P/z.png", true}}, "P/inner", "key backspace\nkey down\nkey return\n"},
      {"Alt+Up goes up too", {{"P/inner/x.txt", false}, {"P/z.png", true}}, "P/inner", "key up option\nkey down\nkey return\n"},
      {"Ctrl+H shows hidden files", {{"P/.hidden.png", true}, {"P/z.txt", false}}, "P", "key h control\nkey up\nkey return\n"},
      {"the location field expands ~ and completes with Tab",
       {{"P/x.txt", false}, {"deep/only.png", true}}, "P",
       "key ~\nkey /\nkey d\nkey tab\nkey o\nkey tab\nkey return\n"},
      {"Ctrl+L opens the location field on the folder",
       {{"P/x.txt", false}, {"P/sub/pic.png", true}}, "P", "key l control\nkey s\nkey u\nkey tab\nkey return\nkey return\n"},
      {"a dropped file answers it", {{"P/x.txt", false}, {"elsewhere/drop.png", true}}, "P", "drop @/elsewhere/drop.png\n"},
  };
  // A fresh home for each case keeps one case's files out of another's list.
  for (const Case& c : cases) {
    std::string home = testing_support::TempDir();
    for (const auto& [path, picture] : c.files) {
      // Makes each parent folder from the outside in: for "P/inner/x.txt" first "P", then
      // "P/inner". The result of mkdir is ignored because an earlier file of the same case may
      // have made the folder already.
      for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir((home + "/" + path.substr(0, slash)).c_str(), 0755);
      // A decoy holds text even when it is named .png, so it can be chosen like a picture but does
      // not load as one.
      Write(home + "/" + path, picture ? ReadFile(Sample()) : std::string("just words\n"));
    }
    std::string keys = c.keys;
    // Each round searches from the start again, so the loop ends only because the home path itself
    // holds no '@'.
    for (size_t at; (at = keys.find('@')) != std::string::npos;) keys.replace(at, 1, home);
    Outcome r = RunIn(home, home + "/" + c.start, "chooser drawn\n" + keys + kThenAnimate);
    EXPECT_EQ(r.result.status, 0) << c.name << "\n" << r.result.errors;
    // The exit status alone would not tell the cases apart, since a wrong file only brings up
    // another chooser; the count of one is what proves the movement right.
    EXPECT_EQ(r.choosers, 1) << c.name << ": the picture was not what the chooser answered";
  }
}

TEST(DrawnChooser, WithoutItsKeyTheHiddenPictureIsNotReached) {
  // The counterpart of the Ctrl+H case: the same keys without it meet only the dimmed text file.
  std::string home = testing_support::TempDir();
  Folder(home + "/P");
  Write(home + "/P/.hidden.png", ReadFile(Sample()));
  Write(home + "/P/z.txt", "words\n");
  Outcome r = RunIn(home, home + "/P", std::string("chooser drawn\nkey up\nkey return\n") + kThenAnimate);
  EXPECT_EQ(r.result.status, 0) << r.result.errors;
  // One chooser would mean that the picture was reached, so here the count has to be higher.
  EXPECT_GT(r.choosers, 1);
}

// Pixels of the preview pane's words in the problem colour.
int ProblemInk(const Image& shot, const Rect& area) {
  // The area is relative to the dialog and excludes its right and bottom edges. Only exact matches
  // count, so blended shades of the colour are left out and the callers compare with a low
  // threshold.
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if (shot.Rgb(kLeft + x, kTop + y) == 0xB3261E) ++n;
  return n;
}

// Pixels of the picture box that are neither the pane nor the checkerboard.
int PictureInk(const Image& shot, const Rect& box) {
  int n = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x) {
      uint32_t c = shot.Rgb(kLeft + x, kTop + y);
      // A picture's own pixels in one of these three colours are left out as well. The count is
      // therefore a lower bound, fit for comparing with a threshold but not for an exact match.
      if (c != 0xF6F6F6 && c != 0xFFFFFF && c != 0xD9D9D9) ++n;
    }
  return n;
}

TEST(DrawnChooser, CapturesShowThePreviewTheMessagesAndTheDimmedRows) {
  std::string home = testing_support::TempDir();
  std::string p = home + "/P";
  Folder(p);
  std::string sample = ReadFile(Sample());
  // The names begin with a to d so that the order of the rows is fixed; the key presses and the
  // row numbers below depend on it.
  Write(p + "/a good.png", sample);
  Write(p + "/b words.png", "not a picture at all\n");
  // Half the bytes leave the header and some of the pixel data, so this one can be drawn in part,
  // unlike the words above.
  Write(p + "/c cut.png", sample.substr(0, sample.size() / 2));
  Write(p + "/d notes.txt", "words\n");
  std::string shots = testing_support::TempDir();
  // The first capture needs no key because opening the folder already selects its first file. Each
  // "key down" then moves on by one file.
  std::string script = "chooser drawn\n"
                       "capture " + shots + "/good.png\n"
                       "key down\ncapture " + shots + "/words.png\n"
                       "key down\ncapture " + shots + "/cut.png\n"
                       "quit\nexpect-exit 0\n";
  Outcome r = RunIn(home, p, script);
  ASSERT_EQ(r.result.status, 0) << r.result.errors;

  nav::ChooserLayout l = Layout();
  Rect box = nav::ChooserPreviewBox(l);
  // A Rect lists top, left, bottom, right, so this is the part of the preview pane from the
  // picture box down, where the words stand.
  Rect words{box.bottom, l.preview.left, l.preview.bottom, l.preview.right};
  Image good, wordsShot, cut;
  ASSERT_TRUE(testing_support::ReadPng(shots + "/good.png", &good));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/words.png", &wordsShot));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/cut.png", &cut));

  // The good picture: the pane holds the preview's own pixels where the picture is opaque.
  nav::Preview made = nav::MakePreview(p + "/a good.png", box.right - box.left, box.bottom - box.top);
  ASSERT_TRUE(made.drawn);
  // The smaller preview is centred in the box. The integer halves must round the way the drawing
  // does, or each comparison below would be off by a pixel.
  int x0 = box.left + (box.right - box.left - made.width) / 2, y0 = box.top + (box.bottom - box.top - made.height) / 2;
  int compared = 0;
  for (int y = 0; y < made.height; y += 5)
    for (int x = 0; x < made.width; x += 5) {
      // Pixels are stored row by row, with alpha in the top byte and red, green and blue below it.
      uint32_t px = made.pixels[size_t(y) * size_t(made.width) + size_t(x)];
      // Where the picture is not opaque the checkerboard shows through, so the screen's colour
      // differs from the preview's own.
      if ((px >> 24) != 0xFF) continue;
      ASSERT_EQ(good.Rgb(kLeft + x0 + x, kTop + y0 + y), px & 0xFFFFFF) << x << "," << y;
      ++compared;
    }
  // Without this, a preview with no opaque pixels would pass with nothing compared.
  EXPECT_GT(compared, 100);
  EXPECT_EQ(ProblemInk(good, words), 0);

  struct Expect {
    const char* name;
    const Image* shot;
    bool picture;  // some of it is drawn
  } expects[] = {{"not a picture", &wordsShot, false}, {"cut short", &cut, true}};
  for (const Expect& e : expects) {
    EXPECT_GT(ProblemInk(*e.shot, words), 20) << e.name << ": no message";
    // A file that is no picture must leave the box empty, while one cut short must show what could
    // be read beside its message.
    EXPECT_EQ(PictureInk(*e.shot, box) > 500, e.picture) << e.name;
  }

  // The text file's row is dimmed: its darkest ink is far lighter than a picture's row.
  auto darkest = [&](int row) {
    // Looks for the smallest blue value in a row, starting from the brightest possible. For grey
    // text one channel is enough to tell how dark it is.
    int best = 255;
    int y0row = l.list.top + 1 + row * l.rowHeight;
    // Stays two pixels inside the row at the top and bottom, so that its neighbours' ink is not
    // picked up.
    for (int y = y0row + 2; y < y0row + l.rowHeight - 2; ++y)
      for (int x = l.list.left + 28; x < l.list.left + 120; ++x) best = std::min(best, int(good.Rgb(kLeft + x, kTop + y) & 0xFF));
    return best;
  };
  // Rows: "..", the three pictures' names, the notes.
  EXPECT_LT(darkest(2), 0x60);
  // Row 2 is "b words.png", undimmed although it holds only text, and row 4 is the .txt file. Row
  // 1 is avoided because it is selected in this capture.
  EXPECT_GT(darkest(4), 0x90);
}

TEST(DrawnChooser, AFileThatFailedToLoadBringsTheChooserBackSayingWhy) {
  std::string home = testing_support::TempDir();
  std::string p = home + "/P";
  Folder(p);
  Write(p + "/broken.png", "words under a picture's name\n");
  Write(p + "/fine.png", ReadFile(Sample()));
  std::string shots = testing_support::TempDir();
  nav::ChooserLayout l = Layout();
  // However the broken file was handed out, the chooser after it is drawn with a line saying why.
  struct Case {
    const char* how;
    std::string script;
  } cases[] = {
      {"a scripted answer", "choose " + p + "/broken.png\nchooser drawn\n"},
      {"a drop onto the drawn chooser", "chooser drawn\ndrop " + p + "/broken.png\n"},
      {"a path typed into the location field", "chooser drawn\nkey /\nkey backspace\n"},
  };
  // The typed path, a key at a time.
  for (char c : p + "/broken.png") cases[2].script += std::string("key ") + (c == ' ' ? "space" : std::string(1, c)) + "\n";
  // Return submits the path, so the broken file is handed out only after its last character is in
  // the field.
  cases[2].script += "key return\n";
  for (const Case& c : cases) {
    // The capture is taken while the second chooser is up. "cancel" then dismisses it, and the
    // scripted choice of the good file answers the third.
    Outcome r = RunIn(home, p, c.script + "capture " + shots + "/again.png\ncancel\nchoose " + p +
                                   "/fine.png\nticks 5\nquit\nexpect-exit 0\n");
    ASSERT_EQ(r.result.status, 0) << c.how << "\n" << r.result.errors;
    EXPECT_EQ(r.choosers, 3) << c.how;  // the broken file's, the one that says why, the fine one's
    Image again;
    // Each case captures to the same path, so the image has to be read before the next case
    // replaces it.
    ASSERT_TRUE(testing_support::ReadPng(shots + "/again.png", &again));
    EXPECT_GT(ProblemInk(again, l.notice), 20) << c.how;
  }
  // A cancel forgets it: the next chooser says nothing.
  Outcome quiet = RunIn(home, p, "cancel\nchooser drawn\ncapture " + shots + "/quiet.png\nquit\nexpect-exit 0\n");
  ASSERT_EQ(quiet.result.status, 0) << quiet.result.errors;
  Image q;
  ASSERT_TRUE(testing_support::ReadPng(shots + "/quiet.png", &q));
  EXPECT_EQ(ProblemInk(q, l.notice), 0);
}

// Script lines typing `text` a key at a time.
std::string Typed(const std::string& text) {
  std::string keys;
  // A space is sent by name: "a b" becomes "key a", "key space", "key b".
  for (char c : text) keys += std::string("key ") + (c == ' ' ? "space" : std::string(1, c)) + "\n";
  return keys;
}

// Pixels of dark ink (text) in an area of the dialog's content.
int DarkInk(const Image& shot, const Rect& area) {
  // Only the blue byte is tested. The problem colour B3261E has blue 1E and so counts as dark too,
  // while the highlight 3474D8, with blue D8, does not.
  int n = 0;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x)
      if ((shot.Rgb(kLeft + x, kTop + y) & 0xFF) < 0x60) ++n;
  return n;
}

TEST(DrawnChooser, TheLocationFieldTakesAPathListsCandidatesAndItsMessagesGo) {
  std::string home = testing_support::TempDir();
  Folder(home + "/P");
  std::string there = home + "/elsewhere";
  Folder(there);
  // Two of the names begin with "ph", so Tab after it is ambiguous; "pic.png" shares only the "p"
  // and must not be listed.
  for (const char* name : {"photo one.png", "photo two.png", "zebra.png", "pic.png"})
    Write(there + "/" + name, ReadFile(Sample()));
  std::string shots = testing_support::TempDir();
  // One run covers it all: the opened field, the candidates, a path that is missing and one that
  // is right. Before each new path "key a control" selects the old text, so that typing replaces
  // it.
  std::string script = "chooser drawn\nkey l control\ncapture " + shots + "/opened.png\n" + Typed(there + "/ph") +
                       "key tab\nkey tab\ncapture " + shots + "/candidates.png\n"
                       "key a control\n" + Typed(there + "/nothing.png") + "key return\ncapture " + shots +
                       "/error.png\nkey left\ncapture " + shots + "/moved.png\n"
                       "key a control\n" + Typed(there + "/pic.png") + "key return\n" + kThenAnimate;
  Outcome r = RunIn(home, home + "/P", script);
  ASSERT_EQ(r.result.status, 0) << r.result.errors;
  // The count stays at one even though a missing path was submitted first: that error leaves the
  // same chooser up.
  EXPECT_EQ(r.choosers, 1) << "the typed path did not reach the picture";

  nav::ChooserLayout l = Layout();
  Image opened, candidates, error, moved;
  ASSERT_TRUE(testing_support::ReadPng(shots + "/opened.png", &opened));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/candidates.png", &candidates));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/error.png", &error));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/moved.png", &moved));
  // Ctrl+L shows the folder's path selected, so that typing replaces it.
  int selected = 0;
  for (int y = l.title.top; y < l.title.bottom; ++y)
    for (int x = l.title.left; x < l.title.right; ++x)
      if (opened.Rgb(kLeft + x, kTop + y) == 0xB9D3F5) ++selected;
  EXPECT_GT(selected, 300);
  // The ambiguous Tab lists its two candidates and nothing else.
  auto row = [&l](int i) {
    // The area of one candidate's row, in the Rect order top, left, bottom, right. The casts are
    // needed because braces do not accept an int narrowed to SInt16.
    return Rect{SInt16(l.list.top + 1 + i * l.rowHeight), SInt16(l.list.left + 24), SInt16(l.list.top + 1 + (i + 1) * l.rowHeight),
                SInt16(l.scrollBar.left - 4)};
  };
  // The first is selected (its text on the highlight), the second drawn plainly.
  int highlight = 0, text = 0;
  for (int y = row(0).top; y < row(0).bottom; ++y)
    for (int x = row(0).left; x < row(0).right; ++x) {
      uint32_t c = candidates.Rgb(kLeft + x, kTop + y);
      highlight += c == 0x3474D8;
      text += c == 0xFFFFFF;
    }
  EXPECT_GT(highlight, 1000);
  EXPECT_GT(text, 20);
  EXPECT_GT(DarkInk(candidates, row(1)), 20);
  EXPECT_EQ(DarkInk(candidates, row(2)), 0);
  // The path that is not there says so in the problem colour, until the next key.
  EXPECT_GT(ProblemInk(error, l.notice), 20);
  // "key left" changes no text, which shows that the message goes with any movement and does not
  // wait for an edit.
  EXPECT_EQ(ProblemInk(moved, l.notice), 0);
}

// The script goes from the list back to the places, up from P to Sample pictures, opens that, tabs
// forward to the list and opens its entry. P holds only a text file, so the picture can come from
// nowhere else.
TEST(DrawnChooser, TabMovesAVisibleFocusAndReturnOpensTheFocusedPlace) {
  std::string home = testing_support::TempDir();
  Folder(home + "/P");
  Write(home + "/P/notes.txt", "words\n");
  std::string shots = testing_support::TempDir();
  // Places: Home, Sample pictures (the build's), P. The places start focused on the shown one.
  std::string script = "chooser drawn\ncapture " + shots + "/list.png\nkey tab shift\ncapture " + shots +
                       "/places.png\nkey up\nkey return\nkey tab\nkey return\n" + kThenAnimate;
  Outcome r = RunIn(home, home + "/P", script);
  ASSERT_EQ(r.result.status, 0) << r.result.errors;
  EXPECT_EQ(r.choosers, 1) << "Return on the focused place did not reach the sample";
  nav::ChooserLayout l = Layout();
  // Counts focus-coloured pixels in a band 4 pixels wide around the area. Its inside is skipped,
  // so nothing drawn in the list or the places can pass for the ring.
  auto ring = [](const Image& shot, const Rect& around) {
    int n = 0;
    for (int y = around.top - 4; y < around.bottom + 4; ++y)
      for (int x = around.left - 4; x < around.right + 4; ++x)
        if (!(x >= around.left && x < around.right && y >= around.top && y < around.bottom) &&
            shot.Rgb(kLeft + x, kTop + y) == 0x6A9BE6)
          ++n;
    return n;
  };
  Image list, places;
  ASSERT_TRUE(testing_support::ReadPng(shots + "/list.png", &list));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/places.png", &places));
  EXPECT_GT(ring(list, l.list), 200);
  // Both captures are checked both ways, so a ring that is drawn on the new area but left behind
  // on the old one fails too.
  EXPECT_EQ(ring(list, l.places), 0);
  EXPECT_GT(ring(places, l.places), 200);
  EXPECT_EQ(ring(places, l.list), 0);
}

TEST(DrawnChooser, AfterACancelItSaysWhyItCameBackAndLongMessagesWrap) {
  std::string home = testing_support::TempDir();
  Folder(home + "/P");
  std::string shots = testing_support::TempDir();
  // The file does not exist, and its path is long enough that a message naming it needs more than
  // one line.
  std::string missing = home + "/a/long/path/that/is/not/there/at/all/so/that/its/message/cannot/fit/one/line.png";
  std::string script = "chooser drawn\ncapture " + shots + "/first.png\nkey escape\ncapture " + shots +
                       "/again.png\nkey l control\n" + Typed(missing) + "key return\ncapture " + shots +
                       "/long.png\nquit\nexpect-exit 0\n";
  Outcome r = RunIn(home, home + "/P", script);
  ASSERT_EQ(r.result.status, 0) << r.result.errors;
  nav::ChooserLayout l = Layout();
  Image first, again, wrapped;
  ASSERT_TRUE(testing_support::ReadPng(shots + "/first.png", &first));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/again.png", &again));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/long.png", &wrapped));
  // The hint must be missing at first, or its ink in the later captures would prove nothing about
  // the cancel.
  EXPECT_EQ(DarkInk(first, l.hint), 0);
  EXPECT_GT(DarkInk(again, l.hint), 200) << "no word after the cancel";
  // The message takes two lines, the second ending well inside the area: nothing is cut.
  int middle = (l.notice.top + l.notice.bottom) / 2;
  // The notice is split at half its height, and ink in both halves shows that the message went on
  // to a second line.
  Rect upper = l.notice, lower = l.notice;
  upper.bottom = SInt16(middle);
  lower.top = SInt16(middle);
  EXPECT_GT(ProblemInk(wrapped, upper), 50);
  EXPECT_GT(ProblemInk(wrapped, lower), 50);
  EXPECT_GT(DarkInk(wrapped, l.hint), 200) << "the hint stays while the chooser is up";
}

TEST(DrawnChooser, ItLaysItselfOutAgainWhenTheScreenChangesSize) {
  std::string home = testing_support::TempDir();
  Folder(home + "/P");
  Write(home + "/P/a.png", ReadFile(Sample()));
  std::string shots = testing_support::TempDir();
  // The screen changes while the chooser is up. The Return after the second change shows that it
  // still answers keys once it has been laid out anew.
  Outcome r = RunIn(home, home + "/P",
                    "chooser drawn\nscreen 640 480\ncapture " + shots + "/small.png\nscreen 1024 768\ncapture " + shots +
                        "/large.png\nkey return\n" + kThenAnimate);
  ASSERT_EQ(r.result.status, 0) << r.result.errors;
  EXPECT_EQ(r.choosers, 1);
  Image small, large;
  ASSERT_TRUE(testing_support::ReadPng(shots + "/small.png", &small));
  ASSERT_TRUE(testing_support::ReadPng(shots + "/large.png", &large));
  ASSERT_EQ(small.width, 640);
  ASSERT_EQ(large.width, 1024);
  // Open, the default button, in the highlight colour: wholly on the small screen, where the
  // dialog for it puts it, and back in its place on the large one.
  auto openButton = [](const Image& shot, int width, int height) {
    // Repeats the placement behind kLeft and kTop, with limits for a small screen: at 640 x 480
    // the dialog is at most 624 x 400. At that size it starts at x = 8 and y = 22 + 58 / 3 = 41.
    int w = std::min(nav::kChooserWidth, width - 16), h = std::min(nav::kChooserHeight, height - 80);
    // The max keeps the top at or below the menu bar when the dialog is taller than the space
    // left.
    int left = (width - w) / 2, top = 22 + std::max(0, (height - 22 - h) / 3);
    Rect b = nav::ChooserLayoutFor(w, h).openButton;
    int n = 0;
    // Four pixels are left out on each side, so the button's edge does not matter.
    for (int y = b.top + 4; y < b.bottom - 4; ++y)
      for (int x = b.left + 4; x < b.right - 4; ++x) n += shot.Rgb(left + x, top + y) == 0x3474D8;
    return n;
  };
  EXPECT_GT(openButton(small, 640, 480), 500);
  EXPECT_GT(openButton(large, 1024, 768), 500);
}

TEST(ChooserPreview, WhatItMakesOfEachFile) {
  std::string dir = testing_support::TempDir();
  std::string sample = ReadFile(Sample());
  Write(dir + "/good.png", sample);
  Write(dir + "/words.png", "just words\n");
  Write(dir + "/words.txt", "just words\n");
  Write(dir + "/cut.png", sample.substr(0, sample.size() / 2));
  Write(dir + "/empty.png", "");
  Write(dir + "/keyed.bmp", GreenAndRedBmp());
  std::string jpeg = ReadFile(testing_support::SourcePath("tests/fixtures/pictures/quad.jpg"));
  // Cut within the scan: the header reads, the pixels stop.
  size_t scan = jpeg.find("\xFF\xDA");
  ASSERT_NE(scan, std::string::npos);
  // Keeps half of what follows the marker, so all the headers before it are whole.
  Write(dir + "/cut.jpg", jpeg.substr(0, scan + (jpeg.size() - scan) / 2));
  Write(dir + "/padded.jpg", jpeg + std::string(16, '\0'));  // bytes after the end mark are no damage
  // A progressive JPEG's frame made 6000 x 6000: its coefficients alone would take 108 MB.
  std::string progressive = ReadFile(testing_support::SourcePath("tests/fixtures/pictures/quad_progressive.jpg"));
  const size_t frame = progressive.find("\xFF\xC2");
  ASSERT_NE(frame, std::string::npos);
  // After the two marker bytes come a two-byte length and one byte of precision, so the height is
  // at 5 and the width at 7. Both are big-endian: 6000 is 17 70.
  for (size_t at : {frame + 5, frame + 7}) progressive[at] = char(6000 >> 8), progressive[at + 1] = char(6000 & 0xFF);
  Write(dir + "/progressive.jpg", progressive);
  Write(dir + "/huge.bmp", HugeBmp());
  Write(dir + "/huge.png", HugePng());
  std::string palette = testing_support::SourcePath("tests/fixtures/pictures/palette8.png");
  // keyed: the thousandths keyed out (-1 unknown), as a range.
  struct Case {
    std::string path;
    bool drawn;
    // Not tied to being drawn: the progressive JPEG is recognised yet not drawn, while the two
    // huge files get no format.
    const char* format;
    bool sixteen;
    // The exact words, empty when nothing is wrong. A picture cut short has a problem and is still
    // drawn.
    const char* problem;
    // The defaults demand exactly -1, the unknown value. The range 0 to 1000 accepts any known
    // value, and the two-pixel BMP must give 500 because one of its pixels is green.
    int keyedMin = -1, keyedMax = -1;
  } cases[] = {
      {dir + "/good.png", true, "PNG", false, "", 300, 900},
      {dir + "/words.png", false, "", false, "not a picture Rotalune can open"},
      {dir + "/words.txt", false, "", false, "not a picture Rotalune can open"},
      {dir + "/cut.png", true, "PNG", false, "damaged: the file ends early"},
      {dir + "/empty.png", false, "", false, "the file is empty"},
      {dir + "/missing.png", false, "", false, "the file cannot be found"},
      {palette, true, "PNG", true, "", 0, 1000},
      {dir + "/keyed.bmp", true, "BMP", false, "", 500, 500},
      {dir + "/cut.jpg", true, "JPEG", false, "damaged: the file ends early"},
      {dir + "/padded.jpg", true, "JPEG", false, "", 0, 0},  // lossy: no pixel is pure green
      {dir + "/progressive.jpg", false, "JPEG", false, "too large to preview"},
      {dir + "/huge.bmp", false, "", false, "too large: 40000 \xC3\x97 30000 pixels, at most 32767"},
      {dir + "/huge.png", false, "", false, "too large: 40000 \xC3\x97 30000 pixels, at most 32767"},
  };
  for (const Case& c : cases) {
    nav::Preview p = nav::MakePreview(c.path, 200, 100);
    EXPECT_EQ(p.drawn, c.drawn) << c.path;
    EXPECT_EQ(p.format, c.format) << c.path;
    EXPECT_EQ(p.sixteenBit, c.sixteen) << c.path;
    EXPECT_EQ(p.problem, c.problem) << c.path;
    EXPECT_GE(p.keyedPermille, c.keyedMin) << c.path;
    EXPECT_LE(p.keyedPermille, c.keyedMax) << c.path;
    // The checks below divide by the preview's and the picture's heights, which mean something
    // only when something was drawn.
    if (!c.drawn) continue;
    // Proportions kept inside the box.
    EXPECT_LE(p.width, 200);
    EXPECT_LE(p.height, 100);
    // The tolerance allows for whole pixels: 400 x 300 fitted into 200 x 100 is about 133 x 100, a
    // ratio of 1.33 rather than 1.3333.
    EXPECT_NEAR(double(p.width) / p.height, double(p.pictureWidth) / p.pictureHeight, 0.05) << c.path;
    EXPECT_EQ(p.pixels.size(), size_t(p.width) * size_t(p.height));
  }
  nav::Preview good = nav::MakePreview(dir + "/good.png", 200, 100);
  EXPECT_EQ(good.pictureWidth, 400);
  EXPECT_EQ(good.pictureHeight, 300);
  EXPECT_EQ(good.height, 100);

  // Pure green is keyed out, other colours stay opaque.
  nav::Preview keyed = nav::MakePreview(dir + "/keyed.bmp", 2, 1);
  // The box is the picture's own size, 2 x 1, so no scaling can blend the green pixel with the red
  // one.
  ASSERT_EQ(keyed.pixels.size(), 2u);
  // A keyed pixel is zero as a whole, its colour included, not just its alpha.
  EXPECT_EQ(keyed.pixels[0], 0u);
  EXPECT_EQ(keyed.pixels[1], 0xFFFF0000u);
}

TEST(ChooserPreview, ItSaysHowMuchWillBeTransparent) {
  const struct {
    int permille;
    const char* words;
  } kCases[] = {{-1, ""},
                {0, "No pure green: nothing will be transparent"},
                {3, "Under 1% pure green, to be transparent"},
                {624, "About 62% pure green, to be transparent"},
                {1000, "About 100% pure green, to be transparent"}};
  // An unknown share gives no words at all, unlike a known zero. A small share such as 3
  // thousandths is put as under 1%, so that it does not read as none.
  for (const auto& c : kCases) EXPECT_EQ(nav::ChooserKeyedWords(c.permille), c.words) << c.permille;

  // In the drawn chooser the line stands below the picture's size, kind and depth.
  std::string home = testing_support::TempDir();
  Folder(home + "/P");
  Write(home + "/P/lossy.jpg", ReadFile(testing_support::SourcePath("tests/fixtures/pictures/quad.jpg")));
  std::string shots = testing_support::TempDir();
  Outcome r = RunIn(home, home + "/P", "chooser drawn\ncapture " + shots + "/lossy.png\nquit\nexpect-exit 0\n");
  ASSERT_EQ(r.result.status, 0) << r.result.errors;
  Image shot;
  ASSERT_TRUE(testing_support::ReadPng(shots + "/lossy.png", &shot));
  nav::ChooserLayout l = Layout();
  Rect box = nav::ChooserPreviewBox(l);
  // Skips 8 pixels below the picture box and the 60 that the three lines before it take.
  int fourth = box.bottom + 8 + 60;
  EXPECT_GT(DarkInk(shot, Rect{SInt16(fourth), SInt16(l.preview.left + 8), SInt16(fourth + 36), SInt16(l.preview.right - 8)}), 40);
  // Having no pure green is information, not a fault, so nothing in the pane may be in the problem
  // colour.
  EXPECT_EQ(ProblemInk(shot, l.preview), 0);
}

TEST(ChooserPreview, TheWorkerAnswersOnlyTheLatestRequestOfASlot) {
  std::string sample = Sample();
  // The two requests for one slot differ in box size, so the width of the answer tells which of
  // them was served: 60 belongs to ticket 2.
  nav::RequestPreview(nav::PreviewSlot::Selection, 1, sample, 50, 50);
  nav::RequestPreview(nav::PreviewSlot::Selection, 2, sample, 60, 60);
  nav::RequestPreview(nav::PreviewSlot::Notice, 7, "/no/such/file.png", 1, 1);
  // Waiting first makes the loop below see the finished answers; without it TakePreview could
  // report nothing while the work is still going on.
  nav::WaitForPreviews();
  std::vector<std::pair<int, uint64_t>> got;
  nav::PreviewSlot slot;
  uint64_t ticket;
  nav::Preview p;
  while (nav::TakePreview(&slot, &ticket, &p)) {
    got.push_back({int(slot), ticket});
    if (slot == nav::PreviewSlot::Selection) EXPECT_EQ(p.width, 60);
    else EXPECT_EQ(p.problem, "the file cannot be found");
  }
  // Sorted because the order in which the two slots are answered does not matter here. In the
  // expected pairs 0 is Selection and 1 is Notice.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::pair<int, uint64_t>>{{0, 2}, {1, 7}}));
}

TEST(DesktopEntry, OffersEveryFormatTheImportersReadAndPassesTheFile) {
  // A new decoder fails here until its type is added to the entry, so file managers offer it.
  const std::map<std::string, std::vector<std::string>> kTypes = {
      {"jpeg", {"image/jpeg"}}, {"png", {"image/png", "image/apng"}}, {"gif", {"image/gif"}},
      {"tiff", {"image/tiff"}}, {"webp", {"image/webp"}}, {"bmp", {"image/bmp", "image/x-bmp"}},
      {"pict", {"image/x-pict"}}, {"macpaint", {"image/x-macpaint"}}, {"sgi", {"image/x-sgi"}},
      {"psd", {"image/vnd.adobe.photoshop"}}, {"qtif", {"image/x-quicktime"}}};
  std::string entry = ReadFile(testing_support::SourcePath("data/io.github.rotalune.Rotalune.desktop"));
  size_t at = entry.find("\nMimeType=");
  ASSERT_NE(at, std::string::npos);
  // "\nMimeType=" is 10 characters long, so the value starts at at + 10. The search for the line's
  // end starts at at + 1 to pass over the newline that the match itself begins with.
  std::string line = entry.substr(at + 10, entry.find('\n', at + 1) - at - 10);
  // The list of decoders ends with a null pointer.
  for (const importers::Decoder* const* d = importers::AllDecoders(); *d; ++d) {
    auto it = kTypes.find((*d)->name);
    ASSERT_NE(it, kTypes.end()) << (*d)->name << " has no MIME type here";
    // The semicolon is part of the match, so a type cannot be satisfied by a longer one that
    // merely begins with it.
    for (const std::string& type : it->second) EXPECT_NE(line.find(type + ";"), std::string::npos) << type;
  }
  // The newlines on both sides make this match the whole line. In a desktop entry %f stands for a
  // single file.
  EXPECT_NE(entry.find("\nExec=rotalune %f\n"), std::string::npos);
}

}  // namespace
