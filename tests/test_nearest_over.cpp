// The drawing layer's own nearest-sampled source over, against pixman's general path given the
// same images, transform and box: the pixels must be the same, bit for bit.
#include <gtest/gtest.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/quartz/internal.h"

namespace {

struct Bits {
  int width, height;
  std::vector<uint32_t> words;
  pixman_image_t* image;
  Bits(pixman_format_code_t format, int w, int h, std::vector<uint32_t> pixels)
      : width(w), height(h), words(std::move(pixels)) {
    image = pixman_image_create_bits(format, w, h, words.data(), w * 4);
  }
  Bits(const Bits& other) : Bits(pixman_image_get_format(other.image), other.width, other.height, other.words) {}
  ~Bits() { pixman_image_unref(image); }
};

// Opaque, keyed, translucent premultiplied, and colour above its alpha (pixman saturates it).
uint32_t RandomWord(std::mt19937& rng) {
  const uint32_t r = rng();
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return r | 0xFFu;  // byte 0 in memory on a little-endian host is alpha
    case 2: {
      const uint32_t a = r & 0xFF, limit = a + 1;
      return a | (rng() % limit) << 8 | (rng() % limit) << 16 | (rng() % limit) << 24;
    }
    default: return r;
  }
}

std::vector<uint32_t> RandomWords(std::mt19937& rng, size_t n) {
  std::vector<uint32_t> v(n);
  for (uint32_t& w : v) w = RandomWord(rng);
  return v;
}

// Destination pixels (from the box's corner) to image pixels, mostly aimed so that the box's
// middle lands near the image's: whole-pixel moves, scales with half-pixel offsets that put
// samples on pixel edges, and any turn and stretch.
pixman_transform RandomTransform(std::mt19937& rng, int kind, double boxWidth, double boxHeight, double imageWidth,
                                 double imageHeight) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  pixman_f_transform f;
  pixman_f_transform_init_identity(&f);
  double jitter = unit(rng) * 10 - 5;
  switch (kind % 4) {
    case 0:
      jitter = std::round(jitter);
      break;
    case 1:
      f.m[0][0] = 1.0 / double(1 + rng() % 8) * (rng() % 2 ? 1 : -1);
      f.m[1][1] = double(1 + rng() % 4) / 2.0;
      jitter = std::round(jitter * 2) / 2;
      break;
    default: {
      auto scale = [&] { return (rng() % 2 ? 1 : -1) * std::exp(unit(rng) * 4.5 - 2.5); };
      const double angle = unit(rng) * 6.2832, sx = scale(), sy = scale();
      f.m[0][0] = std::cos(angle) * sx;
      f.m[0][1] = -std::sin(angle) * sy;
      f.m[1][0] = std::sin(angle) * sx;
      f.m[1][1] = std::cos(angle) * sy;
    }
  }
  const double cx = boxWidth / 2, cy = boxHeight / 2;
  f.m[0][2] = imageWidth / 2 + jitter - (f.m[0][0] * cx + f.m[0][1] * cy);
  f.m[1][2] = imageHeight / 2 + jitter - (f.m[1][0] * cx + f.m[1][1] * cy);
  if (kind % 4 == 0) f.m[0][2] = std::round(f.m[0][2]), f.m[1][2] = std::round(f.m[1][2]);
  if (kind % 4 == 1) f.m[0][2] = std::round(f.m[0][2] * 2) / 2, f.m[1][2] = std::round(f.m[1][2] * 2) / 2;
  pixman_transform t;
  pixman_transform_from_pixman_f_transform(&t, &f);
  return t;
}

TEST(NearestOver, MatchesPixmansGeneralPathPixelForPixel) {
  std::mt19937 rng(20261222);
  int drawn = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int iw = 1 + int(rng() % 40), ih = 1 + int(rng() % 40);
    const int tw = 1 + int(rng() % 64), th = 1 + int(rng() % 64);
    Bits source(quartz::kBigEndianARGB, iw, ih, RandomWords(rng, size_t(iw) * ih));
    pixman_image_set_filter(source.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    Bits ours(quartz::kBigEndianARGB, tw, th, RandomWords(rng, size_t(tw) * th));
    Bits theirs(ours);
    const std::vector<uint32_t> before = ours.words;
    const int x1 = int(rng() % unsigned(tw)), y1 = int(rng() % unsigned(th));
    const quartz::Box box{x1, y1, x1 + 1 + int(rng() % unsigned(tw - x1)), y1 + 1 + int(rng() % unsigned(th - y1))};
    const pixman_transform t = RandomTransform(rng, trial, box.x2 - box.x1, box.y2 - box.y1, iw, ih);

    ASSERT_TRUE(quartz::DrawNearestOver(source.image, ours.image, t, box)) << trial;
    pixman_image_set_transform(source.image, &t);
    pixman_image_composite32(PIXMAN_OP_OVER, source.image, nullptr, theirs.image, 0, 0, 0, 0, box.x1, box.y1,
                             box.x2 - box.x1, box.y2 - box.y1);
    int wrong = 0, firstWrong = -1;
    for (size_t i = 0; i < ours.words.size(); ++i) {
      if (ours.words[i] != theirs.words[i] && wrong++ == 0) firstWrong = int(i);
    }
    ASSERT_EQ(wrong, 0) << "trial " << trial << ": first at (" << firstWrong % tw << ", " << firstWrong / tw
                        << "): ours " << std::hex << ours.words[size_t(firstWrong)] << ", pixman "
                        << theirs.words[size_t(firstWrong)];
    drawn += ours.words != before;
  }
  EXPECT_GT(drawn, 500);  // most trials put something of the image inside the box
}

TEST(NearestOver, LeavesOtherFormatsAndHugeExtentsToPixman) {
  std::mt19937 rng(7);
  pixman_transform identity;
  pixman_transform_init_identity(&identity);
  pixman_transform far = identity;
  far.matrix[0][2] = pixman_int_to_fixed(31000);
  const struct {
    pixman_format_code_t source, target;
    const pixman_transform* transform;
  } cases[] = {
      {PIXMAN_a8r8g8b8, quartz::kBigEndianARGB, &identity},
      {quartz::kBigEndianARGB, PIXMAN_a8r8g8b8, &identity},
      {quartz::kBigEndianARGB, PIXMAN_a1r5g5b5, &identity},
      {quartz::kBigEndianARGB, quartz::kBigEndianARGB, &far},
  };
  for (const auto& c : cases) {
    Bits source(c.source, 4, 4, RandomWords(rng, 16));
    Bits target(c.target, 4, 4, RandomWords(rng, 16));
    const std::vector<uint32_t> before = target.words;
    EXPECT_FALSE(quartz::DrawNearestOver(source.image, target.image, *c.transform, quartz::Box{0, 0, 4, 4}));
    EXPECT_EQ(target.words, before);
  }
}

}  // namespace
