// Mapping a picture file and choosing its decoder.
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
// `extension` in lower case (ASCII only, as the decoders list theirs).
std::string LowerExtension(const std::string& extension);
// Whether `d` lists `ext` (lower case, no dot) among its extensions.
bool HasExtension(const Decoder& d, const std::string& ext);

// By content first; a decoder whose magic matches but that cannot read the header yields to the
// next. Then by extension (any case): formats without a magic number are found only that way.
const Decoder* ChooseDecoder(const uint8_t* data, size_t size, const std::string& extension, PictureInfo* info);

// A regular file mapped read-only: its bytes are read from the page cache as a decoder touches
// them, and cost the process nothing until then. A file cut shorter while it is mapped reads as
// zeros past its new end (the decoder sees damage), instead of ending the process.
struct MappedFile {
  const uint8_t* data = nullptr;
  size_t size = 0;
  int fd = -1;  // kept open for the libraries, which read the file as they decode
  bool fromFile = true;  // false: read into memory of its own, where a file system cannot map
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();
  // Lets go of the pages read so far: a decoder reading on touches them again from the page
  // cache, so a load's resident file stays near what it reads between two calls.
  void DropResident() const;
  Source AsSource() const { return Source{data, size, fd}; }
};

// The regular file at `path`, mapped; fnfErr when it cannot be opened, cantFindHandler when it is
// not a regular file or empty, memFullErr when it cannot be mapped.
OSErr MapWholeFile(const std::string& path, std::unique_ptr<MappedFile>* file);

}  // namespace importers
