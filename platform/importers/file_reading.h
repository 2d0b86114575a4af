// Reading a picture file whole and choosing its decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/importers/decoder.h"
#include "platform/types/types.h"

namespace importers {

// The extension of the last component of `path`, as it is spelt; empty when it has none.
std::string ExtensionOfPath(const std::string& path);

// By content first; a decoder whose magic matches but that cannot read the header yields to the
// next. Then by extension (any case): formats without a magic number are found only that way.
const Decoder* ChooseDecoder(const uint8_t* data, size_t size, const std::string& extension, PictureInfo* info);

// The regular file at `path` whole; fnfErr when it cannot be opened, cantFindHandler when it is
// not a regular file or empty, memFullErr when it is too large to read whole.
OSErr ReadWholeFile(const std::string& path, std::unique_ptr<uint8_t[]>* bytes, size_t* size);

}  // namespace importers
