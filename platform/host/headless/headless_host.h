// A host with an in-memory screen and a virtual clock. Time moves only while the program waits:
// with no input pending, a wait jumps straight to its deadline, so thousands of timer ticks run
// in milliseconds and always the same way.
#pragma once

#include <cstddef>
#include <deque>
#include <vector>

#include "platform/host/host.h"

namespace host {

class HeadlessHost : public Host {
 public:
  explicit HeadlessHost(int width = 1024, int height = 768);

  int ScreenWidth() const override { return width_; }
  int ScreenHeight() const override { return height_; }
  void Present(const uint32_t* pixels, int stride, Area changed) override;
  // The screen below is the toolbox's own: it composes straight into it.
  uint32_t* Framebuffer(int* strideBytes, uint64_t* generation) override;
  bool NextInput(Input* input) override;
  void WaitUntil(int64_t deadlineNs) override;
  int64_t NowNs() override { return now_; }

  // The screen takes a new size, as a desktop window does when the user resizes it: what was
  // shown is forgotten (black) until the toolbox presents the new screen, which it does before
  // this returns. Call it where the program may draw (between inputs, from Idle).
  void Resize(int width, int height);

  // Hidden, as a minimised desktop window: Showing() is false until shown again, and then the
  // toolbox composes what was drawn meanwhile before this returns.
  void SetShowing(bool showing);
  bool Showing() const override { return showing_; }

  // Queues input for the program, as if a person had done it.
  void Push(const Input& input);
  bool HasPendingInput() const { return !inputs_.empty(); }

  // The screen as composed and presented: native 0xAARRGGBB, width × height, no padding.
  const std::vector<uint32_t>& Screen() const { return screen_; }
  uint32_t ScreenPixel(int x, int y) const { return screen_[size_t(y) * size_t(width_) + size_t(x)]; }
  uint64_t PresentCount() const { return presents_; }

 protected:
  // Runs when the program waits with no input pending. The default lets the clock jump to the
  // deadline; the script runner carries out script steps here instead.
  virtual void Idle(int64_t deadlineNs);
  void SetNow(int64_t ns) { now_ = ns; }

 private:
  int width_;
  int height_;
  bool showing_ = true;
  int64_t now_ = 0;
  uint64_t presents_ = 0;
  uint64_t generation_ = 0;  // new with each new screen
  std::deque<Input> inputs_;
  std::vector<uint32_t> screen_;
};

}  // namespace host
