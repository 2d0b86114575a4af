/*
 * Paints the whole chooser into a cairo context from its state, layout and preview, changing none
 * of the three. DrawChooser is the way in: it wipes the surface, then paints the title line or
 * location field, the places, the list, the preview, the messages, the focus ring and last the
 * buttons, so later parts lie over earlier ones. Positions come from the layout and from
 * ChooserThumb and ChooserPreviewBox, which the dialog also uses for hits and for sizing preview
 * requests, so a change of geometry belongs there. Rect members run top, left, bottom, right,
 * while cairo takes x, y, width, height.
 */
#include "platform/navigation/dialog_draw.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string>

#include "platform/chrome/chrome.h"
#include "platform/quickdraw/quickdraw.h"

namespace navigation {
namespace {

// Colours are 24-bit with no alpha; opacity is passed separately, as in FillRect.
constexpr uint32_t kListBack = 0xFFFFFF;
constexpr uint32_t kStripe = 0xF5F7FA;
constexpr uint32_t kTrack = 0xE6E6E6;
constexpr uint32_t kThumb = 0xA9A9A9;
constexpr uint32_t kFolderIcon = 0x6FA3E0;
constexpr uint32_t kFileIcon = 0xF2F2F2;
constexpr uint32_t kPane = 0xF6F6F6;
constexpr uint32_t kPlaceSelected = 0xDCE6F5;
constexpr uint32_t kProblem = 0xB3261E;
// The background behind selected text in the location field, not the ink of the text.
constexpr uint32_t kSelectedText = 0xB9D3F5;
constexpr uint32_t kFocusRing = 0x6A9BE6;
constexpr uint32_t kCheckLight = 0xFFFFFF;
constexpr uint32_t kCheckDark = 0xD9D9D9;

// One line clipped to `width` with an ellipsis where it is cut (at the start for paths, whose
// end matters most), in the chrome's regular face, so the dialog reads like the alerts and menus.
void DrawLine(cairo_t* cr, const std::string& text, double left, double top, int width, int height,
              chrome::Ellipsize ellipsize, uint32_t rgb, bool bold = false) {
  chrome::DrawLine(cr, text, bold ? chrome::Font::Bold : chrome::Font::Regular, left, top, width, height, ellipsize,
                   rgb);
}

// Leaves the context's source colour changed, so each caller sets its own before painting anything
// else. The rectangle joins whatever path is open, so none may be pending here.
void FillRect(cairo_t* cr, const Rect& r, uint32_t rgb, double alpha = 1.0) {
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  chrome::SetColor(cr, rgb, alpha);
  cairo_fill(cr);
}

// The tab and the body overlap by one row and are filled as one path, so no seam shows. The shape
// spans x to x + 15 and y + 2 to y + 13; DrawPreview centres its enlarged copy by these numbers.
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
  // Half-pixel corners put the one-pixel outline squarely on whole pixels; on whole coordinates it
  // would smear over two.
  cairo_move_to(cr, x + 2.5, y + 0.5);
  cairo_line_to(cr, x + 9.5, y + 0.5);
  cairo_line_to(cr, x + 12.5, y + 3.5);
  cairo_line_to(cr, x + 12.5, y + 15.5);
  cairo_line_to(cr, x + 2.5, y + 15.5);
  cairo_close_path(cr);
  chrome::SetColor(cr, kFileIcon);
  // Keeps the path, which the stroke below needs for the outline.
  cairo_fill_preserve(cr);
  chrome::SetColor(cr, 0x7A7A7A);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  cairo_restore(cr);
}

// Fills the border colour over the whole box, then `back` over all but a one-pixel edge. `back`
// must be opaque, or the border colour would show through the middle.
void Frame(cairo_t* cr, const Rect& r, uint32_t back) {
  FillRect(cr, r, chrome::kButtonBorder);
  FillRect(cr, Rect{SInt16(r.top + 1), SInt16(r.left + 1), SInt16(r.bottom - 1), SInt16(r.right - 1)}, back);
}

// The ring around the control that has the keyboard, just outside its bounds.
void FocusRing(cairo_t* cr, const Rect& r, double radius) {
  cairo_save(cr);
  // The path runs 2 pixels outside the control and the line is 2 wide, so the ring covers 1 to 3
  // pixels outside: the layout has to leave that much room around anything that takes the focus.
  chrome::RoundedRect(cr, r.left - 2.0, r.top - 2.0, r.right - r.left + 4.0, r.bottom - r.top + 4.0, radius);
  chrome::SetColor(cr, kFocusRing);
  cairo_set_line_width(cr, 2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void DrawPlaces(cairo_t* cr, const ChooserState& s, const ChooserLayout& l) {
  Frame(cr, l.places, kPane);
  cairo_save(cr);
  cairo_rectangle(cr, l.places.left + 1, l.places.top + 1, l.places.right - l.places.left - 2,
                  l.places.bottom - l.places.top - 2);
  cairo_clip(cr);
  for (size_t i = 0; i < s.places.size(); ++i) {
    int y = l.places.top + 1 + int(i) * l.rowHeight;
    // Only whole rows are drawn; places that do not fit are left out, as this list has no
    // scrolling.
    if (y + l.rowHeight > l.places.bottom) break;
    Rect row{SInt16(y), SInt16(l.places.left + 1), SInt16(y + l.rowHeight), SInt16(l.places.right - 1)};
    // The filled row is the place whose folder is shown, the outlined one is where the keyboard
    // stands. They can be different rows, or one row with both marks.
    if (int(i) == s.place) FillRect(cr, row, kPlaceSelected);
    if (s.focus == ChooserFocus::Places && int(i) == s.focusedPlace) {
      cairo_rectangle(cr, row.left + 1.5, row.top + 1.5, row.right - row.left - 3.0, row.bottom - row.top - 3.0);
      chrome::SetColor(cr, kFocusRing);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
    FolderIcon(cr, row.left + 5, y + 2, false);
    DrawLine(cr, DisplayName(s.places[i].label), row.left + 25, y, row.right - row.left - 28, l.rowHeight, chrome::Ellipsize::End,
             chrome::kText);
  }
  cairo_restore(cr);
}

void Checkerboard(cairo_t* cr, const Rect& r) {
  FillRect(cr, r, kCheckLight);
  cairo_save(cr);
  cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_clip(cr);
  chrome::SetColor(cr, kCheckDark);
  for (int y = r.top; y < r.bottom; y += 8) {
    // Every other band of 8 starts one square further right: with left at 100, the first band has
    // dark squares at 100, 116, 132, the second at 108, 124, 140. Squares past the right or bottom
    // edge are cut by the clip.
    for (int x = r.left + (((y - r.top) / 8) % 2) * 8; x < r.right; x += 16) cairo_rectangle(cr, x, y, 8, 8);
  }
  cairo_fill(cr);
  cairo_restore(cr);
}

std::string PixelSize(int w, int h) {
  return std::to_string(w) + " \xC3\x97 " + std::to_string(h) + " pixels";
}

// Shows the preview only when its path is that of the selected file. After the selection moves,
// the view still holds the previous file's preview until the new one arrives, and without this
// test the old picture would stand under the new selection.
void DrawPreview(cairo_t* cr, const ChooserState& s, const ChooserLayout& l, const PreviewView& view) {
  Frame(cr, l.preview, kPane);
  Rect box = ChooserPreviewBox(l);
  int textLeft = l.preview.left + 10, textW = l.preview.right - l.preview.left - 20;
  int textTop = box.bottom + 8;
  const Preview* p = view.preview;
  std::string selected = ChooserSelectedFile(s);
  if (selected.empty() || !p || p->path != selected) {
    if (!selected.empty()) {
      // An entry is selected but ChooserSelectedFile gave no file for it, so it is drawn as a
      // folder.
      DrawLine(cr, "Reading\xE2\x80\xA6", textLeft, textTop, textW, 18, chrome::Ellipsize::End, chrome::kDisabledText);
    } else if (s.selected >= 0 && s.selected < int(s.entries.size())) {
      cairo_save(cr);
      // At four times its size the icon is 60 wide and 52 high, so stepping back 30 and 26 from
      // the middle of the box centres it. The move comes before the scaling, so these are unscaled
      // pixels.
      cairo_translate(cr, (box.left + box.right) / 2.0 - 30, (box.top + box.bottom) / 2.0 - 26);
      cairo_scale(cr, 4, 4);
      FolderIcon(cr, 0, 0, s.entries[size_t(s.selected)].name == "..");
      cairo_restore(cr);
      DrawLine(cr, s.entries[size_t(s.selected)].name == ".." ? std::string("The folder above") : std::string("Folder"),
               textLeft, textTop, textW, 18, chrome::Ellipsize::End, chrome::kDisabledText);
    } else {
      DrawLine(cr, "No file selected", textLeft, textTop, textW, 18, chrome::Ellipsize::End, chrome::kDisabledText);
    }
    return;
  }
  if (p->drawn && p->width > 0 && p->height > 0) {
    int bw = box.right - box.left, bh = box.bottom - box.top;
    int x = box.left + (bw - p->width) / 2, y = box.top + (bh - p->height) / 2;
    Rect picture{SInt16(y), SInt16(x), SInt16(y + p->height), SInt16(x + p->width)};
    Checkerboard(cr, picture);
    // The surface borrows the preview's pixels without copying, so they must outlive the painting.
    // It serves only as a source, which is why casting away const does no harm. The rows are
    // packed at 4 bytes a pixel, and cairo expects premultiplied alpha in this format.
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(p->pixels.data())), CAIRO_FORMAT_ARGB32, p->width,
        p->height, p->width * 4);
    cairo_set_source_surface(cr, image, x, y);
    cairo_paint(cr);
    cairo_surface_destroy(image);
  }
  // The next free text position. Each line drawn moves it down, so a missing format or keyed note
  // leaves no gap and the problem follows directly after what was shown.
  int line = textTop;
  if (p->pictureWidth > 0) {
    DrawLine(cr, PixelSize(p->pictureWidth, p->pictureHeight), textLeft, line, textW, 18, chrome::Ellipsize::End,
             chrome::kText, true);
    line += 20;
    std::string kind = p->format.empty() ? std::string() : p->format + " picture";
    if (!kind.empty()) {
      DrawLine(cr, kind, textLeft, line, textW, 18, chrome::Ellipsize::End, chrome::kText);
      line += 20;
    }
    DrawLine(cr, p->sixteenBit ? "Held in 16-bit pixels" : "Held in 32-bit pixels", textLeft, line, textW, 18,
             chrome::Ellipsize::End, chrome::kText);
    line += 20;
    std::string keyed = ChooserKeyedWords(p->keyedPermille);
    if (!keyed.empty()) {
      line += chrome::DrawWrappedText(cr, keyed, chrome::Font::Regular, textLeft, line + 2, textW, false, chrome::kText) + 4;
    }
  }
  if (!p->problem.empty()) {
    std::string text = p->problem;
    // Problems are worded to follow a colon in the dialog's notice, so here, standing alone, the
    // copy gets a capital. The cast matters: toupper is undefined for a negative char.
    text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    chrome::DrawWrappedText(cr, text, chrome::Font::Regular, textLeft, line + 2, textW, false, kProblem);
  }
}

void DrawList(cairo_t* cr, const ChooserState& s, const ChooserLayout& l) {
  FillRect(cr, l.list, chrome::kButtonBorder);
  Rect inner{SInt16(l.list.top + 1), SInt16(l.list.left + 1), SInt16(l.list.bottom - 1), SInt16(l.list.right - 1)};
  FillRect(cr, inner, kListBack);
  int rowsLeft = l.list.left + 1, rowsRight = l.scrollBar.left;
  cairo_save(cr);
  cairo_rectangle(cr, rowsLeft, inner.top, rowsRight - rowsLeft, inner.bottom - inner.top);
  cairo_clip(cr);
  // Runs over the visible rows, not the entries, so the stripes go on to the bottom of a short
  // folder. They follow the row on screen, not the entry, and so stand still while the names
  // scroll.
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
    // A file no importer recognises is dimmed: it is listed, but cannot be opened.
    bool dim = !ChooserEntryOpenable(s, index);
    // Icon and name go into a layer of their own, painted back at 55% as one picture, so
    // overlapping shapes do not show through each other. The row's background is already down and
    // stays at full strength. Each push needs the pop below, under the same flag.
    if (dim) cairo_push_group(cr);
    if (e.isFolder) FolderIcon(cr, rowsLeft + 6, y + 2, up);
    else FileIcon(cr, rowsLeft + 7, y + 2);
    int textLeft = rowsLeft + 28;
    uint32_t ink = selected ? chrome::kHiliteText : dim ? chrome::kDisabledText : chrome::kText;
    // Cut in the middle, so that both the start of a long name and its extension stay readable.
    DrawLine(cr, DisplayName(e.name), textLeft, y, rowsRight - textLeft - 6, l.rowHeight, chrome::Ellipsize::Middle, ink);
    if (dim) {
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, 0.55);
    }
  }
  // The clip ends where the scroll bar begins, so it must be lifted before the bar is drawn.
  cairo_restore(cr);

  Rect bar{SInt16(l.scrollBar.top + 1), l.scrollBar.left, SInt16(l.scrollBar.bottom - 1),
           SInt16(l.scrollBar.right - 1)};
  FillRect(cr, bar, kTrack);
  FillRect(cr, Rect{bar.top, bar.left, bar.bottom, SInt16(bar.left + 1)}, 0xD0D0D0);
  Rect thumb = ChooserThumb(s, l);
  // An empty thumb means there is none to draw; the dialog's MouseDown makes the same test before
  // scrolling by it.
  if (!EmptyRect(&thumb)) {
    chrome::RoundedRect(cr, thumb.left + 0.5, thumb.top + 0.5, thumb.right - thumb.left - 1.0,
                        thumb.bottom - thumb.top - 1.0, 4);
    chrome::SetColor(cr, kThumb);
    cairo_fill(cr);
  }
}

}  // namespace

void DrawChooser(cairo_t* cr, const ChooserState& s, const ChooserLayout& l, ChooserPress pressed,
                 const PreviewView& preview) {
  cairo_save(cr);
  // Replaces every pixel outright, alpha included, since the dialog redraws into the same surface.
  // The operator must go back to OVER afterwards, or soft edges and translucent fills would
  // overwrite what lies beneath them.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  chrome::SetColor(cr, chrome::kDialogBack);
  cairo_paint(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

  if (s.locationOpen) {
    // The location field: the typed path, its selection and its caret, scrolled so that the caret
    // stays in view.
    Frame(cr, l.title, chrome::kButtonFace);
    FillRect(cr, Rect{SInt16(l.title.bottom - 2), SInt16(l.title.left + 1), SInt16(l.title.bottom - 1),
                      SInt16(l.title.right - 1)}, chrome::kHilite);
    const std::string& text = s.location;
    // Caret and anchor are byte offsets, held to the text's length here. The anchor may lie on
    // either side of the caret, so the two are sorted into `from` and `to`.
    size_t caret = std::min(s.locationCaret, text.size());
    size_t from = std::min(caret, std::min(s.locationAnchor, text.size()));
    size_t to = std::max(caret, std::min(s.locationAnchor, text.size()));
    auto widthTo = [&text](size_t at) { return chrome::TextWidth(text.substr(0, at), chrome::Font::Regular); };
    int width = l.title.right - l.title.left - 16;
    int caretX = widthTo(caret);
    // With 300 pixels of room and the caret at 350, the text moves left by 52 and the caret lands
    // at 298, just inside. A caret at 100 gives 0, and the text stays at its margin.
    int scroll = std::max(0, caretX - width + 2);
    int x0 = l.title.left + 8 - scroll;
    cairo_save(cr);
    // Stops just above the highlighted line at the foot of the field, so scrolled text cannot run
    // over it or the border.
    cairo_rectangle(cr, l.title.left + 2, l.title.top + 1, l.title.right - l.title.left - 4,
                    l.title.bottom - l.title.top - 3);
    cairo_clip(cr);
    bool selection = from != to;
    if (selection) {
      FillRect(cr, Rect{SInt16(l.title.top + 4), SInt16(x0 + widthTo(from)), SInt16(l.title.bottom - 5),
                        SInt16(x0 + widthTo(to) + 1)}, kSelectedText);
    }
    // The raw text, not DisplayName, whose replacements would put the caret and selection out of
    // step with the widths measured above. The huge width keeps the line from getting an ellipsis;
    // the clip does the cutting.
    DrawLine(cr, text, x0, l.title.top, 32000, l.title.bottom - l.title.top, chrome::Ellipsize::End, chrome::kText);
    if (!selection) {
      FillRect(cr, Rect{SInt16(l.title.top + 5), SInt16(x0 + caretX), SInt16(l.title.bottom - 5),
                        SInt16(x0 + caretX + 1)}, chrome::kText);
    }
    cairo_restore(cr);
  } else {
    DrawLine(cr, DisplayName(s.folder), l.title.left, l.title.top, l.title.right - l.title.left,
             l.title.bottom - l.title.top, chrome::Ellipsize::Start, chrome::kText, true);
  }
  DrawPlaces(cr, s, l);
  DrawList(cr, s, l);
  DrawPreview(cr, s, l, preview);
  if (!s.hint.empty()) {
    DrawLine(cr, s.hint, l.hint.left, l.hint.top, l.hint.right - l.hint.left, l.hint.bottom - l.hint.top,
             chrome::Ellipsize::End, chrome::kText);
  }
  if (!s.notice.empty()) {
    // Wrapped rather than cut; one line sits in the middle of the buttons' height.
    cairo_save(cr);
    cairo_rectangle(cr, l.notice.left, l.notice.top, l.notice.right - l.notice.left, l.notice.bottom - l.notice.top);
    cairo_clip(cr);
    int lineH = chrome::LineHeight(chrome::Font::Regular);
    int width = l.notice.right - l.notice.left;
    bool oneLine = chrome::TextWidth(s.notice, chrome::Font::Regular) <= width;
    int top = oneLine ? (l.notice.top + l.notice.bottom - lineH) / 2 : (l.notice.top + l.notice.bottom) / 2 - lineH;
    chrome::DrawWrappedText(cr, s.notice, chrome::Font::Regular, l.notice.left, top, width, false, kProblem);
    cairo_restore(cr);
  }

  switch (s.focus) {
    // With the field closed the title is plain text, so it gets no ring.
    case ChooserFocus::Location: if (s.locationOpen) FocusRing(cr, l.title, 3); break;
    case ChooserFocus::Places: FocusRing(cr, l.places, 3); break;
    case ChooserFocus::List: FocusRing(cr, l.list, 3); break;
    case ChooserFocus::Cancel: FocusRing(cr, l.cancelButton, 6); break;
    case ChooserFocus::Open: FocusRing(cr, l.openButton, 6); break;
  }
  chrome::DrawButton(cr, l.cancelButton, "Cancel", false, pressed == ChooserPress::Cancel);
  chrome::DrawButton(cr, l.openButton, "Open", true, pressed == ChooserPress::Open);
  if (!ChooserCanOpen(s)) {
    // Dimmed: nothing is selected to open.
    Rect r = l.openButton;
    // A 60% wash of the dialog's background over the finished button, so this has to come after
    // DrawButton. ChooserCanOpen is also what MouseDown asks before it tracks a press here.
    FillRect(cr, r, chrome::kDialogBack, 0.6);
  }
  cairo_restore(cr);
}

// Words for a share given in thousandths; a negative value gives an empty string, and DrawPreview
// then leaves the line out. From 10 up it rounds to the nearest percent: 14 gives 1%, 15 gives 2%.
// Values 1 to 9 are worded apart, so that a small share never reads as 0%.
std::string ChooserKeyedWords(int permille) {
  if (permille < 0) return std::string();
  if (permille == 0) return "No pure green: nothing will be transparent";
  if (permille < 10) return "Under 1% pure green, to be transparent";
  return "About " + std::to_string((permille + 5) / 10) + "% pure green, to be transparent";
}

}  // namespace navigation
