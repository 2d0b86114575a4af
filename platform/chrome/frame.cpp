/*
 * Draws window frames and push buttons, and works out where the close and zoom boxes sit.
 * DrawWindowFrame clips to the border, fills it with the frame colour, lays the title bar over
 * that, then the boxes, and last the title in the room left between them. The box rectangles come
 * from the same functions callers use for hits, so drawing and clicking agree. Each drawing entry
 * point that changes the clip or operator saves and restores the Cairo state, so later drawing is
 * not affected.
 */
#include <algorithm>
#include <cmath>

#include "platform/chrome/chrome.h"

namespace chrome {

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Without a new sub-path, Cairo would draw a line from the current point to the first arc.
  cairo_new_sub_path(cr);
  // Four quarter circles from the top right round to the top left; Cairo adds the straight sides
  // between them. The radius should not exceed half the shorter side.
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

namespace {

constexpr int kBoxSize = 12;
constexpr int kBoxInset = 8;  // from the structure's side to the box

void DrawBox(cairo_t* cr, const Rect& r, uint32_t fill, bool pressed) {
  double cx = (r.left + r.right) / 2.0, cy = (r.top + r.bottom) / 2.0;
  // The radius is 5.5, and the one-pixel outline adds half a pixel, so the disc spans exactly
  // kBoxSize, 12 pixels.
  cairo_arc(cr, cx, cy, kBoxSize / 2.0 - 0.5, 0, 2 * M_PI);
  SetColor(cr, fill);
  // The path is kept, because the outline below strokes the same circle.
  cairo_fill_preserve(cr);
  SetColor(cr, 0x000000, pressed ? 0.45 : 0.25);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

}  // namespace

// The rectangle is one pixel larger than the box on each side. With the default look, top is 1 +
// (22 - 12) / 2 = 6 and left is 9, giving top 5, left 8, bottom 19, right 22.
Rect CloseBoxRect(int /*width*/, const FrameLook& look) {
  int top = look.frameWidth + (look.titleBarHeight - kBoxSize) / 2;
  int left = look.frameWidth + kBoxInset;
  return Rect{SInt16(top - 1), SInt16(left - 1), SInt16(top + kBoxSize + 1), SInt16(left + kBoxSize + 1)};
}

// Mirrors the close box from the right side: for a width of 200 with the default look, `right` is
// 191 and the rectangle runs from 178 to 192.
Rect ZoomBoxRect(int width, const FrameLook& look) {
  int top = look.frameWidth + (look.titleBarHeight - kBoxSize) / 2;
  int right = width - look.frameWidth - kBoxInset;
  return Rect{SInt16(top - 1), SInt16(right - kBoxSize - 1), SInt16(top + kBoxSize + 1), SInt16(right + 1)};
}

void DrawWindowFrame(cairo_t* cr, int width, int height, const FrameLook& look) {
  cairo_save(cr);
  int fw = look.frameWidth;
  // The border: the structure less the content, so content pixels are never touched.
  int contentTop = fw + (look.hasTitleBar ? look.titleBarHeight : 0);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_rectangle(cr, fw, contentTop, width - 2 * fw, height - contentTop - fw);
  // The content rectangle lies inside the first one, so its points are counted twice and the
  // even-odd rule leaves them out of the clip.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
  cairo_clip(cr);
  // Replaces what the pixels held, alpha included, instead of blending with it.
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  SetColor(cr, look.active ? kFrame : kFrameInactive);
  cairo_paint(cr);
  if (look.hasTitleBar) {
    double barTop = fw, barHeight = look.titleBarHeight;
    cairo_rectangle(cr, fw, barTop, width - 2 * fw, barHeight);
    if (look.active) {
      cairo_pattern_t* p = cairo_pattern_create_linear(0, barTop, 0, barTop + barHeight);
      auto stop = [p](double at, uint32_t rgb) {
        cairo_pattern_add_color_stop_rgb(p, at, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                                          (rgb & 0xFF) / 255.0);
      };
      stop(0, kTitleActiveTop);
      stop(1, kTitleActiveBottom);
      cairo_set_source(cr, p);
      cairo_fill(cr);
      cairo_pattern_destroy(p);
    } else {
      SetColor(cr, kTitleInactive);
      cairo_fill(cr);
    }
    // Hairline between the title bar and the content.
    cairo_rectangle(cr, fw, barTop + barHeight - 1, width - 2 * fw, 1);
    SetColor(cr, look.active ? 0xA6A6A6 : 0xCCCCCC);
    cairo_fill(cr);
    // Blending is needed from here on: the boxes' outlines are translucent and would otherwise
    // write see-through pixels into the bar.
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);

    int leftLimit = fw + 4, rightLimit = width - fw - 4;
    if (look.hasClose) {
      Rect r = CloseBoxRect(width, look);
      // An inactive window shows the grey fill even when the box is pressed; the press then shows
      // in the darker outline alone.
      DrawBox(cr, r, !look.active ? kBoxInactive : look.closePressed ? kCloseBoxPressed : kCloseBox,
              look.closePressed);
      leftLimit = r.right + 6;
    }
    if (look.hasZoom) {
      Rect r = ZoomBoxRect(width, look);
      DrawBox(cr, r, !look.active ? kBoxInactive : look.zoomPressed ? kZoomBoxPressed : kZoomBox,
              look.zoomPressed);
      rightLimit = r.left - 6;
    }
    // Title centred on the structure, pushed aside by the boxes when it is long.
    if (look.title && *look.title && rightLimit > leftLimit) {
      std::string title = look.title;
      int tw = TextWidth(title, Font::Bold);
      int th = LineHeight(Font::Bold);
      double x = (width - tw) / 2.0;
      // With width 200, both boxes and the default look, the limits are 28 and 172. A title 160
      // wide would start at 20, is moved to 28, and the clip cuts its end at 172.
      x = std::max<double>(x, leftLimit);
      cairo_save(cr);
      cairo_rectangle(cr, leftLimit, barTop, rightLimit - leftLimit, barHeight);
      cairo_clip(cr);
      // Rounded down to whole pixels, so the text does not start between two.
      DrawText(cr, title, Font::Bold, std::floor(x), barTop + std::floor((barHeight - th) / 2.0),
               look.active ? kText : kTitleInactiveText);
      cairo_restore(cr);
    }
  }
  cairo_restore(cr);
}

void DrawButton(cairo_t* cr, const Rect& b, const std::string& label, bool isDefault, bool pressed) {
  cairo_save(cr);
  // The half-pixel shift makes the one-pixel outline cover whole pixels: for sides at 10 and 90
  // the path runs from 10.5 to 89.5 and the stroke fills 10 to 90.
  double x = b.left + 0.5, y = b.top + 0.5, w = b.right - b.left - 1, h = b.bottom - b.top - 1;
  RoundedRect(cr, x, y, w, h, 5);
  uint32_t face = isDefault ? uint32_t(kHilite) : uint32_t(kButtonFace);
  if (pressed) face = isDefault ? 0x2458A8u : 0xD4D4D4u;
  SetColor(cr, face);
  cairo_fill_preserve(cr);
  SetColor(cr, isDefault ? 0x1F4F9Cu : uint32_t(kButtonBorder));
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  int tw = TextWidth(label, Font::Regular), th = LineHeight(Font::Regular);
  // Nothing clips the label, so one wider than the button runs out equally on both sides; callers
  // size the button to the text.
  DrawText(cr, label, Font::Regular, std::floor(b.left + (b.right - b.left - tw) / 2.0),
           std::floor(b.top + (b.bottom - b.top - th) / 2.0), isDefault ? uint32_t(kHiliteText) : uint32_t(kText));
  cairo_restore(cr);
}

}  // namespace chrome
