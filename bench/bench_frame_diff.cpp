// The desktop host's share of a frame: finding what changed since the last frame and copying only
// that, against copying the whole redrawn area as it once did. Frames are the program's own, over
// the counters' whole cycle (frame_scene.h), drawn outside the timing.
//
// Comparing costs the host somewhat more than copying (both read a buffer the caches no longer
// hold); what it buys is the display server's work, which falls with sent_share, the share of the
// area sent. bench/cpu_sdl.sh measures both processes in a real window.
#include <cstdio>
#include <cstring>

#include "bench/frame_scene.h"
#include "platform/host/frame_diff.h"

namespace {

using namespace frame_scene;

// What a display surface would receive.
std::vector<uint32_t>& Surface() {
  static std::vector<uint32_t> surface(kWidth * kHeight);
  return surface;
}

void CopyPart(const std::vector<uint32_t>& from, const host::Area& a) {
  for (int y = a.y; y < a.y + a.height; ++y)
    std::memcpy(&Surface()[size_t(y) * kWidth + size_t(a.x)], &from[size_t(y) * kWidth + size_t(a.x)],
                size_t(a.width) * 4);
}

// Between two presents the program draws and composes, the display server reads what was sent,
// and other processes run: the host finds little of its buffers still in the caches.
void EvictCaches() {
  static std::vector<uint64_t> other(size_t(64) << 17);  // 64 MiB
  for (size_t i = 0; i < other.size(); i += 8) other[i] += 1;
  benchmark::DoNotOptimize(other.data());
}

void NextFrame(benchmark::State& state, Scene& s, Counters& k) {
  state.PauseTiming();
  EvictCaches();
  FrameThroughLayer(s, k);
  k.Advance();
  state.ResumeTiming();
}

void BM_SendChangedPixels(benchmark::State& state) {
  Scene& s = TheScene();
  Counters k;
  host::FrameDiff diff;
  const host::Area whole{0, 0, kWidth, kHeight};
  FrameThroughLayer(s, k);
  diff.Update(s.screen.data(), kWidth * 4, kWidth, kHeight, whole);
  double sent = 0;
  for (auto _ : state) {
    NextFrame(state, s, k);
    for (const host::Area& a : diff.Update(s.screen.data(), kWidth * 4, kWidth, kHeight, whole)) {
      CopyPart(s.screen, a);
      sent += double(a.width) * a.height;
    }
    benchmark::DoNotOptimize(Surface().data());
  }
  state.counters["sent_share"] = sent / (double(state.iterations()) * kWidth * kHeight);
}
BENCHMARK(BM_SendChangedPixels);

void BM_SendWholeArea(benchmark::State& state) {
  Scene& s = TheScene();
  Counters k;
  for (auto _ : state) {
    NextFrame(state, s, k);
    CopyPart(s.screen, host::Area{0, 0, kWidth, kHeight});
    benchmark::DoNotOptimize(Surface().data());
  }
}
BENCHMARK(BM_SendWholeArea);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (double r = reporter.Ratio("BM_SendChangedPixels", "BM_SendWholeArea"); r > 0)
    std::printf("changed pixels / whole area, time in the host: %.3f\n", r);
  benchmark::Shutdown();
  return 0;
}
