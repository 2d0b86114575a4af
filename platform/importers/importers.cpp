#include "platform/importers/importers.h"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "platform/importers/component.h"
#include "platform/importers/decoder.h"
#include "platform/importers/file_reading.h"
#include "platform/importers/quicklook.h"
#include "platform/importers/row_sinks.h"
#include "platform/memory/memory.h"

namespace importers {

OSErr MakeImporter(std::unique_ptr<MappedFile> file, const uint8_t* data, size_t size, const std::string& ext,
                   ComponentInstance* gi) {
  PictureInfo info;
  const Decoder* decoder = size > 0 ? ChooseDecoder(data, size, ext, &info) : nullptr;
  if (!decoder) return cantFindHandler;
  auto* record = new (std::nothrow) ComponentInstanceRecord;
  if (!record) return memFullErr;
  record->file = std::move(file);
  record->data = data;
  record->size = size;
  record->decoder = decoder;
  record->info = info;
  SetIdentityMatrix(&record->matrix);
  *gi = record;
  return noErr;
}

uint64_t DecoderWorkingBytes(const ComponentInstanceRecord* gi) { return gi ? gi->info.workingBytes : 0; }

namespace {

// The thread the toolbox runs on: the program's own code, its event loop and windows.
const std::thread::id gMainThread = std::this_thread::get_id();

BusyWaitProc gBusyWait = nullptr;
ICMProgressProcRecord gDefaultProgress{nullptr, 0};
std::string gDrawingName;  // the toolbox's thread only

// Long enough a load for its freed buffers to be worth giving back to the kernel.
[[maybe_unused]] constexpr auto kLongLoad = std::chrono::milliseconds(200);

// A decoder's exception (out of memory above all) fails its load: on a worker it would otherwise
// end the process.
bool Decode(const Decoder* decoder, const Source& file, const Target& target) {
  try {
    return decoder->decode(file, target);
  } catch (...) {
    return false;
  }
}

struct Load {
  const Decoder* decoder;
  Source file;
  const Target* target;
  const std::atomic<int32_t>* rowsDone;
  const std::atomic<int32_t>* readPermille;
  ICMProgressProcRecord progress;
  bool ok = false;  // written by the worker, read once the wait has joined it
};

void Work(void* arg) {
  auto* load = static_cast<Load*>(arg);
  load->ok = Decode(load->decoder, load->file, *load->target);
}

void Tick(void* arg) {
  auto* load = static_cast<Load*>(arg);
  if (!load->progress.progressProc) return;
  // Rows may be written more than once (passes, planes); the share stops at whole.
  const double rows = std::min(1.0, double(load->rowsDone->load(std::memory_order_relaxed)) / load->target->height);
  // A decoder that reads the whole file before its first row says how far it is, and that reading
  // is most of its time (a progressive JPEG's scans: about seven tenths).
  constexpr double kReading = 0.7;
  const int32_t read = load->readPermille->load(std::memory_order_relaxed);
  const double done = read < 0 ? rows : kReading * std::min(1000, read) / 1000.0 + (1 - kReading) * rows;
  load->progress.progressProc(codecProgressUpdatePercent, X2Fix(done), load->progress.progressRefCon);
}

// On the toolbox's thread the decode runs inside the installed wait, which keeps the host alive
// and may cancel it; its progress procedure hears of it meanwhile. Elsewhere (the chooser's
// preview thread) it runs here.
bool RunDecoder(const ComponentInstanceRecord& ci, const Target& target, const std::atomic<int32_t>& rowsDone,
                const std::atomic<int32_t>& readPermille, std::atomic<bool>& cancel) {
  const Source file = ci.file ? ci.file->AsSource() : Source{ci.data, ci.size, -1};
  if (std::this_thread::get_id() != gMainThread || !gBusyWait) return Decode(ci.decoder, file, target);
  Load load{ci.decoder, file, &target, &rowsDone, &readPermille, ci.progressSet ? ci.progress : gDefaultProgress};
  const ICMProgressProcRecord& progress = load.progress;
  gDrawingName = ci.name;
  if (progress.progressProc) progress.progressProc(codecProgressOpen, 0, progress.progressRefCon);
  [[maybe_unused]] const auto start = std::chrono::steady_clock::now();
  gBusyWait(Work, Tick, &load, &cancel);
  if (progress.progressProc) progress.progressProc(codecProgressClose, fixed1, progress.progressRefCon);
  gDrawingName.clear();
  // The worker's heap arena (the decoder's buffers) goes back to the kernel with the worker; only
  // worth the walk after a long load.
#ifdef __GLIBC__
  if (std::chrono::steady_clock::now() - start >= kLongLoad) malloc_trim(0);
#endif
  return load.ok;
}

}  // namespace

OSErr NewImporterForData(const uint8_t* data, size_t size, const char* extensionOrNull, ComponentInstance* gi) {
  if (!gi) return paramErr;
  *gi = nullptr;
  if (!data && size > 0) return paramErr;
  return MakeImporter(nullptr, data, size, extensionOrNull ? extensionOrNull : "", gi);
}

void SetDefaultProgressProc(ICMProgressProcPtr proc, long refcon) { gDefaultProgress = {proc, refcon}; }

std::string DrawingName() { return gDrawingName; }

void SetBusyWaitProc(BusyWaitProc proc) { gBusyWait = proc; }

void EndAllLoads() { gEnding = true; }

}  // namespace importers

OSErr GetGraphicsImporterForFile(const FSSpec* theFile, ComponentInstance* gi) {
  if (!theFile || !gi) return paramErr;
  *gi = nullptr;
  std::string path;
  OSErr err = files::PathOfFSSpec(*theFile, &path);
  if (err != noErr) return err;
  std::unique_ptr<importers::MappedFile> file;
  err = importers::MapWholeFile(path, &file);
  if (err != noErr) return err;
  const uint8_t* data = file->data;
  const size_t size = file->size;
  err = importers::MakeImporter(std::move(file), data, size, importers::ExtensionOfPath(path), gi);
  if (err == noErr) (*gi)->file->DropResident();  // what choosing the decoder read
  // Refused here, before the world and the decoder's memory are asked for, rather than left to
  // a failed allocation part-way or to the kernel's out-of-memory killer.
  if (err == noErr && importers::LoadNeeds((*gi)->info) > memory::AvailableBytes()) {
    CloseComponent(*gi);
    *gi = nullptr;
    return memFullErr;
  }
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
  d.sink.cancelled = importers::SinkCancelled;
  d.portBase = reinterpret_cast<uint8_t*>(quickdraw::WritablePixels(port));
  d.portRowBytes = size_t(pm.rowBytes);
  d.portWidth = portWidth;
  d.pixelSize = pm.pixelSize;
  std::atomic<int32_t> rowsDone{0}, readPermille{-1};  // -1: the decoder says nothing of its reading
  std::atomic<bool> cancel{false};
  d.sink.reading = importers::SinkReading;
  d.rowsDone = &rowsDone;
  d.readPermille = &readPermille;
  d.cancel = &cancel;
  d.file = ci->file.get();
  d.dropEvery = std::max(int32_t(1), info.height / 32);
  importers::Target target{nullptr, 0, info.width, info.height, &d.sink};
  const bool identity = importers::IsIdentity(ci->matrix) && portWidth >= info.width && portHeight >= info.height;
  if (identity && pm.pixelSize == 32) {
    target.base = d.portBase;
    target.rowBytes = d.portRowBytes;
  } else if (identity) {
    d.kind = importers::DrawSink::kIdentity16;
    d.keep = info.revisitsRows;
    d.row.resize(size_t(info.width) * 4);
  } else {
    d.kind = importers::DrawSink::kSampled;
    d.keep = info.revisitsRows;
    d.portHeight = portHeight;
    d.scaleX = Fix2X(ci->matrix.matrix[0][0]);
    d.scaleY = Fix2X(ci->matrix.matrix[1][1]);
    d.offsetX = Fix2X(ci->matrix.matrix[2][0]);
    d.offsetY = Fix2X(ci->matrix.matrix[2][1]);
    importers::MapSampled(&d, info.width, info.height, 1, 1);
    // Shrunk: a decoder may give a reduced picture, no smaller than it is drawn.
    if (!d.keep && d.scaleX < 1 && d.scaleY < 1) {
      d.sink.reduce = importers::SinkReduce;
      d.sink.leastWidth = std::max(1, int32_t(std::ceil(info.width * d.scaleX)));
      d.sink.leastHeight = std::max(1, int32_t(std::ceil(info.height * d.scaleY)));
    }
  }
  const bool ok = importers::RunDecoder(*ci, target, rowsDone, readPermille, cancel);
  return ok ? noErr : codecBadDataErr;
}

ComponentResult GraphicsImportSetProgressProc(GraphicsImportComponent ci, ICMProgressProcRecord* progressProc) {
  if (!ci) return paramErr;
  ci->progress = progressProc ? *progressProc : ICMProgressProcRecord{nullptr, 0};
  ci->progressSet = true;
  return noErr;
}

OSErr CloseComponent(ComponentInstance ci) {
  delete ci;
  return noErr;
}
