// An independent model of one animation frame, for checking drawn pixels: where each of the four
// figures lands for given counters, and what colour a pixel of the window must have.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// x' = a x + c y + tx, y' = b x + d y + ty (y up).
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
};

Affine Translate(double tx, double ty);
Affine Rotate(double angle);
Affine Scale(double sx, double sy);
// The transformation that applies `inner` first, then `outer`.
Affine Then(const Affine& outer, const Affine& inner);
bool Invert(const Affine& m, Affine* inverse);

// Counters of the frame drawn at tick t (1 is the first), from the cycle's own description: i
// sweeps 0..500 and back in 200 ticks, j climbs by 5 a tick and restarts with the cycle.
void CountersAt(int tick, int* i, int* j);

// The four figures' transformations for the counters i and j, in drawing order.
std::vector<Affine> FigureTransforms(int i, int j);

// A picture: RGB pixels, top row first; pure green (0x00FF00) is keyed out.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> rgb;  // 0xRRGGBB
};

// A picture with a pure-green border of `border` pixels and four quadrant colours.
Picture QuadrantPicture(int width, int height, int border);
extern const uint32_t kQuadrantColours[4];  // top-left, top-right, bottom-left, bottom-right

// Writes the picture as a PNG file.
bool WritePicturePng(const Picture& picture, const char* path);

// The colour the window must show at pixel (x, row) of a port `portHeight` tall, or false when the
// point lies too near an edge of a picture pixel for nearest sampling to be predicted exactly.
bool ExpectedPixel(const Picture& picture, const std::vector<Affine>& figures, int x, int row, int portHeight,
                   uint32_t* rgb);

struct FrameCheck {
  long compared = 0;
  long mismatched = 0;
  long figurePixels = 0;  // compared pixels showing some figure (not the background)
  int firstBadX = -1, firstBadRow = -1;
  uint32_t firstBadGot = 0, firstBadWanted = 0;
};

// Compares an 800 x 600 frame area at the port's bottom-left, every `stride`-th pixel each way.
// `pixel(x, row)` gives the window's colour (0xRRGGBB) at a port pixel, top row first.
template <typename PixelAt>
FrameCheck CheckFrame(const Picture& picture, int i, int j, int portHeight, int stride, PixelAt pixel) {
  FrameCheck check;
  std::vector<Affine> figures = FigureTransforms(i, j);
  for (int row = portHeight - 600; row < portHeight; row += stride) {
    for (int x = 0; x < 800; x += stride) {
      uint32_t want;
      if (!ExpectedPixel(picture, figures, x, row, portHeight, &want)) continue;
      ++check.compared;
      if (want != 0) ++check.figurePixels;
      uint32_t got = pixel(x, row);
      if (got != want) {
        if (check.mismatched++ == 0) {
          check.firstBadX = x;
          check.firstBadRow = row;
          check.firstBadGot = got;
          check.firstBadWanted = want;
        }
      }
    }
  }
  return check;
}

}  // namespace testing_support
