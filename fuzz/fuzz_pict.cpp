// Any bytes through the pict decoder: probe, then decode at the probed size.
#include "fuzz/decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzDecoder(importers::kPictDecoder, data, size);
}
