// One animation frame's drawing, through the drawing layer and straight on pixman.
//
// Both draw the same thing into an 800 × 600 32-bit world: a black background, then a 400 × 300
// keyed picture four times, 40 units wide, under the frame's four kinds of placement. The ratio
// of the two (ours / direct) is printed at the end; the layer should cost at most 10 % more.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/quartz/quartz.h"
#include "platform/quickdraw/quickdraw.h"

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kPictureWidth = 400, kPictureHeight = 300;
constexpr float kDiagonalTurn = -0.7854f;
constexpr pixman_format_code_t kBigEndianARGB =
    std::endian::native == std::endian::little ? PIXMAN_b8g8r8a8 : PIXMAN_a8r8g8b8;

struct Scene {
  std::vector<uint32_t> screen = std::vector<uint32_t>(kWidth * kHeight);
  std::vector<uint32_t> picture = std::vector<uint32_t>(kPictureWidth * kPictureHeight);
  GWorldPtr world = nullptr;
  CGImageRef image = nullptr;
  pixman_image_t* directPicture = nullptr;

  Scene() {
    // Big-endian ARGB words; a diagonal band of squares is keyed out (all zero).
    auto* bytes = reinterpret_cast<uint8_t*>(picture.data());
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        uint8_t* p = bytes + (y * kPictureWidth + x) * 4;
        const bool keyed = (x / 16 + y / 16) % 4 == 0;
        p[0] = keyed ? 0 : 0xFF;
        p[1] = keyed ? 0 : uint8_t(x * 255 / kPictureWidth);
        p[2] = keyed ? 0 : uint8_t(y * 255 / kPictureHeight);
        p[3] = keyed ? 0 : 0x80;
      }
    }
    Rect bounds;
    SetRect(&bounds, 0, 0, kWidth, kHeight);
    QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, screen.data(), kWidth * 4);
    CGDataProviderRef provider =
        CGDataProviderCreateWithData(nullptr, picture.data(), picture.size() * 4, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    image = CGImageCreate(kPictureWidth, kPictureHeight, 8, 32, kPictureWidth * 4, space,
                          kCGImageAlphaPremultipliedFirst, provider, nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    directPicture = pixman_image_create_bits(kBigEndianARGB, kPictureWidth, kPictureHeight, picture.data(),
                                             kPictureWidth * 4);
    pixman_image_set_filter(directPicture, PIXMAN_FILTER_NEAREST, nullptr, 0);
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The frame's counters: i sweeps 0..500, j runs 0..995.
struct Counters {
  int i, j;
};

float OrbitTurn(int j) { return j < 500 ? float(((-j) * 3.1416 * 2) / 500 - 3.1416) : float((j * 3.1416 * 2) / 500); }

void FigureThroughLayer(CGContextRef c, CGImageRef image) {
  const CGFloat height = CGFloat(kPictureHeight * 40 / kPictureWidth);
  CGContextDrawImage(c, CGRectMake(-20, 0, 40, height), image);
}

void FrameThroughLayer(Scene& s, Counters k) {
  CGContextRef c = nullptr;
  CreateCGContextForPort(s.world, &c);
  CGContextSetGrayFillColor(c, 0.0f, 1.0f);
  CGContextFillRect(c, CGRectMake(0, 0, kWidth, kHeight));

  CGContextSaveGState(c);
  CGContextTranslateCTM(c, CGFloat(k.i / 2), CGFloat(k.i / 2 + 300));
  CGContextRotateCTM(c, kDiagonalTurn);
  FigureThroughLayer(c, s.image);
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
  FigureThroughLayer(c, s.image);
  CGContextRestoreGState(c);

  CGContextSaveGState(c);
  CGContextScaleCTM(c, CGFloat(((k.i * 400.0) / 500.0) / 40.0), CGFloat(((k.i * 300.0) / 500.0) / 40.0));
  CGContextRotateCTM(c, kDiagonalTurn);
  FigureThroughLayer(c, s.image);
  CGContextRestoreGState(c);

  CGContextTranslateCTM(c, 600, 150);
  FigureThroughLayer(c, s.image);
  CGContextFlush(c);
  CGContextRelease(c);
}

// The same placements worked out by hand: x' = a x + c y + e, y' = b x + d y + f, applied to a
// point in the order the figure's moves act on it.
struct Affine {
  double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;
  Affine Then(const Affine& n) const {
    return Affine{n.a * a + n.c * b, n.b * a + n.d * b, n.a * c + n.c * d,
                  n.b * c + n.d * d, n.a * e + n.c * f + n.e, n.b * e + n.d * f + n.f};
  }
};
Affine Move(double x, double y) { return Affine{1, 0, 0, 1, x, y}; }
Affine Turn(float angle) {
  const double cs = std::cos(double(angle)), sn = std::sin(double(angle));
  return Affine{cs, sn, -sn, cs, 0, 0};
}
Affine Stretch(double x, double y) { return Affine{x, 0, 0, y, 0, 0}; }

void CompositeDirect(pixman_image_t* dst, pixman_image_t* picture, const Affine& userToBase) {
  // Picture pixels into the 40-wide rectangle at (-20, 0), first row on top; then the figure's
  // placement; then the flip to top-left pixels.
  const double h = double(kPictureHeight * 40 / kPictureWidth);
  const Affine place{40.0 / kPictureWidth, 0, 0, -h / kPictureHeight, -20, h};
  const Affine m = place.Then(userToBase).Then(Affine{1, 0, 0, -1, 0, double(kHeight)});
  double x1 = 1e300, y1 = 1e300, x2 = -1e300, y2 = -1e300;
  for (double u : {0.0, double(kPictureWidth)}) {
    for (double v : {0.0, double(kPictureHeight)}) {
      const double x = m.a * u + m.c * v + m.e, y = m.b * u + m.d * v + m.f;
      x1 = std::min(x1, x), x2 = std::max(x2, x), y1 = std::min(y1, y), y2 = std::max(y2, y);
    }
  }
  const int bx1 = int(std::floor(std::clamp(x1, 0.0, double(kWidth))));
  const int by1 = int(std::floor(std::clamp(y1, 0.0, double(kHeight))));
  const int bx2 = int(std::ceil(std::clamp(x2, 0.0, double(kWidth))));
  const int by2 = int(std::ceil(std::clamp(y2, 0.0, double(kHeight))));
  if (bx2 <= bx1 || by2 <= by1) return;
  pixman_f_transform forward, inverse;
  pixman_f_transform_init_identity(&forward);
  forward.m[0][0] = m.a, forward.m[0][1] = m.c, forward.m[0][2] = m.e;
  forward.m[1][0] = m.b, forward.m[1][1] = m.d, forward.m[1][2] = m.f;
  if (!pixman_f_transform_invert(&inverse, &forward)) return;
  for (int r = 0; r < 2; ++r) inverse.m[r][2] += inverse.m[r][0] * bx1 + inverse.m[r][1] * by1;
  pixman_transform t;
  if (!pixman_transform_from_pixman_f_transform(&t, &inverse)) return;
  pixman_image_set_transform(picture, &t);
  pixman_image_composite32(PIXMAN_OP_OVER, picture, nullptr, dst, 0, 0, 0, 0, bx1, by1, bx2 - bx1, by2 - by1);
}

void FrameDirect(Scene& s, Counters k) {
  pixman_image_t* dst = pixman_image_create_bits(kBigEndianARGB, kWidth, kHeight, s.screen.data(), kWidth * 4);
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  const pixman_box32_t all{0, 0, kWidth, kHeight};
  pixman_image_fill_boxes(PIXMAN_OP_SRC, dst, &black, 1, &all);
  CompositeDirect(dst, s.directPicture, Turn(kDiagonalTurn).Then(Move(k.i / 2, k.i / 2 + 300)));
  if (k.j < 500)
    CompositeDirect(dst, s.directPicture, Move(-100, -20).Then(Turn(OrbitTurn(k.j))).Then(Move(500, 450)));
  else
    CompositeDirect(dst, s.directPicture,
                    Turn(3.1416f).Then(Move(-100, 20)).Then(Turn(OrbitTurn(k.j))).Then(Move(700, 450)));
  const float sx = float(((k.i * 400.0) / 500.0) / 40.0), sy = float(((k.i * 300.0) / 500.0) / 40.0);
  CompositeDirect(dst, s.directPicture, Turn(kDiagonalTurn).Then(Stretch(sx, sy)));
  CompositeDirect(dst, s.directPicture, Move(600, 150));
  pixman_image_unref(dst);
}

// The frame the brief names: widest growth (i = 500), orbit on its left loop.
constexpr Counters kPeakFrame{500, 250};

void BM_FrameThroughLayer(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    FrameThroughLayer(s, kPeakFrame);
    benchmark::DoNotOptimize(s.screen.data());
  }
}
BENCHMARK(BM_FrameThroughLayer);

void BM_FrameDirectOnPixman(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    FrameDirect(s, kPeakFrame);
    benchmark::DoNotOptimize(s.screen.data());
  }
}
BENCHMARK(BM_FrameDirectOnPixman);

// The whole 200-frame cycle of the counters, one frame an iteration: the average frame's cost.
void BM_AnimationCycleThroughLayer(benchmark::State& state) {
  Scene& s = TheScene();
  int i = 0, j = 0, step = 5;
  for (auto _ : state) {
    FrameThroughLayer(s, Counters{i, j});
    benchmark::DoNotOptimize(s.screen.data());
    i += step;
    j += step < 0 ? -step : step;
    if (i > 499) step = -step;
    if (i <= 0) step = -step, j = 0;
  }
  // 50 frames a second: the share of one core this drawing takes.
  state.counters["core_share_at_50fps"] =
      benchmark::Counter(double(state.iterations()) / 50.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnimationCycleThroughLayer);

// Remembers each benchmark's time per iteration so the ratio can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times, medians;
  double Time(const std::string& name) const {
    if (auto m = medians.find(name); m != medians.end()) return m->second;
    auto t = times.find(name);
    return t == times.end() ? 0 : t->second;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark; a single run stands for itself.
    for (const Run& run : runs) {
      const std::string name = run.run_name.str();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
        medians[name] = run.GetAdjustedRealTime();
      else if (run.run_type == Run::RT_Iteration)
        times[name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double ours = reporter.Time("BM_FrameThroughLayer"), direct = reporter.Time("BM_FrameDirectOnPixman");
  if (ours > 0 && direct > 0)
    std::printf("frame ratio ours/direct: %.3f (goal: at most 1.1)\n", ours / direct);
  benchmark::Shutdown();
  return 0;
}
