// The chooser's preview: a file decoded by the importers, shrunk to fit a box, keyed as the
// animation keys it, with a few words about it. Decoding runs on a worker thread so that moving
// through a folder of large photos never holds the dialog.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace navigation {

struct Preview {
  std::string path;
  bool drawn = false;             // pixels hold a picture (perhaps only partly decoded)
  int width = 0, height = 0;      // of `pixels`, at most the box asked for
  std::vector<uint32_t> pixels;   // native premultiplied ARGB32, keyed green transparent
  int pictureWidth = 0, pictureHeight = 0;
  std::string format;             // "JPEG", "PNG", ...
  bool sixteenBit = false;        // the animation holds it in 16-bit pixels
  std::string problem;            // why it cannot be opened, or empty
  // How much of it the animation will key out, in thousandths of the preview's pixels; -1 when a
  // decode cut short cannot say.
  int keyedPermille = -1;
};

// Decodes `path` into a box of at most boxWidth × boxHeight, now, on the calling thread. Uses
// only the importers' public calls and an offscreen world of its own, so it may run on any thread.
Preview MakePreview(const std::string& path, int boxWidth, int boxHeight);

// Jobs for the worker: each slot holds at most one waiting job, and a new request replaces the
// one waiting, so a selection that moves on never waits for the files it passed.
enum class PreviewSlot { Selection = 0, Notice = 1 };
// Asks for a preview; `ticket` comes back with the result.
void RequestPreview(PreviewSlot slot, uint64_t ticket, const std::string& path, int boxWidth, int boxHeight);
// A finished job, if there is one; never blocks.
bool TakePreview(PreviewSlot* slot, uint64_t* ticket, Preview* preview);
// Waits until no job is waiting or running (scripted runs, for captures that do not depend on
// the worker's speed).
void WaitForPreviews();

}  // namespace navigation
