// Text on the desktop: Pango over fontconfig, so any script finds a font.
#include <pango/pangocairo.h>

#include <cmath>

#include "platform/chrome/chrome.h"

namespace chrome {
namespace {

// Pixel sizes, not points: chrome metrics are in screen pixels whatever the display's resolution.
PangoFontDescription* Description(Font font) {
  // Built on the first call and kept for the life of the process. Callers share the returned
  // pointer and must not free or change it; the test of `regular` covers all three, which are made
  // together.
  static PangoFontDescription* regular = nullptr;
  static PangoFontDescription* bold = nullptr;
  static PangoFontDescription* small = nullptr;
  if (!regular) {
    regular = pango_font_description_from_string("Sans");
    // Pango counts in units of 1 / PANGO_SCALE, so this is 13 pixels.
    pango_font_description_set_absolute_size(regular, 13 * PANGO_SCALE);
    bold = pango_font_description_copy(regular);
    pango_font_description_set_weight(bold, PANGO_WEIGHT_BOLD);
    small = pango_font_description_copy(regular);
    pango_font_description_set_absolute_size(small, 11 * PANGO_SCALE);
  }
  switch (font) {
    case Font::Bold: return bold;
    case Font::Small: return small;
    case Font::Regular: break;
  }
  return regular;
}

// Measuring needs a context but no pixels of ours.
cairo_t* MeasuringContext() {
  // Kept between calls, so measuring does not create a surface each time.
  static cairo_t* cr = nullptr;
  if (!cr) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cr = cairo_create(s);
    // The context holds its own reference, so the surface lives on after ours is dropped.
    cairo_surface_destroy(s);
  }
  return cr;
}

// The caller owns the layout and must release it with g_object_unref. The length is passed
// explicitly, so Pango does not look for a terminator.
PangoLayout* NewLayout(cairo_t* cr, const std::string& text, Font font) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  pango_layout_set_font_description(layout, Description(font));
  pango_layout_set_text(layout, text.data(), int(text.size()));
  return layout;
}

}  // namespace

int TextWidth(const std::string& text, Font font) {
  PangoLayout* layout = NewLayout(MeasuringContext(), text, font);
  int width = 0, height = 0;
  // This is the logical size, which includes the advance of spaces and not just the inked area.
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return width;
}

int LineHeight(Font font) {
  // A fixed sample makes the result depend on the font alone; text that falls back to another font
  // may be taller.
  PangoLayout* layout = NewLayout(MeasuringContext(), "Ag", font);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  return height;
}

void DrawText(cairo_t* cr, const std::string& text, Font font, double left, double top, uint32_t rgb) {
  PangoLayout* layout = NewLayout(cr, text, font);
  SetColor(cr, rgb);
  // Pango takes the current point as the layout's top left corner, not as the baseline.
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

int DrawWrappedText(cairo_t* cr, const std::string& text, Font font, double left, double top, int width,
                    bool centred, uint32_t rgb) {
  PangoLayout* layout = NewLayout(cr, text, font);
  pango_layout_set_width(layout, width * PANGO_SCALE);
  // Breaks between words, and inside a word when that word alone is wider than the box.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, centred ? PANGO_ALIGN_CENTER : PANGO_ALIGN_LEFT);
  SetColor(cr, rgb);
  cairo_move_to(cr, left, top);
  pango_cairo_show_layout(cr, layout);
  int w = 0, h = 0;
  // Read after the width and wrapping are set, so it counts all the wrapped lines.
  pango_layout_get_pixel_size(layout, &w, &h);
  g_object_unref(layout);
  return h;
}

void DrawLine(cairo_t* cr, const std::string& text, Font font, double left, double top, int width, int height,
              Ellipsize ellipsize, uint32_t rgb) {
  PangoLayout* layout = NewLayout(cr, text, font);
  // Ellipsizing needs a width; without one the line would never be cut.
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, ellipsize == Ellipsize::Start    ? PANGO_ELLIPSIZE_START
                                     : ellipsize == Ellipsize::Middle ? PANGO_ELLIPSIZE_MIDDLE
                                                                      : PANGO_ELLIPSIZE_END);
  // Keeps line breaks in the text from starting a second line.
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Left-aligned whatever the script; right-to-left text is still shaped and ordered right.
  pango_layout_set_auto_dir(layout, FALSE);
  // A line whose glyphs come from a fallback font has a taller layout; centring that would move it.
  PangoFontMetrics* metrics =
      pango_context_get_metrics(pango_layout_get_context(layout), Description(font), nullptr);
  // These come from the requested face, whatever fonts the text itself ends up using.
  double ascent = pango_font_metrics_get_ascent(metrics) / double(PANGO_SCALE);
  double descent = pango_font_metrics_get_descent(metrics) / double(PANGO_SCALE);
  pango_font_metrics_unref(metrics);
  // For a height of 20, ascent 12 and descent 4, the baseline is (20 - 16) / 2 + 12 = 14 below
  // `top`, rounded down to a whole pixel.
  double baseline = top + std::floor((height - (ascent + descent)) / 2.0 + ascent);
  SetColor(cr, rgb);
  // Pango places the layout by its top, so its own baseline offset is taken off: if a fallback
  // font makes that 15 where 14 is wanted, drawing starts one pixel above `top` and the baseline
  // still matches.
  cairo_move_to(cr, left, baseline - pango_layout_get_baseline(layout) / double(PANGO_SCALE));
  pango_cairo_show_layout(cr, layout);
  g_object_unref(layout);
}

std::string ValidUtf8(const std::string& bytes) {
  // GLib returns a new string, which must be freed once copied.
  gchar* valid = g_utf8_make_valid(bytes.c_str(), gssize(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// The order matters: folding and normalizing need valid UTF-8, and marks can be dropped once
// decomposition has split them off. "É" folds to "é", splits into "e" and U+0301, and the mark is
// skipped.
std::string FoldedWithoutMarks(const std::string& text) {
  gchar* valid = g_utf8_make_valid(text.c_str(), gssize(text.size()));
  gchar* folded = g_utf8_casefold(valid, -1);
  gchar* decomposed = g_utf8_normalize(folded, -1, G_NORMALIZE_NFD);
  std::string out;
  // g_utf8_normalize may return null, in which case the folded text is used undecomposed.
  for (const gchar* p = decomposed ? decomposed : folded; *p; p = g_utf8_next_char(p)) {
    gunichar c = g_utf8_get_char(p);
    if (g_unichar_ismark(c)) continue;
    char buf[8];
    // g_unichar_to_utf8 writes at most six bytes and no terminator, so its returned length bounds
    // the append.
    out.append(buf, size_t(g_unichar_to_utf8(c, buf)));
  }
  // g_free ignores null, so a failed normalization needs no test here.
  g_free(decomposed);
  g_free(folded);
  g_free(valid);
  return out;
}

}  // namespace chrome
