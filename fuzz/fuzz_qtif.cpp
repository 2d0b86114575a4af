// Any bytes through the qtif decoder: probe, then decode at the probed size.
#include "fuzz/decoder_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzzing::FuzzDecoder(importers::kQtifDecoder, data, size);
}
