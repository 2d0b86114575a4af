// The Window Manager composes straight into a host's own buffer where the host has one, and into a
// screen of its own that Present copies from where it has none. Either way the host must end up
// showing what a whole composition shows, also after the host's buffer is replaced by one of the
// same size that holds nothing (a desktop window's surface taken anew).
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/host/host.h"
#include "platform/quartz/quartz.h"
#include "platform/windows/windows.h"
#include "tests/test_windows_host.h"

namespace {

const unsigned char kTitle[] = "\x05" "Frame";
const WindowRef kInFront = reinterpret_cast<WindowRef>(intptr_t(-1));
constexpr int kWidth = 640, kHeight = 480;

// A host that shows `shown`: either a buffer it hands out to compose into, which it can replace,
// or, with no buffer to hand out, what Present copies into it.
class BufferHost : public host::Host {
 public:
  explicit BufferHost(bool handsOut) : handsOut_(handsOut) {}
  int ScreenWidth() const override { return kWidth; }
  int ScreenHeight() const override { return kHeight; }
  void Present(const uint32_t* pixels, int stride, host::Area a) override {
    if (handsOut_) {
      EXPECT_EQ(pixels, buffers_[current_].data());  // composed where it was handed out
      return;
    }
    for (int y = a.y; y < a.y + a.height; ++y)
      for (int x = a.x; x < a.x + a.width; ++x)
        shown()[size_t(y) * kWidth + size_t(x)] = pixels[size_t(y) * size_t(stride / 4) + size_t(x)];
  }
  uint32_t* Framebuffer(int* strideBytes, uint64_t* generation) override {
    if (!handsOut_) return nullptr;
    *strideBytes = kWidth * 4;
    *generation = generation_;
    return buffers_[current_].data();
  }
  bool NextInput(host::Input*) override { return false; }
  void WaitUntil(int64_t) override {}
  int64_t NowNs() override { return 0; }

  // A new buffer of the same size, all zero, as a desktop window's new surface comes: elsewhere,
  // or where the old one was.
  void Replace(bool inPlace) {
    if (!inPlace) current_ ^= 1;
    buffers_[current_].assign(size_t(kWidth) * kHeight, 0);
    ++generation_;
    host::ScreenChanged();
  }
  std::vector<uint32_t>& shown() { return buffers_[current_]; }

 private:
  bool handsOut_;
  std::vector<uint32_t> buffers_[2] = {std::vector<uint32_t>(size_t(kWidth) * kHeight),
                                       std::vector<uint32_t>(size_t(kWidth) * kHeight)};
  int current_ = 0;
  uint64_t generation_ = 0;
};

void DrawFigure(WindowRef w, float x) {
  CGContextRef c = nullptr;
  ASSERT_EQ(CreateCGContextForPort(GetWindowPort(w), &c), noErr);
  CGContextSetGrayFillColor(c, 0, 1);
  CGContextFillRect(c, CGRectMake(0, 0, 300, 200));
  CGContextSetRGBFillColor(c, 1, 0.5f, 0, 1);
  CGContextRotateCTM(c, 0.2f);
  CGContextFillRect(c, CGRectMake(x, 40, 50, 30));
  CGContextFlush(c);
  CGContextRelease(c);
}

TEST(HostFramebuffer, TheHostShowsWhatAWholeCompositionShows) {
  struct Case {
    const char* name;
    bool handsOut, replace, inPlace;
  } const cases[] = {
      {"a host with a buffer of its own", true, false, false},
      {"a host whose buffer is replaced by an empty one elsewhere", true, true, false},
      {"a host whose buffer is replaced by an empty one in the same place", true, true, true},
      {"a host that copies what is presented", false, false, false},
  };
  for (const Case& tc : cases) {
    SCOPED_TRACE(tc.name);
    BufferHost screen(tc.handsOut);
    testing_support::FreshToolbox(&screen);
    Rect bounds;
    SetRect(&bounds, 40, 60, 340, 260);
    WindowRef w = NewCWindow(nullptr, &bounds, kTitle, true, zoomNoGrow, kInFront, true, 0);
    ASSERT_NE(w, nullptr);
    DrawFigure(w, 20);
    if (tc.replace) screen.Replace(tc.inPlace);
    DrawFigure(w, 23);
    const std::vector<uint32_t> shown = screen.shown();
    EXPECT_NE(shown[size_t(30) * kWidth + 20], 0u);  // the desktop is there
    windows::RefreshScreen(Rect{0, 0, kHeight, kWidth});
    const std::vector<uint32_t>& whole = screen.shown();
    long wrong = -1;
    for (size_t i = 0; i < whole.size() && wrong < 0; ++i)
      if (shown[i] != whole[i]) wrong = long(i);
    EXPECT_EQ(wrong, -1) << "first at (" << wrong % kWidth << ", " << wrong / kWidth << ")";
    testing_support::ReleaseToolbox();
  }
}

}  // namespace
