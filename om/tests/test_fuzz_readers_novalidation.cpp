// The readers' fuzz loop with schema validation off: the handlers alone meet every count,
// nesting and value the mutations make.
#include "fuzzloop.h"

#include <cstdlib>

namespace {
// Before main, and so before the switch is first read.
[[maybe_unused]] const int switchedOff = ::setenv("NO_SCHEMA_VALIDATION", "true", 1);
} // namespace

TEST(FuzzReaders, WithoutValidationNeverFailOutsideTheReadersErrors) {
  EXPECT_NO_FATAL_FAILURE(FuzzLoop::runFuzzLoop("fuzz-readers-novalidation"));
}
