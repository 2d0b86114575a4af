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

// The program's figure: 40 units wide, its height by truncating division, bottom centred on (0, 0).
void Figure(CGContextRef c, const Picture& p) {
  CGContextDrawImage(c, CGRectMake(-20, 0, 40, CGFloat(uint32_t(p.height) * 40 / uint32_t(p.width))), p.image);
}

void Frame(GWorldPtr world, const Picture& p, Counters k) {
  CGContextRef c = nullptr;
  CreateCGContextForPort(world, &c);
  CGContextSetGrayFillColor(c, 0.0f, 1.0f);
  CGContextFillRect(c, CGRectMake(0, 0, kWidth, kHeight));
  CGContextSaveGState(c);
  CGContextTranslateCTM(c, CGFloat(k.i / 2), CGFloat(k.i / 2 + 300));
  CGContextRotateCTM(c, kDiagonalTurn);
  Figure(c, p);
  CGContextRestoreGState(c);
  CGContextSaveGState(c);
  if (k.j < 500) {
    CGContextTranslateCTM(c, 500, 450);
    CGContextRotateCTM(c, OrbitTurn(k.j));
    CGContextTranslateCTM(c, -100, -20);
  } else {
    CGContextTranslateCTM(c, 700, 450);
    CGContextRotateCTM(c, OrbitTurn(k.j));
    CGContextTranslateCTM(c, -100, 20);
    CGContextRotateCTM(c, 3.1416f);
  }
  Figure(c, p);
  CGContextRestoreGState(c);
  CGContextSaveGState(c);
  CGContextScaleCTM(c, CGFloat(((k.i * 400.0) / 500.0) / 40.0), CGFloat(((k.i * 300.0) / 500.0) / 40.0));
  CGContextRotateCTM(c, kDiagonalTurn);
  Figure(c, p);
  CGContextRestoreGState(c);
  CGContextTranslateCTM(c, 600, 150);
  Figure(c, p);
  CGContextFlush(c);
  CGContextRelease(c);
}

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
        Frame(world, large, ofLarge);
        benchmark::DoNotOptimize(screen.data());
        ofLarge.Advance();
      },
      [&] {
        Frame(world, sample, ofSample);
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
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (double r = reporter.CounterValue("BM_LargeAgainstSampleCycleInTurn", "cpu_ratio"); r > 0)
    std::printf("cycle CPU ratio 24 MP / sample: %.3f (goal: at most 1.3)\n", r);
  benchmark::Shutdown();
  return 0;
}
