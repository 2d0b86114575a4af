// What the frame benchmarks share: the test picture (in the 32-bit layout and its 16-bit twin), the
// frame drawn through the drawing layer, the same frame done straight on pixman, the counters'
// cycle, timing two sides in turns, and a reporter that prints ratios.
//
// The frame is the program's: a black 800 × 600 background, then a 400 × 300 keyed picture four
// times, 40 units wide, under the four kinds of placement.
#pragma once

#include <benchmark/benchmark.h>
#include <pixman.h>

#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "platform/quartz/quartz.h"
#include "platform/quickdraw/quickdraw.h"

namespace frame_scene {

constexpr int kWidth = 800, kHeight = 600;
constexpr int kPictureWidth = 400, kPictureHeight = 300;
constexpr float kDiagonalTurn = -0.7854f;

// The picture as a file would hold it: 0xRRGGBB, a diagonal band of pure-green squares.
inline uint32_t PictureRGB(int x, int y) {
  if ((x / 16 + y / 16) % 4 == 0) return 0x00FF00;
  return uint32_t(x * 255 / kPictureWidth) << 16 | uint32_t(y * 255 / kPictureHeight) << 8 | 0x80;
}

struct Scene {
  std::vector<uint32_t> screen = std::vector<uint32_t>(kWidth * kHeight);
  std::vector<uint32_t> picture = std::vector<uint32_t>(kPictureWidth * kPictureHeight);
  // The same picture as a 16-bit offscreen holds it: big-endian words, top bit alpha, 5-5-5.
  std::vector<uint16_t> picture16 = std::vector<uint16_t>(kPictureWidth * kPictureHeight);
  GWorldPtr world = nullptr;
  CGImageRef image = nullptr;
  CGImageRef image16 = nullptr;
  // The direct frame's own buffers, in pixman's native a8r8g8b8.
  std::vector<uint32_t> directScreen = std::vector<uint32_t>(kWidth * kHeight);
  std::vector<uint32_t> directWords = std::vector<uint32_t>(kPictureWidth * kPictureHeight);
  pixman_image_t* directPicture = nullptr;
  pixman_image_t* directTarget = nullptr;
  // The figures' boxes the direct frame drew last: all it has to clear in the next one.
  std::vector<pixman_box32_t> directDrawn;

  Scene() {
    // The picture keyed: big-endian ARGB words, green all zero, the rest opaque.
    auto* bytes = reinterpret_cast<uint8_t*>(picture.data());
    auto* bytes16 = reinterpret_cast<uint8_t*>(picture16.data());
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        const int k = y * kPictureWidth + x;
        uint8_t* p = bytes + k * 4;
        const uint32_t rgb = PictureRGB(x, y);
        const bool keyed = rgb == 0x00FF00;
        p[0] = keyed ? 0 : 0xFF;
        p[1] = keyed ? 0 : uint8_t(rgb >> 16);
        p[2] = keyed ? 0 : uint8_t(rgb >> 8);
        p[3] = keyed ? 0 : uint8_t(rgb);
        const uint16_t v = keyed ? 0 : uint16_t(0x8000 | (rgb >> 9 & 0x7C00) | (rgb >> 6 & 0x03E0) | (rgb >> 3 & 0x1F));
        bytes16[k * 2] = uint8_t(v >> 8);
        bytes16[k * 2 + 1] = uint8_t(v);
        directWords[size_t(k)] = keyed ? 0 : 0xFF000000u | rgb;
      }
    }
    Rect bounds;
    SetRect(&bounds, 0, 0, kWidth, kHeight);
    QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, screen.data(), kWidth * 4);
    image = MakeImage(picture.data(), picture.size() * 4, 32);
    image16 = MakeImage(picture16.data(), picture16.size() * 2, 16);
    // pixman's own layout, with its fast paths: a nearest affine fetch of a8r8g8b8 with no repeat
    // and a vectorised source over onto a8r8g8b8. It is the best this library does with the frame
    // and what a developer drawing straight on it would choose; the toolbox's big-endian words are
    // the layer's burden, not the baseline's.
    directPicture = pixman_image_create_bits(PIXMAN_a8r8g8b8, kPictureWidth, kPictureHeight, directWords.data(),
                                             kPictureWidth * 4);
    pixman_image_set_filter(directPicture, PIXMAN_FILTER_NEAREST, nullptr, 0);
    directTarget =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, kWidth, kHeight, directScreen.data(), kWidth * 4);
    const pixman_color_t black{0, 0, 0, 0xFFFF};
    const pixman_box32_t all{0, 0, kWidth, kHeight};
    pixman_image_fill_boxes(PIXMAN_OP_SRC, directTarget, &black, 1, &all);
    directDrawn.reserve(4);
  }

  static CGImageRef MakeImage(const void* pixels, size_t size, size_t bitsPerPixel) {
    CGDataProviderRef provider = CGDataProviderCreateWithData(nullptr, pixels, size, nullptr);
    CGColorSpaceRef space = CGColorSpaceCreateDeviceRGB();
    CGImageRef made = CGImageCreate(kPictureWidth, kPictureHeight, bitsPerPixel == 32 ? 8 : 5, bitsPerPixel,
                                    kPictureWidth * bitsPerPixel / 8, space, kCGImageAlphaPremultipliedFirst, provider,
                                    nullptr, false, kCGRenderingIntentDefault);
    CGColorSpaceRelease(space);
    CGDataProviderRelease(provider);
    return made;
  }
};

inline Scene& TheScene() {
  static Scene scene;
  return scene;
}

// The frame's counters: i sweeps 0..500, j runs 0..995.
struct Counters {
  int i = 0, j = 0, step = 5;
  // The program's advance after each frame; 200 frames make a cycle.
  void Advance() {
    i += step;
    j += step < 0 ? -step : step;
    if (i > 499) step = -step;
    if (i <= 0) step = -step, j = 0;
  }
};
constexpr int kCycleFrames = 200;

// The costliest frame: widest growth (i = 500), orbit on its left loop.
constexpr Counters kPeakFrame{500, 250, -5};

inline float OrbitTurn(int j) {
  return j < 500 ? float(((-j) * 3.1416 * 2) / 500 - 3.1416) : float((j * 3.1416 * 2) / 500);
}

// The program's figure: 40 units wide, its height by truncating division, bottom centred on (0, 0).
inline void FigureThroughLayer(CGContextRef c, CGImageRef image, int32_t width, int32_t height) {
  CGContextDrawImage(c, CGRectMake(-20, 0, 40, CGFloat(uint32_t(height) * 40 / uint32_t(width))), image);
}

// The program's frame of a picture of any size into a world, through the drawing layer.
inline void FrameOfPicture(GWorldPtr world, CGImageRef image, int32_t width, int32_t height, Counters k) {
  CGContextRef c = nullptr;
  CreateCGContextForPort(world, &c);
  CGContextSetGrayFillColor(c, 0.0f, 1.0f);
  CGContextFillRect(c, CGRectMake(0, 0, kWidth, kHeight));

  CGContextSaveGState(c);
  CGContextTranslateCTM(c, CGFloat(k.i / 2), CGFloat(k.i / 2 + 300));
  CGContextRotateCTM(c, kDiagonalTurn);
  FigureThroughLayer(c, image, width, height);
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
  FigureThroughLayer(c, image, width, height);
  CGContextRestoreGState(c);

  CGContextSaveGState(c);
  CGContextScaleCTM(c, CGFloat(((k.i * 400.0) / 500.0) / 40.0), CGFloat(((k.i * 300.0) / 500.0) / 40.0));
  CGContextRotateCTM(c, kDiagonalTurn);
  FigureThroughLayer(c, image, width, height);
  CGContextRestoreGState(c);

  CGContextTranslateCTM(c, 600, 150);
  FigureThroughLayer(c, image, width, height);
  CGContextFlush(c);
  CGContextRelease(c);
}

inline void FrameThroughLayer(Scene& s, Counters k, bool sixteenBit = false) {
  FrameOfPicture(s.world, sixteenBit ? s.image16 : s.image, kPictureWidth, kPictureHeight, k);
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
inline Affine Move(double x, double y) { return Affine{1, 0, 0, 1, x, y}; }
inline Affine Turn(float angle) {
  const double cs = std::cos(double(angle)), sn = std::sin(double(angle));
  return Affine{cs, sn, -sn, cs, 0, 0};
}
inline Affine Stretch(double x, double y) { return Affine{x, 0, 0, y, 0, 0}; }

// Composites the figure and gives the box it covers on the screen (empty when it is off it).
inline pixman_box32_t CompositeDirect(pixman_image_t* dst, pixman_image_t* picture, const Affine& userToBase) {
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
  const pixman_box32_t none{0, 0, 0, 0};
  if (bx2 <= bx1 || by2 <= by1) return none;
  pixman_f_transform forward, inverse;
  pixman_f_transform_init_identity(&forward);
  forward.m[0][0] = m.a, forward.m[0][1] = m.c, forward.m[0][2] = m.e;
  forward.m[1][0] = m.b, forward.m[1][1] = m.d, forward.m[1][2] = m.f;
  if (!pixman_f_transform_invert(&inverse, &forward)) return none;
  for (int r = 0; r < 2; ++r) inverse.m[r][2] += inverse.m[r][0] * bx1 + inverse.m[r][1] * by1;
  pixman_transform t;
  if (!pixman_transform_from_pixman_f_transform(&t, &inverse)) return none;
  pixman_image_set_transform(picture, &t);
  pixman_image_composite32(PIXMAN_OP_OVER, picture, nullptr, dst, 0, 0, 0, 0, bx1, by1, bx2 - bx1, by2 - by1);
  return pixman_box32_t{bx1, by1, bx2, by2};
}

// The frame as a careful developer would draw it on pixman alone, into an a8r8g8b8 screen of its
// own that persists from frame to frame: the screen is black but for the figures, so it clears
// only the boxes the last frame's figures covered (one storing fill over them, pixman's solid
// fast path), then composites the four figures with the nearest affine a8r8g8b8 fetch and the
// vectorised source over, and keeps their boxes for the next frame. That is the same damage the
// layer tracks, drawn with the library's fastest paths; it neither clears nor reads the rest.
inline void FrameDirect(Scene& s, Counters k) {
  const pixman_color_t black{0, 0, 0, 0xFFFF};
  if (!s.directDrawn.empty())
    pixman_image_fill_boxes(PIXMAN_OP_SRC, s.directTarget, &black, int(s.directDrawn.size()), s.directDrawn.data());
  s.directDrawn.clear();
  auto figure = [&s](const Affine& placement) {
    const pixman_box32_t box = CompositeDirect(s.directTarget, s.directPicture, placement);
    if (box.x2 > box.x1) s.directDrawn.push_back(box);
  };
  figure(Turn(kDiagonalTurn).Then(Move(k.i / 2, k.i / 2 + 300)));
  if (k.j < 500)
    figure(Move(-100, -20).Then(Turn(OrbitTurn(k.j))).Then(Move(500, 450)));
  else
    figure(Turn(3.1416f).Then(Move(-100, 20)).Then(Turn(OrbitTurn(k.j))).Then(Move(700, 450)));
  const float sx = float(((k.i * 400.0) / 500.0) / 40.0), sy = float(((k.i * 300.0) / 500.0) / 40.0);
  figure(Turn(kDiagonalTurn).Then(Stretch(sx, sy)));
  figure(Move(600, 150));
}

// The process's CPU time, all threads, in nanoseconds.
inline int64_t ProcessCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Two sides timed in turns: a run of `timed` draws of one, then of the other, the order swapped
// every turn, each run after `untimed` draws of its own so that it finds its own buffers in the
// caches. This machine's speed drifts from one second to the next (other processes, a memory bus
// shared with them), so two benchmarks a second apart can differ by a third; turns a few
// milliseconds long see the same drift. Counters: each side's wall time and process CPU time per
// draw, in microseconds, and the ratios ours / theirs.
template <typename Ours, typename Theirs>
void InTurns(benchmark::State& state, Ours ours, Theirs theirs, int untimed, int timed) {
  using Clock = std::chrono::steady_clock;
  struct Side {
    Clock::duration wall{};
    int64_t cpuNs = 0;
  } oursSide, theirsSide;
  auto run = [untimed, timed](auto& draw, Side* side) {
    for (int k = 0; k < untimed; ++k) draw();
    const int64_t cpu0 = ProcessCpuNs();
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < timed; ++k) draw();
    side->wall += Clock::now() - start;
    side->cpuNs += ProcessCpuNs() - cpu0;
  };
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      run(ours, &oursSide);
      run(theirs, &theirsSide);
    } else {
      run(theirs, &theirsSide);
      run(ours, &oursSide);
    }
    oursFirst = !oursFirst;
  }
  const double draws = double(state.iterations()) * timed;
  auto us = [draws](Clock::duration d) { return std::chrono::duration<double, std::micro>(d).count() / draws; };
  state.counters["ours_us"] = us(oursSide.wall);
  state.counters["theirs_us"] = us(theirsSide.wall);
  state.counters["ours_cpu_us"] = double(oursSide.cpuNs) / 1e3 / draws;
  state.counters["theirs_cpu_us"] = double(theirsSide.cpuNs) / 1e3 / draws;
  state.counters["ratio"] = double(oursSide.wall.count()) / double(theirsSide.wall.count());
  state.counters["cpu_ratio"] = theirsSide.cpuNs > 0 ? double(oursSide.cpuNs) / double(theirsSide.cpuNs) : 0;
}

// A frame's cost as the share of one core that fifty of them a second take, in per cent.
inline double CorePercentAt50(double secondsPerFrame) { return secondsPerFrame * 50 * 100; }

// Remembers each benchmark's time per iteration so ratios can be printed at the end: with
// repetitions the median stands for the benchmark, a single run for itself.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  double Time(const std::string& name) const {
    if (auto m = medians_.find(name); m != medians_.end()) return m->second;
    auto t = times_.find(name);
    return t == times_.end() ? 0 : t->second;
  }
  // ours / theirs, or 0 when either did not run.
  double Ratio(const std::string& ours, const std::string& theirs) const {
    const double a = Time(ours), b = Time(theirs);
    return a > 0 && b > 0 ? a / b : 0;
  }
  // A counter of a benchmark: its median with repetitions, else its one run's; 0 when it did not run.
  double CounterValue(const std::string& name, const std::string& counter) const {
    const std::string key = name + "/" + counter;
    if (auto m = counterMedians_.find(key); m != counterMedians_.end()) return m->second;
    auto v = counters_.find(key);
    return v == counters_.end() ? 0 : v->second;
  }
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      // The function's name, without arguments such as /iterations:3.
      const std::string& name = run.run_name.function_name;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      const bool single = run.run_type == Run::RT_Iteration && !run.error_occurred;
      if (median)
        medians_[name] = run.GetAdjustedRealTime();
      else if (single)
        times_[name] = run.GetAdjustedRealTime();
      for (const auto& [counter, value] : run.counters) {
        if (median) counterMedians_[name + "/" + counter] = value;
        else if (single) counters_[name + "/" + counter] = value;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

 private:
  std::map<std::string, double> times_, medians_, counters_, counterMedians_;
};

// A counter printed after the run, when its benchmark ran: "label: value" and then `after`.
struct CounterLine {
  const char* benchmark;
  const char* counter;
  const char* label;
  const char* after = "";
};

// Runs the benchmarks asked for on the command line and prints `lines` after them.
inline void RunAndPrint(std::initializer_list<CounterLine> lines) {
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const CounterLine& line : lines)
    if (double value = reporter.CounterValue(line.benchmark, line.counter); value > 0)
      std::printf("%s: %.3f%s\n", line.label, value, line.after);
}

}  // namespace frame_scene
