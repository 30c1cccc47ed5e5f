// The caf reader over input in memory.
#include "fuzz_wave.h"

#include <kvplug/wave/formats/caf.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return KVFuzz::parseWith<KVPlug::Wave::Caf>(data, size);
}
