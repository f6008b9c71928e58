// The document set as the Windows build links it: each file's bytes in the executable's read-only
// data, placed there by the assembler from the page build's files.
#pragma once

#include <cstddef>

namespace orvel::host {

struct LinkedDocument {
  const char* name;  // "/index.html"
  const char* begin;
  const char* end;
};

// Generated at build time (documents.cmake).
extern const LinkedDocument LINKED_DOCUMENTS[];
extern const std::size_t LINKED_DOCUMENT_COUNT;

}  // namespace orvel::host
