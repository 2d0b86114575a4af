// Drawing an image scaled into a rectangle, under the current transformation: one pixman
// composite whose source transform maps destination pixels back to image pixels.
//
// The program's case, a 32-bit big-endian image sampled nearest onto a 32-bit big-endian port,
// has no pixman fast path: its general path converts every fetched and stored pixel and took four
// times as long as the same work on native words. That case is drawn here instead, with pixman's
// own sampling arithmetic and its source-over rounding, so the pixels are the same.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/quartz/internal.h"

namespace {

// pixman's source over on one channel: d × (255 − a) / 255, rounded, plus s, saturated.
inline uint32_t OverChannel(uint32_t s, uint32_t d, uint32_t inverseAlpha) {
  uint32_t t = d * inverseAlpha + 0x80;
  t = ((t >> 8) + t) >> 8;
  t += s;
  return t > 255 ? 255 : t;
}

// `s` over the big-endian word at `to`; both are bytes A, R, G, B.
inline void Over(const uint8_t* s, uint8_t* to) {
  if (s[0] == 0xFF) {
    std::memcpy(to, s, 4);
    return;
  }
  uint32_t word;
  std::memcpy(&word, s, 4);
  if (word == 0) return;
  const uint32_t inverseAlpha = 255u - s[0];
  for (int k = 0; k < 4; ++k) to[k] = uint8_t(OverChannel(s[k], to[k], inverseAlpha));
}

// Whether pixman would composite at all: it refuses, drawing nothing, an image 0x7FFF or more
// pixels across or high, and a box that grown by one pixel leaves 16-bit range or whose
// image-space extent leaves 16.16 fixed point. Work that comes near a limit is left to pixman.
bool WellInsideLimits(pixman_image_t* source, const pixman_transform& transform, const quartz::Box& box) {
  if (pixman_image_get_width(source) >= 0x7FFF || pixman_image_get_height(source) >= 0x7FFF) return false;
  if (box.x1 - 1 < -32000 || box.y1 - 1 < -32000 || box.x2 + 1 > 32000 || box.y2 + 1 > 32000) return false;
  pixman_f_transform m;
  pixman_f_transform_from_pixman_transform(&m, &transform);
  if (m.m[2][0] != 0 || m.m[2][1] != 0 || m.m[2][2] != 1) return false;
  const double w = box.x2 - box.x1 + 2.0, h = box.y2 - box.y1 + 2.0;
  for (double x : {-1.0, w}) {
    for (double y : {-1.0, h}) {
      for (int r = 0; r < 2; ++r) {
        const double v = m.m[r][0] * x + m.m[r][1] * y + m.m[r][2];
        if (!(std::fabs(v) < 30000.0)) return false;
      }
    }
  }
  return true;
}

// Division rounding down and up, for either sign.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t CeilDiv(int64_t a, int64_t b) { return a / b + ((a % b != 0) && ((a < 0) == (b < 0))); }

// Narrows [*from, *to) to the steps i where the sample start + i × step, moved back by the
// smallest fixed step, falls on a pixel 0 to size − 1: start + i × step in [e, size × 1 + e).
void InsideStretch(int64_t start, int64_t step, int size, int* from, int* to) {
  const int64_t low = pixman_fixed_e - start, high = int64_t(size) * pixman_fixed_1 + pixman_fixed_e - start;
  int64_t first, end;  // i × step in [low, high)
  if (step == 0) {
    if (low <= 0 && 0 < high) return;
    *to = *from;
    return;
  }
  if (step > 0) {
    first = CeilDiv(low, step);
    end = CeilDiv(high, step);
  } else {
    first = FloorDiv(high, step) + 1;
    end = FloorDiv(low, step) + 1;
  }
  *from = int(std::max<int64_t>(*from, first));
  *to = int(std::min<int64_t>(*to, end));
}

// The samples of one row of the box that land inside the image: steps [from, to), the first at
// (x, y) in the image's 16.16 fixed point. Empty when none does.
struct Stretch {
  int from = 0, to = 0;
  pixman_fixed_t x = 0, y = 0;
};

struct Sampling {
  const uint8_t* pixels;
  size_t stride;
  int width, height;  // the image's
  pixman_fixed_t ux, uy;  // one step along a row of the box
  int boxWidth;
  // The centre of the box's first pixel in the image, and one row down.
  int64_t startX, startY;
  pixman_fixed_t downX, downY;

  // A sample lands on the pixel that holds the point moved back by the smallest fixed step.
  const uint8_t* Pixel(pixman_fixed_t x, pixman_fixed_t y) const {
    return pixels + size_t(pixman_fixed_to_int(y - pixman_fixed_e)) * stride +
           size_t(pixman_fixed_to_int(x - pixman_fixed_e)) * 4;
  }

  // Each row starts from the transformed centre of its first pixel, in 16.16 fixed point: the
  // first row's moved down once a row. pixman rounds only the half pixel's products, which are the
  // same for every row, so this is its own result. Only the stretch whose samples land inside the
  // image is kept: a turned figure's box is half outside it.
  Stretch Row(int row) const {
    const int64_t x = startX + int64_t(row) * downX, y = startY + int64_t(row) * downY;
    Stretch s;
    s.to = boxWidth;
    InsideStretch(x, ux, width, &s.from, &s.to);
    InsideStretch(y, uy, height, &s.from, &s.to);
    if (s.from >= s.to) return Stretch{};
    s.x = pixman_fixed_t(x + int64_t(s.from) * ux);
    s.y = pixman_fixed_t(y + int64_t(s.from) * uy);
    return s;
  }
};

// Runs kAhead samples ahead of the drawing, across rows, and asks for each one's pixel early. A
// figure scaled down or turned hops across its picture, which is long out of the caches by the next
// frame: nearly every sample was a miss, and waiting for them one by one was most of a frame.
class Lookahead {
 public:
  static constexpr int kAhead = 64;

  Lookahead(const Sampling& s, const std::vector<Stretch>& rows) : s_(s), rows_(rows) {
    NextRow();
    for (int k = 0; k < kAhead; ++k) Step();
  }

  void Step() {
    if (row_ >= rows_.size()) return;
    __builtin_prefetch(s_.Pixel(x_, y_));
    x_ += s_.ux;
    y_ += s_.uy;
    if (++i_ >= to_) NextRow();
  }

 private:
  void NextRow() {
    while (++row_ < rows_.size()) {
      const Stretch& st = rows_[row_];
      if (st.from >= st.to) continue;
      i_ = st.from;
      to_ = st.to;
      x_ = st.x;
      y_ = st.y;
      return;
    }
  }

  const Sampling& s_;
  const std::vector<Stretch>& rows_;
  size_t row_ = size_t(-1);
  int i_ = 0, to_ = 0;
  pixman_fixed_t x_ = 0, y_ = 0;
};

}  // namespace

namespace quartz {

// Each row steps by the transform's first column; outside the image a sample is transparent.
bool DrawNearestOver(pixman_image_t* source, pixman_image_t* target, const pixman_transform& transform,
                     const Box& box) {
  if (pixman_image_get_format(source) != kBigEndianARGB || pixman_image_get_format(target) != kBigEndianARGB ||
      !WellInsideLimits(source, transform, box)) {
    return false;
  }
  pixman_vector_t start{{pixman_fixed_1 / 2, pixman_fixed_1 / 2, pixman_fixed_1}};
  if (!pixman_transform_point_3d(&transform, &start)) return false;  // the limits rule it out
  const Sampling sampling{reinterpret_cast<const uint8_t*>(pixman_image_get_data(source)),
                          size_t(pixman_image_get_stride(source)),
                          pixman_image_get_width(source),
                          pixman_image_get_height(source),
                          transform.matrix[0][0],
                          transform.matrix[1][0],
                          box.x2 - box.x1,
                          start.vector[0],
                          start.vector[1],
                          transform.matrix[0][1],
                          transform.matrix[1][1]};
  auto* bits = reinterpret_cast<uint8_t*>(pixman_image_get_data(target));
  const size_t targetStride = size_t(pixman_image_get_stride(target));
  const pixman_fixed_t ux = sampling.ux, uy = sampling.uy;
  std::vector<Stretch> rows(size_t(box.y2 - box.y1));
  for (size_t row = 0; row < rows.size(); ++row) rows[row] = sampling.Row(int(row));
  Lookahead ahead(sampling, rows);
  for (size_t row = 0; row < rows.size(); ++row) {
    const Stretch& st = rows[row];
    pixman_fixed_t x = st.x, y = st.y;
    uint8_t* to = bits + size_t(box.y1 + row) * targetStride + size_t(box.x1 + st.from) * 4;
    // Every sample of the stretch is inside the image.
    for (int i = st.from; i < st.to; ++i, x += ux, y += uy, to += 4) {
      Over(sampling.Pixel(x, y), to);
      ahead.Step();
    }
  }
  return true;
}

}  // namespace quartz

void CGContextDrawImage(CGContextRef c, CGRect rect, CGImageRef image) {
  if (!c || !image) return;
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

  // Destination pixels are counted from the box's corner, which keeps the inverse's translation
  // small enough for pixman's 16.16 fixed point.
  pixman_f_transform inverse;
  if (!pixman_f_transform_invert(&inverse, &forward)) return;  // scaled to nothing
  for (int row = 0; row < 2; ++row)
    inverse.m[row][2] += inverse.m[row][0] * box.x1 + inverse.m[row][1] * box.y1;
  pixman_transform transform;
  if (!pixman_transform_from_pixman_f_transform(&transform, &inverse)) return;

  if (image->interpolate || !quartz::DrawNearestOver(image->pixels, c->target, transform, box)) {
    pixman_image_set_transform(image->pixels, &transform);
    pixman_image_composite32(PIXMAN_OP_OVER, image->pixels, nullptr, c->target, 0, 0, 0, 0, box.x1, box.y1,
                             box.x2 - box.x1, box.y2 - box.y1);
  }
  quartz::MarkDirty(c, box);
}
