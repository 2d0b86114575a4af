// TIFF through libtiff's client I/O (TIFFClientOpen), read as it decodes; the first directory, any
// layout that libtiff's RGBA reader handles.
#include <tiffio.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/importers/decoder.h"

namespace importers {
namespace {

const char* const kExtensions[] = {"tif", "tiff", nullptr};

// Largest block libtiff may allocate for one strip or tile.
constexpr tmsize_t kMaxSingleAllocation = tmsize_t(512) << 20;

bool Sniff(const uint8_t* data, size_t size) {
  if (size < 4) return false;
  bool little = data[0] == 'I' && data[1] == 'I' && data[3] == 0 && (data[2] == 42 || data[2] == 43);
  bool big = data[0] == 'M' && data[1] == 'M' && data[2] == 0 && (data[3] == 42 || data[3] == 43);
  return little || big;
}

struct Stream {
  Source file;
  toff_t position;
  bool offerMapping;  // give libtiff the mapped bytes, even of a file
};

tmsize_t ReadProc(thandle_t handle, void* buffer, tmsize_t length) {
  auto* s = static_cast<Stream*>(handle);
  if (length <= 0) return 0;
  const size_t n = s->file.Read(s->position, buffer, size_t(length));
  s->position += n;
  return tmsize_t(n);
}

tmsize_t WriteProc(thandle_t, void*, tmsize_t) { return 0; }

toff_t SeekProc(thandle_t handle, toff_t offset, int whence) {
  auto* s = static_cast<Stream*>(handle);
  toff_t base = whence == SEEK_CUR ? s->position : whence == SEEK_END ? toff_t(s->file.size) : 0;
  // Positions past the end are allowed (reads there give nothing); wrapping around is not.
  if (offset > ~toff_t(0) - base) return toff_t(-1);
  s->position = base + offset;
  return s->position;
}

int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t handle) { return toff_t(static_cast<Stream*>(handle)->file.size); }

// Bytes only in memory are read where they are (libtiff never writes through them in read mode);
// a file is mostly not offered as a mapping, so libtiff reads each strip or tile as it decodes it.
int MapProc(thandle_t handle, void** base, toff_t* size) {
  auto* s = static_cast<Stream*>(handle);
  if (s->file.fd >= 0 && !s->offerMapping) return 0;
  *base = const_cast<uint8_t*>(s->file.data);
  *size = toff_t(s->file.size);
  return 1;
}

void UnmapProc(thandle_t, void*, toff_t) {}

int Quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

// libtiff's RGBA reader goes on past a strip it cannot read; its errors are counted so that the
// damage is still reported.
int CountError(TIFF*, void* errors, const char*, const char*, va_list) {
  ++*static_cast<int*>(errors);
  return 1;
}

struct File {
  Stream source;
  int errors = 0;
  TIFF* tif = nullptr;
  explicit File(const Source& file, bool offerMapping = false) : source{file, 0, offerMapping} {
    static std::once_flag silenced;
    // Messages raised before a handle exists go to the process-wide handlers.
    std::call_once(silenced, [] {
      TIFFSetErrorHandler(nullptr);
      TIFFSetWarningHandler(nullptr);
    });
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    if (!options) return;
    TIFFOpenOptionsSetMaxSingleMemAlloc(options, kMaxSingleAllocation);
    TIFFOpenOptionsSetErrorHandlerExtR(options, CountError, &errors);
    TIFFOpenOptionsSetWarningHandlerExtR(options, Quiet, nullptr);
    tif = TIFFClientOpenExt("file", "r", &source, ReadProc, WriteProc, SeekProc, CloseProc, SizeProc, MapProc,
                            UnmapProc, options);
    TIFFOpenOptionsFree(options);
  }
  ~File() {
    if (tif) TIFFClose(tif);
  }
};

bool ReadInfo(TIFF* tif, PictureInfo* info) {
  uint32_t width = 0, height = 0;
  uint16_t bits = 1, samples = 1, photometric = PHOTOMETRIC_MINISBLACK, extra = 0;
  uint16_t* extraTypes = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height)) {
    return false;
  }
  info->width = width > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(width);
  info->height = height > uint32_t(INT32_MAX) ? INT32_MAX : int32_t(height);
  if (width == 0 || height == 0 || width > uint32_t(kMaxDimension) || height > uint32_t(kMaxDimension)) {
    return false;
  }
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra, &extraTypes);
  TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
  info->width = int32_t(width);
  info->height = int32_t(height);
  bool grey = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  if (grey && samples <= 1) {
    info->depth = int16_t(32 + (bits > 8 ? 8 : bits));
  } else {
    // Channels deeper than 8 bits come out as 8, so they count as 8.
    unsigned depth = unsigned(bits > 8 ? 8 : bits) * samples;
    if (grey && extra > 0) depth = 32;
    info->depth = int16_t(depth > 32 ? 32 : depth == 0 ? 1 : depth);
  }
  return true;
}

// The first strip or tile has bytes inside the file: a directory alone holds no pixels.
bool HasPixelData(TIFF* tif, size_t size) {
  if (TIFFNumberOfStrips(tif) == 0) return false;
  const uint64_t offset = TIFFGetStrileOffset(tif, 0), count = TIFFGetStrileByteCount(tif, 0);
  return count > 0 && offset < size;
}

bool Probe(const uint8_t* data, size_t size, PictureInfo* info) {
  File f(Source{data, size, -1});
  return f.tif && ReadInfo(f.tif, info) && HasPixelData(f.tif, size);
}

// libtiff's raster: one native word per pixel, red in the low byte, alpha premultiplied.
void RasterToArgb(uint8_t* row, int32_t width) {
  for (int32_t x = 0; x < width; ++x, row += 4) {
    uint32_t v;
    std::memcpy(&v, row, 4);
    unsigned a = TIFFGetA(v), r = TIFFGetR(v), g = TIFFGetG(v), b = TIFFGetB(v);
    if (a != 0 && a != 255) {
      auto unmultiply = [a](unsigned c) { unsigned u = (c * 255 + a / 2) / a; return u > 255 ? 255u : u; };
      r = unmultiply(r);
      g = unmultiply(g);
      b = unmultiply(b);
    }
    row[0] = uint8_t(a);
    row[1] = uint8_t(r);
    row[2] = uint8_t(g);
    row[3] = uint8_t(b);
  }
}

// Rows decoded at once: a strip or a row of tiles, so each is decoded once, within a bound.
uint32_t BandHeight(TIFF* tif, int32_t width, int32_t height) {
  uint32_t band = 0;
  if (TIFFIsTiled(tif)) {
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &band);
  } else {
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &band);
  }
  const uint32_t most = uint32_t((size_t(16) << 20) / (size_t(width) * 4));
  if (band == 0 || band > uint32_t(height)) band = uint32_t(height);
  if (band > most) band = most;
  return band == 0 ? 1 : band;
}

// libtiff (4.5) refuses an uncompressed tile it reads into its own buffer unless the tile's size
// is a whole number of KiB; from a mapping it takes the tile where it is.
bool NeedsMapping(TIFF* tif) {
  uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
  return TIFFIsTiled(tif) && compression == COMPRESSION_NONE;
}

bool Decode(const Source& file, const Target& target) {
  std::unique_ptr<File> opened(new (std::nothrow) File(file));
  if (opened && opened->tif && file.fd >= 0 && NeedsMapping(opened->tif)) {
    opened.reset();
    opened.reset(new (std::nothrow) File(file, true));
  }
  if (!opened) return false;
  File& f = *opened;
  PictureInfo info;
  if (!f.tif || !ReadInfo(f.tif, &info)) return false;
  if (info.width != target.width || info.height != target.height) return false;
  char message[1024];
  TIFFRGBAImage image;
  if (!TIFFRGBAImageOK(f.tif, message) || !TIFFRGBAImageBegin(&image, f.tif, 0, message)) return false;
  image.req_orientation = ORIENTATION_TOPLEFT;
  const uint32_t band = BandHeight(f.tif, target.width, target.height);
  const size_t rowLength = size_t(target.width) * 4;
  auto* raster = static_cast<uint32_t*>(std::malloc(rowLength * band));
  bool ok = raster != nullptr;
  for (uint32_t top = 0; ok && top < uint32_t(target.height); top += band) {
    const uint32_t rows = uint32_t(target.height) - top < band ? uint32_t(target.height) - top : band;
    std::memset(raster, 0, rowLength * rows);  // what libtiff cannot read stays transparent
    image.row_offset = int(top);
    image.col_offset = 0;
    // Errors are counted and the band drawn as far as libtiff got: it goes on past a bad strip.
    ok = TIFFRGBAImageGet(&image, raster, uint32_t(target.width), rows) != 0;
    for (uint32_t i = 0; i < rows; ++i) {
      uint8_t* out = target.Row(int32_t(top + i));
      std::memcpy(out, reinterpret_cast<uint8_t*>(raster) + size_t(i) * rowLength, rowLength);
      RasterToArgb(out, target.width);
      if (!target.Done(int32_t(top + i))) {
        ok = false;
        break;
      }
    }
  }
  std::free(raster);
  TIFFRGBAImageEnd(&image);
  return ok && f.errors == 0;
}

}  // namespace

const Decoder kTiffDecoder = {"tiff", kExtensions, Sniff, Probe, Decode};

}  // namespace importers
