// Drawing of the chooser's content, on Cairo with Pango.
#pragma once

#include <cairo.h>

#include "platform/navigation/dialog_model.h"

namespace navigation {

enum class ChooserPress { None, Open, Cancel };

// Paints the whole content (kChooserWidth × kChooserHeight) into `cr`, a native ARGB32 surface.
void DrawChooser(cairo_t* cr, const ChooserState& s, const ChooserLayout& layout, ChooserPress pressed);

}  // namespace navigation
