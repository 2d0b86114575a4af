// The drawing layer's image sampler under any placement: a picture of either layout, sized to the
// byte, drawn through the context's transformation into a port sized to the byte, and the sampler
// given a map of its own. The sanitizers catch any read outside the picture or write outside the
// port, and a guard page any gathered read past the picture's end. The sampler must write nothing
// outside the spans it reports drawn, as the flush converts only those, and with the picture's
// mask it must draw what it draws without.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/quartz/internal.h"
#include "platform/quartz/quartz.h"

namespace {

struct Input {
  const uint8_t* data;
  size_t size;
  uint8_t Byte() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  // A float from a handful of tame ones, some far out, and now and then raw bits.
  float Number() {
    static const float kValues[] = {0.0f, 0.5f, 1.0f, -1.0f, 2.0f, 7.25f, -13.0f, 40.0f, 0.001f, 1e-7f, 1e4f, 3e7f,
                                    3.1416f, -0.7854f, 1.5707964f, 1e30f};
    const uint8_t b = Byte();
    if (b < 0xF0) return kValues[b % 16] * (b & 0x10 ? -1.0f : 1.0f) * float(1 + (b >> 5));
    uint32_t bits = 0;
    for (int k = 0; k < 4; ++k) bits = bits << 8 | Byte();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
};

// A picture's bytes ending where an unreadable page begins. The sampler gathers several pixels in
// one instruction where the processor can, and the sanitizers do not watch such reads: one past the
// picture's end faults on the page instead.
class GuardedPicture {
 public:
  explicit GuardedPicture(size_t size) : size_(size) {
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    mapped_ = (size + page - 1) / page * page + page;
    void* p = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return;
    base_ = static_cast<uint8_t*>(p);
    mprotect(base_ + mapped_ - page, page, PROT_NONE);
    bytes_ = base_ + mapped_ - page - size;
  }
  ~GuardedPicture() {
    if (base_) munmap(base_, mapped_);
  }
  GuardedPicture(const GuardedPicture&) = delete;
  GuardedPicture& operator=(const GuardedPicture&) = delete;
  uint8_t* data() const { return bytes_; }
  size_t size() const { return size_; }
  uint8_t& operator[](size_t i) const { return bytes_[i]; }

 private:
  size_t size_, mapped_ = 0;
  uint8_t* base_ = nullptr;
  uint8_t* bytes_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in{data, size};
  const uint8_t first = in.Byte();
  const int bytesPerPixel = first & 1 ? 2 : 4;
  // The sampler writes a port's big-endian words, or a screen's native ones.
  const pixman_format_code_t targetFormat = first & 2 ? PIXMAN_a8r8g8b8 : quartz::kBigEndianARGB;
  // Eight samples at a time where the processor gathers them, or one by one as where it cannot.
  quartz::SetGathering(!(first & 32));
  const int iw = 1 + in.Byte() % 48, ih = 1 + in.Byte() % 48;
  const int pw = 1 + in.Byte() % 64, ph = 1 + in.Byte() % 64;
  GuardedPicture picture(size_t(iw) * ih * bytesPerPixel);
  if (!picture.data()) return 0;
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint8_t(i * 37 + 11);
  // Keyed in a checkerboard of 16-pixel tiles, as a keyed picture is mostly transparent.
  if (first & 8) {
    for (size_t i = 0; i < picture.size(); ++i) {
      const size_t pixel = i / size_t(bytesPerPixel), x = pixel % size_t(iw), y = pixel / size_t(iw);
      if ((x / 16 + y / 16) % 2) picture[i] = 0;
    }
  }
  // Keyed outside an ellipse, as a keyed picture's subject leaves its corners: the extent of what
  // draws then cuts them.
  if (first & 16) {
    const double cx = in.Byte() % iw, cy = in.Byte() % ih, rx = 1 + in.Byte() % iw, ry = 1 + in.Byte() % ih;
    for (size_t i = 0; i < picture.size(); ++i) {
      const size_t pixel = i / size_t(bytesPerPixel);
      const double dx = (double(pixel % size_t(iw)) - cx) / rx, dy = (double(pixel / size_t(iw)) - cy) / ry;
      if (dx * dx + dy * dy > 1) picture[i] = 0;
    }
  }
  std::vector<uint32_t> port(size_t(pw) * ph);

  Rect bounds;
  SetRect(&bounds, 0, 0, short(pw), short(ph));
  GWorldPtr world = nullptr;
  if (QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, port.data(), pw * 4) != noErr)
    return 0;
  CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, picture.data(), picture.size(), nullptr);
  CGImageRef image = CGImageCreate(size_t(iw), size_t(ih), bytesPerPixel == 4 ? 8 : 5, size_t(bytesPerPixel * 8),
                                   size_t(iw * bytesPerPixel), nullptr, kCGImageAlphaPremultipliedFirst, provider,
                                   nullptr, (in.Byte() & 7) == 0, kCGRenderingIntentDefault);
  CGContextRef c = nullptr;
  if (image && CreateCGContextForPort(world, &c) == noErr) {
    for (int op = in.Byte() % 6; op > 0; --op) {
      switch (in.Byte() % 3) {
        case 0: CGContextTranslateCTM(c, in.Number(), in.Number()); break;
        case 1: CGContextRotateCTM(c, in.Number()); break;
        default: CGContextScaleCTM(c, in.Number(), in.Number()); break;
      }
    }
    CGContextDrawImage(c, CGRectMake(in.Number(), in.Number(), in.Number(), in.Number()), image);
    CGContextRelease(c);
  }
  CGImageRelease(image);
  CGDataProviderRelease(provider);

  // The sampler straight, with a map of any doubles and any box inside the port.
  pixman_image_t* target = pixman_image_create_bits(targetFormat, pw, ph, port.data(), pw * 4);
  pixman_f_transform f;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) f.m[r][k] = r == 2 ? (k == 2 ? 1.0 : 0.0) : double(in.Number());
  const int x1 = in.Byte() % pw, y1 = in.Byte() % ph;
  const quartz::Box box{x1, y1, x1 + 1 + in.Byte() % (pw - x1), y1 + 1 + in.Byte() % (ph - y1)};
  quartz::Source source{picture.data(), size_t(iw * bytesPerPixel), iw, ih, bytesPerPixel};
  // With its tile mask, the sampler skips what draws nothing. The mask is made either way, so that
  // the sanitizers watch its reads too.
  const quartz::TileMask mask = quartz::MakeTileMask(source);
  if (first & 4) source.mask = &mask;
  // Every pixel of the port opaque and of one value, so any write of a sample shows: none may
  // lie outside the spans the sampler says it drew.
  std::fill(port.begin(), port.end(), 0xFFFFFFFFu);
  std::vector<quartz::Span> drawn(size_t(box.y2 - box.y1));
  if (target && quartz::DrawNearestOver(source, target, f, box, drawn.data())) {
    for (int y = 0; y < ph; ++y) {
      const bool inBox = y >= box.y1 && y < box.y2;
      const quartz::Span span = inBox ? drawn[size_t(y - box.y1)] : quartz::Span{};
      if (span.x2 > span.x1 && (span.x1 < box.x1 || span.x2 > box.x2)) __builtin_trap();
      for (int x = 0; x < pw; ++x)
        if ((x < span.x1 || x >= span.x2) && port[size_t(y) * pw + x] != 0xFFFFFFFFu) __builtin_trap();
    }
    // What the mask leaves out draws nothing: over a background that shows any colour added, the
    // port is the same with the mask as without.
    if (source.mask) {
      std::fill(port.begin(), port.end(), 0x80604020u);
      quartz::DrawNearestOver(source, target, f, box);
      const std::vector<uint32_t> masked = port;
      std::fill(port.begin(), port.end(), 0x80604020u);
      source.mask = nullptr;
      quartz::DrawNearestOver(source, target, f, box);
      if (port != masked) __builtin_trap();
    }
  }
  pixman_image_unref(target);
  DisposeGWorld(world);
  return 0;
}
