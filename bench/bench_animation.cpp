// The animation as the program runs it: ticks per second of the whole program on the headless
// runner's virtual clock, and the cost of the real timer procedure's frames (context made, four
// figures, flush onto the screen, context released) against the same frames done straight on
// pixman (frame_scene.h), which clears only what its last frame drew. The ratio of the two, timed
// in turns, is printed at the end; the goal is at most 1.1.
//
// Both sides run whole 200-frame cycles of the counters, so they draw the same frames whatever
// the phase the program's own counters are in.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "animation/animation.h"
#include "bench/frame_scene.h"
#include "platform/host/capture/png.h"
#include "platform/host/headless/headless_host.h"
#include "platform/navigation/navigation.h"
#include "shell/shell.h"

namespace {

using namespace frame_scene;

std::string TempPath(const char* name) { return "/tmp/rotalune-bench-" + std::to_string(getpid()) + "-" + name; }

// The scene's picture as a PNG file, green not yet keyed.
const std::string& PicturePath() {
  static const std::string path = [] {
    std::string p = TempPath("picture.png");
    std::vector<uint8_t> rgb(size_t(kPictureWidth) * kPictureHeight * 3);
    for (int y = 0; y < kPictureHeight; ++y) {
      for (int x = 0; x < kPictureWidth; ++x) {
        uint8_t* px = &rgb[size_t(y * kPictureWidth + x) * 3];
        const uint32_t c = PictureRGB(x, y);
        px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c);
      }
    }
    if (!capture::WritePng(p, rgb.data(), kPictureWidth, kPictureHeight, 3)) p.clear();
    return p;
  }();
  return path;
}

navigation::ScriptedAnswer ChooseThePicture(std::string* path) {
  *path = PicturePath();
  return navigation::ScriptedAnswer::Chosen;
}

// The program's window on a headless screen, with its picture loaded by a first tick.
WindowRef ProgramWindow() {
  static WindowRef window = [] {
    static host::HeadlessHost headless;
    host::SetCurrent(&headless);
    navigation::SetScriptedAnswerProc(ChooseThePicture);
    MakeWindow();
    MyTimerProc(nullptr, gWindow);
    return gWindow;
  }();
  return window;
}

// Per frame: the wall time, and the share of one core fifty frames a second take, from the
// process's CPU time over the run (`cpuNs`), in per cent.
void PerFrameCounters(benchmark::State& state, double frames, int64_t cpuNs) {
  state.counters["time_per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsIterationInvariantRate |
                                                            benchmark::Counter::kInvert);
  const double totalFrames = frames * double(state.iterations());
  state.counters["core_percent_at_50fps"] = CorePercentAt50(double(cpuNs) / 1e9 / totalFrames);
}

// A whole cycle of the program's own timer procedure on its own window.
void BM_ProgramCycle(benchmark::State& state) {
  WindowRef window = ProgramWindow();
  const int64_t cpu0 = ProcessCpuNs();
  for (auto _ : state) {
    for (int f = 0; f < kCycleFrames; ++f) MyTimerProc(nullptr, window);
  }
  PerFrameCounters(state, kCycleFrames, ProcessCpuNs() - cpu0);
}
BENCHMARK(BM_ProgramCycle)->Unit(benchmark::kMillisecond);

// The same cycle straight on pixman into a persistent 800 × 600 screen in its native a8r8g8b8,
// clearing only the last frame's figure boxes, with its fast paths (frame_scene.h says why that
// is the fair baseline): no context, no flush.
void BM_DirectCycle(benchmark::State& state) {
  Scene& s = TheScene();
  const int64_t cpu0 = ProcessCpuNs();
  for (auto _ : state) {
    Counters k;
    for (int f = 0; f < kCycleFrames; ++f, k.Advance()) FrameDirect(s, k);
    benchmark::DoNotOptimize(s.directScreen.data());
  }
  PerFrameCounters(state, kCycleFrames, ProcessCpuNs() - cpu0);
}
BENCHMARK(BM_DirectCycle)->Unit(benchmark::kMillisecond);

// The two in turns, a whole cycle each (after 5 untimed frames), so both see the machine at the
// same speed: the ratio printed at the end is this one's.
void BM_CyclesInTurn(benchmark::State& state) {
  WindowRef window = ProgramWindow();
  Scene& s = TheScene();
  Counters theirs;
  InTurns(
      state, [window] { MyTimerProc(nullptr, window); },
      [&] {
        FrameDirect(s, theirs);
        benchmark::DoNotOptimize(s.directScreen.data());
        theirs.Advance();
      },
      5, kCycleFrames);
}
BENCHMARK(BM_CyclesInTurn)->Unit(benchmark::kMillisecond);

// What a frame costs beyond its drawing: a context over the window, the background, the flush
// that composes the window onto the screen and presents it, and the release.
void BM_WindowBackgroundAndFlush(benchmark::State& state) {
  WindowRef window = ProgramWindow();
  for (auto _ : state) {
    CGContextRef c = nullptr;
    CreateCGContextForPort(GetWindowPort(window), &c);
    CGContextSetGrayFillColor(c, 0.0, 1.0);
    CGContextFillRect(c, CGRectMake(0, 0, kWidth, kHeight));
    CGContextFlush(c);
    CGContextRelease(c);
  }
}
BENCHMARK(BM_WindowBackgroundAndFlush)->Unit(benchmark::kMicrosecond);

// The whole program, chooser answered, on virtual time. Each iteration runs it twice, with no
// ticks and with kTicks, so start-up and the load drop out of the rate.
int RunProgram(const std::string& script, long ticks) {
  std::ofstream(script) << "choose " << PicturePath() << "\nticks " << ticks << "\nquit\nexpect-exit 0\n";
  const std::string command = std::string(ROTALUNE_HEADLESS) + " " + script + " >/dev/null";
  return std::system(command.c_str());
}

void BM_RunnerTicksPerSecond(benchmark::State& state) {
  const long kTicks = 5000;
  const std::string script = TempPath("script.txt");
  double startSeconds = 0, runSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    const int bare = RunProgram(script, 0);
    auto t1 = std::chrono::steady_clock::now();
    const int full = RunProgram(script, kTicks);
    auto t2 = std::chrono::steady_clock::now();
    if (bare != 0 || full != 0) state.SkipWithError("the runner failed");
    startSeconds += std::chrono::duration<double>(t1 - t0).count();
    runSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  std::remove(script.c_str());
  const double n = double(state.iterations());
  state.counters["ticks_per_second"] = double(kTicks) * n / runSeconds;
  state.counters["ticks_per_second_after_start"] = double(kTicks) * n / (runSeconds - startSeconds);
  state.counters["start_seconds"] = startSeconds / n;
}
BENCHMARK(BM_RunnerTicksPerSecond)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (PicturePath().empty()) {
    std::fprintf(stderr, "bench_animation: cannot write the picture\n");
    return 1;
  }
  RunAndPrint({{"BM_CyclesInTurn", "ratio", "program frame ratio program/direct", " (goal: at most 1.1)"}});
  std::remove(PicturePath().c_str());
  benchmark::Shutdown();
  return 0;
}
