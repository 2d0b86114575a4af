// The desktop host's frame difference: what it reports, copied onto what the display showed, must
// give the new frame exactly, and it must report little where little changed.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/host/frame_diff.h"

namespace {

// A screen with a stride wider than its rows, as a host may be given.
struct Frame {
  int width, height, strideWords;
  std::vector<uint32_t> words;
  Frame(int w, int h) : width(w), height(h), strideWords(w + 3), words(size_t(strideWords) * size_t(h), 0) {}
  uint32_t& at(int x, int y) { return words[size_t(y) * size_t(strideWords) + size_t(x)]; }
  int stride() const { return strideWords * 4; }
};

host::Area Whole(const Frame& f) { return host::Area{0, 0, f.width, f.height}; }

long AreaOf(const std::vector<host::Area>& parts) {
  long sum = 0;
  for (const host::Area& a : parts) sum += long(a.width) * a.height;
  return sum;
}

// Copies the reported parts of `now` onto `shown`, checking they are disjoint, ordered and
// inside `area`.
void Apply(const std::vector<host::Area>& parts, Frame& now, Frame& shown, host::Area area) {
  int lastBottom = area.y;
  for (const host::Area& a : parts) {
    ASSERT_GT(a.width, 0);
    ASSERT_GT(a.height, 0);
    ASSERT_GE(a.x, area.x);
    ASSERT_GE(a.y, lastBottom) << "parts overlap or are out of order";
    ASSERT_LE(a.x + a.width, area.x + area.width);
    ASSERT_LE(a.y + a.height, area.y + area.height);
    lastBottom = a.y + a.height;
    for (int y = a.y; y < a.y + a.height; ++y)
      for (int x = a.x; x < a.x + a.width; ++x) shown.at(x, y) = now.at(x, y);
  }
}

// Until the display's pixels are known, all of them go, whatever area was redrawn.
TEST(FrameDiff, FirstCallAndAfterForgetReportTheWholeScreen) {
  Frame f(64, 40);
  host::FrameDiff diff;
  const host::Area area{5, 7, 30, 20};
  auto parts = diff.Update(f.words.data(), f.stride(), f.width, f.height, area);
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].x, 0);
  EXPECT_EQ(parts[0].y, 0);
  EXPECT_EQ(parts[0].width, 64);
  EXPECT_EQ(parts[0].height, 40);
  EXPECT_TRUE(diff.Update(f.words.data(), f.stride(), f.width, f.height, area).empty());
  diff.Forget();
  EXPECT_EQ(AreaOf(diff.Update(f.words.data(), f.stride(), f.width, f.height, area)), 64L * 40);
  // Another screen size is another screen.
  Frame g(65, 40);
  EXPECT_EQ(AreaOf(diff.Update(g.words.data(), g.stride(), g.width, g.height, Whole(g))), 65L * 40);
}

TEST(FrameDiff, AreaIsClippedToTheScreen) {
  Frame f(50, 30);
  host::FrameDiff diff;
  diff.Update(f.words.data(), f.stride(), f.width, f.height, Whole(f));
  f.at(0, 0) = 1;
  f.at(49, 29) = 2;
  auto parts = diff.Update(f.words.data(), f.stride(), f.width, f.height, host::Area{-10, -10, 100, 100});
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].x, 0);
  EXPECT_EQ(parts[0].y, 0);
  EXPECT_EQ(parts[1].x, 49);
  EXPECT_EQ(parts[1].y, 29);
  EXPECT_EQ(AreaOf(parts), 2);
  EXPECT_TRUE(diff.Update(f.words.data(), f.stride(), f.width, f.height, host::Area{60, 0, 10, 10}).empty());
}

// Single pixels at the awkward places: row ends, chunk edges either side, the last column.
TEST(FrameDiff, OnePixelChangesAreFoundExactly) {
  const int kW = 83, kH = 21;
  const int columns[] = {0, 1, 15, 16, 17, 31, 32, 47, 66, 67, 81, 82};
  for (int x : columns) {
    for (int y : {0, 7, 8, 20}) {
      Frame now(kW, kH), shown(kW, kH);
      host::FrameDiff diff;
      diff.Update(now.words.data(), now.stride(), kW, kH, Whole(now));
      now.at(x, y) = 0xFF123456;
      auto parts = diff.Update(now.words.data(), now.stride(), kW, kH, Whole(now));
      ASSERT_EQ(parts.size(), 1u) << x << "," << y;
      EXPECT_EQ(parts[0].x, x);
      EXPECT_EQ(parts[0].y, y);
      EXPECT_EQ(parts[0].width, 1);
      EXPECT_EQ(parts[0].height, 1);
      // Taken into the copy: the same frame again reports nothing.
      EXPECT_TRUE(diff.Update(now.words.data(), now.stride(), kW, kH, Whole(now)).empty());
    }
  }
}

// Changes outside the area reported are not looked at; inside it, a change is found even when
// pixels outside it also changed.
TEST(FrameDiff, LooksOnlyInsideTheArea) {
  Frame f(40, 40);
  host::FrameDiff diff;
  diff.Update(f.words.data(), f.stride(), f.width, f.height, Whole(f));
  f.at(2, 2) = 9;
  f.at(30, 30) = 9;
  auto parts = diff.Update(f.words.data(), f.stride(), f.width, f.height, host::Area{20, 20, 20, 20});
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].x, 30);
  EXPECT_EQ(parts[0].y, 30);
  // (2, 2) is still unknown to the copy, so it shows up once its area is reported.
  parts = diff.Update(f.words.data(), f.stride(), f.width, f.height, Whole(f));
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].x, 2);
  EXPECT_EQ(parts[0].y, 2);
}

// Rows that were all one colour are compared with that colour, not with what was sent: each
// case changes such rows in one way and must get exactly the changed pixels back.
TEST(FrameDiff, RowsOfOneColourStillShowEveryChange) {
  struct Case {
    const char* what;
    void (*setup)(Frame&);  // on a black frame, before the rows are learnt
    host::Area first;       // the area of the frame that makes the rows known as one colour
    host::Area then;        // the area of the frame that changes them
    void (*change)(Frame&);
    long changedPixels;
  };
  auto none = [](Frame&) {};
  const Case cases[] = {
      {"one pixel", none, {0, 0, 48, 20}, {0, 0, 48, 20}, [](Frame& f) { f.at(47, 5) = 0xFFFFFFFF; }, 1},
      {"a new background", none, {0, 0, 48, 20}, {0, 0, 48, 20},
       [](Frame& f) {
         for (int y = 0; y < f.height; ++y)
           for (int x = 0; x < f.width; ++x) f.at(x, y) = 0xFF808080;
       },
       48L * 20},
      {"inside a narrower area", none, {0, 0, 48, 20}, {10, 3, 7, 2}, [](Frame& f) { f.at(16, 4) = 1; }, 1},
      // Row 9 is one colour only inside the first area: past it lies a pixel that did not change.
      {"in a wider area", [](Frame& f) { f.at(40, 9) = 5; }, {8, 0, 20, 20}, {0, 0, 48, 20},
       [](Frame& f) { f.at(2, 9) = 1, f.at(20, 9) = 2; }, 19},
      {"back to the colour", [](Frame& f) { f.at(30, 0) = 7; }, {0, 0, 48, 20}, {0, 0, 48, 20},
       [](Frame& f) { f.at(30, 0) = 0xFF000000; }, 1},
  };
  for (const Case& c : cases) {
    Frame now(48, 20), shown(48, 20);
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 48; ++x) now.at(x, y) = 0xFF000000;
    c.setup(now);
    host::FrameDiff diff;
    Apply(diff.Update(now.words.data(), now.stride(), 48, 20, Whole(now)), now, shown, Whole(now));
    // A frame that changes nothing lets the diff learn which rows are one colour.
    EXPECT_TRUE(diff.Update(now.words.data(), now.stride(), 48, 20, c.first).empty()) << c.what;
    c.change(now);
    const auto& parts = diff.Update(now.words.data(), now.stride(), 48, 20, c.then);
    EXPECT_EQ(AreaOf(parts), c.changedPixels) << c.what;
    ASSERT_NO_FATAL_FAILURE(Apply(parts, now, shown, c.then));
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 48; ++x) ASSERT_EQ(shown.at(x, y), now.at(x, y)) << c.what << " at " << x << "," << y;
    EXPECT_TRUE(diff.Update(now.words.data(), now.stride(), 48, 20, Whole(now)).empty()) << c.what;
  }
}

// Random moving blocks over a still background, as the animation is: whatever the diff reports,
// copied onto the display's pixels, reproduces every frame, and it reports far less than all.
TEST(FrameDiff, ReportedPartsReproduceEveryFrame) {
  const int kW = 200, kH = 150;
  std::mt19937 random(7);
  Frame now(kW, kH), shown(kW, kH);
  host::FrameDiff diff;
  Apply(diff.Update(now.words.data(), now.stride(), kW, kH, Whole(now)), now, shown, Whole(now));
  long reported = 0;
  for (int frame = 0; frame < 300; ++frame) {
    host::Area area = Whole(now);
    if (frame % 5 == 4) {
      // Sometimes only part of the screen was redrawn and reported, and some of it changed.
      area = host::Area{90, 95, 40, 10};
      for (int k = 0; k < 20; ++k) now.at(90 + int(random() % 40), 95 + int(random() % 10)) = uint32_t(random());
    } else {
      for (uint32_t& w : now.words) w = 0xFF000000;
      for (int block = 0; block < 3; ++block) {
        int bw = 1 + int(random() % 30), bh = 1 + int(random() % 30);
        int bx = int(random() % (kW - bw)), by = int(random() % (kH - bh));
        for (int y = by; y < by + bh; ++y)
          for (int x = bx; x < bx + bw; ++x) now.at(x, y) = 0xFF000000 | uint32_t(random());
      }
    }
    const auto& parts = diff.Update(now.words.data(), now.stride(), kW, kH, area);
    reported += AreaOf(parts);
    ASSERT_NO_FATAL_FAILURE(Apply(parts, now, shown, area));
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) ASSERT_EQ(shown.at(x, y), now.at(x, y)) << "frame " << frame << " at " << x << "," << y;
  }
  EXPECT_LT(reported, 300L * kW * kH / 4);
}

}  // namespace
