#include "platform/host/capture/apng.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace capture {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr int kMaxSide = 32767;  // ports and screens are bounded by 16-bit rectangles
constexpr int kChannels = 3;
constexpr size_t kChunkData = size_t(1) << 20;

void PutBE32(uint8_t* out, uint32_t v) {
  out[0] = uint8_t(v >> 24);
  out[1] = uint8_t(v >> 16);
  out[2] = uint8_t(v >> 8);
  out[3] = uint8_t(v);
}

void PutBE16(uint8_t* out, uint16_t v) {
  out[0] = uint8_t(v >> 8);
  out[1] = uint8_t(v);
}

uint8_t Paeth(int a, int b, int c) {
  int p = a + b - c;
  int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return uint8_t(a);
  return uint8_t(pb <= pc ? b : c);
}

// Filters one scanline of `n` bytes into out[0] (the filter type) and out[1..n]. Each filter's
// cost is the sum of its output bytes taken as signed magnitudes, the usual predictor of what
// deflates best; all five costs come from one pass over the row, then the cheapest is written.
// `up` is the row above in the same frame, or null for a frame's first row, which is filtered as
// if the row above were zeros.
void FilterRow(const uint8_t* row, const uint8_t* up, size_t n, const uint8_t* zeros, uint8_t* out) {
  constexpr size_t bpp = kChannels;
  if (!up) up = zeros;
  auto magnitude = [](int v) { return uint32_t(v < 0 ? -v : v); };
  uint32_t cost[5] = {};  // a row is at most 32767 × 3 bytes, so each sum fits in 32 bits
  for (size_t i = 0; i < n; ++i) {
    int x = row[i], b = up[i];
    int a = i >= bpp ? row[i - bpp] : 0;
    int c = i >= bpp ? up[i - bpp] : 0;
    cost[0] += magnitude(int8_t(x));
    cost[1] += magnitude(int8_t(x - a));
    cost[2] += magnitude(int8_t(x - b));
    cost[3] += magnitude(int8_t(x - ((a + b) >> 1)));
    cost[4] += magnitude(int8_t(x - Paeth(a, b, c)));
  }
  int type = 0;
  for (int t = 1; t < 5; ++t)
    if (cost[t] < cost[type]) type = t;
  out[0] = uint8_t(type);
  uint8_t* f = out + 1;
  switch (type) {
    case 0:
      std::memcpy(f, row, n);
      break;
    case 1:
      for (size_t i = 0; i < n; ++i) f[i] = uint8_t(row[i] - (i >= bpp ? row[i - bpp] : 0));
      break;
    case 2:
      for (size_t i = 0; i < n; ++i) f[i] = uint8_t(row[i] - up[i]);
      break;
    case 3:
      for (size_t i = 0; i < n; ++i) f[i] = uint8_t(row[i] - (((i >= bpp ? row[i - bpp] : 0) + up[i]) >> 1));
      break;
    default:
      for (size_t i = 0; i < n; ++i)
        f[i] = uint8_t(row[i] - Paeth(i >= bpp ? row[i - bpp] : 0, up[i], i >= bpp ? up[i - bpp] : 0));
      break;
  }
}

}  // namespace

ApngWriter::~ApngWriter() {
  if (file_) Finish();
  if (zlibReady_) deflateEnd(&zlib_);
}

bool ApngWriter::Open(const std::string& path, int width, int height, int delayNum, int delayDen) {
  if (file_) return false;
  if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) return false;
  if (delayNum < 0 || delayNum > 0xFFFF || delayDen < 1 || delayDen > 0xFFFF) return false;
  if (!zlibReady_) {
    zlib_ = z_stream{};
    if (deflateInit2(&zlib_, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15, 8, Z_FILTERED) != Z_OK) return false;
    zlibReady_ = true;
  }
  size_t pixels = size_t(width) * size_t(height) * kChannels;
  try {
    current_.assign(pixels, 0);
    previous_.assign(pixels, 0);
    filtered_.clear();
    deflated_.clear();
  } catch (const std::bad_alloc&) {
    return false;
  }
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  path_ = path;
  width_ = width;
  height_ = height;
  delayNum_ = uint16_t(delayNum);
  delayDen_ = uint16_t(delayDen);
  frames_ = 0;
  sequence_ = 0;
  failed_ = false;

  uint8_t ihdr[13];
  PutBE32(ihdr, uint32_t(width));
  PutBE32(ihdr + 4, uint32_t(height));
  ihdr[8] = 8;   // bits per channel
  ihdr[9] = 2;   // truecolour
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering
  ihdr[12] = 0;  // not interlaced
  failed_ = std::fwrite(kSignature, 1, sizeof kSignature, file_) != sizeof kSignature ||
            !WriteChunk("IHDR", ihdr, sizeof ihdr, false);
  actlOffset_ = std::ftell(file_);
  uint8_t actl[8] = {};  // the frame count is written by Finish; 0 plays means loop forever
  if (actlOffset_ < 0 || !WriteChunk("acTL", actl, sizeof actl, false)) failed_ = true;
  if (failed_) {
    Abandon();
    return false;
  }
  return true;
}

bool ApngWriter::AddRgbFrame(const uint8_t* rgb) {
  if (!file_ || failed_ || !rgb) return false;
  std::memcpy(current_.data(), rgb, current_.size());
  return WriteFrame();
}

bool ApngWriter::AddScreenFrame(const uint32_t* pixels, int stride) {
  if (!file_ || failed_ || !pixels || stride < width_ * 4) return false;
  uint8_t* out = current_.data();
  for (int y = 0; y < height_; ++y) {
    const auto* row =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * size_t(stride));
    for (int x = 0; x < width_; ++x) {
      uint32_t p = row[x];
      *out++ = uint8_t(p >> 16);
      *out++ = uint8_t(p >> 8);
      *out++ = uint8_t(p);
    }
  }
  return WriteFrame();
}

bool ApngWriter::AddPortFrame(const PortPixels& pixels) {
  if (!file_ || failed_ || !pixels.base || pixels.width != width_ || pixels.height != height_) return false;
  uint8_t* out = current_.data();
  if (pixels.depth == 32) {
    for (int y = 0; y < height_; ++y) {
      const auto* row = static_cast<const uint8_t*>(pixels.base) + long(y) * pixels.rowBytes;
      for (int x = 0; x < width_; ++x, row += 4) {  // bytes A, R, G, B
        *out++ = row[1];
        *out++ = row[2];
        *out++ = row[3];
      }
    }
  } else if (pixels.depth == 16) {
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        uint32_t p = PixelArgb(pixels, x, y);
        *out++ = uint8_t(p >> 16);
        *out++ = uint8_t(p >> 8);
        *out++ = uint8_t(p);
      }
    }
  } else {
    return false;
  }
  return WriteFrame();
}

bool ApngWriter::WriteFrame() {
  const size_t stride = size_t(width_) * kChannels;
  int left = 0, top = 0, right = width_, bottom = height_;  // the rectangle this frame carries
  if (frames_ > 0) {
    // Frames keep what the frame before left (dispose NONE), so only the changed rectangle goes.
    const uint8_t* cur = current_.data();
    const uint8_t* prev = previous_.data();
    top = 0;
    while (top < height_ && std::memcmp(cur + top * stride, prev + top * stride, stride) == 0) ++top;
    if (top == height_) {
      // Nothing changed: one unchanged pixel still makes a frame, so the timing stays whole.
      left = top = 0;
      right = bottom = 1;
    } else {
      bottom = height_;
      while (std::memcmp(cur + (bottom - 1) * stride, prev + (bottom - 1) * stride, stride) == 0) --bottom;
      left = width_;
      right = 0;
      for (int y = top; y < bottom; ++y) {
        const uint8_t* a = cur + y * stride;
        const uint8_t* b = prev + y * stride;
        int x = 0;
        while (x < left && std::memcmp(a + x * kChannels, b + x * kChannels, kChannels) == 0) ++x;
        left = x;
        x = width_;
        while (x > right && std::memcmp(a + (x - 1) * kChannels, b + (x - 1) * kChannels, kChannels) == 0) --x;
        right = x;
      }
    }
  }

  const size_t rowBytes = size_t(right - left) * kChannels;
  try {
    filtered_.resize((rowBytes + 1) * size_t(bottom - top));
    zeros_.assign(rowBytes, 0);
    deflated_.resize(deflateBound(&zlib_, uLong(filtered_.size())) + 4);
  } catch (const std::bad_alloc&) {
    failed_ = true;
    return false;
  }
  for (int y = top; y < bottom; ++y) {
    const uint8_t* row = current_.data() + size_t(y) * stride + size_t(left) * kChannels;
    const uint8_t* up = y > top ? row - stride : nullptr;
    FilterRow(row, up, rowBytes, zeros_.data(), filtered_.data() + size_t(y - top) * (rowBytes + 1));
  }

  deflateReset(&zlib_);
  zlib_.next_in = filtered_.data();
  zlib_.avail_in = uInt(filtered_.size());
  zlib_.next_out = deflated_.data();
  zlib_.avail_out = uInt(deflated_.size());
  if (deflate(&zlib_, Z_FINISH) != Z_STREAM_END) {
    failed_ = true;
    return false;
  }
  size_t deflatedSize = deflated_.size() - zlib_.avail_out;

  uint8_t fctl[26];
  PutBE32(fctl, sequence_++);
  PutBE32(fctl + 4, uint32_t(right - left));
  PutBE32(fctl + 8, uint32_t(bottom - top));
  PutBE32(fctl + 12, uint32_t(left));
  PutBE32(fctl + 16, uint32_t(top));
  PutBE16(fctl + 20, delayNum_);
  PutBE16(fctl + 22, delayDen_);
  fctl[24] = 0;  // dispose: none
  fctl[25] = 0;  // blend: source
  bool ok = WriteChunk("fcTL", fctl, sizeof fctl, false);
  // The first frame is the default image, which readers without animation show. Data goes in
  // pieces of at most kChunkData bytes, as readers with chunk size limits expect.
  for (size_t at = 0; ok && at < deflatedSize; at += kChunkData) {
    size_t piece = deflatedSize - at < kChunkData ? deflatedSize - at : kChunkData;
    ok = frames_ == 0 ? WriteChunk("IDAT", deflated_.data() + at, piece, false)
                      : WriteChunk("fdAT", deflated_.data() + at, piece, true);
  }
  if (!ok) {
    failed_ = true;
    return false;
  }
  ++frames_;
  current_.swap(previous_);
  return true;
}

bool ApngWriter::WriteChunk(const char type[4], const uint8_t* data, size_t size, bool sequenced) {
  uint8_t head[12];
  size_t total = size + (sequenced ? 4 : 0);
  if (total > 0x7FFFFFFFu) return false;
  PutBE32(head, uint32_t(total));
  std::memcpy(head + 4, type, 4);
  size_t headSize = 8;
  if (sequenced) {
    PutBE32(head + 8, sequence_++);
    headSize = 12;
  }
  uLong crc = crc32(0, head + 4, uInt(headSize - 4));
  if (size > 0) crc = crc32(crc, data, uInt(size));
  uint8_t tail[4];
  PutBE32(tail, uint32_t(crc));
  return std::fwrite(head, 1, headSize, file_) == headSize &&
         (size == 0 || std::fwrite(data, 1, size, file_) == size) && std::fwrite(tail, 1, 4, file_) == 4;
}

bool ApngWriter::Finish() {
  if (!file_) return false;
  if (failed_ || frames_ == 0) {
    Abandon();
    return false;
  }
  bool ok = WriteChunk("IEND", nullptr, 0, false);
  if (ok && std::fseek(file_, actlOffset_, SEEK_SET) == 0) {
    uint8_t actl[8];
    PutBE32(actl, frames_);
    PutBE32(actl + 4, 0);
    ok = WriteChunk("acTL", actl, sizeof actl, false);
  } else {
    ok = false;
  }
  if (std::fclose(file_) != 0) ok = false;
  file_ = nullptr;
  if (!ok) std::remove(path_.c_str());
  return ok;
}

void ApngWriter::Abandon() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
  std::remove(path_.c_str());
}

}  // namespace capture
