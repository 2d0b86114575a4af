// One animation frame's drawing, through the drawing layer and straight on pixman.
//
// Both draw the same thing into an 800 × 600 32-bit buffer (frame_scene.h): the layer into a world
// of the toolbox's big-endian words, pixman into its native a8r8g8b8 with its fast paths, clearing
// only what its last frame drew. The layer's world keeps a paint note as a window port does, so
// its fill too goes over only what the last frame drew: the same damage tracking on both sides. The ratios of the two (ours / direct), at the costliest frame and
// over the whole 200-frame cycle, are printed at the end; over the cycle the layer should cost no
// more than pixman. The same frame from the picture's 16-bit twin should cost at most 20 % more
// than from the 32-bit one. All three ratios are timed in turns.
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

void DrawThroughLayer(Scene& s, bool sixteenBit) {
  FrameThroughLayer(s, kPeakFrame, sixteenBit);
  benchmark::DoNotOptimize(s.screen.data());
}

// Turns of 20 frames after 5 untimed ones, so each side draws with its own buffers in the caches:
// with one frame of each in turn, each found the other's there, which favoured the layer, as it
// asks for its picture's pixels ahead.
constexpr int kUntimed = 5, kTimed = 20;

// The layer's costliest frame against pixman's, drawn again and again.
void BM_FramesInTurn(benchmark::State& state) {
  Scene& s = TheScene();
  InTurns(
      state, [&s] { DrawThroughLayer(s, false); },
      [&s] {
        FrameDirect(s, kPeakFrame);
        benchmark::DoNotOptimize(s.directScreen.data());
      },
      kUntimed, kTimed);
}
BENCHMARK(BM_FramesInTurn);

// The whole cycle, each side a turn of all 200 frames in order (after 5 untimed): the frames'
// average, where the peak frame alone overstates the figures' share.
void BM_CycleInTurn(benchmark::State& state) {
  Scene& s = TheScene();
  Counters ours, theirs;
  InTurns(
      state,
      [&] {
        FrameThroughLayer(s, ours);
        benchmark::DoNotOptimize(s.screen.data());
        ours.Advance();
      },
      [&] {
        FrameDirect(s, theirs);
        benchmark::DoNotOptimize(s.directScreen.data());
        theirs.Advance();
      },
      kUntimed, kCycleFrames);
}
BENCHMARK(BM_CycleInTurn);

// The layer's frame from the 16-bit twin against the same from the 32-bit picture.
void BM_SixteenBitInTurn(benchmark::State& state) {
  Scene& s = TheScene();
  InTurns(
      state, [&s] { DrawThroughLayer(s, true); }, [&s] { DrawThroughLayer(s, false); }, kUntimed, kTimed);
}
BENCHMARK(BM_SixteenBitInTurn);

// The whole 200-frame cycle of the counters, one frame an iteration: the average frame's cost.
void BM_AnimationCycleThroughLayer(benchmark::State& state) {
  Scene& s = TheScene();
  Counters k;
  const int64_t cpu0 = ProcessCpuNs();
  for (auto _ : state) {
    FrameThroughLayer(s, k);
    benchmark::DoNotOptimize(s.screen.data());
    k.Advance();
  }
  const double cpuPerFrame = double(ProcessCpuNs() - cpu0) / 1e9 / double(state.iterations());
  state.counters["core_percent_at_50fps"] = CorePercentAt50(cpuPerFrame);
}
BENCHMARK(BM_AnimationCycleThroughLayer);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RunAndPrint({{"BM_FramesInTurn", "ratio", "peak frame ratio ours/direct"},
               {"BM_CycleInTurn", "ratio", "cycle frame ratio ours/direct", " (goal: at most 1.0)"},
               {"BM_SixteenBitInTurn", "ratio", "frame ratio 16-bit/32-bit picture", " (goal: at most 1.2)"}});
  benchmark::Shutdown();
  return 0;
}
