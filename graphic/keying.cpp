#include "graphic/keying.h"

#include <bit>
#include <cstdint>
#include <cstring>

// The masks are applied to the words as the host loads them, so no byte swapping is needed: on a
// little-endian host the big-endian 0xAARRGGBB reads as 0xBBGGRRAA. The loops are branch-free so
// that the compiler vectorises them.
namespace {

constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr uint32_t kColour32 = kLittle ? 0xFFFFFF00u : 0x00FFFFFFu;
constexpr uint32_t kGreen32 = kLittle ? 0x00FF0000u : 0x0000FF00u;
constexpr uint32_t kAlpha32 = kLittle ? 0x000000FFu : 0xFF000000u;
constexpr uint16_t kColour16 = kLittle ? 0xFF7Fu : 0x7FFFu;
constexpr uint16_t kGreen16 = kLittle ? 0xE003u : 0x03E0u;
constexpr uint16_t kAlpha16 = kLittle ? 0x0080u : 0x8000u;

}  // namespace

void keyPixels32(void* pixels, size_t count) {
  auto* p = static_cast<unsigned char*>(pixels);
  for (size_t i = 0; i < count; ++i, p += 4) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    uint32_t keep = (v & kColour32) == kGreen32 ? 0u : ~0u;
    v = (v | kAlpha32) & keep;
    std::memcpy(p, &v, 4);
  }
}

void keyPixels16(void* pixels, size_t count) {
  auto* p = static_cast<unsigned char*>(pixels);
  for (size_t i = 0; i < count; ++i, p += 2) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    uint16_t keep = (v & kColour16) == kGreen16 ? 0u : 0xFFFFu;
    v = uint16_t((v | kAlpha16) & keep);
    std::memcpy(p, &v, 2);
  }
}
