// Drawing helpers for the toolbox's own chrome (window frames, the menu bar, menus, alerts), on
// Cairo. Surfaces are native premultiplied ARGB32; text is UTF-8. Text is laid out by Pango on the
// desktop (text_pango.cpp) and by HarfBuzz over FreeType in the browser (text_web.cpp).
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/types/types.h"

namespace chrome {

// Colours, 0xRRGGBB.
enum : uint32_t {
  kDesktop = 0x8A8F96,
  kMenuBar = 0xF4F4F4,
  kMenuBarLine = 0xA8A8A8,
  kMenuBack = 0xFBFBFB,
  kMenuBorder = 0x9C9C9C,
  kHilite = 0x3474D8,
  kHiliteText = 0xFFFFFF,
  kText = 0x1C1C1C,
  kDisabledText = 0xA0A0A0,
  kSeparator = 0xD6D6D6,
  kTitleActiveTop = 0xEAEAEA,
  kTitleActiveBottom = 0xCFCFCF,
  kTitleInactive = 0xF3F3F3,
  kTitleInactiveText = 0x9C9C9C,
  kFrame = 0x6E6E6E,
  kFrameInactive = 0xAAAAAA,
  kCloseBox = 0xEC5F57,
  kCloseBoxPressed = 0xAF3B35,
  kZoomBox = 0x5EC254,
  kZoomBoxPressed = 0x3B8B33,
  kBoxInactive = 0xCDCDCD,
  kDialogBack = 0xEDEDED,
  kButtonFace = 0xFFFFFF,
  kButtonBorder = 0x8E8E8E,
};

enum class Font { Regular, Bold, Small };

// A Cairo surface over caller's pixels (native ARGB32, `strideBytes` a row). Destroy it after use.
cairo_surface_t* WrapPixels(uint32_t* pixels, int width, int height, int strideBytes);

void SetColor(cairo_t* cr, uint32_t rgb, double alpha = 1.0);
// Adds a rectangle with corners rounded by radius r to the path.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r);

int TextWidth(const std::string& text, Font font);
// Line height of a font, in pixels.
int LineHeight(Font font);
// One line, its top at `top`.
void DrawText(cairo_t* cr, const std::string& text, Font font, double left, double top, uint32_t rgb);
// Text wrapped to `width`, centred when `centred`; returns the height used.
int DrawWrappedText(cairo_t* cr, const std::string& text, Font font, double left, double top, int width,
                    bool centred, uint32_t rgb);

// Where a line too long for its box loses its text to an ellipsis.
enum class Ellipsize { End, Middle, Start };
// One line in a box `width` by `height` at (left, top), cut with an ellipsis where it does not
// fit, on a baseline placed from the face's own metrics (so lines of any script share it), left
// aligned whatever its direction.
void DrawLine(cairo_t* cr, const std::string& text, Font font, double left, double top, int width, int height,
              Ellipsize ellipsize, uint32_t rgb);

// Unicode text helpers the chrome's layout engine already carries.
// `bytes` as UTF-8, every invalid sequence replaced by U+FFFD.
std::string ValidUtf8(const std::string& bytes);
// Case folded, canonically decomposed, combining marks dropped: "Été" gives "ete".
std::string FoldedWithoutMarks(const std::string& text);
// One code point as UTF-8 (empty for one past U+10FFFF).
std::string Utf8OfCodePoint(uint32_t cp);

// A window frame over a surface the size of the window's structure (frame, title bar and content).
// The content area is left as it is.
struct FrameLook {
  const char* title = "";     // UTF-8
  bool hasTitleBar = true;
  bool active = true;
  bool hasClose = false;
  bool hasZoom = false;
  bool closePressed = false;
  bool zoomPressed = false;
  int titleBarHeight = 22;
  int frameWidth = 1;
};
void DrawWindowFrame(cairo_t* cr, int width, int height, const FrameLook& look);
// The boxes' hit rectangles in structure-local coordinates, for a structure `width` wide.
Rect CloseBoxRect(int width, const FrameLook& look);
Rect ZoomBoxRect(int width, const FrameLook& look);

// A push button; the default one is drawn filled with the highlight colour.
void DrawButton(cairo_t* cr, const Rect& bounds, const std::string& label, bool isDefault, bool pressed);

// Mac Roman (the toolbox's text encoding) to UTF-8 and back. Characters without a Mac Roman
// code become '?'.
std::string MacRomanToUtf8(const unsigned char* text, size_t length);
std::string Utf8ToMacRoman(const std::string& text);

}  // namespace chrome
