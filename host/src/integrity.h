// What `orvel --integrity` prints: the SHA-256 of every file of a document set, one line per file
// in the form sha256sum writes and `sha256sum -c` reads.
#pragma once

#include <string>

#include "document_set.h"

namespace orvel::host {

inline constexpr std::string_view INTEGRITY_OPTION = "--integrity";

// "<64 hex digits>  <name>\n" per entry, names without their leading slash, in name order.
std::string integrityListing(const DocumentSet& documents);

}  // namespace orvel::host
