#include "graphic/keying.h"

#include <bit>
#include <cstdint>
#include <cstring>

// The masks are applied to the words as the host loads them, so no byte swapping is needed: on a
// little-endian host the big-endian 0xAARRGGBB reads as 0xBBGGRRAA. The words go through a small
// block of fixed length, branch-free: at -O2 the compiler vectorises only loops whose trip count it
// knows, and a plain loop over the buffer ran at half the speed of a memcpy of it.
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr uint32_t kColour32 = kLittle ? 0xFFFFFF00u : 0x00FFFFFFu;
constexpr uint32_t kGreen32 = kLittle ? 0x00FF0000u : 0x0000FF00u;
constexpr uint32_t kAlpha32 = kLittle ? 0x000000FFu : 0xFF000000u;
constexpr uint16_t kColour16 = kLittle ? 0xFF7Fu : 0x7FFFu;
constexpr uint16_t kGreen16 = kLittle ? 0xE003u : 0x03E0u;
constexpr uint16_t kAlpha16 = kLittle ? 0x0080u : 0x8000u;

// One block's length in words; its loop is the one that is vectorised.
constexpr size_t kBlock = 16;

uint32_t Key32(uint32_t v) {
  const uint32_t keep = (v & kColour32) == kGreen32 ? 0u : ~0u;
  return (v | kAlpha32) & keep;
}

uint16_t Key16(uint16_t v) {
  const uint16_t keep = (v & kColour16) == kGreen16 ? 0u : 0xFFFFu;
  return uint16_t((v | kAlpha16) & keep);
}

// Each word once, in buffer order: whole blocks, then the rest one word at a time.
template <typename Word, Word (*Key)(Word)>
void KeyWords(void* pixels, size_t count) {
  auto* p = static_cast<unsigned char*>(pixels);
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock, p += sizeof(Word) * kBlock) {
    Word w[kBlock];
    std::memcpy(w, p, sizeof w);
    for (size_t k = 0; k < kBlock; ++k) w[k] = Key(w[k]);
    std::memcpy(p, w, sizeof w);
  }
  for (; i < count; ++i, p += sizeof(Word)) {
    Word w;
    std::memcpy(&w, p, sizeof w);
    w = Key(w);
    std::memcpy(p, &w, sizeof w);
  }
}

}  // namespace

void keyPixels32(void* pixels, size_t count) { KeyWords<uint32_t, Key32>(pixels, count); }

void keyPixels16(void* pixels, size_t count) { KeyWords<uint16_t, Key16>(pixels, count); }
