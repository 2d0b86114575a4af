#include "graphic/keying.h"

#include <bit>
#include <cstdint>
#include <cstring>

#include "platform/types/word_blocks.h"

// The masks are applied to the words as the host loads them, so no byte swapping is needed: on a
// little-endian host the big-endian 0xAARRGGBB reads as 0xBBGGRRAA. Each word is keyed
// branch-free, so that the block loop vectorises.
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr uint32_t kColour32 = kLittle ? 0xFFFFFF00u : 0x00FFFFFFu;
constexpr uint32_t kGreen32 = kLittle ? 0x00FF0000u : 0x0000FF00u;
constexpr uint32_t kAlpha32 = kLittle ? 0x000000FFu : 0xFF000000u;
constexpr uint16_t kColour16 = kLittle ? 0xFF7Fu : 0x7FFFu;
constexpr uint16_t kGreen16 = kLittle ? 0xE003u : 0x03E0u;
constexpr uint16_t kAlpha16 = kLittle ? 0x0080u : 0x8000u;

uint32_t Key32(size_t, uint32_t v) {
  const uint32_t keep = (v & kColour32) == kGreen32 ? 0u : ~0u;
  return (v | kAlpha32) & keep;
}

uint16_t Key16(size_t, uint16_t v) {
  const uint16_t keep = (v & kColour16) == kGreen16 ? 0u : 0xFFFFu;
  return uint16_t((v | kAlpha16) & keep);
}

}  // namespace

// Each word once, in buffer order.
void keyPixels32(void* pixels, size_t count) {
  size_t first, last;
  StoreChangedWords<uint32_t>(pixels, count, Key32, &first, &last);
}

void keyPixels16(void* pixels, size_t count) {
  size_t first, last;
  StoreChangedWords<uint16_t>(pixels, count, Key16, &first, &last);
}
