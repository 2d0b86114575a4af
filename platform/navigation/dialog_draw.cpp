#include "platform/navigation/dialog_draw.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <string>

#include "platform/chrome/chrome.h"
#include "platform/quickdraw/quickdraw.h"

namespace navigation {
namespace {

constexpr uint32_t kListBack = 0xFFFFFF;
constexpr uint32_t kStripe = 0xF5F7FA;
constexpr uint32_t kTrack = 0xE6E6E6;
constexpr uint32_t kThumb = 0xA9A9A9;
constexpr uint32_t kFolderIcon = 0x6FA3E0;
constexpr uint32_t kFileIcon = 0xF2F2F2;

// The chrome's regular face, so the dialog reads like the alerts and menus.
PangoFontDescription* ListFont() {
  static PangoFontDescription* font = nullptr;
  if (!font) {
    font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, 13 * PANGO_SCALE);
  }
  return font;
}

std::string Displayable(const std::string& bytes) {
  gchar* valid = g_utf8_make_valid(bytes.c_str(), gssize(bytes.size()));
  std::string out(valid);
  g_free(valid);
  return out;
}

// One line clipped to `width` with an ellipsis where it is cut (at the start for paths, whose
// end matters most).
void DrawLine(cairo_t* cr, const std::string& text, double left, double top, int width, int height,
              PangoEllipsizeMode ellipsize, uint32_t rgb, bool bold = false) {
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* font = pango_font_description_copy(ListFont());
  if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, text.data(), int(text.size()));
  pango_layout_set_width(layout, width * PANGO_SCALE);
  pango_layout_set_ellipsize(layout, ellipsize);
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  // Left-aligned whatever the script; right-to-left names are still shaped and ordered right.
  pango_layout_set_auto_dir(layout, FALSE);
  int tw = 0, th = 0;
  pango_layout_get_pixel_size(layout, &tw, &th);
  chrome::SetColor(cr, rgb);
  cairo_move_to(cr, left, top + std::floor((height - th) / 2.0));
  pango_cairo_show_layout(cr, layout);
  pango_font_description_free(font);
  g_object_unref(layout);
}

void FillRect(cairo_t* cr, const Rect& r, uint32_t rgb, double alpha = 1.0) {
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  chrome::SetColor(cr, rgb, alpha);
  cairo_fill(cr);
}

void FolderIcon(cairo_t* cr, double x, double y, bool up) {
  cairo_save(cr);
  cairo_rectangle(cr, x, y + 2, 6, 2);
  cairo_rectangle(cr, x, y + 3, 15, 10);
  chrome::SetColor(cr, kFolderIcon);
  cairo_fill(cr);
  if (up) {
    // An arrow pointing up on the folder: the way to the enclosing one.
    cairo_move_to(cr, x + 7.5, y + 4.5);
    cairo_line_to(cr, x + 11, y + 8.5);
    cairo_line_to(cr, x + 4, y + 8.5);
    cairo_close_path(cr);
    cairo_rectangle(cr, x + 6.5, y + 8.5, 2, 3);
    chrome::SetColor(cr, 0xFFFFFF);
    cairo_fill(cr);
  }
  cairo_restore(cr);
}

void FileIcon(cairo_t* cr, double x, double y) {
  cairo_save(cr);
  cairo_move_to(cr, x + 2.5, y + 0.5);
  cairo_line_to(cr, x + 9.5, y + 0.5);
  cairo_line_to(cr, x + 12.5, y + 3.5);
  cairo_line_to(cr, x + 12.5, y + 15.5);
  cairo_line_to(cr, x + 2.5, y + 15.5);
  cairo_close_path(cr);
  chrome::SetColor(cr, kFileIcon);
  cairo_fill_preserve(cr);
  chrome::SetColor(cr, 0x7A7A7A);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawList(cairo_t* cr, const ChooserState& s, const ChooserLayout& l) {
  FillRect(cr, l.list, chrome::kButtonBorder);
  Rect inner{SInt16(l.list.top + 1), SInt16(l.list.left + 1), SInt16(l.list.bottom - 1), SInt16(l.list.right - 1)};
  FillRect(cr, inner, kListBack);
  int rowsLeft = l.list.left + 1, rowsRight = l.scrollBar.left;
  cairo_save(cr);
  cairo_rectangle(cr, rowsLeft, inner.top, rowsRight - rowsLeft, inner.bottom - inner.top);
  cairo_clip(cr);
  for (int i = 0; i < l.visibleRows; ++i) {
    int index = s.top + i;
    int y = l.list.top + 1 + i * l.rowHeight;
    Rect row{SInt16(y), SInt16(rowsLeft), SInt16(y + l.rowHeight), SInt16(rowsRight)};
    bool selected = index == s.selected;
    if (selected) FillRect(cr, row, chrome::kHilite);
    else if (i % 2 == 1) FillRect(cr, row, kStripe);
    if (index >= int(s.entries.size())) continue;
    const ChooserEntry& e = s.entries[size_t(index)];
    bool up = e.isFolder && e.name == "..";
    if (e.isFolder) FolderIcon(cr, rowsLeft + 6, y + 2, up);
    else FileIcon(cr, rowsLeft + 7, y + 2);
    int textLeft = rowsLeft + 28;
    DrawLine(cr, Displayable(e.name), textLeft, y, rowsRight - textLeft - 6, l.rowHeight, PANGO_ELLIPSIZE_MIDDLE,
             selected ? chrome::kHiliteText : chrome::kText);
  }
  cairo_restore(cr);

  Rect bar{SInt16(l.scrollBar.top + 1), l.scrollBar.left, SInt16(l.scrollBar.bottom - 1),
           SInt16(l.scrollBar.right - 1)};
  FillRect(cr, bar, kTrack);
  FillRect(cr, Rect{bar.top, bar.left, bar.bottom, SInt16(bar.left + 1)}, 0xD0D0D0);
  Rect thumb = ChooserThumb(s, l);
  if (!EmptyRect(&thumb)) {
    chrome::RoundedRect(cr, thumb.left + 0.5, thumb.top + 0.5, thumb.right - thumb.left - 1.0,
                        thumb.bottom - thumb.top - 1.0, 4);
    chrome::SetColor(cr, kThumb);
    cairo_fill(cr);
  }
}

}  // namespace

void DrawChooser(cairo_t* cr, const ChooserState& s, const ChooserLayout& l, ChooserPress pressed) {
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  chrome::SetColor(cr, chrome::kDialogBack);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  DrawLine(cr, Displayable(s.folder), l.title.left, l.title.top, l.title.right - l.title.left,
           l.title.bottom - l.title.top, PANGO_ELLIPSIZE_START, chrome::kText, true);
  DrawList(cr, s, l);

  chrome::DrawButton(cr, l.cancelButton, "Cancel", false, pressed == ChooserPress::Cancel);
  chrome::DrawButton(cr, l.openButton, "Open", true, pressed == ChooserPress::Open);
  if (!ChooserCanOpen(s)) {
    // Dimmed: nothing is selected to open.
    Rect r = l.openButton;
    FillRect(cr, r, chrome::kDialogBack, 0.6);
  }
  cairo_restore(cr);
}

}  // namespace navigation
