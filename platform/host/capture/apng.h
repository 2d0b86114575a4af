// Recordings as animated PNG files: every frame lossless 8-bit RGB, each shown for the same delay.
//
// Frames after the first carry only the rectangle that changed since the frame before (APNG keeps
// what a frame does not cover), which is most of what keeps a recording of a moving picture on a
// still background small. Alpha is dropped: screens and window contents are opaque.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "platform/host/capture/png.h"

namespace capture {

class ApngWriter {
 public:
  ApngWriter() = default;
  ~ApngWriter();  // finishes a recording that is still open
  ApngWriter(const ApngWriter&) = delete;
  ApngWriter& operator=(const ApngWriter&) = delete;

  // Starts a recording of width × height frames, each shown for delayNum / delayDen seconds.
  // False if the file cannot be made or the arguments are out of range.
  bool Open(const std::string& path, int width, int height, int delayNum = 1, int delayDen = 50);

  // Adds one frame. Every frame has the recording's size; false on a write failure or when no
  // recording is open.
  bool AddScreenFrame(const uint32_t* pixels, int stride);  // native 0xAARRGGBB, stride in bytes
  bool AddPortFrame(const PortPixels& pixels);               // exactly the recording's size
  bool AddRgbFrame(const uint8_t* rgb);                      // packed 8-bit RGB rows, no padding

  // Writes the frame count and closes the file. A recording without a frame is no valid PNG:
  // its file is removed and the result is false, as it is after any failed write.
  bool Finish();

  bool IsOpen() const { return file_ != nullptr; }
  uint32_t FrameCount() const { return frames_; }
  int Width() const { return width_; }
  int Height() const { return height_; }

 private:
  bool WriteFrame();
  bool WriteChunk(const char type[4], const uint8_t* data, size_t size, bool sequenced);
  void Abandon();

  FILE* file_ = nullptr;
  std::string path_;
  int width_ = 0;
  int height_ = 0;
  uint16_t delayNum_ = 1;
  uint16_t delayDen_ = 50;
  uint32_t frames_ = 0;
  uint32_t sequence_ = 0;
  long actlOffset_ = 0;  // where the acTL chunk starts, to write the frame count at the end
  bool failed_ = false;
  bool zlibReady_ = false;

  std::vector<uint8_t> current_;   // the frame being added, packed RGB
  std::vector<uint8_t> previous_;  // the frame before it
  std::vector<uint8_t> filtered_;  // the changed rectangle as filtered scanlines
  std::vector<uint8_t> zeros_;     // the row above a frame's first row
  std::vector<uint8_t> deflated_;
  z_stream zlib_{};
};

}  // namespace capture
