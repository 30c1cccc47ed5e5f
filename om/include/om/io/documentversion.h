// The created-by version of the document the readers are reading on this thread, for what runs
// inside a read below the readers (an import format loading an item a document names, whose
// references older releases wrote differently).
#pragma once

namespace OM::Parser {

// The created-by version of the document being read on this thread, -1 outside documents.
int currentVersion();

} // namespace OM::Parser
