// The chooser's two promises to a person moving through their folders:
//   - from selecting a 6000 × 4000 JPEG to its preview drawn in the dialog (goal: at most 150 ms,
//     and at most 0.2 × the full load of the same file measured in this run). The full load is
//     the importer's own best path for the whole picture: one GraphicsImportDraw at identity into
//     a world of its size, which decodes straight into the world's pixels with no copy;
//   - the longest stretch the dialog holds input while it lists a folder of 100,000 files (goal:
//     at most 0.1 s). Each turn of the dialog's loop reads a batch and redraws; input and a quit
//     request are looked at between turns, so the longest turn is the longest hold. For scale,
//     the same folder read whole with readdir alone (the least any listing can do) is reported.
#include <benchmark/benchmark.h>
#include <cairo.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/frame_scene.h"
#include "platform/files/files.h"
#include "platform/importers/importers.h"
#include "platform/navigation/dialog_draw.h"
#include "platform/navigation/dialog_model.h"
#include "platform/navigation/preview.h"

namespace nav = navigation;

namespace {

constexpr int kWidth = 6000, kHeight = 4000;
constexpr int kFolderFiles = 100000;

double NowMs() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A photograph-like JPEG, 4:2:0 at quality 90, written in a child so its buffers never shape this
// process's heap.
const std::string& JpegPath() {
  static const std::string path = [] {
    std::string p = "/tmp/rotalune-bench-" + std::to_string(getpid()) + "-chooser.jpg";
    pid_t child = fork();
    if (child == 0) {
      std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
      uint32_t seed = 1;
      for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
          seed = seed * 1664525u + 1013904223u;
          int grain = int(seed >> 28) - 8;
          uint8_t* px = &rgb[(size_t(y) * kWidth + x) * 3];
          px[0] = uint8_t(std::clamp(255 * x / kWidth + grain, 0, 255));
          px[1] = uint8_t(std::clamp(255 * y / kHeight + grain, 0, 255));
          px[2] = uint8_t(std::clamp(int(128 + 90 * std::sin(x / 97.0) * std::cos(y / 61.0)) + grain, 0, 255));
        }
      tjhandle tj = tjInitCompress();
      unsigned char* jpeg = nullptr;
      unsigned long size = 0;
      bool ok = tj && tjCompress2(tj, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &jpeg, &size, TJSAMP_420, 90, 0) == 0 &&
                std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(jpeg), std::streamsize(size));
      _exit(ok ? 0 : 1);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) p.clear();
    return p;
  }();
  return path;
}

const std::string& HugeFolder() {
  static const std::string folder = [] {
    std::string f = "/tmp/rotalune-bench-" + std::to_string(getpid()) + "-folder";
    mkdir(f.c_str(), 0755);
    for (int i = 0; i < kFolderFiles; ++i) {
      std::string name = f + "/photo " + std::to_string(i) + ".jpg";
      int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return std::string();
      close(fd);
    }
    return f;
  }();
  return folder;
}

// Selecting the photo: the request to the worker, the dialog's polling of it, and the drawing of
// the dialog with the preview in it.
void BM_SelectToPreviewDrawn(benchmark::State& state) {
  nav::ChooserLayout layout = nav::ChooserLayoutFor(nav::kChooserWidth, nav::kChooserHeight);
  Rect box = nav::ChooserPreviewBox(layout);
  nav::ChooserState s;
  s.visibleRows = layout.visibleRows;
  std::string folder = JpegPath().substr(0, JpegPath().rfind('/'));
  s.folder = folder;
  nav::ChooserEntry e;
  e.name = JpegPath().substr(JpegPath().rfind('/') + 1);
  s.entries.push_back(e);
  s.selected = 0;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, nav::kChooserWidth, nav::kChooserHeight);
  uint64_t ticket = 0;
  for (auto _ : state) {
    nav::RequestPreview(nav::PreviewSlot::Selection, ++ticket, JpegPath(), box.right - box.left, box.bottom - box.top);
    nav::Preview p;
    nav::PreviewSlot slot;
    uint64_t got = 0;
    // The dialog looks every 10 ms; polling at 1 ms measures the work, not the loop's period.
    while (!nav::TakePreview(&slot, &got, &p) || got != ticket) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!p.drawn) state.SkipWithError("the preview was not drawn");
    nav::PreviewView view;
    view.preview = &p;
    cairo_t* cr = cairo_create(surface);
    nav::DrawChooser(cr, s, layout, nav::ChooserPress::None, view);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_SelectToPreviewDrawn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_FullLoad(benchmark::State& state) {
  std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
  Rect bounds{0, 0, kHeight, kWidth};
  GWorldPtr world = nullptr;
  QTNewGWorldFromPtr(&world, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0, pixels.data(), kWidth * 4);
  for (auto _ : state) {
    FSSpec file;
    ComponentInstance gi = nullptr;
    if (files::MakeFSSpec(JpegPath(), &file) != noErr || GetGraphicsImporterForFile(&file, &gi) != noErr) {
      state.SkipWithError("cannot open the photo");
      break;
    }
    GraphicsImportSetGWorld(gi, world, nullptr);
    if (GraphicsImportDraw(gi) != noErr) state.SkipWithError("the photo did not decode");
    CloseComponent(gi);
    benchmark::DoNotOptimize(pixels.data());
  }
  DisposeGWorld(world);
}
BENCHMARK(BM_FullLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

double gLongestTurnMs = 0, gListingMs = 0, gReaddirMs = 0;
size_t gListed = 0;

// The dialog's turns over the huge folder, as its loop runs them: a batch, then a redraw.
void BM_ListHugeFolder(benchmark::State& state) {
  nav::ChooserLayout layout = nav::ChooserLayoutFor(nav::kChooserWidth, nav::kChooserHeight);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, nav::kChooserWidth, nav::kChooserHeight);
  for (auto _ : state) {
    nav::ChooserState s;
    s.typeOf = files::TypeOfPath;
    s.visibleRows = layout.visibleRows;
    double start = NowMs(), longest = 0;
    double turn = start;
    nav::ChooserShowFolder(&s, HugeFolder(), std::string(), 20'000'000);
    for (bool first = true; first || nav::ChooserListing(s); first = false) {
      if (!first) nav::ChooserContinueListing(&s, 20'000'000);
      cairo_t* cr = cairo_create(surface);
      nav::DrawChooser(cr, s, layout, nav::ChooserPress::None);
      cairo_destroy(cr);
      double now = NowMs();
      longest = std::max(longest, now - turn);
      turn = now;
    }
    gLongestTurnMs = std::max(gLongestTurnMs, longest);
    gListingMs = NowMs() - start;
    gListed = s.entries.size();
  }
  state.counters["longest_turn_ms"] = gLongestTurnMs;
  state.counters["entries"] = double(gListed);
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_ListHugeFolder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_ReaddirAlone(benchmark::State& state) {
  for (auto _ : state) {
    double start = NowMs();
    DIR* d = opendir(HugeFolder().c_str());
    size_t n = 0;
    while (readdir(d)) ++n;
    closedir(d);
    benchmark::DoNotOptimize(n);
    gReaddirMs = NowMs() - start;
  }
}
BENCHMARK(BM_ReaddirAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (JpegPath().empty() || HugeFolder().empty()) {
    std::fprintf(stderr, "bench_chooser: cannot make the photo or the folder\n");
    return 1;
  }
  frame_scene::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double preview = reporter.Time("BM_SelectToPreviewDrawn");
  if (double r = reporter.Ratio("BM_SelectToPreviewDrawn", "BM_FullLoad"); r > 0)
    std::printf("preview of a 6000 x 4000 JPEG: %.1f ms, %.3f x its full load (goal: at most 150 ms and 0.2)\n",
                preview, r);
  if (gListed > 0)
    std::printf("listing %zu entries: longest hold %.1f ms (goal: at most 100 ms); all listed in %.0f ms, "
                "readdir alone %.0f ms\n", gListed, gLongestTurnMs, gListingMs, gReaddirMs);
  std::remove(JpegPath().c_str());
  std::filesystem::remove_all(HugeFolder());
  benchmark::Shutdown();
  return 0;
}
