#include "platform/host/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

namespace webhost {
namespace {

WebHost* gHost = nullptr;

// The page's size in CSS pixels and its device pixel ratio.
EM_JS(void, JsPageSize, (double* width, double* height, double* ratio), {
  setValue(width, document.documentElement.clientWidth, 'double');
  setValue(height, document.documentElement.clientHeight, 'double');
  setValue(ratio, window.devicePixelRatio || 1, 'double');
});

// The canvas takes the screen's size in pixels and is shown at `factor` device pixels each.
EM_JS(void, JsSizeCanvas, (int width, int height, int factor), {
  const canvas = Module['canvas'];
  canvas.width = width;
  canvas.height = height;
  const css = factor / (window.devicePixelRatio || 1);
  canvas.style.width = (width * css) + 'px';
  canvas.style.height = (height * css) + 'px';
  Module['rlContext'] = canvas.getContext('2d', {alpha: false});
});

EM_JS(void, JsPut, (const uint8_t* rgba, int x, int y, int width, int height), {
  const bytes = new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4);
  Module['rlContext'].putImageData(new ImageData(bytes, width, height), x, y);
  if (Module['onPresent']) Module['onPresent']();
});

EM_JS(int, JsHidden, (), { return document.hidden ? 1 : 0; });

// Sleeps in the browser's event loop for `ms`, or until the page's input handlers call
// Module.rlWake().
EM_ASYNC_JS(void, JsWait, (double ms), {
  await new Promise(resolve => {
    const timer = setTimeout(resolve, ms);
    Module['rlWake'] = () => { clearTimeout(timer); resolve(); };
  });
  Module['rlWake'] = null;
});

EM_JS(void, JsWake, (), {
  if (Module['rlWake']) Module['rlWake']();
});

// The picker opens only during the page's handling of a press or a key, which the wait that
// follows it is still inside.
EM_JS(void, JsPickFile, (), {
  if (Module['pickFile']) Module['pickFile']();
});

EM_JS(void, JsQuit, (int status), {
  if (Module['onQuit']) Module['onQuit'](status);
});

// Never resolves: what the program would do after its end never runs, and the page stays as it is.
EM_ASYNC_JS(void, JsHalt, (), {
  await new Promise(() => {});
});

}  // namespace

WebHost* Current() { return gHost; }

WebHost::WebHost(bool virtualClock) : virtualClock_(virtualClock) {
  gHost = this;
  Refit();
}

void WebHost::Refit() {
  double width = 0, height = 0, ratio = 1;
  JsPageSize(&width, &height, &ratio);
  fit_ = FitScreen(width, height, ratio);
  JsSizeCanvas(fit_.width, fit_.height, fit_.factor);
}

void WebHost::TellToolbox() {
  bool showing = Showing();
  if (!pageChanged_ && showing == wasShowing_) return;
  pageChanged_ = false;
  bool shownAgain = showing && !wasShowing_;
  wasShowing_ = showing;
  ScreenFit before = fit_;
  Refit();
  // A new canvas size clears it; the toolbox presents the whole screen again.
  if (shownAgain || before.width != fit_.width || before.height != fit_.height || before.factor != fit_.factor)
    host::ScreenChanged();
}

void WebHost::Present(const uint32_t* pixels, int stride, host::Area changed) {
  if (!Showing()) return;
  int x0 = std::max(changed.x, 0), y0 = std::max(changed.y, 0);
  int x1 = std::min(changed.x + changed.width, fit_.width), y1 = std::min(changed.y + changed.height, fit_.height);
  if (x0 >= x1 || y0 >= y1) return;
  int w = x1 - x0, h = y1 - y0;
  rgba_.resize(size_t(w) * size_t(h) * 4);
  uint32_t* out = reinterpret_cast<uint32_t*>(rgba_.data());
  for (int y = y0; y < y1; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uint8_t*>(pixels) + size_t(y) * size_t(stride));
    // 0xAARRGGBB words to the bytes R, G, B, A (little-endian 0xAABBGGRR), opaque.
    for (int x = x0; x < x1; ++x) {
      uint32_t p = row[x];
      *out++ = 0xFF000000u | ((p & 0xFFu) << 16) | (p & 0xFF00u) | ((p >> 16) & 0xFFu);
    }
  }
  JsPut(rgba_.data(), x0, y0, w, h);
}

bool WebHost::NextInput(host::Input* input) {
  TellToolbox();
  if (inputs_.empty()) return false;
  *input = inputs_.front();
  inputs_.pop_front();
  return true;
}

void WebHost::Push(const host::Input& input) {
  inputs_.push_back(input);
  JsWake();
}

void WebHost::PageChanged() {
  pageChanged_ = true;
  JsWake();
}

void WebHost::WaitUntil(int64_t deadlineNs) {
  TellToolbox();
  if (!inputs_.empty()) return;
  if (virtualClock_) {
    // A wait with nothing scheduled stands for an hour, as on the headless host; the browser
    // still gets its turn, so the page's input arrives.
    constexpr int64_t kHour = 3600LL * 1000000000LL;
    now_ = std::max(now_, deadlineNs == INT64_MAX ? now_ + kHour : deadlineNs);
    JsWait(0);
    return;
  }
  int64_t left = deadlineNs == INT64_MAX ? int64_t(1) << 40 : deadlineNs - NowNs();
  // Rounded up: waking a little late is better than spinning through a last partial ms.
  double ms = left <= 0 ? 0.0 : std::ceil(double(left) / 1e6);
  JsWait(std::min(ms, 1e9));
}

int64_t WebHost::NowNs() {
  if (virtualClock_) return now_;
  return int64_t(emscripten_get_now() * 1e6);
}

bool WebHost::Showing() const { return !JsHidden(); }

// The program's end ends its run here rather than in the C library's exit, whose exception would
// surface on the page as an error from inside a resumed wait.
void WebHost::Shutdown(int status) {
  std::fflush(nullptr);
  JsQuit(status);
  JsHalt();
}

void WebHost::PickFile() { JsPickFile(); }

}  // namespace webhost
