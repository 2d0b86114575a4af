// How pixman names the words of a 32-bit port (the bytes A, R, G, B, whatever the host's byte
// order) on this host.
#pragma once

#include <pixman.h>

#include <bit>

namespace quickdraw {

constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

constexpr pixman_format_code_t kPortPixman = kLittleEndianHost ? PIXMAN_b8g8r8a8 : PIXMAN_a8r8g8b8;
// The same words with the alpha byte ignored: a window's store, which the screen shows opaque.
constexpr pixman_format_code_t kPortPixmanOpaque = kLittleEndianHost ? PIXMAN_b8g8r8x8 : PIXMAN_x8r8g8b8;

}  // namespace quickdraw
