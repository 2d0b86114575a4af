// JPEG through libjpeg(-turbo)'s scanline interface, reading the file through a source manager of
// our own and decoding a row at a time straight into the target. Warnings about data it could read
// anyway (stray bytes before a marker, say) are not damage; data that ends early is, though the
// picture is drawn as far as the data goes.
#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

#include "platform/importers/decoder.h"
#include "platform/memory/memory.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"jpg", "jpeg", "jpe", "jfif", nullptr};

bool Sniff(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF;
}

struct ErrorManager {
  jpeg_error_mgr pub;
  jmp_buf escape;
  bool damaged = false;
};

void ErrorExit(j_common_ptr cinfo) {
  longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->escape, 1);
}

// Level -1 is a warning. Those that mean data was lost mark the picture damaged; the rest (stray
// bytes, unknown markers) are what real writers leave in files every viewer shows whole.
void EmitMessage(j_common_ptr cinfo, int level) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (level >= 0) return;
  switch (err->pub.msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
    case JWRN_NOT_SEQUENTIAL:
      err->damaged = true;
      break;
    default:
      break;
  }
  ++err->pub.num_warnings;
}

void OutputMessage(j_common_ptr) {}

// A progressive or multi-scan file's coefficients for the whole picture, when they are big, in a
// block of the Memory Manager's instead of the library's malloc: on huge pages and faulted in ahead
// of the scans, where the library's ordinary pages cost 0.28 s to fault in and 0.05 s to free for
// the 432 MB of a 12000 × 12000 picture (the freeing is what a quit during the scans waited on).
// The library reaches them only through its memory manager's methods, which the decompressor
// wraps; smaller arrays stay the library's.
constexpr uint64_t kOwnArraysFrom = uint64_t(4) << 20;

struct CoefficientArray {
  JDIMENSION blocksPerRow = 0, rowCount = 0;
  Ptr block = nullptr;
  JBLOCKARRAY rows = nullptr;  // in the library's image pool
};

struct Decompressor {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  CoefficientArray arrays[MAX_COMPONENTS];
  int arrayCount = 0;
  jpeg_memory_mgr library{};  // the library's own methods
  const Target* target = nullptr;  // the decode's, when it may be cancelled

  Decompressor() {
    cinfo.err = jpeg_std_error(&err.pub);
    err.pub.error_exit = ErrorExit;
    err.pub.emit_message = EmitMessage;
    err.pub.output_message = OutputMessage;
    jpeg_create_decompress(&cinfo);
    cinfo.client_data = this;
    library = *cinfo.mem;
    cinfo.mem->request_virt_barray = RequestArray;
    cinfo.mem->realize_virt_arrays = RealizeArrays;
    cinfo.mem->access_virt_barray = AccessArray;
    cinfo.mem->free_pool = FreePool;
  }
  Decompressor(const Decompressor&) = delete;
  Decompressor& operator=(const Decompressor&) = delete;
  ~Decompressor() {
    jpeg_destroy_decompress(&cinfo);
    DropArrays();
  }
  void DropArrays() {
    for (int i = 0; i < arrayCount; ++i) DisposePtr(arrays[i].block);
    arrayCount = 0;
  }
  CoefficientArray* Ours(jvirt_barray_ptr p) {
    for (int i = 0; i < arrayCount; ++i)
      if (reinterpret_cast<jvirt_barray_ptr>(&arrays[i]) == p) return &arrays[i];
    return nullptr;
  }

  static Decompressor* Of(j_common_ptr cinfo) { return static_cast<Decompressor*>(cinfo->client_data); }
  static jvirt_barray_ptr RequestArray(j_common_ptr cinfo, int pool, boolean preZero, JDIMENSION blocksPerRow,
                                       JDIMENSION rowCount, JDIMENSION maxAccess) {
    Decompressor* d = Of(cinfo);
    if (pool != JPOOL_IMAGE || d->arrayCount == MAX_COMPONENTS ||
        uint64_t(blocksPerRow) * rowCount * sizeof(JBLOCK) < kOwnArraysFrom)
      return d->library.request_virt_barray(cinfo, pool, preZero, blocksPerRow, rowCount, maxAccess);
    // Every block's coefficients start at zero, as a pre-zeroed array's do.
    CoefficientArray& a = d->arrays[d->arrayCount++];
    a = CoefficientArray{blocksPerRow, rowCount, nullptr, nullptr};
    return reinterpret_cast<jvirt_barray_ptr>(&a);
  }
  static void RealizeArrays(j_common_ptr cinfo) {
    Decompressor* d = Of(cinfo);
    d->library.realize_virt_arrays(cinfo);
    for (int i = 0; i < d->arrayCount; ++i) {
      CoefficientArray& a = d->arrays[i];
      if (a.block) continue;
      const uint64_t bytes = uint64_t(a.blocksPerRow) * a.rowCount * sizeof(JBLOCK);
      if (bytes > uint64_t(INT64_MAX)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);
      a.block = NewPtrClear(Size(bytes));
      if (!a.block) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 4);
      // Making a block can wait on the faults of others being filled: a cancel is heard between.
      if (d->target && d->target->Cancelled()) longjmp(d->err.escape, 1);
      a.rows = static_cast<JBLOCKARRAY>(cinfo->mem->alloc_small(cinfo, JPOOL_IMAGE, a.rowCount * sizeof(JBLOCKROW)));
      for (JDIMENSION r = 0; r < a.rowCount; ++r)
        a.rows[r] = reinterpret_cast<JBLOCKROW>(a.block) + size_t(r) * a.blocksPerRow;
    }
  }
  static JBLOCKARRAY AccessArray(j_common_ptr cinfo, jvirt_barray_ptr p, JDIMENSION start, JDIMENSION count,
                                 boolean writable) {
    Decompressor* d = Of(cinfo);
    CoefficientArray* a = d->Ours(p);
    if (!a) return d->library.access_virt_barray(cinfo, p, start, count, writable);
    if (!a->rows || start > a->rowCount || count > a->rowCount - start) ERREXIT(cinfo, JERR_BAD_VIRTUAL_ACCESS);
    return a->rows + start;
  }
  // The image pool goes at the end of each picture (and on an abort); the arrays with it.
  static void FreePool(j_common_ptr cinfo, int pool) {
    Decompressor* d = Of(cinfo);
    if (pool == JPOOL_IMAGE) d->DropArrays();
    d->library.free_pool(cinfo, pool);
  }
};

// The file read as the library decodes, a buffer at a time. Where it ends (or can no longer be
// read) the library is given an end-of-image marker and warned that the data ended early, as its
// own memory source does.
struct FileSource {
  jpeg_source_mgr pub{};
  const Source* file = nullptr;
  uint64_t at = 0;  // where the next read starts
  JOCTET buffer[64 * 1024];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  size_t n = src->file->Read(src->at, src->buffer, sizeof src->buffer);
  src->at += n;
  if (n == 0) {
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = n;
  return TRUE;
}

// Data the library has no use for (a profile, a thumbnail) is passed over without being read.
void SkipInputData(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<FileSource*>(cinfo->src);
  if (count <= 0) return;
  if (size_t(count) <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += count;
    src->pub.bytes_in_buffer -= size_t(count);
    return;
  }
  src->at += uint64_t(count) - src->pub.bytes_in_buffer;
  src->pub.bytes_in_buffer = 0;
}

void UseFileSource(j_decompress_ptr cinfo, FileSource* src, const Source* file) {
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInputBuffer;
  src->pub.skip_input_data = SkipInputData;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->file = file;
  cinfo->src = &src->pub;
}

// Reads the header from the source set; false when there is none or no image. Called under the
// decompressor's setjmp.
bool ReadHeader(Decompressor& d, PictureInfo* info) {
  if (jpeg_read_header(&d.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  info->width = int32_t(d.cinfo.image_width);
  info->height = int32_t(d.cinfo.image_height);
  info->depth = d.cinfo.jpeg_color_space == JCS_GRAYSCALE ? 40 : 24;
  if (info->width <= 0 || info->height <= 0 || info->width > kMaxDimension || info->height > kMaxDimension)
    return false;
  // A progressive file's scans each refine the whole picture: the library holds every
  // component's coefficients, 64 of 16 bits a block, until the last.
  if (jpeg_has_multiple_scans(&d.cinfo)) {
    uint64_t blocks = 0;
    for (int c = 0; c < d.cinfo.num_components; ++c) {
      const jpeg_component_info& comp = d.cinfo.comp_info[c];
      const uint64_t across = (uint64_t(d.cinfo.image_width) * comp.h_samp_factor + 8 * d.cinfo.max_h_samp_factor - 1) /
                              (8 * uint64_t(d.cinfo.max_h_samp_factor));
      const uint64_t down = (uint64_t(d.cinfo.image_height) * comp.v_samp_factor + 8 * d.cinfo.max_v_samp_factor - 1) /
                            (8 * uint64_t(d.cinfo.max_v_samp_factor));
      blocks += across * down;
    }
    info->workingBytes = blocks * 64 * 2;
  }
  return true;
}

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  Decompressor d;
  if (setjmp(d.err.escape)) return false;
  jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
  // A header that ends at its scan holds no pixels at all; the library would make a grey picture
  // of any size out of it.
  return ReadHeader(d, info) && d.cinfo.src->bytes_in_buffer > 0;
}

// The common tools write CMYK inverted (255 = no ink); libjpeg gives it as stored.
void CmykToArgb(uint8_t* p, int32_t width) {
  for (int32_t x = 0; x < width; ++x, p += 4) {
    unsigned c = p[0], m = p[1], yel = p[2], k = p[3];
    p[0] = 0xFF;
    p[1] = uint8_t((c * k + 127) / 255);
    p[2] = uint8_t((m * k + 127) / 255);
    p[3] = uint8_t((yel * k + 127) / 255);
  }
}

bool Decode(const Source& file, const Target& target) {
  std::unique_ptr<FileSource> src(new (std::nothrow) FileSource);
  if (!src) return false;
  Decompressor d;
  // A progressive file's scans are all read inside jpeg_start_decompress, before the first row:
  // the library's progress monitor, called between its rows of blocks, is where a cancelled load
  // stops then (and between output rows too).
  // Those scans are most of the load, so the monitor also tells the sink how far through them it
  // is: the library's count of rows of blocks read against its estimate for all the scans.
  struct Monitor {
    jpeg_progress_mgr pub;
    const Target* target;
    ErrorManager* err;
    bool scans;  // reading a multi-scan file's scans, before the first row
  } monitor{};
  monitor.pub.progress_monitor = [](j_common_ptr cinfo) {
    auto* m = reinterpret_cast<Monitor*>(cinfo->progress);
    if (m->target->Cancelled()) longjmp(m->err->escape, 1);
    if (m->scans && m->pub.pass_limit > 0)
      m->target->Reading(int32_t(std::min<long>(999, m->pub.pass_counter * 1000 / m->pub.pass_limit)));
  };
  monitor.target = &target;
  monitor.err = &d.err;
  d.target = &target;
  d.cinfo.progress = &monitor.pub;
  // Volatile: read after a longjmp out of the library.
  volatile int32_t rows = 0;
  volatile bool started = false;
  if (setjmp(d.err.escape)) {
    // A fatal error part-way: the rows done stay; the one being written is not finished.
    if (started) jpeg_abort_decompress(&d.cinfo);
    return false;
  }
  PictureInfo info;
  UseFileSource(&d.cinfo, src.get(), &file);
  if (!ReadHeader(d, &info)) return false;
  if (d.cinfo.src->bytes_in_buffer == 0 && src->at >= file.size) return false;  // no scan data, as in Probe
  if (info.width != target.width || info.height != target.height) return false;
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_ARGB;
  d.cinfo.dct_method = JDCT_ISLOW;
  // Drawn much smaller than it is (a preview): the library's own reduced decode, the least of its
  // eighths that still gives the size asked for; the sink scales the rest of the way.
  int32_t width = target.width, height = target.height;
  if (target.sink && target.sink->reduce && target.sink->leastWidth > 0 && target.sink->leastHeight > 0) {
    for (unsigned eighths = 1; eighths < 8; ++eighths) {
      const int32_t w = int32_t((int64_t(info.width) * eighths + 7) / 8);
      const int32_t h = int32_t((int64_t(info.height) * eighths + 7) / 8);
      if (w < target.sink->leastWidth || h < target.sink->leastHeight) continue;
      d.cinfo.scale_num = eighths;
      d.cinfo.scale_denom = 8;
      jpeg_calc_output_dimensions(&d.cinfo);
      if (!target.sink->reduce(target.sink, int32_t(d.cinfo.output_width), int32_t(d.cinfo.output_height))) {
        d.cinfo.scale_num = d.cinfo.scale_denom = 1;
        break;
      }
      width = int32_t(d.cinfo.output_width);
      height = int32_t(d.cinfo.output_height);
      break;
    }
  }
  monitor.scans = jpeg_has_multiple_scans(&d.cinfo);
  if (monitor.scans) target.Reading(0);
  jpeg_start_decompress(&d.cinfo);
  started = true;
  if (monitor.scans) target.Reading(1000);
  monitor.scans = false;
  bool cancelled = false;
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    const int32_t y = int32_t(d.cinfo.output_scanline);
    JSAMPROW row = target.Row(y);
    if (jpeg_read_scanlines(&d.cinfo, &row, 1) != 1) break;
    if (cmyk) CmykToArgb(row, width);
    rows = y + 1;
    if (!target.Done(y)) {
      cancelled = true;
      break;
    }
  }
  if (cancelled || rows < height) {
    jpeg_abort_decompress(&d.cinfo);
    return false;
  }
  jpeg_finish_decompress(&d.cinfo);
  return !d.err.damaged;
}

}  // namespace

const Decoder kJpegDecoder = {"jpeg", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
