// The chrome's text interface: what every layout engine behind it must give the chooser and the
// chrome alike.
#include <gtest/gtest.h>

#include <cairo.h>

#include <string>
#include <vector>

#include "platform/chrome/chrome.h"

namespace {

// Most neighbouring cases straddle a change of length: 0x7F is the last code point of one byte and
// 0x80 the first of two, and so on at 0x7FF and 0xFFFF. 0x10FFFF is the last code point Unicode
// has, so 0x110000 must give an empty string.
TEST(Text, CodePointsEncodeAtEachLengthBoundary) {
  struct Case {
    uint32_t cp;
    std::string utf8;
  };
  const Case cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(chrome::Utf8OfCodePoint(c.cp), c.utf8) << std::hex << c.cp;
}

TEST(Text, InvalidBytesBecomeReplacementCharacters) {
  EXPECT_EQ(chrome::ValidUtf8("Caf\xC3\xA9"), "Caf\xC3\xA9");
  // The literal is split before "b" because a hex escape swallows every hex digit that follows it,
  // and b is one.
  EXPECT_EQ(chrome::ValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // One replacement for each byte of a cut sequence.
  EXPECT_EQ(chrome::ValidUtf8("cut\xE2\x82"), "cut\xEF\xBF\xBD\xEF\xBF\xBD");
}

// A precomposed accent has to be split off its letter, while a decomposed one is already a
// combining mark (U+0301, bytes CC 81) after the letter; both spellings must fold to the same
// text.
TEST(Text, FoldingDropsCaseAndAccents) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"\xC3\x89t\xC3\xA9", "ete"},                  // Été, precomposed
      {"E\xCC\x81t\x65\xCC\x81", "ete"},             // Été, decomposed
      {"IMG_0042.JPG", "img_0042.jpg"},
      {"\xC3\x85ngstr\xC3\xB6m", "angstrom"},        // Ångström
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // Σοφία
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // Hebrew has no case
  };
  for (const Case& c : cases) EXPECT_EQ(chrome::FoldedWithoutMarks(c.in), c.out) << c.in;
}

// Member order matters: the surface is made over `pixels` and the context over the surface, and
// members are initialised as declared. The destructor undoes this in reverse, and `pixels` is
// freed only after its body has run.
struct Canvas {
  static constexpr int kWidth = 400, kHeight = 30;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFFFFFFFF);
  cairo_surface_t* surface = chrome::WrapPixels(pixels.data(), kWidth, kHeight, kWidth * 4);
  cairo_t* cr = cairo_create(surface);
  ~Canvas() {
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  // The columns holding ink, as [first, last], or {-1, -1}.
  std::pair<int, int> InkColumns() {
    // Cairo may hold drawing back, so it is flushed before the memory is read directly.
    cairo_surface_flush(surface);
    int first = -1, last = -1;
    for (int x = 0; x < kWidth; ++x) {
      for (int y = 0; y < kHeight; ++y) {
        // Text is black on white, so one channel is enough; an antialiased pixel counts as ink
        // once it is more than half dark.
        if ((pixels[size_t(y) * kWidth + x] & 0xFF) < 0x80) {
          if (first < 0) first = x;
          last = x;
          break;
        }
      }
    }
    return {first, last};
  }
};

TEST(Text, LinesTooLongAreCutInsideTheirBox) {
  const std::string longName(80, 'W');
  for (auto where : {chrome::Ellipsize::End, chrome::Ellipsize::Middle, chrome::Ellipsize::Start}) {
    Canvas c;
    chrome::DrawLine(c.cr, longName, chrome::Font::Regular, 10, 0, 150, Canvas::kHeight, where, 0x000000);
    auto [first, last] = c.InkColumns();
    EXPECT_GE(first, 10);
    EXPECT_LE(last, 160);
    EXPECT_GT(last, 120) << "the cut line should still fill most of its box";
  }
}

TEST(Text, ShortLinesAreDrawnWholeFromTheLeftWhateverTheirDirection) {
  const std::string names[] = {"abc", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"};  // and שלום
  for (const std::string& name : names) {
    Canvas c;
    chrome::DrawLine(c.cr, name, chrome::Font::Regular, 10, 0, 300, Canvas::kHeight, chrome::Ellipsize::End,
                     0x000000);
    auto [first, last] = c.InkColumns();
    EXPECT_GE(first, 10) << name;
    // Right-to-left text aligned to the right of its box would have its ink near column 310; four
    // columns allow for the first glyph's side bearing.
    EXPECT_LT(first, 14) << name;
    EXPECT_LT(last, 10 + chrome::TextWidth(name, chrome::Font::Regular) + 2) << name;
  }
}

TEST(Text, BoldIsWiderAndSmallIsShorter) {
  const std::string text = "Open a picture";
  EXPECT_GT(chrome::TextWidth(text, chrome::Font::Bold), chrome::TextWidth(text, chrome::Font::Regular));
  EXPECT_LT(chrome::LineHeight(chrome::Font::Small), chrome::LineHeight(chrome::Font::Regular));
}

}  // namespace
