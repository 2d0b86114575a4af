// The chrome's drawing helpers and text encodings that do not depend on the layout engine.
#include <cstring>

#include "platform/chrome/chrome.h"

namespace chrome {
namespace {

// Mac Roman 0x80..0xFF as Unicode code points.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// The lead byte shows the length and each following byte carries six bits: U+00E9 gives 0xC0 | 3 =
// 0xC3, then 0x80 | 0x29 = 0xA9. A value past U+10FFFF appends nothing.
void AppendUtf8(std::string* out, uint32_t cp) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp <= 0x10FFFF) {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

// The surface draws straight into the caller's memory, so the pixels must outlive it. A stride
// Cairo does not accept gives a surface in an error state, not null.
cairo_surface_t* WrapPixels(uint32_t* pixels, int width, int height, int strideBytes) {
  return cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels), CAIRO_FORMAT_ARGB32,
                                             width, height, strideBytes);
}

// Scales each 8-bit channel to Cairo's 0 to 1: in 0x3474D8 the red 0x34 is 52 / 255, about 0.2.
// Alpha is passed apart because `rgb` has no room for it.
void SetColor(cairo_t* cr, uint32_t rgb, double alpha) {
  cairo_set_source_rgba(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0,
                        alpha);
}

std::string Utf8OfCodePoint(uint32_t cp) {
  std::string out;
  AppendUtf8(&out, cp);
  return out;
}

// Bytes below 0x80 are ASCII and pass unchanged; the rest index the table from 0x80, so 0xFF reads
// entry 127.
std::string MacRomanToUtf8(const unsigned char* text, size_t length) {
  std::string out;
  // A lower bound: a high byte grows to two or three bytes of UTF-8.
  out.reserve(length);
  for (size_t k = 0; k < length; ++k) {
    unsigned char c = text[k];
    AppendUtf8(&out, c < 0x80 ? c : kMacRomanHigh[c - 0x80]);
  }
  return out;
}

// Each sequence read gives one output byte. Following bytes are masked but not checked, so the
// text should already be valid UTF-8.
std::string Utf8ToMacRoman(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size();) {
    auto c = static_cast<unsigned char>(text[k]);
    // The defaults serve a stray byte or a sequence cut off by the end of the text: one byte is
    // consumed and '?' comes out.
    uint32_t cp = '?';
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0 && k + 1 < text.size()) {
      // For 0xC3 0xA9 this is (3 << 6) | 0x29 = 0xE9.
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[k + 1]) & 0x3Fu);
      n = 2;
    } else if ((c & 0xF0) == 0xE0 && k + 2 < text.size()) {
      cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[k + 1]) & 0x3Fu) << 6) |
           (static_cast<unsigned char>(text[k + 2]) & 0x3Fu);
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      // Such code points do not fit the table's 16-bit entries, so the whole sequence becomes one
      // '?'. `k` may pass the end here, which the loop's test allows.
      n = 4;
    }
    k += n;
    if (cp < 0x80) {
      out.push_back(char(cp));
      continue;
    }
    char mapped = '?';
    // The table is searched backwards, from code point to position; entry i stands for byte 0x80 +
    // i. A code point not found keeps the '?'.
    for (int i = 0; i < 128; ++i) {
      if (kMacRomanHigh[i] == cp) {
        mapped = char(0x80 + i);
        break;
      }
    }
    out.push_back(mapped);
  }
  return out;
}

}  // namespace chrome
