// The document set out of the executable's read-only data, where the Windows build linked it.
#include "platform/linked_documents.h"

#include "embedded_documents.h"

namespace orvel::host {

DocumentSet embeddedDocumentSet() {
  std::map<std::string, std::string, std::less<>> entries;
  for (std::size_t i = 0; i < LINKED_DOCUMENT_COUNT; ++i) {
    const LinkedDocument& document = LINKED_DOCUMENTS[i];
    entries.emplace(document.name, std::string(document.begin, document.end));
  }
  return DocumentSet(std::move(entries));
}

}  // namespace orvel::host
