/*
 * Orders file names and prepares them for display. NameBefore compares folded names with digit
 * runs taken as numbers, then falls back on the raw bytes. DisplayName spells out invisible
 * direction controls, and QuotedName puts quotes around that form of a path's last part.
 */
#include "platform/navigation/collation.h"

#include <cstring>

#include "platform/chrome/chrome.h"

namespace navigation {

std::string Folded(const std::string& s) { return chrome::FoldedWithoutMarks(s); }

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int NaturalCompare(const std::string& a, const std::string& b) {
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      size_t ei = si, ej = sj;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      // With leading zeros skipped, the longer run is the larger number, so no conversion can
      // overflow: "file9" comes before "file10". "a01" and "a1" compare equal.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c;
      i = ei;
      j = ej;
      continue;
    }
    // Compared as unsigned, so bytes from 0x80 up sort after ASCII.
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string DisplayName(const std::string& bytes) {
  // UTF-8 is self-synchronising, so a control's bytes in valid text are that control.
  static const struct {
    const char* bytes;
    const char* shown;
  } kControls[] = {{"\xD8\x9C", "ALM"},     {"\xE2\x80\x8E", "LRM"}, {"\xE2\x80\x8F", "RLM"},
                   {"\xE2\x80\xAA", "LRE"}, {"\xE2\x80\xAB", "RLE"}, {"\xE2\x80\xAC", "PDF"},
                   {"\xE2\x80\xAD", "LRO"}, {"\xE2\x80\xAE", "RLO"}, {"\xE2\x81\xA6", "LRI"},
                   {"\xE2\x81\xA7", "RLI"}, {"\xE2\x81\xA8", "FSI"}, {"\xE2\x81\xA9", "PDI"}};
  std::string valid = chrome::ValidUtf8(bytes);
  std::string out;
  out.reserve(valid.size());
  for (size_t i = 0; i < valid.size();) {
    const char* shown = nullptr;
    size_t length = 0;
    for (const auto& k : kControls) {
      size_t n = std::strlen(k.bytes);
      if (valid.compare(i, n, k.bytes) == 0) {
        shown = k.shown;
        length = n;
        break;
      }
    }
    if (shown) {
      out += "\xE2\x80\xB9";  // ‹
      out += shown;
      out += "\xE2\x80\xBA";  // ›
      i += length;
    } else {
      out += valid[i++];
    }
  }
  return out;
}

// Without a slash, rfind's npos + 1 wraps to 0 and the whole string is used. DisplayName has
// replaced any isolate controls in the name, so it cannot end the isolate early.
std::string QuotedName(const std::string& path) {
  // FIRST STRONG ISOLATE ... POP DIRECTIONAL ISOLATE around the name.
  return "\xE2\x80\x9C\xE2\x81\xA8" + DisplayName(path.substr(path.rfind('/') + 1)) + "\xE2\x81\xA9\xE2\x80\x9D";
}

bool NameBefore(const std::string& a, const std::string& b) {
  int c = NaturalCompare(Folded(a), Folded(b));
  if (c != 0) return c < 0;
  // Separates names that compare equal, such as "a01" and "a1", so only identical names tie.
  return a < b;
}

}  // namespace navigation
