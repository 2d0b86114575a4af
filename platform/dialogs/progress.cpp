/*
 * Paints a line of text and a bar into a pixel buffer of its own with cairo, then copies the whole
 * buffer to a modal window and flushes it. A load drives this through one callback: open notes the
 * time, percent updates create the window once the load has run long enough and then move the bar,
 * and close takes it down. The load's window and start time are kept between those calls, so an
 * open must come before its updates.
 */
#include "platform/dialogs/progress.h"

#include <chrono>
#include <cstdlib>

#include "platform/chrome/chrome.h"
#include "platform/host/host.h"
#include "platform/importers/importers.h"
#include "platform/windows/windows.h"

namespace dialogs {

struct ProgressWindow {
  WindowRef window = nullptr;
  uint32_t* pixels = nullptr;
  std::string text;
  int filled = -1;  // pixels of the bar drawn filled
};

namespace {

constexpr int kWidth = 340, kHeight = 74, kMargin = 18, kBarTop = 44, kBarHeight = 10;
std::string gShown;

void Draw(ProgressWindow* p) {
  cairo_surface_t* surface = chrome::WrapPixels(p->pixels, kWidth, kHeight, kWidth * 4);
  cairo_t* cr = cairo_create(surface);
  chrome::SetColor(cr, chrome::kDialogBack);
  cairo_paint(cr);
  cairo_save(cr);
  // Clips the text to x 18 to 322 and y 0 to 40, so a long file name is cut at the margin and
  // stays clear of the bar.
  cairo_rectangle(cr, kMargin, 0, kWidth - 2 * kMargin, kBarTop - 4);
  cairo_clip(cr);
  chrome::DrawText(cr, p->text, chrome::Font::Regular, kMargin, 16, chrome::kText);
  cairo_restore(cr);
  const int barWidth = kWidth - 2 * kMargin;
  chrome::RoundedRect(cr, kMargin + 0.5, kBarTop + 0.5, barWidth - 1, kBarHeight - 1, 4);
  chrome::SetColor(cr, chrome::kButtonFace);
  cairo_fill_preserve(cr);
  chrome::SetColor(cr, chrome::kButtonBorder);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
  if (p->filled > 0) {
    chrome::RoundedRect(cr, kMargin + 1, kBarTop + 1, p->filled < 2 ? 2 : p->filled, kBarHeight - 2, 3.5);
    chrome::SetColor(cr, chrome::kHilite);
    cairo_fill(cr);
  }
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  // Rect takes top, left, bottom, right, so the height comes before the width.
  Rect all{0, 0, SInt16(kHeight), SInt16(kWidth)};
  windows::CopyNativeToPort(p->pixels, kWidth * 4, p->window, all);
  windows::FlushWindow(p->window, all);
}

}  // namespace

ProgressWindow* ShowProgress(const std::string& text) {
  auto* p = new (std::nothrow) ProgressWindow;
  if (!p) return nullptr;
  // If this fails, no window is made and the check below cleans up for both failures.
  p->pixels = static_cast<uint32_t*>(std::calloc(size_t(kWidth) * kHeight, 4));
  GrafPtr saved;
  GetPort(&saved);
  if (p->pixels) p->window = windows::NewModalWindow(Rect{0, 0, SInt16(kHeight), SInt16(kWidth)}, nullptr);
  if (!p->window) {
    std::free(p->pixels);
    delete p;
    SetPort(saved);
    return nullptr;
  }
  p->text = text;
  p->filled = 0;
  Draw(p);
  SetPort(saved);
  gShown = text;
  host::Trace(("progress " + text).c_str());
  return p;
}

void SetProgress(ProgressWindow* p, double fraction) {
  if (!p) return;
  // Written as a negation so that NaN also becomes 0; converting NaN to int would be undefined.
  if (!(fraction > 0)) fraction = 0;
  if (fraction > 1) fraction = 1;
  // The bar's inside is 340 - 36 - 2 = 302 pixels wide, so 0.5 gives 151, and 0.501 also truncates
  // to 151 and draws nothing.
  const int filled = int(fraction * (kWidth - 2 * kMargin - 2));
  if (filled == p->filled) return;
  p->filled = filled;
  GrafPtr saved;
  GetPort(&saved);
  Draw(p);
  SetPort(saved);
}

void HideProgress(ProgressWindow* p) {
  if (!p) return;
  GrafPtr saved;
  GetPort(&saved);
  DisposeWindow(p->window);
  SetPort(saved);
  std::free(p->pixels);
  delete p;
  gShown.clear();
}

std::string ProgressShown() { return gShown; }

namespace {

// A load short enough to be over before this shows no window at all.
std::chrono::milliseconds gProgressAfter{200};

ProgressWindow* gLoad = nullptr;
std::chrono::steady_clock::time_point gLoadStart;

OSErr LoadProgress(short message, Fixed completeness, long) {
  switch (message) {
    case codecProgressOpen:
      gLoadStart = std::chrono::steady_clock::now();
      break;
    case codecProgressUpdatePercent:
      if (!gLoad) {
        if (std::chrono::steady_clock::now() - gLoadStart < gProgressAfter) break;
        const std::string name = importers::DrawingName();
        gLoad = ShowProgress("Opening " + (name.empty() ? std::string("picture") : name) + "\u2026");
      }
      // gLoad is still null if the window could not be made; the call then does nothing and the
      // next update tries again.
      SetProgress(gLoad, Fix2X(completeness));
      break;
    case codecProgressClose:
      HideProgress(gLoad);
      gLoad = nullptr;
      break;
    default:
      break;
  }
  return noErr;
}

}  // namespace

void InstallLoadProgress() { importers::SetDefaultProgressProc(LoadProgress, 0); }

void SetLoadProgressAfter(int milliseconds) { gProgressAfter = std::chrono::milliseconds(milliseconds); }

}  // namespace dialogs
