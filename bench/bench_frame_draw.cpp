// One animation frame's drawing, through the drawing layer and straight on pixman.
//
// Both draw the same thing into an 800 × 600 32-bit world (frame_scene.h). The ratio of the two
// (ours / direct) is printed at the end; the layer should cost at most 10 % more.
#include <cstdio>

#include "bench/frame_scene.h"

namespace {

using namespace frame_scene;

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
  Counters k;
  for (auto _ : state) {
    FrameThroughLayer(s, k);
    benchmark::DoNotOptimize(s.screen.data());
    k.Advance();
  }
  // 50 frames a second: the share of one core this drawing takes.
  state.counters["core_share_at_50fps"] =
      benchmark::Counter(double(state.iterations()) / 50.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AnimationCycleThroughLayer);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (double r = reporter.Ratio("BM_FrameThroughLayer", "BM_FrameDirectOnPixman"); r > 0)
    std::printf("frame ratio ours/direct: %.3f (goal: at most 1.1)\n", r);
  benchmark::Shutdown();
  return 0;
}
