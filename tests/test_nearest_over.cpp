// The drawing layer's own nearest-sampled source over. Where pixman's 16.16 fixed-point
// arithmetic is exact (power-of-two scales, quarter turns, whole and half pixel offsets) the layer
// must give pixman's pixels bit for bit, its edges and its source-over rounding included; under any
// other map, each sample must land where double-precision arithmetic puts it, blended as pixman
// blends.
#include <gtest/gtest.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "platform/quartz/internal.h"
#include "platform/quartz/quartz.h"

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

// A 16-bit big-endian word as the 32-bit big-endian word it stands for: top bit set, opaque.
uint32_t Widened16(const uint8_t* p) {
  const uint32_t v = (uint32_t(p[0]) << 8) | p[1];
  if (!(v & 0x8000)) return 0;
  auto widen = [](uint32_t c) { return uint8_t((c << 3) | (c >> 2)); };
  const uint8_t bytes[4] = {0xFF, widen((v >> 10) & 31), widen((v >> 5) & 31), widen(v & 31)};
  uint32_t w;
  std::memcpy(&w, bytes, 4);
  return w;
}

// Aims the box's middle at the image's middle, moved by `offset`.
void Aim(pixman_f_transform* f, double boxWidth, double boxHeight, double imageWidth, double imageHeight,
         double offset) {
  const double cx = boxWidth / 2, cy = boxHeight / 2;
  f->m[0][2] = imageWidth / 2 + offset - (f->m[0][0] * cx + f->m[0][1] * cy);
  f->m[1][2] = imageHeight / 2 + offset - (f->m[1][0] * cx + f->m[1][1] * cy);
}

// Turned by `angle` and stretched by sx and sy, from device pixels to the image's.
pixman_f_transform Turned(double angle, double sx, double sy) {
  pixman_f_transform f;
  pixman_f_transform_init_identity(&f);
  f.m[0][0] = std::cos(angle) * sx;
  f.m[0][1] = -std::sin(angle) * sy;
  f.m[1][0] = std::sin(angle) * sx;
  f.m[1][1] = std::cos(angle) * sy;
  return f;
}

quartz::Box RandomBox(std::mt19937& rng, int tw, int th) {
  const int x1 = int(rng() % unsigned(tw)), y1 = int(rng() % unsigned(th));
  return quartz::Box{x1, y1, x1 + 1 + int(rng() % unsigned(tw - x1)), y1 + 1 + int(rng() % unsigned(th - y1))};
}

// Every case runs twice: eight samples at a time where the processor gathers them, and one by one
// as on a processor that cannot.
class NearestOver : public testing::TestWithParam<bool> {
 protected:
  void SetUp() override { quartz::SetGathering(GetParam()); }
  void TearDown() override { quartz::SetGathering(true); }
};
INSTANTIATE_TEST_SUITE_P(Sampling, NearestOver, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Gathered" : "OneByOne"; });

TEST_P(NearestOver, MatchesPixmanBitForBitWherePixmansArithmeticIsExact) {
  std::mt19937 rng(20261222);
  int drawn = 0;
  for (int trial = 0; trial < 600; ++trial) {
    const int iw = 1 + int(rng() % 40), ih = 1 + int(rng() % 40);
    const int tw = 1 + int(rng() % 64), th = 1 + int(rng() % 64);
    Bits source(quartz::kBigEndianARGB, iw, ih, RandomWords(rng, size_t(iw) * ih));
    pixman_image_set_filter(source.image, PIXMAN_FILTER_NEAREST, nullptr, 0);
    // A port's big-endian words, or a screen's native ones.
    const pixman_format_code_t target = trial % 2 ? PIXMAN_a8r8g8b8 : quartz::kBigEndianARGB;
    Bits ours(target, tw, th, RandomWords(rng, size_t(tw) * th));
    Bits theirs(ours);
    const std::vector<uint32_t> before = ours.words;
    const quartz::Box box = RandomBox(rng, tw, th);
    // Scales of 1/8 to 8, flipped or not, axes swapped or not (a quarter turn), offsets of whole
    // or half pixels: every sample's position is a multiple of 1/16 and exact in both.
    auto scale = [&] { return std::ldexp(1.0, int(rng() % 7) - 3) * (rng() % 2 ? 1 : -1); };
    pixman_f_transform f;
    pixman_f_transform_init_identity(&f);
    const bool swap = rng() % 2;
    f.m[0][swap ? 1 : 0] = scale();
    f.m[0][swap ? 0 : 1] = 0;
    f.m[1][swap ? 0 : 1] = scale();
    f.m[1][swap ? 1 : 0] = 0;
    Aim(&f, box.x2 - box.x1, box.y2 - box.y1, iw, ih, double(int(rng() % 21) - 10) / 2);
    f.m[0][2] = std::round(f.m[0][2] * 2) / 2, f.m[1][2] = std::round(f.m[1][2] * 2) / 2;
    pixman_transform t;
    ASSERT_TRUE(pixman_transform_from_pixman_f_transform(&t, &f));

    const quartz::Source s{reinterpret_cast<const uint8_t*>(source.words.data()), size_t(iw) * 4, iw, ih, 4};
    ASSERT_TRUE(quartz::DrawNearestOver(s, ours.image, f, box)) << trial;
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

// Any turn and stretch, magnifying up to 1000 times or shrinking to a twentieth, from either
// layout. The reference samples in double precision and lets pixman blend the samples it found (an
// identity map, which pixman's arithmetic holds exactly). Pixel centres within 0.01 px of an edge
// between two samples may go either way and are not compared.
TEST_P(NearestOver, PlacesEverySampleWhereDoublePrecisionPutsIt) {
  std::mt19937 rng(1223);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  long compared = 0, nearEdges = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const bool wide = trial % 2 == 0;
    const int iw = 1 + int(rng() % 48), ih = 1 + int(rng() % 48);
    const int tw = 8 + int(rng() % 300), th = 8 + int(rng() % 300);
    std::vector<uint32_t> words = RandomWords(rng, size_t(iw) * ih);
    // A keyed picture, each word opaque or zero, as the program's are: eight samples at a time go
    // on in one piece only over such words. Its blocks of keyed and opaque words let the mask
    // leave tiles out.
    const bool keyed = trial % 3 == 0;
    if (keyed) {
      const int block = 1 + int(rng() % 12);
      std::vector<bool> opaque(size_t((iw / block + 1) * (ih / block + 1)));
      for (size_t k = 0; k < opaque.size(); ++k) opaque[k] = rng() % 2;
      for (int y = 0; y < ih; ++y)
        for (int x = 0; x < iw; ++x)
          words[size_t(y) * iw + x] = opaque[size_t(y / block * (iw / block + 1) + x / block)] ? rng() | 0xFFu : 0;
    }
    const auto* bytes = reinterpret_cast<const uint8_t*>(words.data());
    const size_t stride = size_t(iw) * (wide ? 4 : 2);
    // A port's big-endian words, or a screen's native ones.
    const pixman_format_code_t format = trial % 4 < 2 ? quartz::kBigEndianARGB : PIXMAN_a8r8g8b8;
    Bits ours(format, tw, th, RandomWords(rng, size_t(tw) * th));
    Bits theirs(ours);
    const quartz::Box box = RandomBox(rng, tw, th);
    const int bw = box.x2 - box.x1, bh = box.y2 - box.y1;

    // Image pixels per device pixel: from 1/1000 (magnified) to 20 (shrunk).
    auto scale = [&] { return (rng() % 2 ? 1 : -1) * std::exp(unit(rng) * 9.9 - 6.9); };
    const double angle = unit(rng) * 6.2832, sx = scale(), sy = scale();
    pixman_f_transform f = Turned(angle, sx, sy);
    Aim(&f, bw, bh, iw, ih, unit(rng) * 10 - 5);

    quartz::Source s{bytes, stride, iw, ih, wide ? 4 : 2};
    const quartz::TileMask mask = quartz::MakeTileMask(s);
    if (keyed) s.mask = &mask;
    ASSERT_TRUE(quartz::DrawNearestOver(s, ours.image, f, box));

    Bits sampled(quartz::kBigEndianARGB, bw, bh, std::vector<uint32_t>(size_t(bw) * bh));
    std::vector<bool> nearEdge(size_t(bw) * bh);
    const double gradU = std::hypot(f.m[0][0], f.m[0][1]), gradV = std::hypot(f.m[1][0], f.m[1][1]);
    for (int y = 0; y < bh; ++y) {
      for (int x = 0; x < bw; ++x) {
        const double u = f.m[0][0] * (x + 0.5) + f.m[0][1] * (y + 0.5) + f.m[0][2];
        const double v = f.m[1][0] * (x + 0.5) + f.m[1][1] * (y + 0.5) + f.m[1][2];
        // Device distance to the nearest line of whole u or v.
        const double edge = std::min(std::fabs(u - std::round(u)) / gradU, std::fabs(v - std::round(v)) / gradV);
        nearEdge[size_t(y) * bw + x] = edge < 0.01;
        const double pu = std::floor(u), pv = std::floor(v);
        if (pu < 0 || pv < 0 || pu >= iw || pv >= ih) continue;
        const uint8_t* p = bytes + size_t(pv) * stride + size_t(pu) * (wide ? 4 : 2);
        uint32_t w;
        if (wide)
          std::memcpy(&w, p, 4);
        else
          w = Widened16(p);
        sampled.words[size_t(y) * bw + x] = w;
      }
    }
    pixman_image_composite32(PIXMAN_OP_OVER, sampled.image, nullptr, theirs.image, 0, 0, 0, 0, box.x1, box.y1, bw,
                             bh);
    int wrong = 0;
    for (int y = 0; y < th; ++y) {
      for (int x = 0; x < tw; ++x) {
        const bool inBox = x >= box.x1 && x < box.x2 && y >= box.y1 && y < box.y2;
        if (inBox && nearEdge[size_t(y - box.y1) * bw + (x - box.x1)]) {
          ++nearEdges;
          continue;
        }
        ++compared;
        const size_t i = size_t(y) * tw + x;
        if (ours.words[i] != theirs.words[i] && wrong++ == 0)
          ADD_FAILURE() << "first at (" << x << ", " << y << "): ours " << std::hex << ours.words[i]
                        << ", double precision " << theirs.words[i];
      }
    }
    ASSERT_EQ(wrong, 0);
  }
  EXPECT_GT(compared, 50 * nearEdges);  // the edges left out are few
}

TEST_P(NearestOver, LeavesOtherTargetsAndFarMapsToPixman) {
  std::mt19937 rng(7);
  pixman_f_transform identity;
  pixman_f_transform_init_identity(&identity);
  pixman_f_transform far = identity, huge = identity, broken = identity;
  far.m[0][2] = 3e6;
  huge.m[1][1] = 1e9;
  broken.m[0][0] = NAN;
  const struct {
    const char* name;
    pixman_format_code_t target;
    int bytesPerPixel;
    const pixman_f_transform* map;
  } cases[] = {
      {"32-bit target of other channels", PIXMAN_a8b8g8r8, 4, &identity},
      {"16-bit target", PIXMAN_a1r5g5b5, 2, &identity},
      {"24-bit source", quartz::kBigEndianARGB, 3, &identity},
      {"moved three million pixels", quartz::kBigEndianARGB, 4, &far},
      {"shrunk a billion times", quartz::kBigEndianARGB, 2, &huge},
      {"not a number", quartz::kBigEndianARGB, 4, &broken},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> pixels = RandomWords(rng, 16);
    const quartz::Source s{reinterpret_cast<const uint8_t*>(pixels.data()), size_t(4 * c.bytesPerPixel), 4, 4,
                           c.bytesPerPixel};
    Bits target(c.target, 4, 4, RandomWords(rng, 16));
    const std::vector<uint32_t> before = target.words;
    EXPECT_FALSE(quartz::DrawNearestOver(s, target.image, *c.map, quartz::Box{0, 0, 4, 4}));
    EXPECT_EQ(target.words, before);
  }
}

// A picture of 16 × 16 tiles, each of one kind: wholly zero (keyed), opaque, keyed but for one
// pixel, or keyed but for one word of zero alpha and some colour (which still adds its colour).
// In some, only the tiles within a disk are other than keyed, so that the extent of what draws
// cuts the picture's corners. Sampled at any scale, in any turn, with its mask the sampler must
// leave every target pixel as it is without one, in both layouts and onto both targets.
TEST_P(NearestOver, SkippingWhatDrawsNothingChangesNoPixel) {
  std::mt19937 rng(20261226);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int skipped = 0, boxCut = 0, cornersCut = 0;
  for (int trial = 0; trial < 200; ++trial) {
    SCOPED_TRACE(trial);
    const bool wide = trial % 2 == 0;
    const int bytesPerPixel = wide ? 4 : 2;
    // Sizes that leave part tiles at the right and the bottom.
    const int iw = 16 + int(rng() % 200), ih = 16 + int(rng() % 200);
    const size_t stride = size_t(iw) * size_t(bytesPerPixel) + (rng() % 2) * 8;
    std::vector<uint8_t> bytes(stride * size_t(ih), 0);
    const int tilesAcross = (iw + 15) / 16, tilesDown = (ih + 15) / 16;
    const bool disk = trial % 3 == 0;
    const double cx = unit(rng) * iw, cy = unit(rng) * ih, radius = 8 + unit(rng) * std::max(iw, ih) / 2;
    for (int ty = 0; ty < tilesDown; ++ty) {
      for (int tx = 0; tx < tilesAcross; ++tx) {
        const bool within = std::hypot(tx * 16 + 8 - cx, ty * 16 + 8 - cy) < radius;
        const int kind = disk && !within ? 0 : int(rng() % 4);
        const int x1 = tx * 16, y1 = ty * 16, x2 = std::min(iw, x1 + 16), y2 = std::min(ih, y1 + 16);
        const int lx = x1 + int(rng() % unsigned(x2 - x1)), ly = y1 + int(rng() % unsigned(y2 - y1));
        for (int y = y1; y < y2; ++y) {
          for (int x = x1; x < x2; ++x) {
            uint8_t* p = &bytes[size_t(y) * stride + size_t(x) * size_t(bytesPerPixel)];
            const bool lone = x == lx && y == ly;
            if (kind == 1 || (kind == 2 && lone)) {
              p[0] = wide ? 0xFF : uint8_t(0x80 | (rng() & 0x7F));
              for (int k = 1; k < bytesPerPixel; ++k) p[k] = uint8_t(rng());
            } else if (kind == 3 && lone) {
              // Colour with no alpha, or a 16-bit word with its top bit clear (which draws nothing).
              p[0] = wide ? 0 : uint8_t(rng() & 0x7F);
              for (int k = 1; k < bytesPerPixel; ++k) p[k] = uint8_t(rng() | 1);
            }
          }
        }
      }
    }
    quartz::Source s{bytes.data(), stride, iw, ih, bytesPerPixel};
    const quartz::TileMask mask = quartz::MakeTileMask(s);

    const int tw = 64 + int(rng() % 200), th = 64 + int(rng() % 200);
    const pixman_format_code_t format = trial % 4 < 2 ? quartz::kBigEndianARGB : PIXMAN_a8r8g8b8;
    Bits plain(format, tw, th, RandomWords(rng, size_t(tw) * th));
    Bits masked(plain);
    const quartz::Box box{0, 0, tw, th};
    // Four to twenty picture pixels a device pixel, where the sampler looks at the tiles, or a
    // third of one to four, where only the extent counts.
    const double angle = unit(rng) * 6.2832, scale = trial % 8 >= 4 ? 0.3 + unit(rng) * 3.7 : 4 + unit(rng) * 16;
    pixman_f_transform f = Turned(angle, scale, scale);
    Aim(&f, tw, th, iw, ih, unit(rng) * 10 - 5);
    ASSERT_TRUE(quartz::DrawNearestOver(s, plain.image, f, box));
    s.mask = &mask;
    ASSERT_TRUE(quartz::DrawNearestOver(s, masked.image, f, box));
    ASSERT_EQ(masked.words, plain.words);
    for (size_t t = 0; t < size_t(tilesAcross) * size_t(tilesDown); ++t) skipped += !(mask.bits[t >> 3] >> (t & 7) & 1);
    const quartz::Extent& e = mask.extent;
    boxCut += e.x1 > 0 || e.y1 > 0 || e.x2 < iw || e.y2 < ih;
    cornersCut += e.corners;
  }
  // Many tiles draw nothing, so the mask was looked at; and the extent left out some of the picture.
  EXPECT_GT(skipped, 1000);
  EXPECT_GT(boxCut, 30);
  EXPECT_GT(cornersCut, 15);
}

// Steps of a fraction of a fixed-point unit from a row start far outside the picture: the
// stretch of samples inside it is empty, though the step counts to it are far beyond int.
TEST_P(NearestOver, TinyStepsFromFarOutsideDrawNothing) {
  std::mt19937 rng(3);
  const struct {
    const char* name;
    double m00, m02, m11, m12;
  } cases[] = {
      {"far left, creeping right", 1e-12, -1e6, 1, 0},
      {"far right, creeping left", -1e-12, 1e6, 1, 0},
      {"far above, creeping down", 1, 0, 1e-13, -2e6},
      {"still, far below", 1, 0, 0, 1.5e6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint32_t> pixels = RandomWords(rng, 16);
    const quartz::Source s{reinterpret_cast<const uint8_t*>(pixels.data()), 16, 4, 4, 4};
    pixman_f_transform f;
    pixman_f_transform_init_identity(&f);
    f.m[0][0] = c.m00, f.m[0][2] = c.m02, f.m[1][1] = c.m11, f.m[1][2] = c.m12;
    Bits target(quartz::kBigEndianARGB, 64, 8, RandomWords(rng, 64 * 8));
    const std::vector<uint32_t> before = target.words;
    EXPECT_TRUE(quartz::DrawNearestOver(s, target.image, f, quartz::Box{0, 0, 64, 8}));
    EXPECT_EQ(target.words, before);
  }
}

// The growing figure at its widest (i = 500 in the frame), from pictures far narrower than they
// are drawn: 1 × 48 and 3 × 10 pixels, 40 units wide, then ten times that, turned. Fixed-point
// steps of 16.16 put these edges up to a pixel and a half away. Through the whole layer, in both
// layouts: every port pixel whose centre is not within 0.01 px of an edge between samples must be
// the picture's pixel that double precision finds there, or the background outside the picture.
TEST_P(NearestOver, GrowingFigureAtItsLargestScaleMatchesDoublePrecision) {
  constexpr int kWidth = 800, kHeight = 600;
  constexpr uint32_t kBackground = 0xFF101010;
  const float sx = float(((500 * 400.0) / 500.0) / 40.0), sy = float(((500 * 300.0) / 500.0) / 40.0);
  const float turn = -0.7854f;
  const struct {
    int width, height;
  } pictures[] = {{1, 48}, {3, 10}};
  for (const auto& picture : pictures) {
    for (int bits : {32, 16}) {
      SCOPED_TRACE(std::to_string(picture.width) + " x " + std::to_string(picture.height) + ", " +
                   std::to_string(bits) + "-bit");
      const int pw = picture.width, ph = picture.height;
      // Every pixel opaque and unlike its neighbours, so that a sample taken one pixel off shows.
      std::vector<uint8_t> bytes(size_t(pw) * ph * size_t(bits / 8));
      std::vector<uint32_t> argb(size_t(pw) * ph);
      for (int k = 0; k < pw * ph; ++k) {
        const int r = (k * 7) % 31 + 1, g = (k * 13) % 31, b = (k * 29) % 31;
        uint8_t* p = &bytes[size_t(k) * size_t(bits / 8)];
        if (bits == 32) {
          p[0] = 0xFF, p[1] = uint8_t(r << 3), p[2] = uint8_t(g << 3), p[3] = uint8_t(b << 3);
          argb[size_t(k)] = 0xFF000000u | uint32_t(r << 3) << 16 | uint32_t(g << 3) << 8 | uint32_t(b << 3);
        } else {
          const uint16_t v = uint16_t(0x8000 | r << 10 | g << 5 | b);
          p[0] = uint8_t(v >> 8), p[1] = uint8_t(v);
          auto widen = [](int c) { return uint32_t((c << 3) | (c >> 2)); };
          argb[size_t(k)] = 0xFF000000u | widen(r) << 16 | widen(g) << 8 | widen(b);
        }
      }
      std::vector<uint32_t> screen(size_t(kWidth) * kHeight);
      Rect bounds;
      SetRect(&bounds, 0, 0, kWidth, kHeight);
      GWorldPtr world = nullptr;
      ASSERT_EQ(QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, screen.data(), kWidth * 4),
                noErr);
      quickdraw::FillPortRect(world, bounds, kBackground);
      CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes.data(), bytes.size(), nullptr);
      CGImageRef image = CGImageCreate(size_t(pw), size_t(ph), bits == 32 ? 8 : 5, size_t(bits), size_t(pw * bits / 8),
                                       nullptr, kCGImageAlphaPremultipliedFirst, provider, nullptr, false,
                                       kCGRenderingIntentDefault);
      ASSERT_NE(image, nullptr);
      // As the program draws it: 40 wide, the height truncated.
      const int drawnHeight = (ph * 40) / pw;
      CGContextRef c = nullptr;
      ASSERT_EQ(CreateCGContextForPort(world, &c), noErr);
      CGContextScaleCTM(c, sx, sy);
      CGContextRotateCTM(c, turn);
      CGContextDrawImage(c, CGRectMake(-20, 0, 40, float(drawnHeight)), image);
      CGContextRelease(c);
      CGImageRelease(image);
      CGDataProviderRelease(provider);

      // Device (x, y down) back to user space: undo the flip, the scale, then the turn; then to
      // the picture's pixels, its first row on top.
      const double cs = std::cos(double(turn)), sn = std::sin(double(turn));
      const double toU = pw / 40.0, toV = ph / double(drawnHeight);
      const double gradU = toU * std::hypot(cs / sx, sn / sy), gradV = toV * std::hypot(sn / sx, cs / sy);
      long compared = 0, inside = 0;
      int wrong = 0;
      for (int py = 0; py < kHeight; ++py) {
        for (int px = 0; px < kWidth; ++px) {
          const double a = (px + 0.5) / sx, b = (kHeight - (py + 0.5)) / sy;
          const double ux = cs * a + sn * b, uy = -sn * a + cs * b;
          const double u = (ux + 20) * toU, v = (drawnHeight - uy) * toV;
          const double edge = std::min(std::fabs(u - std::round(u)) / gradU, std::fabs(v - std::round(v)) / gradV);
          if (edge < 0.01) continue;
          ++compared;
          const bool in = u >= 0 && u < pw && v >= 0 && v < ph;
          inside += in;
          const uint32_t want = in ? argb[size_t(std::floor(v)) * pw + size_t(std::floor(u))] : kBackground;
          const uint32_t got = quickdraw::ReadPixelARGB(world, px, py);
          if (got != want && wrong++ < 3)
            ADD_FAILURE() << "(" << px << ", " << py << ") at picture (" << u << ", " << v << "): " << std::hex << got
                          << ", want " << want;
        }
      }
      DisposeGWorld(world);
      EXPECT_EQ(wrong, 0);
      EXPECT_GT(inside, kWidth * kHeight / 4);
      EXPECT_GT(compared, kWidth * kHeight * 9 / 10);
    }
  }
}

}  // namespace
