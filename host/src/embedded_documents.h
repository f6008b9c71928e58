// The document set compiled into the executable.
#pragma once

#include "document_set.h"

namespace orvel::host {

// Every file embedded under the document set's resource folder, keyed "/name".
DocumentSet embeddedDocumentSet();

}  // namespace orvel::host
