// What a host last sent to its display, so that it sends next time only the pixels that changed.
// The toolbox reports the area it redrew, and the animation redraws its whole content every frame
// though most of it stays black: copying and sending that area was most of the desktop host's
// work, and more still of the display server's.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/host/host.h"

namespace host {

class FrameDiff {
 public:
  // Compares `area` of `pixels` (`width` × `height` native words, `stride` bytes a row) with the
  // copy kept, takes the differences into the copy, and returns rectangles that cover every pixel
  // that changed: disjoint, top to bottom, each inside `area` (clipped to the screen). The first
  // call, one after Forget, or one for a screen of another size returns the whole screen.
  const std::vector<Area>& Update(const uint32_t* pixels, int stride, int width, int height, Area area);

  // What the display shows is no longer known (its surface was remade).
  void Forget() { known_ = false; }

 private:
  void Flush();

  std::vector<uint32_t> copy_;
  // Per row, a span of it where the copy is all one colour (none when from == to). Most rows of
  // a frame are its background: they are compared with a row of that colour, not with the copy.
  struct Plain {
    int from = 0, to = 0;
    uint32_t colour = 0;
  };
  std::vector<Plain> plain_;
  const uint32_t* Filled(uint32_t colour);
  std::vector<uint32_t> filled_;
  uint32_t filledColour_ = 0;
  int width_ = 0, height_ = 0;
  bool known_ = false;
  std::vector<Area> changed_;
  // The rows changed so far in the current band of rows.
  int bandTop_ = 0, bandBottom_ = 0, bandLeft_ = 0, bandRight_ = 0;
};

}  // namespace host
