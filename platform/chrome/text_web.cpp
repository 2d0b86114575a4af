// Text in the browser: no fontconfig and no Pango there. One embedded face (DejaVu Sans, regular
// and bold), shaped by HarfBuzz, put in visual order by FriBidi, and drawn as FreeType glyphs
// through Cairo. Characters the face lacks show as its missing-glyph box: there is no fallback.
#include <cairo-ft.h>
#include <cairo.h>
#include <fribidi.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/chrome/chrome.h"

namespace chrome {
namespace {

constexpr const char* kRegularFile = "/fonts/DejaVuSans.ttf";
constexpr const char* kBoldFile = "/fonts/DejaVuSans-Bold.ttf";

struct Face {
  double pixels = 13;
  hb_font_t* hb = nullptr;
  cairo_font_face_t* cairo = nullptr;
  double ascent = 0, descent = 0;  // pixels, both positive
};

std::vector<char>* ReadFont(const char* path) {
  auto* bytes = new std::vector<char>;  // FreeType and HarfBuzz read it for the whole run
  if (FILE* f = std::fopen(path, "rb")) {
    std::fseek(f, 0, SEEK_END);
    bytes->resize(size_t(std::max(0L, std::ftell(f))));
    std::fseek(f, 0, SEEK_SET);
    bytes->resize(std::fread(bytes->data(), 1, bytes->size(), f));
    std::fclose(f);
  }
  return bytes;
}

Face MakeFace(const std::vector<char>& data, double pixels) {
  static FT_Library library = [] {
    FT_Library l = nullptr;
    FT_Init_FreeType(&l);
    return l;
  }();
  Face f;
  f.pixels = pixels;
  hb_blob_t* blob = hb_blob_create(data.data(), unsigned(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr);
  hb_face_t* face = hb_face_create(blob, 0);
  hb_blob_destroy(blob);
  f.hb = hb_font_create(face);
  hb_face_destroy(face);
  // HarfBuzz positions in 1/64 pixel, unhinted, as the glyphs are placed.
  hb_font_set_scale(f.hb, int(pixels * 64), int(pixels * 64));
  hb_font_extents_t extents{};
  hb_font_get_h_extents(f.hb, &extents);
  f.ascent = extents.ascender / 64.0;
  f.descent = -extents.descender / 64.0;
  FT_Face ft = nullptr;
  if (library && !data.empty() &&
      FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()), FT_Long(data.size()), 0, &ft) == 0)
    f.cairo = cairo_ft_font_face_create_for_ft_face(ft, 0);
  return f;
}

const Face& FaceOf(Font font) {
  static std::vector<Face> faces = [] {
    std::vector<char>* regular = ReadFont(kRegularFile);
    std::vector<char>* bold = ReadFont(kBoldFile);
    // Pixel sizes, not points, as the desktop's text: chrome metrics are in screen pixels.
    return std::vector<Face>{MakeFace(*regular, 13), MakeFace(*bold, 13), MakeFace(*regular, 11)};
  }();
  switch (font) {
    case Font::Bold: return faces[1];
    case Font::Small: return faces[2];
    case Font::Regular: break;
  }
  return faces[0];
}

// Decodes UTF-8; each byte of an invalid or cut sequence stands for one U+FFFD.
std::vector<uint32_t> CodePoints(const std::string& text) {
  std::vector<uint32_t> out;
  out.reserve(text.size());
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  size_t n = text.size();
  for (size_t i = 0; i < n;) {
    unsigned c = s[i];
    int len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
    uint32_t cp = len == 1 ? c : len == 2 ? c & 0x1Fu : len == 3 ? c & 0x0Fu : c & 0x07u;
    bool ok = len > 0 && i + size_t(len) <= n;
    for (int k = 1; ok && k < len; ++k) {
      if ((s[i + size_t(k)] & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (s[i + size_t(k)] & 0x3Fu);
    }
    // Overlong forms, surrogates and values past Unicode are not UTF-8 either.
    static const uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kLeast[len] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
    if (!ok) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    out.push_back(cp);
    i += size_t(len);
  }
  return out;
}

std::string Utf8Of(const std::vector<uint32_t>& cps, size_t from, size_t to) {
  std::string out;
  for (size_t i = from; i < to; ++i) out += Utf8OfCodePoint(cps[i]);
  return out;
}

// A line's glyphs in visual order, x from the line's start, in pixels.
struct Shaped {
  std::vector<cairo_glyph_t> glyphs;
  double width = 0;
};

// Shapes one line: runs of one embedding level each (the paragraph's base direction is
// left-to-right, as the desktop's lines are set), shaped on their own and laid out in the order
// the levels give.
Shaped Shape(const std::vector<uint32_t>& cps, const Face& face) {
  Shaped out;
  if (cps.empty()) return out;
  std::vector<FriBidiCharType> types(cps.size());
  std::vector<FriBidiBracketType> brackets(cps.size());
  std::vector<FriBidiLevel> levels(cps.size());
  std::vector<FriBidiChar> chars(cps.begin(), cps.end());
  fribidi_get_bidi_types(chars.data(), FriBidiStrIndex(chars.size()), types.data());
  fribidi_get_bracket_types(chars.data(), FriBidiStrIndex(chars.size()), types.data(), brackets.data());
  FriBidiParType base = FRIBIDI_PAR_LTR;
  if (!fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), FriBidiStrIndex(chars.size()), &base,
                                           levels.data()))
    std::fill(levels.begin(), levels.end(), FriBidiLevel(0));
  struct Run {
    size_t from, to;
    FriBidiLevel level;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < cps.size();) {
    size_t j = i;
    while (j < cps.size() && levels[j] == levels[i]) ++j;
    runs.push_back(Run{i, j, levels[i]});
    i = j;
  }
  // From the highest level down to the lowest odd one, each stretch at or above it reverses.
  int highest = 0, lowestOdd = 256;
  for (const Run& r : runs) {
    highest = std::max(highest, int(r.level));
    if (r.level % 2) lowestOdd = std::min(lowestOdd, int(r.level));
  }
  for (int level = highest; level >= lowestOdd && level > 0; --level) {
    for (size_t i = 0; i < runs.size();) {
      if (runs[i].level < level) {
        ++i;
        continue;
      }
      size_t j = i;
      while (j < runs.size() && runs[j].level >= level) ++j;
      std::reverse(runs.begin() + long(i), runs.begin() + long(j));
      i = j;
    }
  }
  hb_buffer_t* buffer = hb_buffer_create();
  double x = 0;
  for (const Run& r : runs) {
    hb_buffer_clear_contents(buffer);
    hb_buffer_add_codepoints(buffer, cps.data(), int(cps.size()), unsigned(r.from), int(r.to - r.from));
    hb_buffer_set_direction(buffer, r.level % 2 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_guess_segment_properties(buffer);
    hb_shape(face.hb, buffer, nullptr, 0);
    unsigned count = 0;
    hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
    hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
    for (unsigned g = 0; g < count; ++g) {
      out.glyphs.push_back(cairo_glyph_t{info[g].codepoint, x + pos[g].x_offset / 64.0, -pos[g].y_offset / 64.0});
      x += pos[g].x_advance / 64.0;
    }
  }
  hb_buffer_destroy(buffer);
  out.width = x;
  return out;
}

double WidthOf(const std::vector<uint32_t>& cps, const Face& face) { return Shape(cps, face).width; }

void Show(cairo_t* cr, const Face& face, Shaped shaped, double left, double baseline, uint32_t rgb) {
  if (!face.cairo || shaped.glyphs.empty()) return;
  for (cairo_glyph_t& g : shaped.glyphs) {
    g.x += left;
    g.y += baseline;
  }
  cairo_save(cr);
  cairo_set_font_face(cr, face.cairo);
  cairo_set_font_size(cr, face.pixels);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_set_font_options(cr, options);
  cairo_font_options_destroy(options);
  SetColor(cr, rgb);
  cairo_show_glyphs(cr, shaped.glyphs.data(), int(shaped.glyphs.size()));
  cairo_restore(cr);
}

int Round(double v) { return int(std::ceil(v - 1e-6)); }

bool IsMark(uint32_t cp) {
  switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
    case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
    case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
      return true;
    default:
      return false;
  }
}

// Where a cut may fall: not just before a combining mark, which belongs to the letter before it.
bool CutsBefore(const std::vector<uint32_t>& cps, size_t i) { return i >= cps.size() || !IsMark(cps[i]); }

// The line as drawn in `width`: whole, or with an ellipsis standing for what does not fit.
std::vector<uint32_t> Fitted(const std::vector<uint32_t>& cps, const Face& face, int width, Ellipsize where) {
  if (WidthOf(cps, face) <= width) return cps;
  const uint32_t kEllipsis = 0x2026;
  auto with = [&](size_t head, size_t tail) {
    std::vector<uint32_t> v(cps.begin(), cps.begin() + long(head));
    v.push_back(kEllipsis);
    v.insert(v.end(), cps.end() - long(tail), cps.end());
    return v;
  };
  // The most text kept that fits; the ellipsis alone when nothing does.
  std::vector<uint32_t> best = {kEllipsis};
  size_t n = cps.size();
  for (size_t keep = n; keep > 0; --keep) {
    size_t head = where == Ellipsize::End ? keep : where == Ellipsize::Start ? 0 : (keep + 1) / 2;
    size_t tail = keep - head;
    if (!CutsBefore(cps, head) || !CutsBefore(cps, n - tail)) continue;
    std::vector<uint32_t> v = with(head, tail);
    if (WidthOf(v, face) <= width) {
      best = std::move(v);
      break;
    }
  }
  return best;
}

}  // namespace

int TextWidth(const std::string& text, Font font) { return Round(WidthOf(CodePoints(text), FaceOf(font))); }

int LineHeight(Font font) {
  const Face& f = FaceOf(font);
  return Round(f.ascent + f.descent);
}

void DrawText(cairo_t* cr, const std::string& text, Font font, double left, double top, uint32_t rgb) {
  const Face& f = FaceOf(font);
  Show(cr, f, Shape(CodePoints(text), f), left, top + f.ascent, rgb);
}

int DrawWrappedText(cairo_t* cr, const std::string& text, Font font, double left, double top, int width,
                    bool centred, uint32_t rgb) {
  const Face& f = FaceOf(font);
  std::vector<uint32_t> cps = CodePoints(text);
  // Lines break at spaces where they can and inside a word that is wider than the box alone.
  std::vector<std::vector<uint32_t>> lines;
  std::vector<uint32_t> line;
  size_t i = 0;
  while (i <= cps.size()) {
    if (i == cps.size() || cps[i] == '\n') {
      lines.push_back(line);
      line.clear();
      ++i;
      if (i > cps.size()) break;
      continue;
    }
    size_t end = i;
    while (end < cps.size() && cps[end] != ' ' && cps[end] != '\n') ++end;
    std::vector<uint32_t> word(cps.begin() + long(i), cps.begin() + long(end));
    std::vector<uint32_t> joined = line;
    if (!joined.empty()) joined.push_back(' ');
    joined.insert(joined.end(), word.begin(), word.end());
    if (line.empty() || WidthOf(joined, f) <= width) {
      line = std::move(joined);
    } else {
      lines.push_back(line);
      line = word;
    }
    while (WidthOf(line, f) > width && line.size() > 1) {
      size_t fit = line.size() - 1;
      while (fit > 1 && WidthOf(std::vector<uint32_t>(line.begin(), line.begin() + long(fit)), f) > width) --fit;
      lines.emplace_back(line.begin(), line.begin() + long(fit));
      line.erase(line.begin(), line.begin() + long(fit));
    }
    i = end;
    while (i < cps.size() && cps[i] == ' ') ++i;
  }
  double lineHeight = LineHeight(font);
  double y = top;
  for (const auto& l : lines) {
    Shaped s = Shape(l, f);
    double x = centred ? left + std::floor((width - s.width) / 2) : left;
    Show(cr, f, std::move(s), x, y + f.ascent, rgb);
    y += lineHeight;
  }
  return int(lines.size()) * int(lineHeight);
}

void DrawLine(cairo_t* cr, const std::string& text, Font font, double left, double top, int width, int height,
              Ellipsize ellipsize, uint32_t rgb) {
  const Face& f = FaceOf(font);
  double baseline = top + std::floor((height - (f.ascent + f.descent)) / 2.0 + f.ascent);
  Show(cr, f, Shape(Fitted(CodePoints(text), f, width, ellipsize), f), left, baseline, rgb);
}

std::string ValidUtf8(const std::string& bytes) {
  std::vector<uint32_t> cps = CodePoints(bytes);
  return Utf8Of(cps, 0, cps.size());
}

std::string FoldedWithoutMarks(const std::string& text) {
  hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
  std::string out;
  // Canonical decomposition, one step at a time, keeping only what is not a mark.
  auto add = [&](auto&& self, uint32_t cp) -> void {
    hb_codepoint_t a = 0, b = 0;
    if (hb_unicode_decompose(unicode, cp, &a, &b)) {
      self(self, a);
      if (b) self(self, b);
      return;
    }
    if (!IsMark(cp)) out += Utf8OfCodePoint(cp);
  };
  for (uint32_t cp : CodePoints(text)) {
    if (cp == 0xDF) {  // ß folds to "ss"
      out += "ss";
      continue;
    }
    uint32_t lower = uint32_t(std::towlower(wint_t(cp)));
    if (lower == 0x3C2) lower = 0x3C3;  // final sigma folds as sigma
    add(add, lower);
  }
  return out;
}

}  // namespace chrome
