// The browser host: the toolbox's screen on a canvas that fills the page. Its parts: the canvas,
// the clock and the wait (web_host.cpp), input from the page's events (web_input.cpp, with the key
// names in web_keys.cpp), and the page itself (page/), whose script owns the file picker, drops
// and the notice shown once the program has quit.
//
// There is one thread. A wait returns to the browser (the build unwinds and rewinds the stack
// around it), and the page's event handlers queue input meanwhile and cut the wait short.
//
// The canvas has one pixel for each screen pixel and is shown at a whole number of device pixels
// for each, as the SDL host enlarges, so it stays crisp at every device pixel ratio. Only the
// areas the Window Manager reports changed are sent to it. While the tab is hidden nothing is.
//
// The program's end (Shutdown) shows the page's notice and never returns: the run stops there.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/host/host.h"

namespace webhost {

// The smallest screen, whatever the page's size: the page scrolls below it.
constexpr int kMinWidth = 640;
constexpr int kMinHeight = 480;

// The screen for a page of `cssWidth` × `cssHeight` CSS pixels at `devicePixelRatio`: each screen
// pixel covers `factor` device pixels, the whole number nearest the ratio (at least 1).
struct ScreenFit {
  int width = 0, height = 0, factor = 1;
};
ScreenFit FitScreen(double cssWidth, double cssHeight, double devicePixelRatio);

class WebHost : public host::Host {
 public:
  // `virtualClock`: time moves only while the program waits with nothing to do, as on the
  // headless host, so that a frame is known by its number (the page's test mode).
  explicit WebHost(bool virtualClock);

  int ScreenWidth() const override { return fit_.width; }
  int ScreenHeight() const override { return fit_.height; }
  void Present(const uint32_t* pixels, int stride, host::Area changed) override;
  bool NextInput(host::Input* input) override;
  void WaitUntil(int64_t deadlineNs) override;
  int64_t NowNs() override;
  bool Showing() const override;
  void Shutdown(int status) override;
  bool CanPickFile() const override { return true; }
  void PickFile() override;

  // From the page's handlers, between the program's own steps.
  void Push(const host::Input& input);
  // Resized or shown again: the wait ends, and the toolbox is told before the next input.
  void PageChanged();

 private:
  void Refit();
  void TellToolbox();

  bool virtualClock_;
  int64_t now_ = 0;  // the virtual clock
  ScreenFit fit_;
  bool pageChanged_ = false;   // resized or shown again: told between inputs
  bool wasShowing_ = true;
  std::vector<uint8_t> rgba_;  // one changed area, as the canvas takes it
  std::deque<host::Input> inputs_;
};

WebHost* Current();

}  // namespace webhost
