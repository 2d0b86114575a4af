/*
 * Reads big-endian values through a bounded cursor and unpacks PackBits data. A failed read leaves
 * the cursor's position alone but clears its ok flag, and since Has tests that flag, later reads
 * fail as well. UnpackBits works on plain pointers instead, stops when either buffer runs out and
 * reports how far it got in both.
 */
#include "platform/importers/packbits.h"

#include <cstring>

namespace importers {

bool ByteReader::Skip(size_t n) {
  if (!Has(n)) {
    ok = false;
    return false;
  }
  pos += n;
  return true;
}

bool ByteReader::Seek(size_t offset) {
  // Moving back does not revive a failed reader. An offset equal to size is allowed and leaves
  // nothing to read.
  if (!ok || offset > size) {
    ok = false;
    return false;
  }
  pos = offset;
  return true;
}

uint8_t ByteReader::U8() {
  if (!Has(1)) {
    ok = false;
    return 0;
  }
  return data[pos++];
}

uint16_t ByteReader::U16() {
  if (!Has(2)) {
    ok = false;
    return 0;
  }
  uint16_t v = ReadBE16(data + pos);
  pos += 2;
  return v;
}

uint32_t ByteReader::U32() {
  if (!Has(4)) {
    ok = false;
    return 0;
  }
  uint32_t v = ReadBE32(data + pos);
  pos += 4;
  return v;
}

const uint8_t* ByteReader::Take(size_t n) {
  if (!Has(n)) {
    ok = false;
    return nullptr;
  }
  // Points into the reader's own data, not a copy.
  const uint8_t* p = data + pos;
  pos += n;
  return p;
}

UnpackResult UnpackBits(const uint8_t* src, size_t srcSize, uint8_t* dst, size_t dstSize,
                        size_t unit, size_t* consumed, size_t* produced) {
  size_t in = 0;
  size_t out = 0;
  UnpackResult result = UnpackResult::kFilled;
  while (out < dstSize) {
    if (in >= srcSize) {
      result = UnpackResult::kShort;
      break;
    }
    const uint8_t n = src[in++];
    if (n == 128) continue;
    if (n < 128) {
      const size_t bytes = (size_t(n) + 1) * unit;
      // Compared with what is left, so the sum of in and bytes cannot overflow.
      if (bytes > srcSize - in) {
        // Copy what there is, then report the short source.
        size_t avail = srcSize - in;
        size_t copy = avail < dstSize - out ? avail : dstSize - out;
        std::memcpy(dst + out, src + in, copy);
        in = srcSize;
        out += copy;
        result = UnpackResult::kShort;
        break;
      }
      size_t copy = bytes;
      // A literal that ends exactly at the destination's end still counts as filled.
      if (copy > dstSize - out) {
        copy = dstSize - out;
        result = UnpackResult::kOverrun;
      }
      std::memcpy(dst + out, src + in, copy);
      in += bytes;
      out += copy;
      if (result == UnpackResult::kOverrun) break;
    } else {
      if (unit > srcSize - in) {
        in = srcSize;
        result = UnpackResult::kShort;
        break;
      }
      const uint8_t* value = src + in;
      in += unit;
      // From 2 repeats (n = 255) to 128 (n = 129).
      size_t count = 257 - size_t(n);
      if (unit == 1) {
        const size_t fits = count < dstSize - out ? count : dstSize - out;
        std::memset(dst + out, *value, fits);
        out += fits;
        if (fits < count) {
          result = UnpackResult::kOverrun;
          break;
        }
        continue;
      }
      for (size_t i = 0; i < count; ++i) {
        // Repeats are written whole: with 5 bytes left and a unit of 2, two fit and the last byte
        // stays unwritten.
        if (out + unit > dstSize) {
          result = UnpackResult::kOverrun;
          break;
        }
        std::memcpy(dst + out, value, unit);
        out += unit;
      }
      if (result == UnpackResult::kOverrun) break;
    }
  }
  if (consumed) *consumed = in;
  if (produced) *produced = out;
  return result;
}

}  // namespace importers
