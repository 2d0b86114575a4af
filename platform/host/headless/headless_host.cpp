/*
 * Runs a program against a screen held in a vector and a clock held in a counter. Framebuffer
 * lends out the vector itself, and the pointer holds until Resize reassigns it, which a new
 * generation number signals. Inputs leave in the order they were pushed; while one is queued
 * WaitUntil returns at once, and otherwise Idle moves the clock.
 */
#include "platform/host/headless/headless_host.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace host {

HeadlessHost::HeadlessHost(int width, int height)
    : width_(width), height_(height), screen_(size_t(width) * size_t(height), 0xFF000000u) {}

uint32_t* HeadlessHost::Framebuffer(int* strideBytes, uint64_t* generation) {
  *strideBytes = width_ * 4;
  *generation = generation_;
  return screen_.data();
}

void HeadlessHost::Present(const uint32_t* pixels, int stride, Area changed) {
  ++presents_;
  if (pixels == screen_.data()) return;  // composed in place
  // Clipping keeps the copy inside both rows: x = -10 with width 50 becomes columns 0 to 39.
  int x0 = std::max(changed.x, 0), y0 = std::max(changed.y, 0);
  int x1 = std::min(changed.x + changed.width, width_), y1 = std::min(changed.y + changed.height, height_);
  if (x0 >= x1 || y0 >= y1) return;
  for (int y = y0; y < y1; ++y) {
    const auto* src = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * size_t(stride));
    std::memcpy(&screen_[size_t(y) * size_t(width_) + size_t(x0)], src + x0, size_t(x1 - x0) * 4);
  }
}

bool HeadlessHost::NextInput(Input* input) {
  if (inputs_.empty()) return false;
  *input = inputs_.front();
  inputs_.pop_front();
  return true;
}

void HeadlessHost::WaitUntil(int64_t deadlineNs) {
  if (!inputs_.empty()) return;
  Idle(deadlineNs);
}

void HeadlessHost::Resize(int width, int height) {
  // Must come before the assignment below, which may free the buffer the callback still needs to
  // read.
  ScreenReleasing();
  width_ = width;
  height_ = height;
  screen_.assign(size_t(width) * size_t(height), 0xFF000000u);
  // Raised before ScreenChanged so that a callback asking for the framebuffer sees the new number.
  ++generation_;
  ScreenChanged();
}

void HeadlessHost::SetShowing(bool showing) {
  if (showing == showing_) return;
  showing_ = showing;
  if (showing) ScreenChanged();
}

void HeadlessHost::Push(const Input& input) { inputs_.push_back(input); }

void HeadlessHost::Idle(int64_t deadlineNs) {
  // A wait with nothing scheduled would never end; an hour of virtual time stands in for it.
  constexpr int64_t kHour = 3600LL * 1000000000LL;
  if (deadlineNs == INT64_MAX) deadlineNs = now_ + kHour;
  // A deadline already past leaves the clock alone, so time never runs backwards here: at 500, a
  // deadline of 300 keeps 500.
  now_ = std::max(now_, deadlineNs);
}

}  // namespace host
