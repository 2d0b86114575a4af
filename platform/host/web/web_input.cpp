// The page's events into the host's queue. The listeners are the page's own (installed once the
// host is made); each calls one of the exported functions below, which queue the input and cut
// the program's wait short.
#include <emscripten.h>

#include <string>

#include "platform/host/web/web_host.h"
#include "platform/host/web/web_keys.h"

namespace {

void Queue(const host::Input& in) {
  if (webhost::Current()) webhost::Current()->Push(in);
}

EM_JS(void, JsListen, (), {
  const canvas = Module['canvas'];
  const flags = e => (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) | (e.metaKey ? 8 : 0);
  // CSS pixels on the canvas to screen pixels.
  const at = e => {
    const r = canvas.getBoundingClientRect();
    return [Math.floor((e.clientX - r.left) * canvas.width / r.width),
            Math.floor((e.clientY - r.top) * canvas.height / r.height)];
  };
  let down = false;
  canvas.addEventListener('mousedown', e => {
    if (e.button !== 0) return;
    down = true;
    const [x, y] = at(e);
    Module['_rl_mouse'](0, x, y, e.detail >= 2 ? 2 : 1, flags(e));
    e.preventDefault();
    canvas.focus();
  });
  // Releases and moves outside the canvas belong to a press that started on it.
  window.addEventListener('mouseup', e => {
    if (e.button !== 0 || !down) return;
    down = false;
    const [x, y] = at(e);
    Module['_rl_mouse'](1, x, y, 1, flags(e));
  });
  window.addEventListener('mousemove', e => {
    const [x, y] = at(e);
    if (!down && (x < 0 || y < 0 || x >= canvas.width || y >= canvas.height)) return;
    Module['_rl_mouse'](2, x, y, 1, flags(e));
  });
  canvas.addEventListener('wheel', e => {
    const [x, y] = at(e);
    if (e.deltaY !== 0) Module['_rl_wheel'](e.deltaY < 0 ? 1 : -1, x, y, flags(e));
    e.preventDefault();
  }, {passive: false});
  canvas.addEventListener('contextmenu', e => e.preventDefault());
  const key = (kind, e) => {
    const size = lengthBytesUTF8(e.key) + 1;
    const name = _malloc(size);
    stringToUTF8(e.key, name, size);
    const used = Module['_rl_key'](kind, name, flags(e));
    _free(name);
    // Keys the program takes do not also scroll the page or close the tab.
    if (used) e.preventDefault();
  };
  window.addEventListener('keydown', e => key(e.repeat ? 4 : 3, e));
  window.addEventListener('keyup', e => key(5, e));
  window.addEventListener('resize', () => Module['_rl_page_changed']());
  document.addEventListener('visibilitychange', () => Module['_rl_page_changed']());
});

// ?test=LIST: the test mode on a virtual clock; ?ticks: the same hooks on the real clock (the
// benchmarks). 0 for neither, 1 for ticks, 2 for test.
EM_JS(int, JsTestMode, (), {
  const q = new URLSearchParams(location.search);
  return q.has('test') ? 2 : q.has('ticks') ? 1 : 0;
});

}  // namespace

extern "C" {

// kind: 0 down, 1 up, 2 move.
EMSCRIPTEN_KEEPALIVE void rl_mouse(int kind, int x, int y, int clicks, unsigned flags) {
  host::Input in;
  in.kind = kind == 0 ? host::InputKind::MouseDown : kind == 1 ? host::InputKind::MouseUp : host::InputKind::MouseMove;
  in.x = x;
  in.y = y;
  in.clicks = clicks;
  in.modifiers = webhost::ModifiersOfPage(flags);
  Queue(in);
}

EMSCRIPTEN_KEEPALIVE void rl_wheel(int wheel, int x, int y, unsigned flags) {
  host::Input in;
  in.kind = host::InputKind::Wheel;
  in.x = x;
  in.y = y;
  in.wheel = wheel;
  in.modifiers = webhost::ModifiersOfPage(flags);
  Queue(in);
}

// kind: 3 down, 4 repeat, 5 up. Returns whether the key is one the program takes.
EMSCRIPTEN_KEEPALIVE int rl_key(int kind, const char* name, unsigned flags) {
  uint32_t character = webhost::CharacterOfKey(name ? name : "");
  if (character == 0) return 0;
  host::Input in;
  in.kind = kind == 3 ? host::InputKind::KeyDown : kind == 4 ? host::InputKind::AutoKey : host::InputKind::KeyUp;
  in.character = character;
  in.modifiers = webhost::ModifiersOfPage(flags);
  Queue(in);
  return 1;
}

// A file the page copied into the virtual file system (a drop, or the file picker's answer).
EMSCRIPTEN_KEEPALIVE void rl_drop(const char* path) {
  host::Input in;
  in.kind = host::InputKind::DropFile;
  in.path = path ? path : "";
  Queue(in);
}

EMSCRIPTEN_KEEPALIVE void rl_page_changed() {
  if (webhost::Current()) {
    webhost::Current()->PageChanged();
  }
}

}  // extern "C"

// The page's test mode, linked in beside the host (web/test_mode.cpp).
extern "C" void rl_install_test_mode();

host::Host* host::CreateDefaultHost() {
  int mode = JsTestMode();
  auto* h = new webhost::WebHost(mode == 2);
  if (mode) rl_install_test_mode();
  JsListen();
  return h;
}
