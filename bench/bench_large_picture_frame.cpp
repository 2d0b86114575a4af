// The program's frame from a 24-megapixel picture against the same frame from the sample's
// 400 × 300, over the whole 200-frame cycle, timed in turns (wall time and the process's CPU).
//
// Both pictures are keyed 32-bit big-endian words in the Memory Manager's blocks, as a load leaves
// them, and both frames are drawn through the layer into the same 800 × 600 world, which keeps
// its paint note: the only difference between the two sides is the picture the figures sample, so
// the ratio is what a large picture costs the sampler (goal: at most 1.3). Each turn first draws a
// few frames untimed, so each side meets the caches as a running animation does.
#include <cstdio>
#include <cstring>

#include "bench/frame_scene.h"
#include "platform/memory/memory.h"

namespace {

using namespace frame_scene;

struct Picture {
  int width, height;
  UInt8* bytes = nullptr;
  CGImageRef image = nullptr;

  Picture(int w, int h) : width(w), height(h) {
    const size_t size = size_t(w) * size_t(h) * 4;
    bytes = static_cast<UInt8*>(memory::Allocate(size, false));
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // The bench scene's picture stretched over this one: the same bands of keyed squares.
        const uint32_t rgb = PictureRGB(int(int64_t(x) * kPictureWidth / w), int(int64_t(y) * kPictureHeight / h));
        const bool keyed = rgb == 0x00FF00;
        UInt8* p = bytes + (size_t(y) * size_t(w) + size_t(x)) * 4;
        p[0] = keyed ? 0 : 0xFF;
        p[1] = keyed ? 0 : UInt8(rgb >> 16);
        p[2] = keyed ? 0 : UInt8(rgb >> 8);
        p[3] = keyed ? 0 : UInt8(rgb);
      }
    }
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, bytes, size, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    image = CGImageCreate(size_t(w), size_t(h), 8, 32, size_t(w) * 4, space, kCGImageAlphaPremultipliedFirst, provider,
                          nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
  }
};

void BM_LargeAgainstSampleCycleInTurn(benchmark::State& state) {
  static Picture large(6000, 4000), sample(kPictureWidth, kPictureHeight);
  std::vector<uint32_t> screen(size_t(kWidth) * kHeight);
  Rect bounds;
  SetRect(&bounds, 0, 0, kWidth, kHeight);
  GWorldPtr world = nullptr;
  QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, screen.data(), kWidth * 4);
  Counters ofLarge, ofSample;
  InTurns(
      state,
      [&] {
        FrameOfPicture(world, large.image, large.width, large.height, ofLarge);
        benchmark::DoNotOptimize(screen.data());
        ofLarge.Advance();
      },
      [&] {
        FrameOfPicture(world, sample.image, sample.width, sample.height, ofSample);
        benchmark::DoNotOptimize(screen.data());
        ofSample.Advance();
      },
      5, kCycleFrames);
  DisposeGWorld(world);
}
BENCHMARK(BM_LargeAgainstSampleCycleInTurn);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunAndPrint({{"BM_LargeAgainstSampleCycleInTurn", "cpu_ratio", "cycle CPU ratio 24 MP / sample", " (goal: at most 1.3)"}});
  benchmark::Shutdown();
  return 0;
}
