// For tests: forget the picture drawGraphic holds, so the next call loads one again.
#pragma once

namespace graphic {

// Releases the held picture (world, buffer, provider, image) at the start of the next
// drawGraphic call, which then behaves as the first call of the process.
void ResetForTesting();

}  // namespace graphic
