// The Window Manager's own view of a window; only platform/windows/ includes this.
//
// A WindowRef is not the record's address: it is a 32-bit value the Window Manager hands out from
// its table (slot and generation), so it fits an event record's message wherever the record lies,
// and a ref to a disposed window never names the window made after it in the same slot.
#pragma once

#include <pixman.h>

#include <string>

#include "platform/windows/windows.h"

namespace windows {

struct Record {
  WindowRef ref = nullptr;         // what NewCWindow gave for this record
  GrafPort port{};                 // over `content`
  UInt32* content = nullptr;       // big-endian ARGB words, `width` x `height`
  pixman_image_t* contentImage = nullptr;
  int width = 0, height = 0;
  uint32_t* frame = nullptr;       // native ARGB, the structure's size
  pixman_image_t* frameImage = nullptr;
  int frameWidth = 0, frameHeight = 0;

  Rect bounds{};                   // content, global
  std::string title;               // UTF-8
  short procID = 0;
  bool hasTitleBar = true;
  bool hasClose = false;
  bool hasZoom = false;
  bool modal = false;
  bool visible = false;
  bool active = false;
  WindowPartCode pressed = inNoWindow;  // box drawn pressed during TrackBox
  long refCon = 0;

  bool zoomed = false;             // in the standard state
  Rect userState{};

  Rect invalid{};                  // update area, local; empty when none
  pixman_region32_t visRgn;        // global: content not covered by anything in front

  Record* next = nullptr;          // the window behind

  // While drawing goes straight onto the screen (the content shown whole, nothing in front of
  // it): where it is shown, on which screen. The store lags behind until it is settled.
  bool onScreen = false;
  Rect shownAt{};                  // global
  const uint32_t* shownPixels = nullptr;
  uint64_t shownGeneration = 0;
};

// The record `window` names, or NULL for a ref the Window Manager never gave or one whose window
// is disposed of.
Record* RecordOf(WindowRef window);
inline bool IsWindow(WindowRef window) { return RecordOf(window) != nullptr; }

// Windows front to back.
Record* FirstWindow();

// Structure (frame, title bar and content) in global coordinates.
Rect StructureOf(const Record* w);
// Redraws the frame image (after a change of size, title, activation or a pressed box).
void DrawFrame(Record* w);
// The screen's address of the window's content, for a context to draw there in place of the
// store (and its row length in bytes), while the screen shows the whole content with nothing in
// front of it; NULL otherwise. The screen is brought up to the store first.
UInt32* ShowInPlace(Record* w, long* rowBytes);
// Brings the store up to what was drawn on the screen, and leaves drawing to the store again.
void SettleStore(Record* w);

// Works out every window's visible content after a change of stacking, position or layers.
void RecalcVisible();
// Repaints `globalArea` of the screen from the desktop, the windows and the layers, and presents.
void ComposeArea(const Rect& globalArea);
// Makes sure the screen matches the host's size (composing it whole when it is new).
void EnsureScreen();
void ReleaseScreen();
void ReleaseLayers();

Rect UnionRect(const Rect& a, const Rect& b);
Rect SectRect(const Rect& a, const Rect& b);
bool PointIn(Point p, const Rect& r);

}  // namespace windows
