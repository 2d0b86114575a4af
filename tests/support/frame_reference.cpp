/*
 * Predicts a window pixel's colour by running the drawing backwards. FigureTransforms turns a
 * frame's counters into four affine maps, and ExpectedPixel inverts each to carry the pixel's
 * centre back into the picture. QuadrantPicture builds a picture whose four colours tell its
 * corners apart, and WritePicturePng saves one. No state is kept between calls.
 */
#include "tests/support/frame_reference.h"

#include <cmath>

#include "platform/host/capture/png.h"

namespace testing_support {

const uint32_t kQuadrantColours[4] = {0xDC2828, 0x2850DC, 0xF0C828, 0xC83CC8};

Affine Translate(double tx, double ty) { return Affine{1, 0, 0, 1, tx, ty}; }

Affine Rotate(double angle) {
  double c = std::cos(angle), s = std::sin(angle);
  return Affine{c, s, -s, c, 0, 0};
}

Affine Scale(double sx, double sy) { return Affine{sx, 0, 0, sy, 0, 0}; }

Affine Then(const Affine& outer, const Affine& inner) {
  Affine r;
  r.a = outer.a * inner.a + outer.c * inner.b;
  r.b = outer.b * inner.a + outer.d * inner.b;
  r.c = outer.a * inner.c + outer.c * inner.d;
  r.d = outer.b * inner.c + outer.d * inner.d;
  r.tx = outer.a * inner.tx + outer.c * inner.ty + outer.tx;
  r.ty = outer.b * inner.tx + outer.d * inner.ty + outer.ty;
  return r;
}

// Fails on a nearly zero determinant and leaves `inv` untouched. The third figure gets there at i
// = 0, where both its scales are 0.
bool Invert(const Affine& m, Affine* inv) {
  double det = m.a * m.d - m.b * m.c;
  if (std::fabs(det) < 1e-12) return false;
  inv->a = m.d / det;
  inv->b = -m.b / det;
  inv->c = -m.c / det;
  inv->d = m.a / det;
  inv->tx = -(inv->a * m.tx + inv->c * m.ty);
  inv->ty = -(inv->b * m.tx + inv->d * m.ty);
  return true;
}

// Ticks start at 1. Tick 101 has phase 100 and gives i = 500, j = 500; tick 151 gives i = 250, j =
// 750; tick 201 is back at 0, 0.
void CountersAt(int tick, int* i, int* j) {
  int phase = (tick - 1) % 200;
  *i = 5 * (phase <= 100 ? phase : 200 - phase);
  *j = 5 * phase;
}

// Each value as the frame passes it: counters worked in double, handed over as float.
std::vector<Affine> FigureTransforms(int i, int j) {
  auto f = [](double v) { return double(float(v)); };
  const double quarter = f(-0.7854), half = f(3.1416);
  std::vector<Affine> figures;
  // Integer halves: i = 5 moves the figure by 2, not 2.5.
  figures.push_back(Then(Translate(i / 2, i / 2 + 300), Rotate(quarter)));
  // The branches meet at j = 500: both put the figure's origin near (600, 470), turned by half a
  // circle, so the path has no jump. The turn then reverses about a second centre.
  if (j < 500) {
    figures.push_back(Then(Then(Translate(500, 450), Rotate(f(((-j) * 3.1416 * 2) / 500 - 3.1416))),
                           Translate(-100, -20)));
  } else {
    figures.push_back(Then(Then(Then(Translate(700, 450), Rotate(f((j * 3.1416 * 2) / 500))), Translate(-100, 20)),
                           Rotate(half)));
  }
  figures.push_back(Then(Scale(f(((i * 400.0) / 500.0) / 40.0), f(((i * 300.0) / 500.0) / 40.0)), Rotate(quarter)));
  figures.push_back(Translate(600, 150));
  return figures;
}

Picture QuadrantPicture(int width, int height, int border) {
  Picture p;
  p.width = width;
  p.height = height;
  p.rgb.resize(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The border wins over the quadrants. With an odd size the middle column or row belongs to
      // the right or bottom half.
      bool edge = x < border || y < border || x >= width - border || y >= height - border;
      int quadrant = (y >= height / 2 ? 2 : 0) + (x >= width / 2 ? 1 : 0);
      p.rgb[size_t(y) * size_t(width) + size_t(x)] = edge ? 0x00FF00 : kQuadrantColours[quadrant];
    }
  }
  return p;
}

bool WritePicturePng(const Picture& picture, const char* path) {
  std::vector<uint8_t> rows;
  rows.reserve(picture.rgb.size() * 3);
  for (uint32_t c : picture.rgb) {
    rows.push_back(uint8_t(c >> 16));
    rows.push_back(uint8_t(c >> 8));
    rows.push_back(uint8_t(c));
  }
  return capture::WritePng(path, rows.data(), picture.width, picture.height, 3);
}

bool ExpectedPixel(const Picture& picture, const std::vector<Affine>& figures, int x, int row, int portHeight,
                   uint32_t* rgb) {
  constexpr double kMargin = 0.03;  // in picture pixels: nearer an edge, rounding may go either way
  // The division is in whole numbers, so a 300 x 200 picture gives a height of 26, not 26.67.
  const double rectHeight = double(uint32_t(picture.height) * 40u / uint32_t(picture.width));
  const double px = x + 0.5, py = (portHeight - row) - 0.5;  // y up from the port's bottom-left
  uint32_t colour = 0x000000;                                // the black background
  for (const Affine& figure : figures) {
    Affine inv;
    if (!Invert(figure, &inv)) continue;  // scaled to nothing: draws nothing
    double ux = inv.a * px + inv.c * py + inv.tx, uy = inv.b * px + inv.d * py + inv.ty;
    double u = (ux + 20.0) * picture.width / 40.0;
    // Picture rows run downwards while y runs up, so the rectangle's top edge maps to v = 0.
    double v = (rectHeight - uy) * picture.height / rectHeight;
    if (u < -kMargin || v < -kMargin || u > picture.width + kMargin || v > picture.height + kMargin) continue;
    double fu = u - std::floor(u), fv = v - std::floor(v);
    // Gives up on the whole pixel, even if another figure would cover it.
    if (fu < kMargin || fu > 1 - kMargin || fv < kMargin || fv > 1 - kMargin) return false;
    if (u < 0 || v < 0 || u >= picture.width || v >= picture.height) continue;
    uint32_t c = picture.rgb[size_t(v) * size_t(picture.width) + size_t(u)];
    // Later figures overwrite earlier ones, which matches the drawing order.
    if (c != 0x00FF00) colour = c;  // keyed pixels leave what lies below
  }
  *rgb = colour;
  return true;
}

}  // namespace testing_support
