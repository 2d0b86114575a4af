// One animation frame's drawing, through the drawing layer and straight on pixman.
//
// Both draw the same thing into an 800 × 600 32-bit buffer (frame_scene.h): the layer into a world
// of the toolbox's big-endian words, pixman into its native a8r8g8b8 with its fast paths. The ratio
// of the two (ours / direct) is printed at the end; the layer should cost at most 10 % more. The
// same frame from the picture's 16-bit twin should cost at most 20 % more than from the 32-bit one.
// Both ratios are timed in turns.
#include <chrono>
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

// The same frame from the 16-bit twin of the picture, sampled straight from its big-endian words.
void BM_FrameThroughLayer16(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    FrameThroughLayer(s, kPeakFrame, true);
    benchmark::DoNotOptimize(s.screen.data());
  }
}
BENCHMARK(BM_FrameThroughLayer16);

void BM_FrameDirectOnPixman(benchmark::State& state) {
  Scene& s = TheScene();
  for (auto _ : state) {
    FrameDirect(s, kPeakFrame);
    benchmark::DoNotOptimize(s.directScreen.data());
  }
}
BENCHMARK(BM_FrameDirectOnPixman);

// Two frames in turns: a run of frames of one, then of the other, the order swapped every turn,
// and a ratio of their times. This machine's speed drifts from one second to the next (other
// processes, a memory bus shared with them), so two of the runs above, a second or so apart, can
// differ by a third; turns 10 ms long see the same drift. The first frames of a run are not timed,
// so that each side draws with its own buffers in the caches, as in the runs above: with one frame
// of each in turn, each found the other's there, which favoured the layer, as it asks for its
// picture's pixels ahead. The ratios printed at the end are these.
template <typename Ours, typename Theirs>
void InTurns(benchmark::State& state, Ours ours, Theirs theirs) {
  using Clock = std::chrono::steady_clock;
  constexpr int kUntimed = 5, kTimed = 20;
  Clock::duration oursTime{}, theirsTime{};
  auto run = [](auto draw, Clock::duration* total) {
    for (int k = 0; k < kUntimed; ++k) draw();
    const Clock::time_point start = Clock::now();
    for (int k = 0; k < kTimed; ++k) draw();
    *total += Clock::now() - start;
  };
  bool oursFirst = true;
  for (auto _ : state) {
    if (oursFirst) {
      run(ours, &oursTime);
      run(theirs, &theirsTime);
    } else {
      run(theirs, &theirsTime);
      run(ours, &oursTime);
    }
    oursFirst = !oursFirst;
  }
  const double frames = double(state.iterations()) * kTimed;
  state.counters["ours_us"] = std::chrono::duration<double, std::micro>(oursTime).count() / frames;
  state.counters["theirs_us"] = std::chrono::duration<double, std::micro>(theirsTime).count() / frames;
  state.counters["ratio"] = double(oursTime.count()) / double(theirsTime.count());
}

void DrawThroughLayer(Scene& s, bool sixteenBit) {
  FrameThroughLayer(s, kPeakFrame, sixteenBit);
  benchmark::DoNotOptimize(s.screen.data());
}

// The layer's frame against pixman's.
void BM_FramesInTurn(benchmark::State& state) {
  Scene& s = TheScene();
  InTurns(state, [&s] { DrawThroughLayer(s, false); },
          [&s] {
            FrameDirect(s, kPeakFrame);
            benchmark::DoNotOptimize(s.directScreen.data());
          });
}
BENCHMARK(BM_FramesInTurn);

// The layer's frame from the 16-bit twin against the same from the 32-bit picture.
void BM_SixteenBitInTurn(benchmark::State& state) {
  Scene& s = TheScene();
  InTurns(state, [&s] { DrawThroughLayer(s, true); }, [&s] { DrawThroughLayer(s, false); });
}
BENCHMARK(BM_SixteenBitInTurn);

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
  if (double r = reporter.CounterValue("BM_FramesInTurn", "ratio"); r > 0)
    std::printf("frame ratio ours/direct: %.3f (goal: at most 1.1)\n", r);
  if (double r = reporter.CounterValue("BM_SixteenBitInTurn", "ratio"); r > 0)
    std::printf("frame ratio 16-bit/32-bit picture: %.3f (goal: at most 1.2)\n", r);
  benchmark::Shutdown();
  return 0;
}
