// A quick look at a file before it is opened: whether some decoder would take it, and in plain
// words why it cannot be opened when none would. Reads only the file's first bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct ComponentInstanceRecord;

namespace importers {

// Whether a decoder recognises the file by its first few KiB (its magic) or by its name's
// extension. Folders, devices and unreadable files are not recognised.
bool Recognises(const std::string& path);

// The picture size a header declares, from the first decoder that recognises the bytes, even a
// size the decoder then refuses as too large. False when no decoder recognises them or the header
// gives no size. `format` gets the decoder's name.
bool DeclaredSize(const uint8_t* data, size_t size, const std::string& extension, int32_t* width, int32_t* height,
                  const char** format);

// Why the file cannot be opened, from its header alone: "not a picture Rotalune can open",
// "too large: 40000 × 30000 pixels, at most 32767", ...; empty when its header reads well (the
// pixels may still be damaged, which only decoding tells).
std::string HeaderProblem(const std::string& path);

// The memory an importer's decoder needs beside the picture's rows, when it is on the scale of
// the whole picture at any size drawn (a progressive JPEG's coefficients); 0 otherwise.
uint64_t DecoderWorkingBytes(const ComponentInstanceRecord* gi);

// Whether the data ends before the format's own end mark (JPEG's EOI, PNG's IEND, GIF's trailer),
// for formats that have one; false for others.
bool EndsEarly(const uint8_t* data, size_t size, const char* format);

}  // namespace importers
