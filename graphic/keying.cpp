#include "graphic/keying.h"

#include <bit>
#include <cstring>

#include "platform/toolbox.h"

// The masks are applied to the words as the host loads them, so no byte swapping is needed: on a
// little-endian host the big-endian 0xAARRGGBB reads as 0xBBGGRRAA. Each word is keyed
// branch-free, in blocks of a fixed number of words: at -O2 the compiler vectorises only loops
// whose trip count it knows, and a plain loop over the buffer ran at half a memcpy's speed.
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr UInt32 kColour32 = kLittle ? 0xFFFFFF00u : 0x00FFFFFFu;
constexpr UInt32 kGreen32 = kLittle ? 0x00FF0000u : 0x0000FF00u;
constexpr UInt32 kAlpha32 = kLittle ? 0x000000FFu : 0xFF000000u;
constexpr UInt16 kColour16 = kLittle ? 0xFF7Fu : 0x7FFFu;
constexpr UInt16 kGreen16 = kLittle ? 0xE003u : 0x03E0u;
constexpr UInt16 kAlpha16 = kLittle ? 0x0080u : 0x8000u;

constexpr size_t kBlock = 16;

inline UInt32 Key32(UInt32 v) {
  const UInt32 keep = (v & kColour32) == kGreen32 ? 0u : ~0u;
  return (v | kAlpha32) & keep;
}

inline UInt16 Key16(UInt16 v) {
  const UInt16 keep = (v & kColour16) == kGreen16 ? 0u : 0xFFFFu;
  return UInt16((v | kAlpha16) & keep);
}

}  // namespace

// Each word once, in buffer order. The pixels may lie at any alignment, so words are moved with
// memcpy, which the compiler turns into plain loads and stores.
void keyPixels32(void* pixels, size_t count) {
  auto* p = static_cast<unsigned char*>(pixels);
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock, p += kBlock * 4) {
    for (size_t k = 0; k < kBlock; ++k) {
      UInt32 v;
      std::memcpy(&v, p + k * 4, 4);
      v = Key32(v);
      std::memcpy(p + k * 4, &v, 4);
    }
  }
  for (; i < count; ++i, p += 4) {
    UInt32 v;
    std::memcpy(&v, p, 4);
    v = Key32(v);
    std::memcpy(p, &v, 4);
  }
}

void keyPixels16(void* pixels, size_t count) {
  auto* p = static_cast<unsigned char*>(pixels);
  size_t i = 0;
  for (; i + kBlock <= count; i += kBlock, p += kBlock * 2) {
    for (size_t k = 0; k < kBlock; ++k) {
      UInt16 v;
      std::memcpy(&v, p + k * 2, 2);
      v = Key16(v);
      std::memcpy(p + k * 2, &v, 2);
    }
  }
  for (; i < count; ++i, p += 2) {
    UInt16 v;
    std::memcpy(&v, p, 2);
    v = Key16(v);
    std::memcpy(p, &v, 2);
  }
}
