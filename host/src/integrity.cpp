// SHA-256 listing of a document set, hashed with the engine's SHA-256, the same on every platform.
#include "integrity.h"

#include "orvel/crypto.h"

namespace orvel::host {

namespace {

std::string sha256Hex(const std::string& bytes) {
  std::uint8_t digest[crypto::SHA256_BYTES];
  crypto::sha256(digest, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  return crypto::hexEncode(digest, sizeof digest);
}

}  // namespace

std::string integrityListing(const DocumentSet& documents) {
  std::string listing;
  for (const std::string& name : documents.names()) {
    listing += sha256Hex(*documents.find(name));
    listing += "  ";
    listing += std::string_view(name).substr(name.starts_with('/') ? 1 : 0);
    listing += '\n';
  }
  return listing;
}

}  // namespace orvel::host
