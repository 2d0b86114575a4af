// Drawing an image scaled into a rectangle, under the current transformation.
//
// Nearest sampling onto a 32-bit big-endian port, the program's case, is the layer's own: pixman
// has no fast path for big-endian words, cannot read the 16-bit big-endian layout at all, and its
// 16.16 fixed-point steps put the edges of a magnified picture more than a pixel away from where
// they belong. Its source-over rounding is kept, so where pixman's arithmetic is exact the pixels
// are the same. Smooth sampling and 16-bit ports go to pixman, given the region of the image
// the drawing can reach. Where the processor gathers, samples go eight at a time (gather.cpp).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/quartz/internal.h"
#include "platform/types/word_blocks.h"

namespace {

// Sample positions are fixed point with 40 fractional bits: a row's steps drift by at most
// 2^-41 of an image pixel each, which even a picture magnified 30 000 times over a row 30 000
// pixels long turns into less than a thousandth of a device pixel. Positions inside an image stay
// below 2^61; the box's corners are kept within 2^21 image pixels so that every product fits.
constexpr int kFraction = quartz::kSampleFraction;
constexpr double kOne = double(int64_t(1) << kFraction);
constexpr double kLimit = double(1 << 21);

__extension__ typedef __int128 Wide;

// pixman's source over on one channel: d × (255 − a) / 255, rounded, plus s, saturated.
inline uint32_t OverChannel(uint32_t s, uint32_t d, uint32_t inverseAlpha) {
  uint32_t t = d * inverseAlpha + 0x80;
  t = ((t >> 8) + t) >> 8;
  t += s;
  return t > 255 ? 255 : t;
}

// The alpha byte of a big-endian A, R, G, B word already loaded: read again through the byte
// pointer, it was a second load a sample.
inline uint32_t AlphaOf(uint32_t word) { return quartz::kLittleEndianHost ? word & 0xFF : word >> 24; }

// The big-endian 32-bit word at `s` over the one at `to`; both are bytes A, R, G, B.
inline void Over32(const uint8_t* s, uint8_t* to) {
  uint32_t word;
  std::memcpy(&word, s, 4);
  const uint32_t alpha = AlphaOf(word);
  if (alpha == 0xFF) {
    std::memcpy(to, &word, 4);
    return;
  }
  if (word == 0) return;
  const uint32_t inverseAlpha = 255u - alpha;
  for (int k = 0; k < 4; ++k) to[k] = uint8_t(OverChannel(s[k], to[k], inverseAlpha));
}

// The same over a native 0xAARRGGBB word (a screen's).
inline void Over32Native(const uint8_t* s, uint8_t* to) {
  uint32_t word;
  std::memcpy(&word, s, 4);
  const uint32_t v = quartz::kLittleEndianHost ? __builtin_bswap32(word) : word;
  const uint32_t alpha = AlphaOf(word);
  if (alpha == 0xFF) {
    std::memcpy(to, &v, 4);
    return;
  }
  if (word == 0) return;
  uint32_t d;
  std::memcpy(&d, to, 4);
  const uint32_t inverseAlpha = 255u - alpha;
  uint32_t out = 0;
  for (int shift = 0; shift < 32; shift += 8)
    out |= OverChannel(v >> shift & 0xFF, d >> shift & 0xFF, inverseAlpha) << shift;
  std::memcpy(to, &out, 4);
}

// A 16-bit word's colour as the 32-bit word (bytes A, R, G, B in memory) it widens to, opaque:
// each 5-bit channel goes to the top of its byte and its top 3 bits repeat below, so 0x1F widens to
// 0xFF. A table of all 32768 is one load a sample, against a dozen operations.
struct Widened {
  uint32_t word[1 << 15];
};
constexpr Widened MakeWidened() {
  Widened w{};
  for (uint32_t v = 0; v < (1u << 15); ++v) {
    auto widen = [](uint32_t c) { return (c << 3) | (c >> 2); };
    const uint32_t r = widen(v >> 10 & 31), g = widen(v >> 5 & 31), b = widen(v & 31);
    w.word[v] = quartz::kLittleEndianHost ? 0xFFu | r << 8 | g << 16 | b << 24 : 0xFF000000u | r << 16 | g << 8 | b;
  }
  return w;
}
constexpr Widened kWidened = MakeWidened();

// The big-endian 16-bit word at `s` over the 32-bit one at `to`: its top bit makes it opaque,
// else it is transparent and the pixel is left as it is.
inline void Over16(const uint8_t* s, uint8_t* to) {
  if (!(s[0] & 0x80)) return;
  const uint32_t wide = kWidened.word[(uint32_t(s[0] & 0x7F) << 8) | s[1]];
  std::memcpy(to, &wide, 4);
}

inline void Over16Native(const uint8_t* s, uint8_t* to) {
  if (!(s[0] & 0x80)) return;
  const uint32_t wide = kWidened.word[(uint32_t(s[0] & 0x7F) << 8) | s[1]];
  const uint32_t v = quartz::kLittleEndianHost ? __builtin_bswap32(wide) : wide;
  std::memcpy(to, &v, 4);
}

// Division rounding down and up, for either sign.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + ((a % b != 0) && ((a < 0) == (b < 0))); }

// Narrows [*from, *to) to the steps i where start + i × step lies in [0, end). Start and end are
// below 2^61 in size, so their difference fits; only the products need more than 64 bits.
void InsideStretch(int64_t start, int64_t step, int64_t end, int* from, int* to) {
  const int64_t low = -start, high = end - start;  // i × step in [low, high)
  int64_t first, last;
  if (step == 0) {
    if (low <= 0 && 0 < high) return;
    *to = *from;
    return;
  }
  if (step > 0) {
    first = CeilDiv(low, step);
    last = CeilDiv(high, step);
  } else {
    first = FloorDiv(high, step) + 1;
    last = FloorDiv(low, step) + 1;
  }
  // The bounds can be far beyond int when the steps are small: narrowed first, then converted.
  const int64_t narrowedFrom = std::max<int64_t>(*from, first), narrowedTo = std::min<int64_t>(*to, last);
  if (narrowedFrom >= narrowedTo) {
    *to = *from;
    return;
  }
  *from = int(narrowedFrom);
  *to = int(narrowedTo);
}

// The samples of one row of the box that land inside the image: steps [from, to), the first at
// (x, y). Empty when none does.
struct Stretch {
  int from = 0, to = 0;
  int64_t x = 0, y = 0;
};

struct Sampling {
  quartz::Source source;
  int64_t ux, uy;  // one step along a row of the box
  int boxWidth;
  // The centre of the box's first pixel in the image, and one row down, in image pixels.
  double startX, startY, downX, downY;

  // A position is kept moved back by the smallest step, so that the pixel it lands on is its
  // integer part and a sample exactly on an edge takes the pixel before it.
  static int64_t Fixed(double v) { return std::llround(v * kOne) - 1; }

  // Each row starts from its first pixel's centre as double precision puts it; only the steps
  // along the row are added up. Only the stretch whose samples land inside the image is kept: a
  // turned figure's box is half outside it. With the picture's mask, only the stretch inside the
  // extent of what draws is: a keyed picture's subject leaves about a quarter of it out.
  Stretch Row(int row) const {
    const int64_t x = Fixed(startX + row * downX), y = Fixed(startY + row * downY);
    const quartz::Extent whole{0, 0, source.width, source.height};
    const quartz::Extent& e = source.mask ? source.mask->extent : whole;
    if (e.x2 <= e.x1) return Stretch{};
    Stretch s;
    s.to = boxWidth;
    InsideStretch(x - Units(e.x1), ux, Units(e.x2 - e.x1), &s.from, &s.to);
    InsideStretch(y - Units(e.y1), uy, Units(e.y2 - e.y1), &s.from, &s.to);
    if (s.from >= s.to) return Stretch{};
    s.x = int64_t(x + Wide(s.from) * ux);
    s.y = int64_t(y + Wide(s.from) * uy);
    if (e.corners && std::max(std::llabs(ux), std::llabs(uy)) < kDiagonalStep) {
      // Pixel (u, v) of the sample at (x, y) has u + v in (x + y − 2, x + y] and u − v in
      // (x − y − 1, x − y + 1): the samples kept are all those that can land in the octagon.
      int from = 0, to = s.to - s.from;
      const int64_t sumLow = Units(e.sum1), sumHigh = Units(e.sum2 + 2);
      const int64_t differenceLow = Units(e.difference1 - 1) + 1, differenceHigh = Units(e.difference2 + 1);
      InsideStretch(s.x + s.y - sumLow, ux + uy, sumHigh - sumLow, &from, &to);
      InsideStretch(s.x - s.y - differenceLow, ux - uy, differenceHigh - differenceLow, &from, &to);
      if (from >= to) return Stretch{};
      s.x = int64_t(s.x + Wide(from) * ux);
      s.y = int64_t(s.y + Wide(from) * uy);
      s.to = s.from + to;
      s.from += from;
    }
    return s;
  }

 private:
  static int64_t Units(int pixels) { return int64_t(pixels) * (int64_t(1) << kFraction); }
  // Inside the extent's box a position is below 2^61, and so are the sums and differences of two;
  // steps below this keep theirs below 2^61 too.
  static constexpr int64_t kDiagonalStep = int64_t(1) << 59;
};

// Where the sample at (x, y) lies. The drawing stores pixels through byte pointers, which may alias
// anything, so the loops below keep what they read per sample in locals of their own: read through
// references, it was loaded again after every store.
template <int kBytes>
inline const uint8_t* PixelAt(const uint8_t* bytes, size_t stride, int64_t x, int64_t y) {
  return bytes + size_t(y >> kFraction) * stride + size_t(x >> kFraction) * kBytes;
}

// Whether the tile the sample at (x, y) lands in has a pixel that draws; always, with no mask.
struct Tiles {
  const uint8_t* bits = nullptr;
  size_t perRow = 0;

  explicit Tiles(const quartz::TileMask* mask) {
    if (mask) bits = mask->bits.data(), perRow = mask->perRow;
  }
  template <bool kMasked>
  bool Draw(int64_t x, int64_t y) const {
    if constexpr (!kMasked) return true;
    constexpr int kShift = kFraction + quartz::kTileShift;
    const size_t t = size_t(y >> kShift) * perRow + size_t(x >> kShift);
    return bits[t >> 3] >> (t & 7) & 1;
  }
};

// Runs kAhead samples ahead of the drawing, across rows, and asks for each one's pixel early. A
// figure scaled down or turned hops across its picture, which is long out of the caches by the next
// frame: nearly every sample was a miss, and waiting for them one by one was most of a frame.
template <int kBytes, bool kMasked>
class Lookahead {
 public:
  static constexpr int kAhead = 64;

  Lookahead(const Sampling& s, const std::vector<Stretch>& rows)
      : bytes_(s.source.bytes), stride_(s.source.stride), ux_(s.ux), uy_(s.uy), rows_(rows.data()),
        count_(rows.size()), tiles_(s.source.mask) {
    NextRow();
    for (int k = 0; k < kAhead; ++k) Step();
  }

  void Step() {
    if (row_ >= count_) return;
    if (tiles_.Draw<kMasked>(x_, y_)) __builtin_prefetch(PixelAt<kBytes>(bytes_, stride_, x_, y_));
    x_ += ux_;
    y_ += uy_;
    if (++i_ >= to_) NextRow();
  }

  // Whether samples are left to ask for, how many in the row the lookahead is in, and where the
  // next one lies. The drawing asks for up to Left() samples itself, in its own loop, and then
  // moves the lookahead on by as many.
  bool Asking() const { return row_ < count_; }
  int Left() const { return Asking() ? to_ - i_ : INT_MAX; }
  int64_t X() const { return x_; }
  int64_t Y() const { return y_; }
  void Advance(int n, int64_t x, int64_t y) {
    x_ = x;
    y_ = y;
    i_ += n;
    if (i_ >= to_) NextRow();
  }

 private:
  void NextRow() {
    while (++row_ < count_) {
      const Stretch& st = rows_[row_];
      if (st.from >= st.to) continue;
      i_ = st.from;
      to_ = st.to;
      x_ = st.x;
      y_ = st.y;
      return;
    }
  }

  const uint8_t* const bytes_;
  const size_t stride_;
  const int64_t ux_, uy_;
  const Stretch* const rows_;
  const size_t count_;
  const Tiles tiles_;
  size_t row_ = size_t(-1);
  int i_ = 0, to_ = 0;
  int64_t x_ = 0, y_ = 0;
};

// The target's rows under a drawing's box: where a row's stretch of samples lands, and asking for
// it to be written.
struct TargetRows {
  uint8_t* bits;
  size_t stride;
  quartz::Box box;

  TargetRows(pixman_image_t* target, const quartz::Box& b)
      : bits(reinterpret_cast<uint8_t*>(pixman_image_get_data(target))),
        stride(size_t(pixman_image_get_stride(target))),
        box(b) {}
  uint8_t* At(size_t row, int from) const {
    return bits + size_t(box.y1 + int(row)) * stride + size_t(box.x1 + from) * 4;
  }
  void Ask(const std::vector<Stretch>& rows, size_t row) const {
    if (row < rows.size() && rows[row].to > rows[row].from)
      AskToWrite(At(row, rows[row].from), size_t(rows[row].to - rows[row].from) * 4);
  }
};

// With kMasked, samples in tiles where nothing draws are neither asked for nor read: in a keyed
// picture most are, and each was a line of the picture fetched for nothing.
template <int kBytes, void (*Over)(const uint8_t*, uint8_t*), bool kMasked>
void DrawRows(const Sampling& sampling, const std::vector<Stretch>& rows, pixman_image_t* target,
              const quartz::Box& box) {
  const TargetRows out(target, box);
  const uint8_t* const bytes = sampling.source.bytes;
  const size_t stride = sampling.source.stride;
  const int64_t ux = sampling.ux, uy = sampling.uy;
  const Tiles tiles(sampling.source.mask);
  Lookahead<kBytes, kMasked> ahead(sampling, rows);
  for (size_t row = 0; row < size_t(kRowsAhead); ++row) out.Ask(rows, row);
  for (size_t row = 0; row < rows.size(); ++row) {
    out.Ask(rows, row + kRowsAhead);
    const Stretch st = rows[row];
    int64_t x = st.x, y = st.y;
    uint8_t* to = out.At(row, st.from);
    // Every sample of the stretch is inside the image. It goes in runs as long as both the stretch
    // and the lookahead's row last, so that no sample checks where either ends.
    for (int i = st.from; i < st.to;) {
      const int n = std::min(st.to - i, ahead.Left());
      if (ahead.Asking()) {
        int64_t ax = ahead.X(), ay = ahead.Y();
        for (int k = 0; k < n; ++k, x += ux, y += uy, ax += ux, ay += uy, to += 4) {
          if (tiles.Draw<kMasked>(ax, ay)) __builtin_prefetch(PixelAt<kBytes>(bytes, stride, ax, ay));
          if (tiles.Draw<kMasked>(x, y)) Over(PixelAt<kBytes>(bytes, stride, x, y), to);
        }
        ahead.Advance(n, ax, ay);
      } else {
        for (int k = 0; k < n; ++k, x += ux, y += uy, to += 4)
          if (tiles.Draw<kMasked>(x, y)) Over(PixelAt<kBytes>(bytes, stride, x, y), to);
      }
      i += n;
    }
  }
}

// Whether any of the n bytes of pixels at `p`, one row of a tile, draws: a 32-bit word other than
// zero, a 16-bit one with its top bit set. A whole tile's row goes in 8-byte words, a loop of known
// length: byte by byte, a mostly keyed 24-megapixel picture took 150 ms.
template <int kBytes>
bool TileRowDraws(const uint8_t* p, size_t n) {
  constexpr size_t kWhole = size_t(kBytes) << quartz::kTileShift;
  constexpr uint8_t kFirst = kBytes == 4 ? 0xFF : 0x80, kSecond = kBytes == 4 ? 0xFF : 0;
  uint64_t any = 0;
  if (n == kWhole) {
    const uint8_t bytes[8] = {kFirst, kSecond, kFirst, kSecond, kFirst, kSecond, kFirst, kSecond};
    uint64_t drawing;
    std::memcpy(&drawing, bytes, 8);
    for (size_t i = 0; i < kWhole; i += 8) {
      uint64_t word;
      std::memcpy(&word, p + i, 8);
      any |= word & drawing;
    }
    return any != 0;
  }
  for (size_t i = 0; i < n; ++i) any |= p[i] & (i % 2 ? kSecond : kFirst);
  return any != 0;
}

// The rows of a drawing, eight samples at a time where the processor gathers them.
template <int kBytes, void (*Over)(const uint8_t*, uint8_t*)>
void DrawRowsGathered(bool native, bool masked, const Sampling& sampling, const std::vector<Stretch>& rows,
                      pixman_image_t* target, const quartz::Box& box) {
  const TargetRows out(target, box);
  const uint8_t* const bytes = sampling.source.bytes;
  const size_t stride = sampling.source.stride;
  const int64_t ux = sampling.ux, uy = sampling.uy;
  const Tiles tiles(sampling.source.mask);
  // The next row's samples are asked for while this one's are drawn, one for each pixel's step.
  const int64_t longest = std::max(std::llabs(ux), std::llabs(uy));
  const int every = int(std::clamp<int64_t>(longest > 0 ? (int64_t(1) << kFraction) / longest : 16, 1, 16));
  auto askPicture = [&](size_t row) {
    if (row < rows.size())
      quartz::GatherAsk(sampling.source, masked, rows[row].x, rows[row].y, ux, uy, rows[row].to - rows[row].from,
                        every);
  };
  for (size_t row = 0; row < size_t(kRowsAhead); ++row) out.Ask(rows, row);
  askPicture(0);
  for (size_t row = 0; row < rows.size(); ++row) {
    out.Ask(rows, row + kRowsAhead);
    askPicture(row + 1);
    const Stretch st = rows[row];
    int64_t x = st.x, y = st.y;
    uint8_t* to = out.At(row, st.from);
    for (int i = st.from; i < st.to;) {
      const int done = quartz::GatherRun(sampling.source, masked, x, y, ux, uy, st.to - i, native, to);
      i += done, x += done * ux, y += done * uy, to += size_t(done) * 4;
      // The row's last few samples, or a group with a word partly covering its pixel, one by one.
      for (const int end = std::min(st.to, i + 8); i < end; ++i, x += ux, y += uy, to += 4)
        if (!masked || tiles.Draw<true>(x, y)) Over(PixelAt<kBytes>(bytes, stride, x, y), to);
    }
  }
}

// DrawRows for one layout, onto a port's words or a screen's, with the mask or without.
template <int kBytes, void (*Over)(const uint8_t*, uint8_t*), void (*OverNative)(const uint8_t*, uint8_t*)>
void DrawRowsOf(bool native, bool masked, const Sampling& sampling, const std::vector<Stretch>& rows,
                pixman_image_t* target, const quartz::Box& box) {
  if (quartz::CanGather(sampling.source)) {
    native ? DrawRowsGathered<kBytes, OverNative>(true, masked, sampling, rows, target, box)
           : DrawRowsGathered<kBytes, Over>(false, masked, sampling, rows, target, box);
    return;
  }
  if (native)
    masked ? DrawRows<kBytes, OverNative, true>(sampling, rows, target, box)
           : DrawRows<kBytes, OverNative, false>(sampling, rows, target, box);
  else
    masked ? DrawRows<kBytes, Over, true>(sampling, rows, target, box)
           : DrawRows<kBytes, Over, false>(sampling, rows, target, box);
}

// The image pixels a box's pixels map to through `inverse`, as [u0, u1) × [v0, v1), one more
// pixel all round for smooth sampling, within the image.
quartz::Box Reach(const pixman_f_transform& inverse, const quartz::Box& box, int width, int height) {
  double minU = HUGE_VAL, minV = HUGE_VAL, maxU = -HUGE_VAL, maxV = -HUGE_VAL;
  for (double x : {0.0, double(box.x2 - box.x1)}) {
    for (double y : {0.0, double(box.y2 - box.y1)}) {
      const double u = inverse.m[0][0] * x + inverse.m[0][1] * y + inverse.m[0][2];
      const double v = inverse.m[1][0] * x + inverse.m[1][1] * y + inverse.m[1][2];
      minU = std::min(minU, u), maxU = std::max(maxU, u), minV = std::min(minV, v), maxV = std::max(maxV, v);
    }
  }
  auto clamp = [](double v, int size) { return int(std::clamp(v, 0.0, double(size))); };
  return quartz::Box{clamp(std::floor(minU) - 1, width), clamp(std::floor(minV) - 1, height),
                     clamp(std::ceil(maxU) + 1, width), clamp(std::ceil(maxV) + 1, height)};
}

// One pixman composite of the region of the image the box can reach: straight over its 32-bit
// bytes where pixman can address them, else over a native copy of that part, made for this draw.
void CompositeWithPixman(CGImageRef image, pixman_image_t* target, pixman_f_transform inverse, const quartz::Box& box) {
  const quartz::Box part = Reach(inverse, box, int(image->width), int(image->height));
  if (part.Empty()) return;
  inverse.m[0][2] -= part.x1;
  inverse.m[1][2] -= part.y1;
  pixman_transform transform;
  if (!pixman_transform_from_pixman_f_transform(&transform, &inverse)) return;
  const int width = part.x2 - part.x1, height = part.y2 - part.y1;
  const size_t bpp = size_t(image->bytesPerPixel);
  const UInt8* first = image->bytes + size_t(part.y1) * image->bytesPerRow + size_t(part.x1) * bpp;
  uint32_t* copy = nullptr;
  pixman_image_t* source;
  if (bpp == 4 && image->bytesPerRow % 4 == 0 && reinterpret_cast<std::uintptr_t>(first) % alignof(uint32_t) == 0) {
    // pixman only reads a source.
    source = pixman_image_create_bits(quartz::kBigEndianARGB, width, height,
                                      reinterpret_cast<uint32_t*>(const_cast<UInt8*>(first)), int(image->bytesPerRow));
  } else {
    copy = static_cast<uint32_t*>(std::malloc(size_t(width) * size_t(height) * 4));
    if (!copy) return;
    for (int y = 0; y < height; ++y) {
      const UInt8* in = first + size_t(y) * image->bytesPerRow;
      auto* out = reinterpret_cast<uint8_t*>(copy + size_t(y) * size_t(width));
      if (bpp == 4) {
        std::memcpy(out, in, size_t(width) * 4);
      } else {
        for (int x = 0; x < width; ++x) {
          std::memset(out + x * 4, 0, 4);
          Over16(in + x * 2, out + x * 4);
        }
      }
    }
    source = pixman_image_create_bits(quartz::kBigEndianARGB, width, height, copy, width * 4);
  }
  if (source) {
    pixman_image_set_filter(source, image->interpolate ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
    pixman_image_set_repeat(source, PIXMAN_REPEAT_NONE);
    pixman_image_set_transform(source, &transform);
    pixman_image_composite32(PIXMAN_OP_OVER, source, nullptr, target, 0, 0, 0, 0, box.x1, box.y1, box.x2 - box.x1,
                             box.y2 - box.y1);
    pixman_image_unref(source);
  }
  std::free(copy);
}

}  // namespace

namespace quartz {

// Each row steps by the map's first column; outside the image a sample is transparent.
bool DrawNearestOver(const Source& source, pixman_image_t* target, const pixman_f_transform& inverse,
                     const Box& box, Span* drawn) {
  const pixman_format_code_t format = pixman_image_get_format(target);
  const bool native = format == PIXMAN_a8r8g8b8 && format != kBigEndianARGB;
  if ((format != kBigEndianARGB && !native) || box.Empty()) return false;
  if (source.bytesPerPixel != 4 && source.bytesPerPixel != 2) return false;
  if (source.width <= 0 || source.height <= 0 || source.width >= kLimit || source.height >= kLimit) return false;
  for (double x : {-1.0, box.x2 - box.x1 + 1.0}) {
    for (double y : {-1.0, box.y2 - box.y1 + 1.0}) {
      for (int r = 0; r < 2; ++r) {
        const double v = inverse.m[r][0] * x + inverse.m[r][1] * y + inverse.m[r][2];
        if (!(std::fabs(v) < kLimit)) return false;  // NaN too
      }
    }
  }
  const double ux = inverse.m[0][0], uy = inverse.m[1][0];
  const Sampling sampling{source,
                          std::llround(ux * kOne),
                          std::llround(uy * kOne),
                          box.x2 - box.x1,
                          0.5 * ux + 0.5 * inverse.m[0][1] + inverse.m[0][2],
                          0.5 * uy + 0.5 * inverse.m[1][1] + inverse.m[1][2],
                          inverse.m[0][1],
                          inverse.m[1][1]};
  std::vector<Stretch> rows(size_t(box.y2 - box.y1));
  for (size_t row = 0; row < rows.size(); ++row) rows[row] = sampling.Row(int(row));
  if (drawn) {
    for (size_t row = 0; row < rows.size(); ++row)
      drawn[row] = rows[row].from < rows[row].to ? Span{box.x1 + rows[row].from, box.x1 + rows[row].to} : Span{};
  }
  // Where samples lie a few pixels apart, each is a line of the picture of its own, mostly out of
  // the caches; closer, they share lines, and looking at the mask costs more than it saves.
  constexpr int64_t kSparse = int64_t(4) << kFraction;
  const bool masked =
      source.mask != nullptr && std::max(std::llabs(sampling.ux), std::llabs(sampling.uy)) >= kSparse;
  if (source.bytesPerPixel == 4)
    DrawRowsOf<4, Over32, Over32Native>(native, masked, sampling, rows, target, box);
  else
    DrawRowsOf<2, Over16, Over16Native>(native, masked, sampling, rows, target, box);
  return true;
}

TileMask MakeTileMask(const Source& source) {
  constexpr int kTile = 1 << kTileShift;
  TileMask mask;
  mask.perRow = (size_t(source.width) + kTile - 1) / kTile;
  const size_t tileRows = (size_t(source.height) + kTile - 1) / kTile;
  // Whole 32-bit words of bits: the gathering sampler reads them so.
  mask.bits.assign((mask.perRow * tileRows + 31) / 32 * 4, 0);
  const size_t bpp = size_t(source.bytesPerPixel);
  const size_t rowBytes = size_t(source.width) * bpp;
  const size_t tileBytes = size_t(kTile) * bpp;
  auto set = [&](size_t t) { mask.bits[t >> 3] |= uint8_t(1u << (t & 7)); };
  Extent& e = mask.extent;  // empty until a row draws
  for (int y = 0; y < source.height; ++y) {
    const uint8_t* row = source.bytes + size_t(y) * source.stride;
    const size_t first = size_t(y >> kTileShift) * mask.perRow;
    auto draws = [&](size_t tx) {
      const uint8_t* p = row + tx * tileBytes;
      const size_t n = std::min(tileBytes, rowBytes - tx * tileBytes);
      return bpp == 4 ? TileRowDraws<4>(p, n) : TileRowDraws<2>(p, n);
    };
    // The row's first and last tiles that draw, looked at whatever their bits say: they hold the
    // row's ends. The tiles between are looked at only while their bits are clear.
    size_t left = 0;
    while (left < mask.perRow && !draws(left)) ++left;
    if (left == mask.perRow) continue;
    size_t right = mask.perRow - 1;
    while (right > left && !draws(right)) --right;
    set(first + left);
    set(first + right);
    for (size_t tx = left + 1; tx < right; ++tx) {
      const size_t t = first + tx;
      if (!(mask.bits[t >> 3] >> (t & 7) & 1) && draws(tx)) set(t);
    }
    auto pixelDraws = [&](int x) {
      const uint8_t* p = row + size_t(x) * bpp;
      return bpp == 4 ? TileRowDraws<4>(p, 4) : TileRowDraws<2>(p, 2);
    };
    int x1 = int(left) * kTile, x2 = std::min(source.width, int(right + 1) * kTile) - 1;
    while (!pixelDraws(x1)) ++x1;
    while (!pixelDraws(x2)) --x2;
    if (e.x2 <= e.x1) {
      e = Extent{x1, y, x2 + 1, y + 1, x1 + y, x2 + y, x1 - y, x2 - y, false};
      continue;
    }
    e.x1 = std::min(e.x1, x1);
    e.x2 = std::max(e.x2, x2 + 1);
    e.y2 = y + 1;
    e.sum1 = std::min(e.sum1, x1 + y);
    e.sum2 = std::max(e.sum2, x2 + y);
    e.difference1 = std::min(e.difference1, x1 - y);
    e.difference2 = std::max(e.difference2, x2 - y);
  }
  // The corners are cut off each row only where they are a sixteenth of the box or more: each cut
  // costs a row two divisions.
  auto cut = [](double v) { return v > 0 ? v * v / 2 : 0.0; };
  const double corners = cut(e.sum1 - (e.x1 + e.y1)) + cut((e.x2 - 1) + (e.y2 - 1) - e.sum2) +
                         cut(e.difference1 - (e.x1 - (e.y2 - 1))) + cut((e.x2 - 1) - e.y1 - e.difference2);
  e.corners = e.x2 > e.x1 && corners * 16 >= double(e.x2 - e.x1) * double(e.y2 - e.y1);
  return mask;
}

}  // namespace quartz

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (!c || c->unseen || !image) return;
  quartz::FollowPort(c);
  if (c->unseen) return;
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (!(w > 0 && h > 0)) return;  // NaN too

  // Image pixel (u, v), v downward, lands at user (x + u·sx, y + h − v·sy): the first row on top.
  const quartz::Matrix m = quartz::DeviceMatrix(c);
  const double sx = w / double(image->width), sy = h / double(image->height);
  const double top = y + h;
  pixman_f_transform forward;
  pixman_f_transform_init_identity(&forward);
  forward.m[0][0] = m.a * sx;
  forward.m[0][1] = -m.c * sy;
  forward.m[0][2] = m.a * x + m.c * top + m.tx;
  forward.m[1][0] = m.b * sx;
  forward.m[1][1] = -m.d * sy;
  forward.m[1][2] = m.b * x + m.d * top + m.ty;

  // Device bounding box of the image's corners, clipped to the port.
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  const double cu[4] = {0, double(image->width), double(image->width), 0};
  const double cv[4] = {0, 0, double(image->height), double(image->height)};
  for (int k = 0; k < 4; ++k) {
    const double px = forward.m[0][0] * cu[k] + forward.m[0][1] * cv[k] + forward.m[0][2];
    const double py = forward.m[1][0] * cu[k] + forward.m[1][1] * cv[k] + forward.m[1][2];
    if (!std::isfinite(px) || !std::isfinite(py)) return;
    minX = std::min(minX, px);
    maxX = std::max(maxX, px);
    minY = std::min(minY, py);
    maxY = std::max(maxY, py);
  }
  const double width = c->width, height = c->height;
  const quartz::Box box{int(std::floor(std::clamp(minX, 0.0, width))), int(std::floor(std::clamp(minY, 0.0, height))),
                        int(std::ceil(std::clamp(maxX, 0.0, width))), int(std::ceil(std::clamp(maxY, 0.0, height)))};
  if (box.Empty()) return;

  // Destination pixels are counted from the box's corner, which keeps the map's translation
  // small enough for pixman's 16.16 fixed point where pixman draws.
  pixman_f_transform inverse;
  if (!pixman_f_transform_invert(&inverse, &forward)) return;  // scaled to nothing
  for (int row = 0; row < 2; ++row)
    inverse.m[row][2] += inverse.m[row][0] * box.x1 + inverse.m[row][1] * box.y1;

  quartz::Source source{image->bytes, image->bytesPerRow, int(image->width), int(image->height),
                        image->bytesPerPixel};
  if (!image->interpolate) {
    std::call_once(image->masking, [&] {
      try {
        image->mask = quartz::MakeTileMask(source);
      } catch (...) {
        image->mask = quartz::TileMask{};
      }
    });
    if (!image->mask.bits.empty()) source.mask = &image->mask;
  }
  // The nearest sampler says which columns of each row it wrote: only those are dirty.
  quartz::Span* drawn = c->drawnRows.data() + box.y1;
  if (!image->interpolate && quartz::DrawNearestOver(source, c->target, inverse, box, drawn)) {
    quartz::MarkDirtyRows(c, box.y1, drawn, box.y2 - box.y1);
    return;
  }
  CompositeWithPixman(image, c->target, inverse, box);
  quartz::MarkDirty(c, box);
}
