/*
 * Defines the file type filters for banks, performances, programs and wave matrices, with one
 * extension per filter.
 */
#include <om/io/filetypes.h>

namespace OM {

const KVUi::FileTypes bankFileFilter{"Bank Files", {"ombank"}};
const KVUi::FileTypes performanceFileFilter{"Performance Files", {"omperf"}};
const KVUi::FileTypes programFileFilter{"Program Files", {"omprog"}};
const KVUi::FileTypes waveMatrixFileFilter{"Wave Matrix Files", {"ommatrix"}};

} // namespace OM
