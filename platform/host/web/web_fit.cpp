// The screen's size for the page: plain arithmetic, apart from the rest of the host so that the
// desktop build's tests check it too.
#include <algorithm>
#include <cmath>

#include "platform/host/web/web_host.h"

namespace webhost {

ScreenFit FitScreen(double cssWidth, double cssHeight, double devicePixelRatio) {
  ScreenFit fit;
  if (!(devicePixelRatio > 0)) devicePixelRatio = 1;
  fit.factor = std::max(1, int(std::lround(devicePixelRatio)));
  fit.width = std::max(kMinWidth, int(std::floor(cssWidth * devicePixelRatio / fit.factor)));
  fit.height = std::max(kMinHeight, int(std::floor(cssHeight * devicePixelRatio / fit.factor)));
  return fit;
}

}  // namespace webhost
