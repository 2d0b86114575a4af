// Nearest samples of a picture eight at a time, where the processor gathers. The scalar loop's
// cost was not its loads but the address arithmetic of each sample and its branches: on whether
// the word covers its pixel, and in a shrunk figure on whether its tile draws, which goes either
// way from one sample to the next.
#include <atomic>
#include <cstdint>

#include "platform/quartz/internal.h"

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>

namespace {

constexpr int kFraction = quartz::kSampleFraction;

// k steps of v, wrapping: lanes past a row's end may be far outside the picture, and are never
// read.
inline int64_t Steps(int64_t v, int k) { return int64_t(uint64_t(v) * uint64_t(k)); }

// Four lanes at (x, y) and the next three steps of (ux, uy).
__attribute__((target("avx2"))) inline void Start(int64_t x, int64_t y, int64_t ux, int64_t uy, __m256i* xs,
                                                  __m256i* ys) {
  *xs = _mm256_add_epi64(_mm256_set1_epi64x(x), _mm256_setr_epi64x(0, ux, Steps(ux, 2), Steps(ux, 3)));
  *ys = _mm256_add_epi64(_mm256_set1_epi64x(y), _mm256_setr_epi64x(0, uy, Steps(uy, 2), Steps(uy, 3)));
}

// Byte offsets of four samples' pixels: row × stride + column × kBytes. Rows are below 2^21 and
// the caller keeps the picture below 2^31 bytes, so the 32 × 32-bit product is the whole one.
template <int kBytes>
__attribute__((target("avx2"))) inline __m256i Offsets(__m256i xs, __m256i ys, __m256i stride) {
  const __m256i row = _mm256_srli_epi64(ys, kFraction), column = _mm256_srli_epi64(xs, kFraction);
  return _mm256_add_epi64(_mm256_mul_epu32(row, stride), _mm256_slli_epi64(column, kBytes == 4 ? 2 : 1));
}

// The low 32 bits of four 64-bit lanes.
__attribute__((target("avx2"))) inline __m128i Low32(__m256i v) {
  return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// All ones in each of four 32-bit lanes whose sample's tile draws, of those set in `lanes` (the
// others may lie outside the picture).
__attribute__((target("avx2"))) inline __m128i TilesDraw(const quartz::TileMask& mask, __m256i xs, __m256i ys,
                                                         __m128i lanes = _mm_set1_epi32(-1)) {
  constexpr int kShift = kFraction + quartz::kTileShift;
  const __m256i tile =
      _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(ys, kShift), _mm256_set1_epi64x(int64_t(mask.perRow))),
                       _mm256_srli_epi64(xs, kShift));
  const auto* words = reinterpret_cast<const int*>(mask.bits.data());
  const __m128i word = _mm256_mask_i64gather_epi32(_mm_setzero_si128(), words, _mm256_srli_epi64(tile, 5), lanes, 4);
  const __m128i bit = Low32(_mm256_and_si256(tile, _mm256_set1_epi64x(31)));
  const __m128i one = _mm_set1_epi32(1);
  return _mm_cmpeq_epi32(_mm_and_si128(_mm_srlv_epi32(word, bit), one), one);
}

// The pixels of eight samples, the first four in `xs` and `ys` and the next four a step of
// (fourX, fourY) on, each as the low bits of a 32-bit lane; with the mask, zero where the tile
// draws nothing, and not read. A 16-bit pixel comes from the aligned 32-bit word holding it,
// which the caller keeps inside the picture, as it keeps the picture below 2^31 bytes.
template <int kBytes, bool kMasked>
__attribute__((target("avx2"))) inline __m256i Gather8(const quartz::Source& s, __m256i xs, __m256i ys, __m256i fourX,
                                                       __m256i fourY, __m256i stride) {
  const __m256i xs2 = _mm256_add_epi64(xs, fourX), ys2 = _mm256_add_epi64(ys, fourY);
  const auto* base = reinterpret_cast<const int*>(s.bytes);
  __m256i offsets = _mm256_set_m128i(Low32(Offsets<kBytes>(xs2, ys2, stride)), Low32(Offsets<kBytes>(xs, ys, stride)));
  __m256i half;
  if constexpr (kBytes == 2) {
    half = _mm256_slli_epi32(_mm256_and_si256(offsets, _mm256_set1_epi32(2)), 3);
    offsets = _mm256_andnot_si256(_mm256_set1_epi32(3), offsets);
  }
  __m256i words;
  if constexpr (kMasked)
    words = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, offsets,
                                        _mm256_set_m128i(TilesDraw(*s.mask, xs2, ys2), TilesDraw(*s.mask, xs, ys)), 1);
  else
    words = _mm256_i32gather_epi32(base, offsets, 1);
  if constexpr (kBytes == 4) return words;
  // The pixel's half of its word: the upper one where the pixel is two bytes into it.
  return _mm256_and_si256(_mm256_srlv_epi32(words, half), _mm256_set1_epi32(0xFFFF));
}

__attribute__((target("avx2"))) inline __m256i Bits(__m256i p, int mask) {
  return _mm256_and_si256(p, _mm256_set1_epi32(mask));
}

// Eight 16-bit pixels, each lane's low half the two bytes of one as they lie in memory (big-endian:
// top bit alpha, then 5 bits each of red, green and blue), as opaque words: native ones
// (0xAARRGGBB), or bytes A, R, G, B in memory. Each channel goes to the top of its byte, and its
// top 3 bits are repeated below. Red is bits 2-6 of the first byte, blue bits 0-4 of the second,
// and green the first byte's bits 0-1 above the second's bits 5-7.
__attribute__((target("avx2"))) inline __m256i Widen16(__m256i p, bool native) {
  __m256i top, opaque;
  if (native) {
    top = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(Bits(p, 0x7C), 17), _mm256_srli_epi32(Bits(p, 0x1F00), 5)),
                          _mm256_or_si256(_mm256_slli_epi32(Bits(p, 0x3), 14), _mm256_srli_epi32(Bits(p, 0xE000), 2)));
    opaque = _mm256_set1_epi32(int(0xFF000000u));
  } else {
    top = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(Bits(p, 0x7C), 9), _mm256_slli_epi32(Bits(p, 0x1F00), 19)),
                          _mm256_or_si256(_mm256_slli_epi32(Bits(p, 0x3), 22), _mm256_slli_epi32(Bits(p, 0xE000), 6)));
    opaque = _mm256_set1_epi32(0xFF);
  }
  const __m256i below = Bits(_mm256_srli_epi32(top, 5), native ? 0x070707 : 0x07070700);
  return _mm256_or_si256(_mm256_or_si256(top, below), opaque);
}

template <int kBytes, bool kMasked>
__attribute__((target("avx2"))) int Run(const quartz::Source& s, int64_t x, int64_t y, int64_t ux, int64_t uy, int n,
                                        bool native, uint8_t* to) {
  const __m256i fourX = _mm256_set1_epi64x(Steps(ux, 4)), fourY = _mm256_set1_epi64x(Steps(uy, 4));
  const __m256i eightX = _mm256_add_epi64(fourX, fourX), eightY = _mm256_add_epi64(fourY, fourY);
  __m256i xs, ys;
  Start(x, y, ux, uy, &xs, &ys);
  const __m256i stride = _mm256_set1_epi64x(int64_t(s.stride));
  const __m256i alpha = _mm256_set1_epi32(0xFF);
  // Bytes A, R, G, B in memory to the native word 0xAARRGGBB, in each lane.
  const __m256i swap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0, 7, 6, 5, 4,
                                        11, 10, 9, 8, 15, 14, 13, 12);
  // Each group's pixels are gathered while the group before is worked on: the gather's latency,
  // not its throughput, held the loop.
  __m256i next = n >= 8 ? Gather8<kBytes, kMasked>(s, xs, ys, fourX, fourY, stride) : _mm256_setzero_si256();
  int k = 0;
  for (; k + 8 <= n; k += 8) {
    const __m256i words = next;
    xs = _mm256_add_epi64(xs, eightX);
    ys = _mm256_add_epi64(ys, eightY);
    if (k + 16 <= n) next = Gather8<kBytes, kMasked>(s, xs, ys, fourX, fourY, stride);
    __m256i value, store;
    if constexpr (kBytes == 4) {
      // Opaque words are stored and zero ones leave their pixel; a word partly covering its
      // pixel is blended by the caller.
      store = _mm256_cmpeq_epi32(_mm256_and_si256(words, alpha), alpha);
      const __m256i clear = _mm256_cmpeq_epi32(words, _mm256_setzero_si256());
      if (_mm256_movemask_epi8(_mm256_or_si256(store, clear)) != -1) break;
      value = native ? _mm256_shuffle_epi8(words, swap) : words;
    } else {
      // A 16-bit pixel with its top bit (the first byte's) set is opaque; any other leaves its pixel.
      const __m256i top = _mm256_set1_epi32(0x80);
      store = _mm256_cmpeq_epi32(_mm256_and_si256(words, top), top);
      value = Widen16(words, native);
    }
    auto* at = reinterpret_cast<__m256i*>(to + size_t(k) * 4);
    _mm256_storeu_si256(at, _mm256_blendv_epi8(_mm256_loadu_si256(at), value, store));
  }
  return k;
}

template <int kBytes>
__attribute__((target("avx2"))) void Ask(const quartz::Source& source, bool masked, int64_t x, int64_t y, int64_t ux,
                                         int64_t uy, int n, int every) {
  const int64_t vx = Steps(ux, every), vy = Steps(uy, every);
  const __m256i fourX = _mm256_set1_epi64x(Steps(vx, 4)), fourY = _mm256_set1_epi64x(Steps(vy, 4));
  __m256i xs, ys;
  Start(x, y, vx, vy, &xs, &ys);
  const __m256i stride = _mm256_set1_epi64x(int64_t(source.stride));
  const int asked = (n + every - 1) / every;
  for (int k = 0; k < asked; k += 4) {
    __m256i offsets = Offsets<kBytes>(xs, ys, stride);
    // A sample whose tile draws nothing asks for the picture's first line instead, which is
    // cheaper than a branch on each.
    if (masked) {
      const __m128i lanes = _mm_cmpgt_epi32(_mm_set1_epi32(asked - k), _mm_setr_epi32(0, 1, 2, 3));
      offsets = _mm256_and_si256(offsets, _mm256_cvtepi32_epi64(TilesDraw(*source.mask, xs, ys, lanes)));
    }
    alignas(32) int64_t at[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(at), offsets);
    if (k + 4 <= asked) {
      __builtin_prefetch(source.bytes + at[0]);
      __builtin_prefetch(source.bytes + at[1]);
      __builtin_prefetch(source.bytes + at[2]);
      __builtin_prefetch(source.bytes + at[3]);
    } else {
      for (int j = 0; k + j < asked; ++j) __builtin_prefetch(source.bytes + at[j]);
    }
    xs = _mm256_add_epi64(xs, fourX);
    ys = _mm256_add_epi64(ys, fourY);
  }
}

}  // namespace

namespace quartz {

namespace {
std::atomic<bool> gGathering{true};
}  // namespace

void SetGathering(bool on) { gGathering.store(on, std::memory_order_relaxed); }

bool CanGather(const Source& source) {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  if (!avx2 || !gGathering.load(std::memory_order_relaxed)) return false;
  // The pixels' offsets are 32-bit lanes.
  if (size_t(source.height) * source.stride >= (size_t(1) << 31)) return false;
  if (source.bytesPerPixel == 4) return true;
  // A 16-bit pixel is read through the aligned 32-bit word it is in: those of the first and the
  // last pixel must lie inside the picture.
  const auto start = reinterpret_cast<uintptr_t>(source.bytes);
  const uintptr_t end = start + size_t(source.height - 1) * source.stride + size_t(source.width) * 2;
  return source.bytesPerPixel == 2 && start % 4 == 0 && end % 4 == 0;
}

__attribute__((target("avx2"))) int GatherRun(const Source& source, bool masked, int64_t x, int64_t y, int64_t ux,
                                              int64_t uy, int n, bool native, uint8_t* to) {
  if (source.bytesPerPixel == 2)
    return masked ? Run<2, true>(source, x, y, ux, uy, n, native, to)
                  : Run<2, false>(source, x, y, ux, uy, n, native, to);
  return masked ? Run<4, true>(source, x, y, ux, uy, n, native, to)
                : Run<4, false>(source, x, y, ux, uy, n, native, to);
}

__attribute__((target("avx2"))) void GatherAsk(const Source& source, bool masked, int64_t x, int64_t y, int64_t ux,
                                               int64_t uy, int n, int every) {
  source.bytesPerPixel == 2 ? Ask<2>(source, masked, x, y, ux, uy, n, every)
                            : Ask<4>(source, masked, x, y, ux, uy, n, every);
}

}  // namespace quartz

#else

namespace quartz {

void SetGathering(bool) {}

bool CanGather(const Source&) { return false; }

int GatherRun(const Source&, bool, int64_t, int64_t, int64_t, int64_t, int, bool, uint8_t*) { return 0; }

void GatherAsk(const Source&, bool, int64_t, int64_t, int64_t, int64_t, int, int) {}

}  // namespace quartz

#endif
