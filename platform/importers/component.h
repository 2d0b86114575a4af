// The importer's record and the pieces the component calls share with the row sinks and the file
// reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/importers/decoder.h"
#include "platform/importers/file_reading.h"
#include "platform/importers/importers.h"

struct ComponentInstanceRecord {
  std::unique_ptr<importers::MappedFile> file;  // the file's bytes, when opened from a file
  const uint8_t* data = nullptr;
  size_t size = 0;
  const importers::Decoder* decoder = nullptr;
  importers::PictureInfo info;
  MatrixRecord matrix{};
  CGrafPtr port = nullptr;
  CodecQ quality = codecNormalQuality;
  std::string name;  // the file's name, for the progress window
  ICMProgressProcRecord progress{nullptr, 0};
  bool progressSet = false;  // false: the default progress procedure
};

namespace importers {

// An importer over `data` (the mapping of `file` when that is set), its decoder chosen by content,
// then by the extension `ext`.
OSErr MakeImporter(std::unique_ptr<MappedFile> file, const uint8_t* data, size_t size, const std::string& ext,
                   ComponentInstance* gi);

// Matrices (matrices.cpp): scalings with a translation are the only ones drawn.
bool IsPureScale(const MatrixRecord& m);
bool IsIdentity(const MatrixRecord& m);

}  // namespace importers
