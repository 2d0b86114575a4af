// The page's test mode (index.html?test=1,50,150): the clock is virtual, as on the headless host,
// so that a frame is known by its number; the front window's pixels after each listed tick are
// kept for the page's script (Module.rlTest.frames[tick], RGBA rows), and the toolbox's trace
// lines ("chooser") go to the console. With ?ticks instead the clock is real, and the ticks are
// counted for the benchmarks (Module.rlTest.fired; chooserDrawnAt, the first present after the
// chooser came up, on the page's clock). Linked into the web build only.
#include <emscripten.h>

#include <algorithm>
#include <vector>

#include "platform/host/capture/png.h"
#include "platform/host/host.h"
#include "platform/test_hooks.h"
#include "platform/toolbox.h"

namespace webtest {
namespace {

std::vector<uint64_t> gTicks;

EM_JS(int, JsTestTicks, (uint32_t* ticks, int room), {
  const value = new URLSearchParams(location.search).get('test') || "";
  const list = value.split(',').map(Number).filter(n => Number.isInteger(n) && n > 0).slice(0, room);
  list.forEach((n, i) => setValue(ticks + 4 * i, n, 'i32'));
  Module['rlTest'] = {fired: 0, frames: {}};
  return list.length;
});

EM_JS(void, JsFired, (double fired), { Module['rlTest'].fired = fired; });

EM_JS(void, JsKeepFrame, (double tick, const uint8_t* rgba, int width, int height), {
  Module['rlTest'].frames[tick] = {width: width, height: height, rgba: HEAPU8.slice(rgba, rgba + width * height * 4)};
});

EM_JS(void, JsTrace, (const char* line), {
  const text = UTF8ToString(line);
  console.log('rotalune: ' + text);
  if (text === 'chooser' && !Module['rlTest'].chooserAt) {
    Module['rlTest'].chooserAt = performance.now();
    Module['onPresent'] = () => {
      Module['rlTest'].chooserDrawnAt = performance.now();
      Module['onPresent'] = null;
    };
  }
});

void AfterTick(uint64_t fired) {
  JsFired(double(fired));
  if (std::find(gTicks.begin(), gTicks.end(), fired) == gTicks.end()) return;
  WindowRef front = FrontWindow();
  testhooks::PortPixels p;
  if (!front || !testhooks::ReadPortPixels(GetWindowPort(front), &p)) return;
  std::vector<uint8_t> rgba = capture::PortRgba(capture::PortPixels{p.base, p.rowBytes, p.width, p.height, p.depth});
  JsKeepFrame(double(fired), rgba.data(), p.width, p.height);
}

}  // namespace
}  // namespace webtest

extern "C" {

// The front window's content on the screen, {left, top, right, bottom}; false with no window.
EMSCRIPTEN_KEEPALIVE int rl_test_front(int* content) {
  WindowRef front = FrontWindow();
  Rect bounds{};
  if (!front || GetWindowBounds(front, kWindowContentRgn, &bounds) != noErr) return 0;
  content[0] = bounds.left;
  content[1] = bounds.top;
  content[2] = bounds.right;
  content[3] = bounds.bottom;
  return 1;
}

// Called by the web host when the page asks for its test mode.
void rl_install_test_mode() {
  uint32_t ticks[16] = {};
  int n = webtest::JsTestTicks(ticks, 16);
  webtest::gTicks.assign(ticks, ticks + n);
  testhooks::SetAfterTickProc(webtest::AfterTick);
  host::SetTraceProc(webtest::JsTrace);
}

}  // extern "C"
