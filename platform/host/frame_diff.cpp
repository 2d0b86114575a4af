#include "platform/host/frame_diff.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// A row is compared whole first (most rows of a frame match), then narrowed from each end in
// chunks of a cache line, then to the pixel.
constexpr int kChunk = 16;
// Rows are gathered in bands: one rectangle per band keeps the requests few, and the columns a
// band's rectangle adds around its changes are few where things move little from row to row.
constexpr int kBandRows = 8;

bool SameWords(const uint32_t* a, const uint32_t* b, int count) {
  return std::memcmp(a, b, size_t(count) * 4) == 0;
}

}  // namespace

const std::vector<Area>& FrameDiff::Update(const uint32_t* pixels, int stride, int width, int height, Area area) {
  changed_.clear();
  int x0 = std::max(0, area.x), y0 = std::max(0, area.y);
  int x1 = std::min(width, area.x + area.width), y1 = std::min(height, area.y + area.height);
  if (!pixels || x1 <= x0 || y1 <= y0) return changed_;

  const auto* base = reinterpret_cast<const uint8_t*>(pixels);
  auto row = [&](int y) { return reinterpret_cast<const uint32_t*>(base + size_t(y) * size_t(stride)); };
  if (!known_ || width != width_ || height != height_) {
    width_ = width;
    height_ = height;
    copy_.assign(size_t(width) * size_t(height), 0);
    plain_.assign(size_t(height), Plain{});
    for (int y = 0; y < height; ++y) std::memcpy(&copy_[size_t(y) * size_t(width)], row(y), size_t(width) * 4);
    known_ = true;
    // Nothing is known of the display, so all of it is sent, not just what changed.
    changed_.push_back(Area{0, 0, width, height});
    return changed_;
  }

  bandBottom_ = bandTop_ = y0;
  int bandEnd = y0;
  for (int y = y0; y < y1; ++y) {
    if (y >= bandEnd) {
      Flush();
      bandEnd = y + kBandRows;
    }
    const uint32_t* now = row(y) + x0;
    uint32_t* was = &copy_[size_t(y) * size_t(width_) + size_t(x0)];
    int n = x1 - x0;
    Plain& plain = plain_[size_t(y)];
    // Where what was sent is one colour, the row is compared with a row of that colour, which
    // stays in the caches, rather than with the copy, which is long out of them by now.
    const bool wasPlain = plain.from < plain.to && plain.from <= x0 && x1 <= plain.to;
    const uint32_t* ref = wasPlain ? Filled(plain.colour) + x0 : was;
    const bool same = SameWords(now, ref, n);
    int lo = 0, hi = n;
    if (!same) {
      while (lo + kChunk < hi && SameWords(now + lo, ref + lo, kChunk)) lo += kChunk;
      while (hi - kChunk > lo && SameWords(now + hi - kChunk, ref + hi - kChunk, kChunk)) hi -= kChunk;
      while (now[lo] == ref[lo]) ++lo;  // the whole row differs somewhere in [lo, hi)
      while (now[hi - 1] == ref[hi - 1]) --hi;
    }
    // Once the changes are in, the copy holds this row's pixels: note whether they are one colour
    // (`ref` may be refilled here, and is not used after).
    if (!(same && wasPlain)) plain = SameWords(now, Filled(now[0]) + x0, n) ? Plain{x0, x1, now[0]} : Plain{};
    if (same) continue;
    std::memcpy(was + lo, now + lo, size_t(hi - lo) * 4);
    if (bandBottom_ == bandTop_) {
      bandTop_ = y;
      bandLeft_ = x0 + lo;
      bandRight_ = x0 + hi;
    } else {
      bandLeft_ = std::min(bandLeft_, x0 + lo);
      bandRight_ = std::max(bandRight_, x0 + hi);
    }
    bandBottom_ = y + 1;
  }
  Flush();
  return changed_;
}

// A row of `colour`, as wide as the screen.
const uint32_t* FrameDiff::Filled(uint32_t colour) {
  if (filled_.size() != size_t(width_) || colour != filledColour_) {
    filled_.assign(size_t(width_), colour);
    filledColour_ = colour;
  }
  return filled_.data();
}

// Ends the band: its rectangle joins the one above when they touch and joining adds little.
void FrameDiff::Flush() {
  if (bandBottom_ == bandTop_) return;
  Area band{bandLeft_, bandTop_, bandRight_ - bandLeft_, bandBottom_ - bandTop_};
  bandTop_ = bandBottom_;
  if (!changed_.empty()) {
    Area& last = changed_.back();
    if (last.y + last.height == band.y) {
      int left = std::min(last.x, band.x), right = std::max(last.x + last.width, band.x + band.width);
      long joined = long(right - left) * (last.height + band.height);
      long apart = long(last.width) * last.height + long(band.width) * band.height;
      if (joined * 4 <= apart * 5) {
        last.x = left;
        last.width = right - left;
        last.height += band.height;
        return;
      }
    }
  }
  changed_.push_back(band);
}

}  // namespace host
