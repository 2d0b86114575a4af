#include "platform/navigation/preview.h"

#include <algorithm>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "platform/files/files.h"
#include "platform/importers/importers.h"
#include "platform/importers/quicklook.h"
#include "platform/memory/memory.h"

namespace navigation {
namespace {

// The decoder's name as people write the format.
std::string FormatName(const unsigned char* pascalName) {
  std::string name(reinterpret_cast<const char*>(pascalName + 1), pascalName[0]);
  static const struct {
    const char* decoder;
    const char* shown;
  } kNames[] = {{"jpeg", "JPEG"}, {"png", "PNG"}, {"gif", "GIF"}, {"tiff", "TIFF"}, {"webp", "WebP"},
                {"bmp", "BMP"}, {"pict", "PICT"}, {"macpaint", "PNTG"}, {"sgi", "SGI"}, {"psd", "PSD"},
                {"qtif", "QTIF"}};
  for (const auto& n : kNames) {
    if (name == n.decoder) return n.shown;
  }
  return name;
}

uint32_t Premultiplied(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  if (a == 255) return 0xFF000000u | (r << 16) | (g << 8) | b;
  auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul(r) << 16) | (mul(g) << 8) | mul(b);
}

// The world's pixels as the animation will show them: pure green keyed out (in 16-bit worlds,
// the 5-bit green), every other pixel opaque.
// Returns how many pixels were keyed out.
int64_t KeyInto(const uint8_t* base, long rowBytes, int w, int h, bool sixteen, std::vector<uint32_t>* out) {
  out->resize(size_t(w) * size_t(h));
  int64_t keyed = 0;
  for (int y = 0; y < h; ++y) {
    const uint8_t* row = base + size_t(y) * size_t(rowBytes);
    uint32_t* dst = out->data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      uint32_t r, g, b;
      bool green;
      if (sixteen) {
        uint32_t v = (uint32_t(row[x * 2]) << 8) | row[x * 2 + 1];
        green = (v & 0x7FFF) == 0x03E0;
        r = quickdraw::Widen5((v >> 10) & 31);
        g = quickdraw::Widen5((v >> 5) & 31);
        b = quickdraw::Widen5(v & 31);
      } else {
        const uint8_t* p = row + x * 4;
        r = p[1];
        g = p[2];
        b = p[3];
        green = r == 0 && g == 255 && b == 0;
      }
      dst[x] = green ? 0 : Premultiplied(255, r, g, b);
      keyed += green;
    }
  }
  return keyed;
}

// One worker thread, started with the first request and kept for the run (it is idle between
// jobs), so closing a dialog never waits for a decode. It is stopped and joined as the process
// ends, however it ends (ExitToShell, a return from main): the worker is a function-local static,
// made after the toolbox's own tables, so it is destroyed before them, and its destructor cuts
// the decode short at its next row.
struct Job {
  PreviewSlot slot;
  uint64_t ticket;
  std::string path;
  int boxWidth, boxHeight;
};
struct Done {
  PreviewSlot slot;
  uint64_t ticket;
  Preview preview;
};

struct Worker {
  std::mutex lock;
  std::condition_variable wake;
  std::condition_variable idle;
  std::optional<Job> waiting[2];
  std::deque<Done> done;
  bool busy = false;
  // No thread could be started (a browser without cross-origin isolation has none): the jobs run
  // on the caller's thread, one each time an answer is asked for.
  bool threadless = false;
  bool stopping = false;
  std::thread thread;

  Worker() {
    try {
      thread = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      threadless = true;
    }
  }
  ~Worker() {
    if (!thread.joinable()) return;
    importers::EndAllLoads();
    {
      std::lock_guard<std::mutex> hold(lock);
      stopping = true;
    }
    wake.notify_one();
    thread.join();
  }
  void Run();
};

// The next job, the selection's preview first: it is what the user looks at. Under `w->lock`.
Job TakeJob(Worker* w) {
  int slot = w->waiting[0] ? 0 : 1;
  Job job = std::move(*w->waiting[slot]);
  w->waiting[slot].reset();
  return job;
}

// Out of memory outside the decode (the store, the keyed copy): no preview, not the end.
Preview PreviewOrProblem(const Job& job) {
  try {
    return MakePreview(job.path, job.boxWidth, job.boxHeight);
  } catch (...) {
    Preview p;
    p.path = job.path;
    p.problem = "not enough memory to show it";
    return p;
  }
}

void RunWaitingJob(Worker* w) {
  Job job = TakeJob(w);
  w->done.push_back(Done{job.slot, job.ticket, PreviewOrProblem(job)});
}

void Worker::Run() {
  std::unique_lock<std::mutex> hold(lock);
  for (;;) {
    wake.wait(hold, [this] { return stopping || waiting[0] || waiting[1]; });
    if (stopping) return;
    Job job = TakeJob(this);
    int slot = int(job.slot);
    busy = true;
    hold.unlock();
    Preview p = PreviewOrProblem(job);
    hold.lock();
    busy = false;
    // A job asked again meanwhile makes this one stale: the newer request's answer counts.
    if (!waiting[slot]) done.push_back(Done{job.slot, job.ticket, std::move(p)});
    if (!waiting[0] && !waiting[1]) idle.notify_all();
  }
}

Worker* TheWorker() {
  static Worker worker;
  return &worker;
}

}  // namespace

// The most a preview's decoder may need beside its rows.
constexpr uint64_t kPreviewWorkingBytes = uint64_t(48) << 20;

Preview MakePreview(const std::string& path, int boxWidth, int boxHeight) {
  Preview p;
  p.path = path;
  // The preview opens a file by the calls the load makes, in its order, so that it opens exactly
  // what the load opens; a quick look at the header only puts a refusal into words.
  auto refused = [&p, &path] {
    std::string header = importers::HeaderProblem(path);
    p.problem = header.empty() ? std::string("not a picture Rotalune can open") : header;
    return p;
  };
  FSSpec file;
  ComponentInstance gi = nullptr;
  if (files::MakeFSSpec(path, &file) != noErr || GetGraphicsImporterForFile(&file, &gi) != noErr) return refused();
  Rect bounds{};
  ImageDescriptionHandle desc = nullptr;
  if (GraphicsImportGetNaturalBounds(gi, &bounds) != noErr || GraphicsImportGetImageDescription(gi, &desc) != noErr ||
      !desc) {
    CloseComponent(gi);
    return refused();
  }
  p.pictureWidth = bounds.right - bounds.left;
  p.pictureHeight = bounds.bottom - bounds.top;
  std::string decoderName;
  p.format = FormatName((*desc)->name);
  decoderName.assign(reinterpret_cast<const char*>((*desc)->name + 1), (*desc)->name[0]);
  p.sixteenBit = (*desc)->depth <= 16;
  DisposeHandle(reinterpret_cast<Handle>(desc));
  if (p.pictureWidth <= 0 || p.pictureHeight <= 0 || p.pictureWidth > 32767 || p.pictureHeight > 32767) {
    CloseComponent(gi);
    return refused();
  }
  if (boxWidth <= 0 || boxHeight <= 0) {
    CloseComponent(gi);
    p.problem = "not a picture Rotalune can open";
    return p;
  }
  // A decoder whose own memory is on the scale of the whole picture at any size drawn (a
  // progressive JPEG's coefficients) is not run for a glance: its size and format are shown.
  if (importers::DecoderWorkingBytes(gi) > kPreviewWorkingBytes) {
    CloseComponent(gi);
    p.problem = "too large to preview";
    return p;
  }
  // Shrunk to fit with its proportions kept, never enlarged past twice its size.
  double scale = std::min(double(boxWidth) / p.pictureWidth, double(boxHeight) / p.pictureHeight);
  scale = std::min(scale, 2.0);
  int w = std::max(1, int(p.pictureWidth * scale)), h = std::max(1, int(p.pictureHeight * scale));
  w = std::min(w, boxWidth);
  h = std::min(h, boxHeight);
  MatrixRecord m;
  SetIdentityMatrix(&m);
  ScaleMatrix(&m, X2Fix(double(w) / p.pictureWidth), X2Fix(double(h) / p.pictureHeight), 0, 0);
  GraphicsImportSetMatrix(gi, &m);

  OSType format = p.sixteenBit ? k16BE555PixelFormat : k32ARGBPixelFormat;
  long rowBytes = long(w) * (p.sixteenBit ? 2 : 4);
  std::vector<uint8_t> store(size_t(rowBytes) * size_t(h), 0);
  // Green where nothing was decoded: a picture cut short shows what arrived over the checkerboard.
  for (size_t i = 0; i < store.size(); i += p.sixteenBit ? 2 : 4) {
    if (p.sixteenBit) {
      store[i] = 0x03;
      store[i + 1] = 0xE0;
    } else {
      store[i + 2] = 0xFF;
    }
  }
  Rect worldBounds{0, 0, SInt16(h), SInt16(w)};
  GWorldPtr world = nullptr;
  if (QTNewGWorldFromPtr(&world, format, &worldBounds, nullptr, nullptr, 0, store.data(), rowBytes) != noErr) {
    CloseComponent(gi);
    p.problem = "not enough memory to show it";
    return p;
  }
  GraphicsImportSetGWorld(gi, world, nullptr);
  ComponentResult drawn = GraphicsImportDraw(gi);
  CloseComponent(gi);
  DisposeGWorld(world);
  if (drawn == memFullErr) {
    p.problem = "not enough memory to open it";
    return p;
  }
  // As the load does, whatever decoded is shown, whatever the status.
  if (drawn != noErr) {
    // What decoded is shown; the words say whether the file is cut short or spoiled within.
    std::vector<uint8_t> tail;
    bool early = false;
    {
      FILE* f = std::fopen(path.c_str(), "rb");
      if (f) {
        std::fseek(f, 0, SEEK_END);
        long size = std::ftell(f);
        long from = std::max(0L, size - 64);
        std::fseek(f, from, SEEK_SET);
        tail.resize(size_t(size - from));
        tail.resize(std::fread(tail.data(), 1, tail.size(), f));
        std::fclose(f);
        early = importers::EndsEarly(tail.data(), tail.size(), decoderName.c_str());
      }
    }
    p.problem = early ? "damaged: the file ends early" : "damaged: part of the picture cannot be read";
  }
  int64_t keyed = KeyInto(store.data(), rowBytes, w, h, p.sixteenBit, &p.pixels);
  // Only a whole decode says how much is green: what did not arrive is green in the store.
  if (drawn == noErr) p.keyedPermille = int(keyed * 1000 / (int64_t(w) * h));
  p.width = w;
  p.height = h;
  p.drawn = true;
  return p;
}

void RequestPreview(PreviewSlot slot, uint64_t ticket, const std::string& path, int boxWidth, int boxHeight) {
  Worker* w = TheWorker();
  std::lock_guard<std::mutex> hold(w->lock);
  int i = int(slot);
  // An answer not yet taken for this slot is stale now.
  for (auto it = w->done.begin(); it != w->done.end();) {
    if (it->slot == slot) it = w->done.erase(it);
    else ++it;
  }
  w->waiting[i] = Job{slot, ticket, path, boxWidth, boxHeight};
  w->wake.notify_one();
}

bool TakePreview(PreviewSlot* slot, uint64_t* ticket, Preview* preview) {
  Worker* w = TheWorker();
  std::lock_guard<std::mutex> hold(w->lock);
  if (w->threadless && w->done.empty() && (w->waiting[0] || w->waiting[1])) RunWaitingJob(w);
  if (w->done.empty()) return false;
  *slot = w->done.front().slot;
  *ticket = w->done.front().ticket;
  *preview = std::move(w->done.front().preview);
  w->done.pop_front();
  return true;
}

void WaitForPreviews() {
  Worker* w = TheWorker();
  std::unique_lock<std::mutex> hold(w->lock);
  while (w->threadless && (w->waiting[0] || w->waiting[1])) RunWaitingJob(w);
  w->idle.wait(hold, [w] { return !w->busy && !w->waiting[0] && !w->waiting[1]; });
}

}  // namespace navigation
