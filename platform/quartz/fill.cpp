// Filling rectangles under the current transformation.
//
// Axis-aligned rectangles on whole pixels are filled as boxes. Any other one is a convex quad in
// device space: it is clipped to the port first (pixman sizes its coverage mask by the shape's
// extent, so an unclipped quad far outside the port would cost memory for nothing), then cut into
// horizontal trapezoids and rasterised with antialiasing.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/quartz/internal.h"
#include "platform/types/word_blocks.h"

namespace {

using quartz::Box;

struct Vertex {
  double x, y;
};

constexpr int kMaxVertices = 8;  // a quad clipped by four half-planes

// Keeps what of `in` lies where side(v) >= 0; side is linear along an edge.
template <typename Side>
int ClipPolygon(const Vertex* in, int n, Vertex* out, Side side) {
  int m = 0;
  for (int k = 0; k < n; ++k) {
    const Vertex& p = in[k];
    const Vertex& q = in[(k + 1) % n];
    const double sp = side(p), sq = side(q);
    if (sp >= 0) out[m++] = p;
    if ((sp >= 0) != (sq >= 0)) {
      const double t = sp / (sp - sq);
      out[m++] = Vertex{p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)};
    }
  }
  return m;
}

int ClipToPort(Vertex* poly, int n, double width, double height) {
  Vertex tmp[kMaxVertices];
  n = ClipPolygon(poly, n, tmp, [](const Vertex& v) { return v.x; });
  n = ClipPolygon(tmp, n, poly, [&](const Vertex& v) { return width - v.x; });
  n = ClipPolygon(poly, n, tmp, [](const Vertex& v) { return v.y; });
  n = ClipPolygon(tmp, n, poly, [&](const Vertex& v) { return height - v.y; });
  return n;
}

// Cuts a convex polygon into trapezoids, one per band between successive vertex heights.
int Trapezoids(const pixman_point_fixed_t* p, int n, pixman_trapezoid_t* traps) {
  pixman_fixed_t ys[kMaxVertices];
  for (int k = 0; k < n; ++k) ys[k] = p[k].y;
  std::sort(ys, ys + n);
  const int levels = int(std::unique(ys, ys + n) - ys);
  int count = 0;
  for (int band = 0; band + 1 < levels; ++band) {
    const pixman_fixed_t top = ys[band], bottom = ys[band + 1];
    const double mid = (double(top) + double(bottom)) / 2;
    int left = -1, right = -1;
    double leftX = 0, rightX = 0;
    for (int k = 0; k < n; ++k) {
      const pixman_point_fixed_t& a = p[k];
      const pixman_point_fixed_t& b = p[(k + 1) % n];
      if (std::min(a.y, b.y) > top || std::max(a.y, b.y) < bottom || a.y == b.y) continue;
      const double x = a.x + (mid - a.y) * double(b.x - a.x) / double(b.y - a.y);
      if (left < 0 || x < leftX) left = k, leftX = x;
      if (right < 0 || x > rightX) right = k, rightX = x;
    }
    if (left < 0 || left == right) continue;
    pixman_trapezoid_t& t = traps[count++];
    t.top = top;
    t.bottom = bottom;
    t.left.p1 = p[left];
    t.left.p2 = p[(left + 1) % n];
    t.right.p1 = p[right];
    t.right.p2 = p[(right + 1) % n];
  }
  return count;
}

bool Whole(double v) { return std::fabs(v - std::round(v)) <= 1e-6; }

// Stores `value` in columns [x1, x2) of row y where a pixel differs, and marks what changed. A
// row already all of the value, the common case, is found by one comparison with a row of it.
WORD_BLOCK_ROWS void StoreRow(CGContextRef c, uint32_t* row, int y, int x1, int x2, uint32_t value) {
  if (std::memcmp(row + x1, c->filledRow.data(), size_t(x2 - x1) * 4) == 0) return;
  size_t first, last;
  if (StoreChangedWords<uint32_t>(row + x1, size_t(x2 - x1), [value](size_t, uint32_t) { return value; }, &first,
                                  &last)) {
    quartz::MarkStoredRow(c, y, x1 + int(first), x1 + int(last));
  }
}

// An opaque fill straight into the port's words (or the screen's, where the port is shown),
// writing and marking only the pixels that change: a frame's background fill is over the last
// frame's background almost everywhere, and reading it is cheaper than storing it again. Where the
// port's paint note says the whole port is of the value but for what was drawn on it, only that
// is looked at.
void StoreChanged(CGContextRef c, const Box& box) {
  const pixman_color_t& k = c->solidColor;
  const uint32_t value =
      quartz::TargetWord(c, uint8_t(k.alpha >> 8), uint8_t(k.red >> 8), uint8_t(k.green >> 8), uint8_t(k.blue >> 8));
  const size_t width = size_t(box.x2 - box.x1);
  if (c->filledRow.size() < width || c->filledRow[0] != value) c->filledRow.assign(width, value);
  auto* base = reinterpret_cast<uint8_t*>(pixman_image_get_data(c->target));
  const size_t stride = size_t(pixman_image_get_stride(c->target));
  auto rowAt = [&](int y) { return reinterpret_cast<uint32_t*>(base + size_t(y) * stride); };
  const bool whole = box.x1 == 0 && box.y1 == 0 && box.x2 == c->width && box.y2 == c->height;

  // The note holds only if nothing else wrote the pixels since this context last did.
  if (c->noted && c->port->pixelStamp != c->stamp) c->noted = false;
  if (whole && c->noted && c->note.value == value) {
    auto ask = [&](int y) {
      if (y >= c->height) return;
      const quartz::Span& s = c->note.other[size_t(y)];
      if (s.x2 <= s.x1) return;
      const bool gap = s.gapX2 > s.gapX1;
      AskToWrite(rowAt(y) + s.x1, size_t((gap ? s.gapX1 : s.x2) - s.x1) * 4);
      if (gap) AskToWrite(rowAt(y) + s.gapX2, size_t(s.x2 - s.gapX2) * 4);
    };
    for (int y = 0; y < kRowsAhead; ++y) ask(y);
    for (int y = 0; y < c->height; ++y) {
      ask(y + kRowsAhead);
      quartz::Span& other = c->note.other[size_t(y)];
      if (other.gapX2 > other.gapX1) {
        StoreRow(c, rowAt(y), y, other.x1, other.gapX1, value);
        StoreRow(c, rowAt(y), y, other.gapX2, other.x2, value);
      } else if (other.x2 > other.x1) {
        StoreRow(c, rowAt(y), y, other.x1, other.x2, value);
      }
      other = quartz::Span{};
    }
    return;
  }
  for (int y = box.y1; y < box.y2; ++y) StoreRow(c, rowAt(y), y, box.x1, box.x2, value);
  if (whole && c->notable) {
    // Every pixel was just looked at: the note holds whoever wrote before.
    c->stamp = c->port->pixelStamp;
    try {
      c->note.other.assign(size_t(c->height), quartz::Span{});
      c->note.value = value;
      c->noted = true;
    } catch (...) {
      c->noted = false;
    }
  } else if (c->note.value != value) {
    // The box holds another value now: it counts as drawn on. StoreRow marked what changed.
    quartz::MarkNoted(c, box);
  }
}

void FillBox(CGContextRef c, Box box) {
  box.x1 = std::max(box.x1, 0);
  box.y1 = std::max(box.y1, 0);
  box.x2 = std::min(box.x2, c->width);
  box.y2 = std::min(box.y2, c->height);
  if (box.Empty()) return;
  pixman_image_t* solid = quartz::SolidSource(c);
  if (!solid) return;
  if (c->solidColor.alpha == 0xFFFF && (c->shown || pixman_image_get_format(c->target) == quartz::kBigEndianARGB)) {
    if (!c->scratch) {
      StoreChanged(c, box);
      return;
    }
    // Opaque: a plain store of one pixel value.
    const pixman_box32_t b{box.x1, box.y1, box.x2, box.y2};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, c->target, &c->solidColor, 1, &b);
  } else {
    pixman_image_composite32(PIXMAN_OP_OVER, solid, nullptr, c->target, 0, 0, 0, 0, box.x1, box.y1,
                             box.x2 - box.x1, box.y2 - box.y1);
  }
  quartz::MarkDirty(c, box);
}

}  // namespace

void CGContextFillRect(CGContextRef c, CGRect rect) {
  if (!c || c->unseen || c->state.alpha <= 0) return;
  quartz::FollowPort(c);
  if (c->unseen) return;
  double x = rect.origin.x, y = rect.origin.y, w = rect.size.width, h = rect.size.height;
  if (w < 0) x += w, w = -w;
  if (h < 0) y += h, h = -h;
  if (!(w > 0 && h > 0)) return;  // NaN too

  const quartz::Matrix m = quartz::DeviceMatrix(c);
  Vertex quad[kMaxVertices];
  const double ux[4] = {x, x + w, x + w, x}, uy[4] = {y, y, y + h, y + h};
  for (int k = 0; k < 4; ++k) {
    quad[k] = Vertex{m.a * ux[k] + m.c * uy[k] + m.tx, m.b * ux[k] + m.d * uy[k] + m.ty};
    if (!std::isfinite(quad[k].x) || !std::isfinite(quad[k].y)) return;
  }

  if (m.b == 0 && m.c == 0 && Whole(quad[0].x) && Whole(quad[0].y) && Whole(quad[2].x) && Whole(quad[2].y)) {
    const double x1 = std::min(quad[0].x, quad[2].x), x2 = std::max(quad[0].x, quad[2].x);
    const double y1 = std::min(quad[0].y, quad[2].y), y2 = std::max(quad[0].y, quad[2].y);
    // Clamp in double before converting, so coordinates beyond int stay harmless.
    auto clampX = [&](double v) { return int(std::round(std::clamp(v, 0.0, double(c->width)))); };
    auto clampY = [&](double v) { return int(std::round(std::clamp(v, 0.0, double(c->height)))); };
    FillBox(c, Box{clampX(x1), clampY(y1), clampX(x2), clampY(y2)});
    return;
  }

  const int n = ClipToPort(quad, 4, c->width, c->height);
  if (n < 3) return;
  pixman_point_fixed_t points[kMaxVertices];
  double minX = c->width, minY = c->height, maxX = 0, maxY = 0;
  for (int k = 0; k < n; ++k) {
    points[k].x = pixman_double_to_fixed(quad[k].x);
    points[k].y = pixman_double_to_fixed(quad[k].y);
    minX = std::min(minX, quad[k].x);
    minY = std::min(minY, quad[k].y);
    maxX = std::max(maxX, quad[k].x);
    maxY = std::max(maxY, quad[k].y);
  }
  pixman_trapezoid_t traps[kMaxVertices];
  const int count = Trapezoids(points, n, traps);
  pixman_image_t* solid = quartz::SolidSource(c);
  if (count == 0 || !solid) return;
  pixman_composite_trapezoids(PIXMAN_OP_OVER, solid, c->target, PIXMAN_a8, 0, 0, 0, 0, count, traps);
  quartz::MarkDirty(c, Box{std::max(0, int(std::floor(minX))), std::max(0, int(std::floor(minY))),
                           std::min(c->width, int(std::ceil(maxX))), std::min(c->height, int(std::ceil(maxY)))});
}
