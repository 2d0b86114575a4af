// The browser host's plain parts, built here as well: the screen's fit to the page and the keys.
#include <gtest/gtest.h>

#include "platform/host/host.h"
#include "platform/host/web/web_host.h"
#include "platform/host/web/web_keys.h"

namespace {

TEST(WebHost, TheScreenIsThePageOverAWholeNumberOfDevicePixels) {
  struct Case {
    double width, height, ratio;
    int screenWidth, screenHeight, factor;
  } cases[] = {
      {1100, 800, 1, 1100, 800, 1},
      {1100, 800, 2, 1100, 800, 2},     // each screen pixel is 2 × 2 device pixels
      {1100, 800, 1.25, 1375, 1000, 1}, // nearest whole factor 1: the screen takes every device pixel
      {1100, 800, 1.5, 825, 600, 2},    // 1650 × 1200 device pixels over 2
      {1000.5, 700.7, 3, 1000, 700, 3}, // partial pixels left out
      {300, 200, 1, 640, 480, 1},       // never below the smallest screen
      {1100, 800, 0, 1100, 800, 1},     // a page without a ratio counts as 1
  };
  for (const Case& c : cases) {
    webhost::ScreenFit fit = webhost::FitScreen(c.width, c.height, c.ratio);
    EXPECT_EQ(fit.width, c.screenWidth) << c.width << "x" << c.height << " at " << c.ratio;
    EXPECT_EQ(fit.height, c.screenHeight) << c.width << "x" << c.height << " at " << c.ratio;
    EXPECT_EQ(fit.factor, c.factor) << c.ratio;
  }
}

TEST(WebHost, KeyNamesBecomeTheToolboxsCharacterCodes) {
  struct Case {
    const char* key;
    uint32_t code;
  } cases[] = {
      {"q", 'q'}, {"Q", 'Q'}, {"1", '1'}, {" ", ' '}, {"Enter", 13}, {"Escape", 27}, {"Backspace", 8},
      {"Tab", 9}, {"ArrowLeft", 28}, {"ArrowRight", 29}, {"ArrowUp", 30}, {"ArrowDown", 31},
      {"Home", 1}, {"End", 4}, {"PageUp", 11}, {"PageDown", 12}, {"Delete", 127},
      {"F10", 0x6D10}, {"F1", 16}, {"F12", 16}, {"F", 'F'},
      {"\xC3\xA9", 0x8E},        // é in Mac Roman
      {"\xE2\x82\xAC", 0xDB},    // €
      {"\xD7\xA9", 0x5E9},       // ש has no Mac Roman code: Unicode
      {"Shift", 0}, {"Control", 0}, {"Dead", 0}, {"", 0}, {"ab", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(webhost::CharacterOfKey(c.key), c.code) << c.key;
}

TEST(WebHost, ControlAndTheLogoKeyAreBothTheCommandKey) {
  using namespace webhost;
  EXPECT_EQ(ModifiersOfPage(kPageControl), host::kModCmd | host::kModControl);
  EXPECT_EQ(ModifiersOfPage(kPageMeta), host::kModCmd);
  EXPECT_EQ(ModifiersOfPage(kPageShift | kPageAlt), host::kModShift | host::kModOption);
  EXPECT_EQ(ModifiersOfPage(0), 0);
}

}  // namespace
