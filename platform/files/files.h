// File Manager: file references (FSSpec) over Linux paths, and file types told by extension.
#pragma once

#include <string>

#include "platform/types/types.h"

#pragma pack(push, 2)
struct FSSpec {
  SInt16 vRefNum;  // the one volume
  SInt32 parID;    // directory id; the table in files.cpp maps it back to the directory
  Str63 name;      // leaf name: length byte, then up to 63 bytes
};
#pragma pack(pop)
typedef FSSpec* FSSpecPtr;
static_assert(sizeof(FSSpec) == 70, "FSSpec is 70 bytes");

// The type of a file whose kind nobody knows: '????' (written with escapes: "??'" is a trigraph).
enum : OSType { kUnknownType = '\?\?\?\?' };
static_assert(kUnknownType == 0x3F3F3F3F);

namespace files {

// The volume every FSSpec names.
constexpr SInt16 kVolumeRefNum = -1;

// Makes a reference to `path`, which need not exist. The directory part is kept verbatim, so
// PathOfFSSpec gives back exactly `path`. A leaf longer than 63 bytes (or beginning with '#')
// is stored under a short stand-in "#<n>[.ext]" that the table resolves. paramErr for an empty
// path or one containing a NUL byte.
OSErr MakeFSSpec(const std::string& path, FSSpec* file);

// The path a reference was made from. fnfErr for a directory id or stand-in this process never
// handed out, paramErr for a malformed reference.
OSErr PathOfFSSpec(const FSSpec& file, std::string* path);

// The four-character file type of a path, from its extension (case-insensitive); '????' when
// the extension names no known type or there is none.
OSType TypeOfPath(const std::string& path);

// Forgets every directory id and stand-in (tests).
void ResetForTesting();

}  // namespace files
