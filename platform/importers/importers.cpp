#include "platform/importers/importers.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/appleevents/appleevents.h"
#include "platform/dialogs/progress.h"
#include "platform/events/events.h"
#include "platform/host/host.h"
#include "platform/importers/decoder.h"
#include "platform/memory/memory.h"
#include "platform/process/process.h"

struct ComponentInstanceRecord {
  std::unique_ptr<uint8_t[]> owned;  // the file's bytes, when read from a file
  const uint8_t* data = nullptr;
  size_t size = 0;
  const importers::Decoder* decoder = nullptr;
  importers::PictureInfo info;
  MatrixRecord matrix{};
  CGrafPtr port = nullptr;
  CodecQ quality = codecNormalQuality;
  std::string name;  // the file's name, for the progress window
};

namespace importers {

size_t ReadUpTo(int fd, uint8_t* into, size_t want) {
  size_t got = 0;
  while (got < want) {
    ssize_t n = read(fd, into + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  return got;
}

namespace {

// Larger files are refused rather than read whole.
constexpr off_t kMaxFileSize = off_t(1) << 30;

std::string LowerExtension(const char* extension) {
  std::string ext = extension ? extension : "";
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  }
  return ext;
}

std::string ExtensionOfPath(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool HasExtension(const Decoder& d, const std::string& ext) {
  for (const char* const* e = d.extensions; e && *e; ++e) {
    if (ext == *e) return true;
  }
  return false;
}

// By content first; a decoder whose magic matches but that cannot read the header yields to the
// next. Then by extension: formats without a magic number are found only that way.
const Decoder* Choose(const uint8_t* data, size_t size, const std::string& ext, PictureInfo* info) {
  for (const Decoder* const* d = AllDecoders(); *d; ++d) {
    PictureInfo probed;
    if ((*d)->sniff && (*d)->sniff(data, size) && (*d)->probe(data, size, &probed)) {
      *info = probed;
      return *d;
    }
  }
  if (ext.empty()) return nullptr;
  for (const Decoder* const* d = AllDecoders(); *d; ++d) {
    PictureInfo probed;
    if (HasExtension(**d, ext) && (*d)->probe(data, size, &probed)) {
      *info = probed;
      return *d;
    }
  }
  return nullptr;
}

OSErr MakeImporter(std::unique_ptr<uint8_t[]> owned, const uint8_t* data, size_t size, const std::string& ext,
                   ComponentInstance* gi) {
  PictureInfo info;
  const Decoder* decoder = size > 0 ? Choose(data, size, LowerExtension(ext.c_str()), &info) : nullptr;
  if (!decoder) return cantFindHandler;
  auto* record = new (std::nothrow) ComponentInstanceRecord;
  if (!record) return memFullErr;
  record->owned = std::move(owned);
  record->data = data;
  record->size = size;
  record->decoder = decoder;
  record->info = info;
  SetIdentityMatrix(&record->matrix);
  *gi = record;
  return noErr;
}

OSErr ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>* bytes, size_t* size) {
  // O_NONBLOCK keeps a FIFO from blocking the open; only regular files are read.
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return fnfErr;
  struct stat st;
  OSErr err = noErr;
  if (fstat(fd, &st) != 0) {
    err = ioErr;
  } else if (!S_ISREG(st.st_mode)) {
    err = cantFindHandler;
  } else if (st.st_size <= 0) {
    err = cantFindHandler;
  } else if (st.st_size > kMaxFileSize) {
    err = memFullErr;
  } else {
    size_t want = size_t(st.st_size);
    bytes->reset(new (std::nothrow) uint8_t[want]);
    if (!*bytes) {
      err = memFullErr;
    } else {
      const size_t got = ReadUpTo(fd, bytes->get(), want);
      *size = got;
      if (got == 0) err = ioErr;
    }
  }
  close(fd);
  return err;
}

bool IsPureScale(const MatrixRecord& m) {
  const Fixed(&v)[3][3] = m.matrix;
  return v[0][1] == 0 && v[0][2] == 0 && v[1][0] == 0 && v[1][2] == 0 && v[2][2] == fixed1 && v[0][0] > 0 &&
         v[1][1] > 0;
}

bool IsIdentity(const MatrixRecord& m) {
  const Fixed(&v)[3][3] = m.matrix;
  return IsPureScale(m) && v[0][0] == fixed1 && v[1][1] == fixed1 && v[2][0] == 0 && v[2][1] == 0;
}

// For each destination index in [0, count), the source index it samples (nearest neighbour), or
// -1 outside the picture.
std::vector<int32_t> SampleMap(int32_t count, int32_t sourceCount, double s, double o) {
  std::vector<int32_t> map(size_t(count), -1);
  for (int32_t d = 0; d < count; ++d) {
    double source = std::floor((d + 0.5 - o) / s);
    if (source >= 0 && source < sourceCount) map[size_t(d)] = int32_t(source);
  }
  return map;
}

// One row of 32-bit pixels into a port row: through `columns` (each port column's picture column,
// or -1), 32-bit as it is, 16-bit with each channel's top 5 bits and the top bit clear.
void PutRow(const uint8_t* in, const int32_t* columns, int32_t portWidth, int16_t pixelSize, uint8_t* out) {
  for (int32_t x = 0; x < portWidth; ++x) {
    const int32_t sx = columns ? columns[x] : x;
    if (sx < 0) continue;
    const uint8_t* p = in + size_t(sx) * 4;
    if (pixelSize == 32) {
      std::memcpy(out + size_t(x) * 4, p, 4);
    } else {
      unsigned v = ((p[1] >> 3) << 10) | ((p[2] >> 3) << 5) | (p[3] >> 3);
      out[size_t(x) * 2] = uint8_t(v >> 8);
      out[size_t(x) * 2 + 1] = uint8_t(v);
    }
  }
}

// A 16-bit port row back to 32-bit pixels, for a decoder that comes back to its rows: each channel
// widened so that narrowing it again gives the same 5 bits.
void GetRow16(const uint8_t* in, int32_t width, uint8_t* out) {
  for (int32_t x = 0; x < width; ++x, in += 2, out += 4) {
    const unsigned v = (unsigned(in[0]) << 8) | in[1];
    const unsigned r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    out[0] = 0xFF;
    out[1] = uint8_t(r << 3 | r >> 2);
    out[2] = uint8_t(g << 3 | g >> 2);
    out[3] = uint8_t(b << 3 | b >> 2);
  }
}

void Compose(const uint8_t* picture, int32_t width, int32_t height, const MatrixRecord& m, const PixMap& pm,
             int32_t portWidth, int32_t portHeight) {
  std::vector<int32_t> columns = SampleMap(portWidth, width, Fix2X(m.matrix[0][0]), Fix2X(m.matrix[2][0]));
  std::vector<int32_t> rows = SampleMap(portHeight, height, Fix2X(m.matrix[1][1]), Fix2X(m.matrix[2][1]));
  size_t pictureRow = size_t(width) * 4;
  for (int32_t y = 0; y < portHeight; ++y) {
    if (rows[size_t(y)] < 0) continue;
    const uint8_t* in = picture + size_t(rows[size_t(y)]) * pictureRow;
    auto* out = reinterpret_cast<uint8_t*>(pm.baseAddr) + size_t(y) * size_t(pm.rowBytes);
    PutRow(in, columns.data(), portWidth, pm.pixelSize, out);
  }
}

// Where GraphicsImportDraw's decoders put their rows.
struct DrawSink {
  RowSink sink;  // first, so that the decoder's RowSink* is this record
  enum Kind { kInPlace, kIdentity16, kSampled } kind = kInPlace;
  uint8_t* portBase = nullptr;
  size_t portRowBytes = 0;
  int32_t portWidth = 0;
  int16_t pixelSize = 32;
  bool keep = false;                // the decoder reads back what it wrote
  std::vector<uint8_t> row;         // one 32-bit row of the picture
  std::vector<int32_t> columns;     // sampled: each port column's picture column, or -1
  std::vector<int32_t> firstRow;    // sampled: the port rows [firstRow[y], endRow[y]) show picture row y
  std::vector<int32_t> endRow;
  int32_t portHeight = 0;
  double scaleX = 1, scaleY = 1, offsetX = 0, offsetY = 0;  // sampled: picture to port
  std::atomic<int32_t>* rowsDone = nullptr;
  const std::atomic<bool>* cancel = nullptr;
};

// Set when the process is ending: every decode, the chooser's preview thread's too, stops at its
// next row, so the exit waits on none of them.
std::atomic<bool> gEnding{false};

// The sampled sink's maps for a picture of `width` x `height` (the picture's own size, or a reduced
// decode of it, whose pixels are then that much larger).
void MapSampled(DrawSink* d, int32_t width, int32_t height, double reducedX, double reducedY) {
  d->row.assign(size_t(width) * 4, 0);
  d->columns = SampleMap(d->portWidth, width, d->scaleX * reducedX, d->offsetX);
  const std::vector<int32_t> rows = SampleMap(d->portHeight, height, d->scaleY * reducedY, d->offsetY);
  d->firstRow.assign(size_t(height), 0);
  d->endRow.assign(size_t(height), 0);
  for (int32_t p = 0; p < d->portHeight; ++p) {
    const int32_t y = rows[size_t(p)];
    if (y < 0) continue;
    if (d->endRow[size_t(y)] == 0) d->firstRow[size_t(y)] = p;
    d->endRow[size_t(y)] = p + 1;
  }
}

bool SinkReduce(RowSink* s, int32_t width, int32_t height) {
  auto* d = reinterpret_cast<DrawSink*>(s);
  if (d->kind != DrawSink::kSampled || width <= 0 || height <= 0) return false;
  const double fullWidth = double(d->row.size() / 4), fullHeight = double(d->firstRow.size());
  MapSampled(d, width, height, fullWidth / width, fullHeight / height);
  return true;
}

uint8_t* SinkRow(RowSink* s, int32_t y) {
  auto* d = reinterpret_cast<DrawSink*>(s);
  if (d->kind == DrawSink::kIdentity16 && d->keep)
    GetRow16(d->portBase + size_t(y) * d->portRowBytes, int32_t(d->row.size() / 4), d->row.data());
  return d->row.data();
}

bool SinkDone(RowSink* s, int32_t y) {
  auto* d = reinterpret_cast<DrawSink*>(s);
  if (d->kind == DrawSink::kIdentity16) {
    PutRow(d->row.data(), nullptr, int32_t(d->row.size() / 4), 16, d->portBase + size_t(y) * d->portRowBytes);
  } else if (d->kind == DrawSink::kSampled) {
    for (int32_t p = d->firstRow[size_t(y)]; p < d->endRow[size_t(y)]; ++p)
      PutRow(d->row.data(), d->columns.data(), d->portWidth, d->pixelSize, d->portBase + size_t(p) * d->portRowBytes);
  }
  if (d->rowsDone) d->rowsDone->fetch_add(1, std::memory_order_relaxed);
  return !(d->cancel && d->cancel->load(std::memory_order_relaxed)) && !gEnding.load(std::memory_order_relaxed);
}

// The thread the toolbox runs on: the program's own code, its event loop and windows.
const std::thread::id gMainThread = std::this_thread::get_id();

constexpr auto kProgressAfter = std::chrono::milliseconds(200);
constexpr auto kPollEvery = std::chrono::milliseconds(5);
constexpr auto kHostAfter = std::chrono::milliseconds(40);

// A quit request while a picture decodes: the queued quit event goes to the program's handler now,
// as its event loop would have it; the handler having taken it, the process ends here rather than
// after the whole picture. False when there is no handler or it declines.
bool QuitTaken() {
  if (!events::QuitPending()) return false;
  EventRecord event;
  if (!WaitNextEvent(highLevelEventMask, &event, 0, nullptr) || event.what != kHighLevelEvent) return false;
  return AEProcessAppleEvent(&event) == noErr;
}

// On the toolbox's thread, the decoder runs on a worker while this one keeps the host alive:
// input is queued for later, a progress window follows the rows after a moment, and a quit
// request ends the program at once. Elsewhere (the chooser's preview thread) it runs here.
bool RunDecoder(const Decoder* decoder, const uint8_t* data, size_t size, const Target& target,
                std::atomic<int32_t>& rowsDone, std::atomic<bool>& cancel, const std::string& name) {
  if (std::this_thread::get_id() != gMainThread) return decoder->decode(data, size, target);
  std::mutex lock;
  std::condition_variable finished;
  bool done = false, ok = false;
  std::thread worker;
  try {
    worker = std::thread([&] {
      const bool result = decoder->decode(data, size, target);
      std::lock_guard<std::mutex> hold(lock);
      ok = result;
      done = true;
      finished.notify_one();
    });
  } catch (...) {
    return decoder->decode(data, size, target);
  }
  const auto start = std::chrono::steady_clock::now();
  dialogs::ProgressWindow* progress = nullptr;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(lock);
      if (finished.wait_for(hold, kPollEvery, [&] { return done; })) break;
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // A short load leaves the host alone (one in a test may have none yet); a long one reads its
    // input, so the desktop window's close button is heard.
    host::Input input;
    while (elapsed >= kHostAfter && host::Current()->NextInput(&input)) {
      if (input.kind == host::InputKind::Quit) {
        events::PostQuitRequest();
      } else {
        events::DeliverInput(input);
      }
    }
    if (QuitTaken()) {
      cancel = true;
      gEnding = true;
      worker.join();  // the decoder stops at its next row
      ExitToShell();
    }
    if (elapsed >= kProgressAfter) {
      if (!progress) progress = dialogs::ShowProgress("Opening " + (name.empty() ? std::string("picture") : name) + "\u2026");
      // Rows may be written more than once (passes, planes); the bar stops at full.
      dialogs::SetProgress(progress, double(rowsDone.load(std::memory_order_relaxed)) / target.height);
    }
  }
  worker.join();
  dialogs::HideProgress(progress);
  // The worker's heap arena (the decoder's buffers) goes back to the kernel with the worker; only
  // worth the walk after a load long enough to have shown the window.
  if (progress) malloc_trim(0);
  return ok;
}

}  // namespace

OSErr NewImporterForData(const uint8_t* data, size_t size, const char* extensionOrNull, ComponentInstance* gi) {
  if (!gi) return paramErr;
  *gi = nullptr;
  if (!data && size > 0) return paramErr;
  return MakeImporter(nullptr, data, size, extensionOrNull ? extensionOrNull : "", gi);
}

}  // namespace importers

void SetIdentityMatrix(MatrixRecord* matrix) {
  if (!matrix) return;
  std::memset(matrix, 0, sizeof(*matrix));
  matrix->matrix[0][0] = matrix->matrix[1][1] = matrix->matrix[2][2] = fixed1;
}

void ScaleMatrix(MatrixRecord* matrix, Fixed scaleX, Fixed scaleY, Fixed aboutX, Fixed aboutY) {
  if (!matrix) return;
  double sx = Fix2X(scaleX), sy = Fix2X(scaleY), ax = Fix2X(aboutX), ay = Fix2X(aboutY);
  // Row vectors: the scale about (ax, ay) follows the matrix, M' = M * T(-a) * S * T(a).
  const double scale[3][3] = {{sx, 0, 0}, {0, sy, 0}, {ax - ax * sx, ay - ay * sy, 1}};
  double result[3][3];
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      double sum = 0;
      for (int k = 0; k < 3; ++k) sum += Fix2X(matrix->matrix[r][k]) * scale[k][c];
      result[r][c] = sum;
    }
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) matrix->matrix[r][c] = X2Fix(result[r][c]);
  }
}

Fixed X2Fix(double x) {
  if (std::isnan(x)) return 0;
  double scaled = std::round(x * 65536.0);
  if (scaled >= 2147483647.0) return INT32_MAX;
  if (scaled <= -2147483648.0) return INT32_MIN;
  return Fixed(scaled);
}

double Fix2X(Fixed x) { return double(x) / 65536.0; }

OSErr GetGraphicsImporterForFile(const FSSpec* theFile, ComponentInstance* gi) {
  if (!theFile || !gi) return paramErr;
  *gi = nullptr;
  std::string path;
  OSErr err = files::PathOfFSSpec(*theFile, &path);
  if (err != noErr) return err;
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
  err = importers::ReadWholeFile(path, &bytes, &size);
  if (err != noErr) return err;
  const uint8_t* data = bytes.get();
  err = importers::MakeImporter(std::move(bytes), data, size, importers::ExtensionOfPath(path), gi);
  if (err == noErr) {
    size_t slash = path.rfind('/');
    (*gi)->name = slash == std::string::npos ? path : path.substr(slash + 1);
  }
  return err;
}

ComponentResult GraphicsImportGetNaturalBounds(GraphicsImportComponent ci, Rect* naturalBounds) {
  if (!ci || !naturalBounds) return paramErr;
  SetRect(naturalBounds, 0, 0, short(ci->info.width), short(ci->info.height));
  return noErr;
}

ComponentResult GraphicsImportGetImageDescription(GraphicsImportComponent ci, ImageDescriptionHandle* desc) {
  if (!ci || !desc) return paramErr;
  *desc = nullptr;
  Handle h = NewHandleClear(sizeof(ImageDescription));
  if (!h) return memFullErr;
  auto* d = reinterpret_cast<ImageDescription*>(*h);
  d->idSize = sizeof(ImageDescription);
  // The decoder's name, padded with spaces to four characters: 'jpeg', 'png ', 'bmp '.
  const char* name = ci->decoder->name;
  size_t nameLength = std::strlen(name);
  CodecType code = 0;
  for (size_t i = 0; i < 4; ++i) code = (code << 8) | UInt8(i < nameLength ? name[i] : ' ');
  d->cType = code;
  d->temporalQuality = 0;
  d->spatialQuality = ci->quality;
  d->width = SInt16(ci->info.width);
  d->height = SInt16(ci->info.height);
  d->hRes = d->vRes = 72 << 16;
  d->dataSize = ci->size > size_t(INT32_MAX) ? INT32_MAX : SInt32(ci->size);
  d->frameCount = 1;
  size_t copied = nameLength < sizeof(d->name) - 1 ? nameLength : sizeof(d->name) - 1;
  d->name[0] = UInt8(copied);
  std::memcpy(d->name + 1, name, copied);
  d->depth = ci->info.depth;
  d->clutID = -1;
  *desc = reinterpret_cast<ImageDescriptionHandle>(h);
  return noErr;
}

ComponentResult GraphicsImportSetMatrix(GraphicsImportComponent ci, const MatrixRecord* matrix) {
  if (!ci) return paramErr;
  MatrixRecord m;
  if (matrix) {
    m = *matrix;
  } else {
    SetIdentityMatrix(&m);
  }
  if (!importers::IsPureScale(m)) return paramErr;
  ci->matrix = m;
  return noErr;
}

ComponentResult GraphicsImportSetGWorld(GraphicsImportComponent ci, CGrafPtr port, GDHandle) {
  if (!ci) return paramErr;
  ci->port = port;
  return noErr;
}

ComponentResult GraphicsImportSetQuality(GraphicsImportComponent ci, CodecQ quality) {
  if (!ci || quality > codecLosslessQuality) return paramErr;
  ci->quality = quality;
  return noErr;
}

ComponentResult GraphicsImportDraw(GraphicsImportComponent ci) {
  if (!ci) return paramErr;
  CGrafPtr port = ci->port;
  if (!port) GetPort(&port);
  if (!port) return paramErr;
  const PixMap& pm = port->pixMap;
  if (!pm.baseAddr || (pm.pixelSize != 32 && pm.pixelSize != 16)) return paramErr;
  int32_t portWidth = port->portRect.right - port->portRect.left;
  int32_t portHeight = port->portRect.bottom - port->portRect.top;
  if (portWidth <= 0 || portHeight <= 0) return noErr;
  if (pm.rowBytes < quickdraw::MinRowBytes(pm.pixelFormat, portWidth)) return paramErr;

  const importers::PictureInfo& info = ci->info;
  importers::DrawSink d;
  d.sink.row = importers::SinkRow;
  d.sink.done = importers::SinkDone;
  d.sink.reduce = nullptr;
  d.portBase = reinterpret_cast<uint8_t*>(quickdraw::WritablePixels(port));
  d.portRowBytes = size_t(pm.rowBytes);
  d.portWidth = portWidth;
  d.pixelSize = pm.pixelSize;
  std::atomic<int32_t> rowsDone{0};
  std::atomic<bool> cancel{false};
  d.rowsDone = &rowsDone;
  d.cancel = &cancel;
  importers::Target target{nullptr, 0, info.width, info.height, &d.sink};
  // The picture at its own size where no sink can take its rows as they come: a decoder that
  // comes back to its rows, drawn scaled or clipped.
  uint8_t* picture = nullptr;
  const bool identity = importers::IsIdentity(ci->matrix) && portWidth >= info.width && portHeight >= info.height;
  if (identity && pm.pixelSize == 32) {
    target.base = d.portBase;
    target.rowBytes = d.portRowBytes;
  } else if (identity) {
    d.kind = importers::DrawSink::kIdentity16;
    d.keep = info.revisitsRows;
    d.row.resize(size_t(info.width) * 4);
  } else if (!info.revisitsRows) {
    d.kind = importers::DrawSink::kSampled;
    d.portHeight = portHeight;
    d.scaleX = Fix2X(ci->matrix.matrix[0][0]);
    d.scaleY = Fix2X(ci->matrix.matrix[1][1]);
    d.offsetX = Fix2X(ci->matrix.matrix[2][0]);
    d.offsetY = Fix2X(ci->matrix.matrix[2][1]);
    importers::MapSampled(&d, info.width, info.height, 1, 1);
    // Shrunk: a decoder may give a reduced picture, no smaller than it is drawn.
    if (d.scaleX < 1 && d.scaleY < 1) {
      d.sink.reduce = importers::SinkReduce;
      d.sink.leastWidth = std::max(1, int32_t(std::ceil(info.width * d.scaleX)));
      d.sink.leastHeight = std::max(1, int32_t(std::ceil(info.height * d.scaleY)));
    }
  } else {
    size_t rowLength = size_t(info.width) * 4;
    picture = static_cast<uint8_t*>(std::calloc(size_t(info.height), rowLength));
    if (!picture) return memFullErr;
    target.base = picture;
    target.rowBytes = rowLength;
  }
  const bool ok = importers::RunDecoder(ci->decoder, ci->data, ci->size, target, rowsDone, cancel, ci->name);
  if (picture) {
    importers::Compose(picture, info.width, info.height, ci->matrix, pm, portWidth, portHeight);
    std::free(picture);
  }
  return ok ? noErr : codecBadDataErr;
}

OSErr CloseComponent(ComponentInstance ci) {
  delete ci;
  return noErr;
}
