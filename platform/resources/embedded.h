// Files from resources/, built into the executable.
#pragma once

#include <cstddef>

namespace resources {

struct EmbeddedFile {
  const char* name;
  const unsigned char* data;
  size_t size;
};

// Terminated by an entry whose name is NULL.
extern const EmbeddedFile kEmbeddedFiles[];

}  // namespace resources
