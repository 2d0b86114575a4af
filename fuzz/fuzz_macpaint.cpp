// Any bytes through the macpaint decoder: probe, then decode at the probed size. Every document
// is 576 x 720 and its rows unpack as one stream before any is drawn, so the stream is unpacked
// whole and only the first rows drawn: the conversion to pixels has no branch on the data.
#include "fuzz/decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzDecoder(importers::kMacPaintDecoder, data, size, 8);
}
