// The product's own document types, as the file dialogs, the loader and the saver match and
// name them (first extension first). The record is the editor's file type.
#pragma once

#include <kvui/transfer/filetypes.h>

namespace OM {

extern const KVUi::FileTypes bankFileFilter;         // "Bank Files" {"ombank"}
extern const KVUi::FileTypes performanceFileFilter;  // "Performance Files" {"omperf"}
extern const KVUi::FileTypes programFileFilter;      // "Program Files" {"omprog"}
extern const KVUi::FileTypes waveMatrixFileFilter;   // "Wave Matrix Files" {"ommatrix"}

} // namespace OM
