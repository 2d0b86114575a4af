// Drawing of the chooser's content, on Cairo with Pango.
#pragma once

#include <cairo.h>

#include "platform/navigation/dialog_model.h"
#include "platform/navigation/preview.h"

namespace navigation {

enum class ChooserPress { None, Open, Cancel };

struct PreviewView {
  const Preview* preview = nullptr;  // the selection's, once decoded
  bool waiting = false;              // a newer one is being decoded
};

// Paints the whole content (kChooserWidth × kChooserHeight) into `cr`, a native ARGB32 surface.
void DrawChooser(cairo_t* cr, const ChooserState& s, const ChooserLayout& layout, ChooserPress pressed,
                 const PreviewView& preview = PreviewView());

// What the preview says the animation will make transparent: only pure green is keyed, which a
// lossy JPEG or WebP of a green screen seldom keeps. Empty when it cannot be told (-1).
std::string ChooserKeyedWords(int permille);

}  // namespace navigation
