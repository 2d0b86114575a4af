// The program's frames as the desktop runs them: one every 0.02 s, with the display server and
// other processes running in between, so that a frame finds little of its memory still in the
// caches. Each frame here follows a walk over 64 MiB of other memory (outside the timing), on the
// sample picture the program installs. bench/cpu_sdl.sh measures the same in a real window; this
// one holds still enough to compare two ways of drawing a frame.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "platform/host/headless/headless_host.h"
#include "platform/navigation/navigation.h"
#include "shell/shell.h"

namespace {

navigation::ScriptedAnswer ChooseTheSample(std::string* path) {
  *path = std::string(ROTALUNE_SOURCE_DIR) + "/data/sample.png";
  return navigation::ScriptedAnswer::Chosen;
}

WindowRef ProgramWindow() {
  static WindowRef window = [] {
    static host::HeadlessHost headless;
    host::SetCurrent(&headless);
    navigation::SetScriptedAnswerProc(ChooseTheSample);
    MakeWindow();
    MyTimerProc(nullptr, gWindow);
    return gWindow;
  }();
  return window;
}

void EvictCaches() {
  static std::vector<uint64_t> other(size_t(64) << 17);  // 64 MiB
  for (size_t i = 0; i < other.size(); i += 8) other[i] += 1;
  benchmark::DoNotOptimize(other.data());
}

// 1000 frames: five whole cycles of the counters. At 50 frames a second, 200 us a frame is 1 % of
// one core. Beside the mean, the counters give the frames where the scaled figure is smallest (the
// ten at each end of the cycle) and largest (the twenty at its middle), in us: what a frame costs
// beyond its fixed part grows with the pixels it changes, each found out of the caches.
void BM_ColdFrame(benchmark::State& state) {
  WindowRef window = ProgramWindow();
  double smallest = 0, largest = 0;
  int small = 0, large = 0, frame = 0;
  for (auto _ : state) {
    state.PauseTiming();
    EvictCaches();
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    MyTimerProc(nullptr, window);
    const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count();
    const int k = frame++ % 200;
    if (k < 10 || k >= 190) smallest += us, ++small;
    if (k >= 90 && k < 110) largest += us, ++large;
  }
  state.counters["smallest_figure_us"] = small ? smallest / small : 0;
  state.counters["largest_figure_us"] = large ? largest / large : 0;
}
BENCHMARK(BM_ColdFrame)->Iterations(1000)->Repetitions(3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
