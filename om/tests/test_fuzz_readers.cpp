// The readers' fuzz loop with the schemas validating, as documents are read by default.
#include "fuzzloop.h"

TEST(FuzzReaders, SeedsAndMutationsNeverFailOutsideTheReadersErrors) { EXPECT_NO_FATAL_FAILURE(FuzzLoop::runFuzzLoop("fuzz-readers")); }
