// Rewriting a run of pixel words in blocks of fixed length. At -O2 the compiler vectorises only
// loops whose trip count it knows: a plain loop over a row of words ran at half the speed of a
// memcpy of it. Writing only the blocks that change suits the frames of an animation, which
// mostly redraw what is already there: reading a pixel is cheaper than storing it again.
#pragma once

#include <cstddef>
#include <cstring>

constexpr size_t kWordBlock = 16;

// On x86-64 a function that runs the block loop over whole rows is built twice, for the baseline's
// 16-byte vectors and for AVX2's 32-byte ones, and the loader picks the one the processor has:
// comparing a frame's background row by row took half the time with the wider vectors.
// ThreadSanitizer does not build such functions.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__SANITIZE_THREAD__)
#define WORD_BLOCK_ROWS __attribute__((target_clones("avx2", "default")))
#else
#define WORD_BLOCK_ROWS
#endif

// Asks for the first few cache lines of `bytes` at `p`, to be written. Rows of a screen shared
// with the display are each a small page of their own: a row's first touch misses the address
// translation caches, and the prefetchers stop at the page's end. Asked for a few rows ahead of
// their use, those misses overlap.
constexpr int kRowsAhead = 3;
inline void AskToWrite(const void* p, size_t bytes) {
  constexpr size_t kLine = 64, kLines = 4;
  const auto* at = static_cast<const unsigned char*>(p);
  for (size_t k = 0; k < kLines && k * kLine < bytes; ++k) __builtin_prefetch(at + k * kLine, 1);
}

// Gives each of the `count` words at `words` (any alignment) the value make(index, old), storing
// only where it differs from the old word. Sets [*first, *last) to the indexes written, and gives
// false when nothing changed (then *first and *last are left as they were).
template <typename Word, typename Make>
inline bool StoreChangedWords(void* words, size_t count, const Make& make, size_t* first, size_t* last) {
  auto* p = static_cast<unsigned char*>(words);
  bool changed = false;
  size_t x = 0;
  // Two passes over a block, each a loop the compiler vectorises: a copy of the block on the stack
  // made it go through memory twice, at half the speed.
  for (; x + kWordBlock <= count; x += kWordBlock) {
    unsigned char* block = p + x * sizeof(Word);
    Word differ = 0;
    for (size_t k = 0; k < kWordBlock; ++k) {
      Word old;
      std::memcpy(&old, block + k * sizeof(Word), sizeof old);
      differ |= Word(make(x + k, old) ^ old);
    }
    if (!differ) continue;
    for (size_t k = 0; k < kWordBlock; ++k) {
      Word old;
      std::memcpy(&old, block + k * sizeof(Word), sizeof old);
      const Word now = make(x + k, old);
      std::memcpy(block + k * sizeof(Word), &now, sizeof now);
    }
    if (!changed) *first = x;
    *last = x + kWordBlock;
    changed = true;
  }
  for (; x < count; ++x) {
    Word old;
    std::memcpy(&old, p + x * sizeof(Word), sizeof old);
    const Word now = make(x, old);
    if (now == old) continue;
    std::memcpy(p + x * sizeof(Word), &now, sizeof now);
    if (!changed) *first = x;
    *last = x + 1;
    changed = true;
  }
  return changed;
}
