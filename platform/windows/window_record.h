// The Window Manager's own view of a window; only platform/windows/ includes this.
#pragma once

#include <pixman.h>

#include <string>

#include "platform/windows/windows.h"

struct OpaqueWindowPtr {
  GrafPort port;                   // over `content`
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

  OpaqueWindowPtr* next = nullptr;  // the window behind
};

namespace windows {

// Windows front to back.
WindowRef FirstWindow();
bool IsWindow(WindowRef window);

// Structure (frame, title bar and content) in global coordinates.
Rect StructureOf(WindowRef window);
// Redraws the frame image (after a change of size, title, activation or a pressed box).
void DrawFrame(WindowRef window);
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

// Allocation of records at addresses that fit an event record's 32-bit message.
void* AllocateRecord(size_t size);
void FreeRecord(void* record, size_t size);

}  // namespace windows
