// SHA-256 listing of a document set, hashed with GLib's GChecksum.
#include "integrity.h"

#include <glib.h>

#include <memory>

namespace orvel::host {

namespace {

std::string sha256Hex(const std::string& bytes) {
  const std::unique_ptr<GChecksum, decltype(&g_checksum_free)> checksum(
      g_checksum_new(G_CHECKSUM_SHA256), g_checksum_free);
  g_checksum_update(checksum.get(), reinterpret_cast<const guchar*>(bytes.data()),
                    static_cast<gssize>(bytes.size()));
  return g_checksum_get_string(checksum.get());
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
